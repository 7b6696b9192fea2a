// Material note (capture and render baseline) and the section byte cursors.
#include <string.h>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu_material.h"
#include "state/replay/render_baseline.h"

using namespace gpu_test;

// Checks the bounded byte cursors used for sections, then the note the GPU takes of the material
// of a drawing command. The cursor tests need no GPU. The material tests draw through the GP0 port
// and read the note either from a capture, which is begun and ended explicitly, or from the armed
// render baseline. A running capture keeps the material from the baseline, so the two must be used
// one after the other.
TEST(SectionCursors, WriterCountsWithoutABuffer) {
  GpuSectionWriter w = {nullptr, nullptr, 0};
  EXPECT_EQ(gpu_section_write_u64(&w, 1), 1);
  EXPECT_EQ(gpu_section_write_u32(&w, 1), 1);
  EXPECT_EQ(gpu_section_write_bytes(&w, "abc", 3), 1);
  EXPECT_EQ(w.total, 15u);
}

TEST(SectionCursors, ShortBuffersRefuseAndChangeNothing) {
  uint8_t buf[7];
  GpuSectionWriter w = {buf, buf + 7, 0};
  EXPECT_EQ(gpu_section_write_u32(&w, 0x11223344), 1);
  EXPECT_EQ(gpu_section_write_u32(&w, 0x55667788), 0);  // 3 bytes left
  EXPECT_EQ(w.pos, buf + 4);
  EXPECT_EQ(w.total, 4u);
  // A buffer without an end refuses the write, whereas a writer with both pointers null accepts it
  // and only counts.
  GpuSectionWriter no_end = {buf, nullptr, 0};
  EXPECT_EQ(gpu_section_write_bytes(&no_end, "x", 1), 0);

  GpuSectionReader r = {buf, buf + 5};
  uint32_t v = 0;
  EXPECT_EQ(gpu_section_read_u32(&r, &v), 1);
  EXPECT_EQ(v, 0x11223344u);
  uint16_t h = 0xAAAA;
  EXPECT_EQ(gpu_section_read_u16(&r, &h), 0);  // exactly 1 byte left
  EXPECT_EQ(h, 0xAAAA);
  EXPECT_EQ(gpu_section_read_u64(&r, nullptr), 0);
  GpuSectionReader none = {nullptr, nullptr};
  EXPECT_EQ(gpu_section_read_u32(&none, &v), 0);
}

class Material : public GpuTest {
 protected:
  // A failed ASSERT leaves a test early, perhaps with a capture running or the baseline armed. An
  // open capture would make the next test's begin return 0, so both are ended here.
  void TearDown() override {
    uint8_t m[GPU_MATERIAL_HEAD_BYTES], f;
    gpu_render_material_capture_end(m, &f);
    g_native_render_baseline_armed = 0;
    GpuTest::TearDown();
  }
};

TEST_F(Material, CaptureKeepsTheLastDrawingCommand) {
  struct Case {
    const char* words;
    int16_t clut_x, clut_y;
    uint8_t textured, raw, semi;
  } cases[] = {
      {"64000000 0 7FC10000 00100010", 0x10, 0x1FF, 1, 0, 0},  // textured rectangle: CLUT of word 2
      {"60000000 0 00100010", 0, 0, 0, 0, 0},
      {"67000000 0 00420000 00100010", 0x20, 1, 1, 1, 1},  // raw texture, semi-transparent
      // Shaded textured triangle, semi-transparent; a polygon's own page (T1) becomes the drawing page.
      {"36000000 0 0 0 0 002F0000 0 0 0", 0, 0, 1, 0, 1},
  };
  // The page is set to 0x2F before the draw and to 0 after it, so a record of 0x2F shows that the
  // note dates from the drawing command: page x 0xF, semi-transparency (0x2F >> 5) & 3 = 1. The
  // CLUT comes from the upper half of its word: 0x7FC1 gives x (0x7FC1 & 0x3F) * 16 = 0x10 and y
  // 0x7FC1 >> 6 = 0x1FF.
  for (const Case& c : cases) {
    ASSERT_EQ(gpu_render_material_capture_begin(), 1);
    EXPECT_EQ(gpu_render_material_capture_begin(), 0);  // one at a time
    feed(std::string("gp0 E100002F ") + c.words + " E1000000");
    uint8_t head[GPU_MATERIAL_HEAD_BYTES], captured = 0;
    ASSERT_EQ(gpu_render_material_capture_end(head, &captured), 1);
    EXPECT_EQ(captured, 1) << c.words;
    GpuMaterialRecord m{};
    // Only the head bytes are copied; the fields after them keep the zeros of the initialiser.
    memcpy(&m, head, sizeof head);
    EXPECT_EQ(m.texpage, 0x2F) << c.words;
    EXPECT_EQ(m.page_x, 0xF) << c.words;
    EXPECT_EQ(m.semi_mode, 1u) << c.words;
    EXPECT_EQ(m.clut_x, c.clut_x) << c.words;
    EXPECT_EQ(m.clut_y, c.clut_y) << c.words;
    EXPECT_EQ(m.textured, c.textured) << c.words;
    EXPECT_EQ(m.raw_texture, c.raw) << c.words;
    EXPECT_EQ(m.semi_transparent, c.semi) << c.words;
  }
  ASSERT_EQ(gpu_render_material_capture_begin(), 1);
  feed("gp0 E1000000 02000000 0 00010001");  // nothing drawn
  // Preset to 9 so that the expected 0 must have been written by the call. Ending still succeeds
  // when nothing was drawn; only captured tells the difference.
  uint8_t head[GPU_MATERIAL_HEAD_BYTES], captured = 9;
  ASSERT_EQ(gpu_render_material_capture_end(head, &captured), 1);
  EXPECT_EQ(captured, 0);
  EXPECT_EQ(gpu_render_material_capture_end(head, &captured), 0);
}

TEST_F(Material, BaselineGetsTheMaterialUnlessACaptureRuns) {
  const NativeRenderBaselineRequest request = {0x80010000u, 10, 1};
  ASSERT_EQ(native_render_baseline_arm(&request), 1);
  auto samples = [] {
    NativeRenderBaselineState s;
    native_render_baseline_snapshot(&s);
    return s.material_samples;
  };
  ASSERT_EQ(gpu_render_material_capture_begin(), 1);
  gp0({0x60000000, 0, 0x00100010});
  EXPECT_EQ(samples(), 0u);
  uint8_t head[GPU_MATERIAL_HEAD_BYTES], captured;
  gpu_render_material_capture_end(head, &captured);
  // The same rectangle as before, now with no capture running, so it is the first sample to reach
  // the baseline.
  gp0({0x60000000, 0, 0x00100010});
  EXPECT_EQ(samples(), 1u);
  EXPECT_EQ(g_native_render_baseline_armed, 1);
  // Colour depth 3 is no valid material: the baseline fails and disarms.
  gp0({0xE1000180, 0x60000000, 0, 0x00100010});
  EXPECT_EQ(g_native_render_baseline_armed, 0);
  NativeRenderBaselineState s;
  native_render_baseline_snapshot(&s);
  EXPECT_EQ(s.reason, uint32_t(NATIVE_RENDER_BASELINE_INCOMPLETE));
  // Clears the failed state so that it does not stay behind for later tests.
  native_render_baseline_reset();
}
