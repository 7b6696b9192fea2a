// Presentation on its threads with services that compile and compose at
// once: the latency from a commit's publish to the swap of its batch, as
// percentiles over a run of frames at the 16,666,667 ns period (goal: p99 at
// most one period plus 2 ms), and the CPU time the worker and presenter
// threads take while nothing is published (goal: under 1% of one core).
// Usage: bench_presentation [seconds of publishing, default 10].
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "game/native_render/presentation/presentation_host.h"
#include "tests/game/native_render/commit_fixture.h"
#include "tests/game/native_render/presentation_fixture.h"

namespace {

using namespace commit_test;

// Drives a presentation host with stub services: main publishes commits at a fixed period while a
// second thread pumps the host. Main stamps each sealed commit by source sequence; compile and
// present carry that sequence to swap, which turns the stamp into a latency. After publishing
// ends, process CPU time across a quiet two seconds gives the idle cost. Once the host has
// started, the exit code depends on its shutdown alone, not on the goals.
constexpr uint64_t kPeriod = 16666667;

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// Sums the CPU time of all threads in the process, so a reading stands for the worker and
// presenter only while main sleeps.
uint64_t process_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// The mutex covers the two vectors where main stamps a commit and swap consumes the stamp. A zero
// in published_at means not stamped or already counted.
struct Services {
  std::mutex m;
  std::vector<uint64_t> published_at;  // by source sequence
  std::vector<uint64_t> latencies;
  uint64_t next = 0x100;
  uint64_t composing = 0;  // the sequence the next swap shows
};
Services g;

// Builds the endpoint from the commit's header, which is how the source sequence reaches present.
// A nonzero answer from the header copy is a failure and yields 4 instead of 1.
uint32_t compile(uint64_t commit, GlNativeCompileResult* e, uint64_t* fence, void*) {
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(commit, &h)) return 4;
  *e = presentation_test::endpoint_for(h, ++g.next);
  *fence = ++g.next;
  return 1;
}
// Serves as the status call of both tables, so a fence reads as done at the first query and no GPU
// wait enters the latency.
uint32_t complete(uint64_t, void*) { return 1; }
void release(uint64_t, void*) {}
void release_endpoint(const GlNativeCompileResult*, void*) {}
uint8_t present(const GlNativeCompileResult* e, uint64_t, uint64_t, uint64_t* fence, void*) {
  g.composing = e->source_sequence;
  *fence = ++g.next;
  return 1;
}
void swap(void*) {
  std::lock_guard<std::mutex> l(g.m);
  const uint64_t s = g.composing;
  if (s < g.published_at.size() && g.published_at[s]) {
    g.latencies.push_back(now_ns() - g.published_at[s]);
    g.published_at[s] = 0;  // a repeat is not a new swap of it
  }
}
uint64_t tick(void*) { return now_ns(); }

// Takes a copy, so sorting leaves the caller's samples in order. With 599 samples, p 0.5 picks
// index 299, and p 1.0 gives 599, clamped to 598, the maximum. Nanoseconds become milliseconds; no
// samples give 0.
double percentile(std::vector<uint64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return double(v[std::min<size_t>(v.size() - 1, size_t(p * double(v.size())))]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  od_render_resource_repository_reset();
  od_render_source_commit_reset();
  od_render_semantic_presentation_reset();
  const ResourceSnapshotRef target = surface(0xA1);
  const GlNativeCompileServices cs{compile, complete, release, release_endpoint, nullptr};
  GlNativePresentServices ps{};
  ps.status = complete;
  ps.present = present;
  ps.swap = swap;
  ps.release = release;
  ps.tick = tick;
  PresentationHost* host = od_render_presentation_host_start(&cs, &ps, kPeriod);
  if (!host) {
    std::fprintf(stderr, "bench_presentation: the host did not start\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread presenter([&] {
    // The pumping thread must own the host; main takes ownership back after joining this thread.
    od_render_presentation_host_rebind_owner(host);
    while (!stop.load()) {
      uint64_t wait = 0;
      if (!od_render_presentation_host_pump(host) || !od_render_presentation_host_time_until_pump(host, &wait)) break;
      // Notify does not wake this sleep, so the 2 ms cap bounds how long a new commit or the stop
      // flag goes unseen.
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(wait, 2000000)));
    }
  });

  // Truncates: 10 s over 16,666,667 ns is just under 600, so the default run has 599 frames.
  const uint64_t frames = uint64_t(seconds * 1e9 / double(kPeriod));
  g.published_at.assign(frames + 2, 0);
  uint64_t refused = 0;
  const uint64_t start = now_ns();
  for (uint64_t v = 1; v <= frames; ++v) {
    // Counted from the start rather than the previous frame, so one late frame does not shift the
    // rest.
    const uint64_t due = start + v * kPeriod;
    while (now_ns() < due) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now_ns()));
    SourceCommitIdentity id{};
    uint64_t h = 0, sealed = 0;
    const SourceCommitSourceKey key = source_key();
    SemanticDisplayDescriptor d = display();
    d.frames_per_second = 60;
    const SourceCommitPass p = pass(0, target.ref, true);
    // Each call answers nonzero on failure and the chain stops there. h stays 0 if begin was not
    // reached, hence the test before cancelling.
    if (od_render_timeline_source_boundary(v, kCycle + v * 564480) ||
        od_render_timeline_next_identity(kScene, &id) || od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h) ||
        od_render_source_commit_append_resource(h, &target) || od_render_source_commit_append_pass(h, &p) ||
        od_render_source_commit_seal(h, &sealed)) {
      if (h) od_render_source_commit_cancel(h);
      ++refused;
      continue;
    }
    {
      std::lock_guard<std::mutex> l(g.m);
      // Stamped before publishing, because a swap that came first would find zero and lose the
      // sample.
      g.published_at[id.source_sequence] = now_ns();
    }
    if (od_render_source_queue_publish(sealed)) {
      // The commit is already sealed here, so it is retired rather than cancelled.
      od_render_source_commit_retire(sealed);
      ++refused;
      continue;
    }
    od_render_presentation_host_notify(host);
  }

  // Lets the last frames reach their swap before the idle window opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t idle_wall0 = now_ns(), idle_cpu0 = process_cpu_ns();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // CPU time over wall time: 10 ms used in the 2 s window would be 0.5% of a core.
  const double idle_share = double(process_cpu_ns() - idle_cpu0) / double(now_ns() - idle_wall0);

  stop.store(true);
  // The presenter must have stopped pumping before main takes the host and shuts it down. Destroy
  // runs only if the host's join succeeds.
  presenter.join();
  od_render_presentation_host_rebind_owner(host);
  od_render_presentation_host_shutdown(host);
  const bool clean = od_render_presentation_host_join(host) && od_render_presentation_host_destroy(host);

  std::lock_guard<std::mutex> l(g.m);
  std::printf("publish-to-swap latency over %llu frames (%llu swapped, %llu refused): p50 %.2f ms, p90 %.2f ms, "
              "p99 %.2f ms, max %.2f ms (goal p99 <= %.2f ms)\n",
              (unsigned long long)frames, (unsigned long long)g.latencies.size(), (unsigned long long)refused,
              percentile(g.latencies, 0.5), percentile(g.latencies, 0.9), percentile(g.latencies, 0.99),
              percentile(g.latencies, 1.0), (kPeriod + 2000000) / 1e6);
  std::printf("idle worker and presenter threads: %.3f%% of one core (goal < 1%%)\n", idle_share * 100);
  std::printf("shutdown %s\n", clean ? "clean" : "NOT clean");
  return clean ? 0 : 1;
}
