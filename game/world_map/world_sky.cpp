// The world map's sky cutover and code watches (see world_sky.h).
#include "game/world_map/world_sky.h"

#include <climits>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/sky/sky_builder.h"
#include "game/world_map/sky/sky_layout.h"
#include "game/world_map/world_producer_common.h"
#include "runtime/gpu/gpu.h"

namespace world_sky {
namespace {

using world_common::kLow29;

// Changed by a successful cutover and by the reset. There is no lock, because everything here runs
// on the guest thread.
WorldSkySnapshot g_snapshot{};

// The quotient truncates toward zero, and one below the signed 16-bit range is held at -32768:
// numerator -100000 with h 1 gives -32768, not a wrapped value. h must not be zero, which prepare
// ensures before calling.
int16_t depth_cue_slope(int32_t numerator, uint32_t h) {
  const int32_t slope = numerator / int32_t(h);
  return int16_t(slope < -32768 ? -32768 : slope);
}

// Tests the pointers without calling them. The later steps call each service unchecked, so a
// service they come to use has to be added here too.
bool services_present(const WorldSkyServices* s) {
  return s && s->native_cutover_allowed && s->word_address_is_valid && s->stage_standalone_primitive_identified &&
         s->stage_temporal_primitive_identified && s->standalone_abort;
}

// A hidden quad gets packet address 0 but keeps its identity and number, so it can still be told
// apart from the other quads.
SubmissionPrimitive stage_item(const WorldSkyQuadRecord& quad, uint32_t identity, uint32_t number) {
  return world_common::staged_item(quad.primitive,
                                   {quad.visible ? quad.packet_address : 0, identity, 0, kRoutine, number, 0});
}

// Carries the results of prepare to the staging and writing steps, so those need not repeat a
// check. A hidden quad's slot in entries stays 0 and must not be used as an address.
struct Plan {
  WorldSkyBuildResult built;
  Host3dMatrix composed, rotation;
  uint32_t angle;
  uint32_t entries[OD_WORLD_SKY_QUADS];  // ordering-table entry of each visible quad
  uint32_t visible;
};

// Everything the cutover reads and checks before it stages or writes.
bool prepare(PsxCpuContext* ctx, const WorldSkyServices* s, Plan& plan) {
  uint32_t camera_words[8];
  if (!od_render_runtime_capture_matrix(ctx, kCameraMatrix, camera_words)) return false;
  Host3dMatrix camera;
  std::memcpy(&camera, camera_words, sizeof camera);
  // All 16 bits are kept for the scratchpad, while the table index uses the low 12: angle 0x1234
  // reads entry 0x234, at byte offset 0x8D0.
  plan.angle = ctx->load16(kAngle) & 0xFFFF;
  plan.rotation = world_common::vertical_rotation(ctx->load32(kSineTable + 4 * (plan.angle & 0xFFF)));
  if (!od_host_3d_comp_matrix(&camera, &plan.rotation, &plan.composed)) return false;

  const uint32_t h = ctx->load32(kDistance);
  // The distance divides the depth-cue numerator and is stored in 16 bits, so zero or a larger
  // value hands the frame back to the guest.
  if (h < 1 || h > 65535) return false;
  static WorldSkyBuildRequest request;
  std::memset(&request, 0, sizeof request);
  // Copies the matrix over the start of the state, so the state's leading fields must keep the
  // layout of Host3dMatrix.
  std::memcpy(&request.state, &plan.composed, sizeof plan.composed);
  request.state.screen_offset_x = kOffsetX;
  // Moves whole pixels into the upper half of a 16.16 value: 120 becomes 0x780000.
  request.state.screen_offset_y = int32_t(ctx->load32(kOffsetY) << 16);
  request.state.projection_distance = uint16_t(h);
  // Base and slope must come from the same fog or clear pair, so this one flag selects both.
  const bool fog = ctx->load32(kFogMode) == 2;
  request.state.depth_cue_base = fog ? kFogDqb : kClearDqb;
  request.state.depth_cue_slope = depth_cue_slope(fog ? kFogDqaNumerator : kClearDqaNumerator, h);
  request.depth_shift = ctx->load32(kDepthShift);
  request.packet_buffer = ctx->load32(kPacketBuffer);
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  od_render_material_apply_draw_state(&request.material, &draw);
  request.material.shading = 1;
  request.marker = 1;
  for (uint32_t v = 0; v < OD_WORLD_SKY_VERTICES; ++v) {
    // Each vertex is two words holding four signed halves, low half first: 0xFFF00010 splits into
    // 16 and -16.
    const uint32_t xy = ctx->load32(kVertices + 8 * v), zp = ctx->load32(kVertices + 8 * v + 4);
    request.vertices[v] = {int16_t(xy & 0xFFFF), int16_t(xy >> 16), int16_t(zp & 0xFFFF), int16_t(zp >> 16)};
  }
  if (od_world_sky_build(&request, &plan.built) != OD_WORLD_SKY_BUILD_OK) return false;

  uint32_t base = 0;
  if (!world_common::ordering_table_base(ctx, kWorkRecord, kWorkRecordMax, kOrderingBaseOffset, &base)) return false;
  plan.visible = 0;
  for (uint32_t q = 0; q < OD_WORLD_SKY_QUADS; ++q) {
    const WorldSkyQuadRecord& quad = plan.built.quads[q];
    if (!quad.visible) continue;
    if (quad.ordering_index < 0 || uint32_t(quad.ordering_index) > kMaxOrderingIndex) return false;
    // The sum is taken in 64 bits so that a carry is seen: base 0xFFFFFFF0 with index 4 gives
    // 0x100000000 and is refused, where 32 bits would wrap to address 0.
    const uint64_t entry = uint64_t(base) + 4u * uint32_t(quad.ordering_index);
    // The entry is written as well as read: it has to be guest memory.
    if (entry > UINT32_MAX || !s->word_address_is_valid(uint32_t(entry))) return false;
    // A gouraud quad packet is nine words, so offset 32 is its last word, the fourth corner's
    // position.
    if (!s->word_address_is_valid(quad.packet_address) || !s->word_address_is_valid(quad.packet_address + 32))
      return false;
    // The tag's top byte must already match, because only positions and links are rewritten later;
    // the rest of the packet stays as the guest built it.
    if ((ctx->load32(quad.packet_address) >> 24) != kPacketTagTop) return false;
    plan.entries[q] = uint32_t(entry);
    ++plan.visible;
  }
  return true;
}

// Submits hidden quads as well, through the temporal service instead of the standalone one. The
// first refusal aborts, so quads accepted earlier in the loop do not remain staged while the guest
// draws the sky itself.
bool stage(const WorldSkyServices* s, const Plan& plan) {
  const TemporalSubmissionItem descriptor = world_common::plain_temporal_descriptor();
  for (uint32_t q = 0; q < OD_WORLD_SKY_QUADS; ++q) {
    const WorldSkyQuadRecord& quad = plan.built.quads[q];
    // Keeps the word-aligned offset within 2 MB of RAM, so mirrors of a packet share one identity:
    // 0x80123458 and 0x00123458 both give 0x123458 before the tag is added.
    const uint32_t identity = (quad.packet_address & 0x1FFFFCu) | kIdentityTag;
    const SubmissionPrimitive item = stage_item(quad, identity, q);
    const bool staged = quad.visible
                            ? s->stage_standalone_primitive_identified(&item, quad.packet_address, identity, kRoutine, q)
                            : s->stage_temporal_primitive_identified(&item, kRoutine, q, &descriptor);
    if (!staged) {
      s->standalone_abort();
      return false;
    }
  }
  return true;
}

// Runs only after staging has succeeded and has no way to fail, since a return to the guest
// routine is no longer possible once these stores begin.
void write_results(PsxCpuContext* ctx, const Plan& plan) {
  ctx->store32(kPadAngle, plan.angle << 16);
  ctx->store32(kPadZero, 0);
  od_render_world_sky_store_matrix(ctx, kPadComposed, &plan.composed);
  od_render_world_sky_store_matrix(ctx, kPadRotation, &plan.rotation);
  for (uint32_t q = 0; q < OD_WORLD_SKY_QUADS; ++q) {
    const WorldSkyQuadRecord& quad = plan.built.quads[q];
    if (!quad.visible) continue;
    world_common::store_positions(ctx, quad.packet_address, quad.positions);
    // The entry is read again for each quad. When two quads share an entry, the second must find
    // the first at the head, or the first would drop out of the chain.
    world_common::link_at_head(ctx, quad.packet_address, ctx->load32(quad.packet_address), plan.entries[q],
                               ctx->load32(plan.entries[q]));
  }
  // The depth and flags come from the last quad even when it is hidden. A fourth corner at depth
  // 1000 leaves 250 in both the scratchpad and v0.
  const WorldSkyQuadRecord& last = plan.built.quads[OD_WORLD_SKY_QUADS - 1];
  const uint32_t depth = uint32_t(last.positions[3].screen_z) >> 2;
  ctx->store32(kPadDepth, depth);
  ctx->store32(kPadFlags, last.flags);
  ctx->gpr[2] = depth;
  // Resumes the guest at its return address, as if the routine had run.
  ctx->pending_pc = ctx->gpr[31];
}

}  // namespace
}  // namespace world_sky

// The order is what makes a false answer harmless: checks and reads first, then staging, which can
// be undone, then counters and guest memory. A new check that can fail belongs before the staging
// call.
bool od_render_world_sky_cutover(PsxCpuContext* ctx, const WorldSkyServices* services) {
  using namespace world_sky;
  if (!ctx || !services_present(services) || !services->native_cutover_allowed()) return false;
  // The return address is compared on its low 29 bits, so the caller matches through any mirror,
  // while a call from elsewhere is left to the guest.
  if (!ctx->load32 || !ctx->load16 || !ctx->store32 || (ctx->gpr[31] & kLow29) != kCallerReturn) return false;
  static Plan plan;
  std::memset(&plan, 0, sizeof plan);
  if (!prepare(ctx, services, plan)) return false;
  // A counter that would wrap refuses the cutover. The limit is tested by subtraction, since
  // adding first could itself overflow, and before staging, so there is nothing to undo.
  if (g_snapshot.native_cutovers == UINT64_MAX || g_snapshot.native_primitives > UINT64_MAX - plan.visible)
    return false;
  if (!stage(services, plan)) return false;
  ++g_snapshot.native_cutovers;
  g_snapshot.native_primitives += plan.visible;
  write_results(ctx, plan);
  return true;
}

void od_render_world_sky_store_matrix(PsxCpuContext* ctx, uint32_t address, const Host3dMatrix* matrix) {
  if (!ctx || !matrix || !ctx->store32) return;
  uint32_t words[8];
  std::memcpy(words, matrix, sizeof words);
  for (uint32_t i = 0; i < 8; ++i) ctx->store32(address + 4 * i, words[i]);
}

bool od_render_world_sky_code_write_overlaps(uint32_t address, uint32_t length) {
  if (length == 0) return false;
  // The end is held in 64 bits so a long write cannot wrap. Ranges are half-open: for a row at
  // 0x1000, four bytes at 0xFFC do not overlap, but five do.
  const uint64_t start = address & world_sky::kLow29, end = start + length;
  for (const world_sky::CodeRow& row : world_sky::kCodeWatches) {
    const uint64_t row_start = row.address & world_sky::kLow29;
    if (end > row_start && start < row_start + row.length) return true;
  }
  return false;
}

bool od_render_world_sky_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  if (!out) return false;
  // Cleared before the overlap test, so a false answer also leaves a zeroed record rather than old
  // flags.
  std::memset(out, 0, sizeof *out);
  if (!od_render_world_sky_code_write_overlaps(address, length)) return false;
  constexpr uint8_t kTouched[] = {0, 1, 2, 8, 9, 10, 11};
  for (uint8_t i : kTouched) out->flags[i] = 1;
  out->mask = world_sky::kFamilyMask;
  return true;
}

void od_render_world_sky_register_code_watches(MutationWatchCallback callback) {
  if (!callback) return;
  // Rows are registered in the same masked form that the overlap test compares.
  for (const world_sky::CodeRow& row : world_sky::kCodeWatches) callback(row.address & world_sky::kLow29, row.length);
}

void od_render_world_sky_handle_invalidation(const od_render_invalidation_event* event,
                                             const od_render_invalidation_fanout*) {
  if (event && event->kind == world_sky::kResetEventKind) od_render_world_sky_reset();
}

void od_render_world_sky_snapshot(WorldSkySnapshot* out) {
  if (out) *out = world_sky::g_snapshot;
}

void od_render_world_sky_reset(void) { world_sky::g_snapshot = WorldSkySnapshot{}; }
