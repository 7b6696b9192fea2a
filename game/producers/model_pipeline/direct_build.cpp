// The cutover direct build of a model: every primitive built natively and
// staged as the exact replacement of the packet the model draw routine is
// about to write, with the temporal coverage of the model's vertices.
#include <cstring>
#include <new>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/motion/motion_commands.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kFieldModelsFamily = 1;  // the catalogue's field_models row
// In a GP0 colour, 0x80 per channel is the neutral multiplier, so texels keep their own colour.
constexpr uint32_t kUntexturedGrey = 0x808080u;

// Odd codes are textured; 16 is even and needs its own test. Code 13 (8 + 4 + 1) is thus a flat
// textured quad, and code 5 a flat textured triangle.
bool textured(uint32_t code) { return code == 16 || (code & 1); }
bool gouraud(uint32_t code) { return (code & 2) != 0; }
bool quad(uint32_t code) { return (code & 8) != 0; }

// The GP0 words (after the tag) that the routine writes for one primitive
// from its material descriptor, the positions left for the caller:
// untextured descriptors are the command byte and colour; textured
// triangles hold UV 2 in the low half of the first word and UVs 0 and 1 in
// the next two halfwords (colour neutral); textured quads hold the command
// word and four UVs; code 16 draws all three corners from the one UV of its
// word. Returns the word count.
uint32_t packet_words(const PsxCpuContext* ctx, uint32_t code, uint32_t descriptor, uint16_t texture_page,
                      uint16_t clut, uint32_t out[12]) {
  // The first word serves every layout: its low 24 bits are the colour unless the textured
  // triangle cases replace them, and its top byte supplies the command's low bits.
  const uint32_t first = ctx->load32(descriptor);
  const uint32_t corners = quad(code) ? 4 : 3;
  uint32_t colour = first & 0xFFFFFFu;
  uint16_t uv[4] = {};
  if (textured(code)) {
    if (code == 16) {
      uv[0] = uv[1] = uv[2] = uint16_t(first);
      colour = kUntexturedGrey;
    } else if (quad(code)) {
      for (uint32_t k = 0; k < 4; ++k) uv[k] = uint16_t(ctx->load16(descriptor + 4 + 2 * k));
    } else {
      uv[0] = uint16_t(ctx->load16(descriptor + 4));
      uv[1] = uint16_t(ctx->load16(descriptor + 6));
      uv[2] = uint16_t(first);
      colour = kUntexturedGrey;
    }
  }
  // Bit 1 is semi-transparency and bit 0 raw texture, which means something only with a texture,
  // so untextured codes drop it. Code 5 with a top byte of 0x26 gives 0x20 | 0x04 | 0x02 = 0x26.
  const uint32_t low_bits = (first >> 24) & (textured(code) ? 0x03u : 0x02u);
  const uint32_t command = 0x20u | (gouraud(code) ? 0x10u : 0) | (quad(code) ? 0x08u : 0) |
                           (textured(code) ? 0x04u : 0) | low_bits;
  uint32_t n = 0;
  out[n++] = command << 24 | colour;
  for (uint32_t k = 0; k < corners; ++k) {
    // The command word already carries the first corner's colour, so only later corners add one.
    // The largest packet, a textured gouraud quad, takes 1 + 3 + 4 + 4 = 12 words, exactly the
    // size of out.
    if (k > 0 && gouraud(code)) out[n++] = colour;
    out[n++] = 0;  // the position
    if (textured(code))
      out[n++] = uv[k] | (k == 0 ? uint32_t(clut) << 16 : k == 1 ? uint32_t(texture_page) << 16 : 0u);
  }
  return n;
}

// The state one build hands to its helpers. The view is set only for a model with a motion handle,
// and vertex_count bounds every index read from the primitive stream.
struct Build {
  PsxCpuContext* ctx;
  const od_render_producer_proof_services* proof;
  const ModelRepositoryServices* repository;
  ModelSide& m;
  Host3dState host;
  const MotionRecord* view = nullptr;
  uint32_t vertex_count = 0;
  uint32_t capacity = 0;

  bool range(uint32_t address, uint32_t length, uint32_t alignment) const {
    return proof->guest_range_valid(address, length, alignment, false);
  }
  // Chooses between the two temporal paths: a model with a motion handle registers a motion
  // command per primitive, while one without fills the coverage records and digest.
  bool moving() const { return has_handle(m.state.motion); }
};

template <typename T>
bool grow(std::vector<T>& records, uint32_t n) {
  if (n > kCoverageLimit) return false;
  if (records.size() >= n) return true;
  size_t size = records.empty() ? 16 : records.size();
  while (size < n) size *= 2;
  try {
    records.resize(size < kCoverageLimit ? size : kCoverageLimit);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Each step hashes the previous digest followed by the new words, so the result depends on their
// order as well as their values. The block leaves room for at most ten words; the callers pass
// two, four or six.
void fold(uint64_t& digest, const uint32_t* words, uint32_t count) {
  uint32_t block[12] = {};
  std::memcpy(block, &digest, 8);
  std::memcpy(block + 2, words, 4 * count);
  digest = od_render_resource_digest(block, 8 + 4 * uint64_t(count));
}

// The common exit for a build that cannot finish. It forgets the motion records over the packet
// buffer and leaves no handle and no pending coverage, so a partial build is not taken for a
// complete one.
void stop(ModelSide& m, uint32_t capacity) {
  ModelDrawState& s = m.state;
  ++m.counters.direct_stops;
  m.counters.last_motion_note = OD_MODEL_NOTE_BUILD_STOPPED;
  const MotionRecord* view = nullptr;
  // The view must be looked up before the handle is cleared below, because the entity key comes
  // from it. Only the gear helper route forgets the whole entity.
  if (s.route_kind == OD_MODEL_ROUTE_GEAR_HELPER && od_render_motion_view(&view, s.motion) && view)
    od_render_motion_forget_entity(view->entity_key);
  od_render_motion_forget_range(s.packet_buffer, capacity);
  s.motion = od_render_motion_handle{};
  m.coverage_pending = false;
}

// The transformed vertex of an index, from the cache or a new projection.
bool transform(Build& b, uint32_t index, const Host3dVertex& source, ProjectedPosition* out) {
  // Slots go by the low eight bits, so indices 3 and 259 share slot 3. The tag holds index + 1,
  // which tells them apart and leaves 0 for an empty slot; the coordinates must match too, or the
  // vertex is projected again.
  CachedVertex& slot = b.m.cache[index & 0xFF];
  if (slot.tag == index + 1 && slot.source.x == source.x && slot.source.y == source.y && slot.source.z == source.z) {
    *out = slot.projected;
    return true;
  }
  uint32_t flags = 0;
  ProjectedPosition p{};
  if (!od_host_3d_rtps(&b.host, &source, &p, &flags)) return false;
  // Refinement changes the native position in place and runs before the slot is filled, so the
  // cache holds refined results and a failed refinement leaves no entry.
  if (has_handle(b.m.state.refine) && p.native_valid) {
    const int16_t vertex[3] = {source.x, source.y, source.z};
    if (!od_render_motion_refine_native_vertex(b.m.state.refine_selector, vertex, &p.native_x, &p.native_y,
                                               &p.native_depth_q12, b.m.state.refine))
      return false;
  }
  slot = CachedVertex{index + 1, source, p};
  *out = p;
  return true;
}

// Each call rewrites the whole anchor, so a vertex shared by several corners keeps the values of
// the last one drawn. Vertices no primitive uses stay zero, with present at 0, from the clearing
// in direct_build.
void cover_vertex(Build& b, uint32_t index, const GpuSemanticVertex& v) {
  if (index >= b.vertex_count) return;
  TemporalCoverageAnchor& a = b.m.coverage_vertices[index];
  a = TemporalCoverageAnchor{};
  a.component_id = phys(b.m.state.s0);
  a.position[0] = v.x, a.position[1] = v.y, a.position[2] = v.u, a.position[3] = v.v;
  a.position_valid = 1;
  a.depth = uint16_t(v.sz);
  // Colour is packed with red lowest: r 0x10, g 0x20, b 0x30 become 0x302010.
  a.value[0] = uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16;
  a.value_valid = 1;
  a.key = index + 1;
  a.sub_key = index;
  a.present = 1;
}

// One primitive at the entry; false stops the build.
bool build_primitive(Build& b, uint32_t code, uint32_t entry, uint32_t packet, uint32_t descriptor,
                     uint16_t texture_page, uint16_t clut) {
  ModelDrawState& s = b.m.state;
  const uint32_t corners = quad(code) ? 4 : 3;
  const uint32_t w0 = b.ctx->load32(entry), w1 = b.ctx->load32(entry + 4);
  // Indices are packed two to a word, low half first: w0 = 0x00020001 names vertices 1 and 2. A
  // triangle ignores the last halfword.
  const uint32_t index[4] = {w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF, corners == 4 ? w1 >> 16 : 0};
  Host3dVertex source[4] = {};
  for (uint32_t k = 0; k < corners; ++k) {
    const uint32_t at = s.vertex_table + 8 * index[k];
    // The index is checked against the model's vertex count and the address against guest memory
    // before the loads below.
    if (index[k] >= b.vertex_count || !b.range(at, 8, 4)) return false;
    const uint32_t xy = b.ctx->load32(at), z = b.ctx->load32(at + 4);
    source[k] = Host3dVertex{int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
  }
  // For flat textured triangles and quads, a stored packet template's descriptor replaces the
  // walked one, and so decides both the UVs and the primitive's identity. The texture page and
  // CLUT still come from the walk.
  if (code == 5 || code == 13) {
    const ModelPacketTemplate* t = od_render_model_repository_find_packet_template(packet, 2, b.repository);
    if (t && t->descriptor_address) descriptor = t->descriptor_address;
  }
  const uint32_t command_address = phys(packet) + 4;
  const uint32_t id = primitive_id(s, descriptor, corners == 3);
  const bool moving = b.moving();
  if (!moving) {
    // The array is laid out so that one buffer serves both shapes: four words reach the third
    // index of a triangle and six reach the fourth of a quad.
    const uint32_t words[7] = {index[0], index[1], 0, index[2], 0, index[3], 0};
    fold(b.m.coverage_digest, words, corners == 4 ? 6 : 4);
  }
  ProjectedPosition p[4];
  for (uint32_t k = 0; k < corners; ++k)
    if (!transform(b, index[k], source[k], &p[k])) return false;
  uint32_t gp0[12];
  const uint32_t n = packet_words(b.ctx, code, descriptor, texture_page, clut, gp0);
  GpuSemanticDraw draw;
  if (!od_render_battle_words_draw(gp0, n, p, corners, &draw)) return false;
  draw.textured = textured(code);
  draw.gouraud = gouraud(code);
  // The view is non-null here when moving, since direct_build stops before the first primitive if
  // the lookup fails.
  const uint64_t scene = moving ? b.view->scope_words[2] : od_render_submission_temporal_scene();
  od_render_semantic_set_interpolation_identity(&draw, scene, phys(s.s0), id);
  const uint8_t* order = od_render_packet_triangle_corners;
  if (!moving)
    for (uint32_t i = 0; i < draw.triangle_count * 3u; ++i) cover_vertex(b, index[order[i]], draw.triangles[i / 3].v[i % 3]);
  if (moving) {
    MotionCommand command{};
    command.binding.motion = s.motion;
    command.binding.entry_index = s.refine_selector;  // the drawn part's entry
    command.binding.triangle_count = corners == 4 ? OD_RENDER_MOTION_BINDING_QUAD : OD_RENDER_MOTION_BINDING_TRIANGLE;
    command.exact_only = 1;
    for (uint32_t i = 0; i < draw.triangle_count * 3u; ++i) {
      const Host3dVertex& v = source[order[i]];
      command.model_vertices[i][0] = v.x, command.model_vertices[i][1] = v.y, command.model_vertices[i][2] = v.z;
      command.vertex_numbers[i] = index[order[i]];
    }
    // The motion command is registered under the same address, owner and id that the staged draw
    // uses, and before it is staged, so a refused registration leaves this primitive unstaged.
    if (!od_render_motion_register_command(command_address, &command, phys(s.s0), id)) return false;
  }
  od_render_producer_write_depth_word(&draw, kFieldModelsFamily);
  if (od_render_submission_stage_exact(0, 0, command_address, &draw) != 0) return false;
  ++b.m.counters.primitives_staged;
  if (!moving) {
    // Room is made before the append; the count, not the vector's size, marks the end of the valid
    // records.
    if (!grow(b.m.coverage_primitives, b.m.coverage_primitive_count + 1)) return false;
    b.m.coverage_primitives[b.m.coverage_primitive_count++] = CoverageCommand{command_address, phys(s.s0)};
  }
  return true;
}

}  // namespace

// Walks the primitive groups in the order the guest's stream holds them, keeping the packet,
// material and entry cursors in step. Any check that fails ends the build through stop, and the
// direct build is counted only after the last group.
void direct_build(PsxCpuContext* ctx, const ModelPipelineServices* family) {
  ModelSide& m = model();
  ModelDrawState& s = m.state;
  const uint32_t capacity = ctx->load32(s.a0 + 52);
  if (!family || !family->proof || !family->proof->guest_range_valid) return stop(m, capacity);
  Build b{ctx, family->proof, family->model, m, host_state(s)};
  b.capacity = capacity;
  const uint32_t groups = ctx->load16(s.a0 + 6);
  b.vertex_count = ctx->load16(s.a0 + 2);
  // Cached projections belong to one host transform, so each build starts with empty tags.
  for (CachedVertex& slot : m.cache) slot.tag = 0;
  m.coverage_vertex_count = 0;
  m.coverage_primitive_count = 0;
  if (b.moving() && (!od_render_motion_view(&b.view, s.motion) || !b.view)) return stop(m, capacity);
  if (!b.moving()) {
    if (!grow(m.coverage_vertices, b.vertex_count)) return stop(m, capacity);
    std::memset(m.coverage_vertices.data(), 0, sizeof(TemporalCoverageAnchor) * b.vertex_count);
    m.coverage_vertex_count = b.vertex_count;
    // Seeding with the model, its tables and its vertex count keeps models with equal index lists
    // from sharing a digest.
    const uint32_t seed[4] = {s.a0, s.vertex_table, s.primitive_stream, b.vertex_count};
    m.coverage_digest = od_render_resource_digest(seed, sizeof seed);
  }
  if (!b.range(s.packet_buffer, capacity, 4)) return stop(m, capacity);

  uint32_t packet = s.packet_buffer, left = capacity, material = s.material_stream, entry = s.primitive_stream;
  uint16_t texture_page = s.texture_page, clut = s.clut;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!b.range(entry, 4, 2)) return stop(m, capacity);
    // A group starts with a four-byte header, the code in byte 0 and the primitive count in the
    // halfword at 2, followed by eight bytes per primitive.
    const uint32_t code = ctx->load8(entry), count = ctx->load16(entry + 2);
    if (!b.moving()) {
      const uint32_t words[2] = {code, count};
      fold(m.coverage_digest, words, 2);
    }
    const uint32_t bytes = od_render_model_sprite_pipeline_packet_bytes(code);
    const uint32_t row = OD_MODEL_CODE_ROWS + 40 * code;
    // The code test comes first so that the division and the row reads run only for a known code.
    // Dividing avoids overflow in count * bytes: with 100 bytes left and 32-byte packets, 3 fit
    // and a count of 4 stops the build. The guest's row must also agree on the eight-byte entry
    // and the packet size.
    if (code >= OD_MODEL_PRIMITIVE_CODES || left / bytes < count || ctx->load32(row) != 8 ||
        ctx->load32(row + 8) != bytes || !b.range(entry, 4 + 8 * count, 2))
      return stop(m, capacity);
    entry += 4;
    for (uint32_t i = 0; i < count; ++i) {
      // The walk receives the cursor, texture page and CLUT by address, so what it changes carries
      // on to later primitives and groups.
      if (!od_render_model_sprite_pipeline_material_walk(ctx, &material, &texture_page, &clut) ||
          !build_primitive(b, code, entry, packet, material, texture_page, clut))
        return stop(m, capacity);
      packet += bytes;
      left -= bytes;
      material += od_render_model_sprite_pipeline_descriptor_bytes(code);
      entry += 8;
    }
  }
  ++m.counters.direct_builds;
  // Coverage is offered only for a model without a motion handle, and only once every primitive
  // has been staged.
  m.coverage_pending = !b.moving();
}

}  // namespace model_pipeline
