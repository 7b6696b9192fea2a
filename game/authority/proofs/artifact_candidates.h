// Overlay artifact candidates: which overlay image the authority trusts to
// be loaded where. The overlay dispatch reports every dispatch into a
// translated image whose code matches, and the overlay capture store reports
// captured images; each report is a candidate. Up to 16 candidates of the
// current epoch live in the state's slots, each with an owner capability;
// the newest is selected for the producers; a pc is authorized when a
// candidate of this epoch covers it. Static artifacts, registered for native
// cutover contracts, share the slots but are never selected.
//
// Notes and dispatches change the slots under the authority lock; the
// queries run on the guest thread.
//
// Valid C and C++ down to the authority-internal part.
#pragma once

#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "runtime/core/export.h"

// Under the authority lock, notes a captured artifact; null does nothing.
PSX_API void psx_od_render_auth_note_artifact_candidate(const OdRenderArtifactCandidate* record);
// Records the producer code capability, notes the candidate and holds it as
// the proof's pending candidate. Null (a dispatch outside every captured
// range) only clears the pending candidate.
PSX_API void psx_od_render_auth_note_candidate_dispatch(const OdRenderArtifactCandidate* record);
// Static artifact registrations: attempts, successes, the last pc and the
// last result code (0 registered or found, 1 no-gates override, 2 no
// contract for the pc and word, 3 contract without code, 4 no host text
// check, 5 text check refused, 6 static metadata invalid, 7 static identity
// not bound, 8 no free slot, 9 serial exhausted, 10 capability refused).
// Each pointer may be null.
PSX_API void psx_od_render_auth_static_artifact_diagnostics(uint64_t* attempts, uint64_t* successes,
                                                            uint32_t* last_pc, uint32_t* last_result);

#ifdef __cplusplus

#include "game/native_render/resources/resource_identity.h"

// The candidate carries the build's game and manifest identities.
bool od_render_auth_candidate_of_this_build(const OdRenderArtifactCandidate& candidate);

// The code image that stands behind a candidate's capabilities: the UI owner
// catalogue's row for its image when the catalogue names it (the images the
// UI owners run in), else the image as the candidate names it (its image
// base, size and code digest).
ArtifactIdentity od_render_auth_candidate_artifact(const OdRenderArtifactCandidate& candidate);

// The three known movie images: image address, image size and their code
// digests (the build's translated images).
#define OD_RENDER_MOVIE_IMAGE_COUNT 3u
// The row of the known movie image the candidate names (image address,
// size and code digest), or -1.
int od_render_auth_movie_image_row(const OdRenderArtifactCandidate& candidate);
// A translated, verified dispatch of a known movie image with the build's
// identities, whose entry and dispatched pc lie in its code.
bool od_render_auth_movie_image_authenticated(const OdRenderArtifactCandidate& candidate);
// The static field image (0x8006F000, 0x45000) dispatched at the producer
// entry, whose covered range holds the entry word and the call window.
bool od_render_auth_expected_field_image(const OdRenderArtifactCandidate& candidate);

// Selects slot index when it is occupied, else the newest dynamic candidate;
// with none the selection is cleared.
void od_render_auth_candidates_select(uint32_t index);
// Empties a slot (retiring or revoking its capability), clearing the movie
// candidate it was and selecting again when it was selected.
void od_render_auth_candidates_drop_one(uint32_t index, bool retire);
// Drops (revoking) every slot whose code overlaps the range; when any went,
// clears the authenticated entry. True when any went.
bool od_render_auth_candidates_drop_overlapping(uint32_t address, uint32_t length);
// Clears the selection and drops (revoking) every slot.
void od_render_auth_candidates_drop_all();
// The slot of the newest candidate of this epoch that authorizes pc, or -1.
int od_render_auth_candidates_newest_authorizing(uint32_t pc);
// The slot of the newest dynamic candidate of this epoch that names known
// movie image row, or -1.
int od_render_auth_candidates_movie_image(uint32_t row);

// The proof sequence's end of a completed proof (proof_sequence.cpp): the
// scene object is reset and the authority armed for the next proof.
void od_render_auth_end_completed_proof();

#endif
