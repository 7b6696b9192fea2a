// The render authority's share of the replay baseline (see replay_baseline.h).
// The digests fold bytes from 0x14650FB0739D0383; a digest
// of 0 is reported as 1.
#include "game/authority/boundaries/replay_baseline.h"

#include <string.h>

#include "runtime/disc/game_identity.h"

namespace {

// Folds one byte at a time, so consecutive calls give the same digest as one call over the joined
// bytes, and a length of 0 returns h unchanged.
uint64_t fold_bytes(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = native_render_baseline_fold(h, p[i]);
  return h;
}

OdNativeRenderBaselineResult failed(uint32_t code) { return {0, code, 0}; }
OdNativeRenderBaselineResult succeeded(uint64_t digest) { return {1, 0, digest ? digest : 1}; }

// No bounds check: callers must have verified the image size first. The copy allows any alignment.
uint32_t ram_word(const uint8_t* ram, uint32_t offset) {
  uint32_t v;
  memcpy(&v, ram + offset, 4);
  return v;
}

}  // namespace

OdNativeRenderBaselineResult od_native_render_baseline_configure(const uint8_t* identity64, uint32_t vblank_budget,
                                                                  NativeRenderBaselineRequest* out) {
  // The request is cleared before the other checks, so errors 2 and 3 leave it zeroed.
  if (!out) return failed(1);
  *out = NativeRenderBaselineRequest{};
  const PsxGameIdentity* compiled = psx_game_identity_runtime();
  if (!identity64 || !compiled || memcmp(identity64, compiled, sizeof *compiled) != 0) return failed(2);
  if (vblank_budget < 1 || vblank_budget > 65536) return failed(3);
  const OdNativeRenderBaselineResult r = succeeded(fold_bytes(NATIVE_RENDER_BASELINE_SEED, identity64, 64));
  out->vblank_budget = vblank_budget;
  out->game_digest = r.digest;
  return r;
}

OdNativeRenderBaselineResult od_native_render_baseline_sample(const uint8_t* ram, uint64_t size) {
  constexpr uint32_t kRam = 0x200000, kActorCount = 0xAFB0C, kActorTable = 0xAFB10, kActorBytes = 92;
  if (!ram || size != kRam) return failed(1);
  const uint32_t count = ram_word(ram, kActorCount);
  if (count > 256) return failed(4);
  const uint32_t table = ram_word(ram, kActorTable);
  const uint32_t segment = table >> 29;
  // Accepts the three address forms of RAM: 0x00100000, 0x80100000 and 0xA0100000 give segments 0,
  // 4 and 5 and the same offset 0x100000.
  if ((segment != 0 && segment != 4 && segment != 5) || (table & 0x1FFFFFFF) >= kRam) return failed(5);
  const uint32_t physical = table & 0x1FFFFFFF;
  // A table may end exactly at the end of RAM: 256 actors take 23552 bytes, so the highest
  // accepted offset is 0x1FA400.
  if (uint64_t(physical) + uint64_t(count) * kActorBytes > kRam) return failed(6);
  uint64_t h = NATIVE_RENDER_BASELINE_SEED;
  static constexpr uint32_t kCamera[][2] = {{0xAF880, 8}, {0xAF890, 8}, {0xAF990, 32}, {0xAFA64, 32}};
  for (const auto& block : kCamera) h = fold_bytes(h, ram + block[0], block[1]);
  // The count is folded but the table's address is not, so the same actors at another place give
  // the same digest.
  h = fold_bytes(h, ram + kActorCount, 4);
  h = fold_bytes(h, ram + physical, size_t(count) * kActorBytes);
  return succeeded(h);
}
