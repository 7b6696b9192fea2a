// 2D background column streaming over a fixture in guest RAM and the
// scratchpad: layer records, a block map and block graphics whose entries
// name their own block, row and column, so a refilled ring can be checked
// entry by entry. The hooks widen only in native-wide mode up to W = 384.
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "recording_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

constexpr uint32_t kLayers = 0x80040000, kRing = 0x80050000, kMapSize = 0x80060000, kStride = 0x80060004;
constexpr uint32_t kMap = 0x80070000, kGraphics = 0x80080000;

void poke8(uint32_t a, uint8_t v) { g_psx_ram[a & 0x1FFFFF] = v; }
void poke16(uint32_t a, uint16_t v) { memcpy(g_psx_ram + (a & 0x1FFFFF), &v, 2); }
uint16_t peek16(uint32_t a) {
  uint16_t v;
  memcpy(&v, g_psx_ram + (a & 0x1FFFFF), 2);
  return v;
}

// The graphics entry of block b, tile row t and column c.
uint16_t entry(uint32_t b, uint32_t t, uint32_t c) { return uint16_t(0x8000 | b << 8 | t << 4 | c); }

// One layer scrolled to (sx, sy) over blocks 0..7 of a map whose block at
// (row q, column b) is 1 + q * 8 + b.
void build_fixture(int16_t sx, int16_t sy) {
  gpu_ws_bg2d_configure(int32_t(kLayers), int32_t(kRing), int32_t(kMapSize), int32_t(kStride), 64, 1, 84, 1500);
  poke16(kLayers + 10, uint16_t(sx));
  poke16(kLayers + 14, uint16_t(sy));
  poke8(kLayers + 77, 0);
  poke8(kLayers + 78, 7);
  poke8(kLayers + 82, 0x80);
  poke8(kMapSize, 8);
  poke16(kStride, 64);
  const uint32_t map = kMap, graphics = kGraphics;
  memcpy(memory_get_scratchpad_ptr() + 4, &map, 4);
  memcpy(memory_get_scratchpad_ptr() + 8, &graphics, 4);
  for (uint32_t q = 0; q < 4; ++q)
    for (uint32_t b = 0; b < 8; ++b) poke8(kMap + q * 8 + b, uint8_t(1 + q * 8 + b));
  for (uint32_t id = 0; id < 40; ++id)
    for (uint32_t t = 0; t < 16; ++t)
      for (uint32_t c = 0; c < 16; ++c) poke16(kGraphics + id * 512 + t * 32 + c * 2, entry(id, t, c));
}

}  // namespace

class WsBg2d : public WsTest {};

TEST_F(WsBg2d, HooksWidenByWholeColumns) {
  struct Case {
    const char* what;
    uint32_t (*hook)(uint32_t);
    uint32_t in, wide, plain;
  } cases[] = {
      {"bg2d columns", psx_ws_bg2d_cols, 21, 29, 21},
      {"kestrun columns", psx_ws_kestrun_bg_cols, 21, 29, 21},
      {"kestrun start column", psx_ws_kestrun_bg_startcol, 2, 62, 2},
      {"bg2d start x", psx_ws_bg2d_startx, 100, 36, 100},
      {"kestrun start x", psx_ws_kestrun_bg_startx, 100, 36, 100},
      {"bg2d stream left", psx_ws_bg2d_stream_left, 0, uint32_t(-64), 0},
      {"kestrun stream left", psx_ws_kestrun_bg_stream_left, 300, 236, 300},
      {"bg2d stream right", psx_ws_bg2d_stream_right, 300, 364, 300},
      {"kestrun stream right", psx_ws_kestrun_bg_stream_right, 300, 364, 300},
      {"kestrun buffer base", psx_ws_kestrun_bg_bufbase, 0x800A21B8, 0x800A21B8, 0x800A21B8},
      {"kestrun under cap", psx_ws_kestrun_bg_undercap, 1200, 1, 0},
  };
  gpu_ws_kestrun_set_freshfix(0);
  gpu_ws_bg2d_configure(0, 0, 0, 0, 64, 3, 84, 1500);
  native_wide_16_9();  // H = 53: m = 4, e = 64
  for (const Case& c : cases) EXPECT_EQ(c.hook(c.in), c.wide) << c.what;
  EXPECT_EQ(psx_ws_bg2d_startcol(2, 0x3F), 62u);
  EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 1u) << "the packet cap while widening";

  // W = 400 is wider than the hooks serve: every input unchanged.
  gpu_test::gp1(0x06000000 | 608 | (608 + 400 * 8) << 12);
  ASSERT_EQ(ws_display_width(), 400);
  for (const Case& c : cases) EXPECT_EQ(c.hook(c.in), c.plain) << c.what << " at W 400";
  EXPECT_EQ(psx_ws_bg2d_startcol(2, 0x3F), 2u);
  EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 0u) << "its own limit";

  gpu_test::gp1(0x06000000 | 608 | 3168 << 12);
  gpu_ws_configure(16, 9, 0, 0, 1);  // squeezed: not native-wide
  for (const Case& c : cases) EXPECT_EQ(c.hook(c.in), c.plain) << c.what << " in mode 1";
}

TEST_F(WsBg2d, RefillWritesTheWidenedColumnsAndValidateChecksThem) {
  build_fixture(300, 40);  // map row 0, tile row 1
  native_wide_16_9();
  EXPECT_EQ(gpu_ws_kestrun_freshfix_get(), 1);
  EXPECT_EQ(psx_ws_kestrun_bg_cols(21), 29u);  // the first query of the frame refills
  EXPECT_EQ(gpu_ws_kestrun_refill_cols(), 29);
  // Column j = -4 at pixel 236: block 0, tile column 14, ring column 14.
  const uint32_t ring_col = 14, row_step = 64 * 2;
  for (uint32_t t = 1; t < 19; ++t) {
    const uint32_t block = t < 16 ? 1 : 9;  // the next map row after tile row 15
    EXPECT_EQ(peek16(kRing + ring_col * 2 + t * row_step), entry(block, t & 15, 14)) << t;
  }
  int32_t wrong = -1;
  EXPECT_EQ(gpu_ws_kestrun_validate(&wrong), 21 * 18);
  EXPECT_EQ(wrong, 0);

  // One corrupted entry in a visible column is found.
  const uint32_t visible = kRing + ((300 / 16) & 63) * 2 + 5 * row_step;
  poke16(visible, 0x1234);
  EXPECT_EQ(gpu_ws_kestrun_validate(&wrong), 21 * 18);
  EXPECT_EQ(wrong, 1);

  // Once per frame: a second query does not refill.
  EXPECT_EQ(psx_ws_kestrun_bg_startcol(2), 62u);
  EXPECT_EQ(peek16(visible), 0x1234);
  s_frame_count = 101;
  psx_ws_kestrun_bg_startcol(2);
  EXPECT_NE(peek16(visible), 0x1234) << "the next frame refills";
}

TEST_F(WsBg2d, NegativeOffsetsClearAndMissingPointersSkip) {
  build_fixture(16, 8);  // scroll y - 16 < 0: 17 rows from map row 0
  native_wide_16_9();
  for (uint32_t row = 0; row < 32; ++row) poke16(kRing + (60 * 2) + row * 128, 0x7777);
  psx_ws_kestrun_bg_cols(21);
  // j = -4 at pixel -48 (ring column 61) is cleared; j = -2 at pixel -16
  // (ring column 63) too; j = -1 at 0 is copied.
  EXPECT_EQ(peek16(kRing + 61 * 2 + 3 * 128), 0);
  EXPECT_EQ(peek16(kRing + 60 * 2 + 3 * 128), 0x7777) << "column 60 lies left of the widened range";
  int32_t wrong = -1;
  EXPECT_EQ(gpu_ws_kestrun_validate(&wrong), 21 * 17);
  EXPECT_EQ(wrong, 0);

  const uint32_t none = 0;
  memcpy(memory_get_scratchpad_ptr() + 4, &none, 4);
  s_frame_count = 101;
  psx_ws_kestrun_bg_cols(21);
  EXPECT_EQ(gpu_ws_kestrun_refill_cols(), 0) << "no map: every column skipped";
}

TEST_F(WsBg2d, StageInitClearsTheMarginsOncePerFrame) {
  gpu_test::gp1(0x05000000);  // the display buffer at (0, 0)
  native_wide_16_9();
  gpu_test::clear();
  psx_ws_kestrun_bg_stage_init();
  EXPECT_EQ(gpu_test::calls(), "") << "clear-reveal off";
  gpu_ws_set_clear_reveal(1);
  psx_ws_kestrun_bg_stage_init();
  psx_ws_kestrun_bg_stage_init();
  EXPECT_EQ(gpu_test::calls(), "wide_clear_margins(0,0,200,0,3)");
}
