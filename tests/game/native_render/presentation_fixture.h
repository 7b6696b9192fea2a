// Shared set-up of the presentation tests: scripted native GPU services
// (compile results, fence statuses, compose answers and a tick, each taken
// from a script and falling back to success), which fill endpoints from the
// commit's header and keep every fence and endpoint they hand out until it
// is released; and sealed compositor commits published onto the timeline.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "commit_fixture.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/presentation/presentation_state_internal.h"
#include "game/native_render/presentation/presentation_worker.h"
#include "game/native_render/presentation/presenter.h"

namespace presentation_test {

constexpr uint64_t kOwner = 7;
constexpr uint64_t kFrameCycles = 564480;  // one guest frame

struct FakeServices {
  std::mutex mutex;
  std::deque<uint32_t> compile_results;     // default 1
  std::deque<uint32_t> fence_statuses;      // compile fences; default 1
  std::deque<uint32_t> completion_statuses; // default 1
  std::deque<bool> compose_results;         // default true
  // Changes the endpoint a compile fills (under the services' mutex).
  std::function<void(GlNativeCompileResult&, uint64_t& fence)> edit;
  // Runs inside compile, without the mutex.
  std::function<void(uint64_t commit)> during_compile;
  // In place of the scripts when set (called without the mutex).
  std::function<uint32_t(uint64_t fence)> compile_status_hook, completion_status_hook;
  std::function<void(const GlNativeCompileResult&)> on_present;
  uint64_t tick_ns = 1000000000;
  uint64_t next_handle = 0x100;
  uint32_t compiles = 0, composes = 0, swaps = 0, status_polls = 0;
  std::vector<std::pair<uint64_t, uint64_t>> alphas;
  std::set<uint64_t> fences, endpoints;        // handed out, not released yet
  uint32_t double_releases = 0;                // releases of something not outstanding

  GlNativeCompileServices compile_table();
  GlNativePresentServices present_table(bool with_tick = true);
  PresenterServices presenter(uint64_t owner = kOwner, bool with_tick = true);
  bool all_released();
};

// The endpoint a faithful compile of the commit gives: its identity,
// digest and size, format 1 and backend generation 1.
GlNativeCompileResult endpoint_for(const SourceCommitHeader& h, GlNativeHandle handle);

PresentationDiagnostics diagnostics();
// The trace event of the newest publication (flags 0 when none).
PresentationTraceEvent last_trace();
// The slot that holds the commit of this source sequence, or null.
od_render::presentation::PresentationSlot* slot_of(uint64_t sequence);

class PresentationTest : public commit_test::CommitTest {
 public:
  void SetUp() override;
  void TearDown() override;
  // A source boundary at vblank, then a sealed commit published at it:
  // its handle (0 when anything refused). fps goes into the display.
  uint64_t publish(uint64_t vblank, uint16_t fps = 0);
  // A sealed compositor commit of this identity, not published.
  uint64_t sealed(const SourceCommitIdentity& id, uint16_t fps = 0);
  uint64_t cycle_of(uint64_t vblank) const { return commit_test::kCycle + vblank * kFrameCycles; }
  ResourceSnapshotRef target_{};
};

}  // namespace presentation_test
