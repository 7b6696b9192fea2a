// The run-time performance accounting (PSX_RUNTIME_PERF_DIAG): where the
// wall time goes (guest work, pacing, overlay auto-capture, the code
// provider's poll), printed as a periodic cadence report and, for one window
// of frames, as a benchmark line (PSX_BENCH_WINDOW). While it is off each
// hook costs one flag test.
#pragma once

#include <stdint.h>

struct PerfSnapshot {
  uint64_t counter, frame;
  uint64_t guest_work, pacer, autocapture, provider_poll;  // performance-counter ticks
  uint64_t dirty_insns, dirty_dispatches;
  uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
  uint64_t overlay_native, overlay_interp, overlay_stale;
  uint32_t overlay_revalidations;
  uint32_t hot_native_owner;
  uint64_t hot_native_activations;
  uint64_t shadow_calls, shadow_divergences;
  uint32_t first_divergence;
  uint32_t capture_triggers;
  uint64_t last_dispatch_delta;
  int32_t captured_overlays;
};

// Fills *out from the accumulators and the runtime's counters, with the
// given counter value; taking it restarts the loader's hot-native counts.
PerfSnapshot& take_perf_snapshot(PerfSnapshot* out, uint64_t counter);

enum HostPerfSpan { HOST_PERF_GUEST, HOST_PERF_PACER, HOST_PERF_AUTOCAPTURE, HOST_PERF_PROVIDER };

// The performance counter while the accounting is on, else 0 (a span that
// starts at 0 adds nothing).
uint64_t host_perf_start();
// Adds now - start to the span's accumulator (nothing when start is 0 or
// after now).
void host_perf_add(HostPerfSpan span, uint64_t start);
// The frame's accounting (step 2 of the host frame, after the frame count
// moved): the first call reads the environment.
void host_perf_frame(uint64_t frame_count);
// The end-of-frame mark, at the tail of every host frame.
void host_perf_mark_end_of_frame();

// The set-up from the three variables' values (null = unset) and the
// counter's frequency, as the first host frame does it.
void host_perf_setup(const char* diag, const char* interval_ms, const char* bench_window, uint64_t frequency);
// The per-frame accounting at counter values now (guest work, benchmark)
// and t (cadence report).
void host_perf_frame_at(uint64_t frame_count, uint64_t now, uint64_t t);
struct HostPerfView {
  bool initialised, enabled, bench_enabled, bench_done;
  uint32_t interval_ms;
  uint64_t bench_start, bench_end, guest_work, pacer;
};
HostPerfView host_perf_view();
void host_perf_reset();
