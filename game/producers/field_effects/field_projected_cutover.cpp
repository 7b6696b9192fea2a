// The field projected family's cutover: the backdrop's drawing routine
// recomputed, staged, written and linked in place of the guest's (see
// field_projected.h).
#include <cstring>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_effects/field_projected_internal.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace field_projected {
namespace {

// Replaces one call of the guest's backdrop routine. The cutover looks up the registered object,
// reads its parameters, projects a base point, and has strips and bands built into two lists. It
// then stages the primitives, and only after that writes the guest's packets, links them into the
// ordering table and returns to the routine's caller. Guest memory stays unwritten until staging
// has succeeded, so a result of 0 before that point lets the guest routine draw as usual. The
// order of these phases must be kept.
constexpr uint32_t kSp = 29, kRa = 31, kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7;
constexpr uint32_t kCoverageCorners = 4 * OD_FIELD_PROJECTED_MAX_RECORDS;

inline int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

uint8_t reject(uint32_t reason, const FieldProjectedServices* services) {
  od_field_projected_reject(reason, services);
  return 0;
}

// Keeps the word-aligned offset within 2 MB of main memory, so mirrored addresses share a key:
// 0x80123458 becomes 0x40123458.
uint32_t packet_key(uint32_t packet) { return (packet & 0x1FFFFCu) | OD_FIELD_PROJECTED_KEY_TAG; }

// The ordering-table entry's table class and index; 0 when in none.
uint32_t classify_ordering_table(const PsxCpuContext* ctx, uint32_t address, uint32_t& index) {
  for (const OrderingTable& t : kOrderingTables) {
    // The base is fetched from guest memory for each lookup, so a table that has moved is still
    // recognised.
    const uint32_t base = ctx->load32(t.base_word);
    if (base > 0xFFFFFFFFu - t.last) continue;
    const uint64_t first = uint64_t(base) + t.first, last = uint64_t(base) + t.last;
    // Both ends are inclusive and the address must be a whole number of words from the first
    // entry; 12 bytes past it is index 3.
    if (address < first || address > last || (address - first) % 4) continue;
    index = uint32_t(address - first) / 4;
    return t.ot_class;
  }
  return 0;
}

bool read_parameters(const PsxCpuContext* ctx, uint32_t a0, Parameters& p) {
  p.width = int32_t(ctx->load32(a0 + kWidth));
  p.height = int32_t(ctx->load32(a0 + kHeight));
  p.scroll_factor = ctx->load32(a0 + kScroll);
  const auto half = [&](uint32_t offset) { return uint16_t(ctx->load16(a0 + offset)); };
  p.vram_x = int16_t(half(kVramX));
  p.vram_y = int16_t(half(kVramY));
  p.depth = half(kDepth);
  p.top_v = int16_t(half(kTopV));
  p.base_height = int16_t(half(kBaseHeight));
  p.base_distance = int16_t(half(kBaseDistance));
  p.bands = half(kBands);
  p.far_factor = int16_t(half(kFarFactor));
  p.scale_divisor = int16_t(half(kScaleDivisor));
  p.scale_offset = int16_t(half(kScaleOffset));
  // The builders rely on these ranges: the strip row divides by the width and shifts by 2 minus
  // the depth. The unsigned comparison also turns away a negative height, while a height of 0
  // passes and gives no strips.
  return uint32_t(p.height) <= 0x7FFF && p.depth <= 2 && p.bands <= 1 && p.width >= 1 && p.width <= 0x7FFF;
}

Host3dVertex read_vector(const PsxCpuContext* ctx, uint32_t address) {
  return {int16_t(uint16_t(ctx->load16(address))), int16_t(uint16_t(ctx->load16(address + 2))),
          int16_t(uint16_t(ctx->load16(address + 4))), 0};
}

// The vertical position is enough, because strips and bands are laid out across the full 320
// columns.
bool project_y(const Host3dState& state, const Host3dVertex& point, int16_t& out) {
  ProjectedPosition position;
  uint32_t flags = 0;
  if (!od_host_3d_rtps(&state, &point, &position, &flags)) return false;
  out = position.screen_y;
  return true;
}

// The scale reduction 0..256 from the distance between the two vectors.
bool scale_reduction(const PsxCpuContext* ctx, const Parameters& p, const Host3dVertex& a, const Host3dVertex& b,
                     int32_t& z) {
  z = 0;
  // A zero divisor means no scaling, and leaving here also avoids dividing by it below.
  if (p.scale_divisor == 0) return true;
  const int32_t d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  uint32_t r = 0;
  for (int32_t v : d) r += uint32_t(v) * uint32_t(v);  // wraps as the guest's mult does
  uint32_t w = 0;
  if (!od_field_projected_guest_sqrt(ctx, int32_t(r), &w)) return false;
  // A distance of 1000 with offset 200 and divisor 10 gives 80, so a width of 320 shrinks to 320 *
  // 256 / 336 = 243.
  z = s16((int32_t(w) - p.scale_offset) / p.scale_divisor);
  // The strip builder divides by z + 256, so the lower bound keeps that divisor positive and the
  // upper one stops the shrinking at half size.
  z = z < 0 ? 0 : z > 256 ? 256 : z;
  return true;
}

SubmissionPrimitive stage_item(const ProjectedPacketRecord& r, uint32_t ot_index, uint32_t object) {
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  item.primitive = r.primitive;
  item.packet_address = r.packet_address;
  // The ordering-table index places the item by depth, and the packet's length serves as its order
  // value.
  item.primitive_index = ot_index;
  item.order = r.tag_length;
  item.identity_id = object;
  item.identity_second_id = r.record_id;
  item.has_identity = object != 0;
  return item;
}

// The whole screen, as the backdrop's coverage-only primitives claim it.
TemporalSubmissionItem coverage_rectangle() {
  TemporalSubmissionItem t;
  std::memset(&t, 0, sizeof t);
  t.flags = 2;  // the bounding rectangle
  t.x1 = 320 << 16;
  t.y1 = 240 << 16;
  return t;
}

bool stage_written(const FieldProjectedServices* s, const RecordList& list, uint32_t ot_class, uint32_t ot_index,
                   uint32_t object) {
  // There are three routes: directly into an open, unproven scene, as standalone primitives for
  // table class 2, or into the queue held before the scene. A failure can come after some items
  // were accepted, which is why the cutover answers it with the staged form of reject.
  if (s->open_and_unproven && s->open_and_unproven()) {
    if (!s->stage_active_primitive) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
      const ProjectedPacketRecord& r = list.records[i];
      const SubmissionPrimitive item = stage_item(r, ot_index, object);
      if (!s->stage_active_primitive(&item, r.packet_address, packet_key(r.packet_address), ot_index, r.tag_length,
                                     object, r.record_id, nullptr))
        return false;
    }
    return true;
  }
  if (ot_class == 2) {
    if (!s->stage_standalone_primitive_identified) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
      const ProjectedPacketRecord& r = list.records[i];
      const SubmissionPrimitive item = stage_item(r, ot_index, object);
      if (!s->stage_standalone_primitive_identified(&item, r.packet_address, packet_key(r.packet_address), object,
                                                    r.record_id))
        return false;
    }
    return true;
  }
  // Room for the whole list is asked for before the first item, so a full queue is noticed while
  // nothing from this list is in it.
  if (!s->pre_scene_available || !s->pre_scene_stage || !s->pre_scene_available(list.count)) return false;
  for (uint32_t i = 0; i < list.count; ++i) {
    const SubmissionPrimitive item = stage_item(list.records[i], ot_index, object);
    if (!s->pre_scene_stage(&item)) return false;
  }
  return true;
}

bool stage_coverage(const FieldProjectedServices* s, const RecordList& list, uint32_t ot_class, uint32_t object) {
  const TemporalSubmissionItem rectangle = coverage_rectangle();
  const bool active = s->open_and_unproven && s->open_and_unproven();
  if (!active && list.count == 0) return true;
  // An open scene and class 2 share one service here, unlike the written primitives.
  if (active || ot_class == 2) {
    if (list.count == 0) return true;
    if (!s->stage_temporal_primitive_identified) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
      SubmissionPrimitive item = stage_item(list.records[i], 0, object);
      if (!s->stage_temporal_primitive_identified(&item, object, list.records[i].record_id, &rectangle)) return false;
    }
    return true;
  }
  if (!s->pre_scene_available || !s->pre_scene_stage || !s->pre_scene_available(list.count)) return false;
  for (uint32_t i = 0; i < list.count; ++i) {
    SubmissionPrimitive item = stage_item(list.records[i], 0, object);
    // Coverage records are never written back to their packets, so the item names no packet and is
    // known by its identity alone.
    item.packet_address = 0;
    item.has_identity = 1;
    item.identified = 1;
    item.temporal = rectangle;
    if (!s->pre_scene_stage(&item)) return false;
  }
  return true;
}

// A refusal once staging has begun: the guest routine draws the backdrop
// itself, so what was queued before the scene must not flush as well.
uint8_t reject_staged(uint32_t reason, const FieldProjectedServices* s) {
  // In an open, unproven scene the items didn't go through the earlier queue, so there is nothing
  // to block.
  if (!(s->open_and_unproven && s->open_and_unproven())) od_render_submission_pre_scene_block(reason, true);
  return reject(reason, s);
}

uint32_t textured_count(const RecordList& list) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < list.count; ++i) n += list.records[i].kind == OD_FIELD_PROJECTED_STRIP;
  return n;
}

// Native work mode: the strips and bands as one temporal coverage under
// "PANO" and the object, anchored at each written packet.
bool publish_coverage(const RecordList& written, const RecordList& coverage, const ProjectedObjectEntry& entry,
                      const Parameters& p, uint32_t object) {
  // Each list may hold 11 records by itself, but the corner array below has room for 11 in total.
  if (written.count + coverage.count > OD_FIELD_PROJECTED_MAX_RECORDS) return false;
  const uint64_t key = uint64_t(OD_FIELD_PROJECTED_COVERAGE_KEY) << 32 | object;
  // The digest takes in the registration stamp, so an object set up again at the same address is
  // told apart from its predecessor, as are changes of strip count, size or bands.
  const uint64_t values[5] = {entry.stamp, textured_count(written) + textured_count(coverage), uint64_t(p.width),
                              uint64_t(p.height), p.bands};
  TemporalCoverageComponent component;
  std::memset(&component, 0, sizeof component);
  component.component_id = key;
  component.producer_word = od_render_resource_digest(values, sizeof values);
  component.draw_key = od_render_submission_temporal_scene();
  component.draw_key_word = object;
  TemporalCoverageAnchor corners[kCoverageCorners];
  CoverageCommand anchors[OD_FIELD_PROJECTED_MAX_RECORDS];
  uint32_t n = 0;
  for (uint32_t list = 0; list < 2; ++list) {
    const RecordList& l = list == 0 ? written : coverage;
    for (uint32_t i = 0; i < l.count; ++i) {
      const ProjectedPacketRecord& r = l.records[i];
      GpuSemanticDraw draw;
      if (od_render_backend_translate_primitive(&r.primitive, &draw) != 0) return false;
      // The identities must be set before the loop below copies them out of the triangles.
      od_render_semantic_set_corner_identities(&draw, object, r.record_id);
      for (uint32_t j = 0; j < 4; ++j) {
        // Triangle 0 holds corners 0, 1, 2; triangle 1's last vertex is 3.
        const GpuSemanticVertex& v = j < 3 ? draw.triangles[0].v[j] : draw.triangles[1].v[2];
        TemporalCoverageAnchor& c = corners[n++];
        std::memset(&c, 0, sizeof c);
        c.component_id = key;
        c.value[0] = v.corner_id;
        c.value[1] = v.corner_number;
        c.value_valid = 1;
        c.position[0] = v.x;
        c.position[1] = v.y;
        c.position[2] = v.projective_payload[0];
        c.position[3] = v.projective_payload[1];
        c.position_valid = 1;
        c.key = OD_FIELD_PROJECTED_COVERAGE_KEY;
        // Four numbers per record keep the corners distinct: corner 2 of the gradient, record 9,
        // is 38.
        c.sub_key = r.record_id * 4 + j;
        c.present = 1;
      }
      // The anchor is the word after the tag, where the packet's drawing command starts:
      // 0x80123400 gives 0x123404. Coverage records have no written packet and so no anchor.
      if (list == 0) anchors[i] = {(r.packet_address & 0x1FFFFCu) + 4, key};
    }
  }
  return od_render_submission_publish_temporal_coverage(object, 1, &component, 1, corners, n, anchors, written.count);
}

// The guest's own stores of one record, then its link at the entry's head.
void write_back(const PsxCpuContext* ctx, const ProjectedPacketRecord& r, uint32_t entry, uint32_t& w) {
  const uint32_t a = r.packet_address;
  switch (r.kind) {
    case OD_FIELD_PROJECTED_STRIP:
      for (uint32_t j = 0; j < 4; ++j) {
        ctx->store16(a + 8 + 8 * j, uint16_t(r.x[j]));
        ctx->store16(a + 10 + 8 * j, uint16_t(r.y[j]));
        ctx->store8(a + 12 + 8 * j, r.u[j]);
        ctx->store8(a + 13 + 8 * j, r.v[j]);
      }
      // The page word shares a word with the second corner's texels. The CLUT halfword at offset
      // 14 is not touched and keeps what the packet already holds.
      ctx->store16(a + 22, r.texture_page);
      break;
    case OD_FIELD_PROJECTED_UPPER_BAND:
      // The flat bands have one moving edge: the upper band's top stays at 0 and the lower band's
      // bottom at 240, so two y values are enough and the x values are left as they are.
      ctx->store16(a + 18, uint16_t(r.y[2]));
      ctx->store16(a + 22, uint16_t(r.y[3]));
      break;
    case OD_FIELD_PROJECTED_LOWER_BAND:
      ctx->store16(a + 10, uint16_t(r.y[0]));
      ctx->store16(a + 14, uint16_t(r.y[1]));
      break;
    default:
      // Each gradient corner has its own colour word, so its y values lie 8 bytes apart instead of
      // 4.
      for (uint32_t j = 0; j < 4; ++j) ctx->store16(a + 10 + 8 * j, uint16_t(r.y[j]));
      break;
  }
  // The packet takes over the old head and then becomes the head itself. With head 0x00100200, a
  // strip at 0x80100300 gets tag 0x09100200 and the head becomes 0x00100300. The list is walked
  // from the head, so records linked later are drawn earlier: the bands come before the strips.
  ctx->store32(a, (r.tag & 0xFF000000u) | (w & 0xFFFFFFu));
  w = (w & 0xFF000000u) | (a & 0xFFFFFFu);
  ctx->store32(entry, w);
}

FieldSpriteTemplateSource template_source(const ProjectedPacketRecord& r, const od_render_producer_proof& proof,
                                          const ProjectedObjectEntry& e, uint32_t a0, uint32_t buffer,
                                          uint32_t object) {
  FieldSpriteTemplateSource t;
  std::memset(&t, 0, sizeof t);
  t.primitive = r.primitive;
  t.proof = proof;
  t.packet_address = r.packet_address;
  t.packet_base = object;
  // Counted from the object's start for this buffer, not from the first strip packet, so strip i
  // gives i plus kStripPackets / kStripStride.
  t.sprite_index = (r.packet_address - (a0 + kStripBuffer * buffer)) / kStripStride;
  for (uint32_t j = 0; j < 4; ++j) {
    // Packed as the GPU's vertex word is, y in the high half and x in the low.
    t.expected_xy[j] = uint32_t(uint16_t(r.y[j])) << 16 | uint16_t(r.x[j]);
    t.expected_uv[j] = uint16_t(r.v[j] << 8 | r.u[j]);
  }
  const uint32_t clut_x = e.clut & 0xFFFF, clut_y = e.clut >> 16;
  t.expected_tpage = r.texture_page;
  // The packet form of the CLUT position: x 320 and y 480 make 0x7814.
  t.expected_clut = uint16_t(((clut_y << 6) & 0x7FC0) | ((clut_x >> 4) & 0x3F));
  t.has_interpolation_identity = 1;
  return t;
}

}  // namespace
}  // namespace field_projected

using namespace field_projected;

uint8_t od_field_projected_cutover(PsxCpuContext* ctx, uint32_t, const FieldProjectedServices* services) {
  State& st = state();
  // All loads and stores are tested here, because the helpers below call them without checking.
  if (!services || !ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !ctx->store32 || !ctx->store16 || !ctx->store8 ||
      !od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]))
    return reject(OD_FIELD_PROJECTED_REJECT_INPUT, services);

  // 2. The object the initializer registered.
  const uint32_t a0 = ctx->gpr[kA0], a1 = ctx->gpr[kA1], a2 = ctx->gpr[kA2], a3 = ctx->gpr[kA3];
  ProjectedObjectEntry entry;
  // An unregistered object is counted separately and is not a reject: the reject service isn't
  // called and the guest routine runs.
  if (!od_field_projected_lookup(a0, &entry)) {
    ++st.counters.unknown_object_cutovers;
    st.counters.last_unknown_object = a0;
    return 0;
  }
  st.counters.last_cutover_object = a0;

  // 3-5. The arguments, the ordering table, the matrix and the object.
  const uint32_t sp = ctx->gpr[kSp];
  // The fifth and sixth arguments. The routine is intercepted at its entry, so they still lie just
  // above the four register slots.
  const uint32_t ot_entry = ctx->load32(sp + 16), buffer = ctx->load32(sp + 20);
  if (buffer > 1 || !od_render_runtime_vector_address_is_valid(a1) || !od_render_runtime_vector_address_is_valid(a2) ||
      !od_render_runtime_word_address_is_valid(ot_entry))
    return reject(OD_FIELD_PROJECTED_REJECT_ADDRESS, services);
  uint32_t ot_index = 0;
  const uint32_t ot_class = classify_ordering_table(ctx, ot_entry, ot_index);
  if (ot_class == 0) return reject(OD_FIELD_PROJECTED_REJECT_ADDRESS, services);
  uint32_t matrix[8];
  // The limit keeps a0 + 0x348 from wrapping. It is the same offset, 840, that was checked when
  // the object was registered.
  if (!od_render_runtime_capture_matrix(ctx, a3, matrix) || a0 > 0xFFFFFCB5u ||
      !od_render_runtime_word_address_is_valid(a0) || !od_render_runtime_word_address_is_valid(a0 + 0x348))
    return reject(OD_FIELD_PROJECTED_REJECT_ADDRESS, services);
  Parameters p;
  if (!read_parameters(ctx, a0, p)) return reject(OD_FIELD_PROJECTED_REJECT_ADDRESS, services);

  // 6. The direction, the base point and its projection.
  const Host3dVertex va = read_vector(ctx, a1), vb = read_vector(ctx, a2);
  const int32_t dx = vb.x - va.x, dz = vb.z - va.z;
  // Height is left out, so the reach and the heading depend on the horizontal direction alone,
  // while the scale uses the full distance.
  const Host3dVector direction = {dx, 0, dz};
  Host3dVector n;
  if (!od_host_3d_vector_normal(&direction, &n)) return reject(OD_FIELD_PROJECTED_REJECT_PROJECTION, services);
  // The normal is in units of 4096: a base distance of 500 with n.x 2048 reaches 250.
  const int32_t reach_x = p.base_distance * n.x / 4096, reach_z = p.base_distance * n.z / 4096;
  const Host3dVertex base = {s16(vb.x + reach_x), p.base_height, s16(vb.z + reach_z), 0};
  Host3dState projection;
  od_render_runtime_capture_host_3d_state(ctx, &projection);
  static_assert(sizeof matrix == sizeof(Host3dMatrix), "a guest matrix is a rotation and translation");
  // Overwrites the start of the captured state with the caller's matrix, so the rotation and
  // translation must remain its first members. The other projection settings stay as captured.
  std::memcpy(&projection, matrix, sizeof matrix);
  int16_t sy1 = 0;
  if (!project_y(projection, base, sy1)) return reject(OD_FIELD_PROJECTED_REJECT_PROJECTION, services);

  // 7-8. The scale reduction, the heading and the scroll.
  int32_t z = 0, heading = 0;
  if (!scale_reduction(ctx, p, va, vb, z) || !od_field_projected_guest_heading(ctx, dx, dz, &heading))
    return reject(OD_FIELD_PROJECTED_REJECT_TABLE, services);
  const uint32_t span = uint32_t(p.width) * p.scroll_factor;
  // The mask brings a negative heading into 0 to 4095. A full turn scrolls the width times the
  // factor, a whole number of pictures, so the row closes on itself. Heading 3072 with width 512
  // and factor 2 gives 768.
  const int32_t scroll = int32_t(uint32_t(heading & 0xFFF) * span) / 4096;

  // 9. The strips.
  GpuDrawState draw_state;
  gpu_get_draw_state(&draw_state);
  const BuildInput in = {ctx, &entry, &p, &draw_state, services, a0, buffer,
                         od_render_submission_native_work_mode()};
  RecordList written, coverage;
  if (!build_strips(in, 0, scroll, sy1, z, written)) return reject(OD_FIELD_PROJECTED_REJECT_STRIPS, services);
  // The second pass runs only when the first drew nothing, and its strips go to the coverage list,
  // which is staged but never linked.
  if (written.count == 0 && !build_strips(in, 1, scroll, sy1, z, coverage))
    return reject(OD_FIELD_PROJECTED_REJECT_STRIPS, services);

  // 10. The bands.
  if (p.bands > 0) {
    const auto band = [&](uint32_t kind, int16_t top, int16_t bottom, uint32_t packet) {
      ProjectedPacketRecord r;
      std::memset(&r, 0, sizeof r);
      r.kind = kind;
      for (int j = 0; j < 4; ++j) {
        r.x[j] = (j & 1) ? 320 : 0;
        r.y[j] = j < 2 ? top : bottom;
      }
      r.packet_address = packet;
      return r;
    };
    // The space left above the picture, using its unscaled height: a base line of 150 and a height
    // of 100 fill rows 0 to 50.
    const int32_t above = sy1 - p.height;
    ProjectedPacketRecord upper = band(OD_FIELD_PROJECTED_UPPER_BAND, 0, s16(above < 240 ? above : 240),
                                       a0 + kUpperBand + kFlatBandBuffer * buffer);
    if (!build_band(in, upper, above > 0, written, coverage)) return reject(OD_FIELD_PROJECTED_REJECT_BAND, services);
    // The far point lies along the same direction, with the factor in 1/256 units: 512 doubles the
    // reach, and the height below is scaled alike.
    const int32_t far_x = reach_x * p.far_factor / 256, far_z = reach_z * p.far_factor / 256;
    const Host3dVertex far = {s16(vb.x + far_x), s16(p.base_height * p.far_factor / 256), s16(vb.z + far_z), 0};
    int16_t sy2 = 0;
    if (!project_y(projection, far, sy2)) return reject(OD_FIELD_PROJECTED_REJECT_PROJECTION, services);
    // The gradient is kept to 240 rows, and the lower band starts from this shortened edge.
    if (sy2 - sy1 > 240) sy2 = s16(sy1 + 240);
    ProjectedPacketRecord gradient =
        band(OD_FIELD_PROJECTED_GRADIENT_BAND, sy1, sy2, a0 + kGradientBand + kGradientBuffer * buffer);
    // Drawn when it overlaps rows 0 to 239; otherwise it can count as coverage in native work
    // mode.
    if (!build_band(in, gradient, sy2 >= 0 && sy1 <= 239, written, coverage))
      return reject(OD_FIELD_PROJECTED_REJECT_BAND, services);
    ProjectedPacketRecord lower = band(OD_FIELD_PROJECTED_LOWER_BAND, sy2 > 0 ? sy2 : 0, 240,
                                       a0 + kLowerBand + kFlatBandBuffer * buffer);
    if (!build_band(in, lower, sy2 <= 239, written, coverage)) return reject(OD_FIELD_PROJECTED_REJECT_BAND, services);
  }

  // 11. Template preflight and the routine's proof.
  const FieldProjectedServices* s = services;
  if (!s->proof_issue || !s->has_template || !s->available_template_capacity || !s->capture_template)
    return reject(OD_FIELD_PROJECTED_REJECT_STAGE, services);
  // Strips that already have a template need no new slot. Counting the others now means a shortage
  // is found while the guest can still draw the backdrop itself.
  uint32_t missing = 0;
  for (uint32_t i = 0; i < written.count; ++i)
    missing += written.records[i].kind == OD_FIELD_PROJECTED_STRIP && !s->has_template(written.records[i].packet_address);
  od_render_producer_proof proof;
  std::memset(&proof, 0, sizeof proof);
  if (s->available_template_capacity() < missing) return reject(OD_FIELD_PROJECTED_REJECT_STAGE, services);
  // Issued after the remaining checks and before staging. Its non-zero value is also what the
  // cutover returns.
  const uint8_t proven = s->proof_issue(OD_FIELD_PROJECTED_DRAW_PC, &proof);
  if (!proven) return reject(OD_FIELD_PROJECTED_REJECT_STAGE, services);
  // Staging, coverage and templates all identify the backdrop by its physical address, while the
  // packets keep the address form the guest passed.
  const uint32_t object = od_render_runtime_physical(a0);

  // 12-14. Staging and, in native work mode, the temporal coverage.
  if (!stage_written(s, written, ot_class, ot_index, object) || !stage_coverage(s, coverage, ot_class, object) ||
      (in.native_work && !publish_coverage(written, coverage, entry, p, object)))
    return reject_staged(OD_FIELD_PROJECTED_REJECT_STAGE, services);

  // 15. The guest's packets, written and linked.
  uint32_t w = ctx->load32(ot_entry);
  // The head word is read once and carried from record to record, so each packet links to the one
  // before it.
  for (uint32_t i = 0; i < written.count; ++i) write_back(ctx, written.records[i], ot_entry, w);

  // 16. The strips kept as field sprite templates. The packets are linked
  // now: letting the guest routine run would link each a second time at the
  // head of the same entry, a tag naming its own packet, so a refused
  // capture is recorded as a reject and the cutover still finishes.
  bool captured = true;
  for (uint32_t i = 0; captured && i < written.count; ++i) {
    const ProjectedPacketRecord& r = written.records[i];
    if (r.kind != OD_FIELD_PROJECTED_STRIP) continue;
    const FieldSpriteTemplateSource t = template_source(r, proof, entry, a0, buffer, object);
    captured = s->capture_template(&t);
  }
  if (captured) {
    // These two count fully finished cutovers. A refused capture goes to the reject counter
    // instead, although the packets stay linked and the call still returns as replaced.
    ++st.counters.cutovers_completed;
    st.counters.primitives_written += written.count;
  } else {
    od_field_projected_reject(OD_FIELD_PROJECTED_REJECT_STAGE, services);
  }

  // 17. The routine's result and return.
  ctx->gpr[kV0] = uint32_t(int32_t(sy1));
  // The routine hasn't begun, so its return address is still in the register and the stack needs
  // no adjustment.
  ctx->pending_pc = ctx->gpr[kRa];
  return proven;
}
