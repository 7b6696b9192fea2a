// Device state digests (see device_digests.h). Every snapshot is written
// into its buffer before it is digested, so buffer reuse never lets old
// bytes into a digest. Five buffers grow to the largest snapshot they held:
// the GPU's, the CD-ROM's, one for each serial-port digest and one shared
// by the SPU, MDEC and DMA snapshots and the serial-port fallback.
#include "state/selfcheck/device_digests.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/gpu_snapshot.h"

namespace {

// Reduces the machine to CRC-32 values in two layers. Leaf digests hash one device's snapshot or
// raw memory, while composites such as master, aux and baseline hash the leaf results as an array
// of words, so the order of those words is part of the value. Snapshots go through reusable
// buffers that grow on demand. Several leaves use the same shared buffer, which works because a
// leaf returns its finished CRC before the next one writes.
struct SnapshotBuffer {
  uint8_t* data;
  uint32_t capacity;

  // Room for size bytes; false (old contents kept) when it cannot grow.
  bool fit(uint32_t size) {
    // The capacity never shrinks, so bytes of an earlier, larger snapshot can remain past size;
    // callers must hash size bytes, not capacity.
    if (size <= capacity) return true;
    // The result goes into its own pointer first, because a failed realloc leaves the old block
    // allocated and data must still point to it.
    uint8_t* grown = static_cast<uint8_t*>(realloc(data, size));
    if (!grown) return false;
    data = grown;
    capacity = size;
    return true;
  }
};

struct DigestModule {
  SnapshotBuffer gpu, cdrom, sio, sio_parts, shared;
  int regs_only;  // -1 until PSX_RB_SPU_DIG_REGS_ONLY is read
};
// Buffers start null with capacity 0, so the first fit of a nonzero size allocates, as realloc of
// null acts like malloc.
DigestModule s_digest = {{}, {}, {}, {}, {}, -1};

// A device's snapshot written into buf and digested; 0 for size 0 or a
// buffer that cannot grow.
uint32_t snapshot_crc(SnapshotBuffer& buf, uint32_t size, void (*write)(uint8_t*)) {
  if (size == 0 || !buf.fit(size)) return 0;
  write(buf.data);
  return crc32_compute(buf.data, size);
}

// count is in words, not bytes: five words hash as 20 bytes.
uint32_t crc_words(const uint32_t* words, size_t count) { return crc32_compute(words, count * 4); }

// Caches the setting after the first call, so later changes to the environment have no effect.
// Runs being compared need the same setting, since it changes the SPU digest and the composites
// built on it.
bool regs_only() {
  if (s_digest.regs_only < 0) {
    const char* v = getenv("PSX_RB_SPU_DIG_REGS_ONLY");
    s_digest.regs_only = v && strcmp(v, "1") == 0;
    if (s_digest.regs_only)
      fprintf(stderr, "corvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \u2014 skip SPU RAM in spu/aux)\n");
  }
  return s_digest.regs_only != 0;
}

void gpu_write(uint8_t* out) { gpu_snapshot_write(out); }

// Writes the serial port snapshot into buf and fetches its part ends; false
// for size 0 or a buffer that cannot grow.
bool sio_snapshot(SnapshotBuffer& buf, uint32_t* size, int32_t ends[5]) {
  *size = sio_snapshot_bytes();
  if (*size == 0 || !buf.fit(*size)) return false;
  sio_snapshot_write(buf.data);
  sio_snapshot_section_ends(ends);
  return true;
}

// Each part is a running CRC that starts at all ones and is inverted at the end, so successive
// updates equal one CRC over the joined bytes. Changing the order or width of a field changes the
// digest. The result is built locally and copied out last.
void core_digest_compute(const PsxCpuContext* ctx, NetplayCoreDigestParts* out) {
  NetplayCoreDigestParts p;
  uint32_t c = 0xFFFFFFFFu;
  c = crc32_update(c, ctx->gpr, sizeof ctx->gpr);
  // Of COP0 only SR, CAUSE and EPC enter the digest; a difference in another COP0 register does
  // not show here.
  const uint32_t tail[] = {ctx->pending_pc, ctx->hi, ctx->lo, ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE],
                           ctx->cop0[PSX_COP0_EPC]};
  c = crc32_update(c, tail, sizeof tail);
  c = crc32_update(c, ctx->gte_data, sizeof ctx->gte_data);
  c = crc32_update(c, ctx->gte_ctrl, sizeof ctx->gte_ctrl);
  p.cpu = ~c;

  c = 0xFFFFFFFFu;
  const uint64_t cycles = psx_cycle_count;
  const uint32_t irq[] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
  c = crc32_update(c, &cycles, sizeof cycles);
  c = crc32_update(c, irq, sizeof irq);
  c = crc32_update(c, g_psx_icache_tv, sizeof g_psx_icache_tv);
  p.clk = ~c;

  uint16_t values[3], targets[3];
  uint32_t modes[3], states[3], phases[3];
  timers_get_snapshot(values, modes, targets, states, phases);
  c = 0xFFFFFFFFu;
  c = crc32_update(c, values, sizeof values);
  c = crc32_update(c, modes, sizeof modes);
  c = crc32_update(c, targets, sizeof targets);
  c = crc32_update(c, states, sizeof states);
  c = crc32_update(c, phases, sizeof phases);
  p.tim = ~c;

  // The flag is reduced to 1 or 0, and the size is hashed ahead of the contents, so both count as
  // well as the RAM bytes.
  const uint32_t ram_head[] = {memory_developer_ram_enabled() ? 1u : 0u, memory_get_ram_size()};
  c = crc32_update(0xFFFFFFFFu, ram_head, sizeof ram_head);
  if (const uint8_t* ram = memory_get_ram_ptr()) c = crc32_update(c, ram, memory_get_ram_size());
  p.ram = ~c;

  // With no bitmap words the loop adds nothing and the part comes out as 0, the inverse of the
  // start value.
  c = 0xFFFFFFFFu;
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = dirty_ram_get_bitmap_word(i);
    c = crc32_update(c, &w, 4);
  }
  p.dirty = ~c;

  const uint32_t five[] = {p.cpu, p.clk, p.tim, p.ram, p.dirty};
  p.core = crc_words(five, 5);
  if (out) *out = p;
}

}  // namespace

void netplay_core_digest_parts(const PsxCpuContext* ctx, NetplayCoreDigestParts* out) {
  if (!out) return;
  *out = NetplayCoreDigestParts{};
  if (ctx) core_digest_compute(ctx, out);
}

uint32_t netplay_core_digest(const PsxCpuContext* ctx) {
  if (!ctx) return 0;
  NetplayCoreDigestParts p;
  core_digest_compute(ctx, &p);
  return p.core;
}

uint32_t netplay_master_digest(const PsxCpuContext* ctx) {
  if (!ctx) return 0;
  const uint32_t two[] = {netplay_core_digest(ctx), netplay_cdrom_digest()};
  return crc_words(two, 2);
}

uint32_t netplay_av_digest(void) {
  // An empty GPU snapshot is skipped and VRAM still counts, but a buffer that cannot grow ends the
  // digest with 0.
  uint32_t c = 0xFFFFFFFFu;
  const uint32_t size = gpu_snapshot_bytes();
  if (size) {
    if (!s_digest.gpu.fit(size)) return 0;
    gpu_write(s_digest.gpu.data);
    c = crc32_update(c, s_digest.gpu.data, size);
  }
  // VRAM is 1024 x 512 pixels of 2 bytes, 1,048,576 bytes in all.
  if (const uint16_t* vram = gpu_get_vram()) c = crc32_update(c, vram, 1024 * 512 * 2);
  return ~c;
}

uint32_t netplay_cdrom_digest(void) {
  return snapshot_crc(s_digest.cdrom, cdrom_snapshot_bytes(), cdrom_snapshot_write);
}

uint32_t netplay_spu_regs_digest(void) {
  return snapshot_crc(s_digest.shared, spu_snapshot_bytes(), spu_snapshot_write);
}

uint32_t netplay_spu_digest(void) {
  // The register snapshot enters as its 4-byte CRC, not as raw bytes, so even without sound RAM
  // the result is a CRC of a CRC and not the register digest itself.
  const uint32_t regs = netplay_spu_regs_digest();
  uint32_t c = crc32_update(0xFFFFFFFFu, &regs, 4);
  const uint8_t* ram = spu_get_ram_ptr();
  const uint32_t size = spu_get_ram_bytes();
  if (!regs_only() && ram && size) c = crc32_update(c, ram, size);
  return ~c;
}

uint32_t netplay_mdec_digest(void) { return snapshot_crc(s_digest.shared, mdec_snapshot_bytes(), mdec_snapshot_write); }

uint32_t netplay_aux_digest(void) {
  // Both calls write the shared buffer; braces evaluate left to right, and the SPU value is
  // complete before the MDEC snapshot overwrites it.
  const uint32_t two[] = {netplay_spu_digest(), netplay_mdec_digest()};
  return crc_words(two, 2);
}

uint32_t netplay_spad_digest(void) {
  const uint8_t* pad = memory_get_scratchpad_ptr();
  return pad ? crc32_compute(pad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) { return snapshot_crc(s_digest.shared, dma_snapshot_bytes(), dma_snapshot_write); }

uint32_t netplay_sio_digest(void) {
  uint32_t size = 0;
  int32_t ends[5];
  if (!sio_snapshot(s_digest.sio, &size, ends)) return 0;
  // The ends are offsets from the snapshot's start. If the last one matches the size, only the
  // bytes before ends[3] count: with size 100 and ends[3] at 80, the first 80 are hashed.
  // Otherwise the whole snapshot is written again and digested.
  if (uint32_t(ends[4]) == size && ends[3] >= 0 && uint32_t(ends[3]) <= size)
    return crc32_compute(s_digest.sio.data, uint32_t(ends[3]));
  return snapshot_crc(s_digest.shared, sio_snapshot_bytes(), sio_snapshot_write);
}

void netplay_sio_digest_parts(NetplaySioDigestParts* out) {
  if (!out) return;
  *out = NetplaySioDigestParts{};
  uint32_t size = 0;
  int32_t ends[5];
  if (!sio_snapshot(s_digest.sio_parts, &size, ends) || uint32_t(ends[4]) != size) return;
  // Ends must not decrease from 0. Together with ends[4] equal to size this keeps every range
  // inside the snapshot and stops a negative length from becoming a huge unsigned one.
  for (int i = 0; i < 5; ++i)
    if (ends[i] < (i ? ends[i - 1] : 0)) return;
  for (int i = 0; i < 5; ++i) {
    // A part runs from the previous end to its own: ends 10, 30, 30, 50, 60 give lengths 10, 20,
    // 0, 20, 10.
    const int32_t from = i ? ends[i - 1] : 0;
    out->part[i] = crc32_compute(s_digest.sio_parts.data + from, uint32_t(ends[i] - from));
  }
}

uint32_t netplay_baseline_ext_digest(void) {
  const uint32_t five[] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                           netplay_sio_digest()};
  return crc_words(five, 5);
}
