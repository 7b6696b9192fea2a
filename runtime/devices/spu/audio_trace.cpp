// The audio trace: per-tap statistics, the last audio event with its per-kind
// counters, and the WAV writer.
//
// Tap statistics are relaxed atomics, updated once per chunk: writers are the
// emulation thread and the host's audio thread, readers any diagnostics
// thread; a reader may see one chunk's fields half applied, never a torn
// field. A tap has one writer at a time, so its running CRC is a plain load
// and store. The event record and the per-kind counters sit behind a byte spin
// lock; the event count is also kept as an atomic for lock-free reads.
#include "runtime/devices/spu/audio_trace.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "runtime/core/util/checksum.h"

namespace {

struct Tap {
  std::atomic<uint32_t> last_frame;  // left in the low half, right in the high half
  std::atomic<uint64_t> frames;
  std::atomic<uint64_t> nonzero;
  std::atomic<uint64_t> loud;
  std::atomic<uint32_t> peak;
  std::atomic<uint32_t> crc_state{0xFFFFFFFFu};  // the CRC before its final inversion
  std::atomic<uint32_t> rate{AUDIO_TRACE_DEFAULT_RATE};
};

struct Trace {
  Tap taps[AUDIO_TRACE_TAPS];
  std::atomic<uint8_t> event_lock;
  AudioTraceEvent last;  // guarded by event_lock
  uint64_t kind2, kind3, kind4, kind5, kind6;
  uint32_t kind2_min = 0xFFFFFFFFu, kind2_max = 0;
  std::atomic<uint64_t> events;
  std::atomic<uint32_t> host_frame;
};
Trace s_trace;  // valid before audio_trace_init: every tap at the default rate


constexpr auto kRelaxed = std::memory_order_relaxed;

bool tap_ok(int tap) { return tap >= 0 && tap < AUDIO_TRACE_TAPS; }

void lock_events() {
  while (s_trace.event_lock.exchange(1, std::memory_order_acquire)) {
  }
}
void unlock_events() { s_trace.event_lock.store(0, std::memory_order_release); }

uint32_t magnitude(int16_t v) { return v < 0 ? uint32_t(-int32_t(v)) : uint32_t(v); }

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, uint16_t(v));
  put_u16(p + 2, uint16_t(v >> 16));
}

}  // namespace

void audio_trace_init(void) {
  for (Tap& t : s_trace.taps) {
    t.last_frame.store(0, kRelaxed);
    t.frames.store(0, kRelaxed);
    t.nonzero.store(0, kRelaxed);
    t.loud.store(0, kRelaxed);
    t.peak.store(0, kRelaxed);
    t.crc_state.store(0xFFFFFFFFu, kRelaxed);
  }
  lock_events();
  s_trace.last = AudioTraceEvent{};
  s_trace.kind2 = s_trace.kind3 = s_trace.kind4 = s_trace.kind5 = s_trace.kind6 = 0;
  s_trace.kind2_min = 0xFFFFFFFFu;
  s_trace.kind2_max = 0;
  s_trace.events.store(0, kRelaxed);
  unlock_events();
  s_trace.host_frame.store(0, kRelaxed);
}

void audio_trace_pcm(int tap, const int16_t* frames, int32_t count) {
  if (!tap_ok(tap) || !frames || count <= 0) return;
  uint64_t nonzero = 0, loud = 0;
  uint32_t peak = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t l = magnitude(frames[2 * i]), r = magnitude(frames[2 * i + 1]);
    uint32_t m = l > r ? l : r;
    nonzero += m != 0;
    loud += m > 256;
    if (m > peak) peak = m;
  }
  Tap& t = s_trace.taps[tap];
  const int16_t* last = frames + 2 * (count - 1);
  t.last_frame.store(uint32_t(uint16_t(last[0])) | uint32_t(uint16_t(last[1])) << 16, kRelaxed);
  t.nonzero.fetch_add(nonzero, kRelaxed);
  t.loud.fetch_add(loud, kRelaxed);
  uint32_t old = t.peak.load(kRelaxed);
  while (peak > old && !t.peak.compare_exchange_weak(old, peak, kRelaxed)) {
  }
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are digested as little-endian bytes");
  t.crc_state.store(crc32_update(t.crc_state.load(kRelaxed), frames, size_t(count) * 4), kRelaxed);
  t.frames.fetch_add(uint64_t(count), kRelaxed);
}

void audio_trace_event(int kind, int32_t a, int32_t b) {
  lock_events();
  AudioTraceEvent& e = s_trace.last;
  e.number = s_trace.events.load(kRelaxed) + 1;
  e.tap0_frames = s_trace.taps[0].frames.load(kRelaxed);
  e.host_frame = s_trace.host_frame.load(kRelaxed);
  e.kind = uint16_t(kind);
  e.zero = 0;
  e.a = a;
  e.b = b;
  switch (kind) {
    case 2:
      ++s_trace.kind2;
      if (uint32_t(b) < s_trace.kind2_min) s_trace.kind2_min = uint32_t(b);
      if (uint32_t(b) > s_trace.kind2_max) s_trace.kind2_max = uint32_t(b);
      break;
    case 3: ++s_trace.kind3; break;
    case 4: ++s_trace.kind4; break;
    case 5: ++s_trace.kind5; break;
    case 6: ++s_trace.kind6; break;
    default: break;
  }
  s_trace.events.store(e.number, std::memory_order_release);
  unlock_events();
}

void audio_trace_note_frame(uint32_t frame) { s_trace.host_frame.store(frame, kRelaxed); }

void audio_trace_set_tap_rate(int tap, uint32_t rate) {
  if (tap_ok(tap) && rate != 0) s_trace.taps[tap].rate.store(rate, kRelaxed);
}

uint32_t audio_trace_tap_rate(int tap) {
  return tap_ok(tap) ? s_trace.taps[tap].rate.load(kRelaxed) : AUDIO_TRACE_DEFAULT_RATE;
}

uint64_t audio_trace_tap_total(int tap) { return tap_ok(tap) ? s_trace.taps[tap].frames.load(kRelaxed) : 0; }

uint64_t audio_trace_events_total(void) { return s_trace.events.load(std::memory_order_acquire); }

int audio_trace_events_get(AudioTraceEvent* out, int flag) {
  if (!out || !flag) return 0;
  lock_events();
  bool any = s_trace.events.load(kRelaxed) != 0;
  if (any) *out = s_trace.last;
  unlock_events();
  return any ? 1 : 0;
}

void audio_trace_get_stats(AudioTraceStats* out) {
  if (!out) return;
  for (int i = 0; i < AUDIO_TRACE_TAPS; ++i) {
    const Tap& t = s_trace.taps[i];
    out->taps[i] = {t.frames.load(kRelaxed), t.nonzero.load(kRelaxed), t.loud.load(kRelaxed),
                    t.peak.load(kRelaxed), ~t.crc_state.load(kRelaxed)};
  }
  lock_events();
  out->kind2_count = s_trace.kind2;
  out->kind3_count = s_trace.kind3;
  out->kind4_count = s_trace.kind4;
  out->kind2_max = s_trace.kind2 ? s_trace.kind2_max : 0;
  out->kind2_min = s_trace.kind2 ? s_trace.kind2_min : 0;
  out->kind5_count = s_trace.kind5;
  out->kind6_count = s_trace.kind6;
  out->events = s_trace.events.load(kRelaxed);
  unlock_events();
}

int audio_trace_write_wav(const char* path, uint32_t rate, const int16_t* frames, uint32_t count) {
  if (!path || (!frames && count)) return 0;
  uint32_t data = count * 4;
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 2);  // channels
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 4);
  put_u16(h + 32, 4);   // block alignment
  put_u16(h + 34, 16);  // bits per sample
  memcpy(h + 36, "data", 4);
  put_u32(h + 40, data);
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  // Little-endian samples, in pieces so no large buffer is needed.
  uint8_t buf[4096];
  for (uint32_t i = 0; ok && i < count;) {
    uint32_t n = 0;
    for (; i < count && n + 4 <= sizeof buf; ++i, n += 4) {
      put_u16(buf + n, uint16_t(frames[2 * i]));
      put_u16(buf + n + 2, uint16_t(frames[2 * i + 1]));
    }
    ok = fwrite(buf, 1, n, f) == n;
  }
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

int64_t audio_trace_dump_wav(int tap, const char* path, int64_t start, uint64_t max_frames) {
  if (!tap_ok(tap) || !path || !*path) return -1;
  const Tap& t = s_trace.taps[tap];
  uint64_t seen = t.frames.load(kRelaxed);
  if (seen == 0) return -1;
  if (start >= 0 && uint64_t(start) >= seen) return -1;
  // Only the most recent frame exists: a negative start selects it, and any
  // other start is raised to it.
  uint64_t first = seen - 1;
  uint64_t count = seen - first;
  if (max_frames != 0 && max_frames < count) count = max_frames;
  uint32_t packed = t.last_frame.load(kRelaxed);
  int16_t frame[2] = {int16_t(uint16_t(packed)), int16_t(uint16_t(packed >> 16))};
  if (!audio_trace_write_wav(path, t.rate.load(kRelaxed), frame, uint32_t(count))) return -1;
  return int64_t(count);
}
