// The interrupt controller and its one self-timed source, the vertical
// blank. I_STAT and I_MASK live with the memory bus (memory.h), which
// implements their ports; this module interprets them, mirrors whether an
// enabled interrupt is pending (I_STAT & I_MASK, lines 0-10) into CAUSE bit
// 10 of the guest CPU, schedules a VBlank every vblank_cycles and, at each
// one, calls the host hooks and the GPU's VBlank work. It also owns the SPU
// sample event: a device-service event at every 768-cycle audio sample
// boundary that lets the host render audio mid-frame while the SPU
// interrupt is enabled.
//
// Lines: 0 VBlank, 1 GPU, 2 CD-ROM, 3 DMA, 4-6 root counters, 7 serial
// port, 9 SPU. Guest thread only; the hooks run on the guest thread inside
// device service or an interrupt check.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_VBLANK_CYCLES_NTSC 564480u  // 60 Hz of guest time
#define PSX_VBLANK_CYCLES_PAL 677376u   // 50 Hz
#define PSX_SPU_SAMPLE_CYCLES 768u      // one stereo sample at 44,100 Hz
// A memory-card exchange holds VBlank back for at most this many periods
// after the serial port's last activity.
#define PSX_VBLANK_CARD_HOLD_PERIODS 10u

typedef void (*PsxVblankHostHook)(void);
typedef int (*PsxVblankEntryHook)(void);  // result ignored
typedef void (*PsxAudioPumpHook)(void);
typedef void (*PsxHostServiceHook)(void);

// Cycles per VBlank; the host sets PSX_VBLANK_CYCLES_PAL for a PAL disc
// before the guest starts.
PSX_DATA uint32_t vblank_cycles;
PSX_DATA uint64_t g_vblank_raise_count;

// SPU sample event statistics.
PSX_DATA uint64_t g_spu_sample_deadline_queries;
PSX_DATA uint64_t g_spu_sample_mode_rejects;
PSX_DATA uint64_t g_spu_sample_pump_null_rejects;
PSX_DATA uint64_t g_spu_sample_ctrl_rejects;
PSX_DATA uint64_t g_spu_sample_enabled_queries;
PSX_DATA uint64_t g_spu_sample_service_checks;
PSX_DATA uint64_t g_spu_sample_enabled_services;
PSX_DATA uint64_t g_spu_sample_raw_boundaries;
PSX_DATA uint64_t g_spu_sample_deferred_mismatches;
PSX_DATA uint64_t g_spu_sample_service_pumps;
PSX_DATA uint32_t g_spu_sample_last_query_phase;
PSX_DATA uint32_t g_spu_sample_last_query_delta;
PSX_DATA uint32_t g_spu_sample_last_service_phase;

// Sets I_STAT bit (line & 31) and refreshes CAUSE; source is the raising
// device's note for traces.
PSX_API void psx_irq_raise(uint32_t line, uint32_t source);
// CAUSE bit 10 = ((I_STAT & I_MASK & 0x7FF) != 0).
PSX_API void psx_irq_refresh_cause_ip2(void);
// Remembers the CAUSE word (null: no mirroring) and refreshes it at once.
PSX_API void psx_irq_set_cause_ptr(uint32_t* cause);

// Power-on state: I_STAT, I_MASK, the VBlank phase, the raise count, the
// host service hook and the delivery state are cleared; the VBlank host,
// entry and audio hooks stay installed.
PSX_API void interrupts_init(void);
// After a savestate load (I_STAT, I_MASK and the VBlank phase come from the
// state).
PSX_API void interrupts_resync_after_restore(void);
// Runs every due VBlank.
PSX_API void interrupts_service_scheduled_events(void);
// Cycles since VBlank += n, then the due VBlanks.
PSX_API void interrupts_advance_cycles(uint32_t n);
// Cycles until the next VBlank, 0 when one is due.
PSX_API uint32_t interrupts_cycles_to_vblank(void);
// Savestate access (section 4).
PSX_API uint32_t interrupts_get_cycles_since_vblank(void);
PSX_API void interrupts_set_cycles_since_vblank(uint32_t cycles);

// Hooks; null removes one.
PSX_API void psx_interrupts_set_vblank_host_hook(PsxVblankHostHook hook);
PSX_API void psx_mod_set_vblank_entry_hook(PsxVblankEntryHook hook);
PSX_API void psx_set_midframe_audio_pump(PsxAudioPumpHook hook);
// Installs the host service hook and forgets when it last ran.
PSX_API void psx_interrupts_set_host_service_hook(PsxHostServiceHook hook);
// The host service slot of an interrupt check (the caller has ruled out
// exceptions, device service and pending escapes): calls the hook unless it
// is missing or already running, or it ran at most 33,867 cycles before now.
// 1 when it ran.
PSX_API int psx_interrupts_host_service_slot(uint64_t now);
// Would the slot call the hook at now? Changes nothing.
PSX_API int psx_interrupts_host_service_due(uint64_t now);

// Cycles to the next sample boundary; 0xFFFFFFFF while the event is off
// (PSX_SPU_SAMPLE_EVENTS=0, no audio pump, or SPU control bit 6 clear).
PSX_API uint32_t psx_spu_sample_event_cycles_to_next(void);
// Calls the audio pump at a sample boundary.
PSX_API void psx_spu_sample_event_service(void);

// FNV-1a of the controller's timing state folded into h.
PSX_API uint64_t interrupts_cosim_hash(uint64_t h);
// Either pointer may be null.
PSX_API void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception);
// Prints the newest delivery record with a VBlank pending to standard error.
PSX_API void interrupts_log_last_vblank_irqctx(const char* tag);
