// SPU savestate section 9 (registers, the 24 voice records with their volume
// sweeps, and the global mixer state: 3,120 little-endian packed bytes) and
// its digests. Section 10, the sound RAM, goes through spu_ram_copy_out and
// spu_ram_copy_in.
//
// The reader decodes the whole section and checks every index, position and
// address before it changes anything, so a corrupt section is refused with
// the running state intact. A load also empties the CD audio ring: audio
// queued before the load must not play after it. The CD ring, statistics,
// events, quarantine and shadow mix are not part of the state.
#include <assert.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_core.h"

using namespace spu;

namespace {

constexpr uint32_t kVoiceRecordBytes = 106;
constexpr uint32_t kVoicesOffset = 512;
constexpr uint32_t kGlobalsOffset = kVoicesOffset + SPU_VOICES * kVoiceRecordBytes;  // 3056
static_assert(kGlobalsOffset == 3056, "voice records end at 3056");

// Limits of a consistent state (see the invariants in spu_core.h): counters
// restart before bit 15 is reached, and the pitch counter keeps less than
// four samples' worth when a block ends.
constexpr uint32_t kCounterLimit = 0x8000;
constexpr uint32_t kPitchCounterLimit = 0x10000;
constexpr int32_t kNoiseTimerLimit = 0x20000;

// Grows with every accepted load (spu_restore_serial).
uint32_t s_restore_serial;

struct Writer {
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  void sweep(const Sweep& s) {
    u16(uint16_t(s.level));
    u32(s.counter);
  }
};

struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint16_t u16() {
    uint16_t v = p[0] | uint16_t(p[1] << 8);
    p += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t v = u16();
    return v | uint32_t(u16()) << 16;
  }
  Sweep sweep() {
    Sweep s;
    s.level = int16_t(u16());
    s.counter = u32();
    return s;
  }
};

// The part of the SPU state that section 9 holds.
struct Section {
  uint16_t regs[256];
  Voice voices[SPU_VOICES];
  Sweep sweep_l[SPU_VOICES], sweep_r[SPU_VOICES];
  uint32_t xfer_addr, key_on_count, endx, key_on_latch, key_off_latch;
  uint8_t irq_flag;
  uint16_t noise_level;
  int32_t noise_timer;
  uint32_t rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_l, rev_in_r, rev_out_l, rev_out_r;
  uint32_t capture_index;
  Sweep main_l, main_r;
};

void write_section(uint8_t* out) {
  Writer w{out};
  for (uint16_t r : g_spu.regs) w.u16(r);
  for (int v = 0; v < SPU_VOICES; ++v) {
    const Voice& vc = g_spu.voices[v];
    w.u32(uint32_t(vc.active));
    w.u32(vc.cur_addr);
    w.u32(vc.repeat_addr);
    for (int i = 0; i < 28; ++i) w.u16(uint16_t(vc.buf[3 + i]));
    for (int i = 0; i < 3; ++i) w.u16(uint16_t(vc.buf[i]));
    w.u32(uint32_t(vc.sample_index));
    w.u32(vc.pitch_counter);
    w.u16(uint16_t(vc.adpcm_new));
    w.u16(uint16_t(vc.adpcm_old));
    w.u8(vc.block_flags);
    w.u16(uint16_t(vc.env_level));
    w.u32(uint32_t(vc.env_counter));
    w.u8(vc.env_phase);
    w.sweep(g_spu.sweep_l[v]);
    w.sweep(g_spu.sweep_r[v]);
  }
  w.u32(g_spu.xfer_addr);
  w.u32(g_spu.key_on_count);
  w.u32(g_spu.endx);
  w.u32(g_spu.key_on_latch);
  w.u32(g_spu.key_off_latch);
  w.u8(g_spu.irq_flag);
  w.u16(g_spu.noise_level);
  w.u32(uint32_t(g_spu.noise_timer));
  w.u32(g_spu.rev_cur);
  w.u8(g_spu.rev_phase);
  w.u32(uint32_t(g_spu.rev_in_l));
  w.u32(uint32_t(g_spu.rev_in_r));
  w.u32(uint32_t(g_spu.rev_out_l));
  w.u32(uint32_t(g_spu.rev_out_r));
  w.u32(g_spu.capture_index);
  w.sweep(g_spu.main_sweep_l);
  w.sweep(g_spu.main_sweep_r);
  assert(w.p == out + SPU_STATE_BYTES);
}

bool sweep_ok(const Sweep& s) { return s.counter < kCounterLimit; }

// Decodes a section and checks that every field is one the mixer can run from.
bool read_section(const uint8_t* in, Section& s) {
  Reader r{in};
  for (uint16_t& reg : s.regs) reg = r.u16();
  for (int v = 0; v < SPU_VOICES; ++v) {
    Voice& vc = s.voices[v];
    vc = Voice{};
    vc.active = int32_t(r.u32());
    vc.cur_addr = r.u32();
    vc.repeat_addr = r.u32();
    for (int i = 0; i < 28; ++i) vc.buf[3 + i] = int16_t(r.u16());
    for (int i = 0; i < 3; ++i) vc.buf[i] = int16_t(r.u16());
    vc.sample_index = int32_t(r.u32());
    vc.pitch_counter = r.u32();
    vc.adpcm_new = int16_t(r.u16());
    vc.adpcm_old = int16_t(r.u16());
    vc.block_flags = r.u8();
    vc.env_level = int16_t(r.u16());
    vc.env_counter = int32_t(r.u32());
    vc.env_phase = r.u8();
    s.sweep_l[v] = r.sweep();
    s.sweep_r[v] = r.sweep();
    bool ok = (vc.active == 0 || vc.active == 1) && vc.cur_addr < SPU_RAM_BYTES &&
              vc.repeat_addr < SPU_RAM_BYTES && vc.sample_index >= 0 && vc.sample_index <= 28 &&
              vc.pitch_counter < kPitchCounterLimit && vc.env_level >= 0 && vc.env_counter >= 0 &&
              uint32_t(vc.env_counter) < kCounterLimit && vc.env_phase <= kRelease && sweep_ok(s.sweep_l[v]) &&
              sweep_ok(s.sweep_r[v]);
    if (!ok) return false;
  }
  s.xfer_addr = r.u32();
  s.key_on_count = r.u32();
  s.endx = r.u32();
  s.key_on_latch = r.u32();
  s.key_off_latch = r.u32();
  s.irq_flag = r.u8();
  s.noise_level = r.u16();
  s.noise_timer = int32_t(r.u32());
  s.rev_cur = r.u32();
  s.rev_phase = r.u8();
  s.rev_in_l = int32_t(r.u32());
  s.rev_in_r = int32_t(r.u32());
  s.rev_out_l = int32_t(r.u32());
  s.rev_out_r = int32_t(r.u32());
  s.capture_index = r.u32();
  s.main_l = r.sweep();
  s.main_r = r.sweep();
  const uint32_t rev_base = uint32_t(s.regs[kRevBase]) * 8;
  assert(r.p == in + SPU_STATE_BYTES);
  return s.xfer_addr < SPU_RAM_BYTES && s.endx < (1u << SPU_VOICES) && s.irq_flag <= 1 && s.noise_timer >= 0 &&
         s.noise_timer <= kNoiseTimerLimit && s.rev_cur < SPU_RAM_BYTES && !(s.rev_cur & 1) &&
         s.rev_cur >= rev_base && s.rev_phase <= 1 && s.capture_index < 0x400 && !(s.capture_index & 1) &&
         sweep_ok(s.main_l) && sweep_ok(s.main_r);
}

void apply_section(const Section& s) {
  memcpy(g_spu.regs, s.regs, sizeof s.regs);
  g_spu.active_mask = 0;
  for (int v = 0; v < SPU_VOICES; ++v) {
    g_spu.voices[v] = s.voices[v];
    g_spu.sweep_l[v] = s.sweep_l[v];
    g_spu.sweep_r[v] = s.sweep_r[v];
    if (s.voices[v].active) g_spu.active_mask |= 1u << v;
  }
  g_spu.xfer_addr = s.xfer_addr;
  g_spu.key_on_count = s.key_on_count;
  g_spu.endx = s.endx;
  g_spu.key_on_latch = s.key_on_latch;
  g_spu.key_off_latch = s.key_off_latch;
  g_spu.irq_flag = s.irq_flag;
  g_spu.noise_level = s.noise_level;
  g_spu.noise_timer = s.noise_timer;
  g_spu.rev_cur = s.rev_cur;
  g_spu.rev_phase = s.rev_phase;
  g_spu.rev_in_l = s.rev_in_l;
  g_spu.rev_in_r = s.rev_in_r;
  g_spu.rev_out_l = s.rev_out_l;
  g_spu.rev_out_r = s.rev_out_r;
  g_spu.capture_index = s.capture_index;
  g_spu.main_sweep_l = s.main_l;
  g_spu.main_sweep_r = s.main_r;
  cd_ring_clear();
}

uint32_t finished_crc(const uint8_t* p, uint32_t n) { return ~crc32_update(0xFFFFFFFFu, p, n); }

}  // namespace

uint32_t spu_snapshot_bytes(void) { return SPU_STATE_BYTES; }

void spu_snapshot_write(uint8_t* out) {
  if (!out) return;
  spu_state_lock();
  write_section(out);
  spu_state_unlock();
}

int spu_snapshot_read(const uint8_t* in, uint32_t length) {
  if (!in || length != SPU_STATE_BYTES) return 0;
  Section s;
  if (!read_section(in, s)) return 0;
  spu_state_lock();
  apply_section(s);
  ++s_restore_serial;
  spu_state_unlock();
  return 1;
}

uint32_t spu_restore_serial(void) { return s_restore_serial; }

void spu_snapshot_part_digests(uint32_t out[3]) {
  if (!out) return;
  out[0] = out[1] = out[2] = 0;
  static uint8_t buf[SPU_STATE_BYTES];  // kept between calls
  spu_snapshot_write(buf);
  out[0] = finished_crc(buf, kVoicesOffset);
  out[1] = finished_crc(buf + kVoicesOffset, kGlobalsOffset - kVoicesOffset);
  out[2] = finished_crc(buf + kGlobalsOffset, SPU_STATE_BYTES - kGlobalsOffset);
}
