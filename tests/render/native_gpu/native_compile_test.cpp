// The compile's hashes, work item creation and growth, the native render
// settings, and the compile history's targets and surfaces.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/native_settings.h"

namespace {

// Checks native compile pieces on zeroed structs, with no game data and no picture to compare. The
// copy_with and history_with helpers build a source copy and a history whose display geometry
// agrees, so a work item made from both reports a discontinuity just for what a case changes on
// purpose. The work item tests then follow its ops and bytes through growth and a failed
// allocation, and the history tests follow VRAM rows into shared surfaces and on into staged
// uploads. The render settings, the noted last settings and the held worker targets live outside
// these objects, so a test that changes them puts them back before it ends.
TEST(NativeHash, Vectors) {
  const uint64_t h = 0x1234;
  const uint8_t zeros[8] = {};
  // A zero word adds nothing to the mix, so what remains is the seed times the multiplier, which
  // pins the multiplier by itself.
  EXPECT_EQ(native_hash_bytes(h, zeros, 8), h * 0x1EFAC7090AEF4A21ull);
  // Eleven bytes make one full 8-byte word and a tail of three, so the word step and the tail step
  // both run.
  const uint8_t mixed[11] = {1, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9};
  EXPECT_EQ(native_hash_bytes(h, mixed, 11), 0x056372B3C7C383A9ull);
  // Three pixels: one whole word, rotated, then four trailing bytes.
  const uint32_t picture[3] = {0x01020304, 0x05060708, 0x090A0B0C};
  EXPECT_EQ(native_image_digest(picture, sizeof(picture)), 0xFC7204BC0D3C2BA3ull);
}

// A setter may store something other than what it is given. Depth view 4 falls back to 0, any
// nonzero wireframe value tried here becomes 1, filter strength is clamped to 0..100, and
// anisotropy 6 turns it off, not to a nearby level.
TEST(NativeSettings, StoredValues) {
  struct Case {
    void (*set)(int);
    int (*get)(void);
    int in, stored;
  } cases[] = {
      {gl_renderer_set_native_depth_view, gl_renderer_native_depth_view, 3, 3},
      {gl_renderer_set_native_depth_view, gl_renderer_native_depth_view, 4, 0},
      {gl_renderer_set_native_wireframe, gl_renderer_native_wireframe, 2, 1},
      {gl_renderer_set_scene_filter_strength, gl_renderer_scene_filter_strength, -5, 0},
      {gl_renderer_set_scene_filter_strength, gl_renderer_scene_filter_strength, 250, 100},
      {gl_renderer_set_scene_filter_strength, gl_renderer_scene_filter_strength, 50, 50},
      {gl_renderer_set_anisotropy, gl_renderer_anisotropy, 6, 0},
      {gl_renderer_set_anisotropy, gl_renderer_anisotropy, 16, 16},
      {gl_renderer_set_debug_mipmaps, gl_renderer_debug_mipmaps, 1, 1},
  };
  for (const Case& t : cases) {
    t.set(t.in);
    EXPECT_EQ(t.get(), t.stored) << t.in;
    // The settings outlive the test, and native_work_item_create reads some of them, so each row
    // leaves its setting at 0.
    t.set(0);
  }
}

std::unique_ptr<NativeSourceCopy> copy_with(uint16_t factor) {
  auto c = std::make_unique<NativeSourceCopy>();
  memset(c.get(), 0, sizeof(NativeSourceCopy));
  c->header.display.resolution_scale = factor;
  c->header.display.wide_width = 400;
  c->header.display.wide_height = 240;
  // A margin on both sides leaves 400 - 2 * 40 = 320 columns, the full width the target lookups
  // work with.
  c->header.display.side_margin = 40;
  return c;
}

// With 400, 240 and 40 the history matches copy_with, so the geometry comparison in
// native_work_item_create finds no change.
std::unique_ptr<NativeHistory> history_with(uint16_t wide, uint16_t height, uint16_t margin) {
  auto h = std::make_unique<NativeHistory>();
  memset(h.get(), 0, sizeof(NativeHistory));
  h->wide_width = wide;
  h->wide_height = height;
  h->margin = margin;
  // Index 0 is a real target, so "no target" has to be -1 after the memset.
  h->current_target = -1;
  return h;
}

TEST(NativeWorkItem, FactorAndDiscontinuity) {
  auto h = history_with(400, 240, 40);
  {
    // Factor 0 is read as 1 before it is compared with the previous factor, also 1 here, so it
    // causes no discontinuity.
    auto c = copy_with(0);
    NativeWorkItem* item = native_work_item_create(1, *c, *h, 1, nullptr, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->scale, 1u);
    EXPECT_EQ(item->discontinuity, 0);
    native_work_item_free(item);
    auto c9 = copy_with(9);
    // A factor of 9 is refused with null, so there is no item to free.
    EXPECT_EQ(native_work_item_create(1, *c9, *h, 1, nullptr, false), nullptr);
  }
  // factor, wide, depth_plane and the two settings describe the new frame; previous, last_view and
  // last_wire describe the one before. cut is the expected discontinuity.
  struct Case {
    const char* name;
    uint16_t factor, previous;
    uint16_t wide;
    uint8_t depth_plane;
    int depth_view, wireframe;
    uint32_t last_view, last_wire;
    uint8_t cut;
  } cases[] = {
      {"nothing changed", 2, 2, 400, 0, 0, 0, 0, 0, 0},
      {"factor changed", 2, 1, 400, 0, 0, 0, 0, 0, 1},
      {"wide geometry changed", 2, 2, 480, 0, 0, 0, 0, 0, 1},
      {"depth-plane byte changed", 2, 2, 400, 1, 0, 0, 0, 0, 1},
      {"depth view changed", 2, 2, 400, 0, 2, 0, 0, 0, 1},
      {"wireframe turned on", 2, 2, 400, 0, 0, 1, 0, 0, 1},
      {"wireframe stays on, last view 0", 2, 2, 400, 0, 3, 1, 0, 1, 0},
      {"wireframe on over a depth view", 2, 2, 400, 0, 0, 1, 2, 1, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    auto c = copy_with(t.factor);
    c->header.display.wide_width = t.wide;
    c->header.display.depth_plane = t.depth_plane;
    gl_renderer_set_native_depth_view(t.depth_view);
    gl_renderer_set_native_wireframe(t.wireframe);
    // The noted settings are what creation compares against, so they must be in place before the
    // create call.
    native_work_item_note_settings(t.last_view, t.last_wire);
    NativeWorkItem* item = native_work_item_create(1, *c, *h, t.previous, nullptr, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->discontinuity, t.cut);
    // Wireframe forces the depth view to 0, and the comparison uses that result. With view 3
    // requested, wireframe on and last view 0 there is no cut, while last view 2 gives one.
    if (t.wireframe) {
      EXPECT_EQ(item->depth_view, 0);
    }
    native_work_item_free(item);
  }
  gl_renderer_set_native_depth_view(0);
  gl_renderer_set_native_wireframe(0);
  native_work_item_note_settings(0, 0);
}

TEST(NativeWorkItem, GrowthKeepsOldArraysAndRefusesAfterAFailure) {
  auto h = history_with(0, 0, 0);
  auto c = copy_with(1);
  NativeWorkItem* item = native_work_item_create(1, *c, *h, 1, nullptr, false);
  ASSERT_NE(item, nullptr);
  NativeWorkOp* first = native_work_push_op(item, NATIVE_OP_COPY_QUAD);
  ASSERT_NE(first, nullptr);
  first->x = 77;
  // 39 more pushes make 40 ops. A pointer from an earlier push stays readable across growth until
  // the item is freed, but the current array is item->ops.
  for (int i = 1; i < 40; ++i) ASSERT_NE(native_work_push_op(item, NATIVE_OP_DRAW_PRIMITIVES), nullptr);
  EXPECT_EQ(first->x, 77);  // the retired array is still alive
  EXPECT_EQ(item->ops[0].x, 77);
  // Starting at 1 shows that the append really wrote the 0.
  uint32_t offset = 1;
  ASSERT_TRUE(native_byte_buffer_append(item, "abc", 3, &offset));
  EXPECT_EQ(offset, 0u);
  // A null source reserves the bytes without copying. The offset of 3 also shows that appends are
  // packed with no alignment padding.
  ASSERT_TRUE(native_byte_buffer_append(item, nullptr, 100, &offset));
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(memcmp(item->bytes, "abc", 3), 0);

  // Only 103 bytes are in use, so asking for 4096 more has to allocate, and that one allocation
  // fails. The failed flag then sticks, so a half-built item cannot go on growing.
  native_work_fail_allocations(1);
  EXPECT_FALSE(native_byte_buffer_append(item, nullptr, 4096, &offset));
  EXPECT_TRUE(item->failed);
  EXPECT_FALSE(native_byte_buffer_append(item, "x", 1, &offset));  // memory is back, still refused
  EXPECT_EQ(native_work_push_op(item, 0), nullptr);
  native_work_item_free(item);
}

TEST(NativeHistory, TargetLookups) {
  auto h = history_with(400, 240, 40);  // full width: 320
  // VRAM is 1024 columns wide: 1000 + 25 = 1025 runs past the edge and adds nothing, while 999 +
  // 25 = 1024 just fits.
  EXPECT_EQ(native_target_find_or_add(h.get(), 1000, 0, 25, 1), -1);
  EXPECT_EQ(native_target_find_or_add(h.get(), 999, 0, 25, 1), 0);
  const int full = native_target_find_or_add(h.get(), 0, 0, 320, 240);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(native_target_find_or_add(h.get(), 10, 10, 64, 64), full);  // inside a wider full-width target
  EXPECT_EQ(native_target_find_or_add(h.get(), 0, 0, 320, 240), full);  // exact match
  EXPECT_EQ(native_target_find_for_rect(h.get(), h->target_count, 10, 10, 64, 64), full);
  EXPECT_EQ(native_target_find_for_rect(h.get(), h->target_count, 0, 16, 320, 8), full);  // by column
  // The find call reports -1 on a miss and leaves the table alone, unlike find_or_add.
  EXPECT_EQ(native_target_find_for_rect(h.get(), h->target_count, 900, 300, 8, 8), -1);
  // Targets 2 to 63 sit at x 402 to 463, y 300, outside the full-width target and apart from each
  // other, so each takes a new slot until all 64 are used.
  for (uint32_t i = h->target_count; i < 64; ++i)
    ASSERT_EQ(native_target_find_or_add(h.get(), 400 + i, 300, 1, 1), int(i));
  EXPECT_EQ(native_target_find_or_add(h.get(), 900, 400, 2, 2), -1);  // the 65th
}

TEST(NativeHistory, SurfacesSharedPrivateAndStaged) {
  auto h = history_with(400, 240, 40);
  std::vector<uint32_t> vram(1024 * 512);
  // Each word holds its own index, so a pixel tells where it came from: row 100, column 0 is
  // 102400.
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint32_t(i);
  const int top = native_target_find_or_add(h.get(), 0, 0, 320, 100);
  const int bottom = native_target_find_or_add(h.get(), 0, 100, 320, 100);
  auto c = copy_with(1);
  NativeWorkItem* item = native_work_item_create(1, *c, *h, 1, nullptr, false);
  ASSERT_NE(item, nullptr);
  // Acquiring rows stages uploads into this item, so it must be set first.
  h->work_item = item;

  ASSERT_TRUE(native_texture_rows_acquire(h.get(), uint32_t(top), vram.data()));
  ASSERT_EQ(h->surface_count, 1u);
  EXPECT_EQ(h->targets[top].pixels[40 + 5], vram[5]);  // row 0 at the margin
  ASSERT_EQ(item->op_count, 1u);  // the surface staged once as pass target 1
  EXPECT_EQ(item->ops[0].kind, NATIVE_OP_WRITE_IMAGE);
  EXPECT_EQ(item->ops[0].target, 1u);
  // The first upload covers the whole surface, 400 columns by 512 rows, though the target itself
  // has only 100 rows.
  EXPECT_EQ(item->ops[0].w, 400);
  EXPECT_EQ(item->ops[0].h, 512);

  // The second target of the column shares the surface; its missing rows
  // are filled and uploaded one write_image each.
  ASSERT_TRUE(native_texture_rows_acquire(h.get(), uint32_t(bottom), vram.data()));
  EXPECT_EQ(h->surface_count, 1u);
  EXPECT_EQ(item->op_count, 1u + 100u);
  EXPECT_EQ(item->ops[1].y, 100);
  EXPECT_EQ(item->ops[1].h, 1);
  EXPECT_EQ(h->targets[bottom].pixels, h->targets[top].pixels + 100 * 400);
  ASSERT_TRUE(native_texture_rows_acquire(h.get(), uint32_t(bottom), vram.data()));
  EXPECT_EQ(item->op_count, 101u);  // resident: nothing again

  // Making the surface private again re-points both targets.
  uint32_t* previous = nullptr;
  // The call hands back a buffer in previous that the caller must free. By then both targets must
  // point into the surface's current pixels, with the contents carried over.
  ASSERT_TRUE(native_vram_bank_make_private(h.get(), 0, &previous));
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(h->targets[top].pixels, h->surfaces[0].pixels);
  EXPECT_EQ(h->targets[bottom].pixels, h->surfaces[0].pixels + 100 * 400);
  EXPECT_EQ(h->targets[bottom].pixels[40], vram[100 * 1024]);
  free(previous);

  // A work item that still holds the surface from the last frame gets no upload.
  NativeWorkItem* next = native_work_item_create(2, *c, *h, 1, item, false);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(native_work_stage_vram_rows(next, 1, 400, h->surfaces[0].pixels, nullptr));
  EXPECT_EQ(next->op_count, 0u);
  EXPECT_EQ(next->native_width[1], 400);
  next->no_carry = 1;
  next->native_width[2] = 0;
  // Pass target 80 is refused with false instead of being staged.
  EXPECT_FALSE(native_work_stage_vram_rows(next, 80, 400, h->surfaces[0].pixels, nullptr));
  native_work_item_free(next);

  // Without a base, what the last published item left with the worker:
  // carried at its size only, and not once the worker's targets went.
  native_work_item_hold_targets(item);
  struct Case {
    const char* name;
    uint32_t width;
    bool release;
    uint32_t ops;
  } cases[] = {{"held", 400, false, 0}, {"another width", 320, false, 1}, {"targets released", 400, true, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The release cannot be undone for later rows, so this case has to stay last.
    if (k.release) native_targets_release_all();
    NativeWorkItem* later = native_work_item_create(3, *c, *h, 1, nullptr, false);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(native_work_stage_vram_rows(later, 1, k.width, h->surfaces[0].pixels, nullptr));
    EXPECT_EQ(later->op_count, k.ops);
    native_work_item_free(later);
  }
  native_work_item_hold_targets(nullptr);

  // A look-ahead base made before the worker's targets went holds none of
  // them either: the item built on it stages its rows again.
  NativeWorkItem* stale = native_work_item_create(4, *c, *h, 1, item, true);
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->carried[1], 0u);
  ASSERT_TRUE(native_work_stage_vram_rows(stale, 1, 400, h->surfaces[0].pixels, nullptr));
  EXPECT_EQ(stale->op_count, 1u);
  native_work_item_free(stale);

  // Unhook the item before freeing it, so the history holds no dangling pointer when it is
  // released.
  h->work_item = nullptr;
  native_work_item_free(item);
  native_history_release(h.get());
}

}  // namespace
