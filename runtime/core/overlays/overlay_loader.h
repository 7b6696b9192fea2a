// The overlay loader: decides whether a guest PC in RAM that the BIOS table
// could not run can run as native code, and runs it. Translated overlay
// images come first (the static dispatch, overlay_static.h); then the
// functions of compiled shards loaded from the overlay cache
// (overlay_cache.h), each trusted only while the CRC-32 of its code ranges
// in RAM equals the value recorded when it was compiled, re-checked when a
// page generation under the ranges moves. Everything else is left to the
// interpreter. The loader prints nothing: its messages go to a 256-byte
// buffer that overlay_loader_last_msg returns.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/code_range.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

typedef void (*PsxFlushCyclesFn)(void);

// The cycle-flush function of the compiled shard whose code is running;
// null outside shard code. The bus calls it before every guest store.
PSX_DATA PsxFlushCyclesFn g_overlay_flush_pending_cycles;
// The entry of the native overlay call in progress, 0 none.
PSX_API uint32_t overlay_loader_get_inprogress(void);
PSX_API uint32_t overlay_loader_native_inprogress(void);

// The dispatcher's road (1 ran, the next PC in pending_pc; 0 not run) and
// the interpreter's road.
PSX_API int overlay_loader_dispatch(PsxCpuContext* ctx, uint32_t pc);
PSX_API int overlay_loader_call_native(PsxCpuContext* ctx, uint32_t pc);
// Once the static dispatch declined pc: would the call road decline at once,
// with nothing run, counted or halted (the loader not set up, native
// execution off, or no entry of a loaded or loadable shard at pc)?
PSX_API int overlay_loader_call_declines_early(uint32_t pc);
// Would the dispatch halt at pc, in RAM that no translated overlay image
// covers, for want of the loader (not set up while a game runs), where a set
// up loader leaves such code to the interpreter?
PSX_API int overlay_loader_halts_unmatched(uint32_t pc);
PSX_API int overlay_loader_run_at(PsxCpuContext* ctx, uint32_t pc);
PSX_API int overlay_loader_is_candidate(uint32_t pc);

// A watched overlay code word was written.
PSX_API void overlay_loader_note_code_write(void);
// A guest store of length bytes at address (active-code self-modification check).
PSX_API void overlay_loader_active_write_check(uint32_t address, uint32_t length);
// After RAM was restored from a savestate: validations are redone.
PSX_API void overlay_loader_resync_validation_after_restore(void);
// The page watch and generations were cleared (memory set-up): the watch is
// armed again over all known code, and every function checks its code again.
PSX_API void overlay_loader_rearm_after_reset(void);

// 1 when the guest bytes of the ranges hash (SHA-256) to digest (32 bytes);
// memoised while the page generations under the ranges stay put.
PSX_API int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, const uint8_t* digest);
// The static dispatch is about to run a translated overlay function: 1 to
// let it run (the image's code matches, and the render authority was told
// of the dispatch into it), 0 to refuse.
PSX_API int psx_overlay_static_note_candidate_dispatch(const PsxCodeRange* ranges, uint32_t count,
                                                       const uint8_t* digest, uint32_t load, uint32_t size,
                                                       uint32_t kind, const uint64_t* image_digest,
                                                       const void* identity, uint64_t image_constant,
                                                       uint32_t entry, uint32_t address);
PSX_API uint32_t psx_overlay_resident_crc_at(uint32_t address, int32_t* current);
PSX_API void overlay_loader_static_match_stats(uint64_t* hashes, uint64_t* misses, uint64_t* hits);
// An overlay function entered at an address that is neither its entry nor one
// of its labels: the render authority's answer (true when it rejected its
// scene for it; false in a program without the authority).
PSX_API bool psx_native_bad_entry(PsxCpuContext* ctx, uint32_t entry, uint32_t label);

// Switches.
PSX_API void overlay_loader_set_native_exec(int on);
PSX_API int overlay_loader_get_native_exec(void);
PSX_API void overlay_loader_set_load_freeze(int on);
PSX_API int overlay_loader_load_frozen(void);
// Adds a guest address (compared in its low 29 bits): the new count, the
// unchanged count for a repeat, -1 when the 64 entries are used.
PSX_API int overlay_loader_native_block_add(uint32_t address);
PSX_API int overlay_loader_native_blocked(uint32_t address);
PSX_API void overlay_loader_native_block_clear(void);
PSX_API int overlay_loader_native_block_list(uint32_t* out, int capacity);
PSX_API uint64_t overlay_loader_native_block_hits(void);
PSX_API void overlay_loader_clear_lazy_miss(void);
PSX_API void overlay_loader_check_cache(void);
// Watches the covering road for one address: how often it came, what it
// found and what became of it (outcome 1 code did not match, 2 ran
// natively, 3 device touch, 4 native execution off or blocked, 5 gated by
// diff mode).
PSX_API void overlay_loader_cps_probe_set(uint32_t address);
PSX_API void overlay_loader_cps_probe_get(uint32_t* address, uint64_t* hits, uint32_t* entry, int32_t* covering,
                                          int32_t* ranges, int32_t* validation, int32_t* outcome,
                                          uint32_t* covering_count);

// Diagnostics.
// Overlay images loaded ahead of their use, and those still waiting: no
// warm loading runs in this system, so nothing writes them and both stay 0.
PSX_DATA int64_t g_overlay_image_warm_loaded;
PSX_DATA int64_t g_overlay_image_warm_pending;
PSX_API const char* overlay_loader_last_msg(void);
PSX_API int32_t overlay_loader_registered_count(void);
PSX_API uint64_t overlay_loader_gen_fastpath(void);
PSX_API int32_t overlay_loader_range_link_count(void);
PSX_API int overlay_loader_range_index_overflow(void);
PSX_API void overlay_loader_get_counters(uint64_t* loads, uint64_t* invalidations, uint64_t* zero,
                                         uint64_t* native_calls, uint64_t* interp_fallbacks,
                                         uint64_t* stale_blocked, uint32_t* last_write_pc,
                                         uint32_t* last_write_address, uint32_t* last_write_length,
                                         uint64_t* loads_again, uint64_t* revalidations);
PSX_API void overlay_loader_get_reload_debug(int32_t* valid, uint64_t* blacklistings, int32_t* candidates,
                                             uint64_t* loads, uint32_t* last_crc, uint64_t* reval_attempts,
                                             uint64_t* reval_crc_miss, uint32_t* last_crc_again);
PSX_API void overlay_loader_get_status(int* initialised, int32_t* valid, int32_t* lazy_miss_count, char* root,
                                       uint32_t root_size, char* game, uint32_t game_size, uint32_t* regions,
                                       int32_t region_capacity, int32_t* region_count, uint32_t* last_crc,
                                       int* lazy_attempted);
PSX_API void overlay_loader_get_load_timing(uint64_t* a, uint64_t* b, uint64_t* c);
PSX_API void overlay_loader_take_hot_native(uint32_t* address, uint64_t* calls);
PSX_API void overlay_loader_bad_entry_stats(uint32_t* function, uint32_t* label, uint64_t* count);
PSX_API int32_t overlay_loader_dump_candidates(char* out, int32_t size);
PSX_API int32_t overlay_loader_dump_candidates_at(uint32_t address, char* out, int32_t size);
PSX_API int32_t overlay_loader_dump_native_ring(char* out, int32_t size);
