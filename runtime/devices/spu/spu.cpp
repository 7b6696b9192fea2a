// SPU registers, key on and key off, the SPU interrupt, sound-RAM transfers
// by FIFO and DMA, the state lock and the synchronisation with the host's
// audio pump.
//
// Every entry point that touches state first calls the synchronisation
// callback (the pump renders the frames owed up to the guest's current cycle
// through spu_render, which takes the lock itself), then takes the spin lock.
// Registers are 16 bits wide; a word access covers two of them.
#include "runtime/devices/spu/spu.h"

#include <string.h>

#include <SDL3/SDL_atomic.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu_core.h"
#include "runtime/devices/spu/spu_shadow.h"

// The host's frame counter; absent while no host shell is linked.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace spu {

// The whole register, voice and sound-RAM state, guarded by s_lock.
State g_spu;

namespace {

SDL_SpinLock s_lock = 0;
SpuSyncCallback s_sync = nullptr;

// Eight 16-bit registers for each of 24 voices, so indexes 0 to 191 belong to voices and the
// global block starts at 192.
constexpr int kVoiceRegs = SPU_VOICES * 8;

// Registers of the global block whose writes are stored as they are.
bool stored_plainly(int r) {
  switch (r) {
    case kRevOutL: case kRevOutR:
    case kPitchModLo: case kPitchModHi: case kNoiseLo: case kNoiseHi:
    case kReverbLo: case kReverbHi: case kEndxLo: case kEndxHi:
    case kStatus: case kCdVolL: case kCdVolR: case kCurMainL: case kCurMainR:
      return true;
    default:
      return r >= kRevConfig;
  }
}

// Registers of the global block whose writes act beyond storing the value.
bool acts_on_write(int r) {
  switch (r) {
    case kMainVolL: case kMainVolR: case kKeyOnLo: case kKeyOnHi: case kKeyOffLo: case kKeyOffHi:
    case kRevBase: case kIrqAddr: case kXferAddr: case kXferFifo: case kSpuCnt:
      return true;
    default:
      return false;
  }
}

// With bit 15 clear the value is a fixed volume and sets the level at once. With it set, the old
// level stays and the sweep goes on from there. The counter restarts in both cases.
void write_volume(uint16_t value, Sweep& sw) {
  if (!(value & 0x8000)) sw.level = fixed_level(value);
  sw.counter = 0;
}

// A write to one half of a latched key mask; returns the voices it names.
uint32_t latch_half(uint32_t& latch, bool high, uint16_t value) {
  // Only the half written is replaced in the latch. A high-half write of 0x0001 gives bits
  // 0x00010000, which is voice 16, and leaves the low half's latched bits alone.
  const uint32_t bits = high ? uint32_t(value) << 16 : value;
  latch = (latch & (high ? 0xFFFFu : 0xFFFF0000u)) | bits;
  return bits;
}

void key_on(uint32_t mask) {
  // Drops quarantined voices and bits above 23, which name no voice.
  mask &= ~g_spu.quarantine_mask & ((1u << SPU_VOICES) - 1);
  for (int v = 0; mask; ++v, mask >>= 1) {
    if (!(mask & 1)) continue;
    Voice& vc = g_spu.voices[v];
    // Starting from an empty record means that a voice already playing restarts from its
    // beginning, with no envelope or decoder state carried over.
    vc = Voice{};
    vc.active = 1;
    // One past the last sample of a 28-sample ADPCM block, so no decoded sample of the new block
    // counts as available yet.
    vc.sample_index = 28;
    vc.env_phase = kAttack;
    // Register units are 8 bytes; playback starts on a 16-byte block.
    vc.cur_addr = uint32_t(g_spu.regs[voice_reg(v, kStart)] >> 1) << 4;
    // Clearing the record lost the repeat address, so it is taken from the register again. A
    // register value of 0x0203 becomes 0x101, then byte address 0x1010.
    vc.repeat_addr = uint32_t(g_spu.regs[voice_reg(v, kRepeat)] >> 1) << 4;
    g_spu.endx &= ~(1u << v);
    g_spu.active_mask |= 1u << v;
    ++g_spu.key_on_count;
    record_event(SPU_EVENT_KEY_ON, v, int32_t(vc.cur_addr));
  }
}

void key_off(uint32_t mask) {
  // Idle voices are skipped, so keying them off neither changes their envelope nor records an
  // event.
  mask &= g_spu.active_mask;
  for (int v = 0; mask; ++v, mask >>= 1)
    if (mask & 1) key_off_voice(v);
}

// A volume register reads as its sweep level in sweep mode, else as written.
uint16_t register_readback(uint16_t reg, const Sweep& sw) { return (reg & 0x8000) ? uint16_t(sw.level) : reg; }

// The value a register read returns.
uint16_t read_reg(uint32_t p) {
  // The current-volume readout has four bytes per voice, left then right: 0x1F801E06 is voice 1,
  // right. The 24 voices fill 0x60 bytes, and the rest reads 0.
  if (p >= 0x1F801E00) {
    if (p >= 0x1F801E60) return 0;
    int v = int((p - 0x1F801E00) >> 2);
    bool right = p & 2;
    uint16_t reg = g_spu.regs[voice_reg(v, right ? kVolR : kVolL)];
    return uint16_t(volume_level(reg, right ? g_spu.sweep_r[v] : g_spu.sweep_l[v]));
  }
  int r = reg_of(p);
  if (r < kVoiceRegs) {
    // The low three bits of the index become a byte offset, the unit of the register constants: r
    // = 14 is voice 1, offset 12.
    int v = r >> 3, off = (r & 7) * 2;
    uint16_t reg = g_spu.regs[r];
    if (off == kVolL || off == kVolR) return register_readback(reg, off == kVolL ? g_spu.sweep_l[v] : g_spu.sweep_r[v]);
    // The running envelope level is returned, not the value last written to this register.
    if (off == kEnvLevel) return uint16_t(g_spu.voices[v].env_level);
    return reg;
  }
  switch (r) {
    case kMainVolL: return register_readback(g_spu.regs[r], g_spu.main_sweep_l);
    case kMainVolR: return register_readback(g_spu.regs[r], g_spu.main_sweep_r);
    case kCurMainL: return uint16_t(volume_level(g_spu.regs[kMainVolL], g_spu.main_sweep_l));
    case kCurMainR: return uint16_t(volume_level(g_spu.regs[kMainVolR], g_spu.main_sweep_r));
    case kEndxLo: return uint16_t(g_spu.endx);
    case kEndxHi: return uint16_t(g_spu.endx >> 16);
    case kStatus: {
      uint16_t cnt = g_spu.regs[kSpuCnt];
      // Bits 0 to 5 mirror the control register, bit 6 is the interrupt flag, bit 7 repeats
      // control bit 5, and bit 11 is bit 9 of the capture index. Control 0x0020 with no flag and a
      // capture index of 0 reads 0x00A0.
      return uint16_t((cnt & 0x3F) | (g_spu.irq_flag ? 0x40 : 0) | ((cnt & 0x20) << 2) |
                      ((g_spu.capture_index & 0x200) << 2));
    }
    default:
      // Registers that neither list knows read as 0, matching write_reg, which drops writes to
      // them.
      return (stored_plainly(r) || acts_on_write(r)) ? g_spu.regs[r] : 0;
  }
}

// A repeat write reaches the playing voice at once, whereas a start write is only stored and takes
// effect at the next key on.
void write_voice_reg(int r, uint16_t value) {
  int v = r >> 3, off = (r & 7) * 2;
  g_spu.regs[r] = value;
  if (off == kVolL) write_volume(value, g_spu.sweep_l[v]);
  else if (off == kVolR) write_volume(value, g_spu.sweep_r[v]);
  else if (off == kRepeat) g_spu.voices[v].repeat_addr = uint32_t(value >> 1) << 4;
}

void write_reg(uint32_t p, uint16_t value) {
  // The current-volume readout is read-only.
  if (p >= 0x1F801E00) return;
  int r = reg_of(p);
  if (r < kVoiceRegs) return write_voice_reg(r, value);
  // Sampled before the write. The control register case tests the new value instead, because that
  // write is what switches the interrupt on or off.
  const bool irq_on = g_spu.regs[kSpuCnt] & kCntIrq;
  switch (r) {
    case kMainVolL: case kMainVolR:
      g_spu.regs[r] = value;
      write_volume(value, r == kMainVolL ? g_spu.main_sweep_l : g_spu.main_sweep_r);
      break;
    case kKeyOnLo: case kKeyOnHi:
      g_spu.regs[r] = value;
      // Only the bits of this write are keyed on, not the whole latch; otherwise writing the high
      // half would restart voices 0 to 15 named by an earlier low-half write.
      key_on(latch_half(g_spu.key_on_latch, r == kKeyOnHi, value));
      break;
    case kKeyOffLo: case kKeyOffHi:
      g_spu.regs[r] = value;
      key_off(latch_half(g_spu.key_off_latch, r == kKeyOffHi, value));
      break;
    case kRevBase:
      g_spu.regs[r] = value;
      // The register counts 8-byte units, and a write also moves the running reverb position back
      // to the new base.
      g_spu.rev_cur = uint32_t(value) * 8;
      break;
    case kIrqAddr:
      g_spu.regs[r] = value;
      // The transfer address is checked against the new interrupt address straight away, without
      // waiting for the next transfer.
      if (irq_on) irq_check(g_spu.xfer_addr, 2);
      break;
    case kXferAddr:
      g_spu.regs[r] = value;
      // In 8-byte units: 0x1000 selects byte 0x8000, and the largest value, 0xFFFF, gives 0x7FFF8,
      // still inside the RAM.
      g_spu.xfer_addr = uint32_t(value) * 8;
      if (irq_on) irq_check(g_spu.xfer_addr, 2);
      break;
    case kXferFifo: {
      g_spu.regs[r] = value;
      uint32_t a = g_spu.xfer_addr;
      if (irq_on) irq_check(a, 2);
      if (a + 1 < SPU_RAM_BYTES) {
        g_spu.ram[a] = uint8_t(value);
        g_spu.ram[a + 1] = uint8_t(value >> 8);
      }
      // The address advances even when the halfword did not fit, and the mask wraps it back into
      // the RAM.
      g_spu.xfer_addr = (a + 2) & kRamMask;
      break;
    }
    case kSpuCnt:
      g_spu.regs[r] = value;
      if (!(value & kCntIrq)) g_spu.irq_flag = 0;  // acknowledge
      else irq_check(g_spu.xfer_addr, 2);
      // Rewriting the control register with the interrupt still enabled leaves a raised flag
      // standing; clearing it takes a write with the enable bit off.
      break;
    default:
      if (stored_plainly(r)) g_spu.regs[r] = value;
      break;
  }
}

}  // namespace

// Must be called without the lock held: the callback renders through spu_render, which takes it,
// and the spin lock is not recursive.
void sync_to_now() {
  if (s_sync) s_sync();
}

// Overwrites the single last-event record. The voice's pitch, envelope and volume registers are
// captured as they are now, so callers record after their own changes.
void record_event(uint8_t kind, int voice, int32_t value) {
  SpuEventRecord& e = g_spu.last_event;
  e = SpuEventRecord{};
  e.sequence = ++g_spu.events_total;
  ++g_spu.events_since_reset;
  // The symbol is weak, so its address is null when no host defines it; the address has to be
  // tested before the value is read.
  e.frame = &s_frame_count ? uint32_t(s_frame_count) : 0;
  e.store_pc = g_debug_last_store_pc;
  e.func_addr = g_debug_current_func_addr;
  e.kind = kind;
  e.value = value;
  // Events without a voice leave the register fields at 0, as there is no voice to index.
  if (voice < 0) {
    e.voice = 0xFF;
    return;
  }
  e.voice = uint8_t(voice);
  e.pitch = g_spu.regs[voice_reg(voice, kPitch)];
  e.adsr_lo = g_spu.regs[voice_reg(voice, kAdsrLo)];
  e.adsr_hi = g_spu.regs[voice_reg(voice, kAdsrHi)];
  e.vol_l = g_spu.regs[voice_reg(voice, kVolL)];
  e.vol_r = g_spu.regs[voice_reg(voice, kVolR)];
}

void irq_fire(uint32_t address) {
  g_spu.irq_flag = 1;
  psx_irq_raise(SPU_IRQ_LINE, address);
  record_event(SPU_EVENT_IRQ, -1, int32_t(address));
}

// Starts the release phase but leaves the voice marked active, so that it can fade out instead of
// being cut.
void key_off_voice(int v) {
  Voice& vc = g_spu.voices[v];
  vc.env_phase = kRelease;
  vc.env_counter = 0;
  record_event(SPU_EVENT_KEY_OFF, v, int32_t(vc.cur_addr));
}

}  // namespace spu

using namespace spu;

void spu_state_lock(void) { SDL_LockSpinlock(&s_lock); }
void spu_state_unlock(void) { SDL_UnlockSpinlock(&s_lock); }
void spu_set_sync_callback(SpuSyncCallback fn) { s_sync = fn; }
void spu_sync_to_now(void) { sync_to_now(); }

void spu_init(void) {
  spu_state_lock();
  // Also clears the key latches, the quarantine mask and the event counts. The installed callback
  // lies outside this state and survives.
  memset(&g_spu, 0, sizeof g_spu);
  spu_state_unlock();
  spu_shadow_reset();
}

namespace {
bool in_spu(uint32_t address) { return address >= kRegBase && address < kRegBase + 0x400; }
}  // namespace

uint32_t spu_read(uint32_t address) {
  sync_to_now();
  const uint32_t a = address & ~1u;
  spu_state_lock();
  // The halves are range-checked separately, so a read of the last register returns 0 in its high
  // half.
  uint32_t lo = in_spu(a) ? read_reg(a) : 0, hi = in_spu(a + 2) ? read_reg(a + 2) : 0;
  spu_state_unlock();
  return lo | hi << 16;
}

void spu_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width != 2 && width != 4) return;
  sync_to_now();
  const uint32_t a = address & ~1u;
  spu_state_lock();
  // The low half goes first, so a word write to a key-on pair starts voices 0 to 15 before 16 to
  // 23.
  if (in_spu(a)) write_reg(a, uint16_t(value));
  if (width == 4 && in_spu(a + 2)) write_reg(a + 2, uint16_t(value >> 16));
  spu_state_unlock();
  // Traced after the SPU lock is released, so the trace's own spin lock is never taken inside it.
  audio_trace_event(AUDIO_EVENT_SPU_WRITE, int32_t(a), int32_t(value & 0xFFFF));
  if (width == 4) audio_trace_event(AUDIO_EVENT_SPU_WRITE, int32_t(a + 2), int32_t(value >> 16));
}

uint16_t spu_ctrl_read(void) { return g_spu.regs[kSpuCnt]; }

void spu_dma_write(uint32_t word) {
  sync_to_now();
  spu_state_lock();
  uint32_t a = g_spu.xfer_addr;
  if (g_spu.regs[kSpuCnt] & kCntIrq) irq_check(a, 4);
  // A word that would run past the end of RAM is dropped whole, though the address still moves on
  // by 4.
  if (a + 3 < SPU_RAM_BYTES) {
    g_spu.ram[a] = uint8_t(word);
    g_spu.ram[a + 1] = uint8_t(word >> 8);
    g_spu.ram[a + 2] = uint8_t(word >> 16);
    g_spu.ram[a + 3] = uint8_t(word >> 24);
  }
  g_spu.xfer_addr = (a + 4) & kRamMask;
  spu_state_unlock();
}

uint32_t spu_dma_read(void) {
  sync_to_now();
  spu_state_lock();
  // The word stays 0 when the four bytes do not all lie inside the RAM.
  uint32_t a = g_spu.xfer_addr, word = 0;
  if (g_spu.regs[kSpuCnt] & kCntIrq) irq_check(a, 4);
  if (a + 3 < SPU_RAM_BYTES)
    word = uint32_t(g_spu.ram[a]) | uint32_t(g_spu.ram[a + 1]) << 8 | uint32_t(g_spu.ram[a + 2]) << 16 |
           uint32_t(g_spu.ram[a + 3]) << 24;
  g_spu.xfer_addr = (a + 4) & kRamMask;
  spu_state_unlock();
  return word;
}

// Each DMA word is finished within its own call, so there is never a transfer to wait for.
int spu_dma_ready(void) { return 1; }
