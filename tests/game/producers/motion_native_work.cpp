// The motion tests' native work (see motion_native_work.h).
#include "motion_native_work.h"

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/producers/motion/motion_records.h"
#include "motion_record_fixture.h"

namespace motion_test {

namespace {

// Clears the whole description first, so fields not set here stay zero, then reports success with
// 1.
int describe(NativeWorkDescription* out) {
  *out = NativeWorkDescription{};
  out->source_key = commit_test::source_key();
  out->display = commit_test::display();
  out->scene_generation = uint32_t(kAuthority);
  out->frame_span = 1;
  return 1;
}
// Empty because frame() flushes the work itself, so no wake-up is acted on.
void notify(void*) {}

}  // namespace

void NativeWorkMotion::SetUp() {
  commit_test::CommitTest::SetUp();
  forget_capability();
  od_render_motion_reset();
  od_render_semantic_presentation_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
  ASSERT_EQ(od_render_timeline_source_boundary(1, commit_test::kCycle), 0);
  const NativeWorkHostServices services{describe, nullptr, notify, nullptr, nullptr};
  ASSERT_EQ(od_render_native_work_configure(&services), 1);
  od_host_3d_configure_native_view(1, 0);  // native positions, as in native render mode
}

// Pending work is cancelled before the host services are taken away, and the base fixture, set up
// first, goes down last.
void NativeWorkMotion::TearDown() {
  od_render_native_work_cancel_pending();
  od_render_native_work_configure(nullptr);
  od_host_3d_configure_native_view(0, 0);
  od_render_semantic_presentation_reset();
  od_render_motion_reset();
  commit_test::CommitTest::TearDown();
}

// Takes the draws by value, so stamping the packet address into guest_source leaves the caller's
// copies unchanged.
uint64_t NativeWorkMotion::frame(std::vector<GpuSemanticDraw> draws, const std::vector<uint32_t>& packets,
                                 uint64_t cycle) {
  EXPECT_EQ(draws.size(), packets.size());
  // A size mismatch only records a failure and execution goes on, so the loop stops at the shorter
  // list.
  for (size_t i = 0; i < draws.size() && i < packets.size(); ++i) {
    draws[i].guest_source = packets[i];
    EXPECT_EQ(od_render_native_work_draw(&draws[i], cycle), 1) << i;
  }
  EXPECT_EQ(od_render_native_work_flush(1, cycle), 1);
  // The position moves on with every call: the first frame reads 0, the second 1.
  return od_render_source_queue_peek(queued_++);
}

// Goes through frame(), so it also uses up one queue position.
SourceCommitNativeOperation NativeWorkMotion::drawn(const GpuSemanticDraw& draw, uint32_t packet) {
  const uint64_t commit = frame({draw}, {packet});
  SourceCommitNativeOperation op{};
  EXPECT_EQ(od_render_source_commit_copy_native_operation(commit, 0, &op), 0u);
  return op;
}

}  // namespace motion_test
