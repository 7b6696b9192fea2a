// The run-time performance accounting (see perf_diag.h).
#include "host/frame/perf_diag.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/audio/audio_pump.h"
#include "render/gl/raster/gl_coherence.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlays/overlay_shadow.h"
#include "runtime/devices/spu/audio_trace.h"

namespace {

// Only the first character decides: null, "" and "0" mean off, "1" or "yes" mean on.
bool switch_on(const char* v) { return v && v[0] && v[0] != '0'; }

// One reading of everything the cadence report subtracts. `taken` stays false until the first
// reading, so no report is worked out against a base of zeros.
struct CadenceBase {
  bool taken = false;
  PerfSnapshot snap{};
  uint64_t spu = 0, underruns = 0, dropped = 0, load_wall = 0;
  // Running totals, reported per second: elements 0 to 2 as upload calls, rectangles and pixels
  // (scaled to Mpix), 3 to 5 as the cpu, tex and draw times.
  uint64_t gl[6] = {};
};

// All the accounting state sits in one struct, so assigning a fresh one resets it. `frequency`
// starts at 1 because the conversions divide by it.
struct PerfState {
  bool initialised = false, enabled = false;
  uint64_t frequency = 1;
  uint32_t interval_ms = 5000;
  // Counter value at the tail of the last host frame. 0 means no frame has ended yet, so the first
  // frame adds no guest work.
  uint64_t end_mark = 0;
  // Ticks per span, indexed by HostPerfSpan; a new enumerator needs a larger array. The sums only
  // grow until a reset, and the reports subtract two readings.
  uint64_t acc[4] = {};
  bool bench_enabled = false, bench_started = false, bench_done = false;
  uint64_t bench_start = 0, bench_end = 0;
  PerfSnapshot bench_base{};
  CadenceBase cadence;
};
PerfState s_perf;

// A start later than the end is dropped, since the unsigned subtraction would wrap to a huge value
// and spoil the sum for good.
void add_span(HostPerfSpan span, uint64_t start, uint64_t end) {
  if (start != 0 && start <= end) s_perf.acc[span] += end - start;
}

// At a frequency of 10,000,000, 25,000 ticks give 2.5 ms.
double ms_of(uint64_t ticks) { return double(ticks) * 1000.0 / double(s_perf.frequency); }

// strtol with at least one digit and nothing after it.
bool parse_interval(const char* v, long* out) {
  char* end = nullptr;
  errno = 0;
  const long n = strtol(v, &end, 10);
  // "500" passes, while "" and "500ms" fail. A sign is accepted, so "-5" parses and is raised to
  // the minimum by the clamp in host_perf_setup.
  if (end == v || *end != '\0') return false;
  *out = n;
  return true;
}

// Checking the first character keeps out the leading spaces and signs that strtoull would accept.
// `*end` is left on the first character not consumed, so the caller can check the separator.
bool parse_unsigned(const char* v, const char** end, unsigned long long* out) {
  if (*v < '0' || *v > '9') return false;  // digits on both sides of the colon
  char* e = nullptr;
  *out = strtoull(v, &e, 10);
  *end = e;
  return true;
}

// "600:1200" gives 600 and 1200; "600:", "600:1200x" and "5:5" fail. The outputs are written only
// on success, so a bad string leaves the stored window as it was.
bool parse_bench(const char* v, uint64_t* start, uint64_t* end) {
  const char* p = nullptr;
  unsigned long long a = 0, b = 0;
  if (!parse_unsigned(v, &p, &a) || *p != ':') return false;
  if (!parse_unsigned(p + 1, &p, &b) || *p != '\0') return false;
  if (a < 1 || b <= a) return false;
  *start = a;
  *end = b;
  return true;
}

// Figures are the end snapshot minus the start one, except the last dispatch delta, which is
// printed as the end snapshot holds it.
void print_bench(const PerfSnapshot& a, const PerfSnapshot& b) {
  std::printf(
      "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f autocapture_main_ms=%.3f "
      "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
      "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
      "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
      (unsigned long long)a.frame, (unsigned long long)b.frame, (unsigned long long)(b.frame - a.frame),
      ms_of(b.counter - a.counter), ms_of(b.guest_work - a.guest_work), ms_of(b.pacer - a.pacer),
      ms_of(b.autocapture - a.autocapture), ms_of(b.provider_poll - a.provider_poll),
      (unsigned long long)(b.dirty_insns - a.dirty_insns), (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches),
      (unsigned long long)(b.overlay_native - a.overlay_native), (unsigned long long)(b.overlay_interp - a.overlay_interp),
      b.overlay_loads - a.overlay_loads, b.overlay_invalidations - a.overlay_invalidations,
      b.overlay_unregistered - a.overlay_unregistered, (unsigned long long)(b.overlay_stale - a.overlay_stale),
      b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
      b.captured_overlays - a.captured_overlays, (unsigned long long)b.last_dispatch_delta);
  // Flushed at once so that the line also shows up promptly when standard output is a pipe or a
  // file.
  std::fflush(stdout);
}

// The values the cadence report differences besides the snapshot.
void take_cadence_extras(CadenceBase* c, double* fill_ms, double* trim, uint64_t* load_max, uint64_t* load_last) {
  AudioTraceStats stats{};
  audio_trace_get_stats(&stats);
  c->spu = stats.taps[0].frames;
  *fill_ms = 0;
  *trim = 0;
  // The fill and the trim are current levels and are printed as read; underruns and drops are
  // running totals that the report subtracts.
  psx_audio_out_stats(fill_ms, nullptr, &c->underruns, &c->dropped, trim, nullptr, nullptr);
  gl_renderer_runtime_diag(c->gl);
  // Only the total load time is subtracted between readings; the maximum and the last are printed
  // as read. The report divides all three by 1000 to print milliseconds.
  overlay_loader_get_load_timing(&c->load_wall, load_max, load_last);
}

void cadence_report(const CadenceBase& was, const CadenceBase& now, double fill_ms, double trim, uint64_t load_max,
                    uint64_t load_last) {
  const PerfSnapshot& a = was.snap;
  const PerfSnapshot& b = now.snap;
  // Real elapsed seconds between the two snapshots, not the configured interval, so a late report
  // still shows correct rates.
  const double e = double(b.counter - a.counter) / double(s_perf.frequency);
  // 300 frames over 5 s give 60 per second. With no time elapsed the rate is 0 instead of a
  // division by zero.
  const auto per_s = [e](uint64_t d) { return e > 0 ? double(d) / e : 0.0; };
  // Milliseconds spent per second of wall time: 4000 ms of guest work over 5 s print as 800, or
  // 80% of the time.
  const auto ms_s = [e](uint64_t ticks) { return e > 0 ? ms_of(ticks) / e : 0.0; };
  // The hot-native count is printed without subtraction, because each snapshot restarts it. A
  // benchmark snapshot taken in between restarts it too, so the figure is only a lower bound.
  std::printf(
      "corvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
      "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work guest=%.1f "
      "pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu "
      "interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
      "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
      "last_dispatch_delta=%llu\n",
      per_s(b.frame - a.frame), per_s(now.spu - was.spu), fill_ms, (unsigned long long)(now.underruns - was.underruns),
      (unsigned long long)(now.dropped - was.dropped), trim, per_s(now.gl[0] - was.gl[0]),
      per_s(now.gl[1] - was.gl[1]), per_s(now.gl[2] - was.gl[2]) / 1e6, per_s(now.gl[3] - was.gl[3]),
      per_s(now.gl[4] - was.gl[4]), per_s(now.gl[5] - was.gl[5]), ms_s(b.guest_work - a.guest_work),
      ms_s(b.pacer - a.pacer), ms_s(b.autocapture - a.autocapture), ms_s(b.provider_poll - a.provider_poll),
      per_s(b.dirty_insns - a.dirty_insns), per_s(b.dirty_dispatches - a.dirty_dispatches),
      (unsigned long long)(b.overlay_native - a.overlay_native), (unsigned long long)(b.overlay_interp - a.overlay_interp),
      b.hot_native_owner, (unsigned long long)b.hot_native_activations,
      (unsigned long long)(b.shadow_calls - a.shadow_calls),
      (unsigned long long)(b.shadow_divergences - a.shadow_divergences), b.first_divergence,
      b.overlay_loads - a.overlay_loads, b.overlay_revalidations - a.overlay_revalidations,
      double(now.load_wall - was.load_wall) / 1000.0, double(load_max) / 1000.0, double(load_last) / 1000.0,
      b.capture_triggers - a.capture_triggers, b.captured_overlays - a.captured_overlays,
      (unsigned long long)b.last_dispatch_delta);
  std::fflush(stdout);
}

// The first call only stores a base; later calls report once the interval has passed.
void cadence_step(uint64_t frame_count, uint64_t t) {
  CadenceBase& base = s_perf.cadence;
  // At 5000 ms and 10,000,000 ticks per second the threshold is 50,000,000 ticks. The product
  // before the division is 50,000,000,000, hence the 64-bit cast.
  if (base.taken && t - base.snap.counter < uint64_t(s_perf.interval_ms) * s_perf.frequency / 1000) return;
  (void)frame_count;
  CadenceBase now;
  take_perf_snapshot(&now.snap, t);
  double fill_ms = 0, trim = 0;
  uint64_t load_max = 0, load_last = 0;
  take_cadence_extras(&now, &fill_ms, &trim, &load_max, &load_last);
  now.taken = true;
  if (base.taken) cadence_report(base, now, fill_ms, trim, load_max, load_last);
  // The next interval runs from this reading, so a long stall yields one late report and no burst
  // of catch-up reports.
  base = now;
}

}  // namespace

// Used for both the benchmark and the cadence report, which need two snapshots each and look at
// the differences.
PerfSnapshot& take_perf_snapshot(PerfSnapshot* out, uint64_t counter) {
  PerfSnapshot& s = *out;
  s = PerfSnapshot{};
  s.counter = counter;
  s.frame = psx_core::host_frame_count();
  s.guest_work = s_perf.acc[HOST_PERF_GUEST];
  s.pacer = s_perf.acc[HOST_PERF_PACER];
  s.autocapture = s_perf.acc[HOST_PERF_AUTOCAPTURE];
  s.provider_poll = s_perf.acc[HOST_PERF_PROVIDER];
  s.dirty_insns = g_dirty_ram_insns_run;
  s.dirty_dispatches = g_dirty_window_dispatches;
  // The loader hands out 64-bit counts, while the snapshot keeps the low 32 bits of four of them.
  // Unsigned 32-bit differences stay right across a wrap: 2 - 0xFFFFFFFE is 4.
  uint64_t loads = 0, inval = 0, unreg = 0, again = 0, reval = 0;
  uint32_t pc = 0, addr = 0, len = 0;
  overlay_loader_get_counters(&loads, &inval, &unreg, &s.overlay_native, &s.overlay_interp, &s.overlay_stale, &pc,
                              &addr, &len, &again, &reval);
  s.overlay_loads = uint32_t(loads);
  s.overlay_invalidations = uint32_t(inval);
  s.overlay_unregistered = uint32_t(unreg);
  s.overlay_revalidations = uint32_t(reval);
  overlay_loader_take_hot_native(&s.hot_native_owner, &s.hot_native_activations);
  overlay_loader_get_shadow_summary(&s.shadow_calls, &s.shadow_divergences, &s.first_divergence);
  uint32_t enabled = 0;
  overlay_autocapture_get_status(&enabled, &s.capture_triggers, &s.last_dispatch_delta);
  s.captured_overlays = overlay_capture_count();
  return s;
}

// A span opened before the set-up gets 0, so closing it after the accounting came on adds nothing.
uint64_t host_perf_start() { return s_perf.enabled ? SDL_GetPerformanceCounter() : 0; }

void host_perf_add(HostPerfSpan span, uint64_t start) {
  if (s_perf.enabled && start) add_span(span, start, SDL_GetPerformanceCounter());
}

void host_perf_setup(const char* diag, const char* interval_ms, const char* bench_window, uint64_t frequency) {
  // Set even when the switch is off, so the environment is read once and not on each frame.
  s_perf.initialised = true;
  s_perf.enabled = switch_on(diag);
  // The interval and the benchmark window are not looked at while the main switch is off.
  if (!s_perf.enabled) return;
  s_perf.frequency = frequency ? frequency : 1;
  // 100 is raised to 250 and 3600000 lowered to 600000; text that doesn't parse keeps the default
  // of 5000.
  if (interval_ms) {
    long n = 0;
    if (parse_interval(interval_ms, &n))
      s_perf.interval_ms = uint32_t(std::clamp(n, 250L, 600000L));
    else
      std::fprintf(stderr, "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", interval_ms);
  }
  if (bench_window) {
    if (parse_bench(bench_window, &s_perf.bench_start, &s_perf.bench_end))
      s_perf.bench_enabled = true;
    else
      std::fprintf(stderr,
                   "corvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                   bench_window);
  }
  std::printf("corvane: runtime perf diagnostics enabled: interval=%u ms", s_perf.interval_ms);
  if (s_perf.bench_enabled)
    std::printf(", bench=%llu:%llu", (unsigned long long)s_perf.bench_start, (unsigned long long)s_perf.bench_end);
  std::printf("\n");
  std::fflush(stdout);
}

void host_perf_frame_at(uint64_t frame_count, uint64_t now, uint64_t t) {
  // Guest work is the time from the last frame's tail to this hook. It is added before any
  // snapshot below, so both ends of the benchmark include it up to `now`.
  if (s_perf.end_mark) add_span(HOST_PERF_GUEST, s_perf.end_mark, now);
  // The benchmark goes from enabled to started to done and prints once. With 600:1200 the base is
  // taken at frame 600 and the line is printed at frame 1200, covering 600 frames.
  if (s_perf.bench_enabled && !s_perf.bench_done) {
    if (!s_perf.bench_started) {
      if (frame_count == s_perf.bench_start) {
        take_perf_snapshot(&s_perf.bench_base, now);
        s_perf.bench_started = true;
      }
    } else if (frame_count == s_perf.bench_end) {
      PerfSnapshot end;
      take_perf_snapshot(&end, now);
      print_bench(s_perf.bench_base, end);
      s_perf.bench_done = true;
    }
  }
  cadence_step(frame_count, t);
}

void host_perf_frame(uint64_t frame_count) {
  if (!s_perf.initialised)
    host_perf_setup(getenv("PSX_RUNTIME_PERF_DIAG"), getenv("PSX_RUNTIME_PERF_DIAG_MS"), getenv("PSX_BENCH_WINDOW"),
                    SDL_GetPerformanceFrequency());
  if (!s_perf.enabled) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  host_perf_frame_at(frame_count, now, SDL_GetPerformanceCounter());
}

void host_perf_mark_end_of_frame() {
  // The frame hook reads this mark without clearing it, so a frame that skipped this call would
  // have the old span counted again.
  if (s_perf.enabled) s_perf.end_mark = SDL_GetPerformanceCounter();
}

HostPerfView host_perf_view() {
  // Positional: the values must keep the order of HostPerfView's fields.
  return {s_perf.initialised,  s_perf.enabled,   s_perf.bench_enabled,          s_perf.bench_done,
          s_perf.interval_ms,  s_perf.bench_start, s_perf.bench_end,           s_perf.acc[HOST_PERF_GUEST],
          s_perf.acc[HOST_PERF_PACER]};
}

// This also clears `initialised`, so the next host_perf_frame reads the environment again.
void host_perf_reset() { s_perf = PerfState{}; }

