// The render authority's module state, shared by the facade, the artifact
// candidates, the producer code capabilities and the proof sequence: one
// state record in static storage, the two byte spin locks, and the routines
// each of those files gives the others.
//
// The guest thread reads and writes the state; the entry points that other
// threads may call take the authority lock, and the completed-proof record
// has a lock of its own.
#pragma once

#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"

// The mode-control record the observer fills; {0, 0, 2} without an observer.
struct OdRenderAuthObserverState {
  uint64_t value;
  uint32_t word;
  uint32_t status;
};

// Observer of the authority's mode: (mode, its state record, user, three
// further arguments) -> whether the requested presentation is in force.
typedef OdRenderAuthModeObserverFn OdRenderAuthModeObserver;

// The first rejection of the current authority scene.
struct OdRenderRejection {
  uint32_t source;
  uint32_t hook_kind;
  uint32_t pc;  // 0, or the KSEG0 form
  uint8_t from_hook;
};

// One of the 16 candidate slots.
struct OdRenderAuthCandidateSlot {
  OdRenderArtifactCandidate candidate;
  CapabilityRef capability;
  uint64_t serial;  // non-zero once registered
  uint64_t epoch;   // the epoch when registered or refreshed
  uint8_t static_artifact;
  uint8_t occupied;
};

#define OD_RENDER_AUTH_CANDIDATE_SLOTS 16u

struct AuthScene;

struct OdRenderAuthState {
  uint64_t producer_capability_generation;
  // Everything from here on is what a failed configure restores.
  AuthScene* scene;
  OdRenderArtifactCandidate pending_candidate;
  uint64_t pending_candidate_epoch;
  uint8_t pending_candidate_valid;
  OdRenderAuthCandidateSlot candidates[OD_RENDER_AUTH_CANDIDATE_SLOTS];
  OdRenderArtifactCandidate selected;
  uint64_t selected_epoch;
  CapabilityRef selected_capability;
  uint32_t selected_index;
  uint8_t selected_valid;
  uint8_t selected_index_valid;
  uint32_t occupied_candidates;
  OdRenderArtifactCandidate movie_candidate;
  uint8_t movie_candidate_valid;
  CapabilityRef movie_capability;
  OdRenderRejection rejection;
  uint64_t epoch;
  uint64_t interpolation_generation;
  uint64_t capability_serial;
  uint32_t authenticated_entry_pc;
  uint64_t authenticated_entry_epoch;
  uint32_t proof_entry_pc;
  uint32_t proof_entry_source;  // 1 cold, 2 warm
  uint8_t armed;
  uint8_t scene_active;
  uint8_t proof_complete;
  uint8_t entry_seen;
  uint8_t call_seen;
  uint8_t entry_authenticated;
  uint8_t pre_scene_flushed;
  uint8_t gte_attribution_open;
  uint32_t movie_owner;  // 0 none, 1 standalone movie, 2 field movie
  uint32_t mode;         // 0 original, 1 shadow, 2 native
  OdRenderAuthModeObserver observer;
  void* observer_user;
  OdRenderAuthObserverState observer_state;
  uint8_t configured;
  uint8_t skip_next_restore_invalidation;
  uint8_t movie_diagnostics_pending;
};

// The state at program start (and after a reset).
OdRenderAuthState od_render_auth_initial_state();
OdRenderAuthState& od_render_auth_state();

// Byte spin locks: taken by exchanging 1 in until the old value was 0,
// released with a release-ordered store of 0 so that the next holder on
// another thread sees what this one wrote.
void od_render_auth_lock();
void od_render_auth_unlock();
void od_render_auth_proof_lock();
void od_render_auth_proof_unlock();

// Sets the cold-path switch without the side effects of turning it off.
void od_render_auth_set_cold_switch(bool on);
// The quiet-page generation after a runtime variant's activity changed
// (refresh), or after what the verdicts rest on may have (renew).
void od_render_auth_cold_quiet_refresh();
void od_render_auth_cold_quiet_renew();

// Saturating increment that skips nothing but stops at all ones.
inline uint64_t od_render_auth_advance(uint64_t v) { return v == UINT64_MAX ? v : v + 1; }

// ---- Artifact candidates (artifact_candidates.cpp) ------------------------

// Services slots 8 to 11 and 13.
bool od_render_auth_artifact_capability_for_pc(uint32_t pc, od_render_authority_proof_record* out);
bool od_render_auth_artifact_candidate_for_pc(uint32_t pc, OdRenderArtifactCandidate* out);
bool od_render_auth_register_static_artifact(uint32_t pc, uint32_t word, od_render_authority_proof_record* out);
// True under the no-gates override, else whether a candidate authorizes pc.
bool od_render_auth_pc_authorized(uint32_t pc);
bool od_render_auth_selected_candidate_authenticated();

// ---- Proofs (proof_sequence.cpp) ------------------------------------------

// The proof sequence for a hook no route observer took (source 1 cold, 2 warm).
void od_render_auth_observe_proof_hook(uint32_t source, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b,
                                       uint32_t return_address);
// Services slot 14: a completed, unrejected proof of this epoch from source.
bool od_render_auth_completed_proof_matches(uint64_t source);
// Services slot 15.
void od_render_auth_reject_runtime_hook();
// Ends an open GTE attribution of the proven producer.
void od_render_auth_close_gte_attribution();

// ---- Boundaries (boundaries.cpp) ------------------------------------------

// The timeline invalidation of psx_od_render_auth_timeline_invalidate with
// the authority lock already held (released only around a native work
// drain); returns the new presentation epoch.
uint64_t od_render_auth_timeline_invalidate_locked(uint32_t kind);
// The scene boundary core; the authority lock is held.
void od_render_auth_scene_boundary_core();

// ---- Native target resource (movie_owner.cpp) -----------------------------

// Services slot 7: true with the reference and digest while the native
// target resource exists and views as a kind-6 resource with content whose
// digest is the stored one.
bool od_render_auth_native_target_resource(ResourceRef* out_ref, uint64_t* out_digest);
// Releases the native target resource and forgets it.
void od_render_auth_release_native_target_resource();
// Makes an acquired resource the native target resource, releasing any
// other first; the authority keeps the caller's acquisition.
void od_render_auth_adopt_native_target_resource(ResourceRef ref, uint64_t digest);
