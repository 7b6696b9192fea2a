// Guest reference capture, pairing and the getters (see
// native_guest_reference.h).
#include "render/native_gpu/diagnostics/native_guest_reference.h"

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/raster/native_reference.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/gpu/gpu.h"

// Turns the picture the emulated GPU shows into a record that can be checked against a native
// frame. Capture converts video memory into a heap picture outside the lock and then installs it
// as the single pending picture; pairing moves that picture into the next ring slot when its
// VBlank and cycle counts equal the sealed commit's. Each picture has one owner at a time, first
// the pending entry and then a slot. Getters copy records out under the services mutex, while
// pairing and reset take no lock themselves and rely on the caller holding it.
NativeGuestStore g_guest;

namespace {

// Clearing the whole entry along with the free keeps a second call harmless, since free then gets
// null.
void drop_pending() {
  free(g_guest.pending.picture);
  g_guest.pending = NativeGuestPending{};
}

bool services_up() { return g_nsv.mutex && gl_renderer_native_services_active(); }

// One row of the shown picture, in the form the compile builds endpoint
// pictures (opaque RGBA), so that an equal frame is equal byte for byte:
// 15-bit words wrap at column 1024; a 24-bit row is 2048 bytes and pixels
// past its end are 0.
void convert_row(const uint16_t* row, uint32_t x0, uint32_t width, bool is_24bit, uint32_t* out) {
  if (!is_24bit) {
    for (uint32_t j = 0; j < width; ++j) {
      // The mask wraps within the same row: with x0 = 1000, pixel 24 reads column 0.
      const uint32_t c = row[(x0 + j) & 1023u];
      out[j] = (native_pixel_from_15(c) & 0xFFFFFFu) | 0xFF000000u;
    }
    return;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
  for (uint32_t j = 0; j < width; ++j) {
    // x0 counts 16-bit words, hence two bytes each, while a pixel takes three. With x0 = 1000,
    // pixel 15 uses bytes 2045 to 2047 and is the last one read; pixel 16 would start at 2048 and
    // becomes 0.
    const uint32_t b = 2 * x0 + 3 * j;
    out[j] = b + 2 >= 2048 ? 0 : bytes[b] | uint32_t(bytes[b + 1]) << 8 | uint32_t(bytes[b + 2]) << 16 | 0xFF000000u;
  }
}

}  // namespace

int gl_renderer_native_guest_reference_enabled(void) { return native_visual_truth_enabled() ? 1 : 0; }

int gl_renderer_native_capture_guest_reference(uint64_t vblank_count, uint64_t cycle_count) {
  if (!native_visual_truth_enabled() || !services_up()) return 0;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  // A blank display is not counted as an attempt, but the older pending picture still goes, so it
  // cannot be paired later.
  if (d.display_disabled || d.width <= 0 || d.height <= 0) {
    SDL_LockMutex(g_nsv.mutex);
    drop_pending();
    SDL_UnlockMutex(g_nsv.mutex);
    return 0;
  }
  // A display above 640 by 512 leaves vram null and so ends in the capture failure branch below.
  const uint16_t* vram = d.width <= 640 && d.height <= 512 ? gpu_get_vram_ptr() : nullptr;
  uint32_t* picture =
      vram ? static_cast<uint32_t*>(malloc(uint64_t(d.width) * uint64_t(d.height) * 4)) : nullptr;
  if (!picture) {
    SDL_LockMutex(g_nsv.mutex);
    ++g_guest.attempts, ++g_guest.capture_failures;
    drop_pending();
    SDL_UnlockMutex(g_nsv.mutex);
    return 0;
  }
  const uint32_t w = uint32_t(d.width), h = uint32_t(d.height);
  // Rows wrap at 512: with vram_y = 500, row 12 of the picture comes from row 0.
  for (uint32_t y = 0; y < h; ++y)
    convert_row(vram + uint64_t((uint32_t(d.vram_y) + y) & 511u) * 1024u, uint32_t(d.vram_x) & 1023u, w,
                d.is_24bit != 0, picture + uint64_t(y) * w);
  const uint64_t digest = native_image_digest(picture, uint64_t(w) * h * 4);
  SDL_LockMutex(g_nsv.mutex);
  ++g_guest.attempts, ++g_guest.captured;
  drop_pending();
  g_guest.pending = NativeGuestPending{picture, vblank_count, cycle_count, digest, w, h, uint8_t(d.is_24bit != 0), 1};
  SDL_UnlockMutex(g_nsv.mutex);
  return 1;
}

void native_guest_reference_pair(const uint64_t identity[4], uint32_t scene_generation, uint32_t source_word) {
  NativeGuestPending& p = g_guest.pending;
  const uint64_t sequence = g_guest.total++;
  NativeGuestSlot& slot = g_guest.ring[sequence % NATIVE_GUEST_RING];
  // A picture still here was never taken by a comparison before the ring came round, as when
  // sequence 256 reuses slot 0.
  if (slot.picture) {
    free(slot.picture);
    ++g_guest.dropped;
  }
  slot = NativeGuestSlot{};
  slot.sequence = sequence;
  GlNativeGuestReference& r = slot.record;
  r.epoch = identity[0], r.source_sequence = identity[1], r.guest_vblank = identity[2], r.guest_cycle = identity[3];
  r.scene_generation = int32_t(scene_generation);
  r.source_word = source_word;
  r.valid = 1;
  if (p.pending && p.picture && p.vblank == identity[2] && p.cycle == identity[3]) {
    slot.picture = p.picture;
    // Ownership has moved to the slot; without this the drop_pending below would free the slot's
    // picture.
    p.picture = nullptr;
    r.guest_digest = p.digest;
    r.guest_width = p.width, r.guest_height = p.height;
    r.guest_24bit = p.is_24bit;
    r.picture_attached = 1;
    ++g_guest.paired;
  } else {
    r.flags = 1;
    ++g_guest.unpaired;
  }
  drop_pending();
}

void native_guest_reference_reset(void) {
  drop_pending();
  for (NativeGuestSlot& s : g_guest.ring) free(s.picture);
  g_guest = NativeGuestStore{};
}

uint64_t gl_renderer_native_guest_reference_total(void) {
  if (!g_nsv.mutex) return 0;
  SDL_LockMutex(g_nsv.mutex);
  const uint64_t total = g_guest.total;
  SDL_UnlockMutex(g_nsv.mutex);
  return total;
}

int gl_renderer_native_guest_reference_get(uint64_t sequence, GlNativeGuestReference* out) {
  if (!out || !g_nsv.mutex) return 0;
  SDL_LockMutex(g_nsv.mutex);
  const NativeGuestSlot& s = g_guest.ring[sequence % NATIVE_GUEST_RING];
  // A slot may hold a newer record: with total 300, sequence 10 maps to slot 10, which now holds
  // 266. The test against total also rejects sequence 0 in an empty store, whose zeroed slot would
  // match.
  const bool ok = sequence < g_guest.total && s.sequence == sequence && s.record.valid;
  if (ok) *out = s.record;
  SDL_UnlockMutex(g_nsv.mutex);
  return ok ? 1 : 0;
}

uint64_t gl_renderer_native_guest_reference_failure_total(void) {
  if (!g_nsv.mutex) return 0;
  SDL_LockMutex(g_nsv.mutex);
  const uint64_t total = g_guest.failure_total;
  SDL_UnlockMutex(g_nsv.mutex);
  return total;
}

int gl_renderer_native_guest_reference_failure_get(uint32_t index, uint64_t* out_sequence,
                                                   GlNativeGuestReference* out) {
  if (!out || !out_sequence || !g_nsv.mutex) return 0;
  SDL_LockMutex(g_nsv.mutex);
  const bool ok = index < NATIVE_GUEST_FAILURES && index < g_guest.failure_total;
  if (ok) *out_sequence = g_guest.failure_sequence[index], *out = g_guest.failures[index];
  SDL_UnlockMutex(g_nsv.mutex);
  return ok ? 1 : 0;
}
