// Frame latency ring (see latency_ring.h). Frame f lives in record f & 0xFFF
// while f is one of the last 4,096 frames opened; reports skip older frames.
// Ticks become microseconds with 10^6 / frequency (10^6 when the frequency
// is 0). Percentiles are the sorted samples at floor(0.5 n) and
// floor(0.95 n).
#include "runtime/core/trace/latency_ring.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "runtime/core/util/text_append.h"

#include "host/runtime/host_clock.h"

namespace {

// Stamps the stages of each frame in a ring and turns the stamps into latency statistics or a
// per-frame list. A frame must be opened before its later points are marked, because marks go to
// the newest record. Reports walk a window of frame numbers, drop those already overwritten, and
// convert ticks with the rate of the current time source. The slot mask needs the ring size to be
// a power of two.
constexpr uint64_t kFrames = PSX_LATENCY_RING_FRAMES;
constexpr int kDefaultWindow = 240;
constexpr int kDefaultDump = 120;
constexpr size_t kDumpReserve = 128;  // a dump stops when less room than this remains

struct FrameRecord {
  uint64_t stamp[4];
  uint64_t frame;
};

struct LatencyRing {
  FrameRecord records[kFrames];
  uint64_t count;  // frames opened so far
  char backend[16];
  int present_mode;
  uint64_t (*counter)(void);
  uint64_t frequency;
};
LatencyRing s_ring = {{}, 0, {}, 0, psx_host_perf_counter, 0};

uint64_t now() { return s_ring.counter(); }

// A 10 MHz counter gives 0.1 microseconds per tick. The stored frequency counts only for a
// replaced counter.
double micros_per_tick() {
  uint64_t f = s_ring.counter == psx_host_perf_counter ? psx_host_perf_frequency() : s_ring.frequency;
  return f ? 1e6 / double(f) : 1e6;
}

// With 5,000 frames opened, frames 904 to 4,999 qualify. The first test also keeps the unsigned
// subtraction from wrapping.
bool in_ring(uint64_t frame) { return frame < s_ring.count && s_ring.count - frame <= kFrames; }
const FrameRecord& record(uint64_t frame) { return s_ring.records[frame & (kFrames - 1)]; }

using psx_text::Text;

struct Samples {
  double v[kFrames];
  int n;
  void add(double x) {
    if (n < int(kFrames)) v[n++] = x;
  }
};
// Shared by all statistics, so each set must be printed before the next one is collected.
Samples s_samples;  // one statistic at a time

void put_stat(Text* out, const char* name, Samples* s) {
  double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
  if (s->n > 0) {
    // Sorting in place loses the frame order, which nothing after it needs. With 10 samples the
    // percentiles are v[5] and v[9]; the index stays below n for any n above 0.
    std::sort(s->v, s->v + s->n);
    double sum = 0;
    for (int i = 0; i < s->n; ++i) sum += s->v[i];
    mean = sum / s->n;
    lo = s->v[0];
    hi = s->v[s->n - 1];
    p50 = s->v[int(0.5 * s->n)];
    p95 = s->v[int(0.95 * s->n)];
  }
  out->put("\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}", name,
           mean, lo, hi, p50, p95, s->n);
}

// Samples of stamp `to` - stamp `from` over the frames [first, count) still
// in the ring, both stamps set and in order.
void span_samples(uint64_t first, int from, int to, double us) {
  s_samples.n = 0;
  for (uint64_t f = first; f < s_ring.count; ++f) {
    if (!in_ring(f)) continue;
    const FrameRecord& r = record(f);
    uint64_t a = r.stamp[from], b = r.stamp[to];
    // A restamped input can be later than a point already marked, and the unsigned difference
    // would then wrap to a huge value.
    if (a && b && b >= a) s_samples.add(double(b - a) * us);
  }
}

void period_samples(uint64_t first, double us) {
  s_samples.n = 0;
  // Each period needs the frame before it, so frame 0 has none. When the window starts later, its
  // first frame is paired with the one just outside the window.
  for (uint64_t f = first > 0 ? first : 1; f < s_ring.count; ++f) {
    if (!in_ring(f - 1)) continue;
    uint64_t a = record(f - 1).stamp[PSX_LATENCY_INPUT], b = record(f).stamp[PSX_LATENCY_INPUT];
    if (a && b && b > a) s_samples.add(double(b - a) * us);
  }
}

}  // namespace

void latency_ring_frame_begin(void) {
  FrameRecord& r = s_ring.records[s_ring.count & (kFrames - 1)];
  // The slot may still hold the stamps of the frame 4,096 earlier; left in place, they would pass
  // for points of this frame.
  memset(r.stamp, 0, sizeof r.stamp);
  r.frame = s_ring.count;
  r.stamp[PSX_LATENCY_INPUT] = now();
  ++s_ring.count;
}

void latency_ring_mark(int point) {
  // Point 0 is refused here because the input stamp has its own calls. Without the count test,
  // count - 1 would wrap before the first frame.
  if (point < PSX_LATENCY_PACED || point > PSX_LATENCY_SWAP_END || s_ring.count == 0) return;
  s_ring.records[(s_ring.count - 1) & (kFrames - 1)].stamp[point] = now();
}

void latency_ring_restamp_input(void) {
  if (s_ring.count == 0) return;
  s_ring.records[(s_ring.count - 1) & (kFrames - 1)].stamp[PSX_LATENCY_INPUT] = now();
}

void latency_ring_set_backend(const char* name) {
  if (!name) return;
  snprintf(s_ring.backend, sizeof s_ring.backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_ring.present_mode = mode; }

int latency_ring_summary_json(char* buffer, size_t size, int window) {
  if (!buffer || size == 0) return 0;
  Text out{buffer, size, 0};
  buffer[0] = 0;
  uint64_t w = window <= 0 ? kDefaultWindow : uint64_t(window);
  // With 100 frames and a window of 240 the start is 0; subtracting regardless would wrap.
  uint64_t first = s_ring.count > w ? s_ring.count - w : 0;
  double us = micros_per_tick();
  out.put("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_ring.backend, s_ring.present_mode,
          (unsigned long long)s_ring.count);
  period_samples(first, us);
  put_stat(&out, "frame_period", &s_samples);
  out.put(",");
  span_samples(first, PSX_LATENCY_INPUT, PSX_LATENCY_SWAP_BEGIN, us);
  put_stat(&out, "input_to_swap", &s_samples);
  out.put(",");
  span_samples(first, PSX_LATENCY_SWAP_BEGIN, PSX_LATENCY_SWAP_END, us);
  put_stat(&out, "swap_block", &s_samples);
  out.put(",");
  span_samples(first, PSX_LATENCY_INPUT, PSX_LATENCY_PACED, us);
  put_stat(&out, "input_to_paced", &s_samples);
  out.put("}");
  return int(out.len) + 1;
}

int latency_ring_dump_json(char* buffer, size_t size, int count) {
  if (!buffer || size == 0) return 0;
  Text out{buffer, size, 0};
  buffer[0] = 0;
  uint64_t n = count <= 0 ? kDefaultDump : uint64_t(count);
  uint64_t first = s_ring.count > n ? s_ring.count - n : 0;
  double us = micros_per_tick();
  out.put("[");
  bool listed = false;
  uint64_t base = 0;
  for (uint64_t f = first; f < s_ring.count; ++f) {
    if (!in_ring(f)) continue;
    // The walk runs from oldest to newest, so a short buffer loses the newest frames.
    if (out.room() < kDumpReserve) break;
    const FrameRecord& r = record(f);
    if (!listed) base = r.stamp[PSX_LATENCY_INPUT];
    double t[4];
    // The signed cast lets a stamp earlier than base print as a negative time. With base 1000,
    // stamp 1500 and 0.1 microseconds per tick, the result is 50.0.
    for (int p = 0; p < 4; ++p) t[p] = r.stamp[p] ? double(int64_t(r.stamp[p] - base)) * us : -1.0;
    out.put("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", listed ? "," : "",
            (unsigned long long)r.frame, t[0], t[1], t[2], t[3]);
    listed = true;
  }
  out.put("]");
  return int(out.len) + 1;
}

// Frame numbers restart at 0, while the backend name, present mode and time source stay.
void latency_ring_reset(void) {
  memset(s_ring.records, 0, sizeof s_ring.records);
  s_ring.count = 0;
}

// Stamps already in the ring are not converted, so a change of source should go with a reset;
// otherwise reports would mix ticks of two clocks.
void latency_ring_set_time_source(uint64_t (*counter)(void), uint64_t frequency) {
  s_ring.counter = counter ? counter : psx_host_perf_counter;
  s_ring.frequency = counter ? frequency : 0;
}
