// The terrain and water shadow state (see terrain_shadow.h). Begin runs
// at the routine's entry: it checks the context and the guest's pointers,
// captures through the guest's own loads, builds, and records what the
// guest is expected to leave (per packet its tag, colour word and last
// word's high half; per ordering slot its initial and final heads). Finish
// runs at the epilogue and compares the guest's packets and ordering table
// with the expectations.
#include "game/world_map/terrain/terrain_shadow.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {
namespace {

// What one guest packet should hold at the epilogue. The tag is computed from the slot's chain;
// the colour word and the upper half of the last word are read at entry and expected to come
// through unchanged.
struct Expected {
  uint32_t tag, colour, last_high;
};

// Only snap is reported and counted. The other members carry one accepted begin over to its finish
// and mean something only while snap.pending is set.
struct Shadow {
  WorldTerrainWaterSnapshot snap;
  uint32_t begin_sp, begin_ra;
  uint32_t count;
  Expected packets[OD_WORLD_TERRAIN_CULLED_CAPACITY];
  // Two views of each slot: initial stays as read at entry, while heads advances with every native
  // packet linked in. used tells finish which of the two to expect.
  uint32_t initial[OD_WORLD_TERRAIN_SLOTS];
  uint32_t heads[OD_WORLD_TERRAIN_SLOTS];
  uint8_t used[OD_WORLD_TERRAIN_SLOTS];
  WorldTerrainPrimitive primitives[OD_WORLD_TERRAIN_CULLED_CAPACITY];
  WorldTerrainSource source;
};
Shadow g_shadow{};

// Refuses rather than wraps, leaving the counter as it was: at UINT64_MAX - 1, adding 1 succeeds
// and adding 2 returns false.
bool add(uint64_t& counter, uint64_t n = 1) {
  if (counter > UINT64_MAX - n) return false;
  counter += n;
  return true;
}

// Latches the first reason and blocks; pending work is dropped.
void reject(uint32_t reason, uint32_t detail, uint32_t value = 0, uint32_t expected = 0, uint32_t actual = 0) {
  WorldTerrainWaterSnapshot& s = g_shadow.snap;
  if (s.reason == 0) {
    s.reason = reason;
    s.detail = detail;
    s.value = value;
    s.expected = expected;
    s.actual = actual;
  }
  // Dropping pending makes a later finish return quietly instead of comparing half-filled
  // expectations. Begin, finish and the lifecycle call all stop at blocked, which stays set until
  // the shadow reset.
  s.pending = 0;
  s.blocked = 1;
  add(s.blocks);
}

// 64 bytes cover the routine's 56-byte frame, including the return address saved at offset 52.
bool stack_usable(uint32_t sp) { return ram_range(sp, 64); }

// Rebuilds the packet's second word from the native material and the first vertex's colour. A
// textured, unshaded, opaque, modulated triangle at 0x80 grey gives 0x24808080.
uint32_t packet_code(const WorldTerrainPrimitive& p) {
  const RenderMaterial& m = p.primitive.material;
  uint32_t code = m.textured ? (m.shading ? 0x34u : 0x24u) : (m.shading ? 0x30u : 0x20u);
  if (m.semi_transparent) code += 2;
  if (m.raw_texture) code += 1;
  const RenderVertex& v = p.primitive.triangles[0].vertices[0];
  return code << 24 | uint32_t(v.b) << 16 | uint32_t(v.g) << 8 | v.r;
}

// Takes the whole-texel parts of the 16.16 coordinates and keeps the low half, since the upper
// half of a packet's texture word holds the clut, the page or leftover data.
uint32_t uv_of(const WorldTerrainPrimitive& p, int k) {
  const RenderVertex& v = p.primitive.triangles[0].vertices[k];
  const RenderIrFixedUv uv{uint16_t(v.u >> 16), uint16_t(v.v >> 16)};
  return od_render_ir_fixed_uv(&uv) & 0xFFFF;
}

uint32_t xy_of(const WorldTerrainPrimitive& p, int k) {
  // The native position rounded to whole pixels, y in the high half.
  const RenderVertex& v = p.primitive.triangles[0].vertices[k];
  // The margin comes off x alone, before rounding: native 26.5 with a margin of 16 gives 10.5,
  // which rounds to 11. Without a native position, the vertex's own fixed-point value is truncated
  // instead.
  const int32_t x = v.native_valid ? (v.native_x - v.native_margin + 0x8000) >> 16 : v.x >> 16;
  const int32_t y = v.native_valid ? (v.native_y + 0x8000) >> 16 : v.y >> 16;
  // The 16-bit casts keep a negative x from spreading its sign bits into y.
  return uint32_t(uint16_t(y)) << 16 | uint16_t(x);
}

}  // namespace

// Begin's checks, in order; false when one refused (and blocked).
bool shadow_begin(const PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw, int32_t margin) {
  Shadow& sh = g_shadow;
  WorldTerrainWaterSnapshot& s = sh.snap;
  if (s.blocked) return false;
  // A begin that finds work still pending means the previous one never reached its finish, so the
  // pairing is lost and the shadow blocks.
  if (s.pending) return reject(1, 0), false;
  if (!add(s.shadow_begins)) return reject(16, 0), false;
  if (!ctx || !draw) return reject(2, 0), false;
  if (!sequence) return reject(3, 0), false;
  if (!ctx->load32 || !ctx->load16) return reject(4, 0), false;
  // The first accepted sequence stays binding across frames; the lifecycle invalidation or a reset
  // has to clear it before another is taken.
  if (s.accepted_sequence && s.accepted_sequence != sequence)
    return reject(3, 1, 0, uint32_t(s.accepted_sequence), uint32_t(sequence)), false;
  const uint32_t sp = ctx->gpr[29], a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6];
  // The lower bound keeps finish's sp - 56 from wrapping.
  if (!stack_usable(sp) || sp < 64) return reject(7, 0, sp), false;
  if (a2 != kCameraX) return reject(8, 1, a2, kCameraX, a2), false;
  const uint32_t work = ctx->load32(kWorkRecordPointer);
  if (!ram_range(work, kWorkRecordBytes)) return reject(8, 2, work), false;
  const uint32_t ot = ctx->load32(work + kWorkOrderingOffset), packets = ctx->load32(work + kWorkPacketOffset);
  if (ot != a0 || !ram_range(ot, 4 * OD_WORLD_TERRAIN_SLOTS)) return reject(8, 3, ot, a0, ot), false;
  // The packet count is not known yet, so one word is checked here and the full extent after the
  // build.
  if (packets != a1 || !ram_range(packets, 4)) return reject(8, 4, packets, a1, packets), false;

  const WorldTerrainRequest request =
      make_request(*ctx, sequence, *draw, margin > 0 ? uint32_t(margin) : 0u, false);
  const WorldSourceReader reader = plain_reader(*ctx, sequence);
  const int captured = od_world_terrain_water_source_capture(&request, &reader, &sh.source);
  s.last_capture = uint32_t(captured);
  if (captured) {
    if (!add(s.capture_failures)) return reject(16, 1), false;
    return reject(10, uint32_t(captured)), false;
  }
  uint32_t count = 0;
  const int built = od_world_terrain_water_build(&sh.source, sh.primitives, OD_WORLD_TERRAIN_CULLED_CAPACITY, &count);
  s.last_build = uint32_t(built);
  // Copied before the result is tested, so a failed build's diagnostics still reach the snapshot.
  od_world_terrain_water_build_diagnostics(&s.build);
  if (built) {
    if (!add(s.build_failures)) return reject(16, 2), false;
    return reject(11, uint32_t(built)), false;
  }
  if (count > OD_WORLD_TERRAIN_CULLED_CAPACITY || !ram_range(packets, count ? uint64_t{kPacketBytes} * count : 4))
    return reject(9, 1, count), false;

  // The heads must be read now, because the routine overwrites them and finish could no longer
  // tell what they were.
  for (uint32_t i = 0; i < OD_WORLD_TERRAIN_SLOTS; ++i) sh.initial[i] = sh.heads[i] = ctx->load32(ot + 4 * i);
  std::memset(sh.used, 0, sizeof sh.used);
  int32_t chain[OD_WORLD_TERRAIN_SLOTS];
  for (int32_t& c : chain) c = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainPrimitive& p = sh.primitives[i];
    if (p.slot >= OD_WORLD_TERRAIN_SLOTS || p.draw_index != i || p.culled) return reject(12, 1, i), false;
    // chain holds the index of the last primitive seen in each slot, -1 for none. If primitives 0
    // and 2 share a slot, their previous_head values must be -1 and 0.
    if (p.previous_head != chain[p.slot]) return reject(12, 2, i, uint32_t(chain[p.slot]), uint32_t(p.previous_head)), false;
    chain[p.slot] = int32_t(i);
    const uint32_t address = packets + kPacketBytes * i;
    // Each packet links to whatever headed its slot before it, then becomes the head. With an old
    // head of 0x123456, a packet at 0x80100020 expects tag 0x07123456, and the next one in that
    // slot expects 0x07100020.
    sh.packets[i] = {sh.heads[p.slot] | kTagLength, ctx->load32(address + 4), ctx->load32(address + 28) >> 16};
    sh.heads[p.slot] = address & 0xFFFFFF;
    sh.used[p.slot] = 1;
  }
  sh.count = count;
  sh.begin_sp = sp;
  sh.begin_ra = ctx->gpr[31];
  s.accepted_sequence = sequence;
  s.pending_count = count;
  s.return_address = ctx->gpr[31];
  s.camera_x = sh.source.camera_x;
  s.camera_z = sh.source.camera_z;
  s.projection_distance = sh.source.projection_distance;
  s.ordering_base = ot;
  s.packet_base = packets;
  // The counters are raised in a copy, so an overflow in one leaves none of them partly advanced.
  WorldTerrainWaterSnapshot t = s;
  if (!add(t.reads, sh.source.reads) || !add(t.bytes_read, sh.source.bytes_read) ||
      !add(t.tiles_loaded, sh.source.tiles_loaded) || !add(t.primitives_built, count))
    return reject(16, 3), false;
  s = t;
  // Set last, once every expectation finish relies on is in place.
  s.pending = 1;
  return true;
}

// Collects the frame's tallies in locals and commits them in one assignment, so a rejected finish
// adds nothing to the totals.
void shadow_finish(const PsxCpuContext* ctx) {
  Shadow& sh = g_shadow;
  WorldTerrainWaterSnapshot& s = sh.snap;
  if (s.blocked) return;
  if (!s.pending) return reject(13, 0);
  if (!ctx || !ctx->load32) return reject(4, 1);
  const uint32_t sp = ctx->gpr[29];
  // The epilogue has not released the frame yet, so sp must sit exactly 56 bytes below its entry
  // value.
  if (sp != sh.begin_sp - kFrameBytes || !stack_usable(sp)) return reject(14, 0, sp, sh.begin_sp - kFrameBytes, sp);
  const uint32_t saved = ctx->load32(sp + 52);
  // The mask drops the segment bits: 0x80071B38 and 0x00071B38 are the same return address.
  if ((saved & 0x1FFFFFFFu) != (sh.begin_ra & 0x1FFFFFFFu)) return reject(14, 1, saved, sh.begin_ra, saved);
  if (s.frames_compared == UINT64_MAX) return reject(16, 4);

  const uint32_t g = ctx->load32(kPacketCount);
  if (g > OD_WORLD_TERRAIN_CULLED_CAPACITY) return reject(15, 0, g);
  const uint32_t n = sh.count;
  uint64_t t[OD_WORLD_TERRAIN_TOTALS] = {};
  WorldTerrainFirstDifference first{};
  bool have_first = false;
  t[OD_WORLD_TERRAIN_TOTAL_GUEST] = g;
  // Only packets both sides have are compared. With 10 from the guest and 12 native, 10 are
  // compared and the native surplus is 2.
  const uint32_t compared = g < n ? g : n;
  t[OD_WORLD_TERRAIN_TOTAL_COMPARED] = compared;
  if (g != n) {
    t[OD_WORLD_TERRAIN_TOTAL_COUNT_FRAMES] = 1;
    t[n > g ? OD_WORLD_TERRAIN_TOTAL_NATIVE_SURPLUS : OD_WORLD_TERRAIN_TOTAL_GUEST_SURPLUS] = n > g ? n - g : g - n;
    // Recorded before the packets are examined, so a count mismatch takes precedence as the
    // frame's first difference.
    first = {OD_WORLD_TERRAIN_DIFF_COUNT, kPacketCount, 0, {n}, {g}};
    have_first = true;
  }
  for (uint32_t i = 0; i < compared; ++i) {
    const WorldTerrainPrimitive& p = sh.primitives[i];
    const Expected& e = sh.packets[i];
    const uint32_t a = s.packet_base + kPacketBytes * i;
    const uint32_t w0 = ctx->load32(a), w1 = ctx->load32(a + 4), w3 = ctx->load32(a + 12), w5 = ctx->load32(a + 20),
                   w7 = ctx->load32(a + 28);
    const uint32_t xy[3] = {ctx->load32(a + 8), ctx->load32(a + 16), ctx->load32(a + 24)};
    const uint32_t uv[3] = {w3 & 0xFFFF, w5 & 0xFFFF, w7 & 0xFFFF};
    uint32_t f = 0;
    if (w0 != e.tag) f |= OD_WORLD_TERRAIN_DIFF_TAG;
    if (w1 != packet_code(p)) f |= OD_WORLD_TERRAIN_DIFF_COLOUR;
    // The colour word is tested twice: above against the native material, here against its value
    // at entry, which shows whether the routine changed it.
    if (w1 != e.colour) f |= OD_WORLD_TERRAIN_DIFF_COLOUR_CHANGED;
    if ((w3 >> 16) != p.clut) f |= OD_WORLD_TERRAIN_DIFF_CLUT;
    if ((w5 >> 16) != p.page) f |= OD_WORLD_TERRAIN_DIFF_PAGE;
    if ((w7 >> 16) != e.last_high) f |= OD_WORLD_TERRAIN_DIFF_LAST_CHANGED;
    static const uint32_t kXy[3] = {OD_WORLD_TERRAIN_DIFF_XY0, OD_WORLD_TERRAIN_DIFF_XY1, OD_WORLD_TERRAIN_DIFF_XY2};
    static const uint32_t kUv[3] = {OD_WORLD_TERRAIN_DIFF_UV0, OD_WORLD_TERRAIN_DIFF_UV1, OD_WORLD_TERRAIN_DIFF_UV2};
    for (int k = 0; k < 3; ++k) {
      if (xy[k] != xy_of(p, k)) f |= kXy[k], ++t[OD_WORLD_TERRAIN_TOTAL_XY_CORNERS];
      if (uv[k] != uv_of(p, k)) f |= kUv[k], ++t[OD_WORLD_TERRAIN_TOTAL_UV_CORNERS];
    }
    // Each of these totals rises at most once per packet, whereas the corner totals above rise
    // once per differing corner.
    if (f & 0x2DAu) ++t[OD_WORLD_TERRAIN_TOTAL_ATTRIBUTES];
    if (f & OD_WORLD_TERRAIN_DIFF_COLOUR) ++t[OD_WORLD_TERRAIN_TOTAL_COLOUR_WORDS];
    if (f & 0x124u) ++t[OD_WORLD_TERRAIN_TOTAL_POSITIONS];
    if (f & OD_WORLD_TERRAIN_DIFF_CLUT) ++t[OD_WORLD_TERRAIN_TOTAL_CLUTS];
    if (f & OD_WORLD_TERRAIN_DIFF_PAGE) ++t[OD_WORLD_TERRAIN_TOTAL_PAGES];
    if (f & OD_WORLD_TERRAIN_DIFF_TAG) ++t[OD_WORLD_TERRAIN_TOTAL_TAGS];
    if (f & 0xC00u) ++t[OD_WORLD_TERRAIN_TOTAL_CHANGED_WORDS];
    if (!f) {
      ++t[OD_WORLD_TERRAIN_TOTAL_EXACT];
      continue;
    }
    ++t[OD_WORLD_TERRAIN_TOTAL_DIFFERING];
    if (!have_first) {
      // The recorded values always come from corner 0, so when only another corner differs the
      // flags name it while the stored positions agree.
      first = {f, a, i, {e.tag, packet_code(p), xy_of(p, 0), uv_of(p, 0)}, {w0, w1, xy[0], uv[0]}};
      have_first = true;
    }
  }
  for (uint32_t i = 0; i < OD_WORLD_TERRAIN_SLOTS; ++i) {
    const uint32_t a = s.ordering_base + 4 * i;
    const uint32_t actual = ctx->load32(a);
    const bool native = sh.used[i] != 0;
    // A slot no native primitive used must still hold its entry value.
    const uint32_t expected = native ? sh.heads[i] : sh.initial[i];
    ++t[native ? OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRIES : OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRIES];
    if (actual == expected) continue;
    ++t[native ? OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRY_DIFFERENCES : OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRY_DIFFERENCES];
    if (!have_first) {
      first = {native ? OD_WORLD_TERRAIN_DIFF_NATIVE_ENTRY : OD_WORLD_TERRAIN_DIFF_OTHER_ENTRY, a, i, {expected}, {actual}};
      have_first = true;
    }
  }
  WorldTerrainWaterSnapshot next = s;
  bool ok = add(next.frames_compared) && add(have_first ? next.frames_differing : next.frames_matched);
  for (int k = 0; ok && k < OD_WORLD_TERRAIN_TOTALS; ++k) ok = add(next.totals[k], t[k]);
  if (!ok) return reject(16, 5);
  next.guest_count = g;
  // Keeps the earliest difference since the reset; later frames only add to the totals.
  if (have_first && next.first.flags == 0) next.first = first;
  next.pending = 0;
  s = next;
}

}  // namespace terrain

// The expectation arrays may stay stale, because finish reads them only after a new begin has
// filled them and set pending.
void od_world_terrain_water_shadow_reset() { terrain::g_shadow.snap = WorldTerrainWaterSnapshot{}; }

void od_world_terrain_water_shadow_begin(const PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw_state,
                                         int32_t margin) {
  // The result is dropped; a refusal is read from the snapshot's reason and detail.
  terrain::shadow_begin(ctx, sequence, draw_state, margin);
}

void od_world_terrain_water_shadow_finish(const PsxCpuContext* ctx) { terrain::shadow_finish(ctx); }

void od_world_terrain_water_shadow_lifecycle_invalidate() {
  WorldTerrainWaterSnapshot& s = terrain::g_shadow.snap;
  if (s.blocked) return;
  if (!terrain::add(s.lifecycle_invalidations)) return terrain::reject(16, 6);
  if (s.pending) {
    terrain::add(s.invalidations_pending);
    // Invalidation between begin and finish blocks the shadow; with nothing pending it merely
    // frees the next begin to accept a new sequence.
    return terrain::reject(17, 0);
  }
  s.accepted_sequence = 0;
  s.ordering_base = s.packet_base = 0;
}

void od_world_terrain_water_shadow_block_pending() {
  if (terrain::g_shadow.snap.pending) terrain::reject(17, 1);
}

bool od_world_terrain_water_shadow_record_native_cutover(uint32_t primitives) {
  WorldTerrainWaterSnapshot& s = terrain::g_shadow.snap;
  // Both counters are checked before either moves, so a false return leaves the record unchanged.
  if (s.pending || s.blocked || s.native_cutovers == UINT64_MAX || s.native_primitives > UINT64_MAX - primitives)
    return false;
  ++s.native_cutovers;
  s.native_primitives += primitives;
  return true;
}

int od_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out) {
  if (!out) return 1;
  *out = terrain::g_shadow.snap;
  return 0;
}
