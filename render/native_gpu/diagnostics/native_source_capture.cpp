// Source capture (see native_capture.h): the header a sealing path hands
// over checked against the sealed source, and with the visual-truth check
// on, the source paired with the pending guest reference.
#include <SDL3/SDL.h>
#include <string.h>

#include "render/native_gpu/diagnostics/native_capture.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

// Field by field: the identity, the source description but its first word,
// the display descriptor but its last byte, the seal digest, the counts,
// the state and the flag bytes.
bool same_header(const SourceCommitHeader& a, const SourceCommitHeader& b) {
  const SourceCommitIdentity &x = a.identity, &y = b.identity;
  if (x.epoch != y.epoch || x.source_sequence != y.source_sequence || x.guest_vblank != y.guest_vblank ||
      x.guest_cycle != y.guest_cycle || x.scene_generation != y.scene_generation)
    return false;
  const SourceCommitSourceKey &k = a.source_key, &l = b.source_key;
  if (memcmp(k.identity_words, l.identity_words, sizeof(k.identity_words)) ||
      memcmp(k.key_words, l.key_words, sizeof(k.key_words)) || k.kind != l.kind)
    return false;
  if (memcmp(&a.display, &b.display, offsetof(SemanticDisplayDescriptor, depth_plane))) return false;
  return a.semantic_digest == b.semantic_digest &&
         memcmp(&a.pass_count, &b.pass_count, offsetof(SourceCommitHeader, discontinuity) -
                                                  offsetof(SourceCommitHeader, pass_count)) == 0 &&
         a.discontinuity == b.discontinuity && a.source_continuity == b.source_continuity &&
         a.native_work == b.native_work && a.source_boundary == b.source_boundary;
}

}  // namespace

int gl_renderer_native_capture_source(uint64_t source, const SourceCommitHeader* header) {
  NativeServicesState& s = g_nsv;
  if (!s.mutex || !gl_renderer_native_services_active()) return 0;
  SourceCommitHeader sealed{};
  const bool ok = header && header->state == OD_RENDER_COMMIT_SEALED &&
                  od_render_source_commit_header_copy(source, &sealed) == 0 && same_header(*header, sealed);
  NativePipelineState& p = g_native_pipeline;
  SDL_LockMutex(s.mutex);
  ++p.source_attempts;
  if (!ok) {
    ++p.source_rejected;
    p.last_capture_status = 2;
    SDL_UnlockMutex(s.mutex);
    return 0;
  }
  ++p.source_accepted;
  s.book.last_blocker = 0;
  const SourceCommitIdentity& id = sealed.identity;
  p.captured_identity[0] = id.epoch, p.captured_identity[1] = id.source_sequence;
  p.captured_identity[2] = id.guest_vblank, p.captured_identity[3] = id.guest_cycle;
  p.captured_scene_generation = id.scene_generation;
  p.captured_source_word = sealed.source_key.profile;
  p.last_capture_status = 1;
  if (native_visual_truth_enabled() && !(sealed.native_work && !sealed.source_boundary))
    native_guest_reference_pair(p.captured_identity, id.scene_generation, sealed.source_key.profile);
  SDL_UnlockMutex(s.mutex);
  return 1;
}
