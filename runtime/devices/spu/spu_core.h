// The SPU's state record, shared by the files of the SPU module (registers,
// mixer, reverb, savestate). Not part of the exported interface.
//
// Invariants:
// - Everything here is touched only with the SPU spin lock held.
// - active_mask mirrors the voices' active flags (bit per voice).
// - Byte addresses into sound RAM are below SPU_RAM_BYTES; the reverb current
//   address is even and lies in [reverb base, SPU_RAM_BYTES).
// - A voice's sample index is 0..28 (28: decode a block before the next
//   sample); its envelope level is 0..0x7FFF and its phase 0..3.
#pragma once

#include <stdint.h>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_shadow.h"

namespace spu {

// Register file index (16-bit registers from 0x1F801C00).
constexpr uint32_t kRegBase = 0x1F801C00;
constexpr int reg_of(uint32_t address) { return int((address - kRegBase) >> 1); }
constexpr int voice_reg(int voice, int offset) { return voice * 8 + offset / 2; }

enum VoiceReg { kVolL = 0x0, kVolR = 0x2, kPitch = 0x4, kStart = 0x6, kAdsrLo = 0x8, kAdsrHi = 0xA,
                kEnvLevel = 0xC, kRepeat = 0xE };

// Global register indexes.
enum : int {
  kMainVolL = reg_of(0x1F801D80), kMainVolR = reg_of(0x1F801D82),
  kRevOutL = reg_of(0x1F801D84), kRevOutR = reg_of(0x1F801D86),
  kKeyOnLo = reg_of(0x1F801D88), kKeyOnHi = reg_of(0x1F801D8A),
  kKeyOffLo = reg_of(0x1F801D8C), kKeyOffHi = reg_of(0x1F801D8E),
  kPitchModLo = reg_of(0x1F801D90), kPitchModHi = reg_of(0x1F801D92),
  kNoiseLo = reg_of(0x1F801D94), kNoiseHi = reg_of(0x1F801D96),
  kReverbLo = reg_of(0x1F801D98), kReverbHi = reg_of(0x1F801D9A),
  kEndxLo = reg_of(0x1F801D9C), kEndxHi = reg_of(0x1F801D9E),
  kRevBase = reg_of(0x1F801DA2), kIrqAddr = reg_of(0x1F801DA4),
  kXferAddr = reg_of(0x1F801DA6), kXferFifo = reg_of(0x1F801DA8),
  kSpuCnt = reg_of(0x1F801DAA), kStatus = reg_of(0x1F801DAE),
  kCdVolL = reg_of(0x1F801DB0), kCdVolR = reg_of(0x1F801DB2),
  kCurMainL = reg_of(0x1F801DB8), kCurMainR = reg_of(0x1F801DBA),
  kRevConfig = reg_of(0x1F801DC0),
};

// SPUCNT bits.
constexpr uint16_t kCntEnable = 1u << 15;
constexpr uint16_t kCntReverb = 1u << 7;
constexpr uint16_t kCntIrq = 1u << 6;
constexpr uint16_t kCntCdReverb = 1u << 2;
constexpr uint16_t kCntCd = 1u << 0;

constexpr uint32_t kRamMask = SPU_RAM_BYTES - 1;

enum EnvPhase : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct Voice {
  int32_t active;
  uint32_t cur_addr;
  uint32_t repeat_addr;
  // buf[0..2]: the last three samples of the previous block, oldest first;
  // buf[3..30]: the 28 samples of the current block. Sample j of the block
  // is buf[j + 3], so the four interpolation taps are contiguous.
  int16_t buf[31];
  int32_t sample_index;
  uint32_t pitch_counter;  // 12-bit fraction
  int16_t adpcm_new, adpcm_old;
  uint8_t block_flags;     // bit 0 loop end, bit 1 repeat, bit 2 loop start
  int16_t env_level;
  int32_t env_counter;
  uint8_t env_phase;
};

struct Sweep {
  int16_t level;
  uint32_t counter;
};

struct Stats {
  uint64_t frames_rendered;
  uint64_t nonzero_frames;
  uint32_t last_peak;
  uint32_t peak;
};

struct CdRing {
  int16_t frames[SPU_CD_RING_FRAMES * 2];
  uint32_t read, write, fill;
  uint64_t pushed, dropped, underruns;
};

struct State {
  uint8_t ram[SPU_RAM_BYTES];
  uint16_t regs[256];
  Voice voices[SPU_VOICES];
  Sweep sweep_l[SPU_VOICES], sweep_r[SPU_VOICES];
  Sweep main_sweep_l, main_sweep_r;
  uint32_t active_mask;
  uint32_t key_on_latch, key_off_latch;
  uint32_t endx;
  uint32_t key_on_count;
  uint32_t xfer_addr;
  uint8_t irq_flag;
  uint16_t noise_level;
  int32_t noise_timer;
  uint32_t rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_l, rev_in_r;
  int32_t rev_out_l, rev_out_r;
  uint32_t capture_index;
  CdRing cd;
  Stats stats;
  SpuEventRecord last_event;
  uint64_t events_total;
  uint64_t events_since_reset;
  uint32_t quarantine_mask;
};

extern State g_spu;

inline int16_t clamp16(int32_t v) { return int16_t(v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v); }

// A volume register's level in fixed mode: the value doubled, as 16 bits.
inline int16_t fixed_level(uint16_t reg) { return int16_t(uint16_t(reg << 1)); }
// The level a volume register stands for now: its sweep in sweep mode.
inline int16_t volume_level(uint16_t reg, const Sweep& sw) { return (reg & 0x8000) ? sw.level : fixed_level(reg); }

// Calls the synchronisation callback (the host audio pump), if any. Never
// called with the lock held.
void sync_to_now();

// Records an event (kind, voice, value) with the voice's registers.
void record_event(uint8_t kind, int voice, int32_t value);

// Fires the SPU interrupt when the IRQ address lies in [address, address +
// length) and the flag is clear. Callers test SPUCNT bit 6 themselves.
void irq_fire(uint32_t address);
inline void irq_check(uint32_t address, uint32_t length) {
  if (g_spu.irq_flag) return;
  uint32_t unit = g_spu.regs[kIrqAddr];
  if (unit >= (address >> 3) && unit <= ((address + length - 1) >> 3)) irq_fire(unit * 8);
}

// Key-off of one voice (active voices only): release from the current level.
void key_off_voice(int voice);

// Empties the CD audio ring (its counters stay).
void cd_ring_clear();

// Reverb: one step with inputs already averaged and limited to 16 bits; it
// leaves its outputs in rev_out_l / rev_out_r and advances rev_cur.
void reverb_step(int32_t in_l, int32_t in_r, bool write_enabled);
// The reverb input of two frames: their average, limited to 16 bits (a sum
// below -0x10000 enters as -0x8000).
inline int32_t reverb_input(int32_t stored, int32_t now) {
  int32_t sum = stored + now;
  if (sum < -0x10000) return -0x8000;
  int32_t v = sum / 2;
  return v > 0x7FFF ? 0x7FFF : v;
}

// The shadow mix (spu_shadow.cpp). The mixer fills the tap only while the
// shadow is active (decided at reset), at most kTapFrames frames per call.
constexpr int kTapFrames = SPU_SHADOW_TAP_FRAMES;
bool shadow_active();
SpuShadowFrameTap* shadow_tap();
void shadow_set_tap_count(int frames);

}  // namespace spu
