// Visual-truth comparison (see native_visual_truth.h).
#include "render/native_gpu/diagnostics/native_visual_truth.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include <atomic>

#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

std::atomic<int> s_switch{-1};  // -1 not read yet

// The scene generation is compared in its low 32 bits, since the record's field is cast down to
// the width of the identity's. An invalid record never matches, whatever identity it still
// carries.
bool same_frame(const GlNativeGuestReference& r, const SourceCommitIdentity& id) {
  return r.valid && r.epoch == id.epoch && r.source_sequence == id.source_sequence &&
         r.guest_vblank == id.guest_vblank && r.guest_cycle == id.guest_cycle &&
         uint32_t(r.scene_generation) == id.scene_generation;
}

// The newest slot of the last 256 records holding this frame, or -1.
int64_t find(const SourceCommitIdentity& id) {
  // The walk goes backwards from the newest sequence, so the latest of several records for one
  // frame wins. Comparing the slot's own sequence with the expected one skips slots that hold
  // another record. With a total of 0 the loop does not run and the result is -1.
  const uint64_t total = g_guest.total;
  for (uint64_t k = 0; k < NATIVE_GUEST_RING && k < total; ++k) {
    const uint64_t sequence = total - 1 - k;
    const NativeGuestSlot& s = g_guest.ring[sequence % NATIVE_GUEST_RING];
    if (s.sequence == sequence && same_frame(s.record, id)) return int64_t(sequence);
  }
  return -1;
}

// Step 3: flags, and for equal sizes a pixel pass unless the digests agree.
void compare(GlNativeGuestReference& r, const uint32_t* guest, const uint32_t* native, uint32_t w, uint32_t h,
             bool native_24bit, uint64_t native_digest) {
  r.flags = 0, r.matched = 0, r.difference_count = 0, r.stored_differences = 0;
  // The box starts inverted, its minimum at the largest value and its maximum at 0, so the first
  // differing pixel sets all four sides. Without a difference the minimum stays at UINT32_MAX,
  // which the caller turns into 0.
  r.box[0] = r.box[1] = UINT32_MAX, r.box[2] = r.box[3] = 0;
  if (!r.picture_attached || !guest) {
    r.flags = 1;
    return;
  }
  const bool guest_24bit = r.guest_24bit != 0;
  if (r.guest_width != w) r.flags |= 2;
  if (r.guest_height != h) r.flags |= 4 | (guest_24bit != native_24bit ? 8 : 0);
  if (!r.flags && guest_24bit != native_24bit) r.flags = 8;
  if (r.flags) return;
  if (r.guest_digest == native_digest) {
    r.matched = 1;
    return;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint64_t i = uint64_t(y) * w + x;
      if (guest[i] == native[i]) continue;
      // The first eight differences in row order keep their place and values; later ones only
      // raise the count and widen the box.
      if (r.stored_differences < 8) {
        const uint32_t k = r.stored_differences++;
        r.difference_x[k] = uint16_t(x), r.difference_y[k] = uint16_t(y);
        r.guest_value[k] = guest[i], r.native_value[k] = native[i];
      }
      ++r.difference_count;
      if (x < r.box[0]) r.box[0] = x;
      if (y < r.box[1]) r.box[1] = y;
      if (x > r.box[2]) r.box[2] = x;
      if (y > r.box[3]) r.box[3] = y;
    }
  if (r.difference_count) r.flags = 16;
  else r.matched = 1;
}

}  // namespace

bool native_visual_truth_enabled(void) {
  int v = s_switch.load(std::memory_order_acquire);
  if (v < 0) {
    const char* e = SDL_getenv("PSX_NATIVE_VISUAL_TRUTH");
    v = e && e[0] == '1' ? 1 : 0;
    s_switch.store(v, std::memory_order_release);
  }
  return v == 1;
}

// Runs in three parts: take the record and its picture under the mutex, compare without it so that
// a pixel pass does not hold up the services, then lock again to store the outcome.
void native_visual_truth_compare(const NativeSourceCopy* copy, const uint32_t* picture, uint64_t digest) {
  if (!copy || !picture || !g_nsv.mutex || !native_visual_truth_enabled()) return;
  const SourceCommitIdentity& id = copy->header.identity;
  SDL_LockMutex(g_nsv.mutex);
  const int64_t found = find(id);
  if (found < 0) {
    SDL_UnlockMutex(g_nsv.mutex);
    return;
  }
  const uint64_t sequence = uint64_t(found);
  NativeGuestSlot& slot = g_guest.ring[sequence % NATIVE_GUEST_RING];
  GlNativeGuestReference r = slot.record;
  uint32_t* guest = slot.picture;
  // The picture now belongs to this call, which frees it at the end. A second comparison of the
  // same record finds no picture and ends with flag 1.
  slot.picture = nullptr;
  SDL_UnlockMutex(g_nsv.mutex);

  const uint32_t w = copy->endpoint_width ? copy->endpoint_width : copy->target_width, h = copy->target_height;
  const bool native_24bit = copy->header.display.is_24bit != 0;
  compare(r, guest, picture, w, h, native_24bit, digest);
  if (r.box[0] == UINT32_MAX) r.box[0] = r.box[1] = 0;
  const SourceCommitHeader& hd = copy->header;
  r.seal_digest = hd.semantic_digest, r.running_digest = copy->running_digest;
  r.native_digest = digest;
  r.native_non_black = copy->non_black;
  r.copy_word = copy->blocker.key[0];
  r.header_words[0] = hd.display.vram_x | uint32_t(hd.display.vram_y) << 16;
  r.header_words[1] = hd.source_key.kind;
  r.header_words[2] = hd.display.width | uint32_t(hd.display.height) << 16;
  r.header_words[3] = hd.state;
  r.origin_x = hd.display.vram_x, r.origin_y = hd.display.vram_y;
  r.native_width = w, r.native_height = h;
  r.native_24bit = native_24bit;
  // Two counts share each word, the first in the low 32 bits: 3 passes and 7 draws give 7 x 2^32 +
  // 3 = 30064771075.
  r.part_counts[0] = copy->passes | uint64_t(copy->draws) << 32;
  r.part_counts[1] = copy->resources | uint64_t(copy->surface_edges) << 32;
  r.part_counts[2] = copy->ui_nodes | uint64_t(copy->glyph_runs) << 32;
  r.compositor_passes = copy->passes_run;
  r.compositor_counters[0] = copy->passes_stored, r.compositor_counters[1] = copy->clears;
  r.compositor_counters[2] = copy->loads, r.compositor_counters[3] = copy->history_loads;
  r.compared = r.compared_again = 1;

  SDL_LockMutex(g_nsv.mutex);
  NativeGuestSlot& again = g_guest.ring[sequence % NATIVE_GUEST_RING];
  // The mutex was released during the comparison, so the slot may hold another frame by now. The
  // outcome is then dropped and no counter changes.
  if (again.sequence == sequence && same_frame(again.record, id)) {
    again.record = r;
    ++g_guest.compared;
    if (r.matched) {
      ++g_guest.matched;
    } else {
      // The failure list keeps the first failures and does not wrap; the total goes on counting
      // after it is full.
      if (g_guest.failure_total < NATIVE_GUEST_FAILURES) {
        g_guest.failures[g_guest.failure_total] = r;
        g_guest.failure_sequence[g_guest.failure_total] = sequence;
      }
      ++g_guest.failure_total;
      ++g_guest.mismatched;
    }
    g_guest.last_sequence = sequence, g_guest.last_guest_digest = r.guest_digest;
    g_guest.last_native_digest = digest, g_guest.last_differences = r.difference_count;
    g_guest.last_flags = r.flags, g_guest.last_matched = r.matched;
  }
  SDL_UnlockMutex(g_nsv.mutex);
  free(guest);
}
