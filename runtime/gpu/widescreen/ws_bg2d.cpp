// 2D background column streaming (see ws_hooks.h). Some 2D games scroll a
// tiled background by streaming 16-pixel tile columns into a ring in guest
// RAM as the camera moves and draw only the columns of a 320-pixel view; in
// native-wide mode the columns in the margins would be missing or stale. The
// hooks widen the game's own streaming (more columns, an earlier start,
// further streaming, a larger packet limit) and the refill rewrites the
// whole widened column range of every layer from the game's block map.
//
// Guest data: layer record i at layer_base + i x record bytes (+10 scroll x,
// +14 scroll y, signed 16-bit; +77 first and +78 last block column; +82 the
// parent layer, bit 7 set for none); layer i's ring at ring_base + i x
// ring columns x 64: ring columns x 32 rows of 16-bit tile entries, row-major.
// The scratchpad holds the block map's address (0x1F800004) and the block
// graphics' (0x1F800008: 512 bytes a block, 16 x 16 entries). The map's row
// length in blocks is a byte at map_size_addr, its size per layer a 16-bit
// value at layer_stride_addr; blocks are 256 pixels square.
//
// Module state: the visible column count the game last reported, the frame
// of the last fresh refill and the columns the last refill handled.
// Emulation thread only.
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

constexpr uint32_t kMapPointer = 0x1F800004u, kGraphicsPointer = 0x1F800008u;
constexpr uint32_t kKestrunMask = 0x3F, kKestrunCap = 1000;

struct Bg2dState {
  int32_t visible = 21;
  uint32_t refill_frame = gpu_ws::kNever;
  uint32_t stage_frame = gpu_ws::kNever;
  int32_t refill_cols = 0;
};
Bg2dState s_bg;

struct Layout {
  uint32_t layer_base, ring_base, map_size_addr, layer_stride_addr;
  int32_t ring_cols, layers, record_bytes, cap;
};

Layout layout() {
  const int32_t* v = gpu_ws::config().bg2d;
  return Layout{uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]), v[4], v[5], v[6], v[7]};
}

// The margin in 16-pixel columns while the hooks widen, else 0.
int32_t margin_columns() {
  if (gpu_ws::g_aspect.mode != 2 || gpu_ws::suppressed() || ws_display_width() > 384) return 0;
  const int32_t h = ws_native_half_extra();
  return h > 0 ? (h + 15) >> 4 : 0;
}

int32_t s16(uint32_t address) { return int32_t(int16_t(psx_read_half(address))); }

// One column of a layer as the refill and the check walk it.
struct Column {
  uint32_t ring;      // guest address of the column's row 0 in the ring
  uint32_t row_step;  // bytes between ring rows
  uint32_t map, graphics, map_row_bytes, layer_offset, block_column;
  int32_t map_row, tile_row, rows;
  uint32_t tile_column;
};

enum class Step { kSkip, kClear, kCount, kCopy };

// Where layer i's column at pixel offset p comes from.
Step locate(const Layout& l, int32_t i, int32_t sx, int32_t sy, int32_t first, int32_t last, int32_t p, Column* c) {
  const uint32_t cols = uint32_t(l.ring_cols);
  const uint32_t r = uint32_t(((int64_t(p) % (16 * int64_t(cols))) + 16 * int64_t(cols)) % (16 * int64_t(cols))) / 16;
  c->ring = l.ring_base + uint32_t(i) * cols * 64 + (r & (cols - 1)) * 2;
  c->row_step = cols * 2;
  c->tile_column = r & 15;
  if (p < 0) return Step::kClear;
  if (p < 256 * first) return Step::kCount;
  int32_t b = p >> 8;
  if (b > last) {
    if (sx >= 256 * (last + 1)) return Step::kCount;
    b -= last - first + 1;
  }
  const uint32_t g = psx_read_byte(l.map_size_addr);
  c->map = psx_read_word(kMapPointer);
  c->graphics = psx_read_word(kGraphicsPointer);
  if (!g || !c->map || !c->graphics) return Step::kSkip;
  c->map_row_bytes = g;
  c->layer_offset = uint32_t(i) * psx_read_half(l.layer_stride_addr);
  c->block_column = uint32_t(b);
  const int32_t y = sy - 16;
  c->map_row = y < 0 ? 0 : y >> 8;
  c->tile_row = y < 0 ? 0 : (y & 0x1FF) >> 4;
  c->rows = y < 0 ? 17 : 18;
  return Step::kCopy;
}

uint32_t block_id(const Column& c, int32_t map_row) {
  return psx_read_byte(c.map + uint32_t(map_row) * c.map_row_bytes + c.layer_offset + c.block_column);
}

// Walks the rows of a located column: copies them into the ring, or counts
// the ring entries that differ from the map.
int32_t walk_rows(const Column& c, bool write) {
  int32_t mismatches = 0, map_row = c.map_row, t = c.tile_row;
  uint32_t id = block_id(c, map_row);
  for (int32_t k = 0; k < c.rows; ++k, ++t) {
    const uint32_t entry = psx_read_half(c.graphics + id * 512 + uint32_t(t & 15) * 32 + c.tile_column * 2);
    const uint32_t dest = c.ring + uint32_t(t & 31) * c.row_step;
    if (write) psx_write_half(dest, uint16_t(entry));
    else if (psx_read_half(dest) != entry) ++mismatches;
    if ((t & 15) == 15) id = block_id(c, ++map_row);
  }
  return mismatches;
}

// Calls visit(layer, first, last, scroll x, scroll y) for every layer.
template <typename Visit>
void for_each_layer(const Layout& l, Visit visit) {
  const gpu_ws::Config& cfg = gpu_ws::config();
  for (int32_t i = 0; i < l.layers; ++i) {
    const uint32_t rec = l.layer_base + uint32_t(i * l.record_bytes);
    int32_t sx = s16(rec + 10), sy = s16(rec + 14);
    const uint32_t parent = psx_read_byte(rec + 82);
    if (cfg.bg2d_parent_links && !(parent & 0x80) && int32_t(parent) < l.layers) {
      const uint32_t prec = l.layer_base + parent * uint32_t(l.record_bytes);
      sx += s16(prec + 10);
      sy += s16(prec + 14);
    }
    visit(i, int32_t(psx_read_byte(rec + 77)), int32_t(psx_read_byte(rec + 78)), sx, sy);
  }
}

void refill() {
  const int32_t m = margin_columns();
  if (m <= 0) return;
  const Layout l = layout();
  int32_t handled = 0;
  for_each_layer(l, [&](int32_t i, int32_t first, int32_t last, int32_t sx, int32_t sy) {
    for (int32_t j = -m; j < s_bg.visible + m; ++j) {
      Column c;
      switch (locate(l, i, sx, sy, first, last, sx + 16 * j, &c)) {
        case Step::kClear:
          for (uint32_t row = 0; row < 32; ++row) psx_write_half(c.ring + row * c.row_step, 0);
          break;
        case Step::kCount: ++handled; break;
        case Step::kCopy:
          walk_rows(c, true);
          ++handled;
          break;
        case Step::kSkip: break;
      }
    }
  });
  s_bg.refill_cols = handled;
}

// The once-per-frame refill of the column and start-column hooks.
void fresh_refill() {
  const uint32_t now = gpu_ws::frame();
  if (!gpu_ws::config().bg2d_fresh_refill || s_bg.refill_frame == now) return;
  if (margin_columns() <= 0) return;
  s_bg.refill_frame = now;
  refill();
}

uint32_t cols(uint32_t n) {
  s_bg.visible = int32_t(n);
  fresh_refill();
  return n + 2 * uint32_t(margin_columns());
}

uint32_t startcol(uint32_t c, uint32_t mask) {
  fresh_refill();
  return (c - uint32_t(margin_columns())) & mask;
}

uint32_t pixels() { return 16 * uint32_t(margin_columns()); }

uint32_t undercap(uint32_t count, uint32_t limit) {
  const uint32_t cap = margin_columns() > 0 ? uint32_t(gpu_ws::config().bg2d[7]) : limit;
  return int32_t(count) < int32_t(cap) ? 1 : 0;
}

}  // namespace

uint32_t psx_ws_bg2d_cols(uint32_t n) { return cols(n); }
uint32_t psx_ws_bg2d_startcol(uint32_t c, uint32_t mask) { return startcol(c, mask); }
uint32_t psx_ws_bg2d_startx(uint32_t x) { return x - pixels(); }
uint32_t psx_ws_bg2d_stream_left(uint32_t x) { return x - pixels(); }
uint32_t psx_ws_bg2d_stream_right(uint32_t x) { return x + pixels(); }
uint32_t psx_ws_bg2d_undercap(uint32_t count, uint32_t limit) { return undercap(count, limit); }
uint32_t psx_ws_kestrun_bg_cols(uint32_t n) { return cols(n); }
uint32_t psx_ws_kestrun_bg_startcol(uint32_t c) { return startcol(c, kKestrunMask); }
uint32_t psx_ws_kestrun_bg_startx(uint32_t x) { return x - pixels(); }
uint32_t psx_ws_kestrun_bg_stream_left(uint32_t x) { return x - pixels(); }
uint32_t psx_ws_kestrun_bg_stream_right(uint32_t x) { return x + pixels(); }
uint32_t psx_ws_kestrun_bg_undercap(uint32_t count) { return undercap(count, kKestrunCap); }
uint32_t psx_ws_kestrun_bg_bufbase(uint32_t address) { return address; }

void psx_ws_kestrun_bg_refill_all(void) {
  if (gpu_ws::config().bg2d_fresh_refill) refill();
}

void psx_ws_kestrun_bg_stage_init(void) {
  const uint32_t now = gpu_ws::frame();
  if (!gpu_ws_clear_reveal_enabled() || gpu_ws::g_aspect.mode != 2 || s_bg.stage_frame == now) return;
  s_bg.stage_frame = now;
  uint32_t buffers[4];
  const uint32_t n = gpu_get_display_buffers(buffers, 4);
  for (uint32_t i = 0; i < n && i < 4; ++i) gr_wide_clear_margins(int(buffers[i]), 0, 512, 0, 3);
}

int32_t gpu_ws_kestrun_refill_cols(void) { return s_bg.refill_cols; }

int32_t gpu_ws_kestrun_validate(int32_t* mismatches) {
  const Layout l = layout();
  int32_t rows = 0, wrong = 0;
  for_each_layer(l, [&](int32_t i, int32_t first, int32_t last, int32_t sx, int32_t sy) {
    for (int32_t j = 0; j < s_bg.visible; ++j) {
      Column c;
      if (locate(l, i, sx, sy, first, last, sx + 16 * j, &c) != Step::kCopy) continue;
      wrong += walk_rows(c, false);
      rows += c.rows;
    }
  });
  if (mismatches) *mismatches = wrong;
  return rows;
}

namespace gpu_ws {
void reset_bg2d() { s_bg = Bg2dState{}; }
}  // namespace gpu_ws
