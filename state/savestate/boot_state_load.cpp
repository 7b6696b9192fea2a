// The savestate loader: replaces the whole machine from an image, or
// nothing.
//
// Phases: the header check; the section walk, which checks every envelope,
// the image check (version 11), the fixed sizes and the sum of the
// announced raw lengths before anything is inflated (so a small damaged or
// crafted file cannot make it allocate more than one image's worth);
// inflation; the values a device can check without being changed (the CPU
// record, the interrupt registers, the cycle count, the root counters, the
// cache tags, the code at the resume point and the exception handler the
// CPU would enter); staging of what can still fail (RAM provenance, the
// native checkpoint, GTE precision); a backup of every device it is about
// to overwrite; the device sections applied in image order; and either the
// roll-back of every device at the first refusal or the commit of RAM, the
// CPU record and the staged parts. RAM and the CPU record are written only
// at commit, so they need no backup.
//
// Every refusal sets the last load error and prints it after
// "boot_state: reject — ". Emulation thread only.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <zlib.h>

#include "config/input_file.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "state/savestate/boot_state_internal.h"
#include "state/savestate/resume_pc.h"

using namespace boot_state;

namespace {

constexpr const char* kDamaged = "State data is incomplete or damaged";
constexpr const char* kMemoryDamaged = "State memory data is incomplete or damaged";
constexpr const char* kCheckFailed = "State data is damaged (its check does not match)";
constexpr const char* kNoResumePoint = "State has no valid execution point to resume";
constexpr uint32_t kVramPixels = kVramBytes / 2;

char s_last_error[256];

uint32_t bit(uint32_t id) { return 1u << id; }

// A free()d buffer.
struct Owned {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { free(data); }
  bool alloc(uint32_t n) {
    data = static_cast<uint8_t*>(malloc(n ? n : 1));
    size = n;
    return data != nullptr;
  }
};

// One section of the image being loaded.
struct Section {
  uint32_t id;
  uint32_t flags;
  const uint8_t* stored;  // the payload as the image holds it
  uint64_t stored_length;
  uint32_t size;          // the raw payload size
  const uint8_t* data;    // the raw payload: in the image or in owned
  Owned owned;
};

// The device state a load overwrites, taken just before it does.
struct Backup {
  uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
  uint32_t i_stat, i_mask, cycles_since_vblank;
  uint16_t timer_values[3], timer_targets[3];
  uint32_t timer_modes[3], timer_states[3], timer_phases[3];
  uint64_t cycle_count;
  Owned gpu, spu, spu_cd_input, cdrom, dma, sio, mdec, mod_memory, vram, spu_ram, dirty_words, mirror;
  bool has_mod_memory;
  uint32_t dirty_count;
  uint32_t icache[PSX_ICACHE_WORDS];
  int mirror_valid, mirror_incremental;
  uint32_t mirror_rows;
  uint64_t dirty_rows[8];
  PsxCpuContext ctx;
};

struct Load {
  Section sections[BOOT_STATE_MAX_SECTIONS];
  uint32_t count = 0;
  Section* by_id[32] = {};
  RamProvenanceSnapshot* provenance = nullptr;
  GtePrecisionRestore* gte = nullptr;
  void* native_token = nullptr;
  Backup* backup = nullptr;
  double inflate_ms = 0, ram_ms = 0, vram_ms = 0, spu_ram_ms = 0, other_ms = 0;

  ~Load() { delete backup; }
  // Drops whatever was staged (refusals).
  void cancel_staged() {
    if (native_token && g_hooks.native.discard) g_hooks.native.discard(native_token);
    native_token = nullptr;
    gte_precision_snapshot_cancel(gte);
    gte = nullptr;
    ram_provenance_snapshot_free(provenance);
    provenance = nullptr;
  }
};

int refuse(Load* load, const char* format, ...) __attribute__((format(printf, 2, 3)));
int refuse(Load* load, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(s_last_error, sizeof s_last_error, format, args);
  va_end(args);
  fprintf(stderr, "boot_state: reject \u2014 %s\n", s_last_error);
  if (load) load->cancel_staged();
  return 0;
}

int invalid_section(Load& load, uint32_t id) { return refuse(&load, "Invalid device data in state section %u", id); }

bool checkpoint_enabled() { return !g_hooks.native.disabled; }

// The cycle count section 6 brings.
uint64_t loaded_cycles(const Load& load) {
  uint64_t cycles;
  memcpy(&cycles, load.by_id[BOOT_STATE_SECTION_CYCLES]->data, 8);
  return cycles;
}

// The size a section must have, or 0 when its owner decides.
uint64_t fixed_size(uint32_t id, bool* ok_eight) {
  *ok_eight = false;
  switch (id) {
    case BOOT_STATE_SECTION_CPU: return PSX_CPU_STATE_BYTES;
    case BOOT_STATE_SECTION_RAM: return memory_get_ram_size();
    case BOOT_STATE_SECTION_SCRATCHPAD: return PSX_SCRATCHPAD_BYTES;
    case BOOT_STATE_SECTION_INTERRUPTS: *ok_eight = true; return 12;
    case BOOT_STATE_SECTION_TIMERS: return 48;
    case BOOT_STATE_SECTION_CYCLES: return 8;
    case BOOT_STATE_SECTION_CPU_PIPELINE: return kPipelineBytes;
    case BOOT_STATE_SECTION_VRAM: return kVramBytes;
    case BOOT_STATE_SECTION_SPU_RAM: return spu_get_ram_bytes();
    case BOOT_STATE_SECTION_DIRTY_PAGES: return uint64_t(dirty_ram_get_bitmap_word_count()) * 4;
    case BOOT_STATE_SECTION_ICACHE: return sizeof g_psx_icache_tv;
    default: return 0;
  }
}

// Steps 4-5: the envelopes and the image check, then the fixed sizes, then
// inflation.
int walk(Load& load, const uint8_t* image, size_t length) {
  BootStateHeader h;
  if (length < BOOT_STATE_HEADER_BYTES || length > BOOT_STATE_MAX_BYTES)
    return refuse(&load, "Invalid state section count");
  memcpy(&h, image, sizeof h);
  if (h.section_count > BOOT_STATE_MAX_SECTIONS) return refuse(&load, "Invalid state section count");

  uint32_t required = 0, seen = 0;
  for (uint32_t id = 1; id <= 16; ++id) required |= bit(id);
  required |= bit(BOOT_STATE_SECTION_RAM_PROVENANCE);
  const bool checked = h.version >= BOOT_STATE_VERSION_CHECKED;
  if (checked)
    required |= bit(BOOT_STATE_SECTION_IMAGE_CHECK) | bit(BOOT_STATE_SECTION_SPU_CD_INPUT) |
                bit(BOOT_STATE_SECTION_CPU_PIPELINE);
  if (checkpoint_enabled()) required |= bit(BOOT_STATE_SECTION_NATIVE_CHECKPOINT);
  if (psx_mod_memory_snapshot_bytes()) required |= bit(BOOT_STATE_SECTION_MOD_MEMORY);
  const uint32_t allowed = required | bit(BOOT_STATE_SECTION_NATIVE_CHECKPOINT) |
                           bit(BOOT_STATE_SECTION_GTE_PRECISION) | bit(BOOT_STATE_SECTION_HD_TEXTURE);

  if (h.section_count == 0 || length - BOOT_STATE_HEADER_BYTES < BOOT_STATE_SECTION_HEADER_BYTES)
    return refuse(&load, "%s", kDamaged);
  size_t at = BOOT_STATE_HEADER_BYTES, check_at = 0;
  uint64_t raw_total = 0;
  for (uint32_t i = 0; i < h.section_count; ++i) {
    if (length - at < BOOT_STATE_SECTION_HEADER_BYTES) return refuse(&load, "%s", kDamaged);
    BootStateSectionHeader sh;
    memcpy(&sh, image + at, sizeof sh);
    uint32_t id = sh.id;
    if (id == BOOT_STATE_SECTION_GTE_PRECISION && (seen & bit(id))) id = BOOT_STATE_SECTION_MOD_MEMORY;
    const size_t left = length - at - BOOT_STATE_SECTION_HEADER_BYTES;
    if (id < 1 || id > 31 || !(allowed & bit(id)) || (seen & bit(id))) return refuse(&load, "%s", kDamaged);
    if (sh.length > BOOT_STATE_MAX_BYTES || sh.length > left) return refuse(&load, "%s", kDamaged);
    const uint8_t* payload = image + at + BOOT_STATE_SECTION_HEADER_BYTES;
    uint64_t raw;
    if (sh.flags == 0) {
      raw = sh.length;
    } else if (sh.flags == BOOT_STATE_FLAG_COMPRESSED) {
      if (sh.length < 4) return refuse(&load, "%s", kDamaged);
      raw = get_u32(payload);
      if (raw < 1 || raw > BOOT_STATE_MAX_BYTES) return refuse(&load, "%s", kDamaged);
    } else {
      return refuse(&load, "%s", kDamaged);
    }
    raw_total += raw;
    if (raw_total > BOOT_STATE_MAX_BYTES) return refuse(&load, "%s", kDamaged);
    if (id == BOOT_STATE_SECTION_IMAGE_CHECK) {
      if (i + 1 != h.section_count || sh.flags != 0 || sh.length != 4) return refuse(&load, "%s", kDamaged);
      check_at = at;
    }
    seen |= bit(id);
    Section& s = load.sections[load.count++];
    s.id = id;
    s.flags = sh.flags;
    s.stored = payload;
    s.stored_length = sh.length;
    s.size = uint32_t(raw);
    s.data = payload;
    load.by_id[id] = &s;
    at += BOOT_STATE_SECTION_HEADER_BYTES + size_t(sh.length);
    if (i + 1 < h.section_count && length - at < BOOT_STATE_SECTION_HEADER_BYTES) return refuse(&load, "%s", kDamaged);
  }
  if (at != length || (seen & required) != required) return refuse(&load, "%s", kDamaged);
  if (checked && get_u32(image + check_at + BOOT_STATE_SECTION_HEADER_BYTES) != crc32_compute(image, check_at))
    return refuse(&load, "%s", kCheckFailed);

  for (uint32_t i = 0; i < load.count; ++i) {
    const Section& s = load.sections[i];
    bool eight = false;
    const uint64_t want = fixed_size(s.id, &eight);
    if (want == 0 || s.size == want || (eight && s.size == 8)) continue;
    if (s.id == BOOT_STATE_SECTION_RAM) return refuse(&load, "%s", kMemoryDamaged);
    return invalid_section(load, s.id);
  }

  const double t0 = now_ms();
  for (uint32_t i = 0; i < load.count; ++i) {
    Section& s = load.sections[i];
    // VRAM, the bitmap and the cache tags are read as 16- and 32-bit words.
    const bool words = s.id == BOOT_STATE_SECTION_VRAM || s.id == BOOT_STATE_SECTION_DIRTY_PAGES ||
                       s.id == BOOT_STATE_SECTION_ICACHE;
    if (s.flags == 0 && !(words && (reinterpret_cast<uintptr_t>(s.data) & 3))) continue;
    if (!s.owned.alloc(s.size)) return refuse(&load, "%s", kDamaged);
    if (s.flags == 0) {
      memcpy(s.owned.data, s.stored, s.size);
    } else {
      uLongf out = s.size;
      if (uncompress(s.owned.data, &out, s.stored + 4, uLong(s.stored_length - 4)) != Z_OK || out != s.size)
        return refuse(&load, "%s", kDamaged);
    }
    s.data = s.owned.data;
  }
  load.inflate_ms = now_ms() - t0;
  return 1;
}

// The CPU record's words (section 1, in psx_cpu_state_write's order).
constexpr uint32_t kCpuWordPendingPc = 32, kCpuWordSr = 35 + PSX_COP0_SR;
constexpr uint32_t kSrBev = 1u << 22;  // exceptions through the ROM's vectors
constexpr uint32_t kIrqLines = 0x7FF;
// Beyond a thousand years of guest time: no run gets there, and the
// clock's deadlines (the count plus a VBlank period or a service step)
// cannot wrap past it, which would leave the devices and the VBlank behind
// the count for good.
constexpr uint64_t kMaxCycleCount = uint64_t(1) << 60;
constexpr uint32_t kRamVectorOffset = 0x80, kRamVectorBytes = 16;
constexpr uint32_t kPageBytes = 4096;

// Section 5 as timers_set_snapshot takes it.
struct TimerSection {
  uint16_t values[3], targets[3];
  uint32_t modes[3], toggles[3], accumulators[3];
};

TimerSection timer_section(const uint8_t* d) {
  TimerSection t;
  memcpy(t.values, d, 6);
  memcpy(t.modes, d + 6, 12);
  memcpy(t.targets, d + 18, 6);
  memcpy(t.toggles, d + 24, 12);
  memcpy(t.accumulators, d + 36, 12);
  return t;
}

// What the devices can tell is impossible before anything is changed.
int check_values(Load& load) {
  const Section* cpu = load.by_id[BOOT_STATE_SECTION_CPU];
  const Section* ram = load.by_id[BOOT_STATE_SECTION_RAM];
  const Section* irq = load.by_id[BOOT_STATE_SECTION_INTERRUPTS];
  const Section* dirty = load.by_id[BOOT_STATE_SECTION_DIRTY_PAGES];
  const uint64_t cycles = loaded_cycles(load);
  const uint32_t r0 = get_u32(cpu->data), pc = get_u32(cpu->data + 4 * kCpuWordPendingPc);
  const uint32_t sr = get_u32(cpu->data + 4 * kCpuWordSr);
  const uint32_t stat = get_u32(irq->data), mask = get_u32(irq->data + 4);
  if (r0 != 0) return invalid_section(load, BOOT_STATE_SECTION_CPU);
  if (!state_pc_resumable(pc)) return refuse(&load, "%s", kNoResumePoint);
  // A resume point in RAM lies in code the guest was about to run: a page of
  // nothing but zero words holds none.
  if ((pc & 0x1FFFFFFFu) < ram->size) {
    const uint32_t page = (pc & 0x1FFFFFFFu) & ~(kPageBytes - 1);
    bool code = false;
    for (uint32_t i = 0; i < kPageBytes && !code; ++i) code = ram->data[page + i] != 0;
    if (!code) return refuse(&load, "%s", kMemoryDamaged);
  }
  if (!state_pc_holds_code(pc, reinterpret_cast<const uint32_t*>(dirty->data), dirty->size / 4))
    return refuse(&load, "%s", kNoResumePoint);
  if ((stat | mask) & ~kIrqLines) return invalid_section(load, irq->id);
  if (cycles > kMaxCycleCount) return invalid_section(load, BOOT_STATE_SECTION_CYCLES);
  const TimerSection timers = timer_section(load.by_id[BOOT_STATE_SECTION_TIMERS]->data);
  if (!timers_snapshot_valid(timers.modes, timers.toggles, timers.accumulators))
    return invalid_section(load, BOOT_STATE_SECTION_TIMERS);
  if (!psx_icache_tags_valid(reinterpret_cast<const uint32_t*>(load.by_id[BOOT_STATE_SECTION_ICACHE]->data)))
    return invalid_section(load, BOOT_STATE_SECTION_ICACHE);
  // With the boot vectors off, every exception enters through the vector in
  // RAM, and a machine with interrupt lines enabled takes them sooner or
  // later (a critical section only delays them): a handler must be there.
  if (!(sr & kSrBev) && mask && ram->size >= kRamVectorOffset + kRamVectorBytes) {
    bool handler = false;
    for (uint32_t i = 0; i < kRamVectorBytes; ++i) handler |= ram->data[kRamVectorOffset + i] != 0;
    if (!handler) return refuse(&load, "%s", kMemoryDamaged);
  }
  return 1;
}

// Steps 6-8.
int stage(Load& load) {
  const Section* ram = load.by_id[BOOT_STATE_SECTION_RAM];
  const Section* prov = load.by_id[BOOT_STATE_SECTION_RAM_PROVENANCE];
  const Section* native = load.by_id[BOOT_STATE_SECTION_NATIVE_CHECKPOINT];
  if (!ram || ram->size != memory_get_ram_size() || !prov || (checkpoint_enabled() && !native) ||
      !ram_provenance_snapshot_decode(prov->data, prov->size, memory_get_ram_size(), &load.provenance) ||
      !load.provenance)
    return refuse(&load, "%s", kMemoryDamaged);

  if (checkpoint_enabled()) {
    const BootStateNativeCheckpointHooks& n = g_hooks.native;
    if (n.stage && native->size == 0) return refuse(&load, "Native renderer data is missing. Save a new state");
    const bool all = n.stage && n.commit && n.discard, none = !n.stage && !n.commit && !n.discard;
    if (!(all || none) || (none && native->size != 0))
      return refuse(&load, "Could not restore the state's renderer resources");
    if (all && (!n.stage(native->data, native->size, &load.native_token) || !load.native_token))
      return refuse(&load, "Could not restore the state's renderer resources");
  }

  const Section* gte = load.by_id[BOOT_STATE_SECTION_GTE_PRECISION];
  if (gte && !gte_precision_snapshot_prepare(gte->data, gte->size, &load.gte))
    return refuse(&load, "State vertex precision data is invalid or unavailable");
  return 1;
}

// An owner-written copy of a device's state.
template <typename SizeFn, typename WriteFn>
bool keep(Owned& o, SizeFn size, WriteFn write) {
  if (!o.alloc(size())) return false;
  write(o.data);
  return true;
}

// Step 9. The SPU's mixer catches up with the guest first, so that the
// backup, like an image, holds the sound as it stands at the cycle count.
int back_up(Load& load, PsxCpuContext* ctx) {
  Backup* b = new (std::nothrow) Backup;
  if (!b) return refuse(&load, "Not enough memory to restore the state safely");
  load.backup = b;
  spu_sync_to_now();
  memcpy(b->scratchpad, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
  b->i_stat = i_stat;
  b->i_mask = i_mask;
  b->cycles_since_vblank = interrupts_get_cycles_since_vblank();
  timers_get_snapshot(b->timer_values, b->timer_modes, b->timer_targets, b->timer_states, b->timer_phases);
  b->cycle_count = psx_cycle_count;
  b->has_mod_memory = psx_mod_memory_snapshot_bytes() != 0;
  b->dirty_count = dirty_ram_get_bitmap_word_count();
  bool ok = keep(b->gpu, gpu_snapshot_bytes, [](uint8_t* p) { gpu_snapshot_write(p); }) &&
            keep(b->spu, spu_snapshot_bytes, spu_snapshot_write) &&
            keep(b->spu_cd_input, spu_cd_input_snapshot_bytes, spu_cd_input_snapshot_write) &&
            keep(b->cdrom, cdrom_snapshot_bytes, cdrom_snapshot_write) &&
            keep(b->dma, dma_snapshot_bytes, dma_snapshot_write) &&
            keep(b->sio, sio_snapshot_bytes, sio_snapshot_write) &&
            keep(b->mdec, mdec_snapshot_bytes, mdec_snapshot_write) &&
            (!b->has_mod_memory || keep(b->mod_memory, psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write)) &&
            b->vram.alloc(kVramBytes) && b->spu_ram.alloc(spu_get_ram_bytes()) &&
            b->dirty_words.alloc(b->dirty_count * 4u) && (!g_mirror.valid || b->mirror.alloc(kVramBytes));
  if (!ok) return refuse(&load, "Not enough memory to restore the state safely");
  // Through the renderer: with OpenGL the CPU copy may lag what GL drew, and
  // a roll-back writes this back through the renderer.
  gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(b->vram.data));
  spu_ram_copy_out(b->spu_ram.data, b->spu_ram.size);
  for (uint32_t i = 0; i < b->dirty_count; ++i) {
    const uint32_t word = dirty_ram_get_bitmap_word(i);
    memcpy(b->dirty_words.data + 4 * i, &word, 4);
  }
  memcpy(b->icache, g_psx_icache_tv, sizeof b->icache);
  if (g_mirror.valid) memcpy(b->mirror.data, g_mirror.pixels, kVramBytes);
  b->mirror_valid = g_mirror.valid;
  b->mirror_rows = g_mirror.rows;
  b->mirror_incremental = g_mirror.incremental;
  memcpy(b->dirty_rows, gpu_vram_dirty_mask(), sizeof b->dirty_rows);
  b->ctx = *ctx;
  return 1;
}

void apply_vram(const uint8_t* pixels) {
  if (hd_hooks_installed()) g_hooks.hd.reset();
  const uint16_t* words = reinterpret_cast<const uint16_t*>(pixels);
  gr_vram_transfer_in(0, 0, 1024, 512, words);
  if (gpu_vram_dirty_tracking()) {
    memcpy(g_mirror.pixels, words, kVramBytes);
    g_mirror.valid = 1;
    gpu_vram_dirty_clear();
  } else {
    g_mirror.valid = 0;
  }
}

// One device section; false when its owner refuses it.
bool apply_section(Load& load, const Section& s) {
  const uint8_t* d = s.data;
  switch (s.id) {
    case BOOT_STATE_SECTION_CPU: return psx_cpu_state_apply(&load.backup->ctx, d, s.size) != 0;
    case BOOT_STATE_SECTION_CPU_PIPELINE: return pipeline_apply(load.backup->ctx, loaded_cycles(load), d, s.size);
    case BOOT_STATE_SECTION_SCRATCHPAD: memcpy(memory_get_scratchpad_ptr(), d, PSX_SCRATCHPAD_BYTES); return true;
    case BOOT_STATE_SECTION_INTERRUPTS:
      i_stat = get_u32(d);
      i_mask = get_u32(d + 4);
      interrupts_set_cycles_since_vblank(s.size == 12 ? get_u32(d + 8) : 0);
      return true;
    case BOOT_STATE_SECTION_TIMERS: {
      const TimerSection t = timer_section(d);
      timers_set_snapshot(t.values, t.modes, t.targets, t.toggles, t.accumulators);
      return true;
    }
    case BOOT_STATE_SECTION_CYCLES: memcpy(&psx_cycle_count, d, 8); return true;
    case BOOT_STATE_SECTION_GPU: return gpu_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_VRAM: apply_vram(d); return true;
    case BOOT_STATE_SECTION_SPU: return spu_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_SPU_RAM: return spu_ram_copy_in(d, s.size) != 0;
    case BOOT_STATE_SECTION_SPU_CD_INPUT: return spu_cd_input_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_CDROM: return cdrom_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_DMA: return dma_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_SIO: return sio_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_DIRTY_PAGES:
      dirty_ram_set_bitmap_words(reinterpret_cast<const uint32_t*>(d), s.size / 4);
      return true;
    case BOOT_STATE_SECTION_MDEC: return mdec_snapshot_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_ICACHE: memcpy(g_psx_icache_tv, d, sizeof g_psx_icache_tv); return true;
    case BOOT_STATE_SECTION_HD_TEXTURE: return !hd_hooks_installed() || g_hooks.hd.state_read(d, s.size) != 0;
    case BOOT_STATE_SECTION_MOD_MEMORY: return psx_mod_memory_snapshot_read(d, s.size) != 0;
    default: return true;  // 2, 17, 18 and 19 are staged, not applied
  }
}

// Step 11: every device back to the backup.
void roll_back(Load& load) {
  Backup& b = *load.backup;
  memcpy(memory_get_scratchpad_ptr(), b.scratchpad, PSX_SCRATCHPAD_BYTES);
  i_stat = b.i_stat;
  i_mask = b.i_mask;
  interrupts_set_cycles_since_vblank(b.cycles_since_vblank);
  timers_set_snapshot(b.timer_values, b.timer_modes, b.timer_targets, b.timer_states, b.timer_phases);
  psx_cycle_count = b.cycle_count;
  gpu_snapshot_read(b.gpu.data, b.gpu.size);
  const uint16_t* vram = reinterpret_cast<const uint16_t*>(b.vram.data);
  gr_vram_transfer_in(0, 0, 1024, 512, vram);
  if (uint16_t* cpu = gpu_get_vram_ptr()) memcpy(cpu, vram, kVramBytes);
  spu_snapshot_read(b.spu.data, b.spu.size);
  spu_cd_input_snapshot_read(b.spu_cd_input.data, b.spu_cd_input.size);
  spu_ram_copy_in(b.spu_ram.data, b.spu_ram.size);
  cdrom_snapshot_read(b.cdrom.data, b.cdrom.size);
  dma_snapshot_read(b.dma.data, b.dma.size);
  sio_snapshot_read(b.sio.data, b.sio.size);
  mdec_snapshot_read(b.mdec.data, b.mdec.size);
  if (b.has_mod_memory) psx_mod_memory_snapshot_read(b.mod_memory.data, b.mod_memory.size);
  dirty_ram_set_bitmap_words(reinterpret_cast<const uint32_t*>(b.dirty_words.data), b.dirty_count);
  memcpy(g_psx_icache_tv, b.icache, sizeof b.icache);
  if (b.mirror_valid) memcpy(g_mirror.pixels, b.mirror.data, kVramBytes);
  g_mirror.valid = b.mirror_valid;
  g_mirror.rows = b.mirror_rows;
  g_mirror.incremental = b.mirror_incremental;
  if (gpu_vram_dirty_tracking()) {
    gpu_vram_dirty_clear();
    for (uint32_t r = 0; r < 512; ++r)
      if (b.dirty_rows[r / 64] >> (r % 64) & 1) gpu_vram_dirty_mark_row_impl(r);
  }
}

// Step 12.
void commit(Load& load, PsxCpuContext* ctx) {
  if (load.native_token) g_hooks.native.commit(load.native_token);
  load.native_token = nullptr;
  const double t0 = now_ms();
  const Section* ram = load.by_id[BOOT_STATE_SECTION_RAM];
  memcpy(memory_get_ram_ptr(), ram->data, ram->size);
  // A version 10 image has no pipeline timing: nothing is under way then.
  if (!load.by_id[BOOT_STATE_SECTION_CPU_PIPELINE]) pipeline_reset(load.backup->ctx, loaded_cycles(load));
  *ctx = load.backup->ctx;
  gte_canonicalize_cpu_state(ctx);
  ram_provenance_snapshot_commit(load.provenance);
  load.provenance = nullptr;
  gte_precision_snapshot_commit(load.gte);
  load.gte = nullptr;
  load.ram_ms = now_ms() - t0;
  psx_kernel_bless_note_range(0, memory_get_ram_size());
  overlay_watch_invalidate_after_ram_restore();
  gpu_note_vram_restore();
}

}  // namespace

const char* boot_state_last_load_error(void) { return s_last_error; }

int boot_state_load_buffer(const uint8_t* image, size_t length, uint32_t bios_id, uint32_t entry_pc,
                           PsxCpuContext* ctx) {
  s_last_error[0] = '\0';
  const double start = now_ms();
  if (g_hooks.in_service) return refuse(nullptr, "A state is still being saved");
  if (!ctx) return refuse(nullptr, "No running game to restore");
  char reason[256];
  if (!boot_state_check_buffer(image, length, bios_id, entry_pc, reason, sizeof reason))
    return refuse(nullptr, "%s", reason[0] ? reason : "No running game to restore");

  Load load;
  if (!walk(load, image, length) || !check_values(load) || !stage(load) || !back_up(load, ctx)) return 0;

  for (uint32_t i = 0; i < load.count; ++i) {
    const Section& s = load.sections[i];
    const double t0 = now_ms();
    const bool accepted = apply_section(load, s);
    const double ms = now_ms() - t0;
    if (s.id == BOOT_STATE_SECTION_VRAM) load.vram_ms += ms;
    else if (s.id == BOOT_STATE_SECTION_SPU_RAM) load.spu_ram_ms += ms;
    else load.other_ms += ms;
    if (!accepted) {
      roll_back(load);
      spu_sync_to_now();  // the audio pump re-anchors at the restored count
      return invalid_section(load, s.id);
    }
  }
  commit(load, ctx);
  // Before the guest moves on: the audio pump sees the restored SPU and
  // re-anchors at the loaded count, so no frame is rendered twice or lost.
  spu_sync_to_now();
  fprintf(stderr,
          "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
          "apply_other=%.1f total=%.1f ms (file=%zu)\n",
          load.inflate_ms, load.ram_ms, load.vram_ms, load.spu_ram_ms, load.other_ms, now_ms() - start, length);
  return 1;
}

int boot_state_load(const char* path, uint32_t bios_id, uint32_t entry_pc, PsxCpuContext* ctx) {
  s_last_error[0] = '\0';
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path, &file);
  if (!f) return refuse(nullptr, "State file is missing or unreadable");
  const uint64_t size = file.size;
  if (size < BOOT_STATE_HEADER_BYTES || size > BOOT_STATE_MAX_BYTES) {
    fclose(f);
    return refuse(nullptr, "State file is truncated or too large");
  }
  uint8_t* data = static_cast<uint8_t*>(malloc(size_t(size)));
  if (!data) {
    fclose(f);
    return refuse(nullptr, "Not enough memory to read the state file");
  }
  const size_t got = fread(data, 1, size_t(size), f);
  fclose(f);
  if (got != size_t(size)) {
    free(data);
    return refuse(nullptr, "Could not read the complete state file");
  }
  const int loaded = boot_state_load_buffer(data, got, bios_id, entry_pc, ctx);
  free(data);
  return loaded;
}
