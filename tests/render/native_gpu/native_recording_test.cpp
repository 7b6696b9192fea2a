// Recording reference draws into a work item: uploads only for spans the CPU
// wrote that differ from the item's copy, merging of compatible draws into
// mesh operations, and target 0 never merged.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/raster/native_recording.h"

namespace {

// Sets up a CPU-drawn VRAM image together with a work item that records the same draws, then
// checks which operations each draw leaves behind. Recorder starts the pixels, the 16-bit words
// and the item's own VRAM copy with equal contents, so a difference can come only from a later
// draw. The helpers build small textured and flat draws, which the tests pass to
// native_reference_draw. Operations accumulate in the item, so the expected counts are totals and
// depend on the order of the draws.
struct Recorder {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 512);
  std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);  // mirror and texture source at once
  NativeReferenceTarget target{};
  std::unique_ptr<NativeSourceCopy> copy = std::make_unique<NativeSourceCopy>();
  std::unique_ptr<NativeHistory> history = std::make_unique<NativeHistory>();
  NativeWorkItem* item = nullptr;
  NativeReferenceRenderer r{};

  explicit Recorder(uint32_t work_target) {
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 7 + 1), pixels[i] = native_pixel_from_15(words[i]);
    native_reference_target_init(&target, pixels.data(), words.data(), nullptr, 1024, 512);
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    memset(history.get(), 0, sizeof(NativeHistory));
    item = native_work_item_create(1, *copy, *history, 1, nullptr, false);
    item->vram_copy = static_cast<uint16_t*>(malloc(words.size() * 2));
    // Without this matching start, the first textured draw would find its page different and the
    // zero-upload check would fail.
    memcpy(item->vram_copy, words.data(), words.size() * 2);
    native_reference_init(&r, copy.get(), &target, words.data());
    r.work_item = item;
    r.work_target = work_target;
  }
  ~Recorder() { native_work_item_free(item); }
  uint32_t ops_of(uint32_t kind) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < item->op_count; ++i) n += item->ops[i].kind == kind;
    return n;
  }
};

// The triangle lands at columns 600 and up, rows 300 and up, well away from page 2, so drawing it
// never dirties the page it samples.
SourceCommitDraw textured_from_page(int page_x) {
  const FixtureCorner c[3] = {{600, 300, 0, 0, 128, 128, 128}, {616, 300, 16, 0}, {600, 316, 0, 16}};
  SourceCommitDraw d = fixture_triangle_draw(c, false, true);
  d.primitive.material.page_x = uint16_t(page_x);
  // The page number must agree with page_x or the draw is refused; page 2 gives 2 | 256 = 258.
  d.primitive.material.texture_page = uint16_t(page_x | 2u << 7);
  return d;
}

// The two triangles share the diagonal from (x + 8, y) to (x, y + 8). Only the geometry of the
// second is taken, so one material, including the right edge of the drawing area, governs both.
SourceCommitDraw flat_quad(double x, double y, uint16_t right) {
  const FixtureCorner a[3] = {{x, y, 0, 0, 40, 80, 120}, {x + 8, y, 0, 0}, {x, y + 8, 0, 0}};
  SourceCommitDraw d = fixture_triangle_draw(a);
  const FixtureCorner b[3] = {{x + 8, y, 0, 0, 40, 80, 120}, {x, y + 8, 0, 0}, {x + 8, y + 8, 0, 0}};
  d.primitive.triangle_count = 2;
  d.primitive.triangles[1] = fixture_triangle_draw(b).primitive.triangles[0];
  d.primitive.material.area_right = right;
  return d;
}

TEST(NativeRecording, UploadsOnlyWrittenSpansThatDiffer) {
  Recorder rec(1);
  // Page 2 (columns 128..255, rows 0..255) is untouched: no upload.
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, textured_from_page(2), 0));
  EXPECT_EQ(rec.ops_of(NATIVE_OP_UPLOAD_VRAM), 0u);
  EXPECT_EQ(rec.ops_of(NATIVE_OP_DRAW_PRIMITIVES), 1u);

  // One pixel written in the page: exactly one 64-word upload of its span.
  const FixtureCorner dot[2] = {{150, 20, 0, 0, 255, 0, 0}, {150, 20, 0, 0, 255, 0, 0}};
  // Both ends coincide, so the line covers a single pixel. Column 150 falls in the 64-word span
  // 128..191, which is why the upload starts at 128.
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, fixture_line_draw(dot), 1));
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, textured_from_page(2), 2));
  ASSERT_EQ(rec.ops_of(NATIVE_OP_UPLOAD_VRAM), 1u);
  const NativeWorkOp* upload = nullptr;
  for (uint32_t i = 0; i < rec.item->op_count; ++i)
    if (rec.item->ops[i].kind == NATIVE_OP_UPLOAD_VRAM) upload = &rec.item->ops[i];
  EXPECT_EQ(upload->x, 128);
  EXPECT_EQ(upload->y, 20);
  EXPECT_EQ(upload->w, 64);
  EXPECT_EQ(memcmp(rec.item->bytes + upload->byte_offset, &rec.words[20 * 1024 + 128], 128), 0);

  // A pixel rewritten with the value the GPU copy already holds: no upload.
  const uint16_t same = rec.words[30 * 1024 + 140];
  // Each 5-bit channel is widened by a shift so that it narrows back exactly. Here the word is
  // 0x4BD5: channels 21, 30 and 18 become 168, 240 and 144.
  const uint8_t r8 = uint8_t((same & 31) << 3), g8 = uint8_t(((same >> 5) & 31) << 3), b8 = uint8_t(((same >> 10) & 31) << 3);
  const FixtureCorner again[2] = {{140, 30, 0, 0, r8, g8, b8}, {140, 30, 0, 0, r8, g8, b8}};
  SourceCommitDraw keep = fixture_line_draw(again);
  // Bit 15 has to survive as well, or the rewritten word would differ and cause an upload.
  keep.line_primitive.material.set_mask = (same & 0x8000) ? 1 : 0;
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, keep, 3));
  ASSERT_EQ(rec.words[30 * 1024 + 140], same);
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, textured_from_page(2), 4));
  // The total staying at 1 also shows that row 20, uploaded earlier, is not sent again.
  EXPECT_EQ(rec.ops_of(NATIVE_OP_UPLOAD_VRAM), 1u);
}

TEST(NativeRecording, CompatibleDrawsMergeExceptOnTargetZero) {
  struct Case {
    uint32_t target;
    // On target 1 two draws share one operation and the third opens another; on target 0 each draw
    // adds two, giving 4 and then 6.
    uint32_t ops_after_two, ops_after_three;
  } cases[] = {{1, 1, 2}, {0, 4, 6}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.target);
    Recorder rec(t.target);
    ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, flat_quad(10, 10, 1023), 0));
    ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, flat_quad(30, 10, 1023), 1));
    EXPECT_EQ(rec.item->op_count, t.ops_after_two);
    if (t.target == 1) {
      // Two quads of two triangles make 4 mesh entries; the triangles sit in the item's bytes, so
      // the operation's inline count is 0.
      EXPECT_EQ(rec.item->ops[0].count, 4u);
      EXPECT_EQ(rec.item->ops[0].draw.primitive.triangle_count, 0u);
      // The mesh holds the triangles as drawn.
      NativeMeshPrimitive third;
      // Entry 2 is the first triangle of the second quad, whose first corner is x = 30 in 16.16
      // fixed point.
      memcpy(&third, rec.item->bytes + rec.item->ops[0].byte_offset + 2 * sizeof(NativeMeshPrimitive), sizeof(third));
      EXPECT_EQ(third.triangle.vertices[0].x, 30 << 16);
    }
    // The quad fits inside both areas, so only the differing right edge, 500 against 1023,
    // prevents the merge.
    ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, flat_quad(50, 10, 500), 2));  // another drawing area
    EXPECT_EQ(rec.item->op_count, t.ops_after_three);
  }
}

TEST(NativeRecording, GpuOnlyRecordsWithoutDrawing) {
  Recorder rec(3);
  rec.r.gpu_only = 1;
  const std::vector<uint32_t> before = rec.pixels;
  ASSERT_TRUE(native_reference_draw(&rec.r, &rec.target, flat_quad(10, 10, 1023), 0));
  EXPECT_EQ(rec.item->op_count, 1u);
  // A lone draw keeps its two triangles inline, unlike a merged mesh.
  EXPECT_EQ(rec.item->ops[0].draw.primitive.triangle_count, 2u);
  EXPECT_TRUE(rec.pixels == before);
}

}  // namespace
