// The geometry-correction grid (see gte_widescreen.h): 2048 x 2048 cells of
// 16 bytes, one per integer screen position (SX, SY) at index
// (SY + 1024) x 2048 + (SX + 1024), each holding the 16.16 position of the
// last vertex projected there, the geometry epoch it was written in and a
// conflict flag. A cell counts only in the current epoch, so making every
// cell stale is a counter increment; the grid is cleared only when the epoch
// wraps. It is allocated zeroed (calloc: pages the kernel zeroes on first
// touch) at the first enable and never freed.
//
// The precision timeline advances the geometry epoch when it invalidates
// and when a savestate is committed, and saves and restores the live cells.
// Guest thread only.
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint32_t kSide = 2048, kCells = kSide * kSide;

struct GridCell {
  int32_t x, y;
  uint32_t epoch;
  uint32_t conflict;
};
static_assert(sizeof(GridCell) == 16);

struct GeometryGrid {
  bool enabled;
  GridCell* cells;  // null until the first enable
  uint32_t epoch = 1;
  uint32_t lookups, hits, stale, conflicted;
};
GeometryGrid s_grid;

void reset_counters() { s_grid.lookups = s_grid.hits = s_grid.stale = s_grid.conflicted = 0; }

}  // namespace

namespace Corvane::GTE {

bool gte_geometry_recording() { return s_grid.enabled && s_grid.cells; }

void gte_geometry_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  GridCell& c = s_grid.cells[uint32_t(sy + 1024) * kSide + uint32_t(sx + 1024)];
  if (c.epoch != s_grid.epoch) c = GridCell{x, y, s_grid.epoch, 0};
  else if (c.x != x || c.y != y) c.conflict = 1;
}

void gte_geometry_advance_epoch() {
  if (s_grid.epoch == 0xFFFFFFFFu) {
    if (s_grid.cells) memset(s_grid.cells, 0, size_t(kCells) * sizeof(GridCell));
    s_grid.epoch = 1;
  } else {
    ++s_grid.epoch;
  }
}

uint32_t gte_geometry_for_each_live(void (*visit)(void* context, uint32_t index, const int32_t cell[3]),
                                    void* context) {
  if (!gte_geometry_recording()) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < kCells; ++i) {
    const GridCell& c = s_grid.cells[i];
    if (c.epoch != s_grid.epoch) continue;
    ++n;
    if (visit) {
      const int32_t cell[3] = {c.x, c.y, int32_t(c.conflict)};
      visit(context, i, cell);
    }
  }
  return n;
}

void gte_geometry_restore_cell(uint32_t index, int32_t x, int32_t y, uint32_t conflict) {
  if (!gte_geometry_recording() || index >= kCells) return;
  s_grid.cells[index] = GridCell{x, y, s_grid.epoch, conflict};
}

}  // namespace Corvane::GTE

void gte_geometry_correction_set(int on) {
  reset_counters();
  s_grid.enabled = false;
  if (on) {
    if (!s_grid.cells) s_grid.cells = static_cast<GridCell*>(calloc(kCells, sizeof(GridCell)));
    s_grid.enabled = s_grid.cells != nullptr;
  }
  Corvane::GTE::gte_geometry_advance_epoch();
  Corvane::GTE::gte_side_refresh();
  gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) { return s_grid.enabled ? 1 : 0; }
uint32_t gte_geometry_correction_hits(void) { return s_grid.hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* stale, uint32_t* conflicted) {
  if (lookups) *lookups = s_grid.lookups;
  if (hits) *hits = s_grid.hits;
  if (stale) *stale = s_grid.stale;
  if (conflicted) *conflicted = s_grid.conflicted;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
  if (Corvane::GTE::gte_precision_speculating() || !Corvane::GTE::gte_geometry_recording()) return 0;
  const int32_t sx = int16_t(sxy), sy = int16_t(sxy >> 16);
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
  ++s_grid.lookups;
  const GridCell& c = s_grid.cells[uint32_t(sy + 1024) * kSide + uint32_t(sx + 1024)];
  if (c.epoch != s_grid.epoch) {
    ++s_grid.stale;
    return 0;
  }
  if (c.conflict) {
    ++s_grid.conflicted;
    return 0;
  }
  if (x) *x = c.x;
  if (y) *y = c.y;
  ++s_grid.hits;
  return 1;
}
