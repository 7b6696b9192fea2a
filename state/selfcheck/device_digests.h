// Device state digests: the emulated machine reduced to standard CRC-32
// values, one per device group, so two runs can be compared frame by frame
// without keeping the state. Each device is read through its own savestate
// bytes (the digest covers exactly what a savestate of it covers), plus the
// raw memories: VRAM, SPU sound RAM, the scratchpad; the core digest reads
// the CPU record, clock, timers, RAM and dirty pages directly.
//
// No digest reports an error: a missing context or memory, a snapshot of
// size 0 or a buffer that cannot grow gives 0 for that value (and 0 in its
// place inside a composite). The snapshot buffers are reused and never
// freed, so the functions are not reentrant. Emulation thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

typedef struct NetplayCoreDigestParts {
  uint32_t cpu;    // registers, pending PC, HI, LO, SR, CAUSE, EPC, GTE data and control
  uint32_t clk;    // cycle count, I_STAT, I_MASK, cycles since VBlank, icache tags
  uint32_t tim;    // the root counters' snapshot
  uint32_t ram;    // developer-RAM flag, RAM size, RAM
  uint32_t dirty;  // the dirty-page bitmap words
  uint32_t core;   // the five above as 20 bytes
} NetplayCoreDigestParts;

// The serial port snapshot in its five parts: registers, pads, cards and
// selection, byte engine, the rest.
typedef struct NetplaySioDigestParts {
  uint32_t part[5];
} NetplaySioDigestParts;

PSX_API void netplay_core_digest_parts(const PsxCpuContext* ctx, NetplayCoreDigestParts* out);
PSX_API uint32_t netplay_core_digest(const PsxCpuContext* ctx);
// core and the CD-ROM digest: VRAM and SPU state do not reach it.
PSX_API uint32_t netplay_master_digest(const PsxCpuContext* ctx);
PSX_API uint32_t netplay_av_digest(void);         // GPU snapshot, then VRAM
PSX_API uint32_t netplay_cdrom_digest(void);
PSX_API uint32_t netplay_spu_regs_digest(void);
// The SPU register digest, then sound RAM unless PSX_RB_SPU_DIG_REGS_ONLY
// is exactly "1" (read once).
PSX_API uint32_t netplay_spu_digest(void);
PSX_API uint32_t netplay_mdec_digest(void);
PSX_API uint32_t netplay_aux_digest(void);        // SPU and MDEC digests
PSX_API uint32_t netplay_spad_digest(void);
PSX_API uint32_t netplay_dma_digest(void);
// The serial port without its fifth part.
PSX_API uint32_t netplay_sio_digest(void);
PSX_API void netplay_sio_digest_parts(NetplaySioDigestParts* out);
// aux, CD-ROM, scratchpad, DMA and serial port digests as 20 bytes.
PSX_API uint32_t netplay_baseline_ext_digest(void);
