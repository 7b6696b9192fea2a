// The audio pump and the two output roads. See audio_pump.h.
//
// The pump owes one frame for every multiple of 768 guest cycles passed
// since the cycle count it last saw, renders them all in chunks of at most
// 2,048 frames into one fixed buffer, and hands each chunk on. Rendering
// always happens, also when the frames are discarded, so the sound
// processor stays in step with the guest.
//
// Frames end on multiples of 768 of the guest's own cycle count, not of
// the count the pump started at: where the frames of a run fall is then a
// matter of the guest's time alone, so a savestate taken just after a
// catch-up resumes on the same frame boundaries in another process, and the
// clock's SPU sample events (also on multiples of 768) meet a frame's end.
#include "host/audio/audio_pump.h"

#include <SDL3/SDL.h>
#include <string.h>

#include "host/audio/resample_ring.h"
#include "host/audio/sdl_audio.h"
#include "host/osd/osd.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "state/netplay/netplay.h"
#include "state/selfcheck/selfcheck.h"

PSX_DEFINE int32_t audio_pump_resync = 0;
PSX_DEFINE int32_t audio_fade_in_frames = 0;
PSX_DEFINE int32_t g_audio_host_rate = 44100;

namespace {

constexpr int kHostTap = 2;
constexpr int kEventLegacyOverLimit = 3, kEventUnderrun = 4, kEventSinkDiscard = 10;

struct AudioPumpState {
  uint32_t device;          // 0 while audio is not open
  int32_t sdl_audio_inited;
  int32_t ring_ready;
  int32_t legacy;           // -1 until resolved
  RabBuffer ring;
  uint64_t last_cycles;
  uint32_t restore_serial;  // spu_restore_serial at the last call
  uint64_t underrun_baseline;
  int32_t underrun_rearm;
  int32_t legacy_queued;
  uint64_t legacy_starvations;
  int16_t render[PSX_AUDIO_PUMP_CHUNK * 2];
};
AudioPumpState g_audio = {0, 0, 0, -1, {}, 0, 0, 0, 0, 0, 0, {}};

int legacy_mode() {
  if (g_audio.legacy < 0) g_audio.legacy = psx_env_switch_on("CORVANE_AUDIO_LEGACY") ? 1 : 0;
  return g_audio.legacy;
}

// Re-anchors the pump's clock at now without rendering.
void reanchor(uint64_t now) {
  g_audio.last_cycles = now;
  g_audio.restore_serial = spu_restore_serial();
  audio_pump_resync = 0;
  if (legacy_mode() && g_audio.device) psx_sdl_audio_clear();
  g_audio.underrun_rearm = 1;
}

enum class Output { none, sink, legacy, ring };

// Which road this call's frames take, and the value each chunk's trace
// event reports (queued bytes on the legacy road, ring fill in ms).
Output choose_output(bool sink, int32_t* reported) {
  *reported = 0;
  if (sink) return Output::sink;
  if (g_audio.device == 0) return Output::none;
  if (legacy_mode()) {
    int32_t queued = psx_sdl_audio_queued_size();
    *reported = queued;
    if (queued == 0 && g_audio.legacy_queued) {
      g_audio.legacy_starvations += 1;
      audio_trace_event(kEventUnderrun, 0, 0);
    }
    if (queued > PSX_AUDIO_LEGACY_QUEUE_LIMIT) {
      audio_trace_event(kEventLegacyOverLimit, queued, 0);
      return Output::none;
    }
    return Output::legacy;
  }
  if (!g_audio.ring_ready) return Output::none;
  psx_sdl_audio_lock();
  uint64_t underruns = g_audio.ring.stats.underruns;
  double fill_ms = g_audio.ring.stats.fill_ms;
  psx_sdl_audio_unlock();
  if (g_audio.underrun_rearm) {
    g_audio.underrun_baseline = underruns;
    g_audio.underrun_rearm = 0;
  } else if (underruns > g_audio.underrun_baseline) {
    audio_trace_event(kEventUnderrun, int32_t(underruns - g_audio.underrun_baseline), 1);
    g_audio.underrun_baseline = underruns;
  }
  *reported = int32_t(fill_ms);
  return Output::ring;
}

// The fade-in runs linearly from 1 - r/1764 toward 1 over the frames left.
void apply_fade_in(int16_t* frames, int32_t n) {
  int32_t r = audio_fade_in_frames;
  if (r <= 0) return;
  int32_t m = r < n ? r : n;
  float start = 1.0f - float(r) / float(PSX_AUDIO_FADE_IN_FRAMES);
  float end = 1.0f - float(r - m) / float(PSX_AUDIO_FADE_IN_FRAMES);
  float step = (end - start) / float(m);
  float g = start;
  for (int32_t i = 0; i < m; ++i) {
    frames[2 * i] = int16_t(float(frames[2 * i]) * g);
    frames[2 * i + 1] = int16_t(float(frames[2 * i + 1]) * g);
    g += step;
  }
  audio_fade_in_frames -= m;
}

void apply_volume(int16_t* frames, int32_t n) {
  int32_t volume = host_volume_get();
  if (volume >= 100) return;
  float scale = float(volume) / 100.0f;
  for (int32_t i = 0; i < 2 * n; ++i) frames[i] = int16_t(float(frames[i]) * scale);
}

}  // namespace

void psx_audio_pump(void) {
  bool sink = g_turbo_audio_sink_active != 0 || psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
  uint64_t now = psx_get_cycle_count();
  // A restored SPU has already rendered the frames up to the restored count:
  // what lies between the old count and the new one is owed by nobody.
  if (audio_pump_resync || now < g_audio.last_cycles || spu_restore_serial() != g_audio.restore_serial) {
    reanchor(now);
    return;
  }
  uint64_t left = now / PSX_AUDIO_CYCLES_PER_FRAME - g_audio.last_cycles / PSX_AUDIO_CYCLES_PER_FRAME;
  g_audio.last_cycles = now;
  if (left == 0) return;

  int32_t reported = 0;
  Output out = choose_output(sink, &reported);
  int16_t* buf = g_audio.render;
  while (left > 0) {
    int32_t n = left < PSX_AUDIO_PUMP_CHUNK ? int32_t(left) : PSX_AUDIO_PUMP_CHUNK;
    left -= uint64_t(n);
    spu_render(buf, n);
    audio_trace_event(AUDIO_EVENT_PUMP_CHUNK, n, reported);
    if (out == Output::sink) {
      g_turbo_audio_sink_frames += uint64_t(n);
      audio_trace_event(kEventSinkDiscard, n, 0);
      continue;
    }
    if (out == Output::none) continue;
    apply_fade_in(buf, n);
    apply_volume(buf, n);
    if (out == Output::legacy) {
      audio_trace_pcm(kHostTap, buf, n);
      psx_sdl_audio_queue(buf, n * 4);
      g_audio.legacy_queued = 1;
    } else {
      psx_sdl_audio_lock();
      rab_push(&g_audio.ring, buf, n);
      psx_sdl_audio_unlock();
    }
  }
}

void psx_audio_ring_callback(void*, uint8_t* buffer, int32_t bytes) {
  if (!buffer || bytes <= 0) return;
  int32_t frames = bytes / 4;
  if (!g_audio.ring_ready) {
    memset(buffer, 0, size_t(bytes));
    return;
  }
  int16_t* pcm = reinterpret_cast<int16_t*>(buffer);
  rab_pull(&g_audio.ring, pcm, frames);
  audio_trace_pcm(kHostTap, pcm, frames);
  // A request that is not whole frames gets silence for its tail.
  if (bytes > frames * 4) memset(buffer + frames * 4, 0, size_t(bytes - frames * 4));
}

int32_t psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* dropped, double* trim,
                            int32_t* legacy, int32_t* rate) {
  int32_t is_legacy = legacy_mode();
  if (legacy) *legacy = is_legacy;
  if (rate) *rate = g_audio_host_rate;
  if (is_legacy || !g_audio.ring_ready) {
    double queued = g_audio.device ? double(psx_sdl_audio_queued_size()) : 0.0;
    if (fill_ms) *fill_ms = queued / 176400.0 * 1000.0;
    if (target_ms) *target_ms = 0.0;
    if (underruns) *underruns = g_audio.legacy_starvations;
    if (dropped) *dropped = 0;
    if (trim) *trim = 0.0;
    return g_audio.device ? 1 : 0;
  }
  psx_sdl_audio_lock();
  RabStats s = g_audio.ring.stats;
  psx_sdl_audio_unlock();
  if (fill_ms) *fill_ms = s.fill_ms;
  if (target_ms) *target_ms = g_audio.ring.cfg.target_ms;
  if (underruns) *underruns = s.underruns;
  if (dropped) *dropped = s.dropped;
  if (trim) *trim = s.trim;
  return 1;
}

uint32_t psx_audio_open(int32_t frequency) {
  if (g_audio.device) return g_audio.device;
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return 0;
  g_audio.sdl_audio_inited = 1;

  bool ring_road = !legacy_mode();
  PsxAudioSpec want{};
  want.rate = frequency;
  want.format = PSX_AUDIO_S16LE;
  want.channels = 2;
  want.buffer_frames = 1024;
  if (ring_road) {
    want.has_callback = 1;
    want.callback = psx_audio_ring_callback;
  }
  PsxAudioSpec have{};
  g_audio.device = psx_sdl_audio_open(&want, &have);
  if (!g_audio.device) return 0;

  if (ring_road) {
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.in_rate = 44100.0;
    cfg.out_rate = double(have.rate);
    // A ring that cannot be built leaves the device playing silence.
    g_audio.ring_ready = rab_init(&g_audio.ring, &cfg) == RAB_OK;
  }
  g_audio_host_rate = have.rate;
  audio_trace_set_tap_rate(kHostTap, uint32_t(have.rate));
  psx_sdl_audio_resume();
  return g_audio.device;
}

void psx_audio_install_pump(void) {
  audio_pump_resync = 1;
  audio_fade_in_frames = 0;
  g_turbo_audio_sink_active = 0;
  psx_audio_pump();
  spu_set_sync_callback(psx_audio_pump);
  psx_set_midframe_audio_pump(psx_audio_pump);
}

void psx_audio_remove_pump(void) {
  spu_set_sync_callback(nullptr);
  psx_set_midframe_audio_pump(nullptr);
}

void psx_audio_close(void) {
  if (g_audio.device) {
    psx_sdl_audio_clear();
    psx_sdl_audio_close();
    g_audio.device = 0;
  }
  if (g_audio.ring_ready) {
    rab_free(&g_audio.ring);
    g_audio.ring_ready = 0;
  }
  if (g_audio.sdl_audio_inited) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio.sdl_audio_inited = 0;
  }
  g_audio.legacy_queued = 0;
}

uint32_t psx_audio_device(void) { return g_audio.device; }

void psx_audio_arm_fade_in(int32_t frames) {
  audio_fade_in_frames = frames;
  g_audio.underrun_rearm = 1;
}
