// Sound-RAM access for savestates and tools, the SPU's state reports, its
// last-event record and the music-quarantine debug hooks. Every function here
// takes the SPU lock, so reports may be read from any thread.
#include <string.h>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_core.h"

using namespace spu;

// Both getters hand out the live array inside g_spu, not a copy, so the rule that sound RAM is
// touched only under the SPU lock passes to the caller.
uint8_t* spu_get_ram(void) { return g_spu.ram; }
uint8_t* spu_get_ram_ptr(void) { return g_spu.ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

// A longer request is cut to the RAM size; the return value is the number of bytes copied, 0 for a
// null buffer.
uint32_t spu_ram_copy_out(uint8_t* out, uint32_t len) {
  if (!out) return 0;
  uint32_t n = len < SPU_RAM_BYTES ? len : SPU_RAM_BYTES;
  spu_state_lock();
  memcpy(out, g_spu.ram, n);
  spu_state_unlock();
  return n;
}

// All or nothing: any other length returns 0 and leaves RAM as it was. Only RAM bytes change, so a
// playing voice finishes the block already decoded in its buf before it reads the new data.
int spu_ram_copy_in(const uint8_t* in, uint32_t len) {
  if (!in || len != SPU_RAM_BYTES) return 0;
  spu_state_lock();
  memcpy(g_spu.ram, in, SPU_RAM_BYTES);
  spu_state_unlock();
  return 1;
}

// Clips at the end of RAM instead of wrapping: 64 bytes asked for at SPU_RAM_BYTES - 16 give 16.
uint32_t spu_ram_peek(uint32_t address, uint8_t* out, uint32_t len) {
  if (!out || address >= SPU_RAM_BYTES) return 0;
  uint32_t n = SPU_RAM_BYTES - address;
  if (len < n) n = len;
  spu_state_lock();
  memcpy(out, g_spu.ram + address, n);
  spu_state_unlock();
  return n;
}

int spu_get_voice_state(int voice, SpuVoiceState* out) {
  if (!out || voice < 0 || voice >= SPU_VOICES) return 0;
  spu_state_lock();
  const Voice& vc = g_spu.voices[voice];
  const uint16_t* r = &g_spu.regs[voice_reg(voice, 0)];
  // Filled in a local under the lock, so the fields belong to one moment, and copied to the caller
  // after the unlock.
  SpuVoiceState s{};
  s.active = vc.active;
  s.vol_l = r[kVolL / 2];
  s.vol_r = r[kVolR / 2];
  s.pitch = r[kPitch / 2];
  s.start = r[kStart / 2];
  s.adsr_lo = r[kAdsrLo / 2];
  s.adsr_hi = r[kAdsrHi / 2];
  s.repeat = r[kRepeat / 2];
  s.cur_addr = vc.cur_addr;
  s.repeat_addr = vc.repeat_addr;
  s.block_flags = vc.block_flags;
  s.env_phase = vc.env_phase;
  s.env_level = vc.env_level;
  s.sample_index = vc.sample_index;
  s.pitch_counter = vc.pitch_counter;
  // With bit 15 clear this is the register doubled (0x3FFF gives 0x7FFE); with it set, the voice's
  // running sweep level.
  s.cur_vol_l = volume_level(s.vol_l, g_spu.sweep_l[voice]);
  s.cur_vol_r = volume_level(s.vol_r, g_spu.sweep_r[voice]);
  spu_state_unlock();
  *out = s;
  return 1;
}

namespace {
// Joins two 16-bit registers into a voice mask, low half first: 0x0002 and 0x0001 give 0x00010002,
// voices 1 and 16. The caller holds the lock.
uint32_t pair(int lo) { return uint32_t(g_spu.regs[lo]) | uint32_t(g_spu.regs[lo + 1]) << 16; }
}  // namespace

int spu_get_global_state(SpuGlobalState* out) {
  if (!out) return 0;
  spu_state_lock();
  SpuGlobalState s{};
  s.spucnt = g_spu.regs[kSpuCnt];
  s.main_vol_l = g_spu.regs[kMainVolL];
  s.main_vol_r = g_spu.regs[kMainVolR];
  s.key_on_mask = g_spu.key_on_latch;
  s.key_off_mask = g_spu.key_off_latch;
  s.pitch_mod_mask = pair(kPitchModLo);
  s.noise_mask = pair(kNoiseLo);
  s.reverb_mask = pair(kReverbLo);
  s.endx = g_spu.endx;
  s.active_mask = g_spu.active_mask;
  s.irq_flag = g_spu.irq_flag;
  s.reverb_enabled = (s.spucnt & kCntReverb) ? 1 : 0;
  // Address registers count 8-byte units: 0x0200 is byte address 0x1000.
  s.irq_addr = uint32_t(g_spu.regs[kIrqAddr]) * 8;
  s.reverb_base = uint32_t(g_spu.regs[kRevBase]) * 8;
  s.reverb_cur = g_spu.rev_cur;
  s.capture_index = g_spu.capture_index;
  s.noise_level = g_spu.noise_level;
  for (int v = 0; v < SPU_VOICES; ++v) {
    if (g_spu.regs[voice_reg(v, kVolL)] & 0x8000) s.sweep_mask_l |= 1u << v;
    if (g_spu.regs[voice_reg(v, kVolR)] & 0x8000) s.sweep_mask_r |= 1u << v;
  }
  // Bit 0 is left, bit 1 right: the shift by 14 brings the right register's bit 15 down to bit 1,
  // so both in sweep mode give 3.
  s.main_sweep = uint8_t(((s.main_vol_l >> 15) & 1) | ((s.main_vol_r >> 14) & 2));
  spu_state_unlock();
  *out = s;
  return 1;
}

int spu_debug_info(SpuDebugInfo* out) {
  if (!out) return 0;
  spu_state_lock();
  SpuDebugInfo d{};
  d.spucnt = g_spu.regs[kSpuCnt];
  d.active_mask = g_spu.active_mask;
  d.main_cur_l = volume_level(g_spu.regs[kMainVolL], g_spu.main_sweep_l);
  d.main_cur_r = volume_level(g_spu.regs[kMainVolR], g_spu.main_sweep_r);
  d.cd_vol_l = int16_t(g_spu.regs[kCdVolL]);
  d.cd_vol_r = int16_t(g_spu.regs[kCdVolR]);
  d.key_on_count = g_spu.key_on_count;
  d.frames_rendered = g_spu.stats.frames_rendered;
  d.nonzero_frames = g_spu.stats.nonzero_frames;
  d.last_peak = g_spu.stats.last_peak;
  d.peak = g_spu.stats.peak;
  d.cd_fill = g_spu.cd.fill;
  d.cd_pushed = g_spu.cd.pushed;
  d.cd_dropped = g_spu.cd.dropped;
  d.cd_underruns = g_spu.cd.underruns;
  spu_state_unlock();
  *out = d;
  return 1;
}

// Counts from the last spu_event_reset; the separate events_total is not what is returned.
uint64_t spu_event_total(void) {
  spu_state_lock();
  uint64_t n = g_spu.events_since_reset;
  spu_state_unlock();
  return n;
}

// Reading does not consume the event. With a zero flag or nothing recorded since the reset, out
// stays untouched.
int spu_event_get(SpuEventRecord* out, int flag) {
  if (!out || !flag) return 0;
  spu_state_lock();
  bool any = g_spu.events_since_reset != 0;
  if (any) *out = g_spu.last_event;
  spu_state_unlock();
  return any ? 1 : 0;
}

void spu_event_reset(void) {
  spu_state_lock();
  g_spu.last_event = SpuEventRecord{};
  g_spu.events_since_reset = 0;
  spu_state_unlock();
}

void spu_debug_music_quarantine_begin(void) {
  // Must precede the lock, because the synchronisation callback is never called with it held.
  sync_to_now();
  spu_state_lock();
  g_spu.quarantine_mask = 0xFFFF;
  g_spu.key_off_latch |= 0xFFFF;
  // Covers voices 0 to 15 only. key_off_voice accepts active voices only, and they release from
  // their current level.
  for (int v = 0; v < 16; ++v)
    if (g_spu.active_mask & (1u << v)) key_off_voice(v);
  spu_state_unlock();
}

// Lifts the mask only; voices released by the begin call are not restarted.
void spu_debug_music_quarantine_end(void) {
  spu_state_lock();
  g_spu.quarantine_mask = 0;
  spu_state_unlock();
}
