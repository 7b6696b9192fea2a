// The FT3 seam: where the model draw routine starts its group of textured
// triangles (code 5). Each triangle is projected natively and predicted
// (front, on screen, at depth) the way the routine will decide it; in
// cutover the triangles are staged before the scene.
#include <algorithm>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/motion/motion_commands.h"

namespace model_pipeline {
namespace {

// Captures the textured triangles of a model's code 5 group and, in mode 2, stages them. The entry
// point calls group_capture, whose walk uses capture_triangle to read, project, predict and build
// each triangle into the shared side.ft3 array; stage_group then submits the builds under an
// issued proof. The guest pass observer reads the same array later, so ft3_live is set after the
// whole group has been captured. Refusals travel up as small codes, with kNoCode for those that
// are recorded as 0.
constexpr uint32_t kFt3Bytes = 32;
constexpr uint32_t kNoCode = 0xFFu;
constexpr uint32_t kFt3Words = 7;
constexpr uint32_t kNeutral = 0x808080u;

// Travels through walk_seam_group as the untyped user pointer. The margin is fetched once for a
// group, so its triangles are judged against one value.
struct Ft3Walk {
  uint32_t mode;
  const ModelPipelineServices* family;
  int32_t margin;
};

bool valid(uint32_t address) { return od_render_runtime_word_address_is_valid(address); }

bool read_material(PsxCpuContext* ctx, const Ft3Walk& w, uint32_t material, uint16_t texture_page, uint16_t clut,
                   ModelFt3Capture& c) {
  if (seam_template_material(material, w.mode, w.family, c)) return true;
  if (!valid(material) || !valid(material + 4)) return false;
  const uint32_t first = ctx->load32(material);
  if ((first >> 24) < 0x24 || (first >> 24) > 0x27) return false;
  c.descriptor = material;
  // The low half of this word is the third corner's texture coordinate, not colour, so neutral
  // grey replaces the colour bits: 0x25001234 gives command 0x25808080 and uv[2] 0x1234, that is u
  // 0x34 and v 0x12.
  c.command = (first & 0xFF000000u) | kNeutral;
  c.uv[0] = uint16_t(ctx->load16(material + 4));
  c.uv[1] = uint16_t(ctx->load16(material + 6));
  c.uv[2] = uint16_t(first);
  c.texture_page = texture_page;
  c.clut = clut;
  return true;
}

// Depth-cued colour of draw modes 4 and 5: each channel moves from the
// light colour towards the far colour by the projection's depth cue.
uint32_t depth_cued(uint32_t command, uint32_t light, const int32_t far[3], uint16_t ir0) {
  uint32_t colour = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    const int64_t l = (light >> (8 * k)) & 0xFF;
    const int64_t d = std::clamp<int64_t>(far[k] - l * 16, -0x8000, 0x7FFF);
    // The far colour has four more fraction bits than the light byte, hence l * 16 above. With l
    // 128, far 0 and ir0 2048, d is -2048, (8388608 - 4194304) >> 12 is 1024, and >> 4 gives 64,
    // halfway to far.
    const int64_t value = ((l * 0x10000 + d * int16_t(ir0)) >> 12) >> 4;
    const uint32_t channel = value < 0 ? 0 : value > 255 ? 255 : uint32_t(value);
    colour |= channel << (8 * k);
  }
  // The mask also drops bit 24, the GPU's raw texture bit, so that the colour takes effect on the
  // texture: command byte 0x25 becomes 0x24.
  return (command & 0xFE000000u) | colour;
}

// Judges the triangle twice, by the guest's unsigned clip tests and by native tests that widen the
// sides by margin. It reads c.projected and c.ot_index, so both must be set before the call.
uint16_t predict(PsxCpuContext* ctx, ModelFt3Capture& c, uint32_t result_flags, int32_t margin) {
  const uint32_t w = ctx->load32(kClipRight) & 0xFFFF, bottom = ctx->load32(kClipBottom);
  bool off_bottom = true, off_right = true, all_left = margin >= 1, all_right = true;
  for (const ProjectedPosition& p : c.projected) {
    // Packed like a GPU vertex word and compared whole, so y decides first. A y of -1 puts 0xFFFF
    // in the top half and counts as off the bottom, just as a y past the limit does.
    const uint32_t word = uint32_t(uint16_t(p.screen_x)) | uint32_t(uint16_t(p.screen_y)) << 16;
    off_bottom = off_bottom && word >= bottom;
    // Unsigned as well: x -1 reads as 65535, so a triangle wholly left of the screen is off right
    // to the guest.
    off_right = off_right && uint16_t(p.screen_x) >= w;
    if (margin >= 1) {
      all_left = all_left && p.screen_x < -margin;
      // Signed, unlike the guest's test. With w 320 and margin 40, corners at x 330, 340 and 350
      // are off right for the guest but below 360, so the native side still draws them.
      all_right = all_right && int32_t(p.screen_x) >= int32_t(w) + margin;
    }
  }
  if (margin < 1) all_right = off_right;
  const bool front = od_host_3d_nclip(c.projected) > 0;
  const bool error = (result_flags & 0x80000000u) != 0;
  uint16_t f = 0;
  if (front) f |= kFt3Front;
  if (off_bottom) f |= kFt3OffBottom;
  if (off_right) f |= kFt3OffRight;
  if (!off_right && !off_bottom) f |= kFt3GuestVisible;
  if (error) f |= kFt3Error;
  if ((f & kFt3GuestVisible) && front) f |= kFt3GuestDraws;
  if ((f & kFt3GuestDraws) && c.ot_index != 0) f |= kFt3GuestDrawsAtDepth;
  if (!error && front && !off_bottom && !all_left && !all_right) f |= kFt3NativeDraws;
  if ((f & kFt3NativeDraws) && c.ot_index != 0) f |= kFt3NativeDrawsAtDepth;
  return f;
}

// Picks the ordering table slot. Mode 4 scales the depth sum by the GTE's ZSF3: three depths of
// 1200 and a scale of 1365 give 1199, and shift 2 makes slot 299. The other modes use the largest
// depth: 1200 with shift 0 gives 300.
uint16_t ot_index(PsxCpuContext* ctx, const ProjectedPosition* p, uint32_t draw_mode) {
  const uint32_t shift = ctx->load32(kOtShift);
  if (draw_mode == 4) {
    int64_t z = (int64_t(p[0].screen_z) + p[1].screen_z + p[2].screen_z) * int16_t(ctx->gte_ctrl[29]) >> 12;
    z = std::clamp<int64_t>(z, 0, 0xFFFF);
    return uint16_t(uint32_t(z) >> (shift & 31));
  }
  const uint32_t z = std::max({p[0].screen_z, p[1].screen_z, p[2].screen_z});
  return uint16_t(z >> ((shift + 2) & 31));
}

// Captures triangle j, counted from 1, into slot j - 1. Returns 0 or a refusal: 5 for no slot, 6
// for the material, 7 for vertices, projection or build, kNoCode for motion.
uint32_t capture_triangle(PsxCpuContext* ctx, uint32_t j, uint32_t entry, uint32_t material, uint16_t texture_page,
                          uint16_t clut, void* user) {
  const Ft3Walk& w = *static_cast<const Ft3Walk*>(user);
  SeamSide& side = seams();
  const ModelDrawState& s = model().state;
  if (j > side.ft3.size()) return 5;
  ModelFt3Capture& c = side.ft3[j - 1];
  // Slots are reused between groups; an observed mark left from an earlier one would make the
  // guest pass close FT3.
  std::memset(&c, 0, sizeof c);
  c.packet = ctx->load32(kPacketCursor) + (j - 1) * kFt3Bytes;
  if (!read_material(ctx, w, material, texture_page, clut, c)) return 6;

  const uint32_t w0 = ctx->load32(entry), w1 = ctx->load32(entry + 4);
  const uint32_t index[3] = {w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF};
  Host3dQuadInput input{};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t at = s.vertex_table + 8 * index[k];
    if (!valid(at) || !valid(at + 4)) return 7;
    const uint32_t xy = ctx->load32(at), z = ctx->load32(at + 4);
    input.vertices[k] = Host3dVertex{int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
  }
  // The projection takes four points and the quad builder four corners, so the third corner is
  // repeated in both.
  input.vertices[3] = input.vertices[2];
  input.state = host_state(s);
  Host3dQuadResult projected{};
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return 7;
  std::memcpy(c.projected, projected.positions, sizeof c.projected);
  // Must come before predict, which sets the at-depth flags from a nonzero slot.
  c.ot_index = ot_index(ctx, c.projected, s.draw_mode);
  c.flags = predict(ctx, c, projected.flags, w.margin);
  // Replaces the material's colour, so it has to precede decode_material and the corner colours,
  // which read c.command.
  if (s.draw_mode == 4 || s.draw_mode == 5) {
    const int32_t far[3] = {int32_t(ctx->gte_ctrl[21]), int32_t(ctx->gte_ctrl[22]), int32_t(ctx->gte_ctrl[23])};
    c.command = depth_cued(c.command, ctx->load32(kLightColour), far, projected.depth_cue);
  }

  RenderQuad quad{};
  if (!decode_material(c.command, c.texture_page, c.clut, &quad.material)) return 6;
  for (uint32_t k = 0; k < 4; ++k) {
    RenderQuadCorner& corner = quad.corners[k];
    const uint32_t from = k < 3 ? k : 2;
    od_render_quad_set_projected_position(&corner, &c.projected[from]);
    corner.u = uint8_t(c.uv[from]), corner.v = uint8_t(c.uv[from] >> 8);
    corner.r = uint8_t(c.command), corner.g = uint8_t(c.command >> 8), corner.b = uint8_t(c.command >> 16);
  }
  if (od_render_quad_build_primitive(&quad, &c.primitive) != OD_RENDER_QUAD_BUILT) return 7;
  // Keeps the first triangle and wipes the one made from the repeated corner. The refine loop
  // below pairs vertex k of the kept triangle with model vertex k.
  c.primitive.triangle_count = 1;
  c.primitive.triangles[0].count = 1;
  std::memset(&c.primitive.triangles[1], 0, sizeof c.primitive.triangles[1]);

  const uint32_t identity = phys(s.s0);
  const uint32_t id = primitive_id(s, c.descriptor, true);
  if (has_handle(s.motion)) {
    MotionCommand command{};
    command.binding.motion = s.motion;
    command.binding.entry_index = s.refine_selector;
    command.binding.triangle_count = OD_RENDER_MOTION_BINDING_TRIANGLE;
    for (uint32_t k = 0; k < 3; ++k) {
      const Host3dVertex& v = input.vertices[k];
      command.model_vertices[k][0] = v.x, command.model_vertices[k][1] = v.y, command.model_vertices[k][2] = v.z;
      command.vertex_numbers[k] = index[k];
    }
    if (!od_render_motion_register_command(phys(c.packet) + 4, &command, identity, id)) return kNoCode;
  }
  if (has_handle(s.refine))
    for (uint32_t k = 0; k < 3; ++k) {
      RenderVertex& v = c.primitive.triangles[0].vertices[k];
      if (!v.native_valid) continue;
      const int16_t vertex[3] = {input.vertices[k].x, input.vertices[k].y, input.vertices[k].z};
      if (!od_render_motion_refine_native_vertex(s.refine_selector, vertex, &v.native_x, &v.native_y,
                                                 &v.native_depth_q12, s.refine))
        return kNoCode;
    }
  stamp_corners(c.primitive, identity, index);
  SeamCounters& n = side.ft3_counters;
  n.front += (c.flags & kFt3Front) != 0;
  n.guest_visible += (c.flags & kFt3GuestVisible) != 0;
  n.not_off_bottom += (c.flags & kFt3OffBottom) == 0;
  n.not_off_right += (c.flags & kFt3OffRight) == 0;
  n.errors += (c.flags & kFt3Error) != 0;
  return 0;
}

// Captures the whole group or fails with 1 for preconditions or storage, the walk's code, or 9 for
// a bad slot. A changed projection is counted but does not stop it.
uint32_t group_capture(PsxCpuContext* ctx, uint32_t mode, const ModelPipelineServices* family) {
  SeamSide& side = seams();
  ModelSide& m = model();
  side.ft3_counters.last_preconditions = seam_preconditions(ctx);
  if (side.ft3_counters.last_preconditions || !grow_captures(side.ft3, ctx->gpr[5])) return 1;
  const uint32_t change = projection_change(ctx);
  if (change) {
    ++side.ft3_counters.projection_changes;
    side.ft3_counters.last_projection_change = change;
  }
  Ft3Walk w{mode, family, family && family->native_view_margin ? family->native_view_margin() : 0};
  const uint32_t failure = walk_seam_group(ctx, GroupWalk{5, 8, capture_triangle, &w});
  if (failure) return failure;
  // A triangle staged at its depth needs a slot of the table: the index
  // must name a valid entry before anything is staged.
  const uint32_t count = ctx->gpr[5];
  for (uint32_t i = 0; i < count; ++i)
    if ((side.ft3[i].flags & kFt3NativeDrawsAtDepth) && !ot_entry_valid(m.state.ot, side.ft3[i].ot_index)) return 9;
  SeamGroup& g = side.ft3_group;
  g.count = count;
  g.packet_cursor = ctx->load32(kPacketCursor);
  g.packet_counter = ctx->load32(kPacketCounter);
  g.stream_cursor = ctx->gpr[4];
  g.passes = 0;
  m.ft3_live = true;
  ++side.ft3_counters.seams;
  return 0;
}

// Cutover: the triangles natively drawn at depth (and the other projective
// ones of an identified model) staged before the scene.
bool stage_group(const ModelPipelineServices* family, const od_render_producer_proof& proof) {
  SeamSide& side = seams();
  const SeamGroup& g = side.ft3_group;
  uint32_t total = 0, proven = 0;
  for (uint32_t i = 0; i < g.count; ++i) {
    const ModelFt3Capture& c = side.ft3[i];
    // proven is an upper bound on what the next loop stages, so room can be asked for before the
    // first item goes out; total counts the triangles at depth for the statistics.
    if (c.flags & kFt3NativeDrawsAtDepth)
      ++total, ++proven;
    else if (od_render_primitive_all_projective(&c.primitive))
      ++proven;
  }
  if (!family->pre_scene_available || !family->pre_scene_stage || !family->pre_scene_available(proven)) return false;
  const uint32_t identity = phys(model().state.s0);
  const bool native_work = od_render_submission_native_work_mode();
  for (uint32_t i = 0; i < g.count; ++i) {
    ModelFt3Capture& c = side.ft3[i];
    c.proof = proof;
    if (native_work) continue;
    const bool at_depth = (c.flags & kFt3NativeDrawsAtDepth) != 0;
    const bool with_bounds = !at_depth && identity != 0 && od_render_primitive_all_projective(&c.primitive);
    if (!at_depth && !with_bounds) continue;
    SubmissionPrimitive item =
        pre_scene_key(c.packet, identity, primitive_id(model().state, c.descriptor, true), with_bounds);
    item.primitive = c.primitive;
    item.primitive_index = c.ot_index;
    item.order = kFt3Words;
    item.has_identity = identity != 0;
    if (!family->pre_scene_stage(&item)) return false;  // the caller closes FT3
    c.staged = with_bounds ? 2 : 1;
    // Set as soon as an item is accepted, so that if a later one is refused, ft3_close still
    // blocks those already staged.
    model().ft3_pre_scene_pending = true;
  }
  SeamCounters& n = side.ft3_counters;
  if (n.pre_scene_models < UINT32_MAX) ++n.pre_scene_models;
  n.pre_scene_items = n.pre_scene_items > UINT32_MAX - total ? UINT32_MAX : n.pre_scene_items + total;
  return true;
}

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_model_ft3_seam(PsxCpuContext* ctx, uint32_t mode,
                                                    const ModelPipelineServices* family) {
  ModelSide& m = model();
  SeamGroup& g = seams().ft3_group;
  // ft3_aborted stays set until reset_model_side, so a closed FT3 skips the groups of later models
  // too.
  if (m.ft3_aborted || !m.state.active || m.state.draw_mode == 1) return;
  g.failure = 0;
  if (mode != 2) {
    const uint32_t failure = group_capture(ctx, mode, family);
    g.failure = failure == kNoCode ? 0 : failure;
    if (failure) {
      clear_ft3_capture();
      ft3_close(75);
    }
    return;
  }
  od_render_producer_proof proof{};
  uint32_t failure = 0;
  bool ok = call_context_holds(ctx);
  if (ok) {
    failure = group_capture(ctx, 2, family);
    ok = failure == 0;
  }
  ok = ok && family && family->proof && family->proof->issue &&
       family->proof->issue(OD_MODEL_DRAW_ROUTINE, &proof) && stage_group(family, proof);
  if (ok) return;
  g.failure = failure == kNoCode ? 0 : failure;
  // A coded capture failure drops this group and lets a later model try again. Without a code (a
  // lost call site, no proof, refused staging or a motion refusal) FT3 is closed.
  if (g.failure == 0)
    ft3_close(76);
  else
    clear_ft3_capture();
}
