// VRAM dirty-row map (see vram_dirty.h).
#include "runtime/gpu/render/vram_dirty.h"

#include <string.h>

#include "runtime/core/util/env_switch.h"

// Records which of the 512 VRAM rows were written, one bit each in eight words, with all_dirty as
// a shortcut that only a full reset of the map changes; while tracking is off, queries report
// everything as dirty.
PSX_DEFINE int32_t g_psx_vram_dirty_tracking = 0;

namespace {
struct DirtyRows {
  uint64_t mask[8];
  uint32_t all_dirty;
  int verify;  // -1 until the environment was read
};
DirtyRows s_dirty = {{}, 0, -1};

void set_all(bool on) {
  memset(s_dirty.mask, on ? 0xFF : 0, sizeof s_dirty.mask);
  s_dirty.all_dirty = on;
}
}  // namespace

void gpu_vram_dirty_set_tracking(int on) {
  g_psx_vram_dirty_tracking = on ? 1 : 0;
  // Writes made while tracking was off left no marks, so switching it on must start with every row
  // dirty.
  set_all(on != 0);
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking; }

void gpu_vram_dirty_mark_row_impl(uint32_t row) {
  // Rows wrap like VRAM addresses: 514 becomes 2. Row 130 is bit 2 of word 2.
  row &= 511;
  s_dirty.mask[row >> 6] |= uint64_t(1) << (row & 63);
}

void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count) {
  if (!g_psx_vram_dirty_tracking || count == 0) return;
  // With wrapping, 512 or more rows cover the whole map from any start.
  if (count >= 512) return set_all(true);
  for (uint32_t i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(uint32_t, uint32_t y, uint32_t w, uint32_t h) {
  if (w == 0) return;
  gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void) {
  if (g_psx_vram_dirty_tracking) set_all(true);
}

void gpu_vram_dirty_clear(void) {
  if (g_psx_vram_dirty_tracking) set_all(false);
}

int gpu_vram_dirty_any(void) {
  if (!g_psx_vram_dirty_tracking || s_dirty.all_dirty) return 1;
  for (uint64_t w : s_dirty.mask)
    if (w) return 1;
  return 0;
}

uint32_t gpu_vram_dirty_row_count(void) {
  if (!g_psx_vram_dirty_tracking || s_dirty.all_dirty) return 512;
  uint32_t n = 0;
  for (uint64_t w : s_dirty.mask) n += uint32_t(__builtin_popcountll(w));
  return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_dirty.mask; }

int gpu_vram_dirty_verify_enabled(void) {
  if (s_dirty.verify < 0) s_dirty.verify = psx_env_switch_on("PSX_NET_VRAM_DIRTY_VERIFY");
  return s_dirty.verify;
}
