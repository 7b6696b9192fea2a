// CPU views of a compile's resources: each resource the compile reads as
// pixels is converted once into a 32-bit RGBA buffer (bytes R, G, B, A), or
// taken from the retained surface cache that stored passes of an earlier
// commit fill. The 16-bit texel readers serve the reference renderer's
// resource texels and the compositor's samplers.
//
// Compile thread only; the retained cache is module state that only
// publication (under the services mutex) writes.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"

struct NativeReferenceRenderer;

struct NativeCompositorView {
  const NativeResourceEntry* resource;
  uint32_t* pixels;  // width x height RGBA, owned
  uint32_t width, height;
  uint32_t valid, stored;
};

#define NATIVE_COMPOSITOR_VIEWS NATIVE_COPY_RESOURCES

// The views of one compile, one per resource entry of its copy.
struct NativeCompositorViews {
  NativeCompositorView view[NATIVE_COMPOSITOR_VIEWS];
};
void native_compositor_views_release(NativeCompositorViews* views);

// The entry of the copy whose reference is (id, generation), or null.
const NativeResourceEntry* native_copy_find_resource(const NativeSourceCopy* copy, uint64_t id, uint64_t generation);
// The descriptor fits the data: it validates, is version 1, its row bytes
// are non-zero and fit the pitch, and the data holds its rows.
bool native_resource_descriptor_fits(const NativeResourceEntry* e);
// A valid view of the entry, filled from the retained cache when history is
// allowed and the cache holds it, else from the resource; false with
// `blocker` recorded for an unusable resource.
bool native_compositor_view_acquire(NativeReferenceRenderer* r, const NativeResourceEntry* e, uint32_t blocker,
                                    uint32_t item, bool history, NativeCompositorView** out);
// One console colour of a resource (null: the commit's VRAM words), VRAM
// placement aware; false when there is no texel there.
bool native_compositor_texel16(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y,
                               uint16_t* out);
// The same for an entry already known to be a valid view whose descriptor
// fits its data (native_resource_descriptor_fits): nothing is checked again.
bool native_compositor_texel16_fitted(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y,
                                      uint16_t* out);
// The entry's view when it is valid and holds pixels, else null.
const NativeCompositorView* native_compositor_view_filled(NativeReferenceRenderer* r, const NativeResourceEntry* e);
// The same with the descriptor checked against the data first.
bool native_compositor_texel16_validated(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x,
                                         int64_t y, uint16_t* out);

// The retained surface cache (empty until publication fills it).
void native_retained_cache_clear(void);
// A commit may compose on top of the cache: it is empty, or this commit is
// newer than the one that filled it.
bool native_retained_cache_fresh(const SourceCommitIdentity& id);
// Publication (services mutex held): the views' stored passes move into the
// cache, which takes the commit's identity. Another epoch or scene
// generation empties it first.
void native_retained_cache_store(const SourceCommitIdentity& id, NativeCompositorViews* views);
