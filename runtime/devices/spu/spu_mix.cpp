// The SPU mixer: 16-bit stereo output at 44,100 frames per second of guest
// time. Per frame: main and voice volume sweeps, the 24 voices (ADPCM fetch,
// Gaussian interpolation or noise, envelope, pitch, volumes), the CD audio
// input, the capture buffers, the noise generator, the reverb at half rate,
// and the main volume.
//
// Its caller is the host audio pump, in chunks of at most 2,048 frames; the
// registers cannot change during a call, so they are read once per call.
// Diagnostic taps (the voices-only mix, the shadow tap) cover at most the
// first 2,048 frames of a call, so their buffers stay fixed in size.
#include <string.h>

#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_core.h"
#include "runtime/devices/spu/spu_gauss_table.h"
#include "runtime/devices/spu/spu_voice.h"

namespace spu {
namespace {

// Capture buffer offsets: CD left, CD right, voice 1, voice 3.
constexpr uint32_t kCaptureCdL = 0x000, kCaptureCdR = 0x400, kCaptureV1 = 0x800, kCaptureV3 = 0xC00;

int16_t s_voices_tap[kTapFrames * 2];

// A voice's registers as the mix uses them; fixed for the call.
struct VoiceParams {
  Envelope env;
  uint32_t pitch_step;  // pitch register, 14 bits
  uint16_t vol_l, vol_r;  // volume registers
  Rate sweep_l, sweep_r;  // their rates, in sweep mode
  int16_t fixed_l, fixed_r;  // their levels, in fixed mode
  const int16_t* level_l;  // the level in force: the sweep's or the fixed one
  const int16_t* level_r;
  int32_t reverb;  // all ones when the voice feeds the reverb
  bool noise;
};

// Per-call constants of the mix.
struct Mix {
  uint16_t cnt;
  bool irq;  // SPUCNT bit 6: capture, voice and reverb accesses check the IRQ address
  uint32_t sweep_l, sweep_r;  // voices whose volume register is in sweep mode
  VoiceParams voice[SPU_VOICES];
  SpuShadowFrameTap* tap;  // this frame's shadow entry, or null
};

struct Accum {
  int32_t dry_l, dry_r, rev_l, rev_r;
};

uint32_t reg_pair(int lo) { return uint32_t(g_spu.regs[lo]) | uint32_t(g_spu.regs[lo + 1]) << 16; }

void write_capture(const Mix& m, uint32_t offset, int32_t sample) {
  uint32_t a = offset + g_spu.capture_index;
  if (m.irq) irq_check(a & ~7u, 8);
  g_spu.ram[a] = uint8_t(sample);
  g_spu.ram[a + 1] = uint8_t(uint32_t(sample) >> 8);
}

// Decodes the voice's next block, following a loop end first. Out of line:
// it runs once per 28 samples of a voice, and keeps the per-sample path small.
[[gnu::noinline]] void fetch_block(const Mix& m, int v, Voice& vc) {
  if (vc.block_flags & 1) {
    vc.cur_addr = vc.repeat_addr & kRamMask;
    if (!(vc.block_flags & 2)) {
      record_event(SPU_EVENT_LOOP_RELEASE, v, int32_t(vc.cur_addr));
      vc.env_phase = kRelease;
      vc.env_counter = 0;
      vc.env_level = 0;
    } else {
      record_event(SPU_EVENT_LOOP_REPEAT, v, int32_t(vc.repeat_addr));
    }
  }
  uint32_t block = vc.cur_addr & kRamMask;
  if (block > 0x7FFF0) block = 0;
  uint32_t next = (block + 16) & kRamMask;
  if (m.irq) irq_check(block, 16);
  decode_block(vc, g_spu.ram + block);
  vc.block_flags = g_spu.ram[block + 1];
  vc.sample_index = 0;
  vc.cur_addr = next;
  if (vc.block_flags & 4) {
    vc.repeat_addr = block;
    g_spu.regs[voice_reg(v, kRepeat)] = uint16_t(block >> 3);
  }
  if (vc.block_flags & 1) g_spu.endx |= 1u << v;
}

void fill_shadow_voice(SpuShadowVoiceTap& t, const Voice& vc, int32_t vol_l, int32_t vol_r) {
  for (int k = 0; k < 4; ++k) {
    int j = vc.sample_index - 1 + k;
    j = j < 0 ? 0 : j > 27 ? 27 : j;
    t.samples[k] = vc.buf[3 + j];
  }
  t.position = float(vc.pitch_counter) / 4096.0f;
  t.level = vc.env_level;
  t.vol_l = int16_t(vol_l / 2);
  t.vol_r = int16_t(vol_r / 2);
  t.valid = 1;
}

// One active voice's sample for this frame; returns the enveloped sample.
inline int32_t mix_voice(const Mix& m, int v, Accum& acc) {
  Voice& vc = g_spu.voices[v];
  const VoiceParams& p = m.voice[v];
  if (vc.sample_index > 27) fetch_block(m, v, vc);
  int32_t raw;
  if (p.noise) {
    raw = int16_t(g_spu.noise_level);
  } else {
    const int16_t* x = vc.buf + vc.sample_index;  // x[0..3] = samples i-3 .. i
    const int16_t* w = kGaussTaps.w[(vc.pitch_counter >> 4) & 0xFF];
    raw = int16_t((x[0] * w[0] + x[1] * w[1] + x[2] * w[2] + x[3] * w[3]) >> 15);
  }
  const int32_t sample = clamp16((raw * int32_t(uint16_t(vc.env_level))) >> 15);
  const int32_t vol_l = *p.level_l, vol_r = *p.level_r;
  if (m.tap) fill_shadow_voice(m.tap->voices[v], vc, vol_l, vol_r);

  if (!envelope_step(vc, p.env)) {
    vc.active = 0;
    g_spu.active_mask &= ~(1u << v);
  }
  // Whole samples of the counter, but not past the block's end: the rest of
  // the counter carries into the next block.
  vc.pitch_counter += p.pitch_step;
  uint32_t advance = vc.pitch_counter >> 12, room = uint32_t(28 - vc.sample_index);
  if (advance > room) advance = room;
  vc.sample_index += int32_t(advance);
  vc.pitch_counter -= advance << 12;

  // (A silent sample adds nothing.)
  const int32_t l = (sample * vol_l) >> 15, r = (sample * vol_r) >> 15;
  acc.dry_l += l;
  acc.dry_r += r;
  acc.rev_l += l & p.reverb;
  acc.rev_r += r & p.reverb;
  return sample;
}

void step_noise(int32_t noise_step, int32_t period) {
  g_spu.noise_timer -= noise_step;
  if (g_spu.noise_timer >= 0) return;
  uint32_t n = g_spu.noise_level;
  uint32_t bit = (1u ^ (n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1u;
  g_spu.noise_level = uint16_t((n << 1) | bit);
  g_spu.noise_timer += period;
  if (g_spu.noise_timer < 0) g_spu.noise_timer += period;
}

void render_silence(int16_t* out, int32_t count, bool shadow) {
  memset(out, 0, size_t(count) * 4);
  int tapped = count < kTapFrames ? count : kTapFrames;
  memset(s_voices_tap, 0, size_t(tapped) * 4);
  if (shadow) {
    memset(shadow_tap(), 0, size_t(tapped) * sizeof(SpuShadowFrameTap));
    shadow_set_tap_count(tapped);
  }
}

void render_frames(int16_t* out, int32_t count, bool shadow) {
  Mix m{};
  m.cnt = g_spu.regs[kSpuCnt];
  m.irq = m.cnt & kCntIrq;
  const uint32_t noise_mask = reg_pair(kNoiseLo), reverb_mask = reg_pair(kReverbLo);
  for (int v = 0; v < SPU_VOICES; ++v) {
    const uint16_t* r = &g_spu.regs[voice_reg(v, 0)];
    VoiceParams& p = m.voice[v];
    p.vol_l = r[kVolL / 2];
    p.vol_r = r[kVolR / 2];
    p.fixed_l = fixed_level(p.vol_l);
    p.fixed_r = fixed_level(p.vol_r);
    p.level_l = &p.fixed_l;
    p.level_r = &p.fixed_r;
    if (p.vol_l & 0x8000) {
      m.sweep_l |= 1u << v;
      p.sweep_l = sweep_rate(p.vol_l);
      p.level_l = &g_spu.sweep_l[v].level;
    }
    if (p.vol_r & 0x8000) {
      m.sweep_r |= 1u << v;
      p.sweep_r = sweep_rate(p.vol_r);
      p.level_r = &g_spu.sweep_r[v].level;
    }
    if (!(g_spu.active_mask & (1u << v))) continue;  // no voice starts during a mix
    p.env = make_envelope(uint32_t(r[kAdsrHi / 2]) << 16 | r[kAdsrLo / 2]);
    p.pitch_step = r[kPitch / 2] & 0x3FFF;
    p.noise = noise_mask & (1u << v);
    p.reverb = (reverb_mask & (1u << v)) ? -1 : 0;
  }
  const int32_t cd_vol_l = int16_t(g_spu.regs[kCdVolL]), cd_vol_r = int16_t(g_spu.regs[kCdVolR]);
  const bool cd_on = m.cnt & kCntCd, cd_reverb = cd_on && (m.cnt & kCntCdReverb);
  const bool reverb_writes = m.cnt & kCntReverb;
  const int32_t noise_step = 4 + ((m.cnt >> 8) & 3);
  const int32_t noise_period = 0x20000 >> ((m.cnt >> 10) & 0xF);
  const uint16_t main_reg_l = g_spu.regs[kMainVolL], main_reg_r = g_spu.regs[kMainVolR];
  const Rate main_rate_l = sweep_rate(main_reg_l), main_rate_r = sweep_rate(main_reg_r);
  CdRing& cd = g_spu.cd;
  SpuShadowFrameTap* tap = shadow ? shadow_tap() : nullptr;

  for (int32_t f = 0; f < count; ++f) {
    const int32_t main_l = volume_level(main_reg_l, g_spu.main_sweep_l);
    const int32_t main_r = volume_level(main_reg_r, g_spu.main_sweep_r);
    if (main_reg_l & 0x8000) sweep_step(g_spu.main_sweep_l, main_reg_l, main_rate_l);
    if (main_reg_r & 0x8000) sweep_step(g_spu.main_sweep_r, main_reg_r, main_rate_r);

    m.tap = (tap && f < kTapFrames) ? &tap[f] : nullptr;
    if (m.tap) {
      memset(m.tap, 0, sizeof *m.tap);
      m.tap->main_l = uint16_t(int16_t(main_l / 2));
      m.tap->main_r = uint16_t(int16_t(main_r / 2));
      m.tap->spu_enabled = 1;
    }

    Accum acc{};
    int32_t voice1 = 0, voice3 = 0;
    if (uint32_t mask = g_spu.active_mask) {
      for (uint32_t s = m.sweep_l; s; s &= s - 1) {
        int v = __builtin_ctz(s);
        sweep_step(g_spu.sweep_l[v], m.voice[v].vol_l, m.voice[v].sweep_l);
      }
      for (uint32_t s = m.sweep_r; s; s &= s - 1) {
        int v = __builtin_ctz(s);
        sweep_step(g_spu.sweep_r[v], m.voice[v].vol_r, m.voice[v].sweep_r);
      }
      for (; mask; mask &= mask - 1) {
        int v = __builtin_ctz(mask);
        int32_t sample = mix_voice(m, v, acc);
        if (v == 1) voice1 = sample;
        else if (v == 3) voice3 = sample;
      }
    }
    if (f < kTapFrames) {
      s_voices_tap[2 * f] = clamp16(acc.dry_l);
      s_voices_tap[2 * f + 1] = clamp16(acc.dry_r);
    }

    int32_t cd_l = 0, cd_r = 0;
    if (cd.fill > 0) {
      cd_l = cd.frames[2 * cd.read];
      cd_r = cd.frames[2 * cd.read + 1];
      if (++cd.read == SPU_CD_RING_FRAMES) cd.read = 0;
      --cd.fill;
    } else if (cd_on && cd.pushed > 0) {
      ++cd.underruns;
    }
    if (cd_on) {
      const int32_t l = (cd_l * cd_vol_l) >> 15, r = (cd_r * cd_vol_r) >> 15;
      acc.dry_l += l;
      acc.dry_r += r;
      if (cd_reverb) {
        acc.rev_l += l;
        acc.rev_r += r;
      }
    }

    write_capture(m, kCaptureCdL, cd_l);
    write_capture(m, kCaptureCdR, cd_r);
    write_capture(m, kCaptureV1, voice1);
    write_capture(m, kCaptureV3, voice3);
    g_spu.capture_index = (g_spu.capture_index + 2) & 0x3FF;

    step_noise(noise_step, noise_period);

    int32_t rev_l, rev_r;
    if (g_spu.rev_phase) {
      const int32_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
      reverb_step(reverb_input(g_spu.rev_in_l, acc.rev_l), reverb_input(g_spu.rev_in_r, acc.rev_r),
                  reverb_writes);
      rev_l = (prev_l + g_spu.rev_out_l) >> 1;
      rev_r = (prev_r + g_spu.rev_out_r) >> 1;
      g_spu.rev_phase = 0;
    } else {
      g_spu.rev_in_l = acc.rev_l;
      g_spu.rev_in_r = acc.rev_r;
      g_spu.rev_phase = 1;
      rev_l = g_spu.rev_out_l;
      rev_r = g_spu.rev_out_r;
    }
    acc.dry_l += rev_l;
    acc.dry_r += rev_r;

    int32_t l = (clamp16(acc.dry_l) * main_l) >> 15;
    int32_t r = (clamp16(acc.dry_r) * main_r) >> 15;
    if (l == 0x8000) l = 0x7FFF;
    if (r == 0x8000) r = 0x7FFF;
    out[2 * f] = int16_t(l);
    out[2 * f + 1] = int16_t(r);
  }
  if (shadow) shadow_set_tap_count(count < kTapFrames ? count : kTapFrames);
}

// Output statistics, the shadow mix and the audio taps of one finished call.
void finish(int16_t* out, int32_t count, bool shadow) {
  uint32_t peak = 0;
  uint64_t nonzero = 0;
  for (int32_t f = 0; f < count; ++f) {
    int32_t l = out[2 * f], r = out[2 * f + 1];
    nonzero += (l | r) != 0;
    uint32_t ml = uint32_t(l < 0 ? -l : l), mr = uint32_t(r < 0 ? -r : r);
    uint32_t mx = ml > mr ? ml : mr;
    if (mx > peak) peak = mx;
  }
  Stats& st = g_spu.stats;
  st.frames_rendered += uint64_t(count);
  st.nonzero_frames += nonzero;
  st.last_peak = peak;
  if (peak > st.peak) st.peak = peak;
  if (shadow) spu_shadow_process(out, count);
  audio_trace_pcm(0, out, count);
  int tapped = count < kTapFrames ? count : kTapFrames;
  audio_trace_pcm(3, s_voices_tap, tapped);
  static const int16_t kSilence[kTapFrames * 2] = {};
  for (int32_t rest = count - tapped; rest > 0; rest -= kTapFrames)
    audio_trace_pcm(3, kSilence, rest < kTapFrames ? rest : kTapFrames);
}

}  // namespace
}  // namespace spu

using namespace spu;

void spu_render(int16_t* out, int32_t count) {
  if (!out || count <= 0) return;
  spu_state_lock();
  const bool shadow = shadow_active();
  if (g_spu.regs[kSpuCnt] & kCntEnable) render_frames(out, count, shadow);
  else render_silence(out, count, shadow);
  finish(out, count, shadow);
  spu_state_unlock();
}
