// The HD texture runtime (see hd_runtime.h). Its counters and recent keys
// survive configures; switching replacement off only stops resolutions, so
// the tracking stays current.
#include "mods/runtime/hd/hd_runtime.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "mods/runtime/hd/hd_match.h"
#include "mods/runtime/hd/hd_pack.h"
#include "mods/runtime/hd/hd_scan.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// One instance serves the whole process. pack is owned here and replaced only by configure; vram
// is borrowed from the caller.
struct HdRuntimeState {
  HdTexturePack* pack = nullptr;
  uint32_t generation = 0;
  const uint16_t* vram = nullptr;
  int enabled = 1;
  uint64_t uploads_seen = 0, resolves = 0, matches = 0;
  uint32_t recent_count = 0;
  uint64_t recent[16] = {};
  std::vector<uint8_t> saved;  // prepared by state_bytes
};
HdRuntimeState s_rt;

// The texel range a coordinate range reads through the texture window.
void window_range(int32_t min, int32_t max, uint8_t mask, uint8_t offset, uint8_t* lo, uint8_t* hi) {
  // With no mask the offset has no effect and the coordinates pass through as bytes.
  if (mask == 0) {
    *lo = uint8_t(min), *hi = uint8_t(max);
    return;
  }
  if (max < min) {
    *lo = 255, *hi = 0;
    return;
  }
  // Mask and offset count in 8-texel units. The masked bits are cleared and taken from the offset:
  // mask 1 with offset 1 forces bit 3 on, so texels 0 to 15 read only 8 to 15.
  const uint32_t keep = ~(uint32_t(mask) << 3), set = uint32_t(offset & mask) << 3;
  uint32_t l = 255, h = 0;
  // The window repeats every 256 texels, so one turn covers every value.
  const int32_t last = std::min(max, min + 255);
  // Every texel is tried because mapping the two ends is not enough: in that example 0 and 8 both
  // map to 8, while 7 maps to 15.
  for (int32_t t = min; t <= last; ++t) {
    const uint32_t r = ((uint32_t(t) & keep) | set) & 0xFF;
    l = std::min(l, r), h = std::max(h, r);
  }
  *lo = uint8_t(l), *hi = uint8_t(h);
}

// Keeps up to 16 distinct keys. A key already in the list stays where it is, so the order is that
// of first sighting, not of last use.
void remember_key(uint64_t key) {
  for (uint32_t i = 0; i < s_rt.recent_count; ++i)
    if (s_rt.recent[i] == key) return;
  // At most 15 old keys move down, which drops the oldest when the list is full.
  const uint32_t keep = std::min<uint32_t>(s_rt.recent_count, 15);
  memmove(s_rt.recent + 1, s_rt.recent, keep * sizeof(uint64_t));
  s_rt.recent[0] = key;
  s_rt.recent_count = keep + 1;
}

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The direction a coordinate grows in along a screen axis, when it changes
// along that axis only.
int gradient_sign(double x, double y) {
  // When the coordinate changes along both screen axes the answer is 0, and narrow then leaves the
  // range whole.
  if (x == 0) return sign(y);
  if (y == 0) return sign(x);
  return 0;
}

// Drops the end value that belongs to the far edge, which the draw's pixels do not reach: u 0 to
// 64 growing rightwards becomes 0 to 63. Otherwise the draw would also ask for the texel after its
// image and fail to match. A range of one texel is kept, so the result is never empty.
void narrow(int s, int32_t* lo, int32_t* hi) {
  if (*lo >= *hi) return;
  if (s > 0) --*hi;
  else if (s < 0) ++*lo;
}

// Reduces coordinates to the 256-texel page. 256 to 319 lies in one block and becomes 0 to 63; 250
// to 260 crosses a block border and is widened to the full 0 to 255.
void block_range(int32_t lo, int32_t hi, int32_t* out_lo, int32_t* out_hi) {
  if ((lo >> 8) == (hi >> 8)) *out_lo = lo & 0xFF, *out_hi = hi & 0xFF;
  else *out_lo = 0, *out_hi = 255;
}

}  // namespace

// Only the pointer is kept. It must stay valid while draws are resolved and cover kHdVramWords
// words, because resolve passes that size on without knowing the real one.
void hd_texture_runtime_set_vram(const uint16_t* vram) { s_rt.vram = vram; }

// Failure leaves no pack active, since the old one is already gone by then. A count of 0 just
// deactivates and succeeds.
int hd_texture_runtime_configure(const char* const* roots, size_t count, char* error, size_t error_size) {
  if (error && error_size) error[0] = 0;
  hd_texture_pack_destroy(s_rt.pack);
  s_rt.pack = nullptr;
  // Raised on every call, even one that ends without a pack, so anyone holding results from the
  // old pack can tell that they are stale.
  ++s_rt.generation;
  if (count == 0) return 1;
  HdTexturePack* pack = nullptr;
  if (!hd_texture_pack_create_multi(roots, count, &pack, error, error_size)) return 0;
  hd_texture_pack_set_decode_budget(pack, HD_TEXTURE_RUNTIME_DECODE_BUDGET);
  s_rt.pack = pack;
  return 1;
}

int hd_texture_runtime_active(void) { return s_rt.pack != nullptr; }
HdTexturePack* hd_texture_runtime_pack(void) { return s_rt.pack; }
uint32_t hd_texture_runtime_generation(void) { return s_rt.generation; }
void hd_texture_runtime_set_enabled(int enabled) { s_rt.enabled = enabled != 0; }

// The counters and recent keys are reported even with no pack active; only the pack's own figures
// stay 0.
void hd_texture_runtime_stats(HdTextureRuntimeStats* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  out->active = s_rt.pack != nullptr;
  out->enabled = uint32_t(s_rt.enabled);
  if (s_rt.pack) {
    HdTexturePackInfo info;
    hd_texture_pack_get_info(s_rt.pack, &info);
    out->pack_images = info.image_count;
    out->tracked_uploads = hd_texture_pack_tracking_upload_count(s_rt.pack);
  }
  out->uploads_seen = s_rt.uploads_seen;
  out->resolves = s_rt.resolves;
  out->matches = s_rt.matches;
  out->recent_count = s_rt.recent_count;
  memcpy(out->recent, s_rt.recent, s_rt.recent_count * sizeof(uint64_t));
}

void hd_texture_runtime_on_upload(int x, int y, int w, int h, const uint16_t* words) {
  if (!s_rt.pack || w <= 0 || h <= 0 || !words) return;
  // An upload of the whole VRAM replaces everything tracked, so tracking starts afresh and the
  // upload is not counted as a texture.
  if (w > 1023 && h > 511) {
    hd_texture_pack_reset_tracking(s_rt.pack);
    return;
  }
  ++s_rt.uploads_seen;
  uint32_t hash = 0;
  // The palette is not known until a draw names its CLUT, so the prefetch goes by texture hash
  // alone.
  if (hd_texture_pack_track_upload(s_rt.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), words,
                                   uint64_t(w) * uint64_t(h), &hash) == 1)
    hd_texture_pack_prefetch(s_rt.pack, hash);
}

void hd_texture_runtime_on_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (!s_rt.pack || w <= 0 || h <= 0) return;
  hd_texture_pack_track_copy(s_rt.pack, uint16_t(src_x), uint16_t(src_y), uint16_t(dst_x), uint16_t(dst_y),
                             uint16_t(w), uint16_t(h));
}

void hd_texture_runtime_on_fill(int x, int y, int w, int h) {
  if (!s_rt.pack || w <= 0 || h <= 0) return;
  // A fill overwrites the area with no texture data, so it is dropped from tracking.
  hd_texture_pack_invalidate(s_rt.pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
}

int hd_texture_runtime_resolve(uint16_t page_x, uint16_t page_y, uint8_t depth, uint16_t clut_x, uint16_t clut_y,
                               const HdTextureUvBounds* uv, uint8_t mask_x, uint8_t mask_y, uint8_t offset_x,
                               uint8_t offset_y, HdTextureResolve* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!s_rt.pack || !s_rt.vram || !s_rt.enabled || depth > 2 || !uv) return 0;
  // Counted after the guards, so draws turned away because replacement is off or no pack is active
  // do not appear in the statistics.
  ++s_rt.resolves;
  uint8_t u_lo, u_hi, v_lo, v_hi;
  window_range(uv->u_min, uv->u_max, mask_x, offset_x, &u_lo, &u_hi);
  window_range(uv->v_min, uv->v_max, mask_y, offset_y, &v_lo, &v_hi);
  const HdTextureDraw draw{page_x, page_y, depth, u_lo, u_hi, v_lo, v_hi, 0, clut_x, clut_y, 0, s_rt.vram,
                           kHdVramWords};
  HdTextureMatch match;
  // An ambiguous match (2) is treated like no match, and the draw keeps its own texture.
  if (hd_texture_pack_match(s_rt.pack, &draw, &match) != 1) return 0;
  const int div = depth == 0 ? 4 : depth == 1 ? 2 : 1;
  ++s_rt.matches;
  if (out) {
    out->texture_hash = match.texture_hash, out->palette_hash = match.palette_hash;
    // Converts the word offset to texels relative to the page. At 4 bits with u_lo 10 and u_offset
    // 0, the origin is (0 - 2) * 4 = -8, so texel 10 is texel 2 of the upload. Dividing u_lo first
    // keeps its place within the word; the origin may be negative.
    out->origin_u = (int32_t(match.u_offset) - u_lo / div) * div;
    out->origin_v = int32_t(match.v_offset) - v_lo;
    // A match gives its width in words; 64 words at 4 bits are 256 texels.
    out->width = uint16_t(div * match.width), out->height = match.height;
    out->u_lo = u_lo, out->v_lo = v_lo, out->u_hi = u_hi, out->v_hi = v_hi;
    out->valid = 1;
  }
  remember_key(hd_texture_key(match.texture_hash, match.palette_hash));
  // The result is not consulted: the draw counts as resolved even while its image is still waiting
  // to be decoded.
  hd_texture_pack_request_decode(s_rt.pack, match.texture_hash, match.palette_hash);
  return 1;
}

// Works out the texels a polygon or rectangle really reads, then hands them to
// hd_texture_runtime_resolve. Lines and untextured draws return 0.
int hd_texture_runtime_resolve_semantic(const GpuSemanticDraw* draw, HdTextureResolve* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!s_rt.pack || !draw || !draw->textured || draw->kind == GPU_SEMANTIC_LINE || draw->triangle_count == 0)
    return 0;
  // Starts inside out (minimums 255, maximums 0) so the first triangle sets all four bounds.
  HdTextureUvBounds uv{255, 255, 0, 0};
  const int count = std::min<int>(draw->triangle_count, 2);
  for (int t = 0; t < count; ++t) {
    const GpuSemanticVertex* v = draw->triangles[t].v;
    double x[3], y[3];
    int32_t u[3], w[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = v[i].x / 65536.0, y[i] = v[i].y / 65536.0;
      // Texel coordinates are carried in 16.16; the texel is the whole part.
      u[i] = int16_t(v[i].u >> 16), w[i] = int16_t(v[i].v >> 16);
    }
    int32_t umin = std::min({u[0], u[1], u[2]}), umax = std::max({u[0], u[1], u[2]});
    int32_t vmin = std::min({w[0], w[1], w[2]}), vmax = std::max({w[0], w[1], w[2]});
    // Twice the signed area. A triangle with no area has no gradient, so its range is not
    // narrowed.
    const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area2 != 0) {
      // These are the screen gradients multiplied by area2; only their signs matter, so the
      // division is skipped and the signs are flipped for a negative area. For corners (0,0),
      // (64,0), (0,64) with u 0, 64, 0, ux is 4096 and uy is 0, so u grows rightwards.
      const double ux = u[0] * (y[1] - y[2]) + u[1] * (y[2] - y[0]) + u[2] * (y[0] - y[1]);
      const double uy = u[0] * (x[2] - x[1]) + u[1] * (x[0] - x[2]) + u[2] * (x[1] - x[0]);
      const double vx = w[0] * (y[1] - y[2]) + w[1] * (y[2] - y[0]) + w[2] * (y[0] - y[1]);
      const double vy = w[0] * (x[2] - x[1]) + w[1] * (x[0] - x[2]) + w[2] * (x[1] - x[0]);
      int su = gradient_sign(ux, uy), sv = gradient_sign(vx, vy);
      if (area2 < 0) su = -su, sv = -sv;
      narrow(su, &umin, &umax);
      narrow(sv, &vmin, &vmax);
    }
    int32_t lo, hi;
    block_range(umin, umax, &lo, &hi);
    // The bounds are joined over both triangles, so the two halves of a quad resolve together to
    // one replacement.
    uv.u_min = std::min(uv.u_min, lo), uv.u_max = std::max(uv.u_max, hi);
    block_range(vmin, vmax, &lo, &hi);
    uv.v_min = std::min(uv.v_min, lo), uv.v_max = std::max(uv.v_max, hi);
  }
  return hd_texture_runtime_resolve(uint16_t((draw->page_x & 0xF) * 64), uint16_t((draw->page_y & 1) * 256),
                                    uint8_t(draw->depth), uint16_t(draw->clut_x), uint16_t(draw->clut_y), &uv,
                                    draw->window_mask_x, draw->window_mask_y, draw->window_offset_x,
                                    draw->window_offset_y, out);
}

// Must run before state_write: it takes the snapshot that the later call copies, so the reported
// size and the written bytes agree. If the pack's tracking cannot be saved, the state for no pack
// is saved instead.
uint32_t hd_texture_runtime_state_bytes(void) {
  s_rt.saved.clear();
  void* block = nullptr;
  uint64_t size = 0;
  if (!hd_texture_pack_tracking_state_save(s_rt.pack, &block, &size) &&
      !hd_texture_pack_tracking_state_save(nullptr, &block, &size))
    return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  s_rt.saved.assign(bytes, bytes + size);
  // The saved block belongs to this function once returned, and the bytes have been copied by now.
  free(block);
  return uint32_t(size);
}

// dst needs room for the size state_bytes last returned. Without a snapshot nothing is written.
void hd_texture_runtime_state_write(void* dst) {
  if (dst && !s_rt.saved.empty()) memcpy(dst, s_rt.saved.data(), s_rt.saved.size());
}

// The check comes first, so data it rejects never reaches the current tracking.
int hd_texture_runtime_state_read(const void* bytes, uint64_t size) {
  return hd_texture_pack_tracking_state_check(bytes, size) &&
         hd_texture_pack_tracking_state_load(s_rt.pack, bytes, size);
}

void hd_texture_runtime_state_reset(void) { hd_texture_pack_reset_tracking(s_rt.pack); }
