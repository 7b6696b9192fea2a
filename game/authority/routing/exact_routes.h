/* Exact routes and the cutover dispatch. The generated overlay code calls
 * the authority at FT4 bypass sites with the guest PC of the block and the
 * instruction word the translator saw there. A table compiled into the
 * program names, per producer family, the sites it owns (PC, expected word,
 * and a detail number telling the family which site it is); three dynamic
 * fallbacks extend some rows: the overlay cutover sites, the runtime
 * variant's native cutover contracts and its source sites. The dispatch
 * walks the 20 rows in order and calls one route handler per matching row
 * until a handler claims the event.
 *
 * Results: 0 continue (the next row may try), 1 observed (consumed; the
 * guest keeps drawing), 2 bypass (a native replacement was staged; the
 * generated code skips the guest's drawing block).
 *
 * Guest PCs are compared on their low 29 bits, words exactly. Guest thread
 * only; the table is constant.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_RENDER_ROUTE_CONTINUE 0u
#define OD_RENDER_ROUTE_OBSERVED 1u
#define OD_RENDER_ROUTE_BYPASS 2u

#define OD_RENDER_ROUTE_ROWS 20u
#define OD_RENDER_EXACT_ROUTE_COUNT 134u

/* Hook route kinds (0: not a hook route). */
#define OD_RENDER_HOOK_ROUTE_ENTRY 1u
#define OD_RENDER_HOOK_ROUTE_CALL 2u
#define OD_RENDER_HOOK_ROUTE_RETURN 3u
#define OD_RENDER_HOOK_ROUTE_HELPER_CALL 4u

typedef struct od_render_exact_route {
  uint32_t pc;     /* compared on its low 29 bits */
  uint32_t word;   /* compared exactly */
  uint32_t detail; /* which site of the family this is */
} od_render_exact_route;

typedef struct od_render_route_family {
  uint32_t family;
  const od_render_exact_route* routes;
  uint64_t route_count;
  uint8_t overlay;     /* try the overlay cutover sites */
  uint8_t contract;    /* try the native cutover contracts */
  uint8_t source_site; /* try the variant's source sites */
} od_render_route_family;

/* Built afresh for every row the dispatch hands to its handler. */
typedef struct od_render_route_event {
  uint32_t family;
  uint32_t detail;
  uint32_t pc;
  uint32_t word;
  uint32_t auxiliary; /* the contract's parameter word on a contract match */
} od_render_route_event;

typedef uint32_t (*od_render_route_handler_fn)(PsxCpuContext* ctx, const od_render_route_event* event);

typedef struct od_render_route_handler {
  od_render_route_handler_fn call;
} od_render_route_handler;

typedef struct od_render_hook_route {
  uint32_t route_kind;
  uint32_t hook_kind;
  uint32_t pc;
  uint32_t word;
} od_render_hook_route;

/* The first non-zero handler result, 1 when every handler returned 0, and
 * 1 when the handler or its function is missing. */
PSX_API uint32_t od_render_cutover_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                            const od_render_route_handler* handler);
PSX_API bool od_render_cutover_dispatch_pc_relevant(uint32_t pc);
PSX_API bool od_render_cutover_dispatch_post_pc_relevant(uint32_t pc);
/* Writes out only on a match; a null out gives false. */
PSX_API bool od_render_cutover_dispatch_hook_route_lookup(uint32_t hook_kind, uint32_t pc, uint32_t word,
                                                          od_render_hook_route* out);
PSX_API uint32_t od_render_cutover_dispatch_exact_route_count(void);
/* True only for an index inside the table with both outputs given. */
PSX_API bool od_render_cutover_dispatch_exact_route_at(uint32_t index, uint32_t* out_pc, uint32_t* out_word);

/* The composition's forwarders. */
PSX_API bool od_render_runtime_composition_cutover_pc_relevant(uint32_t pc);
PSX_API bool od_render_runtime_composition_cutover_post_pc_relevant(uint32_t pc);
PSX_API bool od_render_runtime_composition_overlay_relevant(uint32_t pc, uint32_t word);
PSX_API uint32_t od_render_runtime_composition_hook_route_kind(uint32_t hook_kind, uint32_t pc, uint32_t word);
/* Dispatches through the route router; true exactly for a bypass (2). */
PSX_API bool od_render_runtime_composition_observe_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t word);
