// VSync-query HLE: the game's VSync query function, called with a0 = -1,
// answered by a host routine that gives the function's register results,
// stack traffic, instruction fetches and cycles without running its guest
// instructions. From configured call sites, while a CD-ROM load is in
// progress, the clock may first be moved straight to the next scheduled
// event (the event horizon). Anything unexpected (another call form,
// precise mode, a pointer layout that differs) leaves the guest function
// to run and is only counted. Guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// The function and the guest addresses it works on (0 = unset): the VSync
// counter, the word holding GPUSTAT's address, the word holding timer 1's
// counter address and the game's cached timer value.
PSX_API void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                           uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// Before the compiled function for pc is called: 1 when handled (pending_pc
// set, nothing to run), 0 to call it.
PSX_API int psx_vsync_query_hle_try(PsxCpuContext* ctx, uint32_t pc);
// The configured function (0 unset): psx_vsync_query_hle_try answers 0 for
// every other pc, so a hot caller may compare before the call.
PSX_DATA uint32_t g_psx_vsync_query_hle_func;
// The same decision for generated code that carries the five values itself.
PSX_API int psx_vsync_query_hle_enter(PsxCpuContext* ctx, uint32_t func, uint32_t counter_addr,
                                      uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                                      uint32_t timer1_cache_addr);

PSX_API void psx_vsync_query_hle_set_enabled(int on);
PSX_API void psx_vsync_query_hle_set_horizon_enabled(int on);
PSX_API void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
PSX_API void psx_vsync_query_hle_set_horizon_any(int on);

// The event-horizon sites (two sets of at most 48 return addresses; 0 and
// repeats are ignored) and how many each holds.
PSX_API void psx_vsync_query_hle_add_event_horizon_site(uint32_t address);
PSX_API void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address);
PSX_API int psx_vsync_query_hle_event_horizon_site_count(int extra);

// The counters as JSON members without braces; returns the length written.
PSX_API int psx_vsync_query_hle_stats_json(char* buffer, size_t size);
// Horizon hits and skipped cycles summed over both site lists.
PSX_API void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
