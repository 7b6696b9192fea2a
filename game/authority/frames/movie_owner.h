// The movie owner and the displayed movie frames. A proven movie routine
// (the standalone movie overlay or the field overlay) takes ownership of
// the screen; while it owns it the movie library image is the movie
// candidate, and every displayed movie frame that MDEC uploads the
// authority published cover exactly is rebuilt natively: published through
// the movie publisher and the surface graph and made the native target
// resource. The render-target publication and the native target
// description the composition reaches through the services table live here
// too.
//
// Guest thread only, but for psx_od_render_auth_movie_owner_active (any
// thread, under the authority lock, in render_authority.cpp). The frame path
// and the publications take the authority lock around the surface graph and
// movie publisher work.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "game/authority/proofs/digest_prefix.h"
#include "game/authority/render_auth_host.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

// Owner kinds.
#define OD_RENDER_MOVIE_OWNER_NONE 0u
#define OD_RENDER_MOVIE_OWNER_STANDALONE 1u
#define OD_RENDER_MOVIE_OWNER_FIELD 2u

// The return address a proven movie routine finds at its stack pointer + 48.
#define OD_RENDER_MOVIE_STANDALONE_WORD 0x800768D8u
#define OD_RENDER_MOVIE_FIELD_WORD 0x800A7120u

// Start result codes.
#define OD_RENDER_MOVIE_STARTED 0u
#define OD_RENDER_MOVIE_NO_IMAGE 1u
#define OD_RENDER_MOVIE_NO_CONTEXT 2u
#define OD_RENDER_MOVIE_BAD_STACK 3u
#define OD_RENDER_MOVIE_BAD_WORD_ADDRESS 4u
#define OD_RENDER_MOVIE_WRONG_CALLER 5u
#define OD_RENDER_MOVIE_GPU_REFUSED 6u

// The record's start_blocker is the last start result code, its
// publication_blocker the last frame failure stage. Null does nothing.
PSX_API void psx_od_render_auth_movie_owner_diagnostics(OdRenderAuthMovieOwnerDiagnostics* out);

#ifdef __cplusplus

// Movie frame failure stages (the diagnostics' publication_blocker).
enum OdRenderMovieStage : uint32_t {
  kMovieFramePublished = 0,
  kMovieCapability = 1,
  kMovieNotProductionFrame = 2,
  kMovieProductionFragment = 3,
  kMovieProductionIngested = 4,
  kMovieFrameCapability = 5,
  kMovieSurfaceTransaction = 6,
  kMovieEdge = 7,
  kMovieNotCovered = 8,
  kMovieFrameResourceCapability = 9,
  kMovieFrameTransaction = 10,
  kMovieAttach = 11,
  kMoviePublisherCommit = 12,
  kMovieAcquire = 13,
  kMovieAuthenticatedFragment = 14,
  kMovieSurfaceCommit = 15,
};

// The movie frame path of a displayed-frame event with pixels (the VRAM
// events call it with the cycle count); true when the frame was taken.
bool od_render_auth_movie_frame_path(const GpuVramEvent& event, uint64_t cycle_count);

// Clears the movie candidate and its capability.
void od_render_auth_movie_candidate_clear();
// The movie candidate's image address and size as a displayed-frame event
// finds them, counted as an attempt (the VRAM events call these around the
// frame path of an event marked as a movie frame).
void od_render_auth_movie_note_frame_attempt(uint32_t image_address, uint32_t image_size);
void od_render_auth_movie_note_frame_result(bool published);
// The last MDEC upload publication (destination and picture size), counted.
void od_render_auth_movie_note_mdec_publication(bool published, uint16_t x, uint16_t y, uint32_t width,
                                                uint32_t height);

// A render-target request: the profile, identity prefixes and scene kind of
// the native target it is published for, the rectangle and the epoch.
struct OdRenderTargetRequest {
  uint32_t profile_id;
  uint64_t game_identity_prefix;
  uint64_t code_digest_prefix;
  uint32_t scene_kind;
  uint16_t width, height, x, y;
  uint8_t rgb24;
  uint8_t second_flag;
  uint8_t reserved;  // must be 0
  uint32_t epoch;
};
struct OdRenderTargetPublication {
  uint8_t identity[16];
  uint64_t generation;
};
struct SurfacePublicationToken;
// 0 published; 1 not mode 2; 2 the request does not qualify; 3 epoch or
// rectangle refused; 4 key or memory; 5 the surface graph refused. With a
// token pointer the publication is reversible.
int od_render_auth_publish_render_target(const OdRenderTargetRequest& request, OdRenderTargetPublication* out,
                                         SurfacePublicationToken** token);

// Services slots 5, 6 and 7 as the composition's table shapes them.
bool od_render_auth_slot_publish_render_target(const od_render_field_boundary_target* target,
                                               const od_render_boundary_source* source);
bool od_render_auth_slot_native_target(od_render_boundary_source* out, uint64_t* out_epoch);
bool od_render_auth_slot_native_target_resource(void* out);  // a ResourceSnapshotRef

// The scene kind of the native target (6 while a standalone movie owns the
// screen, else the host's scene mode, else by the selected candidate); false
// when none can be given.
bool od_render_auth_native_scene_kind(uint32_t* out);

// The 64-bit FNV-1a product of the bytes from start; 0 becomes 1 (the
// publication keys of MDEC uploads, displayed frames and movie frames).
uint64_t od_render_auth_fnv_key(uint64_t start, const uint8_t* bytes, size_t count);
constexpr uint64_t kOdRenderKeyStart = 0x14650FB0739D0383ull;

OdRenderAuthMovieOwnerDiagnostics& od_render_auth_movie_diagnostics();

// The artifact of the selected candidate's capability while it is valid in
// the current epoch, else an empty one (caller holds the authority lock).
ArtifactIdentity od_render_auth_selected_artifact();

// Forgets the owner, the candidate, the native target resource and the
// diagnostics (the authority's reset).
void od_render_auth_movie_reset();

#endif
