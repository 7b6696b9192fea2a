// The movie owner: start and stop checks, the frame-complete note and the
// native target resource. The displayed-frame path is
// in movie_frames.cpp, the render-target publication in render_targets.cpp.
#include "game/authority/frames/movie_owner.h"

#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/render_authority_state.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// Rows passed to the movie image lookup. Starts and stops check the row of their own overlay,
// while a completed frame checks the library row.
constexpr uint32_t kMovieRowStandalone = 0, kMovieRowField = 1, kMovieRowLibrary = 2;
// The highest stack pointer for which sp + 48 does not wrap: 0xFFFFFFCF + 0x30 = 0xFFFFFFFF.
constexpr uint32_t kHighestStack = 0xFFFFFFCFu;

// Holds one reference on the target resource while target_set is true; target means nothing
// otherwise.
struct MovieModule {
  ResourceSnapshotRef target;
  bool target_set;
};
MovieModule g_movie;

OdRenderAuthState& st() { return od_render_auth_state(); }

// The checks run from cheapest to most binding, and the first that fails names the result. The
// word is written only once its address has passed, so a caller that preset it to 0 sees 0 for
// every earlier refusal. The GPU is told last, so a wrong caller never reaches it.
uint32_t start_result(uint32_t kind, uint32_t row, uint32_t expected, const PsxCpuContext* ctx, uint32_t* word) {
  if (od_render_auth_candidates_movie_image(row) < 0) return OD_RENDER_MOVIE_NO_IMAGE;
  if (!ctx || !ctx->load32) return OD_RENDER_MOVIE_NO_CONTEXT;
  const uint32_t sp = ctx->gpr[29];
  if (!od_render_runtime_stack_address_is_valid(sp) || sp > kHighestStack) return OD_RENDER_MOVIE_BAD_STACK;
  if (!od_render_runtime_word_address_is_valid(sp + 48)) return OD_RENDER_MOVIE_BAD_WORD_ADDRESS;
  *word = ctx->load32(sp + 48);
  if (*word != expected) return OD_RENDER_MOVIE_WRONG_CALLER;
  if (!gpu_note_movie_owner_start(kind, *word)) return OD_RENDER_MOVIE_GPU_REFUSED;
  return OD_RENDER_MOVIE_STARTED;
}

// Every attempt drops the movie candidate, even one that is then refused, but the owner changes
// only on success. The diagnostics are filled in both cases, so a refusal shows the expected word
// beside the one found.
bool start(uint32_t kind, uint32_t row, uint32_t expected, const PsxCpuContext* ctx) {
  OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  ++d.start_attempts;
  od_render_auth_movie_candidate_clear();
  uint32_t word = 0;
  const uint32_t result = start_result(kind, row, expected, ctx, &word);
  if (result == OD_RENDER_MOVIE_STARTED) {
    od_render_auth_lock();
    st().movie_owner = kind;
    od_render_auth_unlock();
    ++d.start_successes;
  }
  d.kind = kind;
  d.expected_callback = expected;
  d.observed_callback = word;
  d.start_blocker = result;
  return result == OD_RENDER_MOVIE_STARTED;
}

bool stop(uint32_t kind, uint32_t row) {
  // The GPU is not told when the image is missing. Either refusal leaves owner and candidate as
  // they were.
  if (od_render_auth_candidates_movie_image(row) < 0 || !gpu_note_movie_owner_stop(kind)) return false;
  od_render_auth_movie_candidate_clear();
  od_render_auth_lock();
  st().movie_owner = OD_RENDER_MOVIE_OWNER_NONE;
  od_render_auth_unlock();
  return true;
}

}  // namespace

bool psx_od_render_auth_movie_standalone_start(PsxCpuContext* ctx) {
  return start(OD_RENDER_MOVIE_OWNER_STANDALONE, kMovieRowStandalone, OD_RENDER_MOVIE_STANDALONE_WORD, ctx);
}

bool psx_od_render_auth_movie_field_start(PsxCpuContext* ctx) {
  return start(OD_RENDER_MOVIE_OWNER_FIELD, kMovieRowField, OD_RENDER_MOVIE_FIELD_WORD, ctx);
}

bool psx_od_render_auth_movie_standalone_stop(void) { return stop(OD_RENDER_MOVIE_OWNER_STANDALONE, kMovieRowStandalone); }
bool psx_od_render_auth_movie_field_stop(void) { return stop(OD_RENDER_MOVIE_OWNER_FIELD, kMovieRowField); }

bool psx_od_render_auth_movie_frame_complete(PsxCpuContext* ctx) {
  OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  ++d.frame_complete_attempts;
  if (!ctx) return false;
  GpuDisplayInfo display{};
  gpu_get_display_info(&display);
  // Registers 4 and 7 are a0 and a3, the first and fourth call arguments. They are recorded before
  // the checks below, so a refused frame still shows in the diagnostics.
  const uint32_t frame = ctx->gpr[4], token = ctx->gpr[7];
  d.frame_number = frame;
  d.frame_callback = token;
  d.frame_width = uint32_t(display.width);
  d.frame_height = uint32_t(display.height);
  const int slot = od_render_auth_candidates_movie_image(kMovieRowLibrary);
  // Both sizes must fit 16 bits and be at least 1. A refusal here leaves an earlier candidate in
  // place.
  if (slot < 0 || display.width < 1 || display.width > 65535 || display.height < 1 || display.height > 65535)
    return false;
  OdRenderAuthState& s = st();
  // The candidate is in place before the GPU is told of the frame, and is withdrawn below if the
  // GPU refuses it.
  s.movie_candidate = s.candidates[slot].candidate;
  s.movie_candidate_valid = 1;
  if (gpu_note_movie_frame_complete(frame, token)) {
    ++d.frame_complete_successes;
    return true;
  }
  od_render_auth_movie_candidate_clear();
  return false;
}

void od_render_auth_movie_candidate_clear() {
  OdRenderAuthState& s = st();
  s.movie_candidate = OdRenderArtifactCandidate{};
  s.movie_candidate_valid = 0;
  s.movie_capability = CapabilityRef{};
}

// The stored reference is checked against the repository on every call, since the resource may
// have changed since it was adopted. On failure the outputs stay untouched and the reference is
// still held; either output may be null.
bool od_render_auth_native_target_resource(ResourceRef* out_ref, uint64_t* out_digest) {
  if (!g_movie.target_set) return false;
  ResourceView view{};
  const ResourceSnapshotRef& t = g_movie.target;
  if (od_render_resource_view(t.ref.identity_id, t.ref.generation, &view) != 0 ||
      view.kind != OD_RENDER_RESOURCE_SURFACE_ATTACHED || view.digest != t.digest || !view.data || !view.size)
    return false;
  if (out_ref) *out_ref = t.ref;
  if (out_digest) *out_digest = t.digest;
  return true;
}

// Takes over a reference the caller has already acquired. The old target is released first, so
// adopting the same resource again needs an acquire of its own.
void od_render_auth_adopt_native_target_resource(ResourceRef ref, uint64_t digest) {
  od_render_auth_release_native_target_resource();
  g_movie.target = ResourceSnapshotRef{ref, digest};
  g_movie.target_set = true;
}

// Clearing target_set makes a second call harmless: the reference is given back once.
void od_render_auth_release_native_target_resource() {
  if (g_movie.target_set) od_render_resource_release(g_movie.target.ref.identity_id, g_movie.target.ref.generation);
  g_movie.target = ResourceSnapshotRef{};
  g_movie.target_set = false;
}

bool od_render_auth_slot_native_target_resource(void* out) {
  ResourceSnapshotRef ref{};
  if (!od_render_auth_native_target_resource(&ref.ref, &ref.digest)) return false;
  // A null out only asks whether there is a target; otherwise it must have room for a whole
  // ResourceSnapshotRef.
  if (out) std::memcpy(out, &ref, sizeof ref);
  return true;
}

// With no bytes the result is start itself, or 1 when start is 0. From start 0, the single byte 1
// gives 0x100000001B3.
uint64_t od_render_auth_fnv_key(uint64_t start, const uint8_t* bytes, size_t count) {
  uint64_t h = start;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h ? h : 1;
}

void od_render_auth_movie_reset() {
  // The release must come before g_movie is overwritten below, or the held reference would be
  // lost.
  od_render_auth_release_native_target_resource();
  od_render_auth_movie_candidate_clear();
  st().movie_owner = OD_RENDER_MOVIE_OWNER_NONE;
  st().movie_diagnostics_pending = 0;
  g_movie = MovieModule{};
  od_render_auth_movie_diagnostics() = OdRenderAuthMovieOwnerDiagnostics{};
}
