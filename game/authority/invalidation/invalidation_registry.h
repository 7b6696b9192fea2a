/* The invalidation module registry: every module of the native layer that
 * keeps state derived from guest memory exposes one invalidation handler,
 * and the registry calls them all, in a fixed order, for every invalidation
 * event the composition hands on. Its configuration also registers the
 * code-write classification sources of the mutation classifier.
 *
 * Up to 32 handlers in registration order. With PSX_INVALIDATION_TIMING_OUT
 * set, each call is timed per slot and a CSV file ("handler,calls,ns") is
 * written at process exit; the per-slot totals survive reconfiguration.
 * Guest thread only (the exit-time writer reads the totals unlocked).
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "runtime/core/export.h"

#define OD_RENDER_INVALIDATION_CAPACITY 32u

/* The compiled-in handlers, in call order. */
PSX_API const od_render_invalidation_handler* od_render_invalidation_module_table(uint32_t* count);

/* No handlers (the timing totals stay). The first call reads
 * PSX_INVALIDATION_TIMING_OUT and, when it is set, arranges the exit-time file. */
PSX_API void od_render_invalidation_clear_modules(void);
/* false for a null pointer, a null handler or a full registry. */
PSX_API bool od_render_invalidation_register_module(const od_render_invalidation_handler* handler);
/* Every handler in slot order; nothing when either argument is null. */
PSX_API void od_render_invalidation_dispatch(const od_render_invalidation_event* event,
                                             const od_render_invalidation_fanout* fanout);
/* Clears the modules and the classification sources and registers the
 * compiled-in handlers and sources in order; the first failure clears both
 * again and answers false. */
PSX_API bool od_render_invalidation_modules_configure(void);
