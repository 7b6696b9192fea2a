// The FT4 seam: where the model draw routine starts its group of textured
// quads (code 13). Every quad of the group is captured and built natively;
// in cutover the builds are staged before the scene, to be confirmed or
// discarded at the model's finish.
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/motion/motion_commands.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace model_pipeline {
namespace {

// Captures a model's code 13 group of textured quads and, in mode 2, stages the builds. The entry
// point calls group_capture, whose walk has capture_quad read material and vertices, build the
// primitive and bind its motion in the shared side.ft4 array; stage_group then attaches the proof
// and submits. ft4_live is set once the whole group stands, and from then on the guest pass
// observer matches the routine's packets to these captures. Unlike the FT3 seam, a refusal here
// can abort the model pipeline as a whole.
constexpr uint32_t kMainSeam = 0x8002E268u;
constexpr uint32_t kFt4Bytes = 40;
constexpr uint32_t kNoCode = 0xFFu;  // a refusal that records no capture code
constexpr uint32_t kFt4Words = 9;

struct Ft4Walk {
  uint32_t mode;
  const ModelPipelineServices* family;
};

bool valid(uint32_t address) { return od_render_runtime_word_address_is_valid(address); }

// The quad's material: a packet or descriptor template, else the guest's
// packet when it is already written, else the descriptor.
bool read_material(PsxCpuContext* ctx, const Ft4Walk& w, uint32_t material, uint16_t texture_page, uint16_t clut,
                   ModelFt4Capture& c) {
  if (seam_template_material(material, w.mode, w.family, c)) return true;
  c.descriptor = material;
  // Masking with 0xFD lets both 0x2D and 0x2F through, the two command bytes capture_quad accepts.
  // The packet holds a link, a command, then position and texture words in turn, so coordinates
  // lie at 12, 20, 28 and 36, with the clut above the first and the page above the second.
  if (valid(c.packet) && valid(c.packet + 36) && ((ctx->load32(c.packet + 4) >> 24) & 0xFD) == 0x2D) {
    c.command = ctx->load32(c.packet + 4);
    for (uint32_t k = 0; k < 4; ++k) c.uv[k] = uint16_t(ctx->load16(c.packet + 12 + 8 * k));
    c.clut = uint16_t(ctx->load16(c.packet + 14));
    c.texture_page = uint16_t(ctx->load16(c.packet + 22));
    return true;
  }
  if (!valid(material) || !valid(material + 8)) return false;
  // The descriptor's word is kept whole, colour included; the four coordinates follow it as
  // halfwords at offsets 4 to 10. Page and clut come from the walk's arguments.
  c.command = ctx->load32(material);
  for (uint32_t k = 0; k < 4; ++k) c.uv[k] = uint16_t(ctx->load16(material + 4 + 2 * k));
  c.texture_page = texture_page;
  c.clut = clut;
  return true;
}

// Unpacks four 16-bit indices from two words, low half first, and loads eight-byte vertices: index
// 5 lies at table + 40. On false the arrays are partly filled and the caller refuses the group
// with 7.
bool read_vertices(PsxCpuContext* ctx, uint32_t entry, uint32_t count, uint32_t* index, SpriteFt4Corner* corners) {
  const uint32_t w0 = ctx->load32(entry), w1 = ctx->load32(entry + 4);
  const uint32_t all[4] = {w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF, w1 >> 16};
  const uint32_t table = model().state.vertex_table;
  for (uint32_t k = 0; k < count; ++k) {
    index[k] = all[k];
    const uint32_t at = table + 8 * all[k];
    if (!valid(at) || !valid(at + 4)) return false;
    const uint32_t xy = ctx->load32(at), z = ctx->load32(at + 4);
    corners[k] = SpriteFt4Corner{int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
  }
  return true;
}

// Captures quad j, counted from 1, into slot j - 1, and returns the same refusal codes as the
// triangle capture. c.packet is set before read_material because that may read the packet itself.
uint32_t capture_quad(PsxCpuContext* ctx, uint32_t j, uint32_t entry, uint32_t material, uint16_t texture_page,
                      uint16_t clut, void* user) {
  const Ft4Walk& w = *static_cast<const Ft4Walk*>(user);
  SeamSide& side = seams();
  const ModelDrawState& s = model().state;
  if (j > side.ft4.size()) return 5;
  ModelFt4Capture& c = side.ft4[j - 1];
  std::memset(&c, 0, sizeof c);
  c.packet = ctx->load32(kPacketCursor) + (j - 1) * kFt4Bytes;

  ModelFt4RawRequest r{};
  if (!read_material(ctx, w, material, texture_page, clut, c)) return 6;
  const uint32_t command_byte = c.command >> 24;
  if ((command_byte != 0x2D && command_byte != 0x2F) ||
      !decode_material(c.command, c.texture_page, c.clut, &r.material))
    return 6;
  if (!read_vertices(ctx, entry, 4, c.index, r.corners)) return 7;
  r.state = host_state(s);
  for (uint32_t k = 0; k < 4; ++k) r.uv[k][0] = uint8_t(c.uv[k]), r.uv[k][1] = uint8_t(c.uv[k] >> 8);
  // The right limit is cut to a signed 16-bit value, while the bottom limit is handed on as the
  // full packed word.
  r.right_limit = int16_t(ctx->load32(kClipRight));
  r.bottom_limit = ctx->load32(kClipBottom);
  r.margin = w.family && w.family->native_view_margin ? w.family->native_view_margin() : 0;
  r.packet_address = c.packet;
  r.depth_shift = ctx->load32(kOtShift);
  r.depth_mode = s.draw_mode;
  r.colour_word = c.command;
  if (s.draw_mode == 4 || s.draw_mode == 5) {
    r.depth_cue_base = ctx->load32(kLightColour);
    for (uint32_t k = 0; k < 3; ++k) r.far_colour[k] = int32_t(ctx->gte_ctrl[21 + k]);
  }
  ModelFt4RawResult built{};
  if (od_model_ft4_raw_build(&r, &built, c.packet) != 0) return 7;
  c.primitive = built.primitive;
  // A zero depth is kept as not known: such a quad skips the slot check and can be staged just
  // with bounds.
  c.depth_known = built.depth_nonzero;
  c.ot_index = built.ordering_depth;

  const uint32_t identity = phys(s.s0);
  const uint32_t id = primitive_id(s, c.descriptor, false);
  // Maps the six vertices of the two triangles to the four quad corners. Motion, refining and
  // stamping use this one order, so vertex i means the same corner in all three.
  const uint8_t* order = od_render_packet_triangle_corners;
  if (has_handle(s.motion)) {
    MotionCommand command{};
    command.binding.motion = s.motion;
    command.binding.entry_index = s.refine_selector;
    command.binding.triangle_count = OD_RENDER_MOTION_BINDING_QUAD;
    for (uint32_t i = 0; i < 6; ++i) {
      const SpriteFt4Corner& v = r.corners[order[i]];
      command.model_vertices[i][0] = v.x, command.model_vertices[i][1] = v.y, command.model_vertices[i][2] = v.z;
      command.vertex_numbers[i] = c.index[order[i]];
    }
    if (!od_render_motion_register_command(phys(c.packet) + 4, &command, identity, id)) return kNoCode;
  }
  if (has_handle(s.refine))
    for (uint32_t i = 0; i < 6; ++i) {
      // i runs through both triangles in turn: i 4 is vertex 1 of triangle 1.
      RenderVertex& v = c.primitive.triangles[i / 3].vertices[i % 3];
      if (!v.native_valid) continue;
      const SpriteFt4Corner& source = r.corners[order[i]];
      const int16_t vertex[3] = {source.x, source.y, source.z};
      if (!od_render_motion_refine_native_vertex(s.refine_selector, vertex, &v.native_x, &v.native_y,
                                                 &v.native_depth_q12, s.refine))
        return kNoCode;
    }
  uint32_t vertex_of_corner[6];
  for (uint32_t i = 0; i < 6; ++i) vertex_of_corner[i] = c.index[order[i]];
  stamp_corners(c.primitive, identity, vertex_of_corner);
  c.has_identity = identity != 0;
  // The primitive id sits in the high half and the model's address in the low half; stage_group
  // shifts the id back out for the key.
  c.identity = uint64_t(id) << 32 | identity;
  return 0;
}

uint32_t group_capture(PsxCpuContext* ctx, uint32_t mode, const ModelPipelineServices* family) {
  SeamSide& side = seams();
  ModelSide& m = model();
  side.ft4_counters.last_preconditions = seam_preconditions(ctx);
  if (side.ft4_counters.last_preconditions || !grow_captures(side.ft4, ctx->gpr[5])) return 1;
  Ft4Walk w{mode, family};
  const uint32_t failure = walk_seam_group(ctx, GroupWalk{13, 12, capture_quad, &w});
  if (failure) return failure;
  SeamGroup& g = side.ft4_group;
  g.count = ctx->gpr[5];
  g.packet_cursor = ctx->load32(kPacketCursor);
  g.packet_counter = ctx->load32(kPacketCounter);
  g.stream_cursor = ctx->gpr[4];
  g.passes = 0;
  // Slots are checked before ft4_live is set, so a group with a bad slot fails with 9 and is not
  // marked live.
  for (uint32_t i = 0; i < g.count; ++i)
    if (side.ft4[i].depth_known && !ot_entry_valid(m.state.ot, side.ft4[i].ot_index)) return 9;
  m.ft4_live = true;
  ++side.ft4_counters.seams;
  return 0;
}

// Cutover: every capture staged before the scene (outside native work
// mode) under the routine's proof.
void stage_group(const ModelPipelineServices* family, const od_render_producer_proof& proof) {
  SeamSide& side = seams();
  ModelSide& m = model();
  const SeamGroup& g = side.ft4_group;
  uint32_t total = 0, proven = 0;
  for (uint32_t i = 0; i < g.count; ++i) {
    const ModelFt4Capture& c = side.ft4[i];
    if (c.depth_known)
      ++total, ++proven;
    else if (od_render_primitive_all_projective(&c.primitive))
      ++proven;
  }
  SeamCounters& n = side.ft4_counters;
  // Room is asked for up front with an upper bound on the items to stage. A counter that would
  // overflow also counts as a refusal, where the FT3 side saturates instead. family was checked
  // for null by the caller.
  if (!family->pre_scene_available || !family->pre_scene_stage || !family->pre_scene_available(proven) ||
      n.pre_scene_models == UINT32_MAX || n.pre_scene_items > UINT32_MAX - total)
    return model_abort(77);
  const uint32_t identity = phys(m.state.s0);
  const bool native_work = od_render_submission_native_work_mode();
  for (uint32_t i = 0; i < g.count; ++i) {
    ModelFt4Capture& c = side.ft4[i];
    // The proof is attached even in native work mode, where nothing is staged.
    c.proof = proof;
    if (native_work) continue;
    const bool with_bounds = !c.depth_known && identity != 0 && od_render_primitive_all_projective(&c.primitive);
    if (!c.depth_known && !with_bounds) continue;
    SubmissionPrimitive item = pre_scene_key(c.packet, identity, uint32_t(c.identity >> 32), with_bounds);
    item.primitive = c.primitive;
    item.primitive_index = c.ot_index;
    item.order = kFt4Words;
    item.has_identity = c.has_identity;
    if (!family->pre_scene_stage(&item)) return model_abort(78);
    c.staged = with_bounds ? 2 : 1;
    // Set with the first accepted item, so that model_abort(78) on a later refusal blocks what was
    // already staged.
    m.pre_scene_pending = true;
  }
  ++n.pre_scene_models;
  n.pre_scene_items += total;
}

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_model_ft4_seam(PsxCpuContext* ctx, uint32_t pc, uint32_t mode,
                                                    const ModelPipelineServices* family) {
  SeamSide& side = seams();
  ModelSide& m = model();
  // Counted before the active check, so that the route statistics include seams reached without a
  // captured model.
  side.ft4_counters.last_route_pc = pc;
  ++(same(pc, kMainSeam) ? side.ft4_counters.main_seams : side.ft4_counters.other_seams);
  if (!m.state.active) {
    ++side.ft4_counters.inactive_seams;
    return;
  }
  if (!same(pc, kMainSeam) && m.state.draw_mode == 1) return model_abort(76);
  SeamGroup& g = side.ft4_group;
  g.failure = 0;
  if (mode != 2) {
    const uint32_t failure = group_capture(ctx, mode, family);
    g.failure = failure == kNoCode ? 0 : failure;
    // An abort also sets counters.aborted, which makes later begins return early until the model
    // side is reset.
    if (failure) model_abort(75);
    return;
  }
  od_render_producer_proof proof{};
  uint32_t failure = 0;
  bool ok = call_context_holds(ctx);
  if (ok) {
    failure = group_capture(ctx, 2, family);
    ok = failure == 0;
  }
  if (ok)
    ok = family && family->proof && family->proof->issue && family->proof->issue(OD_MODEL_DRAW_ROUTINE, &proof);
  if (!ok) {
    g.failure = failure == kNoCode ? 0 : failure;
    // A coded capture failure clears this model without marking the pipeline aborted, so the next
    // begin can capture again. A lost call site, a missing proof or a motion refusal has no code
    // and aborts with 76.
    if (g.failure == 0) return model_abort(76);
    clear_ft4_capture();
    clear_model_state();
    return;
  }
  stage_group(family, proof);
}
