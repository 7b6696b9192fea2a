// Recipes, target recipes and compiled VRAM operations on small synthetic
// histories: appends and every abandon reason with its ring record, snapshot
// sharing and copy on write, retirement hints, recipe comparison, recipe
// begins and transfers, and the VRAM operations' special cases.
#include <string.h>

#include <cmath>

#include <functional>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/compile/native_compile_state.h"
#include "render/native_gpu/compile/native_prepared_draw.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"
#include "render/native_gpu/compile/native_wave.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/compile/native_work_push.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

// A compile history with its images, source copy and (optionally) a work
// item, and the compile state over them.
struct Rig {
  std::unique_ptr<NativeHistory> h = std::make_unique<NativeHistory>();
  std::unique_ptr<NativeSourceCopy> src = std::make_unique<NativeSourceCopy>();
  // The same 1024 x 512 VRAM held twice, as 32-bit and as 16-bit texels. A test that writes a
  // texel by hand and reads both sides has to set both, as the masked fill case does.
  std::vector<uint32_t> v32 = std::vector<uint32_t>(1024 * 512);
  std::vector<uint16_t> v16 = std::vector<uint16_t>(1024 * 512);
  NativeWorkItem* item = nullptr;
  NativeCompile c{};
  // The compile state holds raw pointers into the rig's own buffers, so the buffers have to exist
  // before it is filled in and must not be resized afterwards. A non-zero `wide` also sets the
  // wide height to 240; 400 with a margin of 40 describes a 320-wide target with 40 extra columns
  // on both sides.
  explicit Rig(bool with_item = false, uint16_t wide = 0, uint16_t margin = 0) {
    memset(h.get(), 0, sizeof(NativeHistory));
    memset(src.get(), 0, sizeof(NativeSourceCopy));
    // Target indices start at 0, so the zeroed history would name the first target as current; -1
    // names none.
    h->current_target = -1;
    h->wide_width = wide, h->wide_height = wide ? 240 : 0, h->margin = margin;
    if (with_item) {
      item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
      h->work_item = item;
    }
    c.source = src.get();
    c.history = h.get();
    c.item = item;
    c.vram32 = v32.data();
    c.vram16 = v16.data();
    native_reference_target_init(&c.vram_target, c.vram32, c.vram16, nullptr, 1024, 512);
    native_reference_init(&c.reference, src.get(), &c.vram_target, c.vram16);
    c.reference.work_item = item;
  }
  // The history's holdings are released while the history object itself is still alive, as the
  // unique_ptr frees that memory after this body. `item` is null in a rig built without one, and
  // is passed on as it is.
  ~Rig() {
    native_history_release(h.get());
    free(c.copy32), free(c.copy16);
    native_work_item_free(item);
  }
  uint32_t target(uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
    // Asking for a rectangle that is already a target gives that target's index again. EXPECT
    // stands here because an ASSERT cannot be used in a function that returns a value.
    const int t = native_target_find_or_add(h.get(), x, y, w, hh);
    EXPECT_GE(t, 0);
    return uint32_t(t);
  }
  // A borrowed pointer, null when the target has no recipe. Fetch it again after an append: the
  // append may have put a private copy in its place or abandoned the recipe.
  NativeRecipe* recipe(uint32_t t) { return h->targets[t].recipe; }
  uint32_t op(const SourceCommitNativeOperation& o) {
    // Each operation gets a version one above the last, so the spans it writes can be told from
    // older ones. The tests compare span versions with op_counter right after the call.
    c.version = ++h->op_counter;
    return native_compile_vram_op(&c, o);
  }
};

GpuSemanticVertex vertex(int32_t x, int32_t y, int32_t u = 0, int32_t v = 0) {
  GpuSemanticVertex out{};
  // Positions and texture coordinates are 16.16 fixed point: x = 4 is stored as 0x40000.
  out.x = x << 16, out.y = y << 16, out.u = u << 16, out.v = v << 16;
  out.r = out.g = out.b = 0x40;
  return out;
}

// A two-triangle quad over (x, y, w, h), textured from page (px, py) in
// 15-bit colour over texels (0, 0)..(tw, th) when `textured`.
SourceCommitNativeOperation quad(int32_t x, int32_t y, int32_t w, int32_t h, bool textured = false, int px = 10,
                                 int py = 0, int32_t tw = 16, int32_t th = 16) {
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
  GpuSemanticDraw& d = op.semantic;
  // The drawing area's right and bottom are inclusive, so this is the whole of VRAM. Tests that
  // need a draw to miss a target must narrow the area as well as move the quad.
  d.draw_right = 1023, d.draw_bottom = 511;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = 2;
  d.textured = textured;
  d.page_x = int16_t(px), d.page_y = int16_t(py), d.depth = 2;
  // The same page again in packed form: page x in bits 0 to 3, page y in bit 4, depth from bit 7.
  // Page (10, 0) at depth 2 gives 10 | 256 = 0x10A. A test that changes page or depth afterwards
  // has to keep both forms in step.
  d.texpage = uint16_t(px | py << 4 | 2 << 7);
  const GpuSemanticVertex a = vertex(x, y, 0, 0), b = vertex(x + w, y, tw, 0), c = vertex(x, y + h, 0, th),
                          e = vertex(x + w, y + h, tw, th);
  // The two triangles share the edge from b to c, so together they cover the rectangle once.
  d.triangles[0] = {0, 2, {a, b, c}};
  d.triangles[1] = {1, 2, {c, b, e}};
  return op;
}

const NativeRetireRecord& last_retired() {
  uint64_t n = 0;
  const NativeRetireRecord* ring = native_retire_ring(&n);
  // `n` counts the retirements since the process started, not the slots in use, so the newest
  // record is at (n - 1) modulo the ring size: after 40 retirements in 32 slots it is slot 7. Call
  // this only after something was retired, as n = 0 would wrap. The reference is to a ring slot
  // that later retirements reuse.
  return ring[(n - 1) % NATIVE_RETIRE_RING];
}

// Fields not set here stay zero: a copy reads from (0, 0) unless source_x and source_y are set,
// and both mask flags are off.
SourceCommitNativeOperation vram(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  SourceCommitNativeOperation op{};
  op.kind = kind, op.x = x, op.y = y, op.width = w, op.height = h;
  return op;
}

TEST(NativeRecipe, Appends) {
  {
    SCOPED_TRACE("a draw whose area misses the target changes nothing");
    Rig r;
    const uint32_t t = r.target(0, 0, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    SourceCommitNativeOperation d = quad(100, 100, 20, 20);
    // The quad lies outside the 64 x 64 target already, but the default drawing area covers it.
    // Moving the area's corner to (100, 100) makes the area miss the target too.
    d.semantic.draw_left = 100, d.semantic.draw_top = 100;
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_EQ(r.recipe(t)->draw_count, 0u);
  }
  {
    SCOPED_TRACE("the 16,384th draw is taken, the next abandons with draw_capacity");
    Rig r;
    const uint32_t t = r.target(0, 0, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    const SourceCommitNativeOperation d = quad(4, 4, 8, 8);
    // The count is the exact limit, so the loop must end with the recipe still in place; one
    // append more is the first to be refused.
    for (int i = 0; i < 16384; ++i) native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_EQ(r.recipe(t)->draw_count, 16384u);
    // Translated into the target: the drawing offset folded in.
    EXPECT_EQ(r.recipe(t)->draws[0].semantic.triangles[0].v[0].x, 4 << 16);
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    EXPECT_EQ(r.recipe(t), nullptr);
    EXPECT_STREQ(last_retired().reason, "draw_capacity");
    // The record counts the draws the recipe held when it was given up, without the one that was
    // refused.
    EXPECT_EQ(last_retired().draws, 16384u);
  }
  {
    SCOPED_TRACE("a texture page at x 960, 256 wide, is tested in both pieces");
    Rig r;
    // Columns 960 to 1215 wrap into 960..1023 and 0..191. The first target, at columns 100 to 115,
    // meets just the wrapped piece; the second meets neither. A test of the unwrapped range alone
    // would miss the first.
    const uint32_t inside = r.target(100, 0, 16, 16), outside = r.target(600, 300, 16, 16);
    native_recipe_begin_clear(r.h.get(), inside, 0);
    native_recipe_begin_clear(r.h.get(), outside, 0);
    for (uint32_t t : {inside, outside}) {
      NativeRecipe* rec = r.recipe(t);
      // A zeroed snapshot made by hand, with the recipe as its one holder. Its version is 0, so
      // any later stamp on a sampled span makes it stale.
      rec->vram = static_cast<NativeVramSnapshot*>(calloc(1, sizeof(NativeVramSnapshot)));
      rec->vram->references = 1;
    }
    // The result is 0 although no span has been written: a page that overlaps the recipe's own
    // target does not count as current.
    EXPECT_EQ(native_recipe_snapshot_current(r.recipe(inside), &r.h->targets[inside], r.h.get(), 960, 0, 256, 256), 0);
    EXPECT_EQ(native_recipe_snapshot_current(r.recipe(outside), &r.h->targets[outside], r.h.get(), 960, 0, 256, 256),
              1);
    // Versions are kept per row and per span of 64 columns: column 150 / 64 is span 2. The coarser
    // band holding row 10 is stamped as well, because a reader may look at the band first and skip
    // rows under an old one.
    r.h->span_version[10][2] = r.h->band_version[0][2] = 5;  // texel (150, 10): the wrapped piece
    EXPECT_EQ(native_recipe_snapshot_current(r.recipe(outside), &r.h->targets[outside], r.h.get(), 960, 0, 256, 256),
              0);
  }
  {
    SCOPED_TRACE("a textured draw sampling its own target abandons with target_feedback");
    Rig r;
    const uint32_t t = r.target(640, 0, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    // Page x 10 begins at column 640, the target's own left edge, so the 16 x 16 texels sampled at
    // rows 0 to 15 all lie inside the target being drawn.
    native_recipe_append(r.h.get(), t, quad(650, 10, 16, 16, true, 10, 0), r.src.get(), r.v16.data(), false, nullptr);
    EXPECT_EQ(r.recipe(t), nullptr);
    EXPECT_STREQ(last_retired().reason, "target_feedback");
    EXPECT_EQ(last_retired().detail >> 32, 0u);  // row 0
  }
  {
    SCOPED_TRACE("draws sampling unchanged VRAM share a snapshot; a write in a sampled span takes a new one");
    Rig r;
    // The target sits at row 256, below the texture page's rows 0 to 255. At row 0 and column 640
    // the draw would be abandoned as feedback before any snapshot sharing could be seen.
    const uint32_t t = r.target(0, 256, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    const SourceCommitNativeOperation d = quad(0, 256, 16, 16, true, 10, 0);
    r.h->op_counter = 1;
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    NativeRecipe* rec = r.recipe(t);
    ASSERT_EQ(rec->draw_count, 2u);
    EXPECT_EQ(rec->snapshot_count, 1u);
    EXPECT_EQ(rec->draws[0].snapshot, rec->draws[1].snapshot);
    // Column 644, row 5 is texel (4, 5) of page 10, within the 16 x 16 the draw samples.
    r.v16[5 * 1024 + 644] = 0x1234;  // a texel the draw samples
    // A write by hand has to be stamped by hand: 644 / 64 is span 10. The counter goes from 1 to 2
    // for the write and then to 3, so that the next append comes strictly after it. Without the
    // stamps the third draw would go on sharing the first snapshot.
    r.h->span_version[5][10] = r.h->band_version[0][10] = ++r.h->op_counter;
    ++r.h->op_counter;
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    // `rec` is still good here: the recipe has one holder, so appends change it in place instead
    // of copying it.
    EXPECT_EQ(rec->snapshot_count, 2u);
    EXPECT_NE(rec->draws[2].snapshot, rec->draws[1].snapshot);
    // The snapshot is indexed like VRAM itself, 1024 texels to a row, not relative to the texture
    // page.
    EXPECT_EQ(rec->draws[2].snapshot->texels[5 * 1024 + 644], 0x1234);
  }
  {
    SCOPED_TRACE("a private copy leaves the other holder's recipe, snapshot and batch intact");
    Rig r;
    const uint32_t t = r.target(0, 256, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    const SourceCommitNativeOperation d = quad(0, 256, 16, 16, true, 10, 0);
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    NativeRecipe* held = r.recipe(t);
    ASSERT_EQ(native_recipe_batch_make(&held->draws[0]), 1);
    // The second reference is what makes the recipe shared. The next append may not change it in
    // place and has to give the target a copy of its own.
    native_recipe_retain(held);
    NativeVramSnapshot* snap = held->draws[0].snapshot;
    NativeBatch* batch = held->draws[0].batch;
    native_recipe_append(r.h.get(), t, quad(8, 260, 4, 4), r.src.get(), r.v16.data(), false, nullptr);
    ASSERT_NE(r.recipe(t), held);
    EXPECT_EQ(r.recipe(t)->draw_count, 2u);
    EXPECT_EQ(held->draw_count, 1u);
    // The target's reference moved to the new copy, which leaves the one taken by this test.
    EXPECT_EQ(held->references, 1);
    EXPECT_EQ(held->draws[0].snapshot, snap);
    EXPECT_EQ(snap->references, 4);  // each recipe's current snapshot and its draw
    EXPECT_EQ(batch->references, 2);
    EXPECT_EQ(batch->length, 2u);
    // Freeing drops this holder's share and no more: the batch goes from 2 references to 1, and
    // the snapshot from 4 to 2, which are the copy's current snapshot and its first draw. The flat
    // second draw holds none.
    native_recipe_free(held);
    EXPECT_EQ(batch->references, 1);
    EXPECT_EQ(snap->references, 2);
  }
}

TEST(NativeRecipe, AFullRecipeGrowsOnceForWhatTheCompileCanStillAppend) {
  // The walk tells the recipes how many operations are left, this one
  // included; outside a compile the bound is 0 and the array doubles.
  struct Case {
    uint32_t operations;  // 0: no compile
    uint32_t appends, capacity_after_first, capacity_at_end;
  } cases[] = {{0, 40, 16, 64}, {40, 40, 64, 64}, {1000, 1000, 1024, 1024}, {20000, 300, 16384, 16384}};
  for (const Case& k : cases) {
    Rig r;
    const uint32_t t = r.target(0, 0, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    for (uint32_t i = 0; i < k.appends; ++i) {
      // The bound shrinks with the walk: with 40 operations it is 40 at the first append and 1 at
      // the last.
      native_recipe_set_append_bound(k.operations ? k.operations - i : 0);
      SourceCommitNativeOperation d = quad(4, 4, 8, 8);
      // The red byte numbers the draws, modulo 256, so that the check at the end can tell a draw
      // lost or moved when the array grew.
      d.semantic.triangles[0].v[0].r = uint8_t(i);
      native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
      if (i == 0) {
        EXPECT_EQ(r.recipe(t)->draw_capacity, k.capacity_after_first) << k.operations;
      }
    }
    // The bound belongs to no recipe or history, so it would outlast this rig and change how the
    // following tests' arrays grow.
    native_recipe_set_append_bound(0);
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_EQ(r.recipe(t)->draw_capacity, k.capacity_at_end) << k.operations;
    ASSERT_EQ(r.recipe(t)->draw_count, k.appends);
    for (uint32_t i = 0; i < k.appends; ++i)
      ASSERT_EQ(r.recipe(t)->draws[i].semantic.triangles[0].v[0].r, uint8_t(i)) << k.operations << " " << i;
  }
}

TEST(NativeRecipe, WholeTargetClearStartsANewRecipe) {
  for (const bool textured : {false, true}) {
    SCOPED_TRACE(textured ? "textured" : "flat");
    Rig r;
    const uint32_t t = r.target(0, 0, 64, 64);
    EXPECT_EQ(r.recipe(t), nullptr);
    // The target has no recipe yet, so there is nothing to append to. A flat quad over the whole
    // target fixes all of its content and can start one; a textured quad of the same size does
    // not.
    native_recipe_note_draw(r.h.get(), quad(0, 0, 64, 64, textured, 10, 0), r.src.get(), r.v16.data());
    if (textured) {
      EXPECT_EQ(r.recipe(t), nullptr);
      continue;
    }
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_EQ(r.recipe(t)->draw_count, 1u);
    // The kind is the clear value the recipe starts from, here 0. The covering quad is kept as the
    // first draw and is not turned into a clear colour.
    EXPECT_EQ(r.recipe(t)->kind, 0u);
  }
}

TEST(NativeRecipe, EveryAbandonReasonIsRecorded) {
  struct Case {
    const char* reason;
    // Runs after the recipe has begun and before the append. It may spoil the draw, the recipe or
    // the allocator, and leaves the append itself to the loop below.
    std::function<void(Rig&, uint32_t, SourceCommitNativeOperation&)> arrange;
  };
  // Each case arranges one obstacle for the same textured draw, which would otherwise be taken.
  // The snapshot count is set to the largest 32-bit value because the draw needs a new snapshot
  // and one more would wrap to 0.
  const Case cases[] = {
      {"native_view_effect", [](Rig&, uint32_t, SourceCommitNativeOperation& d) {
         d.semantic.native_tag |= NATIVE_DRAW_VIEW_EFFECT;
       }},
      {"motion_capacity", [](Rig& r, uint32_t t, SourceCommitNativeOperation&) {
         NativeRecipe* rec = r.recipe(t);
         rec->motion = static_cast<NativeMotionBindingEntry*>(native_array_reserve(
             nullptr, sizeof(NativeMotionBindingEntry), &rec->motion_capacity, 1024));
         // The count is set straight to the limit; making 1024 real bindings would need as many
         // motion resources.
         rec->motion_count = 1024;
       }},
      {"motion_binding", [](Rig&, uint32_t, SourceCommitNativeOperation& d) {
         d.motion.binding.motion.ref = {0x77, 1};  // not among the commit's motion resources
         d.motion.binding.triangle_count = 2;
       }},
      {"snapshot_count_overflow",
       [](Rig& r, uint32_t t, SourceCommitNativeOperation&) { r.recipe(t)->snapshot_count = 0xFFFFFFFFu; }},
      {"snapshot_allocation", [](Rig&, uint32_t, SourceCommitNativeOperation&) { native_recipe_fail_allocations(1); }},
      {"recipe_allocation", [](Rig& r, uint32_t t, SourceCommitNativeOperation&) {
         // The same single allocation failure is used as in the snapshot case. What differs is
         // sharing: a shared recipe has to be copied before the draw's snapshot is taken, so the
         // copy is the allocation that fails.
         native_recipe_retain(r.recipe(t));  // shared: the append must copy
         native_recipe_fail_allocations(1);
       }},
      {"motion_retain", [](Rig& r, uint32_t t, SourceCommitNativeOperation&) {
         NativeRecipe* rec = r.recipe(t);
         rec->motion = static_cast<NativeMotionBindingEntry*>(native_array_reserve(
             nullptr, sizeof(NativeMotionBindingEntry), &rec->motion_capacity, 1));
         rec->motion[0] = {0x99, 3, nullptr};  // a resource that cannot be acquired again
         rec->motion_count = 1;
         // Sharing forces a copy, and a copy must take its own hold on every motion resource
         // listed. The made-up entry cannot be acquired, so the copy is given up although memory
         // was available.
         native_recipe_retain(rec);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    Rig r;
    const uint32_t t = r.target(0, 256, 64, 64);
    // The hint is read when the recipe begins, so it must be set first. If the array were still to
    // be made, the one failing allocation could be the array and not the one the case names.
    r.h->targets[t].capacity_hint = 4;  // the draw array exists before the append
    native_recipe_begin_clear(r.h.get(), t, 0);
    NativeRecipe* before = r.recipe(t);
    SourceCommitNativeOperation d = quad(0, 256, 16, 16, true, 10, 0);
    k.arrange(r, t, d);
    // Read before the append, which drops the target's reference. In the unshared cases `before`
    // may be gone afterwards and must not be looked at.
    const bool shared = before->references > 1;
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    // The failure switch is not tied to a rig, so it is turned off before the next case builds its
    // own recipe.
    native_recipe_fail_allocations(0);
    EXPECT_EQ(r.recipe(t), nullptr);
    EXPECT_STREQ(last_retired().reason, k.reason);
    // In the shared cases the abandoned recipe lives on through the reference taken in `arrange`,
    // which is given back here.
    if (shared) native_recipe_free(before);
  }
}

TEST(NativeRecipe, RetirementMovesTheHintAndKeepsTheLast32) {
  struct Case {
    uint32_t hint, draws, expected;
  } cases[] = {{1000, 100, 775}, {50, 100, 100}, {0, 0, 0}};
  for (const Case& k : cases) {
    Rig r;
    const uint32_t t = r.target(0, 0, 64, 64);
    native_recipe_begin_clear(r.h.get(), t, 0);
    r.recipe(t)->draws = static_cast<NativeRecipeDraw*>(native_array_reserve(
        r.recipe(t)->draws, sizeof(NativeRecipeDraw), &r.recipe(t)->draw_capacity, k.draws));
    r.recipe(t)->draw_count = k.draws;
    r.h->targets[t].capacity_hint = k.hint;
    native_slot_retire_commit(&r.h->targets[t], 1, "test");
    EXPECT_EQ(r.h->targets[t].capacity_hint, k.expected) << k.hint << " " << k.draws;
  }
  Rig r;
  uint64_t before = 0;
  // The ring is shared by the whole process and earlier tests have written to it, so the counter
  // is read first and the checks use differences.
  native_retire_ring(&before);
  const uint32_t t = r.target(0, 0, 8, 8);
  for (uint16_t i = 0; i < 40; ++i) {
    native_recipe_begin_clear(r.h.get(), t, 0);
    r.h->targets[t].x = i;  // tells the records apart
    native_slot_retire_commit(&r.h->targets[t], i, "test");
  }
  uint64_t after = 0;
  const NativeRetireRecord* ring = native_retire_ring(&after);
  ASSERT_EQ(after - before, 40u);
  // Record n lies in slot n modulo 32. Of 40 records the first 8 have been overwritten, so the x
  // values still found run from 8 to 39.
  for (uint64_t n = after - 32; n < after; ++n) EXPECT_EQ(ring[n % 32].x, n - before) << n;
}

TEST(NativeRecipe, Equality) {
  Rig r;
  const uint32_t a = r.target(0, 0, 64, 64), b = r.target(0, 64, 64, 64);
  for (uint32_t t : {a, b}) native_recipe_begin_clear(r.h.get(), t, 0);
  // The two targets differ in y alone. Recipe and draws carry the position too, so it is levelled
  // here and again after the append; what is left to compare is the content.
  r.recipe(b)->y = 0;  // the same geometry as a
  for (uint32_t t : {a, b}) {
    SourceCommitNativeOperation d = quad(4, int32_t(r.h->targets[t].y) + 4, 8, 8);
    native_recipe_append(r.h.get(), t, d, r.src.get(), r.v16.data(), false, nullptr);
    r.recipe(t)->draws[0].target_y = 0;
    r.recipe(t)->draws[0].translation[1] = 0;
  }
  EXPECT_TRUE(native_recipe_equal(r.recipe(a), r.recipe(a)));
  EXPECT_TRUE(native_recipe_equal(r.recipe(a), r.recipe(b)));
  EXPECT_FALSE(native_recipe_equal(r.recipe(a), nullptr));
  r.recipe(b)->draws[0].semantic.triangles[0].v[0].r ^= 1;
  EXPECT_FALSE(native_recipe_equal(r.recipe(a), r.recipe(b)));
  // Flips the bit back, so that the wave record set next is the one remaining difference.
  r.recipe(b)->draws[0].semantic.triangles[0].v[0].r ^= 1;
  auto* wave = static_cast<NativeWaveRecord*>(calloc(1, sizeof(NativeWaveRecord)));
  wave->references = 1;
  // Recipe b takes over the single reference, so the test does not release it.
  r.recipe(b)->wave = wave;
  EXPECT_FALSE(native_recipe_equal(r.recipe(a), r.recipe(b)));
}

TEST(NativeTargetRecipes, BeginsAndTransfers) {
  {
    SCOPED_TRACE("capacity hints");
    // A hint is rounded up to a power of two when the recipe begins: 100 gives 128 and 13 gives
    // 16. A hint of 0 allocates nothing and leaves the array null until the first append.
    const uint32_t hints[][2] = {{100, 128}, {13, 16}, {0, 0}};
    for (const auto& k : hints) {
      Rig r;
      const uint32_t t = r.target(0, 0, 64, 64);
      r.h->targets[t].capacity_hint = k[0];
      native_recipe_begin_clear(r.h.get(), t, 0);
      EXPECT_EQ(r.recipe(t)->draw_capacity, k[1]) << k[0];
      EXPECT_EQ(r.recipe(t)->draws == nullptr, k[1] == 0);
    }
  }
  {
    SCOPED_TRACE("a whole-VRAM fill gives every target a clear recipe of its colour");
    Rig r;
    const uint32_t a = r.target(0, 0, 320, 240), b = r.target(640, 256, 64, 64);
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 1024, 512);
    f.fill = 0x801F;
    native_recipe_transfer(r.h.get(), f, nullptr);
    for (uint32_t t : {a, b}) {
      ASSERT_NE(r.recipe(t), nullptr);
      // The fill's 5-bit red of 31 becomes 31 << 3 = 0xF8 in the low byte of the 32-bit clear
      // colour.
      EXPECT_EQ(r.recipe(t)->kind, 0xFF0000F8u);
      // Id 0 marks a recipe that does not start from a snapshot of the target's surface.
      EXPECT_EQ(r.recipe(t)->snapshot_id, 0u);
    }
  }
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "half a full-width target filled with check-mask drops the recipe"
                       : "half a full-width target filled begins a snapshot recipe");
    // A snapshot recipe needs a work item, since it pushes the operation that saves the surface,
    // and a full-width target, which 400 with margins of 40 makes of 320 x 240.
    Rig r(true, 400, 40);
    const uint32_t t = r.target(0, 0, 320, 240);
    native_recipe_begin_clear(r.h.get(), t, 0);
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 160, 240);
    // With check-mask the texels kept depend on what is in VRAM, so the result is not given by the
    // fill alone and the recipe cannot be continued.
    f.check_mask = check;
    native_recipe_transfer(r.h.get(), f, nullptr);
    if (check) {
      EXPECT_EQ(r.recipe(t), nullptr);
      continue;
    }
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_NE(r.recipe(t)->snapshot_id, 0u);
    EXPECT_EQ(r.item->ops[r.item->op_count - 1].kind, NATIVE_OP_SNAPSHOT_TARGET);
  }
  for (const bool set : {false, true}) {
    SCOPED_TRACE(set ? "a target copy with set-mask leaves no recipe" : "a target copy shares the recipe");
    Rig r;
    const uint32_t src = r.target(0, 0, 320, 240), dst = r.target(0, 256, 320, 240);
    native_recipe_begin_clear(r.h.get(), src, 0x11);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 0, 256, 320, 240);
    cp.set_mask = set;
    NativeRecipeSaved saved;
    // The recipes are saved before the transfer so that the copy reads them as they were, even
    // where source and destination targets change during it. The saved set keeps its holds until
    // it is released, which has to come after the transfer.
    native_recipe_transfer_save(r.h.get(), &saved);
    native_recipe_transfer(r.h.get(), cp, &saved);
    native_recipe_transfer_release(&saved);
    // The destination takes the source's draws (its own copy once the
    // derived content of the copy is written into it).
    if (set) {
      EXPECT_EQ(r.recipe(dst), nullptr);
      continue;
    }
    ASSERT_NE(r.recipe(dst), nullptr);
    EXPECT_EQ(r.recipe(dst)->kind, 0x11u);
    // The bitmap of derived texels uses VRAM coordinates: row 300 lies in the destination's rows
    // 256 to 495, but would be outside a 240-row target counted from 0.
    EXPECT_TRUE(native_bitmap_test(&r.recipe(dst)->derived, 10, 300));
  }
  {
    SCOPED_TRACE("a copy that wraps at column 1024 retires targets at the left edge");
    Rig r;
    const uint32_t left = r.target(0, 100, 16, 16), other = r.target(500, 100, 16, 16);
    for (uint32_t t : {left, other}) native_recipe_begin_clear(r.h.get(), t, 0);
    // Columns 1000 to 1039 wrap, so the last 16 land on columns 0 to 15, exactly the left target.
    // The unwrapped part starts well right of the other target, whose recipe stays.
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 1000, 100, 40, 16);
    cp.source_x = 200, cp.source_y = 300;
    native_recipe_transfer(r.h.get(), cp, nullptr);
    EXPECT_EQ(r.recipe(left), nullptr);
    EXPECT_STREQ(last_retired().reason, "target_copy");
    EXPECT_NE(r.recipe(other), nullptr);
  }
  {
    SCOPED_TRACE("two snapshot begins of one target keep only the newer recipe");
    Rig r(true, 400, 40);
    const uint32_t t = r.target(0, 0, 320, 240), u = r.target(0, 256, 320, 240);
    native_recipe_begin_snapshot(r.h.get(), t);
    NativeRecipe* first = r.recipe(t);
    // The id is copied now because `first` may be freed by the second begin, which takes it away
    // from both targets that hold it.
    const uint64_t first_id = first->snapshot_id;
    native_recipe_retain(first);
    // The retain above pays for this second holder. A begin that looked at its own target alone
    // would leave u on a snapshot that is no longer t's newest.
    r.h->targets[u].recipe = first;  // another target holding t's older snapshot recipe
    native_recipe_begin_snapshot(r.h.get(), t);
    ASSERT_NE(r.recipe(t), nullptr);
    EXPECT_GT(r.recipe(t)->snapshot_id, first_id);
    EXPECT_EQ(r.recipe(u), nullptr);
  }
}

TEST(NativeVramOps, SpecialCases) {
  {
    SCOPED_TRACE("a 16 x 16 fill at (1016, 0) wraps and gives two rectangle fills");
    Rig r(true);
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, 1016, 0, 16, 16);
    f.fill = 0x7C00;
    ASSERT_EQ(r.op(f), 0u);
    // One row below the fill and the columns just outside both pieces are sampled too, so a fill
    // that runs over by one texel is noticed.
    for (uint32_t y = 0; y < 17; ++y)
      for (uint32_t x : {1015u, 1016u, 1023u, 0u, 7u, 8u}) {
        const bool in = y < 16 && (x >= 1016 || x < 8);
        EXPECT_EQ(r.v16[y * 1024 + x], in ? 0x7C00 : 0) << x << "," << y;
        EXPECT_EQ(r.v32[y * 1024 + x], in ? native_colour32(0x7C00) : 0u);
      }
    ASSERT_EQ(r.item->op_count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const NativeWorkOp& o = r.item->ops[i];
      EXPECT_EQ(o.kind, NATIVE_OP_COPY_QUAD);
      EXPECT_EQ(o.source, NATIVE_WORK_SOURCE_NONE);
      EXPECT_EQ(o.w, 8);
      EXPECT_EQ(o.h, 16);
    }
    EXPECT_EQ(r.item->ops[0].x, 1016);
    EXPECT_EQ(r.item->ops[1].x, 0);
    // Column 1016 is in span 15 and column 0 in span 0. Both pieces carry the version of this
    // operation, while row 16, just under the fill, keeps 0.
    EXPECT_EQ(r.h->span_version[15][15], r.h->op_counter);
    EXPECT_EQ(r.h->span_version[15][0], r.h->op_counter);
    EXPECT_EQ(r.h->span_version[16][0], 0u);
    // 0x8001 has bits 15 and 0 set, the same two spans of 64 columns.
    EXPECT_EQ(r.item->row_marks[3], 0x8001);
  }
  {
    SCOPED_TRACE("with check-mask a masked texel keeps its value, and its op is still pushed");
    Rig r(true);
    // Bit 15 is the mask bit, so texel 0 is protected and texel 1, still zero, is not.
    r.v16[0] = 0x8001, r.v32[0] = native_colour32(0x8001);
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 2, 1);
    f.fill = 0x0002, f.check_mask = 1;
    ASSERT_EQ(r.op(f), 0u);
    EXPECT_EQ(r.v16[0], 0x8001);
    EXPECT_EQ(r.v16[1], 0x0002);
    EXPECT_EQ(r.item->op_count, 1u);  // two 1 x 1 fills merged
    // The width of 2 takes in the protected texel: the operation is not trimmed to what the CPU
    // image let through.
    EXPECT_EQ(r.item->ops[0].w, 2);
    EXPECT_EQ(r.item->ops[0].copy_flags, 2u);
  }
  {
    SCOPED_TRACE("a copy of 320 x 240 from (0, 0) to (0, 256)");
    Rig r(true);
    // The first row counts its own columns, so a copied texel tells which column it came from; the
    // other rows stay zero.
    for (uint32_t i = 0; i < 320; ++i) r.v16[i] = uint16_t(i), r.v32[i] = native_colour32(i);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 0, 256, 320, 240);
    ASSERT_EQ(r.op(cp), 0u);
    EXPECT_EQ(r.v16[256 * 1024 + 319], 319);
    // The barrier that keeps later reads on the pre-copy targets, then one
    // rectangle op per row, merged down into one.
    ASSERT_EQ(r.item->op_count, 2u);
    EXPECT_EQ(r.item->ops[0].kind, NATIVE_OP_COPY_TO_HISTORY);
    EXPECT_EQ(r.item->ops[1].h, 240);
    EXPECT_EQ(r.item->ops[1].sy, 0.f);
  }
  {
    SCOPED_TRACE("out-of-range sizes fail with 27");
    Rig r;
    // One past the limits of 1024 columns and 512 rows. The copy below is small enough, but its
    // source row 512 is the first one outside VRAM.
    EXPECT_EQ(r.op(vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 1025, 1)), NATIVE_BLOCKER_VRAM_OPERATION);
    EXPECT_EQ(r.op(vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 1, 513)), NATIVE_BLOCKER_VRAM_OPERATION);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 0, 0, 8, 8);
    cp.source_y = 512;
    EXPECT_EQ(r.op(cp), NATIVE_BLOCKER_VRAM_OPERATION);
  }
  {
    SCOPED_TRACE("an upload whose resource cannot be viewed fails with 7 and its reference");
    Rig r;
    SourceCommitNativeOperation up = vram(OD_RENDER_NATIVE_VRAM_UPLOAD, 0, 0, 4, 4);
    // A reference to no existing resource. The blocker reports its first word, so the source copy
    // tells which resource stopped the compile.
    up.pixels.ref = {0xDEAD, 9};
    EXPECT_EQ(r.op(up), NATIVE_BLOCKER_VIEW_UNAVAILABLE);
    EXPECT_EQ(r.src->blocker.key[0], 0xDEADu);
  }
  {
    SCOPED_TRACE("the sixteenth alias of one source target is dropped");
    Rig r(false, 400, 40);
    const uint32_t s = r.target(0, 0, 320, 240);
    for (uint16_t i = 0; i < 16; ++i) {
      // Each copy takes a 16-row strip of the same target to a place of its own, so none of them
      // can replace an earlier alias.
      SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 400, uint16_t(i * 16), 320, 16);
      cp.source_x = 0, cp.source_y = uint16_t(i * 8);
      cp.semantic.field_wave = 1;
      ASSERT_EQ(r.op(cp), 0u);
    }
    // The list holds 15. The sixteenth copy still succeeds and is just not recorded; the last
    // entry is number 14, whose fourth value, the destination row, is 14 * 16 = 224.
    EXPECT_EQ(r.h->targets[s].alias_count, 15);
    EXPECT_EQ(r.h->targets[s].aliases[14][3], 14 * 16);
    EXPECT_EQ(r.h->target_count, 1u);
  }
  {
    SCOPED_TRACE("coverage follows a copy of covered texels and is cleared by a write");
    Rig r;
    // The corners are inclusive, so this marks 8 x 8 texels, the same block the copy then moves.
    native_dirty_bitmap_mark(&r.h->native_coverage, 0, 0, 7, 7);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 100, 100, 8, 8);
    ASSERT_EQ(r.op(cp), 0u);
    EXPECT_TRUE(native_bitmap_test(&r.h->native_coverage, 107, 107));
    // The fill clears the coverage of the source block alone. The copied block at (100, 100) does
    // not depend on it any more and stays covered.
    ASSERT_EQ(r.op(vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 8, 8)), 0u);
    EXPECT_FALSE(native_bitmap_test(&r.h->native_coverage, 0, 0));
    EXPECT_TRUE(native_bitmap_test(&r.h->native_coverage, 100, 100));
  }
}

TEST(NativeWorkPush, RectanglesAndTexelsMerge) {
  // The item is on the stack, so the test frees its two arrays itself and does not hand the item
  // to native_work_item_free.
  NativeWorkItem item{};
  // Two rectangle fills tiling rows become one op; a gap starts another.
  ASSERT_TRUE(native_work_push_rect(&item, 1, 0, 0, 8, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, 5, 0));
  // This piece continues the first along the row and makes it 16 wide. Only then does the next row
  // match it in x and width and extend it downwards to 16 x 2.
  ASSERT_TRUE(native_work_push_rect(&item, 1, 8, 0, 8, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, 5, 0));
  ASSERT_TRUE(native_work_push_rect(&item, 1, 0, 1, 16, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, 5, 0));
  EXPECT_EQ(item.op_count, 1u);
  EXPECT_EQ(item.ops[0].w, 16);
  EXPECT_EQ(item.ops[0].h, 2);
  // Row 2 is skipped, so this rectangle does not touch the operation above it.
  ASSERT_TRUE(native_work_push_rect(&item, 1, 0, 3, 16, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, 5, 0));
  EXPECT_EQ(item.op_count, 2u);
  // Published ops are never merged into.
  item.published = 2;
  // Row 4 would continue row 3, but that operation is among the two already published, and
  // changing it could miss or upset whoever has read it.
  ASSERT_TRUE(native_work_push_rect(&item, 1, 0, 4, 16, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, 5, 0));
  EXPECT_EQ(item.op_count, 3u);
  // Texel writes along two rows become one 2 x 2 write.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) ASSERT_TRUE(native_work_push_texel_write(&item, 0, 10 + x, y, uint32_t(x + y), 1));
  EXPECT_EQ(item.op_count, 4u);
  EXPECT_EQ(item.ops[3].kind, NATIVE_OP_WRITE_IMAGE);
  EXPECT_EQ(item.ops[3].w, 2);
  EXPECT_EQ(item.ops[3].h, 2);
  free(item.ops);
  free(item.bytes);
}

}  // namespace

namespace {

// A wave-tagged quad of entry e of the grid (row e / 20, column e % 20) at
// its place in target (0, 0), sampling the copy of the target at (512, 0).
SourceCommitDraw wave_entry(uint32_t e) {
  // Entry 281 is row 14, column 1: a quad at (16, 224) sampling the copy at (528, 224).
  const int32_t r = int32_t(e / 20), k = int32_t(e % 20);
  SourceCommitNativeOperation op = quad(16 * k, 16 * r, 16, 16, true, 8, 0);
  // The quad's texture coordinates start at 0 for any place, so they are shifted by the entry's
  // own offset in the grid.
  for (GpuSemanticTriangle& t : op.semantic.triangles)
    for (GpuSemanticVertex& v : t.v) v.u += (16 * k) << 16, v.v += (16 * r) << 16;
  SourceCommitDraw d;
  EXPECT_TRUE(native_prepared_draw_from_semantic(op.semantic, &d));
  // Tag and entry number go on the prepared draw, after the conversion that fills it.
  d.wave_tag = 1;
  d.wave_entry = uint16_t(e);
  return d;
}

struct WaveRig : Rig {
  uint32_t t;
  WaveRig() : Rig(true, 400, 40) {
    t = target(0, 0, 320, 240);
    alias();
  }
  // The game copies the grid's picture away before it draws the grid; a
  // completed table forgets the copy.
  void alias() {
    NativeTarget& T = h->targets[t];
    // Source corner, copy corner, then size: 20 columns and 17 rows of 16 texels give 320 x 272.
    // Column 512 is page x 8, the page the entries sample.
    const uint16_t alias[6] = {0, 0, 512, 0, 320, 272};  // the game's copy of the grid
    memcpy(T.aliases[0], alias, sizeof(alias));
    T.alias_count = 1;
  }
  uint32_t draw(uint32_t e) { return native_wave_draw(h.get(), t, wave_entry(e), src.get()); }
};

// The record drawn as span quads: rows without a self copy first, each
// span cut where the self copy's window begins and ends (its source rows
// following the cut), then the rows with one, whole.
TEST(NativeWave, RenderCutsFirstPassSpansAtTheWindow) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "a self copy over rows 8..23" : "no self copy");
    auto* w = static_cast<NativeWaveRecord*>(calloc(1, sizeof(NativeWaveRecord)));
    w->references = 1, w->wide_width = 400, w->margin = 40;
    if (window) {
      // In the layout of an alias, the fourth value is the destination row and the last the
      // height, so the window covers rows 8 to 23.
      const uint16_t copy[6] = {0, 100, 0, 8, 320, 16};
      memcpy(w->self_copy, copy, sizeof(copy));
      w->self_copy_present = 1;
    }
    w->current.first = 0, w->current.count = 2, w->current.rows = NATIVE_WAVE_ROWS;
    w->current.x[0] = 0, w->current.x[1] = 16;
    // A row from 0 to 32 without a self copy, then one from 40 to 56 with it. The sixth value
    // makes that difference.
    w->current.row[0] = NativeWaveRow{0, 32, 0, 0, 100, 0, 1};
    w->current.row[1] = NativeWaveRow{40, 56, 40, 0, 100, 1, 1};
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    ASSERT_TRUE(native_wave_render(item, 3, w, 1.0f));
    ASSERT_EQ(item->op_count, 2u);
    EXPECT_EQ(item->ops[0].kind, NATIVE_OP_COPY_TO_HISTORY);
    const NativeWorkOp& quads = item->ops[1];
    ASSERT_EQ(quads.kind, NATIVE_OP_COPY_QUADS);
    // Two rows of two columns give 4 quads. The window cuts the first row at 8 and 24 into pieces
    // of 8, 16 and 8 rows, so it gives 6 quads and the total is 8.
    ASSERT_EQ(quads.count, window ? 8u : 4u);
    // The operation stores an offset and a count; the rectangles themselves lie in the item's byte
    // array.
    const auto* q = reinterpret_cast<const NativeCopyRect*>(item->bytes + quads.byte_offset);
    float first_rows = 0;
    std::vector<float> cuts;
    // The last two quads are the self-copy row's two columns, so they are left out of the sums for
    // the first pass.
    for (uint32_t i = 0; i + 2 < quads.count; ++i) {
      EXPECT_EQ(q[i].sy, q[i].y) << "source rows follow the cut";
      EXPECT_EQ(q[i].sh, q[i].h);
      first_rows += q[i].h;
      cuts.push_back(q[i].y);
    }
    EXPECT_EQ(first_rows, 64.f) << "two columns of 32 rows";
    // One piece per column starts at the window's first row.
    if (window) EXPECT_EQ(std::count(cuts.begin(), cuts.end(), 8.f), 2);
    EXPECT_EQ(q[quads.count - 1].h, 16.f) << "the self-copy row stays whole";
    native_work_item_free(item);
    native_wave_record_release(w);
  }
}

TEST(NativeWave, TablesBecomeRecords) {
  {
    SCOPED_TRACE("rows 14 to 16 full: entry 280 completes a record of three rows");
    WaveRig r;
    native_recipe_begin_clear(r.h.get(), r.t, 0);
    // Entry 280 opens row 14 but is drawn last, because it is the one that completes the table.
    // These 59 entries and it make the 60 of three full rows.
    for (uint32_t e = 281; e < 340; ++e) ASSERT_EQ(r.draw(e), 0u);
    ASSERT_EQ(r.draw(280), 0u);
    EXPECT_EQ(r.src->wave_tables_dropped, 0u);
    EXPECT_EQ(r.src->wave_rows, 17u);
    const NativeWaveRecord* w = r.recipe(r.t)->wave;
    ASSERT_NE(w, nullptr);
    for (uint32_t row = 0; row < 17; ++row) EXPECT_EQ(w->current.row[row].present, row >= 14 ? 1 : 0) << row;
    EXPECT_EQ(w->current.row[15].top, 240);
    EXPECT_EQ(w->current.row[15].source_y, 240);
    // Margin 40: k = 3, 29 columns from -4; unrecognised edges keep their
    // places and the margins' columns lie 16 apart.
    EXPECT_EQ(w->current.first, -4);
    EXPECT_EQ(w->current.count, 29);
    EXPECT_EQ(w->current.x[0], -64);
    // The first column is -4, so index 4 is column 0 and this is column 7.
    EXPECT_EQ(w->current.x[4 + 7], 16 * 7);
    // Completing the record empties the table and forgets the alias, so another table needs the
    // copy to be recorded again.
    EXPECT_EQ(r.h->targets[r.t].wave_count, 0);
    EXPECT_EQ(r.h->targets[r.t].alias_count, 0);
    // Drawn into the target's surface: a barrier, then one span quad per
    // column of each row.
    const NativeWorkOp& quads = r.item->ops[r.item->op_count - 1];
    EXPECT_EQ(quads.kind, NATIVE_OP_COPY_QUADS);
    EXPECT_EQ(quads.count, 3u * 29u);
    // Targets are numbered from 1 in the work operations, as 0 stands for VRAM; this is target
    // index 0.
    EXPECT_EQ(quads.target, 1u);
  }
  {
    SCOPED_TRACE("row 14 holding only entry 280 abandons the record");
    WaveRig r;
    // The draw itself succeeds. What is lost is the table: with 19 of row 14's entries missing no
    // row can be recorded, which is counted as a dropped table and not reported as a failure.
    ASSERT_EQ(r.draw(280), 0u);
    EXPECT_EQ(r.src->wave_tables_dropped, 1u);
    EXPECT_EQ(r.src->wave_rows, 0u);
  }
  {
    SCOPED_TRACE("a repeated entry restarts the table");
    WaveRig r;
    ASSERT_EQ(r.draw(5), 0u);
    ASSERT_EQ(r.draw(6), 0u);
    // An entry that is already present means that a new grid has begun. The table restarts with
    // this entry alone, so entry 6 is no longer marked.
    ASSERT_EQ(r.draw(5), 0u);
    EXPECT_EQ(r.h->targets[r.t].wave_count, 1);
    EXPECT_EQ(r.h->targets[r.t].wave_present[6], 0);
  }
}

TEST(NativeWave, ColumnsAndThePreviousTable) {
  // Row 14 alone, completed by entry 280, under the case's margin.
  auto record = [](WaveRig& r, bool fresh = true) -> const NativeWaveRecord* {
    // With `fresh` false the recipe of the previous record stays, so that the next table meets a
    // recipe that already has a wave.
    if (fresh) native_recipe_begin_clear(r.h.get(), r.t, 0);
    r.alias();
    for (uint32_t e = 281; e < 300; ++e) EXPECT_EQ(r.draw(e), 0u);
    EXPECT_EQ(r.draw(280), 0u);
    return r.recipe(r.t) ? r.recipe(r.t)->wave : nullptr;
  };
  struct Case {
    uint16_t margin;
    int16_t columns;  // 0: no record
  } cases[] = {{576, 95}, {577, 0}};
  for (const Case& k : cases) {
    WaveRig r;
    r.h->margin = k.margin;
    const NativeWaveRecord* w = record(r);
    if (!k.columns) {
      EXPECT_EQ(w, nullptr);
      EXPECT_EQ(r.src->wave_tables_dropped, 1u);
      continue;
    }
    ASSERT_NE(w, nullptr) << k.margin;
    EXPECT_EQ(w->current.count, k.columns);
    EXPECT_EQ(w->current.first, -37);
  }
  // A record 8 vblanks after the previous one carries its table; 9 does not.
  for (const uint64_t gap : {8u, 9u}) {
    WaveRig r;
    r.src->header.identity.guest_vblank = 100;
    ASSERT_NE(record(r), nullptr);
    // The recipe is gone after this, but its table, made at vblank 100, is still the previous one
    // for the record that follows.
    EXPECT_EQ(record(r, false), nullptr);  // a second record retires the recipe
    EXPECT_STREQ(last_retired().reason, "second_wave");
    r.src->header.identity.guest_vblank = 100 + gap;
    const NativeWaveRecord* w = record(r);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->previous_present, gap <= 8 ? 1 : 0) << gap;
  }
}

}  // namespace

namespace {

// Surfaces of full-width targets (400 wide with margins of 40) follow VRAM
// operations.
struct SurfaceRig : Rig {
  SurfaceRig() : Rig(true, 400, 40) {}
  uint32_t resident(uint32_t x, uint32_t y) {
    const uint32_t t = target(x, y, 320, 240);
    // Gives the target its surface, read from the VRAM image, which is all zero in these tests.
    // Its pixels exist from here on, as `row` requires.
    EXPECT_EQ(native_texture_rows_acquire(h.get(), t, v32.data()), 1);
    return t;
  }
  // A surface row is 400 pixels: the left margin at 0 to 39, the target's own columns from 40, the
  // right margin from 360.
  uint32_t* row(uint32_t t, uint32_t r) { return h->targets[t].pixels + uint64_t(r) * 400; }
  bool apply(const SourceCommitNativeOperation& op, const NativeUploadPixels* px = nullptr,
             const uint32_t* copy_source = nullptr) {
    // Runs the surface step by itself, without the VRAM operation before it. A copy therefore has
    // to bring its own snapshot of the source texels, packed to the copy's width.
    return native_surface_apply_vram_op(h.get(), op, px, v32.data(), copy_source, src.get());
  }
};

TEST(NativeSurfaces, FollowVramOperations) {
  for (const uint16_t width : {320, 160}) {
    SCOPED_TRACE(width == 320 ? "a covering fill fills the margins" : "half a fill leaves them");
    SurfaceRig r;
    const uint32_t t = r.resident(0, 0);
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, width, 240);
    f.fill = 0x001F;
    ASSERT_TRUE(r.apply(f));
    EXPECT_EQ(r.row(t, 5)[0], width == 320 ? native_colour32(0x1F) : 0u);
    EXPECT_EQ(r.row(t, 5)[40], native_colour32(0x1F));
    EXPECT_EQ(r.row(t, 5)[40 + 159], native_colour32(0x1F));
    // Index 40 + 160 is the first column the half fill does not reach.
    EXPECT_EQ(r.row(t, 5)[40 + 160], width == 320 ? native_colour32(0x1F) : 0u);
  }
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "a covering upload with check-mask keeps margins and wave table"
                       : "a covering upload clears the margins and the wave table");
    SurfaceRig r;
    const uint32_t t = r.resident(0, 0);
    // A margin pixel has no texel in VRAM, so the upload cannot supply a value for it: it is
    // either kept or cleared.
    r.row(t, 3)[0] = 0x12345678u;
    r.h->targets[t].wave_count = 5;
    std::vector<uint16_t> px(320 * 240, 0x0421);
    // The pitch is in bytes: 320 texels of 2 bytes are 640.
    const NativeUploadPixels pixels{reinterpret_cast<const uint8_t*>(px.data()), 640};
    SourceCommitNativeOperation up = vram(OD_RENDER_NATIVE_VRAM_UPLOAD, 0, 0, 320, 240);
    up.check_mask = check;
    ASSERT_TRUE(r.apply(up, &pixels));
    EXPECT_EQ(r.row(t, 3)[0], check ? 0x12345678u : 0u);
    EXPECT_EQ(r.row(t, 3)[41], native_colour32(0x0421));
    EXPECT_EQ(r.h->targets[t].wave_count, check ? 5 : 0);
  }
  {
    SCOPED_TRACE("a row copy between targets moves the margins, one row op per row");
    SurfaceRig r;
    const uint32_t a = r.resident(0, 0), b = r.resident(0, 256);
    // The snapshot passed below is all zero and has no margins, so this value can reach b from a's
    // surface alone.
    r.row(a, 10)[1] = 0xABCDu;
    // Making the surfaces resident may already have pushed operations, so the new ones are counted
    // from here.
    const uint32_t ops_before = r.item->op_count;
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 0, 256, 320, 240);
    std::vector<uint32_t> snapshot(320 * 240);
    ASSERT_TRUE(r.apply(cp, nullptr, snapshot.data()));
    EXPECT_EQ(r.row(b, 10)[1], 0xABCDu);
    EXPECT_EQ(r.src->surface_copies, 1u);
    // The barrier, then the row copies merged into one op of 240 rows.
    ASSERT_EQ(r.item->op_count, ops_before + 2);
    EXPECT_EQ(r.item->ops[ops_before].kind, NATIVE_OP_COPY_TO_HISTORY);
    EXPECT_EQ(r.item->ops[ops_before + 1].h, 240);
    EXPECT_EQ(r.item->ops[ops_before + 1].w, 400);
  }
  {
    SCOPED_TRACE("a source in no target comes from the snapshot and pass target 0");
    SurfaceRig r;
    const uint32_t b = r.resident(0, 256);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 0, 256, 4, 1);
    cp.source_x = 600, cp.source_y = 7;
    const uint32_t snapshot[4] = {11, 12, 13, 14};
    ASSERT_TRUE(r.apply(cp, nullptr, snapshot));
    // The target's column 0 is surface index 40, where the first snapshot texel must land.
    EXPECT_EQ(r.row(b, 0)[40], 11u);
    EXPECT_EQ(r.row(b, 0)[43], 14u);
    const NativeWorkOp& last = r.item->ops[r.item->op_count - 1];
    EXPECT_EQ(last.source, 0u);
    EXPECT_EQ(last.sx, 600.f);
    EXPECT_EQ(last.w, 4);  // 1 x 1 copies merged along the row
  }
  {
    SCOPED_TRACE("a display copy leaves the (704, 256) target in state 1; a later write sets 0");
    SurfaceRig r;
    r.resident(0, 0);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 704, 256, 320, 240);
    std::vector<uint32_t> snapshot(320 * 240);
    ASSERT_TRUE(r.apply(cp, nullptr, snapshot.data()));
    // No target was asked for at (704, 256); the copy has to have made it.
    const int d = native_target_find_for_rect(r.h.get(), r.h->target_count, 704, 256, 320, 240);
    ASSERT_GE(d, 0);
    EXPECT_EQ(r.h->targets[d].state, 1);
    ASSERT_TRUE(r.apply(vram(OD_RENDER_NATIVE_VRAM_FILL, 704, 256, 8, 8)));
    EXPECT_EQ(r.h->targets[d].state, 0);
  }
  {
    SCOPED_TRACE("a copy creates targets mirroring those inside its source");
    SurfaceRig r;
    r.target(16, 16, 32, 32);
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, 500, 300, 64, 64);
    std::vector<uint32_t> snapshot(64 * 64);
    ASSERT_TRUE(r.apply(cp, nullptr, snapshot.data()));
    // New targets go to the end of the list. The mirror keeps its offset in the copied block: (16,
    // 16) becomes (500 + 16, 300 + 16).
    const NativeTarget& m = r.h->targets[r.h->target_count - 1];
    EXPECT_EQ(m.x, 516);
    EXPECT_EQ(m.y, 316);
    EXPECT_EQ(m.w, 32);
  }
}

}  // namespace

namespace {

// The wave recogniser over a guest RAM fixture at the game's addresses: the
// effect's parameters and a sine wave table; the grid's columns drawn where
// the effect puts them come back as the record's smooth columns, margins
// included.
int16_t sine_at(uint32_t angle) { return int16_t(std::lround(4096 * std::sin(angle * 6.283185307179586 / 4096))); }
// The grid's even spacing plus a sine of amplitude 40, with the table's 4096 standing for 1.
// Column 0 has angle 1000, sine 4093, and moves by 163720 >> 12 = 39. The mask wraps the angle
// into the table, which also serves the negative columns of the left margin: column -4 has angle
// 744.
int16_t effect_column(int32_t j) { return int16_t(j * 16 + ((40 * sine_at(uint32_t(1000 + 64 * j) & 4095)) >> 12)); }

TEST(NativeWave, RecognisedColumnsFromGuestRam) {
  memory_init(zero_bios_path().c_str());
  // Each table word has the sine in its upper half. The cast to uint16_t keeps a negative value
  // from being sign-extended before the shift.
  for (uint32_t i = 0; i < 4096; ++i) psx_write_word(0x800523F0 + 4 * i, uint32_t(uint16_t(sine_at(i))) << 16);
  psx_write_word(0x800B2078, 1);         // the effect runs
  psx_write_word(0x800B2080, 40u << 16);  // amplitude
  psx_write_word(0x800B2088, 64u << 16);  // angle step per column
  psx_write_word(0x800B2090, 24u << 16);  // phase advance per frame
  psx_write_word(0x800B20B0, 1000);       // phase
  WaveRig r;
  native_recipe_begin_clear(r.h.get(), r.t, 0);
  auto draw = [&](uint32_t e) {
    SourceCommitDraw d = wave_entry(e);
    const int32_t k = int32_t(e % 20), left = effect_column(k), right = effect_column(k + 1);
    // Vertices on the entry's left texel edge take this column's position and the others the next
    // column's, so neighbouring quads still meet without a gap.
    for (RenderTriangle& t : d.primitive.triangles)
      for (RenderVertex& v : t.vertices) v.x = ((v.u >> 16) == 16 * k ? left : right) << 16;
    return native_wave_draw(r.h.get(), r.t, d, r.src.get());
  };
  for (uint32_t e = 281; e < 300; ++e) ASSERT_EQ(draw(e), 0u);
  ASSERT_EQ(draw(280), 0u);
  ASSERT_NE(r.recipe(r.t), nullptr);
  const NativeWaveRecord* w = r.recipe(r.t)->wave;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->current.count, 29);
  // The draws show columns 0 to 20. The other 8 of the 29 lie in the margins and can match only if
  // they were computed from the effect's parameters in guest RAM.
  for (int32_t i = 0; i < w->current.count; ++i) EXPECT_EQ(w->current.x[i], effect_column(w->current.first + i)) << i;
  EXPECT_NE(w->current.x[0], -64);  // not the fallback spacing
}

}  // namespace

namespace {

// A draw that samples the game's display copy (a full-width target of state
// 1 holding every texture position of a textured 15-bit draw from page row 1
// beyond page x 10) retires the recipes it lands in; any other draw is
// appended to them.
TEST(NativeDraws, AFeedbackDrawRetiresTheRecipesItLandsIn) {
  struct Case {
    const char* name;
    int page_x, page_y, depth, texels, state, window;
    bool feedback;
  } cases[] = {
      {"the copy's own page", 11, 1, 2, 64, 1, 0, true},
      {"the copy's last columns", 15, 1, 2, 64, 1, 0, true},
      {"texels past the copy's right edge", 15, 1, 2, 80, 1, 0, false},
      {"page x 10", 10, 1, 2, 16, 1, 0, false},
      {"page row 0", 11, 0, 2, 16, 1, 0, false},
      {"4-bit texels", 11, 1, 0, 16, 1, 0, false},
      {"a texture window", 11, 1, 2, 16, 1, 3, false},
      {"a copy target the game drew over (state 0)", 11, 1, 2, 16, 0, 0, false},
  };
  // The copy target covers columns 704 to 1023 from row 256. Page x 11 is its left edge; from page
  // x 15, column 960, 64 texels end exactly at its right edge and 80 go past it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig r(false, 400, 40);
    const uint32_t a = r.target(0, 0, 64, 64), b = r.target(64, 0, 64, 64), c = r.target(0, 300, 64, 64),
                   f = r.target(704, 256, 320, 240);
    for (uint32_t t : {a, b, c}) native_recipe_begin_clear(r.h.get(), t, 0);
    r.h->targets[f].state = k.state;
    // The quad crosses column 64 and so lands in both a and b, which shows that the draw reaches
    // the recipe of each target it meets.
    SourceCommitNativeOperation d = quad(0, 0, 127, 31, true, k.page_x, k.page_y, k.texels, 16);
    // `quad` assumes depth 2, so depth and the packed page are set again here to agree for the
    // 4-bit case.
    d.semantic.depth = uint32_t(k.depth);
    // Puts the palette at row 480, below a, b and c and left of the copy, so that reading it meets
    // none of the targets.
    d.semantic.clut_y = 480;
    d.semantic.texpage = uint16_t(k.page_x | k.page_y << 4 | k.depth << 7);
    d.semantic.window_mask_x = uint8_t(k.window);
    // The area is exactly a and b together; with the default area, c at row 300 would be inside
    // it.
    d.semantic.draw_right = 127, d.semantic.draw_bottom = 63;
    // The draw does not go through Rig::op, so its version is advanced here.
    r.c.version = ++r.h->op_counter;
    ASSERT_EQ(native_compile_draw(&r.c, d), 0u);
    for (uint32_t t : {a, b}) {
      if (k.feedback) {
        EXPECT_EQ(r.recipe(t), nullptr);
      } else {
        ASSERT_NE(r.recipe(t), nullptr);
        EXPECT_EQ(r.recipe(t)->draw_count, 1u);
      }
    }
    if (k.feedback) EXPECT_STREQ(last_retired().site, "native_compile_native_work");
    // A target the draw does not meet keeps its recipe; the draw misses it.
    ASSERT_NE(r.recipe(c), nullptr);
    EXPECT_EQ(r.recipe(c)->draw_count, 0u);
  }
}

}  // namespace
