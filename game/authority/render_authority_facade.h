// The render authority's own diagnostics: the state summary that services
// slot 1 reads, the observer call of slot 16, and the mode, runtime and
// provenance snapshots the host and the debug server read.
#pragma once

#include <stdint.h>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_identity.h"
#include "runtime/core/export.h"

typedef struct OdRenderAuthSummary {
  uint32_t mode;
  uint32_t proof_entry_source;
  uint64_t epoch;
  uint64_t interpolation_generation;  // 1 when zero
  uint64_t selected_serial;           // 0 when none
  CapabilityRef selected_capability;
  uint32_t proof_entry_pc;
  uint8_t armed;
  uint8_t scene_active;
  uint8_t proof_complete;
  uint8_t movie_owner_present;
  uint8_t entry_seen;
  uint8_t call_seen;
  uint8_t entry_authenticated;
  uint8_t pre_scene_flushed;
} OdRenderAuthSummary;

PSX_API void psx_od_render_auth_state_summary(OdRenderAuthSummary* out);
// The observer with (mode, its state, user, a, b, c); 0 without one.
PSX_API int psx_od_render_auth_observe_mode(uint64_t a, uint64_t b, uint64_t c);
// The table configure hands to the composition, from the installed host
// services.
od_render_authority_services od_render_auth_services_table();

// The mode snapshot's record is the evidence reports' (render_auth_snapshots.h).

// The host's per-frame summary of the authority. The native target fields
// stay zero (with view_valid 0) while no render target is published; its
// view words are the resource's kind, lifetime class, state and use count.
typedef struct OdRenderAuthRuntimeSnapshot {
  uint64_t interpolation_generation;  // 1 when zero
  uint64_t selected_serial;
  uint8_t selected_authenticated;
  uint8_t scene_active;
  uint8_t armed;
  uint8_t proof_complete;
  uint8_t selected_valid;
  uint64_t selected_epoch;
  uint32_t pre_scene_count;
  uint32_t pre_scene_blocker;
  uint64_t ui_ot_prepares;
  uint64_t ui_ot_completions;
  uint64_t ui_ot_failures;
  uint64_t title_restage_attempts;
  uint32_t title_restage_status;
  uint32_t title_restage_words[4];
  uint64_t native_target_id;
  uint64_t native_target_generation;
  uint32_t native_target_view[4];
  uint8_t native_target_view_valid;
  uint64_t invalidation_kinds[7];
  uint64_t invalidation_flags[12];
} OdRenderAuthRuntimeSnapshot;
// The selected candidate's serial (0 when none or its index is not valid).
PSX_API uint64_t psx_od_render_auth_runtime_snapshot(OdRenderAuthRuntimeSnapshot* out);
// Metadata valid and bound, 1, entry authenticated, pre-scene flushed.
PSX_API void psx_od_render_auth_provenance_snapshot(uint8_t out[4]);
