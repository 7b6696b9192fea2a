// Battle geometry and the battling arena (see battling.h).
#include "game/producers/battle/battling.h"

#include <algorithm>
#include <cstring>

#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling_terrain.h"
#include "game/producers/battle/battling_terrain_state.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Masking drops the top three address bits, so mirrors of one location compare equal: 0x80083168
// and 0xA0083168 both become 0x00083168.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kModuleWord = 0x8006FAF0u;
constexpr uint32_t kArenaModule = 7;
constexpr uint32_t kBankByte = 0x800928A0u;
constexpr uint32_t kAddPrimCall = 0x0C010ED2u;  // jal 0x80043B48

constexpr uint32_t kRingRoutine = OD_RENDER_BATTLING_RING_PC, kRingFirstWord = 0x27BDFF78u, kRingRoutineBytes = 872;
// Each return address lies 8 bytes past its jal, beyond the delay slot: the call at 0x80083154
// returns to 0x8008315C, the one at 0x80083160 to 0x80083168.
constexpr uint32_t kRingLowerReturn = 0x8008315Cu, kRingUpperReturn = 0x80083168u;
constexpr uint32_t kRingCentreX = OD_RENDER_BATTLING_RING_CENTRE;  // the centre words the ring pose watches
constexpr int32_t kArenaHalf = 0x3F80;

constexpr uint32_t kShadowRoutine = 0x80087B74u, kShadowFirstWord = 0x27BDFF60u, kShadowRoutineBytes = 708;
constexpr uint32_t kShadowCall = 0x80087E14u, kShadowReturn = 0x80087E1Cu;

constexpr uint32_t kTerrainProducer = 0x80072D18u;

// battling_tap_enter passes the length as a literal 12, so a range added or removed here needs
// that number changed too.
constexpr GteCodeRange kTapRanges[12] = {
    {0x8007BBA0u, 0x8007C100u}, {0x8007C280u, 0x8007C880u}, {0x8007CAA4u, 0x8007CD14u},
    {0x8007D918u, 0x8007DB28u}, {0x8007E020u, 0x8007E24Cu}, {0x8007E3CCu, 0x8007E528u},
    {0x80087EA0u, 0x8008820Cu}, {0x8008832Cu, 0x800884E0u}, {0x8008C4B0u, 0x8008CF9Cu},
    {0x8008DE54u, 0x8008DF30u}, {0x8004A64Cu, 0x8004A6DCu}, {0x8004A73Cu, 0x8004A7BCu},
};

// Compared as raw bytes in ring_pose, so any field added here joins the reuse test.
struct RingKey {
  uint64_t scope_word1;
  int32_t centre_x, centre_z;
  GuestShadowProjection projection;
};

struct Battling {
  uint8_t tap_active;
  BattlingNearList near[2];
  BattlingMarkerRecord markers[2][OD_RENDER_BATTLING_BUCKETS];
  // One bit per segment, 64 to a word: segment 200 is bit 8 of word 3.
  uint64_t ring_mask[4];
  uint32_t ring_colour;
  uint8_t ring_pose_valid;
  MotionScope ring_scope;
  od_render_motion_handle ring_pose;
  RingKey ring_key;
  BattlingCounter ring, shadow, bind, marker;
  uint64_t narrow_kept;
  uint64_t mesh_failures;
  ModelKernelStats battle_geometry, battling_models;
};

Battling g;
// Kept outside g so that od_render_battling_reset, which overwrites the whole of g, leaves the
// configured block in place.
uint32_t g_draw_distance_block = 0;

int refused(BattlingCounter& c) {
  ++c.refusals;
  return 0;
}

uint32_t bank(const PsxCpuContext& ctx) { return ctx.load8 ? ctx.load8(kBankByte) & 1u : 0u; }

// Six (ring) or four (shadow) vertices, 8 bytes apart.
void read_vertices(const PsxCpuContext& ctx, uint32_t address, Host3dVertex* out, int count) {
  for (int i = 0; i < count; ++i) {
    // Three signed halfwords are read and the fourth of each 8-byte slot is ignored. Nothing is
    // checked here, so callers must first prove the range readable and load16 present.
    const uint32_t a = address + 8u * uint32_t(i);
    out[i] = Host3dVertex{int16_t(ctx.load16(a)), int16_t(ctx.load16(a + 2)), int16_t(ctx.load16(a + 4)), 0};
  }
}

// Each coordinate is cut to 16 bits before shifting, so a negative one cannot spill into its
// neighbours: (-1, 2, 3) gives 0x00030002FFFF.
uint64_t packed(int32_t x, int32_t y, int32_t z) {
  return uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(uint16_t(z)) << 32;
}

// The ring pose for this projection and centre: reused while nothing
// changed, else published afresh. True when a pose handle exists.
bool ring_pose(const PsxCpuContext& ctx, const GuestShadowProjection& projection) {
  MotionScope scope{};
  if (!od_render_rigid_motion_scope(kRingRoutine, &scope)) return false;
  RingKey key{};
  key.scope_word1 = scope.words[1];
  battling_terrain::ring_centre(ctx, &key.centre_x, &key.centre_z);
  key.projection = projection;
  // A guest write to the watched centre or routine, or an authority prune,
  // retires the record under an unchanged key: only a live one is reused.
  const MotionRecord* live = nullptr;
  if (g.ring_pose_valid && std::memcmp(&key, &g.ring_key, sizeof key) == 0 &&
      od_render_motion_view(&live, g.ring_pose))
    return true;
  // Stored before publishing, because ring_segment reads the centre back from g.ring_key even when
  // no pose comes out of this call.
  g.ring_key = key;
  RigidPoseRequest r{};
  r.tag = OD_RENDER_RIGID_TAG_BATTLING;
  r.camera_key = OD_RENDER_BATTLING_RING_CAMERA;
  r.source_pc = r.entity = kRingRoutine;
  r.identity[0] = kRingRoutine, r.identity[1] = 0x20, r.identity[2] = 2;
  r.watch_address[0] = kRingRoutine, r.watch_length[0] = kRingRoutineBytes;
  // Twelve bytes starting at the x word reach to the end of the z word, which lies 8 bytes on.
  r.watch_address[1] = kRingCentreX, r.watch_length[1] = 12;
  r.translate = 1;
  r.translation[0] = key.centre_x, r.translation[2] = key.centre_z;
  // Cleared first so that a failed publish cannot leave the previous handle behind, since the
  // result below is judged by the handle's identity. The publisher's own return value goes to
  // ring_pose_valid, which gates later reuse.
  g.ring_pose = od_render_motion_handle{};
  g.ring_pose_valid = od_render_rigid_pose_publish(&r, &projection, &g.ring_scope, &g.ring_pose);
  return g.ring_pose.ref.identity_id != 0;
}

// The return address tells which band is being linked. Any other caller gets 0 without being
// counted, which lets the add-primitive entry go on to try the shadow.
int ring_segment(const PsxCpuContext& ctx, const od_render_producer_proof_services* proof) {
  const uint32_t ra = ctx.gpr[31];
  const bool upper = od_render_runtime_same_address(ra, kRingUpperReturn);
  if (!upper && !od_render_runtime_same_address(ra, kRingLowerReturn)) return 0;
  ++g.ring.attempts;
  const uint32_t sp = ctx.gpr[29], packet = ctx.gpr[5];
  // The code words are compared so that other code loaded at these addresses is refused. The stack
  // range covers six vertices of 8 bytes and the packet range its 40 bytes, and both must pass
  // before anything is read from them. load32 was already checked by the caller.
  if (!ctx.load16 || !proof || !proof->guest_range_valid || ctx.load32(kRingRoutine) != kRingFirstWord ||
      ctx.load32(0x80083154u) != kAddPrimCall || ctx.load32(0x80083160u) != kAddPrimCall ||
      !proof->guest_range_valid(sp + 32, 48, 4, true) || !proof->guest_range_valid(packet, 40, 4, false))
    return refused(g.ring);
  GuestShadowProjection projection{};
  od_render_runtime_capture_shadow_projection(&ctx, &projection);
  const bool posed = ring_pose(ctx, projection);
  // Recorded before staging, so a segment refused below still updates the colour handed to the
  // terrain side.
  g.ring_colour = ctx.gte_data[6];  // RGBC
  Host3dVertex v[6];
  read_vertices(ctx, sp + 32, v, 6);
  bool inside = true;
  uint64_t source[6];
  for (int i = 0; i < 6; ++i) {
    // The vertices are relative to the ring centre. Adding the centre back gives arena positions,
    // which identify a corner independently of where the centre is. All six vertices must lie
    // within the arena limits, even though one band uses four of them.
    const int32_t ax = v[i].x + g.ring_key.centre_x, az = v[i].z + g.ring_key.centre_z;
    inside = inside && ax >= -kArenaHalf && ax <= kArenaHalf && az >= -kArenaHalf && az <= kArenaHalf;
    source[i] = packed(ax, v[i].y, az);
  }
  // Bits 4 to 11 of the register give the segment: 0x120 gives 18. Both bands of a segment set the
  // same mask bit, and they do so before staging can fail.
  const uint32_t s = (ctx.gpr[19] >> 4) & 0xFF, b = upper ? 1 : 0;
  g.ring_mask[s >> 6] |= 1ull << (s & 63);
  uint32_t keys[4];
  // A key is the row number in the high byte and the column in the low one, so neighbours share
  // keys along common edges. For segment 0 the lower band gets 0x0FF, 0x000, 0x1FF, 0x100 and the
  // upper 0x1FF, 0x100, 0x2FF, 0x200. The mask wraps column -1 to 255 and closes the ring.
  for (uint32_t l = 0; l < 4; ++l) keys[l] = ((2 * b + l) >> 1) << 8 | ((l & 1) ? s : (s - 1) & 0xFF);
  const bool use_pose = posed && inside;
  // The lower band takes vertices 0 to 3 and the upper 2 to 5, with the middle pair common to
  // both. A segment outside the arena limits is still staged, but without a pose.
  if (!od_render_rigid_stage_ft4(&projection, packet, &v[2 * b], &source[2 * b], keys, kRingRoutine, b << 8 | s,
                                 use_pose ? &g.ring_pose : nullptr, g.ring_scope.words[2],
                                 OD_RENDER_FAMILY_BATTLING_ARENA))
    return refused(g.ring);
  ++g.ring.successes;
  return 1;
}

int shadow(const PsxCpuContext& ctx, const od_render_producer_proof_services* proof) {
  if (!od_render_runtime_same_address(ctx.gpr[31], kShadowReturn)) return 0;
  ++g.shadow.attempts;
  const uint32_t sp = ctx.gpr[29], packet = ctx.gpr[5];
  // Same proof as for the ring: the expected code must be in place, and the stack must hold four
  // vertices of 8 bytes, before any of it is read.
  if (!ctx.load16 || !proof || !proof->guest_range_valid || ctx.load32(kShadowRoutine) != kShadowFirstWord ||
      ctx.load32(kShadowCall) != kAddPrimCall || !proof->guest_range_valid(sp + 16, 32, 4, true) ||
      !proof->guest_range_valid(packet, 40, 4, false))
    return refused(g.shadow);
  // Works back from the packet to the object holding it, where the two banks' packets sit 40 bytes
  // apart. With bank 0, packet 0x80101604 gives owner 0x00100000; with bank 1, packet 0x8010162C
  // gives the same owner. The pose identity therefore stays the same when the banks swap.
  const uint32_t owner = (packet - 0x1604u - 40u * bank(ctx)) & kPhysical;
  GuestShadowProjection projection{};
  od_render_runtime_capture_shadow_projection(&ctx, &projection);
  Host3dVertex v[4];
  read_vertices(ctx, sp + 16, v, 4);
  RigidPoseRequest r{};
  r.tag = OD_RENDER_RIGID_TAG_BATTLING;
  r.camera_key = OD_RENDER_BATTLING_CAMERA;
  r.source_pc = kShadowRoutine;
  r.entity = owner;
  r.identity[0] = kShadowRoutine, r.identity[1] = owner, r.identity[2] = 4;
  r.watch_address[0] = kShadowRoutine, r.watch_length[0] = kShadowRoutineBytes;
  r.watch_address[1] = owner + 0x92C, r.watch_length[1] = 28;
  MotionScope scope{};
  od_render_motion_handle pose{};
  // The return value is not needed: if publishing leaves the handle empty, the quad is staged
  // below without a pose.
  od_render_rigid_pose_publish(&r, &projection, &scope, &pose);
  static const uint32_t kKeys[4] = {0, 1, 2, 3};
  if (!od_render_rigid_stage_ft4(&projection, packet, v, nullptr, kKeys, owner, kShadowRoutine,
                                 pose.ref.identity_id ? &pose : nullptr, scope.words[2],
                                 OD_RENDER_FAMILY_BATTLING_SHADOWS))
    return refused(g.shadow);
  ++g.shadow.successes;
  return 1;
}

// The record's projection fields into a vertex (its precise position set
// by the caller).
void take_projection(GpuSemanticVertex& v, const GteProjectedVertex& r, int32_t margin) {
  // A depth at or behind the eye becomes 0; otherwise it gains 12 fraction bits, so 3 becomes
  // 12288. Shifting as unsigned avoids signed overflow.
  v.native_value = r.view_z > 0 ? int32_t(uint32_t(r.view_z) << 12) : 0;
  v.view_x = r.view_x;
  v.view_y = r.view_y;
  v.view_z = r.view_z;
  v.ofx = r.ofx;
  v.ofy = r.ofy;
  // The margin is in whole pixels and the field has 16 fraction bits.
  v.wide_shift_x = int32_t(uint32_t(margin) << 16);
  v.reserved = 0;
  v.h = r.h;
  v.in_range = r.in_range;
}

// Packs the whole pixels of two 16.16 coordinates, y in the high half and x in the low, dropping
// the fractions: x 0x00100000 and y 0x00208000 give 0x00200010.
uint32_t tap_key(int32_t x, int32_t y) { return (uint32_t(y) & 0xFFFF0000u) | (uint32_t(x) >> 16); }

bool tap(int32_t x, int32_t y, GteProjectedVertex* out) {
  return gte_native_projection_tap_lookup(tap_key(x, y), out) && out->in_range;
}

// The draw's vertex records: two per segment for lines, three per triangle.
template <typename F>
void each_vertex(GpuSemanticDraw& d, F f) {
  // Any kind other than a line is walked as triangles. Both loops stop at two records, whatever
  // count the draw carries.
  if (d.kind == GPU_SEMANTIC_LINE) {
    for (uint32_t i = 0; i < d.line_count && i < 2; ++i)
      for (GpuSemanticVertex& v : d.lines[i].v) f(v);
  } else {
    for (uint32_t i = 0; i < d.triangle_count && i < 2; ++i)
      for (GpuSemanticVertex& v : d.triangles[i].v) f(v);
  }
}

// 1 bound at the anchor, 2 a narrow miss that only lost its 2D flag, 0 kept.
int bind_anchored(GpuSemanticDraw* draw, GpuSemanticDraw& copy, int32_t margin) {
  // The anchor is the top left corner of the bounding box, which need not coincide with a vertex
  // of the draw.
  int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN;
  each_vertex(copy, [&](GpuSemanticVertex& v) {
    min_x = v.x < min_x ? v.x : min_x;
    min_y = v.y < min_y ? v.y : min_y;
    max_x = v.x > max_x ? v.x : max_x;
  });
  GteProjectedVertex r{};
  if (!tap(min_x, min_y, &r)) {
    // The limit is one step below 320 pixels in 16.16, so a draw 320 pixels wide or more stays as
    // it is. The subtraction is done in 64 bits because extreme coordinates could overflow 32.
    if (int64_t(max_x) - min_x > 0x13FFFFF) return 0;
    // Written to the caller's draw and not to the copy, so this flag is all that changes on a
    // miss.
    draw->classification = 0;
    return 2;
  }
  each_vertex(copy, [&](GpuSemanticVertex& v) {
    // Every vertex keeps its offset from the anchor, so the shape moves rigidly. If the anchor at
    // 100 has the precise position 100.25 and the margin is 0, a vertex at 116 goes to 116.25.
    // Unsigned sums wrap where signed ones would overflow.
    v.projective_payload[0] = int32_t(uint32_t(r.precise_x) + (uint32_t(margin) << 16) + uint32_t(v.x - min_x));
    v.projective_payload[1] = int32_t(uint32_t(r.precise_y) + uint32_t(v.y - min_y));
    v.projective = 1;
    // The recorded depth and view position belong to the anchor point alone, so vertices elsewhere
    // do not receive them.
    if (v.x == min_x && v.y == min_y) take_projection(v, r, margin);
  });
  copy.classification = 0;
  *draw = copy;
  return 1;
}

}  // namespace

int od_render_battle_geometry_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                      uint32_t return_address) {
  // The call instruction lies 8 bytes before the return address, with the delay slot between them.
  const uint32_t site = return_address - 8;
  if (!ctx || !od_render_battle_geometry_authorizes_call(site, 0, 0)) {
    // A refused call is counted here because it does not reach the kernel, which is handed the
    // same statistics on the other path.
    ++g.battle_geometry.attempts;
    ++g.battle_geometry.failures;
    return 0;
  }
  // Brought to the 0x80000000 segment so that the two comparisons below hold for any mirror of the
  // return address. At just these two sites is register 17 passed on as the entity; elsewhere it
  // is 0.
  const uint32_t ra = (return_address & kPhysical) | 0x80000000u;
  const bool posed = ra == 0x800A006Cu || ra == 0x800A4AECu;
  const ModelKernelRequest request = {OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY, OD_RENDER_BATTLE_GEOMETRY_CAMERA, site,
                                      posed ? ctx->gpr[17] & kPhysical : 0, OD_RENDER_FAMILY_BATTLE_GEOMETRY};
  return od_render_model_kernel_capture(ctx, proof, &request, &g.battle_geometry);
}

int od_render_battling_model_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof) {
  // Computed before the null test below, hence the guard of its own.
  const uint32_t site = ctx ? ctx->gpr[31] - 8 : 0;
  if (!ctx || !od_render_battling_model_authorizes_call(site)) {
    ++g.battling_models.attempts;
    ++g.battling_models.failures;
    return 0;
  }
  const ModelKernelRequest request = {OD_RENDER_RIGID_TAG_BATTLING, OD_RENDER_BATTLING_CAMERA, site,
                                      ctx->gpr[17] & kPhysical, OD_RENDER_FAMILY_BATTLING_MODELS};
  return od_render_model_kernel_capture(ctx, proof, &request, &g.battling_models);
}

int od_render_battling_add_prim_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof, uint32_t,
                                        void*) {
  // ring_segment and shadow call load32 without testing it, so this check has to stay ahead of
  // them.
  if (!ctx || !ctx->load32 || ctx->load32(kModuleWord) != kArenaModule || !od_render_submission_native_work_mode())
    return 0;
  // A refused ring segment also returns 0 and falls through to shadow, which turns it away by its
  // return address without counting it.
  if (int staged = ring_segment(*ctx, proof)) return staged;
  return shadow(*ctx, proof);
}

int od_render_battling_bind_projected(GpuSemanticDraw* draw) {
  if (!draw || !g.tap_active) return 0;
  const uint64_t address = uint64_t(draw->guest_source);
  // Only packets within the first 2 MiB of physical memory qualify, the last word being at
  // 0x1FFFFC. That leaves out the draw-distance block, which must lie at 8 MiB or above. These
  // exits come before the attempt is counted.
  if (address > 0x1FFFFCu || od_render_battling_hud_packet(uint32_t(address))) return 0;
  ++g.bind.attempts;
  bool projected = false;
  // All edits go to a copy, so a refusal part way through leaves the caller's draw untouched.
  GpuSemanticDraw copy = *draw;
  each_vertex(copy, [&](GpuSemanticVertex& v) { projected = projected || v.projective; });
  // A draw with even one vertex already projective was bound elsewhere, and binding it again would
  // overwrite that position.
  if (projected) return refused(g.bind);
  const int32_t margin = od_host_3d_native_view_margin();
  const bool line = copy.kind == GPU_SEMANTIC_LINE;
  // Classified triangles are bound through a single anchor. Lines, classified or not, need every
  // endpoint found in the tap.
  if (!line && copy.classification) {
    const int r = bind_anchored(draw, copy, margin);
    r == 1 ? ++g.bind.successes : r == 2 ? ++g.narrow_kept : ++g.bind.refusals;
    return r != 0;
  }
  bool all = true;
  each_vertex(copy, [&](GpuSemanticVertex& v) {
    GteProjectedVertex r{};
    // One miss settles the outcome: the remaining vertices are skipped and the half-edited copy is
    // dropped.
    if (!all || !tap(v.x, v.y, &r)) {
      all = false;
      return;
    }
    v.projective_payload[0] = int32_t(uint32_t(r.precise_x) + (uint32_t(margin) << 16));
    v.projective_payload[1] = r.precise_y;
    v.projective = 1;
    take_projection(v, r, margin);
  });
  if (!all) return refused(g.bind);
  if (!line) od_render_producer_write_depth_word(&copy, OD_RENDER_FAMILY_BATTLING_EFFECTS);
  *draw = copy;
  ++g.bind.successes;
  return 1;
}

bool od_render_battling_accept_mesh_marker(const GpuSemanticDraw* draw, uint64_t command_token) {
  if (!draw || !g_draw_distance_block) return false;
  const uint64_t address = uint64_t(draw->guest_source);
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t j = 0; j < OD_RENDER_BATTLING_BUCKETS; ++j) {
      const BattlingMarkerRecord& m = g.markers[b][j];
      // An empty record has command 0, so without this test a draw whose source address is 0 would
      // match it.
      if (m.command == 0 || m.command != address) continue;
      ++g.marker.attempts;
      GpuSemanticDraw copy = *draw;
      od_render_producer_write_depth_word(&copy, OD_RENDER_FAMILY_BATTLING_ARENA);
      MotionBinding binding{};
      const bool posed = m.terrain_pose.ref.identity_id != 0;
      if (posed) {
        // The identity uses the bucket and not the bank, so bucket 2 is 0x80000002 in both banks
        // and its mesh can be matched from one frame to the next.
        od_render_semantic_set_interpolation_identity(&copy, m.interpolation_identity, kTerrainProducer,
                                                      0x80000000u | j);
        binding.motion = m.terrain_pose;
        binding.triangle_count = 0;  // a mesh
      }
      if (od_render_native_work_mesh(&copy, posed ? &binding : nullptr, command_token, m.mesh_instance,
                                     m.terrain_geometry))
        ++g.marker.successes;
      else
        ++g.mesh_failures;
      // True means the packet was a marker, even if native work refused its mesh; that case shows
      // only in mesh_failures.
      return true;
    }
  return false;
}

bool od_render_battling_near_suppressed(uint32_t command) {
  if (!g_draw_distance_block) return false;
  // Called for every accepted battle draw. The terrain walk appends command
  // addresses in rising packet order, so each list is sorted.
  for (const BattlingNearList& list : g.near) {
    // The count is capped at the array's capacity, so a larger count cannot carry the search past
    // the end.
    const uint32_t* end = list.commands + std::min(list.count, OD_RENDER_BATTLING_NEAR_CAPACITY);
    if (std::binary_search(list.commands, end, command)) return true;
  }
  return false;
}

void od_render_battling_set_draw_distance(uint32_t address, uint32_t size) {
  const uint32_t physical = address & kPhysical;
  // The end may touch 12 MiB exactly: a block at 0x80BF5F00 ends at 0xC00000 and is kept, while
  // one at 0x80BF5F20 is not.
  const bool usable = address != 0 && address % 32 == 0 && (address & 0x1F800000u) != 0 &&
                      size > OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES - 1 &&
                      uint64_t(physical) + OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES <= 0xC00000u;
  // The address is stored as given, not in physical form. An unusable one also drops the block
  // kept before.
  g_draw_distance_block = usable ? address : 0;
}

uint32_t od_render_battling_draw_distance(void) { return g_draw_distance_block; }

void od_render_battling_leave(void) {
  // The arena's meshes go with it: nothing draws their markers any more.
  battling_terrain_release();
  // The ring colour too: the next arena's guest has drawn no segment yet.
  g.ring_colour = 0;
  std::memset(g.ring_mask, 0, sizeof g.ring_mask);
  // Only the tap is guarded by this flag; the terrain and ring state above are cleared even if the
  // tap was never configured.
  if (!g.tap_active) return;
  gte_native_projection_tap_configure(nullptr, 0);
  g.tap_active = 0;
}

// The initialiser is positional, so its order must follow the fields of BattlingDiagnostics.
void od_render_battling_diagnostics(BattlingDiagnostics* out) {
  if (!out) return;
  *out = BattlingDiagnostics{g.ring,           g.shadow,          g.bind,        g.marker,        g.narrow_kept,
                             g.mesh_failures,  g.battle_geometry, g.battling_models,
                             g.tap_active,     g_draw_distance_block, g.ring_colour, g.ring_pose_valid};
}

void od_render_battling_reset(void) {
  // Must run before g is zeroed: it reads tap_active to decide whether to switch the tap off, and
  // a cleared flag would leave the tap configured.
  od_render_battling_leave();
  g = Battling{};
}

void battling_tap_enter(void) {
  // Repeated calls while the tap is on do nothing, so it is not reconfigured in the middle of an
  // arena.
  if (g.tap_active) return;
  gte_native_projection_tap_configure(kTapRanges, 12);
  g.tap_active = 1;
}

BattlingMarkerRecord* battling_marker_record(uint32_t bank, uint32_t bucket) {
  return bank < 2 && bucket < OD_RENDER_BATTLING_BUCKETS ? &g.markers[bank][bucket] : nullptr;
}

BattlingNearList* battling_near_list(uint32_t bank) { return bank < 2 ? &g.near[bank] : nullptr; }

bool battling_ring_pose(const PsxCpuContext* ctx, const GuestShadowProjection* projection,
                        od_render_motion_handle* pose, uint64_t* interpolation_identity) {
  if (!ctx || !projection || !pose || !interpolation_identity) return false;
  // The out values are written whether or not the pose is valid, so callers have to test the
  // result before using them.
  ring_pose(*ctx, *projection);
  *pose = g.ring_pose;
  *interpolation_identity = g.ring_scope.words[2];
  return g.ring_pose_valid != 0;
}

uint32_t battling_ring_colour(void) { return g.ring_colour; }

// Copying and then clearing means each take returns just the segments drawn since the last take or
// the last leave.
void battling_take_ring_mask(uint64_t out[4]) {
  std::memcpy(out, g.ring_mask, sizeof g.ring_mask);
  std::memset(g.ring_mask, 0, sizeof g.ring_mask);
}
