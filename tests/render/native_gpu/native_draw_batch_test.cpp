// The interlock path's draw batch on its staging arrays (the multi-draw
// itself needs the interlock extension, which this driver lacks): records
// per primitive, a line's record twice, shared records reused, and the
// flushes below the base, at 1,024 records and when another target is bound.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_context.h"
#include "native_worker_item.h"
#include "render/native_gpu/worker/native_draw_batch.h"

namespace {

// A copy of the batch's counters at the moment it is flushed. The tests need the copy because the
// batch starts again from a new base as soon as the next draw is appended.
struct Flushed {
  uint32_t base, primitives, shared, draws;
};
std::vector<Flushed> s_flushed;
void recording_upload(const NativeDrawBatch& b) {
  s_flushed.push_back({b.base, b.primitive_count, b.shared_count, b.draw_count});
}

// The tag goes in a different word from t[8][3], where the batch writes the shared index, so the
// tests can check both in one staged record.
NativePrimitiveRecord record(uint32_t tag) {
  NativePrimitiveRecord r{};
  r.t[0][0] = tag;
  return r;
}
NativeSharedRecord shared(uint32_t tag) {
  NativeSharedRecord s{};
  s.t[1][0] = tag;
  return s;
}

class NativeDrawBatchTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(native_programs_build());
    // The batch is a global, so it is emptied before the recorder goes in and every test starts
    // with no pending draws.
    native_draw_batch_clear();
    native_draw_batch_set_upload(recording_upload);
    s_flushed.clear();
  }
  void TearDown() override {
    native_draw_batch_clear();
    native_draw_batch_set_upload(nullptr);
    native_targets_release_all();
    native_programs_release();
    GlTest::TearDown();
  }
};

TEST_F(NativeDrawBatchTest, StagesRecordsAndSharesEqualState) {
  const NativeDrawBatch& b = g_native_batch;
  // The arguments are first primitive, primitive count, the two records, first vertex and vertex
  // count. Vertices run three per primitive: 10 starts at 30, 11 at 33, and 13 at 39 because the
  // line took 11 and 12.
  native_draw_batch_append(10, 1, record(1), shared(7), 30, 3);
  native_draw_batch_append(11, 2, record(2), shared(7), 33, 6);  // a line: two triangles
  native_draw_batch_append(13, 1, record(3), shared(8), 39, 3);
  EXPECT_TRUE(s_flushed.empty());
  EXPECT_EQ(b.base, 10u);
  EXPECT_EQ(b.primitive_count, 4u);
  EXPECT_EQ(b.draw_count, 3u);
  EXPECT_EQ(b.shared_count, 2u) << "the line reused the first shared record";
  const uint32_t tags[4] = {1, 2, 2, 3}, shared_index[4] = {0, 0, 0, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(b.primitives[k].t[0][0], tags[k]) << k;
    EXPECT_EQ(b.primitives[k].t[8][3], shared_index[k]) << k;
  }
  EXPECT_EQ(b.firsts[1], 33);
  EXPECT_EQ(b.counts[1], 6);
  EXPECT_EQ(b.shared[1].t[1][0], 8u);
}

TEST_F(NativeDrawBatchTest, FlushesWhereTheBatchCannotGrow) {
  const NativeDrawBatch& b = g_native_batch;
  // Below the base.
  native_draw_batch_append(10, 1, record(1), shared(1), 30, 3);
  // Primitive 4 lies below base 10, so the pending draw is flushed first and 4 becomes the new
  // base.
  native_draw_batch_append(4, 1, record(2), shared(0), 12, 3);
  ASSERT_EQ(s_flushed.size(), 1u);
  EXPECT_EQ(s_flushed[0].base, 10u);
  EXPECT_EQ(s_flushed[0].draws, 1u);
  EXPECT_EQ(b.base, 4u);
  // 1,024 records, then the next starts a new batch.
  for (uint32_t i = 5; i < 4 + 1024; ++i) native_draw_batch_append(i, 1, record(i), shared(i % 2), int32_t(i * 3), 3);
  // Primitives 4 to 1,027 make exactly 1,024 records. A full batch stays pending; only the append
  // after it flushes.
  ASSERT_EQ(s_flushed.size(), 1u);
  EXPECT_EQ(b.primitive_count, 1024u);
  native_draw_batch_append(4 + 1024, 1, record(0), shared(0), 3 * (4 + 1024), 3);
  ASSERT_EQ(s_flushed.size(), 2u);
  EXPECT_EQ(s_flushed[1].primitives, 1024u);
  EXPECT_EQ(s_flushed[1].draws, 1024u);
  // Only two distinct states occur, yet 1,024 are stored: a record is reused only when it equals
  // the one just before it.
  EXPECT_EQ(s_flushed[1].shared, 1024u) << "alternating state shares nothing";
  EXPECT_EQ(b.base, 4u + 1024);
  EXPECT_EQ(b.shared_count, 1u);
  // A flush with nothing pending issues nothing.
  native_draw_batch_flush();
  native_draw_batch_flush();
  // The first of the two flushes sent the draw left from primitive 1,028, the second added
  // nothing.
  EXPECT_EQ(s_flushed.size(), 3u);
}

TEST_F(NativeDrawBatchTest, BindingAnotherTargetFlushes) {
  Item w(1);
  w.size(1, 8, 8);
  w.size(2, 8, 8);
  ASSERT_TRUE(native_work_prepare_targets(&w.item));
  NativeRenderTarget* bound = nullptr;
  ASSERT_TRUE(native_target_bind_for_draw(&w.item, &w.pass(1), 1, 0, 0, 4, 4, 0, &bound, 0, nullptr));
  native_draw_batch_append(0, 1, record(1), shared(1), 0, 3);
  ASSERT_TRUE(native_target_bind_for_draw(&w.item, &w.pass(1), 1, 2, 2, 4, 4, 0, &bound, 0, nullptr));
  EXPECT_TRUE(s_flushed.empty()) << "the same target keeps the batch";
  // The pending draw belongs to pass 1's target, so the bind must flush it before the target
  // changes.
  ASSERT_TRUE(native_target_bind_for_draw(&w.item, &w.pass(2), 1, 0, 0, 4, 4, 0, &bound, 0, nullptr));
  ASSERT_EQ(s_flushed.size(), 1u);
  EXPECT_EQ(s_flushed[0].draws, 1u);
}

}  // namespace
