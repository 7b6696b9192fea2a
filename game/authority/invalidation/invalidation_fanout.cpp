/*
 * Takes guest code writes and invalidation events in and decides how much native frame state each
 * one costs. For an event, the handler gathers the services and, outside native work mode, the
 * authority status into one record, then counts the event, invalidates the fragment runtime as
 * needed, and finally dispatches to the registry. Handlers therefore run after the stale frame
 * state has been dropped. The counters are plain file-level state, changed without locks and read
 * back through the copy function.
 */
#include "game/authority/invalidation/invalidation_fanout.h"

#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resource_watch.h"

namespace {

struct InvalidationCounters {
  uint64_t kinds[OD_RENDER_INVALIDATION_KIND_COUNTERS];
  uint64_t flags[OD_RENDER_INVALIDATION_FLAG_COUNTERS];
};

InvalidationCounters g_counters{};

// A code write that some classification source claimed: the mask word, or
// any of the flag bytes 0 to 9 (bytes 10 and 11 carry no claim).
bool classified(const od_render_invalidation_event& event) {
  if (event.classification) return true;
  for (int i = 0; i < 10; ++i)
    if (event.flags[i]) return true;
  return false;
}

// Does more than count: both reset kinds also reset the native target, before any counter moves.
// Flag bytes count by being nonzero, so a byte holding 3 still adds 1.
void count(const od_render_invalidation_event& event) {
  if (event.kind == OD_INVALIDATION_COLD_RESET || event.kind == OD_INVALIDATION_RESET) od_render_native_target_reset();
  // The kind indexes the array, so a kind of 7 or more must be skipped here; its flag bytes are
  // still counted below.
  if (event.kind < OD_RENDER_INVALIDATION_KIND_COUNTERS) ++g_counters.kinds[event.kind];
  for (uint32_t i = 0; i < OD_RENDER_INVALIDATION_FLAG_COUNTERS; ++i)
    if (event.flags[i]) ++g_counters.flags[i];
}

// Outside native work mode: how much of the frame the event makes stale.
void invalidate_frame(const od_render_invalidation_event& event, const od_render_authority_status& status) {
  const uint32_t kind = event.kind;
  const bool write_or_candidate = kind == OD_INVALIDATION_GUEST_WRITE || kind == OD_INVALIDATION_CANDIDATE_CHANGE;
  // This test comes first because it changes the outcome for other kinds too: a loader mismatch or
  // a disarm during a movie invalidates the whole runtime, not just the frame being built.
  if (status.movie_owner_active) {
    // The movie owns the frame: writes and candidate changes leave it be.
    if (!write_or_candidate) od_render_fragment_runtime_invalidate();
    return;
  }
  if (kind == OD_INVALIDATION_GUEST_WRITE) {
    // A write that no source claimed costs nothing. With classification 0 and only flags[10] set
    // the frame stays; with flags[5] set the frame under construction goes.
    if (classified(event)) od_render_fragment_runtime_invalidate_building();
    return;
  }
  if (kind == OD_INVALIDATION_LOADER_MISMATCH || kind == OD_INVALIDATION_CANDIDATE_CHANGE ||
      kind == OD_INVALIDATION_DISARM) {
    od_render_fragment_runtime_invalidate_building();
    return;
  }
  // Scene boundaries and both resets end here, as does any kind not named above, so an unknown
  // kind gets the widest invalidation.
  od_render_fragment_runtime_invalidate();
}

}  // namespace

void od_render_runtime_composition_classify_code_write(uint32_t address, uint32_t length,
                                                       const MutationFacadeFlags* flags, MutationClassification* out) {
  MutationFacadeFlags in{};
  if (flags) in = *flags;
  // Reduces the caller's byte to 0 or 1 before the OR. The bitwise operator does not
  // short-circuit, so the watch is asked even when the caller has already set the flag.
  in.resource_watch = uint8_t((in.resource_watch != 0) | od_render_resource_watch_needs_invalidation(address, length));
  od_render_mutation_classify(address, length, &in, out);
}

bool od_render_runtime_composition_resource_write_may_overlap(uint32_t address, uint32_t length, uint32_t) {
  return od_render_resource_watch_overlaps(address, length);
}

bool od_render_runtime_composition_resource_write_needs_invalidation(uint32_t address, uint32_t length) {
  return od_render_resource_watch_needs_invalidation(address, length);
}

void od_render_runtime_composition_handle_invalidation(const od_render_invalidation_event* event) {
  // This record lives on the stack, so a handler may use the pointer only during its call. In
  // native work mode its status stays zeroed.
  od_render_invalidation_fanout fanout{};
  fanout.field_sprite_services = od_render_runtime_composition_field_sprite_services();
  fanout.model_services = od_render_runtime_composition_model_services();
  fanout.model_services_second = od_render_runtime_composition_model_pipeline_services();
  const bool native_work = od_render_submission_native_work_mode();
  if (!native_work) fanout.status = composition_status();
  if (!event) {
    if (!native_work) od_render_fragment_runtime_invalidate();
  } else {
    count(*event);
    if (native_work) {
      const uint32_t kind = event->kind;
      // In native work mode guest writes, candidate changes, loader mismatches and disarms leave
      // the fragment runtime alone.
      if (kind == OD_INVALIDATION_COLD_RESET || kind == OD_INVALIDATION_SCENE_BOUNDARY || kind == OD_INVALIDATION_RESET)
        od_render_fragment_runtime_invalidate();
    } else {
      invalidate_frame(*event, fanout.status);
    }
  }
  od_render_invalidation_dispatch(event, &fanout);
}

void od_render_runtime_composition_invalidation_counts(uint64_t* kinds, uint32_t kind_room, uint64_t* flags,
                                                       uint32_t flag_room) {
  // Both limits apply on each pass: a kind_room of 10 fills entries 0 to 6 and leaves 7 to 9 as
  // the caller had them.
  if (kinds)
    for (uint32_t i = 0; i < kind_room && i < OD_RENDER_INVALIDATION_KIND_COUNTERS; ++i) kinds[i] = g_counters.kinds[i];
  if (flags)
    for (uint32_t i = 0; i < flag_room && i < OD_RENDER_INVALIDATION_FLAG_COUNTERS; ++i) flags[i] = g_counters.flags[i];
}

void od_render_runtime_composition_invalidation_counts_reset(void) { g_counters = InvalidationCounters{}; }

bool od_render_runtime_composition_configure_invalidation(void) { return od_render_invalidation_modules_configure(); }

void od_render_runtime_composition_register_code_watches(MutationWatchCallback callback) {
  od_render_resource_watch_register(callback);
  od_render_mutation_register_watches(callback);
}
