// Presentation records, the present probe, frame hashes and the present
// counters (see gl_pres_records.h).
//
// A digest arriving for a record that has left the ring is counted as
// completed and dropped silently; missing GL objects count as dropped.
#include "render/gl/presentation/gl_pres_records.h"

#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_timer.h>
#include <stdlib.h>
#include <string.h>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "runtime/core/links/host_frame.h"

namespace {

// Both constants enter every digest, so changing either changes all results, and an expected
// digest made with the old values no longer matches.
constexpr uint64_t kSeed = 0x14650fb0739d0383ull;
constexpr uint64_t kPrime = 0x100000001b3ull;

// A non-null fence marks the slot as in flight; a null one marks it free. The buffer outlives
// single requests: capacity is its allocated size, size the bytes of the pending read-back. The
// record is kept as a sequence number rather than a pointer, so a record overwritten in the
// meantime can be detected.
struct HashSlot {
  uint32_t buffer;
  GLsync fence;
  uint64_t record;
  uint32_t capacity, size;
  uint8_t kind;
};

// total is also the sequence number the next record will get. The comparison mutex is borrowed and
// is not destroyed here.
struct Records {
  GlPresEvent ring[kGlPresRing];
  uint64_t total;
  HashSlot slots[kGlPresentHashSlots];
  int32_t hash_next;
  uint64_t hash[4][3];  // requested, completed, dropped
  int32_t probe_enabled, hash_enabled;  // -1 until consulted
  GlSourceComparison comparison;
  SDL_Mutex* comparison_mutex;
};

// The switches need -1 explicitly: a plain zero would read as already consulted and off.
Records s_rec = [] {
  Records r{};
  r.probe_enabled = r.hash_enabled = -1;
  return r;
}();

// A refused request counts only as dropped. An accepted one counts as requested, then as
// completed, or as dropped when its buffer cannot be mapped.
enum { kRequested = 0, kCompleted = 1, kDropped = 2 };

// Only the first character counts, so "1" and "10" turn the switch on, while an unset or empty
// variable turns it off. The answer is kept, so later changes to the environment have no effect
// until gl_pres_records_reset.
int switch_on(int32_t& cached, const char* name) {
  if (cached < 0) {
    const char* v = getenv(name);
    cached = v && v[0] == '1' ? 1 : 0;
  }
  return cached;
}

inline uint64_t rotl27(uint64_t v) { return v << 27 | v >> 37; }
inline uint64_t fold(uint64_t h, uint64_t word) { return rotl27((h ^ word) * kPrime); }

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  // Copied rather than dereferenced because p may be unaligned for a 64-bit read.
  memcpy(&v, p, 8);
  return v;  // little-endian host
}

// Whole 8-byte words with rotation, then the remaining bytes without.
uint64_t fold_tail(uint64_t h, const uint8_t* p, size_t n) {
  // For 20 bytes this folds two words and leaves four bytes for the next loop.
  for (; n >= 8; p += 8, n -= 8) h = fold(h, load64(p));
  for (; n; ++p, --n) h = (h ^ *p) * kPrime;
  return h;
}

// The first test must come first: for a sequence at or above total the unsigned subtraction would
// wrap. With total 8,200 the oldest record still held is 8, since 8,200 - 8 = 8,192; record 7 is
// gone.
bool in_ring(uint64_t sequence) { return sequence < s_rec.total && s_rec.total - sequence <= kGlPresRing; }

int16_t i16(int v) { return int16_t(v); }

// Reads from whatever framebuffer is bound for reading, so the caller binds it first.
void read_rgb(int x, int y, uint8_t out[3]) {
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The digest of a finished read-back into its record (and the native
// presenter's comparison for kind 1).
void store_digest(const HashSlot& slot, uint64_t digest) {
  // Without this test a late digest would land in a newer record: 5 and 8,197 share the same
  // place.
  if (!in_ring(slot.record)) return;
  GlPresEvent& e = s_rec.ring[slot.record % kGlPresRing];
  switch (slot.kind) {
    case kHashPresent:
      e.present_hash = digest, e.present_hash_valid = 1;
      break;
    case kHashPhaseSurface:
      e.phase_surface_hash = digest, e.phase_surface_hash_valid = 1;
      break;
    case kHashPhaseVram:
      e.phase_vram_hash = digest, e.phase_vram_hash_valid = 1;
      break;
    default:
      e.source_hash = digest, e.source_hash_valid = 1;
      // Each record is compared at most once, and only when an expected digest was stored, so the
      // counters do not count a record twice.
      if (!e.expected_hash_present || e.source_compared) break;
      e.source_compared = 1;
      e.source_match = digest == e.endpoint.expected_source_hash;
      // The lock covers only the shared counters; the record's own fields are written outside it.
      if (s_rec.comparison_mutex) SDL_LockMutex(s_rec.comparison_mutex);
      GlSourceComparison& c = s_rec.comparison;
      ++c.compared;
      ++(e.source_match ? c.matched : c.mismatched);
      c.record = slot.record, c.digest = digest, c.expected = e.endpoint.expected_source_hash;
      c.match = e.source_match;
      memcpy(c.identity, e.endpoint.identity, sizeof c.identity);
      if (s_rec.comparison_mutex) SDL_UnlockMutex(s_rec.comparison_mutex);
      break;
  }
}

}  // namespace

// ---- Digests ---------------------------------------------------------------

uint64_t gl_present_digest(int kind, const uint8_t* bytes, size_t size) {
  if (kind != kHashSource) return fold_tail(kSeed, bytes, size);
  // Different starting values keep the lanes apart, so equal words in two lanes do not give equal
  // lane results.
  uint64_t lane[4] = {kSeed, kSeed - 1, kSeed - 2, kSeed - 3};
  size_t i = 0;
  // Only full blocks are taken here: 70 bytes make two blocks, and the remaining 6 go to
  // fold_tail.
  for (; i + 32 <= size; i += 32)
    for (int l = 0; l < 4; ++l) lane[l] = fold(lane[l], load64(bytes + i + 8 * l));
  uint64_t h = kSeed;
  // The lanes are folded in fixed order. Input shorter than 32 bytes still folds in the four
  // starting values.
  for (uint64_t v : lane) h = fold(h, v);
  return fold_tail(h, bytes + i, size - i);
}

// ---- Records ---------------------------------------------------------------

uint64_t gl_present_probe_note(int kind, int src_x, int src_y, int src_w, int src_h, int vp_x, int vp_y, int vp_w,
                               int vp_h) {
  const int probe = switch_on(s_rec.probe_enabled, "PSX_GL_PRESENT_PROBE");
  const uint64_t sequence = s_rec.total;
  GlPresEvent& e = s_rec.ring[sequence % kGlPresRing];
  // The place may hold a record from 8,192 presents ago; clearing it removes that record's valid
  // flags and digests.
  e = GlPresEvent{};
  e.frame = uint32_t(psx_core::host_frame_count());
  e.time_ms = uint32_t(SDL_GetTicks());
  e.kind = uint8_t(kind);
  e.src_x = i16(src_x), e.src_y = i16(src_y), e.src_w = i16(src_w), e.src_h = i16(src_h);
  e.vp_x = i16(vp_x), e.vp_y = i16(vp_y), e.vp_w = i16(vp_w), e.vp_h = i16(vp_h);
  if (probe) {
    // Read before the probe's own GL calls, which could raise errors themselves. Reading also
    // clears the reported error.
    e.gl_error = uint16_t(g_gl.GetError());
    if (vp_w > 0 && vp_h > 0) {
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      read_rgb(vp_x + vp_w / 2, vp_y + vp_h / 2, e.centre_rgb);
    }
    const uint32_t vram = g_glraster.vram_fbo;
    if (kind == kPresVram && src_w > 0 && src_h > 0 && vram) {
      const int s = g_glr.scale;
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, vram);
      // Source coordinates are VRAM pixels, the target is scale times larger: at scale 4, x 320
      // and width 320 sample column 4 * 480 = 1,920.
      read_rgb(s * (src_x + src_w / 2), s * (src_y + src_h / 2), e.vram_centre_rgb);
      e.vram_centre_valid = 1;
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
  }
  ++s_rec.total;
  return sequence;
}

uint64_t gl_present_append_swapped(const GlPresEvent* event) {
  const uint64_t sequence = s_rec.total;
  GlPresEvent& e = s_rec.ring[sequence % kGlPresRing];
  // All fields not stamped below, digests and valid flags included, are taken over from the
  // earlier record.
  e = *event;
  e.frame = uint32_t(psx_core::host_frame_count());
  e.time_ms = uint32_t(SDL_GetTicks());
  e.swapped = 1;
  e.gl_error = 0;
  ++s_rec.total;
  return sequence;
}

int gl_present_probe_enabled(void) { return switch_on(s_rec.probe_enabled, "PSX_GL_PRESENT_PROBE"); }

GlPresEvent* gl_present_record(uint64_t sequence) {
  // The place is reused after 8,192 further records, so callers should keep the number and not the
  // pointer.
  return in_ring(sequence) ? &s_rec.ring[sequence % kGlPresRing] : nullptr;
}

uint64_t gl_renderer_pres_total(void) { return s_rec.total; }

int gl_renderer_pres_get(uint64_t sequence, GlPresEvent* out) {
  if (!out || !in_ring(sequence)) return 0;
  *out = s_rec.ring[sequence % kGlPresRing];
  return 1;
}

// ---- Frame hashes ----------------------------------------------------------

void gl_present_hash_note(uint64_t record, uint32_t framebuffer, int x, int y, int w, int h, int kind) {
  if (!switch_on(s_rec.hash_enabled, "PSX_GL_PRESENT_HASH") || w <= 0 || h <= 0) return;
  // The mask keeps the kind inside the four counter rows.
  const int k = kind & 3;
  // Draining first frees finished slots before the next one is chosen.
  gl_present_hash_drain();
  HashSlot& slot = s_rec.slots[s_rec.hash_next];
  // The index moves on even when the request is dropped below, so the next request tries another
  // slot.
  s_rec.hash_next = (s_rec.hash_next + 1) % kGlPresentHashSlots;
  // The newest request gives way to one still in flight.
  if (slot.fence) {
    ++s_rec.hash[k][kDropped];
    return;
  }
  if (!slot.buffer) g_gl.GenBuffers(1, &slot.buffer);
  if (!slot.buffer) {
    ++s_rec.hash[k][kDropped];
    return;
  }
  const uint32_t bytes = uint32_t(w) * uint32_t(h) * 4;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  // The window has no colour attachment, so its back buffer is named instead.
  g_gl.ReadBuffer(framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
  if (bytes != slot.capacity) {
    g_gl.BufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    slot.capacity = bytes;
  }
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // With a pack buffer bound the null pointer is offset 0 in that buffer, so the read is queued
  // and the call need not wait for pixels. The unbinding below matters as much: read_rgb passes a
  // real address, which a bound buffer would turn into an offset.
  g_gl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  slot.fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without a fence the end of the read-back cannot be detected; the slot stays free.
  if (!slot.fence) {
    ++s_rec.hash[k][kDropped];
    return;
  }
  slot.size = bytes;
  slot.record = record;
  slot.kind = uint8_t(k);
  ++s_rec.hash[k][kRequested];
}

void gl_present_hash_drain(void) {
  for (HashSlot& slot : s_rec.slots) {
    if (!slot.fence) continue;
    // A timeout of 0 only polls; a slot not yet signalled is left for a later drain.
    const GLenum state = g_gl.ClientWaitSync(slot.fence, 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) continue;
    g_gl.DeleteSync(slot.fence);
    // Cleared before mapping, so the slot is free again even when mapping fails.
    slot.fence = nullptr;
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const void* bytes = g_gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, slot.size, GL_MAP_READ_BIT);
    if (!bytes) {
      ++s_rec.hash[slot.kind][kDropped];
    } else {
      // The digest must be taken before unmapping, which ends the life of the pointer.
      store_digest(slot, gl_present_digest(slot.kind, static_cast<const uint8_t*>(bytes), slot.size));
      g_gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
      ++s_rec.hash[slot.kind][kCompleted];
    }
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot.size = 0;
  }
}

void gl_present_hash_shutdown(void) {
  // A null entry point means the GL functions were not loaded, so there is nothing to delete.
  if (!g_gl.DeleteBuffers) return;
  gl_present_hash_drain();
  for (HashSlot& slot : s_rec.slots) {
    if (slot.fence) g_gl.DeleteSync(slot.fence);
    if (slot.buffer) g_gl.DeleteBuffers(1, &slot.buffer);
    // Forgetting the buffer name and capacity makes a later renderer create new objects instead of
    // using deleted ones.
    slot = HashSlot{};
  }
  s_rec.hash_next = 0;
}

void gl_renderer_presentation_diagnostics(GlPresentationDiagnostics* out) {
  if (!out) return;
  *out = GlPresentationDiagnostics{};
  memcpy(out->hash, s_rec.hash, sizeof out->hash);
  out->hash_enabled = switch_on(s_rec.hash_enabled, "PSX_GL_PRESENT_HASH");
}

void gl_present_source_comparison(GlSourceComparison* out) {
  if (!out) return;
  if (s_rec.comparison_mutex) SDL_LockMutex(s_rec.comparison_mutex);
  *out = s_rec.comparison;
  if (s_rec.comparison_mutex) SDL_UnlockMutex(s_rec.comparison_mutex);
}

// The mutex stays the caller's and must outlive its use here, until another one or null is set.
void gl_present_set_comparison_mutex(SDL_Mutex* mutex) { s_rec.comparison_mutex = mutex; }

// ---- Present counters ------------------------------------------------------

void gl_renderer_present_probe_reset(void) {
  g_glpresent.skipped_count = 0;
  g_glpresent.presented_count = 0;
  gl_dirty_marks_reset();
}

void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* presented, uint64_t* dirty_marks, int32_t* forced) {
  GlPresentState& p = g_glpresent;
  // The comma keeps both assignments under the condition, so a counter that is not asked for is
  // not reset.
  if (skipped) *skipped = p.skipped_count, p.skipped_count = 0;
  if (presented) *presented = p.presented_count, p.presented_count = 0;
  if (dirty_marks) *dirty_marks = gl_dirty_marks(), gl_dirty_marks_reset();
  if (forced) *forced = p.forced_presents;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
  // Rectangles wholly outside the 1024 x 512 VRAM are never dirty: x -10 with width 10 ends at 0
  // and is rejected, while x 1000 with width 100 still overlaps.
  if (!g_glr.raster_ready || w <= 0 || h <= 0 || x > 1023 || y > 511 || x + w <= 0 || y + h <= 0) return 0;
  return gl_present_tiles_any(x, y, w, h);
}

void gl_pres_records_reset(void) {
  SDL_Mutex* mutex = s_rec.comparison_mutex;
  // This forgets buffers and fences without deleting them, so gl_present_hash_shutdown has to run
  // first while the context exists.
  memset(&s_rec, 0, sizeof s_rec);
  s_rec.probe_enabled = s_rec.hash_enabled = -1;
  s_rec.comparison_mutex = mutex;
}
