/* The composition's side of code writes and invalidation: it classifies
 * code writes for the facade, counts every invalidation event by kind and
 * by flag byte, throws away as much of the native frame under construction
 * as the event makes stale, and then hands the event to every registered
 * invalidation handler. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "runtime/core/export.h"

#define OD_RENDER_INVALIDATION_KIND_COUNTERS 7u
#define OD_RENDER_INVALIDATION_FLAG_COUNTERS 12u

/* The four input flags (all 0 for a null `flags`); the fourth is ORed with
 * the resource watch's answer for the write, then the mutation classifier
 * fills `out`. */
PSX_API void od_render_runtime_composition_classify_code_write(uint32_t address, uint32_t length,
                                                               const MutationFacadeFlags* flags,
                                                               MutationClassification* out);
/* The resource watch's overlap test; the resource kind is not narrowed by
 * the watch and so goes unused. */
PSX_API bool od_render_runtime_composition_resource_write_may_overlap(uint32_t address, uint32_t length,
                                                                      uint32_t kind);
PSX_API bool od_render_runtime_composition_resource_write_needs_invalidation(uint32_t address, uint32_t length);
/* Counts the event, invalidates the fragment runtime or only the source
 * frame under construction as the event's kind, its classification, the
 * native work mode and the movie owner decide, and dispatches it with the
 * fan-out record. A null event is not counted; outside native work mode
 * it invalidates the fragment runtime (the registry ignores it). */
PSX_API void od_render_runtime_composition_handle_invalidation(const od_render_invalidation_event* event);
/* Copies the first min(kind_room, 7) kind counts and min(flag_room, 12)
 * flag counts; a null output is skipped. */
PSX_API void od_render_runtime_composition_invalidation_counts(uint64_t* kinds, uint32_t kind_room, uint64_t* flags,
                                                               uint32_t flag_room);
/* Zeroes the counters (the composition's reset). */
PSX_API void od_render_runtime_composition_invalidation_counts_reset(void);
PSX_API bool od_render_runtime_composition_configure_invalidation(void);
/* Hands the host's watch setter to the resource watch and the mutation
 * classifier. */
PSX_API void od_render_runtime_composition_register_code_watches(MutationWatchCallback callback);
