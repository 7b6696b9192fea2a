// The battle ripple's fixture: an effect object with its 560 cell blocks,
// the game's sine table and globals on the producers' guest image, and an
// overlay authentication service whose capability is registered in the
// real resource repository. Shared by the tests and the bench.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/overlay_ft4/battle_ripple.h"
#include "game/producers/overlay_ft4/battle_ripple_internal.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "overlay_ft4_fixture.h"

namespace battle_ripple_test {

using producer_fixture::GuestImage;

constexpr uint32_t kObject = 0x80130000u, kEffect = 0x80130100u;
constexpr uint32_t kSineTable = 0x800523F0u, kBufferIndex = 0x800CCB34u, kWaveFlag = 0x801FCE14u;
constexpr uint32_t kSp = 0x801FFD00u, kRa = 0x801E4444u;
constexpr uint64_t kHandle = 0x4841u, kFirst = 0x1111222233334444ull, kSecond = 0x5555666677778888ull;
inline const uint8_t kDigest[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

inline CapabilityRef g_capability{};
inline bool g_authenticates = true;
inline bool authenticate(uint32_t pc, uint32_t word, uint64_t* handle, CapabilityRef* out) {
  if (!g_authenticates || pc != OD_BATTLE_RIPPLE_ENTRY_PC || word != OD_BATTLE_RIPPLE_ENTRY_WORD) return false;
  *handle = kHandle;
  *out = g_capability;
  return true;
}
inline const OverlayFt4Services kServices = {&overlay_ft4_test::kProof, overlay_ft4_test::f_generation,
                                             overlay_ft4_test::f_range,  overlay_ft4_test::f_stage,
                                             overlay_ft4_test::f_remove, overlay_ft4_test::f_watch,
                                             authenticate};

// The overlay's owner capability: access 3, its load address and digest.
inline void register_capability() {
  ResourceCapabilityDesc d;
  std::memset(&d, 0, sizeof d);
  d.kind = OD_RENDER_CAPABILITY_OWNER;
  d.holder = 0x52495050u;
  d.authority_level = 1;
  d.lifetime_class = 3;
  d.owner_scope = kHandle;
  d.artifact.image_base = OD_BATTLE_RIPPLE_IMAGE_BASE;
  d.artifact.image_size = 0x1000;
  std::memcpy(d.artifact.image_digest, kDigest, 32);
  ASSERT_EQ(od_render_resource_capability_register(&d, &g_capability), 0);
}

struct Vec3Like {
  int16_t x, y;
};

// A cell's vertex j as the effect block holds it.
inline Vec3Like cell_vertex(uint32_t i, uint32_t j) {
  const int col = int(i % 20), row = int((i % 280) / 20), half = int(i / 280);
  const int x0 = -160 + 16 * col, y0 = -112 + 16 * row;
  const int corners[2][3][2] = {{{x0, y0}, {x0 + 16, y0}, {x0, y0 + 16}},
                                {{x0 + 16, y0}, {x0 + 16, y0 + 16}, {x0, y0 + 16}}};
  return {int16_t(corners[half][j][0]), int16_t(corners[half][j][1])};
}

// The effect: base brightness, phase, amplitude, a camera 1,024 units back
// looking along z, the 20 x 14 grid of cells (both triangles of each
// square), the wave angles following the grid.
struct Effect {
  int32_t base = 128, phase = 256, amplitude = 1024, depth = 1024;
  uint16_t angles[3] = {0, 0, 0};
  uint8_t wave_flag = 1;
  uint32_t buffer = 1;
};

inline int16_t sine(uint32_t i) { return int16_t(std::lround(4096 * std::sin(2 * M_PI * i / 4096))); }
inline int16_t cosine(uint32_t i) { return int16_t(std::lround(4096 * std::cos(2 * M_PI * i / 4096))); }

// The wave at a cell's vertex as the game computes it (t, before the shifts
// that give its depth and shade).
// A vertex's wave angle follows its grid position, so neighbouring cells
// move together.
inline uint32_t wave_angle(uint32_t i, uint32_t j) {
  const Vec3Like v = cell_vertex(i, j);
  return uint32_t(v.x + 160) * 12 + uint32_t(v.y + 112) * 6;
}
inline int32_t wave_t(const Effect& f, uint32_t i, uint32_t j) {
  const uint32_t angle = wave_angle(i, j) + (f.wave_flag ? uint32_t(f.phase) : 0);
  const int32_t t = (f.wave_flag ? sine(angle & 0xFFF) : cosine(angle & 0xFFF)) * f.amplitude;
  return t < 0 ? t + 4095 : t;
}
inline uint8_t shade(const Effect& f, uint32_t i, uint32_t j) {
  const int32_t s = (wave_t(f, i, j) >> 19) + f.base;
  return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}
inline void put_effect(GuestImage& image, const Effect& f) {
  for (uint32_t i = 0; i < 4096; ++i) {
    image.put16(kSineTable + 4 * i, uint16_t(sine(i)));
    image.put16(kSineTable + 4 * i + 2, uint16_t(cosine(i)));
  }
  image.put32(kBufferIndex, f.buffer);
  image.put8(kWaveFlag, f.wave_flag);
  image.put32(kObject + 4, kEffect);
  image.put32(kEffect + 56, uint32_t(f.base));
  image.put32(kEffect + 60, uint32_t(f.phase));
  image.put32(kEffect + 64, uint32_t(f.amplitude));
  image.put32(kEffect + 76, 0), image.put32(kEffect + 80, 0), image.put32(kEffect + 84, uint32_t(f.depth));
  for (uint32_t k = 0; k < 3; ++k) image.put16(kEffect + 92 + 2 * k, f.angles[k]);
  for (uint32_t i = 0; i < OD_BATTLE_RIPPLE_TRIANGLES; ++i) {
    const uint32_t block = kEffect + 184 + 124 * i;
    for (uint32_t j = 0; j < 3; ++j) {
      const Vec3Like v = cell_vertex(i, j);
      image.put16(block + 8 * j, uint16_t(v.x));
      image.put16(block + 8 * j + 2, uint16_t(v.y));
      image.put32(block + 24 + 4 * j, wave_angle(i, j));
    }
  }
}

// The routine's entry and return as the guest meets them.
inline void enter(GuestImage& image, uint32_t mode = 2, const OverlayFt4Services* services = &kServices) {
  image.set("a0", kObject);
  image.set("sp", kSp);
  image.set("ra", kRa);
  od_render_overlay_ft4_observe(&image.context(), OD_BATTLE_RIPPLE_ENTRY_PC, OD_BATTLE_RIPPLE_ENTRY_WORD, mode,
                                services);
}
inline void leave(GuestImage& image, uint32_t mode = 2) {
  od_render_overlay_ft4_observe(&image.context(), OD_BATTLE_RIPPLE_RETURN_PC, OD_BATTLE_RIPPLE_RETURN_WORD, mode,
                                &kServices);
}

}  // namespace battle_ripple_test
