// The determinism self-check: while the game plays, every few seconds a
// window takes an uncompressed savestate at a guest safe point, records the
// pads and the device digests after each of the next `span` frames, then
// restores the state and re-simulates those frames with the recorded pads
// (priming passes, then three counted passes), comparing the digests frame
// by frame. Each window ends with a PASS or FAIL line; every line begins
// "corvane: selfcheck" on standard error. An optional masher feeds
// pseudo-random buttons to port 0 so that windows exercise game logic.
//
// Switched on by PSX_RB_SELFCHECK (not "0…", not empty) with the HLE
// scheduler, whose non-local resume the restore needs; off for good once
// netplay is active. Emulation thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/devices/sio/pad.h"
#include "state/selfcheck/device_digests.h"

#define PSX_SELFCHECK_MAX_SPAN 120

// One frame as recorded or re-simulated: the pad notes of ports 0..7 (valid
// set when the port was written that frame) and the device digests.
typedef struct SelfcheckFrameRecord {
  PsxNetPad pads[8];
  NetplayCoreDigestParts core;
  uint32_t av, aux, cd, spad, dma;
  NetplaySioDigestParts sio;
} SelfcheckFrameRecord;

// ---- Queries (host frame, audio pump, idle skip, interrupt check) -------------
PSX_API int psx_selfcheck_enabled(void);         // state not 0
PSX_API int psx_selfcheck_defer_present(void);   // states 2..5
PSX_API int psx_selfcheck_resim_active(void);    // states 3..5: sound is discarded
PSX_API int psx_selfcheck_replay_input(void);    // states 4..5: host input leaves the pads alone
PSX_API int psx_selfcheck_input_locked(void);    // states 3..5: no late input re-sample
PSX_API uint32_t psx_selfcheck_state(void);      // 0 off … 5 replaying

// Records a port's pad for the frame while a window captures (states 2, 3).
PSX_API void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                                    int analog);
// While the masher runs (states 1..3): stores port 0's active-low buttons
// and returns 1; else 0.
PSX_API int psx_selfcheck_mash_override(uint16_t* word);

// ---- Life cycle and the frame ------------------------------------------------------
PSX_API void psx_selfcheck_init(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc);
// Once per host frame after the pads were written; veto 1 keeps windows
// from opening.
PSX_API void psx_selfcheck_finish_frame(int veto);
// At each VBlank after the host frame: the restore that is due. Does not
// return when it restores.
PSX_API void psx_selfcheck_flush_load(void);
// At guest safe points: the snapshot that is wanted, or a restore.
PSX_API void psx_selfcheck_poll(PsxCpuContext* ctx, uint32_t hint);
// Restores the window's snapshot and resumes the guest there (does not
// return unless the load is refused). via names the caller.
PSX_API void psx_selfcheck_load_window(PsxCpuContext* ctx, const char* via);

// ---- Comparisons ---------------------------------------------------------------------
// The names of the differing parts, comma-separated, into 128 bytes; their
// number. core and the fifth serial-port part are not compared.
PSX_API int psx_selfcheck_diff_parts(const SelfcheckFrameRecord* a, const SelfcheckFrameRecord* b, char* out);
// Prints the differing general registers of two sets of 32 (at most 12).
PSX_API void psx_selfcheck_gpr_diff(const uint32_t* a, const uint32_t* b, const char* label);

// Back to off with nothing kept, as a new process starts (tests).
PSX_API void psx_selfcheck_reset(void);
