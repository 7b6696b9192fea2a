// The flash guard. Means are sampled on every second row and every fourth
// pixel of it. A step of a channel mean of at least the limit is a large
// step; a large step against the direction of the previous one is a flash,
// after which limiting may go on for kHoldFrames frames. Without a flash at
// most two frames in a row are limited, so a cut to a new scene settles
// quickly. Limiting moves each colour channel from the shown frame towards
// the input by limit / change of the way.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/util/frame_filters.h"
#include "launcher/core/util/frame_pixels.h"

namespace {

constexpr int kDefaultLimit = 12;
constexpr int kHoldFrames = 44;

void measure(void* pixels, int width, int height, int stride, int32_t means[3]) {
  int64_t sum[3] = {0, 0, 0};
  int64_t samples = 0;
  for (int y = 0; y < height; y += 2) {
    const uint32_t* row = frame_row(pixels, stride, y);
    for (int x = 0; x < width; x += 4) {
      uint32_t p = row[x];
      for (int k = 0; k < 3; k++) sum[k] += (p >> (8 * k)) & 0xFF;
      samples++;
    }
  }
  for (int k = 0; k < 3; k++) means[k] = static_cast<int32_t>(sum[k] / samples);
}

void keep_frame(FlashGuard* g, void* pixels, int stride) {
  for (int y = 0; y < g->height; y++)
    memcpy(g->shown + static_cast<int64_t>(y) * g->width, frame_row(pixels, stride, y),
           static_cast<size_t>(g->width) * 4);
}

int max_abs_difference(const int32_t a[3], const int32_t b[3]) {
  int best = 0;
  for (int k = 0; k < 3; k++) best = std::max(best, abs(a[k] - b[k]));
  return best;
}

void count_down_hold(FlashGuard* g) {
  if (g->hold > 0) g->hold--;
}

void detect_flash(FlashGuard* g, const int32_t means[3]) {
  int sum = 0;
  for (int k = 0; k < 3; k++) sum += means[k] - g->previous_means[k];
  int step = max_abs_difference(means, g->previous_means);
  int direction = (sum > 0) - (sum < 0);
  g->largest_step = std::max(g->largest_step, step);
  if (step >= g->limit && direction != 0) {
    if (g->last_direction != 0 && g->last_direction != direction) {
      if (g->hold == 0) g->flashes++;
      g->hold = kHoldFrames;
    }
    g->last_direction = direction;
  } else {
    count_down_hold(g);
  }
  memcpy(g->previous_means, means, sizeof g->previous_means);
}

void limit_frame(FlashGuard* g, void* pixels, int stride, int change) {
  int factor = std::clamp(g->limit * 256 / change, 1, 255);
  for (int y = 0; y < g->height; y++) {
    uint32_t* row = frame_row(pixels, stride, y);
    uint32_t* shown = g->shown + static_cast<int64_t>(y) * g->width;
    for (int x = 0; x < g->width; x++) {
      uint32_t in = row[x], was = shown[x];
      uint32_t out = in & 0xFF000000u;
      for (int k = 0; k < 3; k++) {
        int s = static_cast<int>((was >> (8 * k)) & 0xFF);
        int i = static_cast<int>((in >> (8 * k)) & 0xFF);
        out |= static_cast<uint32_t>((s + (((i - s) * factor) >> 8)) & 0xFF) << (8 * k);
      }
      row[x] = shown[x] = out;
    }
  }
}

}  // namespace

FlashGuard* valeth_flash_guard_create() {
  auto* g = static_cast<FlashGuard*>(calloc(1, sizeof(FlashGuard)));
  if (g) g->limit = kDefaultLimit;
  return g;
}

void valeth_flash_guard_destroy(FlashGuard* guard) {
  if (!guard) return;
  free(guard->shown);
  free(guard);
}

void valeth_flash_guard_set_limit(FlashGuard* guard, int limit) {
  if (guard) guard->limit = std::clamp(limit, 0, 255);
}

int valeth_flash_guard_get_limit(const FlashGuard* guard) { return guard ? guard->limit : 0; }

void valeth_flash_guard_reset(FlashGuard* guard) {
  if (!guard) return;
  guard->valid = 0;
  guard->consecutive_limited = 0;
  guard->last_direction = 0;
  guard->hold = 0;
}

int valeth_flash_guard_apply(FlashGuard* g, void* pixels, int width, int height, int stride) {
  if (!g || g->limit == 0 || !frame_args_ok(pixels, width, height, stride)) return 0;
  if (!g->shown || g->width != width || g->height != height) {
    if (!frame_buffer_grow(&g->shown, &g->capacity, width, height)) return 0;
    g->width = width;
    g->height = height;
    valeth_flash_guard_reset(g);
  }
  g->frames_seen++;
  int32_t means[3];
  measure(pixels, width, height, stride, means);

  if (!g->valid) {
    count_down_hold(g);
    memcpy(g->previous_means, means, sizeof means);
    memcpy(g->shown_means, means, sizeof means);
    keep_frame(g, pixels, stride);
    g->valid = 1;
    g->consecutive_limited = 0;
    return 0;
  }

  detect_flash(g, means);
  int change = max_abs_difference(means, g->shown_means);
  if (change <= g->limit || (g->consecutive_limited >= 2 && g->hold == 0)) {
    g->consecutive_limited = 0;
    keep_frame(g, pixels, stride);
    memcpy(g->shown_means, means, sizeof means);
    return 0;
  }
  limit_frame(g, pixels, stride, change);
  measure(pixels, width, height, stride, g->shown_means);
  g->consecutive_limited++;
  g->frames_limited++;
  return 1;
}

void valeth_flash_guard_get_stats(const FlashGuard* guard, FlashGuardStats* stats) {
  if (!stats) return;
  *stats = FlashGuardStats{};
  if (!guard) return;
  stats->frames_seen = guard->frames_seen;
  stats->frames_limited = guard->frames_limited;
  stats->flashes = guard->flashes;
  stats->largest_step = guard->largest_step;
  stats->active = guard->hold > 0;
}
