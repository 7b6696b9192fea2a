// Compositor views and 16-bit texel reads (see native_compositor_views.h).
#include "render/native_gpu/compile/native_compositor_views.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/raster/native_reference.h"

namespace {

// Turns a commit's resources into 32-bit pictures on first use and answers 16-bit texel reads from
// those pictures, from the raw resource bytes or from VRAM. Pictures marked as stored move into
// one process-wide cache when native_retained_cache_store runs, and a later commit of the same
// epoch and scene gets a copy of them through native_compositor_view_acquire. Each pixel buffer
// has one owner, either a view or a cache entry.
struct RetainedEntry {
  ResourceRef ref;
  // The view generation at the time of storing; a lookup matches on ref first and then demands
  // that this is still the same.
  uint64_t version;
  uint64_t source_sequence;
  uint32_t* pixels;
  uint32_t width, height;
  uint32_t in_use;
};

// Holds pictures of a single epoch and scene generation. The identity is that of the last commit
// stored and means nothing while filled is 0.
struct RetainedCache {
  uint32_t filled;
  SourceCommitIdentity identity;
  RetainedEntry entries[NATIVE_COMPOSITOR_VIEWS];
};
// Nothing here locks the cache, so calls that touch it must not overlap.
RetainedCache s_cache;

// The fewest bytes a row can take. Format 5 packs two texels to a byte and rounds up, so width 5
// needs 3 bytes. An unknown format gives 0, which callers reject.
uint64_t row_bytes(uint32_t format, uint64_t width) {
  switch (format) {
    case 2: return width * 4;
    case 3: return width * 3;
    case 4:
    case 7: return width * 2;
    case 5: return (width + 1) / 2;
    case 6: return width;
    default: return 0;
  }
}

// Each 5-bit channel moves to the top of its byte and the mask bit becomes full alpha: 0x801F
// gives 0xFF0000F8. to_console reverses this exactly.
uint32_t from_console(uint16_t c) {
  return uint32_t(c & 31) << 3 | uint32_t((c >> 5) & 31) << 11 | uint32_t((c >> 10) & 31) << 19 |
         ((c & 0x8000) ? 0xFF000000u : 0u);
}

// The low three bits of each channel are dropped, and any nonzero alpha sets the mask bit, not
// just 0xFF.
uint16_t to_console(uint32_t p) {
  return uint16_t(((p >> 3) & 31) | ((p >> 11) & 31) << 5 | ((p >> 19) & 31) << 10 | ((p >> 24) ? 0x8000 : 0));
}

// Checks no bounds itself: the descriptor must already have passed
// native_resource_descriptor_fits. A buffer the view already holds is reused at its present size.
bool fill_from_resource(NativeCompositorView* v, const NativeResourceEntry* e) {
  const ResourceDescriptor& d = e->view.descriptor;
  const uint64_t n = uint64_t(d.width) * d.height;
  // An empty picture still asks for 4 bytes, so that a null result can only mean a failed
  // allocation.
  if (!v->pixels) v->pixels = static_cast<uint32_t*>(malloc((n ? n : 1) * 4));
  if (!v->pixels) return false;
  // One loop per format, so that each row converts in one straight pass.
  for (uint64_t y = 0; y < d.height; ++y) {
    const uint8_t* row = e->view.data + y * d.pitch;
    uint32_t* out = v->pixels + y * d.width;
    switch (d.kind) {
      case 2: memcpy(out, row, uint64_t(d.width) * 4); break;
      case 3:
        for (uint64_t x = 0; x < d.width; ++x)
          out[x] = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16 | 0xFF000000u;
        break;
      default:
        for (uint64_t x = 0; x < d.width; ++x) {
          uint16_t c;
          // Copied bytewise because the pitch need not keep rows aligned for 16-bit reads.
          memcpy(&c, row + 2 * x, 2);
          out[x] = from_console(c);
        }
    }
  }
  v->width = d.width;
  v->height = d.height;
  v->valid = 1;
  return true;
}

// The context's view of a resource entry of its copy, or null.
NativeCompositorView* view_of(NativeReferenceRenderer* r, const NativeResourceEntry* e) {
  if (!r->views || !r->copy) return nullptr;
  // Views run parallel to the copy's resource array, so the entry must be an element of that
  // array, not a copy of one.
  const ptrdiff_t index = e - r->copy->resource;
  return index >= 0 && index < ptrdiff_t(NATIVE_COMPOSITOR_VIEWS) ? &r->views->view[index] : nullptr;
}

bool fail(NativeReferenceRenderer* r, uint32_t code, uint32_t item, const NativeResourceEntry* e) {
  return native_blocker_set(r->copy ? &r->copy->blocker : nullptr, code, item, e ? e->ref.ref.identity_id : 0,
                            e ? e->ref.ref.generation : 0);
}

}  // namespace

void native_compositor_views_release(NativeCompositorViews* views) {
  for (NativeCompositorView& v : views->view) {
    free(v.pixels);
    v = NativeCompositorView{};
  }
}

// Id 0 stands for no resource. Both id and generation must match, and the count is capped at the
// array size.
const NativeResourceEntry* native_copy_find_resource(const NativeSourceCopy* copy, uint64_t id, uint64_t generation) {
  if (!copy || id == 0) return nullptr;
  const uint32_t n = copy->resources < NATIVE_COPY_RESOURCES ? copy->resources : NATIVE_COPY_RESOURCES;
  for (uint32_t i = 0; i < n; ++i)
    if (copy->resource[i].ref.ref.identity_id == id && copy->resource[i].ref.ref.generation == generation)
      return &copy->resource[i];
  return nullptr;
}

bool native_resource_descriptor_fits(const NativeResourceEntry* e) {
  if (!e) return false;
  const ResourceDescriptor& d = e->view.descriptor;
  if (!od_render_resource_descriptor_validate(&d) || d.version != 1) return false;
  const uint64_t bytes = row_bytes(d.kind, d.width);
  // Dividing avoids a product that could overflow. With pitch 640 and height 240, 153600 bytes
  // give 240 rows and pass; 153599 give 239 and fail. The last row needs its full pitch too.
  return bytes != 0 && bytes <= d.pitch && d.pitch != 0 && e->view.size / d.pitch >= d.height;
}

bool native_compositor_view_acquire(NativeReferenceRenderer* r, const NativeResourceEntry* e, uint32_t blocker,
                                    uint32_t item, bool history, NativeCompositorView** out) {
  const uint32_t format = e ? e->view.descriptor.kind : 0;
  // Formats 5 and 6 have a row size but no conversion in fill_from_resource, so they are refused
  // here.
  if (!e || !e->view_valid || !native_resource_descriptor_fits(e) ||
      (format != 2 && format != 3 && format != 4 && format != 7))
    return fail(r, blocker, item, e);
  NativeCompositorView* v = view_of(r, e);
  if (!v) return false;
  v->resource = e;
  *out = v;
  // A picture filled earlier for this commit wins over both the cache and the resource bytes.
  if (v->valid && v->pixels) return true;
  if (history) {
    const SourceCommitIdentity& id = r->copy->header.identity;
    const bool same_scene = s_cache.filled && s_cache.identity.epoch == id.epoch &&
                            s_cache.identity.scene_generation == id.scene_generation;
    const RetainedEntry* hit = nullptr;
    if (same_scene)
      for (const RetainedEntry& c : s_cache.entries)
        if (c.in_use && c.ref.identity_id == e->ref.ref.identity_id && c.ref.generation == e->ref.ref.generation)
          hit = &c;
    if (hit) {
      const ResourceDescriptor& d = e->view.descriptor;
      // A cached picture must come from a strictly earlier commit and agree in version and size. A
      // mismatch blocks the operation instead of falling back to the resource bytes.
      if (v->pixels || s_cache.identity.source_sequence >= id.source_sequence || hit->version != e->view.generation ||
          hit->width != d.width || hit->height != d.height)
        return fail(r, NATIVE_BLOCKER_STALE_HISTORY, item, e);
      // The view gets its own copy, so changing or releasing it leaves the cache entry intact.
      v->pixels = static_cast<uint32_t*>(malloc(uint64_t(hit->width) * hit->height * 4 + 4));
      if (!v->pixels) return fail(r, NATIVE_BLOCKER_ALLOCATION, item, e);
      memcpy(v->pixels, hit->pixels, uint64_t(hit->width) * hit->height * 4);
      v->width = hit->width, v->height = hit->height, v->valid = 1;
      return true;
    }
    if (v->pixels) return fail(r, NATIVE_BLOCKER_STALE_HISTORY, item, e);
  }
  if (!fill_from_resource(v, e)) return fail(r, NATIVE_BLOCKER_ALLOCATION, item, e);
  return true;
}

static bool texel16(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y, uint16_t* out) {
  const ResourceDescriptor& d = e->view.descriptor;
  // With this flag the coordinates are VRAM positions and are made local first: x 650 with vram_x
  // 640 reads column 10. Signed 64-bit values let positions left of or above the area show up as
  // negative.
  if (d.flags & 1u) {
    x -= d.vram_x, y -= d.vram_y;
    if (x < 0 || y < 0 || x >= d.vram_width || y >= d.vram_height) return false;
  }
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) return false;
  const uint32_t kind = e->view.kind;
  NativeCompositorView* v = nullptr;
  if (kind == OD_RENDER_RESOURCE_SURFACE || kind == OD_RENDER_RESOURCE_SURFACE_SHARED) {
    if (!native_compositor_view_acquire(r, e, NATIVE_BLOCKER_TEXTURE_RESOURCE, 0, true, &v)) return false;
    *out = to_console(v->pixels[uint64_t(y) * v->width + uint64_t(x)]);
    return true;
  }
  // Other kinds are not converted just for a read, but a picture that is already filled takes
  // precedence over the raw bytes.
  v = view_of(r, e);
  if (v && v->valid && v->pixels) {
    *out = to_console(v->pixels[uint64_t(y) * v->width + uint64_t(x)]);
    return true;
  }
  if (d.kind != 4 && d.kind != 7) return false;
  memcpy(out, e->view.data + uint64_t(y) * d.pitch + uint64_t(x) * 2, 2);
  return true;
}

bool native_compositor_texel16(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y,
                               uint16_t* out) {
  // No resource means VRAM, where coordinates wrap at 1024 by 512: x 1030 reads column 6 and y -1
  // reads row 511.
  if (!e) {
    if (!r->vram) return false;
    *out = r->vram[uint64_t(y & 511) * 1024u + uint64_t(x & 1023)];
    return true;
  }
  if (!e->view_valid || !native_resource_descriptor_fits(e)) return false;
  return texel16(r, e, x, y, out);
}

// Skips the per-texel descriptor checks, so the caller must have made them for this entry
// beforehand.
bool native_compositor_texel16_fitted(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y,
                                      uint16_t* out) {
  if (!e) return native_compositor_texel16(r, e, x, y, out);
  return texel16(r, e, x, y, out);
}

// Never fills a view; null tells the caller that no picture exists yet.
const NativeCompositorView* native_compositor_view_filled(NativeReferenceRenderer* r, const NativeResourceEntry* e) {
  const NativeCompositorView* v = e ? view_of(r, e) : nullptr;
  return v && v->valid && v->pixels ? v : nullptr;
}

bool native_compositor_texel16_validated(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x,
                                         int64_t y, uint16_t* out) {
  if (!e) return native_compositor_texel16(r, e, x, y, out);
  const ResourceDescriptor& d = e->view.descriptor;
  const uint64_t bytes = row_bytes(d.kind, d.width);
  if (!e->view_valid || !od_render_resource_descriptor_validate(&d) || d.version != 1 || bytes == 0 ||
      d.pitch < bytes || e->view.size < uint64_t(d.height) * d.pitch || x < 0 || y < 0 || x >= d.width ||
      y >= d.height)
    return false;
  return texel16(r, e, x, y, out);
}

void native_retained_cache_clear(void) {
  for (RetainedEntry& e : s_cache.entries) {
    free(e.pixels);
    e = RetainedEntry{};
  }
  s_cache.filled = 0;
}

// A later epoch counts as fresh whatever its sequence. After epoch 3, sequence 10, both 4/1 and
// 3/11 pass, while 3/10 does not.
bool native_retained_cache_fresh(const SourceCommitIdentity& id) {
  if (!s_cache.filled) return true;
  const SourceCommitIdentity& c = s_cache.identity;
  return id.epoch > c.epoch || (id.epoch == c.epoch && id.source_sequence > c.source_sequence);
}

// Takes the pixel buffers out of the stored views, so those views must not be read for pixels
// afterwards. Entries of earlier commits in the same scene stay.
void native_retained_cache_store(const SourceCommitIdentity& id, NativeCompositorViews* views) {
  if (!s_cache.filled || s_cache.identity.epoch != id.epoch || s_cache.identity.scene_generation != id.scene_generation)
    native_retained_cache_clear();
  for (NativeCompositorView& v : views->view) {
    if (!v.stored || !v.valid || !v.pixels || !v.resource) continue;
    const ResourceRef& ref = v.resource->ref.ref;
    RetainedEntry* slot = nullptr;
    for (RetainedEntry& e : s_cache.entries)
      if (e.in_use && e.ref.identity_id == ref.identity_id && e.ref.generation == ref.generation) slot = &e;
    for (RetainedEntry& e : s_cache.entries)
      if (!slot && !e.in_use) slot = &e;
    // With no matching or free entry, the one stored longest ago by sequence gives way: of 7, 5
    // and 9, the 5 goes.
    if (!slot) {
      slot = &s_cache.entries[0];
      for (RetainedEntry& e : s_cache.entries)
        if (e.source_sequence < slot->source_sequence) slot = &e;
    }
    free(slot->pixels);
    *slot = RetainedEntry{ref, v.resource->view.generation, id.source_sequence, v.pixels, v.width, v.height, 1};
    // The cache owns the buffer now; without this, native_compositor_views_release would free it
    // under the cache.
    v.pixels = nullptr;
    v.valid = 0;
  }
  s_cache.identity = id;
  s_cache.filled = 1;
}
