/*
 * Builds the images a work item shows and brings their pixels back to the CPU. Compose fills image
 * 0 from bands of the item's render targets and the further images from one phase target each,
 * then queues read-backs into pixel-pack buffers. Collect later maps those buffers, hashes them
 * and, on request, copies them into the item's results, so it has to follow compose for the same
 * item. Capture memory circulates: releasing the results parks the blocks in a static cache, and
 * the next collect takes them out again.
 */
#include "render/native_gpu/worker/native_endpoint.h"

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_targets.h"

namespace {

// An odd multiplier is invertible modulo 2^64, so no multiplication in the hash loses state.
constexpr uint64_t kPrime = 0x100000001b3ull;
constexpr uint64_t kLane = 0x14650fb0739d0383ull;
// Starting state for inputs shorter than 32 bytes, and therefore the hash of an empty input.
constexpr uint64_t kShort = 0x7a67a97707741120ull;

// Owns one malloc block and its capacity in bytes; null pixels mark an empty slot.
struct Capture {
  uint8_t* pixels;
  uint64_t size;
};
Capture s_captures[NATIVE_ENDPOINT_IMAGES];
// Negative defers to native_visual_truth_enabled(), 1 forces the unscaled copy on, and other
// non-negative values force it off.
int s_visual_truth = -1;

// A multiplication carries only towards higher bits; the rotation brings those bits back down so
// that the next multiplication spreads them again.
uint64_t rotl27(uint64_t v) { return v << 27 | v >> 37; }
// Assembles the word from bytes, so the value is the same on every host byte order and p needs no
// alignment. Bytes 01 02 followed by six zeros give 0x0201.
uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Only the images after the first depend on these switches; image 0 is read back regardless.
bool phase_read_back() { return g_nsv.switches.recipe_audit || g_nsv.switches.geometry_frame; }
bool visual_truth() { return s_visual_truth >= 0 ? s_visual_truth == 1 : native_visual_truth_enabled(); }

// One band of rows [row, row + n) of `from` into display rows [at, at + n):
// `count` columns, display column c (from `column`) taking source column
// (c + offset) mod the source's width, split where that wraps.
void blit_band(const NativeRenderTarget* from, uint32_t s, uint32_t row, uint32_t at, uint32_t n, uint32_t column,
               uint32_t count, uint32_t offset) {
  // Target sizes are in scaled pixels while all column arithmetic below is unscaled; the scale is
  // applied only in the blit call.
  const uint32_t width = from->width / s;
  // A zero width would divide by zero in the modulo below. Returning here leaves the band as it
  // was cleared.
  if (!from->framebuffer || !width) return;
  // Binds only the read side, so the blit lands in whatever draw framebuffer the caller has bound.
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from->framebuffer);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  for (uint32_t c = 0; c < count;) {
    // With width 1024, offset 1000 and count 320, the first pass copies 24 columns from source
    // column 1000 and the second copies 296 from column 0.
    const uint32_t src = (c + offset) % width;
    const uint32_t len = count - c < width - src ? count - c : width - src;
    // Source and destination rectangles have the same size, so pixels are copied one to one
    // without scaling.
    g_gl.BlitFramebuffer(GLint(src * s), GLint(row * s), GLint((src + len) * s), GLint((row + n) * s),
                         GLint((column + c) * s), GLint(at * s), GLint((column + c + len) * s), GLint((at + n) * s),
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // src is below width and c below count, so len is at least 1 and the loop ends.
    c += len;
  }
}

// Expects the destination image to be bound for drawing and already cleared, because rows without
// a usable target are not written.
void compose_display(const NativeEndpoint& e, const NativeItemTargets& t, uint32_t s) {
  for (uint32_t r = 0; r < e.height;) {
    const uint32_t target = e.rows[r];
    const uint32_t row = (r + e.source_row) % 512u;
    // A run grows while neighbouring rows share a target and the source row does not pass 511,
    // where it wraps. With source_row 400, height 240 and a single target, the first run is 112
    // rows from row 400 and the second 128 rows from row 0.
    uint32_t n = 1;
    while (r + n < e.height && e.rows[r + n] == target && row + n <= 511) ++n;
    // Target 0 alone has its own display column, width and wrapping source offset; the others copy
    // columns from 0. A value of NATIVE_WORK_TARGETS or more draws nothing, so those rows stay
    // black.
    if (target == 0) blit_band(&t.pass[0], s, row, r, n, e.target0_column, e.target0_width, e.source_x);
    else if (target < NATIVE_WORK_TARGETS) blit_band(&t.pass[target], s, row, r, n, 0, e.width, 0);
    r += n;
  }
}

// The image's read-back into its pixel-pack buffer.
void start_read_back(const NativeRenderTarget& image, uint32_t* buffer) {
  // The buffer name is created once per image slot and reused; only its storage is respecified
  // below.
  if (!*buffer) g_gl.GenBuffers(1, buffer);
  g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, *buffer);
  // Respecifying the storage on each call follows the image's current size and lets the driver
  // supply fresh memory instead of waiting for earlier use of the old one.
  g_gl.BufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(uint64_t(image.width) * image.height * 4u), nullptr,
                  GL_STREAM_READ);
  // An RGBA row is a multiple of four bytes, so this alignment adds no padding and the data fills
  // exactly width * height * 4 bytes, the size collect maps.
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // With a pack buffer bound, the last argument is a byte offset into it, here 0. The call can
  // return before the transfer is done; mapping the buffer is what waits for it.
  g_gl.ReadPixels(0, 0, GLsizei(image.width), GLsizei(image.height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // While a pack buffer stays bound, later ReadPixels calls would treat their pointers as offsets
  // into it.
  g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// A capture buffer of `size` bytes: the cached one for the image when it
// is large enough, else a new one.
uint8_t* capture_buffer(uint32_t l, uint64_t size) {
  Capture& c = s_captures[l];
  if (c.pixels && c.size >= size) {
    uint8_t* p = c.pixels;
    // Emptying the slot passes ownership on, so the block is never held by the cache and the
    // results at once. A block that is too small stays cached until a release replaces it.
    c = Capture{};
    return p;
  }
  return static_cast<uint8_t*>(malloc(size));
}

}  // namespace

uint64_t native_content_hash(const uint8_t* bytes, size_t n) {
  // Different seeds keep the four lanes apart even when they are fed equal words.
  uint64_t s[4] = {kLane, kLane - 1, kLane - 2, kLane - 3};
  size_t i = 0;
  // Each 32-byte block gives one 8-byte word to each lane. For n = 70 this consumes 64 bytes and
  // leaves 6 for the byte loop.
  for (; i + 32 <= n; i += 32)
    for (int l = 0; l < 4; ++l) s[l] = rotl27((s[l] ^ load64(bytes + i + 8 * l)) * kPrime);
  uint64_t h = kShort;
  // The lanes count only if at least one full block went through them; shorter inputs keep kShort.
  if (n >= 32) {
    // Folding the lanes one after another, with mixing between them, makes the result depend on
    // which lane held which value.
    h = s[1] ^ rotl27((s[0] ^ kLane) * kPrime);
    h = rotl27(h * kPrime) ^ s[2];
    h = rotl27(h * kPrime) ^ s[3];
    h = rotl27(h * kPrime);
  }
  // i still points just past the last full block, so this takes up to 31 remaining bytes, or the
  // whole of a short input.
  for (; i < n; ++i) h = (h ^ bytes[i]) * kPrime;
  return h;
}

// Returns 0 when the item's targets or an image cannot be obtained, and 1 when all images are
// composed or there is nothing to show. An early failure leaves the images already handled
// composed.
int native_endpoint_compose(NativeWorkItem* item) {
  NativeItemTargets* t = native_item_targets(item);
  if (!t) return 0;
  const NativeEndpoint& e = item->endpoint;
  // A scale of 0 counts as 1.
  const uint32_t s = item->scale ? item->scale : 1;
  const uint32_t width = uint32_t(e.width) * s, height = uint32_t(e.height) * s;
  if (!width || !height) return 1;  // nothing to show
  // The loop includes the upper bound, so image 0 plus this many phases are handled. Clamping to
  // NATIVE_ENDPOINT_IMAGES - 1 keeps l inside the per-image arrays.
  const uint32_t phases = e.phase_count < NATIVE_ENDPOINT_IMAGES ? e.phase_count : NATIVE_ENDPOINT_IMAGES - 1;
  for (uint32_t l = 0; l <= phases; ++l) {
    NativeRenderTarget& image = t->image[l];
    // 1-2.
    if (!native_target_ensure(&image, width, height)) return 0;
    // The scissor test clips both clears and blits, so a rectangle left enabled would cut the
    // image.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, image.framebuffer);
    // Clear obeys the colour mask, so every channel has to be writable first.
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Opaque black remains wherever no band is copied, which is the whole image when the endpoint
    // is blank.
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    // 3.
    if (!e.blank) {
      // Phase l reads pass[64 + l], so phase 1 uses pass 65.
      if (l == 0) compose_display(e, *t, s);
      else blit_band(&t->pass[64 + l], s, e.phase_row, 0, e.height, 0, e.width, e.phase_column);
    }
    // 4. The copy keeps the composed alpha; the image becomes opaque.
    if (!native_target_ensure(&t->image_copy[l], width, height)) return 0;
    // Has to come before the alpha clear below, which overwrites the composed alpha in the image.
    native_target_copy_color(&image, &t->image_copy[l], 0, 0, int(width), int(height));
    // Scissor and draw binding are set again so that the alpha clear does not depend on the state
    // the copy leaves behind.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, image.framebuffer);
    // With only alpha writable, the clear sets alpha to 1 and keeps the colours. The read-back
    // starts afterwards, so it sees opaque pixels.
    g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    // Without this, later drawing and clearing would still reach only the alpha channel.
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // 5.
    if (l == 0 || phase_read_back()) start_read_back(image, &t->pack_buffer[l]);
  }
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

// Returns 1 at once, leaving the results untouched, when no read-back was asked for. Returns 0 if
// a map, an unmap or an allocation fails.
int native_endpoint_collect(NativeWorkItem* item) {
  NativeItemTargets* t = item->gpu_targets;
  NativeEndpointResults& out = item->results;
  const NativeEndpoint& e = item->endpoint;
  if (!e.read_back) return 1;
  const uint32_t s = item->scale ? item->scale : 1;
  // The same clamp as in compose, so both walk the same image slots.
  const uint32_t phases = e.phase_count < NATIVE_ENDPOINT_IMAGES ? e.phase_count : NATIVE_ENDPOINT_IMAGES - 1;
  const bool capture = g_nsv.switches.geometry_frame != 0;
  bool allocation_failed = false;
  for (uint32_t l = 0; l <= phases; ++l) {
    // 1.
    out.hash[l] = 0;
    // Images without a pack buffer, such as phases that were never read back, are skipped and keep
    // a hash of 0.
    if (!t || !t->pack_buffer[l]) continue;
    const NativeRenderTarget& image = t->image[l];
    const uint64_t size = uint64_t(image.width) * image.height * 4u;
    // 2.
    const uint64_t map_start = SDL_GetTicksNS();
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, t->pack_buffer[l]);
    const auto* pixels = static_cast<const uint8_t*>(g_gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size),
                                                                        GL_MAP_READ_BIT));
    // Gives up on the remaining images, but unbinds the buffer first.
    if (!pixels) {
      g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      return 0;
    }
    out.mapped_bytes += size;
    // 3.
    if (capture) {
      // The new block is obtained before the old one is freed, so a failed allocation keeps the
      // previous capture.
      uint8_t* copy = capture_buffer(l, size);
      if (copy) {
        memcpy(copy, pixels, size);
        free(out.capture[l]);
        out.capture[l] = copy;
        out.capture_size[l] = size;
      } else {
        // Only recorded here: the buffer still has to be hashed and unmapped, and the failure is
        // returned after the loop.
        allocation_failed = true;
      }
    }
    // 4.
    const uint64_t cpu = native_thread_cpu_ns();
    if (l == 0) out.read_back_start_ns = SDL_GetTicksNS();
    out.hash[l] = native_content_hash(pixels, size);
    // Counts pixels rather than bytes. Alpha is left out because compose makes it opaque, which
    // would make every pixel count.
    if (l == 0)
      for (uint64_t p = 0; p < size; p += 4)
        if (pixels[p] | pixels[p + 1] | pixels[p + 2]) ++out.non_black;
    const uint64_t cpu_end = native_thread_cpu_ns();
    // The difference is unsigned, so an end reading below the start would wrap to a huge value; it
    // adds 0 instead.
    out.hash_cpu_ns += cpu_end > cpu ? cpu_end - cpu : 0;
    if (l == 0) out.read_back_end_ns = SDL_GetTicksNS();
    // 5. The unscaled copy samples the top-left pixel of every s x s block.
    if (l == 0 && visual_truth()) {
      free(out.visual_truth);
      // Sized in unscaled pixels, four bytes each, whatever the scale of the image.
      out.visual_truth = static_cast<uint32_t*>(malloc(uint64_t(e.width) * e.height * 4u));
      if (out.visual_truth) {
        // With scale 2 and an unscaled width of 320 the image is 640 wide, so x = 3, y = 1 reads
        // byte offset (1 * 2 * 640 + 3 * 2) * 4 = 5144. The memcpy keeps the bytes in R, G, B, A
        // order.
        for (uint32_t y = 0; y < e.height; ++y)
          for (uint32_t x = 0; x < e.width; ++x)
            memcpy(&out.visual_truth[uint64_t(y) * e.width + x],
                   pixels + (uint64_t(y) * s * image.width + uint64_t(x) * s) * 4u, 4);
      } else {
        allocation_failed = true;
      }
    }
    // 6-7.
    const bool unmapped = g_gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    // The pixels pointer is no longer valid from here on, which is why the hash and both copies
    // are made earlier.
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Spans the wait, the copies and the hash, not just the map call.
    out.map_ns += SDL_GetTicksNS() - map_start;
    // A false result from UnmapBuffer means the buffer's contents were lost while mapped, so what
    // was read cannot be relied on.
    if (!unmapped) return 0;
  }
  return allocation_failed ? 0 : 1;
}

// Parks the captures for reuse instead of freeing them, while the unscaled copy is freed. Pointers
// into either must not be used through the results afterwards.
void native_endpoint_results_release(NativeWorkItem* item) {
  NativeEndpointResults& r = item->results;
  for (uint32_t l = 0; l < NATIVE_ENDPOINT_IMAGES; ++l) {
    // Without a new capture, the slot keeps the block it already caches.
    if (!r.capture[l]) continue;
    // The slot may still hold a block that was too small for the last collect; it would leak if
    // simply overwritten.
    free(s_captures[l].pixels);
    s_captures[l] = Capture{r.capture[l], r.capture_size[l]};
    // The cache now owns the block, so clearing the pointer prevents a second free and makes a
    // repeated call harmless.
    r.capture[l] = nullptr;
    r.capture_size[l] = 0;
  }
  free(r.visual_truth);
  r.visual_truth = nullptr;
}

// Frees only the cached blocks; captures still held by an item's results belong to that item. The
// slots are reset, so it can be called again and later collects simply allocate anew.
void native_endpoint_captures_release(void) {
  for (Capture& c : s_captures) {
    free(c.pixels);
    c = Capture{};
  }
}

// Takes effect at the next collect; passing a negative value removes the override.
void native_endpoint_force_visual_truth(int on) { s_visual_truth = on; }
