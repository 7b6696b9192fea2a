// The arena's perimeter ring drawn natively (phase 5 of the terrain
// capture): every segment the guest did not draw itself this frame gets
// its two band packets in the draw-distance block, depth-cued as the GTE
// would, staged at host precision and linked into the ordering table.
#include <cstring>
#include <initializer_list>

#include "game/native_render/geometry/host_3d.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain_state.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/game_tables.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/motion/motion_commands.h"
#include "runtime/core/memory/mod_memory.h"

namespace battling_terrain {

namespace {

constexpr uint32_t kRingRoutine = OD_RENDER_BATTLING_RING_PC;
constexpr uint32_t kRingRecord = 0x80092788u;
constexpr uint32_t kRingCentreX = OD_RENDER_BATTLING_RING_CENTRE, kRingCentreZ = kRingCentreX + 8;
constexpr uint32_t kSine = OD_RENDER_GAME_SINE_TABLE;
// The angle table holds 4096 for 1.0, so a full-scale entry gives (4096 * 0x3F80) >> 12 = 16256
// units.
constexpr int32_t kRadius = 0x3F80;
// A segment is two 40-byte packets, one per band: a tag word, then the nine words of a textured
// quad.
constexpr uint32_t kSegments = 256, kRingBank = OD_RENDER_BATTLING_RING_BANK_BYTES, kSegmentBytes = 80, kBandBytes = 40;
// Band b lies between rows b and b + 1, so the middle row serves both bands.
constexpr int16_t kRowHeight[3] = {0, -656, -1312};

int32_t clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// The ring colour depth-cued at screen depth sz as the GTE's DPCS does.
uint32_t depth_cue(const Capture& k, uint32_t colour, uint16_t sz) {
  // The interpolation factor runs from 0, the ring colour unchanged, to 4096, the far colour
  // alone. The far colour comes from GTE control registers 21 to 23. For example, channel 0x80
  // with far colour 0 and factor 2048 gives (0x800000 - 2048 * 2048) >> 12 = 1024, and 1024 >> 4 =
  // 64, half the input.
  const uint32_t q = od_host_3d_divide(k.projection.projection_distance, sz);
  const int64_t ir0 = clamp((int64_t(k.projection.depth_cue_slope) * q + k.projection.depth_cue_base) >> 12, 0, 4096);
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t c = colour >> (8 * i) & 0xFF, far = int32_t(k.ctx->gte_ctrl[21 + i]);
    const int64_t v = ((c << 16) + clamp(far - 16 * c, -0x8000, 0x7FFF) * ir0) >> 12;
    out |= uint32_t(v < 0 ? 0 : v > 4095 ? 255 : v >> 4) << (8 * i);
  }
  return out;
}

// Commands are keyed by the physical address of a packet's first command word, 4 bytes past its
// tag, the key that staging must share.
void unregister(uint32_t packets[2]) {
  for (int b = 0; b < 2; ++b) od_render_motion_register_command((packets[b] & kPhysical) + 4, nullptr, 0, 0);
}

}  // namespace

// Covers both banks, whichever was drawn last. A zero block means there are no packets to forget.
void forget_native_ring(uint32_t block) {
  if (!block) return;
  for (uint32_t bank = 0; bank < 2; ++bank)
    for (uint32_t s = 0; s < kSegments; ++s) {
      const uint32_t lower = block + OD_RENDER_BATTLING_RING_PACKETS + kRingBank * bank + kSegmentBytes * s;
      uint32_t packets[2] = {lower, lower + kBandBytes};
      unregister(packets);
    }
}

// The offset that native_ring subtracts from each ring vertex, and that the capture keeps with its
// camera for the next one. A stored 0x3F80 gives 0; without load16 both results are 0.
void ring_centre(const PsxCpuContext& ctx, int32_t* x, int32_t* z) {
  *x = ctx.load16 ? int16_t(ctx.load16(kRingCentreX)) - kRadius : 0;
  *z = ctx.load16 ? int16_t(ctx.load16(kRingCentreZ)) - kRadius : 0;
}

void native_ring(Capture& k) {
  const PsxCpuContext& ctx = *k.ctx;
  uint64_t mask[4];
  battling_take_ring_mask(mask);
  od_render_motion_handle pose{};
  uint64_t identity = 0;
  const bool posed = battling_ring_pose(&ctx, &k.projection, &pose, &identity);
  const uint32_t record = ctx.load32(kRingRecord + 4 * k.bank), colour = battling_ring_colour();
  if (!colour || !record || !ctx.load16) return;
  uint32_t texture[2][4];
  // The record holds two packets 40 bytes apart. In each, the texel words sit at 12, 20, 28 and
  // 36, one after each corner's position word.
  for (uint32_t j = 0; j < 4; ++j) texture[0][j] = ctx.load32(record + 12 + 8 * j), texture[1][j] = ctx.load32(record + 52 + 8 * j);
  int32_t cx = 0, cz = 0;
  ring_centre(ctx, &cx, &cz);
  const uint32_t base = k.block + OD_RENDER_BATTLING_RING_PACKETS + kRingBank * k.bank;
  const uint16_t h = k.projection.projection_distance;

  for (uint32_t s = 0; s < kSegments; ++s) {
    uint32_t packets[2] = {base + kSegmentBytes * s, base + kSegmentBytes * s + kBandBytes};
    // One bit per segment in four 64-bit words: segment 70 is bit 6 of word 1.
    if (mask[s >> 6] >> (s & 63) & 1) {
      unregister(packets);  // the guest drew it
      continue;
    }
    Host3dVertex v[6];
    uint64_t source[6];
    ProjectedPosition p[6];
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      // Odd vertices lie on the segment's own angle, even ones on the angle before it. Segment 0
      // wraps to 255 * 16 = 4080, which closes the ring.
      const uint32_t angle = (i & 1 ? 16 * s : ((s - 1) & 0xFF) * 16) & 0xFFF;
      const uint32_t sc = ctx.load32(kSine + 4 * angle);
      const int32_t x = (int32_t(int16_t(sc)) * kRadius) >> 12, z = (int32_t(int16_t(sc >> 16)) * kRadius) >> 12;
      const int16_t y = kRowHeight[i >> 1];
      v[i] = Host3dVertex{int16_t(x - cx), y, int16_t(z - cz), 0};
      // The position before the centre is subtracted, so it stays the same while the centre moves.
      // The previous-camera test below unpacks x and z from it.
      source[i] = uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(uint16_t(z)) << 32;
      uint32_t flags = 0;
      // The depth must exceed half the projection distance: at h = 512, a vertex at depth 256 is
      // refused, and one such vertex drops the whole segment.
      ok = od_host_3d_rtps(&k.state, &v[i], &p[i], &flags) && h < 2u * p[i].screen_z;
    }
    if (!ok) continue;
    Box box;
    for (const ProjectedPosition& q : p) box.add(q.screen_x, q.screen_y);
    bool visible = box.max_x >= -k.margin && box.min_x <= k.margin + 319 && box.max_y >= 0 && box.min_y <= 255;
    // A segment outside the current view is still drawn if it was on screen under the last
    // capture's camera, measured with that capture's ring centre.
    if (!visible && g.camera.saved) {
      Box previous;
      bool all = true;
      for (int i = 0; i < 6 && all; ++i) {
        double sx = 0, sy = 0;
        const int32_t x = int16_t(source[i]), z = int16_t(source[i] >> 32);
        all = previous_project(g.camera.state, g.camera.projection, x - g.camera.ring_x, v[i].y, z - g.camera.ring_z,
                               &sx, &sy);
        previous.add(sx, sy);
      }
      visible = all && battling_screen_bounds_test(previous.min_x, previous.max_x, previous.min_y, previous.max_y,
                                                   k.margin);
    }
    if (!visible || box.too_large()) continue;

    uint16_t depth = 0;
    // Both bands share one ordering-table entry, chosen by the farthest of these four vertices; 3
    // and 4 are not consulted.
    for (int i : {0, 1, 2, 5}) depth = p[i].screen_z > depth ? p[i].screen_z : depth;
    const uint32_t entry = k.order_entry(depth);
    if (!od_render_runtime_word_address_is_valid(entry)) {
      ++g.order_failures;
      unregister(packets);
      continue;
    }
    uint8_t* host[2] = {psx_mod_gpu_dma_host(packets[0], kBandBytes), psx_mod_gpu_dma_host(packets[1], kBandBytes)};
    if (!host[0] || !host[1]) continue;
    // The bands' words go in first: the stage decodes the packet itself.
    // Only the link below makes the guest's list reach them.
    const uint32_t command = 0x2C000000u | depth_cue(k, colour, p[2].screen_z);
    // Band 0 takes vertices 0 to 3 and band 1 takes 2 to 5. Both carry one flat colour, cued at
    // the depth of vertex 2.
    for (uint32_t b = 0; b < 2; ++b) {
      uint32_t words[9] = {command};
      for (uint32_t l = 0; l < 4; ++l) {
        const ProjectedPosition& q = p[2 * b + l];
        words[1 + 2 * l] = uint32_t(uint16_t(q.screen_x)) | uint32_t(uint16_t(q.screen_y)) << 16;
        words[2 + 2 * l] = texture[b][l];
      }
      std::memcpy(host[b] + 4, words, sizeof words);
    }
    bool staged = true;
    for (uint32_t b = 0; b < 2 && staged; ++b) {
      uint32_t keys[4];
      // The key is row << 8 | angle index, so neighbours agree on a shared corner: segment 5's
      // right corner in the middle row and segment 6's left one are both 0x105.
      for (uint32_t l = 0; l < 4; ++l) keys[l] = ((2 * b + l) >> 1) << 8 | ((l & 1) ? s : (s - 1) & 0xFF);
      staged = od_render_rigid_stage_ft4(&k.projection, packets[b], &v[2 * b], &source[2 * b], keys, kRingRoutine,
                                         b << 8 | s, posed ? &pose : nullptr, identity,
                                         OD_RENDER_FAMILY_BATTLING_ARENA);
    }
    // If either band fails, both are unregistered and neither is linked, so a segment never
    // appears with one band.
    if (!staged) {
      unregister(packets);
      continue;
    }
    for (uint32_t b = 0; b < 2; ++b) {
      // The tag is written last, once the packet's nine words are in place and both bands are
      // staged.
      const uint32_t tag = link_packet(*k.ctx, entry, packets[b], 9);
      std::memcpy(host[b], &tag, sizeof tag);
    }
  }
}

}  // namespace battling_terrain
