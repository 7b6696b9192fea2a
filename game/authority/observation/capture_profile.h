/* The capture profile: how long the route dispatch and three capture points
 * of the facade take, per slot, with a ring of packed samples.
 *
 * Slots 0 to 23 are route families (ids of 24 or more share slot 23); 24 a
 * code write, 25 a native draw acceptance, 26 a source boundary. A packed
 * sample holds the slot in bits 27 to 31, the result in bits 25 (observed)
 * and 26 (bypass), and the duration in units of 100 ns in bits 0 to 24,
 * saturating at 0x1FFFFFF.
 *
 * The guest thread writes; the debug server's thread reads and controls.
 * Neither locks: every counter and ring entry is a relaxed atomic, so a
 * reader may see a sample's counters and ring entry from different moments,
 * but never a torn value.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/routing/exact_routes.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#ifdef __cplusplus
#include <atomic>
typedef std::atomic<uint32_t> od_render_capture_sample;
#else
#include <stdatomic.h>
typedef _Atomic uint32_t od_render_capture_sample;
#endif

#define OD_RENDER_CAPTURE_PROFILE_SLOTS 27u
#define OD_RENDER_CAPTURE_PROFILE_RING 16384u
#define OD_RENDER_CAPTURE_SLOT_LAST_FAMILY 23u
#define OD_RENDER_CAPTURE_SLOT_CODE_WRITE 24u
#define OD_RENDER_CAPTURE_SLOT_NATIVE_DRAW 25u
#define OD_RENDER_CAPTURE_SLOT_SOURCE_BOUNDARY 26u

/* 0 while sampling is off (the clock is not read), else CLOCK_MONOTONIC in ns.
 */
PSX_API uint64_t od_render_capture_profile_begin(void);
/* Counts one sample of the slot: nothing for a zero start or a slot above 26;
 * a result above 2 counts as bypass. */
PSX_API void od_render_capture_profile_end(uint32_t slot, uint32_t result, uint64_t start);
/* Zeroes counters, ring and ring count first when clear is true, then sets
 * sampling on or off. */
PSX_API void od_render_capture_profile_control(bool enabled, bool clear);
/* False for a slot above 26 or a missing output; results are continue,
 * observed and bypass. */
PSX_API bool od_render_capture_profile_read(uint32_t slot, uint64_t* calls, uint64_t* total_ns, uint64_t results[3]);
/* The ring and its capacity (16384); answers the samples written since the
 * last clear. Sample i of the last min(count, 16384) sits at index i mod 16384.
 */
PSX_API uint64_t od_render_capture_profile_ring(const od_render_capture_sample** ring, uint32_t* capacity);
/* The packed form of one sample. */
PSX_API uint32_t od_render_capture_profile_pack(uint32_t slot, uint32_t result, uint64_t ns);

/* The route router, timed into the slot of the event's family while sampling
 * is on; a router result other than 1 or 2 counts as continue. */
PSX_API uint32_t od_render_route_router_profiled(PsxCpuContext* ctx, const od_render_route_event* event);
