// 60 fps smoothing and the frame blend. See frame_smoothing.h.
//
// The smoothing recognises a repeated picture by a hash of a sparse sample
// (one pixel in every n / 4,096) confirmed by a full comparison, and tells a
// scene change from motion by the same sample, so its cost hardly grows
// with the picture; only the byte comparison and the blend touch every
// pixel.
#include "host/frame/frame_smoothing.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/runtime/presentation_settings.h"
#include "runtime/core/util/env_switch.h"

namespace {

struct Smooth60State {
  std::vector<uint32_t> held;
  uint64_t hash;
  uint32_t width, height;
  bool valid;
  bool repeat_pending;
};
Smooth60State g_smooth;
bool g_announced;

constexpr uint32_t kFrameBlendCapacity = 0x50000;  // 327,680 pixels
struct FrameBlendState {
  int flag = -1;
  uint32_t stored[kFrameBlendCapacity];
  uint32_t count = 0;
};
FrameBlendState g_blend;

uint64_t stride_of(uint64_t n) { return n / 4096 ? n / 4096 : 1; }

uint64_t sample_hash(const uint32_t* px, uint64_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint64_t i = 0, s = stride_of(n); i < n; i += s) h = (h ^ uint64_t(px[i])) * 0x100000001B3ull;
  return (h ^ n) * 0x100000001B3ull;
}

int channel_delta(uint32_t a, uint32_t b, int shift) {
  int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
  return d < 0 ? -d : d;
}

// Most samples far apart and a large mean difference: a new scene.
bool scene_change(const uint32_t* now, const uint32_t* before, uint64_t n) {
  uint64_t samples = 0, far = 0, total = 0;
  for (uint64_t i = 0, s = stride_of(n); i < n; i += s) {
    int d = channel_delta(now[i], before[i], 0) + channel_delta(now[i], before[i], 8) +
            channel_delta(now[i], before[i], 16);
    ++samples;
    far += d > 320;
    total += uint64_t(d);
  }
  return samples > 0 && 4 * far > 3 * samples && total > 360 * samples;
}

inline uint32_t average(uint32_t a, uint32_t b) {
  return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u;
}

void hold(const uint32_t* px, uint64_t n, uint64_t h) {
  g_smooth.held.assign(px, px + n);
  g_smooth.hash = h;
}

}  // namespace

void host_smoothing_forget(void) {
  g_smooth.held.clear();  // keeps its storage
  g_smooth.hash = 0;
  g_smooth.width = g_smooth.height = 0;
  g_smooth.valid = g_smooth.repeat_pending = false;
}

void apply_60fps_smoothing(uint32_t* pixels, uint32_t width, uint32_t height, uint8_t enable) {
  if (enable != 1 || !pixels || !g_host_present_flag) {
    if (g_smooth.valid) host_smoothing_forget();
    return;
  }
  const uint64_t n = uint64_t(width) * height;
  if (n == 0) {
    host_smoothing_forget();
    return;
  }
  const uint64_t h = sample_hash(pixels, n);
  if (!g_smooth.valid || width != g_smooth.width || height != g_smooth.height) {
    hold(pixels, n, h);
    g_smooth.width = width;
    g_smooth.height = height;
    g_smooth.valid = true;
    g_smooth.repeat_pending = false;
    return;
  }
  uint32_t* held = g_smooth.held.data();
  if (h == g_smooth.hash && memcmp(held, pixels, n * 4) == 0) {
    g_smooth.repeat_pending = true;
    return;
  }
  if (!g_smooth.repeat_pending || scene_change(pixels, held, n)) {
    g_smooth.repeat_pending = false;
    hold(pixels, n, h);
    return;
  }
  g_smooth.repeat_pending = false;
  g_smooth.hash = h;
  if (!g_announced) {
    fputs("corvane: 60 FPS smoothing active (guest timing preserved)\n", stdout);
    g_announced = true;
  }
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t now = pixels[i];
    pixels[i] = average(held[i], now);
    held[i] = now;
  }
}

void host_frame_blend(uint32_t* pixels, uint32_t width, uint32_t height, int eligible) {
  if (g_blend.flag < 0) g_blend.flag = psx_env_switch_one("PSX_FRAME_BLEND") ? 1 : 0;
  if (g_blend.flag != 1 || !eligible || !pixels) return;
  const uint64_t n = uint64_t(width) * height;
  if (n > kFrameBlendCapacity) return;
  if (n != g_blend.count) {
    memcpy(g_blend.stored, pixels, n * 4);
    g_blend.count = uint32_t(n);
    return;
  }
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t now = pixels[i];
    pixels[i] = average(g_blend.stored[i], now);
    g_blend.stored[i] = now;
  }
}
