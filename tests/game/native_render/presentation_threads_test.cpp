// The presentation host end to end on its threads: the worker thread
// compiling through services that read every part of each commit through
// the copy readers (with the read-ahead and deadline queries) and whose
// fences complete after a few polls, some of them from a GPU worker thread
// that notifies the host; a presenter thread pumping the host; and the
// guest (this thread) publishing a sealed commit per frame over a pinned
// surface, with one invalidation half way. After the shutdown order
// everything is released.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "game/native_render/presentation/presentation_host.h"
#include "presentation_fixture.h"

namespace {

using namespace presentation_test;

constexpr uint64_t kFrames = 600;
constexpr uint64_t kPeriodNs = 1000000;

// Fences: a compile fence is pending for its first two polls; every third
// one is completed by the GPU worker thread instead, which then notifies.
struct Fences {
  std::mutex m;
  std::map<uint64_t, uint32_t> polls;
  std::vector<uint64_t> async_pending;
  std::set<uint64_t> async_done;
  uint32_t status(uint64_t fence, bool compile) {
    std::lock_guard<std::mutex> l(m);
    if (compile && fence % 3 == 0) {
      if (async_done.count(fence)) return 1;
      if (!polls[fence]++) async_pending.push_back(fence);
      return 0;
    }
    return ++polls[fence] > 2 ? 1 : 0;
  }
};

Fences g_fences;

std::atomic<uint32_t> g_deadlines_seen{0}, g_deadlines_missed{0};

void read_whole_commit(uint64_t commit) {
  ASSERT_EQ(od_render_source_commit_acquire_read(commit), 0u);
  SourceCommitHeader h{};
  ASSERT_EQ(od_render_source_commit_header_copy(commit, &h), 0u);
  for (uint32_t i = 0; i < h.pass_count; ++i) {
    SourceCommitPass p{};
    EXPECT_EQ(od_render_source_commit_pass_copy(commit, i, &p), 0u);
  }
  for (uint32_t i = 0; i < h.resource_count; ++i) {
    ResourceSnapshotRef r{};
    EXPECT_EQ(od_render_source_commit_resource_copy(commit, i, &r), 0u);
  }
  for (uint32_t i = 0; i < h.draw_count; ++i) {
    SourceCommitDraw d{};
    EXPECT_EQ(od_render_source_commit_draw_copy(commit, i, &d), 0u);
  }
  uint64_t deadline = 0, next = 0, next_deadline = 0;
  // A commit retired while it compiles (the invalidation halfway, or a
  // deadline a slow run misses) is no longer the compiling head and has no
  // deadline.
  (od_render_worker_source_deadline(commit, &deadline) ? g_deadlines_seen : g_deadlines_missed)++;
  SourceCommitHeader ahead{};
  if (od_render_worker_acquire_next_source(commit, commit, &next, &ahead, &next_deadline)) {
    EXPECT_GT(ahead.identity.source_sequence, h.identity.source_sequence);
    EXPECT_EQ(od_render_source_commit_release_read(next), 0u);
  }
  EXPECT_EQ(od_render_source_commit_release_read(commit), 0u);
}

class PresentationThreads : public PresentationTest {};

TEST_F(PresentationThreads, SixHundredFramesThroughTheHost) {
  uint64_t epoch = 0;
  ASSERT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 0);
  g_fences.polls.clear();
  FakeServices f;
  f.during_compile = read_whole_commit;
  f.compile_status_hook = [](uint64_t fence) { return g_fences.status(fence, true); };
  f.completion_status_hook = [](uint64_t fence) { return g_fences.status(fence, false); };
  std::mutex order_m;
  std::map<uint64_t, uint64_t> last_presented;  // epoch -> sequence
  bool ordered = true;
  f.on_present = [&](const GlNativeCompileResult& e) {
    std::lock_guard<std::mutex> l(order_m);
    uint64_t& last = last_presented[e.epoch];
    if (e.source_sequence < last) ordered = false;
    last = e.source_sequence;
  };
  const GlNativeCompileServices compile = f.compile_table();
  const GlNativePresentServices present = f.present_table();
  PresentationHost* host = od_render_presentation_host_start(&compile, &present, kPeriodNs);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(od_render_presentation_host_set_hold_presenter(host, od_render_presenter_present_hold), 1);

  std::atomic<bool> stop_presenter{false}, stop_gpu{false};
  std::thread gpu([&] {
    while (!stop_gpu.load()) {
      std::vector<uint64_t> done;
      {
        std::lock_guard<std::mutex> l(g_fences.m);
        done.swap(g_fences.async_pending);
        g_fences.async_done.insert(done.begin(), done.end());
      }
      if (!done.empty()) od_render_presentation_host_notify(host);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::thread presenter([&] {
    ASSERT_EQ(od_render_presentation_host_rebind_owner(host), 1);
    while (!stop_presenter.load()) {
      uint64_t wait = 0;
      if (!od_render_presentation_host_pump(host) || !od_render_presentation_host_time_until_pump(host, &wait))
        break;
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(wait, 2000000)));
    }
  });

  uint64_t published = 0, vblank = 0;
  for (uint64_t frame = 1; frame <= kFrames; ++frame) {
    if (frame == kFrames / 2) od_render_presentation_host_invalidate_or_wake(host, 1);
    // The guest waits while the queue or the commit lanes are full.
    uint64_t h = 0;
    for (int tries = 0; !h && tries < 5000; ++tries) {
      if (od_render_source_queue_has_capacity()) h = publish(++vblank);
      if (!h) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(h, 0u) << "frame " << frame;
    ++published;
    od_render_presentation_host_notify(host);
  }
  // Let the last frames through before the end.
  for (int i = 0; i < 2000 && diagnostics().source_pending; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(500));

  stop_presenter.store(true);
  presenter.join();
  ASSERT_EQ(od_render_presentation_host_rebind_owner(host), 1);
  stop_gpu.store(true);
  gpu.join();
  {
    // Fences the GPU thread did not reach complete now.
    std::lock_guard<std::mutex> l(g_fences.m);
    g_fences.async_done.insert(g_fences.async_pending.begin(), g_fences.async_pending.end());
  }
  od_render_presentation_host_shutdown(host);
  ASSERT_EQ(od_render_presentation_host_join(host), 1);
  PresentationHostSnapshot s{};
  ASSERT_EQ(od_render_presentation_host_snapshot(host, &s), 1);
  EXPECT_EQ(s.state, OD_PRESENTATION_HOST_STOPPED);
  EXPECT_EQ(s.diagnostics.source_queue_count, 0u);
  EXPECT_EQ(s.diagnostics.slots_in_use, 0u);
  EXPECT_EQ(s.diagnostics.retirement_count, 0u);
  EXPECT_EQ(s.diagnostics.source_pending, 0);
  EXPECT_EQ(s.diagnostics.batch_pending, 0);
  EXPECT_EQ(s.diagnostics.worker_active, 0);
  EXPECT_EQ(s.diagnostics.presentation_active, 0);
  EXPECT_EQ(s.diagnostics.publication_open, 0);
  EXPECT_GT(s.diagnostics.core_presented_callbacks, 10u);
  EXPECT_GT(s.presents, 10u);
  EXPECT_EQ(published, kFrames);
  EXPECT_EQ(od_render_presentation_host_destroy(host), 1);
  EXPECT_TRUE(ordered) << "new batches are presented in rising sequence";
  EXPECT_GT(g_deadlines_seen.load(), 0u) << g_deadlines_missed.load() << " compiles found their commit retired";
  EXPECT_TRUE(f.all_released()) << f.fences.size() << " fences, " << f.endpoints.size() << " endpoints, "
                                << f.double_releases << " released twice";
  commit_test::expect_all_released();
}

}  // namespace
