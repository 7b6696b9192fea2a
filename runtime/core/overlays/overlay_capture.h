// The overlay capture store. Guest code that runs in RAM without translated
// or compiled code is interpreted, and the interpreter leaves evidence of
// what it ran: a bit per RAM word for every executed PC and for every PC
// entered through the dispatcher, and an execution count per word. The
// store turns that evidence and the RAM contents into JSON captures of the
// executed code regions ("overlay_captures.json"), from which the overlay
// tool-chain builds shards for a later launch. Captures are written
// periodically while the game runs (automatic capture), just before DMA or
// a debugger write overwrites executed code (preservation), and at shutdown
// or on request; each is committed atomically, kept in a content-addressed
// history directory ("<store>.d", bounded to the newest captures) and
// optionally logged in a durable history file. The store also keeps the
// bytes of every DMA transfer into RAM by start address, and a private
// mode writes one whole-RAM image when a chosen PC first runs.
//
// Threads: everything runs on the guest thread except the writers
// "overlay-capture-write" (one periodic capture at a time, joined by the
// guest thread) and "overlay-preserve-write" (a queue); both work on
// snapshot copies, and one commit mutex serialises their file commits.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Longest store path kept, in bytes (its terminating NUL included).
#define OVERLAY_CAPTURE_PATH_BYTES 768
// Distinct captures the history directory keeps (the newest).
#define OVERLAY_CAPTURE_HISTORY_KEEP 64
#define OVERLAY_CAPTURE_MAX_REGIONS 4096

// The evidence read and cleared here is the interpreter's: the executed-PC
// bitmap and counts (interpreter.h), the dispatch-entry bitmap and the
// executed-page bitmap (dirty_ram_dispatch.h).
//
// Set while the private-execution capture wants every executed PC.
PSX_DATA int32_t g_overlay_capture_private_execution_enabled;

// 1 when the path is kept; 0 after "path is too long" for 768 bytes or more.
// Null or empty selects "overlay_captures.json". Starts the preservation
// writer.
PSX_API int overlay_capture_set_path(const char* path);
// "<directory or .>/overlay_captures.json"; init also reads the
// private-execution settings.
PSX_API void overlay_capture_init(const char* directory);
PSX_API void overlay_capture_set_out_dir(const char* directory);
// The store path in use.
PSX_API const char* overlay_capture_path(void);
PSX_API int overlay_capture_set_enabled(int on);
PSX_API int overlay_capture_enabled(void);
// The history identity: the durable history switch, the directory of
// immutable snapshot copies (null: none) and the game the captures belong to.
PSX_API void overlay_capture_configure_history(int durable, const char* immutable_dir, const char* game_name);

// Before DMA or a debugger write changes [address, address + length):
// executed code there is preserved first.
PSX_API void overlay_capture_before_dma(uint32_t address, uint32_t length);
PSX_API void overlay_capture_before_debug_write(uint32_t address, uint32_t length);
// After DMA wrote RAM; host points at the region's bytes. Returns 1 when the
// transfer was recorded.
PSX_API int overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);
// The interpreter's note of an executed PC while private execution is on.
PSX_API void overlay_capture_private_note_execution(uint32_t pc);

// The shutdown or manual capture of all RAM: its digest, 0 on failure.
PSX_API uint64_t overlay_capture_write_json(void);

// Automatic capture: once per host frame. At shutdown
// overlay_autocapture_shutdown joins the periodic writer (a capture whose
// write failed stays pending), then overlay_capture_wait_pending queues what
// is pending for the preservation writer and joins it once it has drained.
PSX_API int overlay_autocapture_set_enabled(int on);
PSX_API void overlay_autocapture_tick(void);
PSX_API void overlay_capture_wait_pending(void);
PSX_API void overlay_autocapture_shutdown(void);
// The milliseconds automatic capture spaces its samples by; null restores
// the monotonic clock.
PSX_API void overlay_autocapture_set_clock(uint64_t (*now_ms)(void));

// Getters. Each output may be null.
PSX_API int32_t overlay_capture_count(void);  // DMA regions kept
PSX_API uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
PSX_API void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* requests, uint64_t* last_dispatch_delta);
PSX_API uint64_t overlay_autocapture_last_insns_delta(void);
PSX_API void overlay_autocapture_get_futility(uint32_t* factor, uint32_t* count);
PSX_API const char* overlay_autocapture_gate_name(void);
PSX_API uint64_t overlay_autocapture_ms_since_sample(void);
PSX_API void overlay_autocapture_get_gates(uint32_t* game_started, uint32_t* write_state, uint32_t* periodic_pending,
                                           uint32_t* periodic_retries, uint32_t* provider_pending,
                                           uint32_t* provider_polls);

// The steps of a capture, for the writers and for tests: a snapshot of the
// evidence and RAM over [low, high) (widened by a page each side), its file,
// and the commit of a written temporary file into the store and history.
typedef struct OverlayCaptureSnapshot OverlayCaptureSnapshot;
PSX_API OverlayCaptureSnapshot* overlay_capture_snapshot_take(uint32_t low, uint32_t high);
PSX_API void overlay_capture_snapshot_free(OverlayCaptureSnapshot* snapshot);
PSX_API uint64_t overlay_capture_snapshot_sequence(const OverlayCaptureSnapshot* snapshot);
PSX_API int overlay_capture_write_snapshot_file(const OverlayCaptureSnapshot* snapshot, const char* path);
PSX_API uint64_t overlay_capture_commit(const char* temp_path, const char* reason, uint64_t sequence);
// Writes and commits a snapshot ("%s.%lu.%llu.tmp" first); its digest or 0.
PSX_API uint64_t overlay_capture_snapshot_commit(const OverlayCaptureSnapshot* snapshot, const char* reason);
// 64-bit FNV-1a of a file's bytes (basis 0x14650FB0739D0383); 0 on error.
PSX_API uint64_t overlay_capture_file_digest(const char* path);
