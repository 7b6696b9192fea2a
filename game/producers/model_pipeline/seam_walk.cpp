// What both seams share: their preconditions, the walk to the seam's
// group, the material decode, the corner stamps, the pre-scene keys and the
// staging of a committed source.
#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "runtime/gpu/gpu.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kSeamReturn = 0x8002C86Cu;
constexpr uint32_t kGuestVertexTable = 0x8005953Cu, kGuestOt = 0x80059568u;

}  // namespace

SeamSide& seams() {
  static SeamSide side;
  return side;
}

// The capture arrays keep their storage; with both group counts at 0, pass_index rejects any
// entry.
void reset_seam_side() {
  SeamSide& s = seams();
  s.ft4_group = SeamGroup{};
  s.ft3_group = SeamGroup{};
  s.ft4_counters = SeamCounters{};
  s.ft3_counters = SeamCounters{};
}

// Failures add up, so an inactive state with a null context gives 3. The two early returns keep
// the later checks from using a missing context or loader.
uint32_t seam_preconditions(const PsxCpuContext* ctx) {
  const ModelDrawState& s = model().state;
  uint32_t bits = 0;
  if (!s.active) bits |= 1;
  if (!ctx) return bits | 2;
  if (!ctx->load32 || !ctx->load16 || !ctx->load8) return bits | 4;
  if (!same(ctx->gpr[31], kSeamReturn)) bits |= 8;
  if (ctx->gpr[5] == 0) bits |= 16;
  if (ctx->gpr[5] > 0xFFFF) bits |= 32;
  if (s.exact) {
    if (ctx->load32(kGuestVertexTable) != s.vertex_table) bits |= 64;
    if (ctx->load32(kGuestOt) != s.ot) bits |= 128;
  }
  return bits;
}

// Each group is a 4-byte header (code byte, count at +2) followed by 8-byte entries, and the group
// whose first entry is at a0 is the seam's.
uint32_t walk_seam_group(PsxCpuContext* ctx, const GroupWalk& walk) {
  const ModelDrawState& s = model().state;
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5];
  const uint32_t groups = ctx->load16(s.a0 + 6);
  if (groups < 1 || groups > 256) return 2;
  uint32_t entry = s.primitive_stream, material = s.material_stream;
  uint16_t texture_page = s.texture_page, clut = s.clut;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t code = ctx->load8(entry), n = ctx->load16(entry + 2);
    const uint32_t first = entry + 4;
    // The sum is taken in 64 bits so that a group running past the end of the address space is
    // refused instead of wrapping.
    if (code >= OD_MODEL_PRIMITIVE_CODES || uint64_t(first) + 8ull * n > 0xFFFFFFFFull) return 3;
    // Skipped groups still run the material walk, because the cursor, texture page and CLUT carry
    // over from one primitive to the next. Jumping over them would give the seam's group the wrong
    // material.
    if (!same(first, a0)) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!od_render_model_sprite_pipeline_material_walk(ctx, &material, &texture_page, &clut)) return 4;
        material += od_render_model_sprite_pipeline_descriptor_bytes(code);
      }
      entry = first + 8 * n;
      continue;
    }
    if (code != walk.code || n != a1) return 5;
    for (uint32_t j = 1; j <= n; ++j) {
      if (!od_render_model_sprite_pipeline_material_walk(ctx, &material, &texture_page, &clut)) return 4;
      // The walk runs before this call since it may change the cursor and material handed over. A
      // failure stops here, with the earlier primitives already handed to the callback.
      const uint32_t failure = walk.one(ctx, j, first + 8 * (j - 1), material, texture_page, clut, walk.user);
      if (failure) return failure;
      material += walk.material_bytes;
    }
    return 0;
  }
  return 8;
}

bool pass_index(const SeamGroup& group, uint32_t a0, uint32_t* index) {
  // The routine moves a0 past the entry before it writes the packet.
  const uint32_t past = a0 - group.stream_cursor;
  // With the stream cursor at 0x1000, a0 of 0x1008 gives index 0 and 0x1018 gives index 2 if the
  // group has at least three entries. The first test rejects an a0 below the cursor, whose
  // difference would have wrapped.
  if (a0 < group.stream_cursor || past < 8 || past % 8 != 0 || (past - 8) / 8 >= group.count) return false;
  *index = (past - 8) / 8;
  return true;
}

bool ot_entry_valid(uint32_t ot, uint32_t index) {
  return index <= 4095 && od_render_runtime_word_address_is_valid(ot + 4 * index);
}

// Rotation and translation are compared byte for byte, and the bits combine: a changed rotation
// and screen offset give 5.
uint32_t projection_change(PsxCpuContext* ctx) {
  GuestShadowProjection now{};
  od_render_runtime_capture_shadow_projection(ctx, &now);
  const GuestShadowProjection& was = model().state.projection;
  uint32_t code = 0;
  if (std::memcmp(now.rotation, was.rotation, sizeof now.rotation) != 0 || now.r33 != was.r33) code |= 1;
  if (std::memcmp(now.translation, was.translation, sizeof now.translation) != 0) code |= 2;
  if (now.screen_offset_x != was.screen_offset_x || now.screen_offset_y != was.screen_offset_y) code |= 4;
  if (now.projection_distance != was.projection_distance || now.depth_cue_slope != was.depth_cue_slope ||
      now.depth_cue_base != was.depth_cue_base)
    code |= 8;
  return code;
}

// For example, CLUT 0x7812 decodes to x 288 and y 480, and command 0x2D sets raw texture but not
// semi-transparency.
bool decode_material(uint32_t command, uint16_t texture_page, uint16_t clut, RenderMaterial* out) {
  RenderMaterial m{};
  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  od_render_material_apply_draw_state(&m, &draw);
  m.texture_page = uint16_t(texture_page & 0x1FF);
  m.page_x = texture_page & 0xF;
  m.page_y = (texture_page >> 4) & 1;
  m.semi_transparency_mode = (texture_page >> 5) & 3;
  m.color_depth = (texture_page >> 7) & 3;
  m.clut_x = uint16_t((clut * 16u) & 0x3F0u);
  m.clut_y = uint16_t(clut >> 6);
  m.textured = 1;
  m.raw_texture = (command >> 24) & 1;
  m.semi_transparent = (command >> 25) & 1;
  // Colour depth 3 is refused, as is a CLUT word with its top bit set, which puts y above 511. The
  // output is left untouched then.
  if (m.color_depth > 2 || m.clut_y > 511) return false;
  *out = m;
  return true;
}

// The vertex list needs three entries for each triangle: corner 2 of the second triangle reads
// entry 5. The vertex number fills the high half of the stamp and the identity the low half.
void stamp_corners(RenderPrimitive& primitive, uint32_t identity, const uint32_t* vertex_of_corner) {
  for (uint32_t t = 0; t < primitive.triangle_count && t < 2; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      RenderVertex& v = primitive.triangles[t].vertices[k];
      v.corner_identity = uint64_t(vertex_of_corner[3 * t + k]) << 32 | identity;
      v.corner_identity_valid = 1;
    }
}

SubmissionPrimitive pre_scene_key(uint32_t packet, uint32_t identity, uint32_t index, bool with_bounds) {
  SubmissionPrimitive key;
  std::memset(&key, 0, sizeof key);
  key.packet_address = packet;
  if (with_bounds) {
    key.identified = 1;
    key.has_identity = 1;
    key.identity_id = identity;
    key.identity_second_id = index;
  }
  return key;
}

bool stage_committed(const RenderPrimitive& primitive, uint32_t packet, uint32_t identity, uint32_t identity_index,
                     const od_render_motion_handle& motion) {
  // Outside native work mode there is nothing to stage, so callers see success.
  if (!od_render_submission_native_work_mode()) return true;
  uint64_t scene = od_render_submission_temporal_scene();
  if (has_handle(motion)) {
    // A motion handle that no longer yields a record fails the staging; it does not fall back to
    // the current temporal scene.
    const MotionRecord* view = nullptr;
    if (!od_render_motion_view(&view, motion) || !view) return false;
    scene = view->scope_words[2];
  }
  GpuSemanticDraw draw;
  if (od_render_backend_translate_primitive(&primitive, &draw) != OD_RENDER_TRANSLATE_OK) return false;
  od_render_semantic_set_interpolation_identity(&draw, scene, identity, identity_index);
  // The added 4 skips the packet's tag word, so the replacement is keyed to the command word's
  // physical address.
  return od_render_submission_stage_exact(0, 0, phys(packet) + 4, &draw) == OD_RENDER_STAGE_OK;
}

}  // namespace model_pipeline
