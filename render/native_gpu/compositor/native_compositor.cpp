// The compositor path's pass loop (see native_compositor.h): freshness,
// descriptor and membership checks, passes in list order with their
// dependency masks, each pass's items sorted by order key, kind and index,
// the display extraction, and the retained surface cache update at
// publication.
#include "render/native_gpu/compositor/native_compositor.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compositor/native_compositor_context.h"

namespace {

// Composes a commit's passes into 32-bit views on the CPU and returns the display pass's rectangle
// as a new picture. The compose call validates the copy, then hands passes in list order to a
// runner that gathers the pass's records into one scratch array, sorts them and dispatches them to
// the executors. They share one context, whose pass, target view and window rectangle must be set
// before an item runs. A bit mask of finished pass ids carries the dependency state between
// passes. The two target lookups turn display coordinates into view pixels and clip them to that
// window.
enum : uint32_t { kEdge = 0, kDraw = 1, kNode = 2, kGlyphs = 3 };

// A sortable handle to one record: index counts within the array that kind selects, so the pair
// finds the record again after sorting.
struct PassItem {
  SourceCommitOrderKey key;
  uint32_t index, kind;
};

// A strict total order over the items of a pass. With equal keys the kind values decide, so edge 5
// runs before draw 2, and renumbering the kinds would change what is painted on top.
bool item_before(const PassItem& a, const PassItem& b) {
  const SourceCommitOrderKey &x = a.key, &y = b.key;
  if (x.pass_id != y.pass_id) return x.pass_id < y.pass_id;
  if (x.layer != y.layer) return x.layer < y.layer;
  if (x.order != y.order) return x.order < y.order;
  if (x.sequence != y.sequence) return x.sequence < y.sequence;
  if (x.tie != y.tie) return x.tie < y.tie;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.index < b.index;
}

bool same_ref(const ResourceRef& a, const ResourceRef& b) {
  return a.identity_id == b.identity_id && a.generation == b.generation;
}

bool has_pass(const NativeSourceCopy* c, uint32_t pass_id) {
  for (uint32_t p = 0; p < c->passes; ++p)
    if (c->pass[p].pass_id == pass_id) return true;
  return false;
}

// Step 4: every item names a pass of the copy; an edge's pass writes its
// destination.
bool members_valid(NativeCompositor* k) {
  const NativeSourceCopy* c = k->copy;
  for (uint32_t i = 0; i < c->draws; ++i)
    if (!has_pass(c, c->draw[i].order.pass_id)) return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, i);
  for (uint32_t i = 0; i < c->ui_nodes; ++i)
    if (!has_pass(c, c->ui_node[i].order.pass_id)) return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, i);
  for (uint32_t i = 0; i < c->glyph_runs; ++i)
    if (!has_pass(c, c->glyph_run[i].order.pass_id))
      return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, i);
  // Edges are held to more than the other items: the pass with their id must also have their
  // destination as its target, in identity and generation, because the edge executor writes to the
  // running pass's target and does not look at the destination reference.
  for (uint32_t i = 0; i < c->surface_edges; ++i) {
    const SurfaceEdge& e = c->surface_edge[i];
    bool found = false;
    for (uint32_t p = 0; p < c->passes && !found; ++p)
      found = c->pass[p].pass_id == e.pass_id && same_ref(c->pass[p].target, e.destination);
    if (!found) return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, i, &e.destination);
  }
  return true;
}

// Returns the number of items written. The caller's array must have room for all records of the
// copy, as there is no bound check here and one pass may own them all.
uint32_t collect(const NativeSourceCopy* c, uint32_t pass_id, PassItem* items) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < c->surface_edges; ++i)
    if (c->surface_edge[i].pass_id == pass_id) {
      // An edge's ordering fields: its pass id, three carried words and the
      // carried half.
      const SurfaceEdge& e = c->surface_edge[i];
      // The first two carried words are reread as signed, so 0xFFFFFFFF becomes -1 and sorts ahead
      // of 0.
      const SourceCommitOrderKey key{pass_id, int32_t(e.carried_words[0]), int32_t(e.carried_words[1]),
                                     e.carried_words[2], e.carried_half};
      items[n++] = PassItem{key, i, kEdge};
    }
  for (uint32_t i = 0; i < c->draws; ++i)
    if (c->draw[i].order.pass_id == pass_id) items[n++] = PassItem{c->draw[i].order, i, kDraw};
  for (uint32_t i = 0; i < c->ui_nodes; ++i)
    if (c->ui_node[i].order.pass_id == pass_id) items[n++] = PassItem{c->ui_node[i].order, i, kNode};
  for (uint32_t i = 0; i < c->glyph_runs; ++i)
    if (c->glyph_run[i].order.pass_id == pass_id) items[n++] = PassItem{c->glyph_run[i].order, i, kGlyphs};
  return n;
}

// Needs the pass, target and window that run_pass sets. A draw gets a temporary target wrapped
// around the same view pixels, so its output lands in the view that edges and UI items also write.
bool run_item(NativeCompositor* k, const PassItem& it) {
  switch (it.kind) {
    case kEdge: return native_compositor_run_edge(k, it.index);
    case kDraw: {
      NativeReferenceTarget t{};
      native_reference_target_init(&t, k->target->pixels, nullptr, nullptr, k->target->width, k->target->height);
      return native_reference_draw(&k->r, &t, k->copy->draw[it.index], it.index);
    }
    case kNode: return native_ui_run_node(k, it.index);
    default: return native_ui_run_glyphs(k, it.index);
  }
}

// One pass of step 6; false with a blocker recorded.
bool run_pass(NativeCompositor* k, uint32_t p, PassItem* items, uint32_t* executed, NativeCompositorView** display,
              const SourceCommitPass** display_pass) {
  NativeSourceCopy* c = k->copy;
  const SourceCommitPass& pass = c->pass[p];
  const NativeResourceEntry* e = native_copy_find_resource(c, pass.target.identity_id, pass.target.generation);
  // The id test comes first because it keeps the shifts by pass_id within 32 bits. A pass fails
  // when its id has already run or a pass it depends on has not: with executed 0b0011 and a
  // dependency mask of 0b0101, bit 2 is left over and the pass is refused.
  if (pass.pass_id > 31 || (*executed >> pass.pass_id & 1u) || (pass.dependency_mask & ~*executed))
    return native_compositor_fail(k, NATIVE_BLOCKER_PASS_DEPENDENCY, p, &pass.target);
  if (!e || (e->view.kind != OD_RENDER_RESOURCE_SURFACE && e->view.kind != OD_RENDER_RESOURCE_SURFACE_SHARED))
    return native_compositor_fail(k, NATIVE_BLOCKER_TARGET_RESOURCE, p, &pass.target);
  NativeCompositorView* v = nullptr;
  if (!native_compositor_view_acquire(&k->r, e, NATIVE_BLOCKER_TARGET_RESOURCE, p, pass.load_op == 0, &v)) return false;
  const SemanticDisplayDescriptor& d = c->header.display;
  // The sums are 64-bit so that a large offset plus size cannot wrap past the check. The clear
  // below and the display extraction rely on this rectangle lying inside the view, and the
  // extraction also relies on a final pass having exactly the display's size.
  if (!pass.width || !pass.height || uint64_t(pass.x) + pass.width > v->width ||
      uint64_t(pass.y) + pass.height > v->height ||
      (pass.final_pass && (!pass.stored_target || pass.width != d.width || pass.height != d.height)))
    return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, p, &pass.target);
  // The window is in view coordinates. Edges and both target lookups clip to it, so it has to be
  // set before the first item runs.
  k->r.window_x = pass.x, k->r.window_y = pass.y, k->r.window_width = pass.width, k->r.window_height = pass.height;
  if (pass.load_op == 1) {
    // Clears the pass rectangle alone, row by row at the view's stride, so pixels of the view
    // outside it keep their contents.
    for (uint32_t y = 0; y < pass.height; ++y)
      memset(v->pixels + uint64_t(pass.y + y) * v->width + pass.x, 0, uint64_t(pass.width) * 4);
    ++c->clears;
  } else if (pass.load_op == 2) {
    ++c->loads;
  } else if (pass.load_op == 0) {
    ++c->history_loads;
  } else {
    return native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, p, &pass.target);
  }
  k->pass = &pass, k->target_entry = e, k->target = v;
  const uint32_t n = collect(c, pass.pass_id, items);
  // std::sort is not stable, but the index as last tie-break leaves no two items equal, so the
  // result is the same on each run.
  std::sort(items, items + n, item_before);
  for (uint32_t i = 0; i < n; ++i)
    if (!run_item(k, items[i])) {
      // An executor may return false with no code set; this makes sure a failed pass leaves a
      // blocker behind.
      if (!c->blocker.code) native_compositor_fail(k, NATIVE_BLOCKER_INVALID_RECORD, items[i].index);
      return false;
    }
  ++c->passes_run;
  *executed |= 1u << pass.pass_id;
  if (pass.stored_target) {
    v->stored = 1;
    ++c->passes_stored;
  } else {
    // The contents of an unstored target are void after the pass. If an earlier final pass chose
    // this view, the display is dropped too, while display_pass stays set, so a later final pass
    // still counts as the second.
    v->valid = 0, v->stored = 0;
    if (*display == v) *display = nullptr;
  }
  if (pass.final_pass) {
    // The address 1 is a marker that must not be dereferenced; step 7 tests for it and refuses the
    // commit.
    if (*display_pass) *display_pass = reinterpret_cast<const SourceCommitPass*>(uintptr_t(1));  // two display passes
    else *display = v, *display_pass = &pass;
  }
  return true;
}

}  // namespace

// The picture comes from malloc and passes to the caller. Passes acquire views from step 6 on, so
// failures from there release them, while earlier failures return without touching them.
uint32_t* native_compositor_compose(NativeSourceCopy* copy, NativeCompositorViews* views) {
  // 1.
  if (copy->blocker.code) return nullptr;
  NativeCompositor k{};
  k.copy = copy;
  native_reference_init(&k.r, copy, nullptr, nullptr);
  k.r.views = views;
  const SourceCommitHeader& h = copy->header;
  const SemanticDisplayDescriptor& d = h.display;
  // 2.
  if (!h.identity.source_sequence || !native_retained_cache_fresh(h.identity)) {
    native_compositor_fail(&k, NATIVE_BLOCKER_STALE_HISTORY, 0);
    return nullptr;
  }
  // 3.
  if (d.display_disabled || !d.width || !d.height || !d.aspect_x || !d.aspect_y) {
    native_compositor_fail(&k, NATIVE_BLOCKER_INVALID_DISPLAY, 0);
    return nullptr;
  }
  // 4.
  if (!members_valid(&k)) return nullptr;
  // 5.
  const uint64_t count = uint64_t(copy->draws) + copy->ui_nodes + copy->surface_edges + copy->glyph_runs;
  // Sized for all items at once and reused by each pass. At least one element is requested because
  // malloc(0) may return null, which would look like a failed allocation.
  auto* items = static_cast<PassItem*>(malloc((count ? count : 1) * sizeof(PassItem)));
  if (!items) {
    native_compositor_fail(&k, NATIVE_BLOCKER_ALLOCATION, 0);
    return nullptr;
  }
  // 6.
  uint32_t executed = 0;
  NativeCompositorView* display = nullptr;
  const SourceCommitPass* display_pass = nullptr;
  for (uint32_t p = 0; p < copy->passes; ++p)
    if (!run_pass(&k, p, items, &executed, &display, &display_pass)) {
      free(items);
      native_compositor_views_release(views);
      return nullptr;
    }
  free(items);
  // 7.
  const bool one = display && display_pass && uintptr_t(display_pass) != 1;
  uint32_t* picture = one ? static_cast<uint32_t*>(malloc(uint64_t(d.width) * d.height * 4)) : nullptr;
  if (!picture) {
    native_compositor_fail(&k, one ? NATIVE_BLOCKER_ALLOCATION : NATIVE_BLOCKER_NO_DISPLAY_PASS, 0);
    native_compositor_views_release(views);
    return nullptr;
  }
  // 8.
  uint64_t non_black = 0;
  // Rows are copied out of the view's stride into a tightly packed picture. The count ignores
  // alpha, so 0xFF000000 is black and 0x00080000 is not.
  for (uint32_t y = 0; y < d.height; ++y) {
    const uint32_t* src = display->pixels + uint64_t(display_pass->y + y) * display->width + display_pass->x;
    memcpy(picture + uint64_t(y) * d.width, src, uint64_t(d.width) * 4);
    for (uint32_t x = 0; x < d.width; ++x) non_black += (src[x] & 0xFFFFFFu) != 0;
  }
  copy->non_black = non_black;
  copy->no_temporal_result = copy->ui_nodes || copy->glyph_runs || d.is_24bit || !h.source_continuity;
  copy->display_24bit = d.is_24bit;
  copy->target_width = d.width, copy->target_height = d.height;
  // Taken over the finished pixels, so equal pictures of equal size get equal keys whichever
  // passes made them.
  copy->content_key = native_image_digest(picture, uint64_t(d.width) * d.height * 4);
  return picture;
}

// A target with flag bit 0 clear and the display's size takes x and y unchanged. Others are
// shifted by the display's VRAM origin, and with the flag also by minus their own: display origin
// 320 and target origin 256 put x = 10 at column 74.
uint32_t* native_compositor_target_pixel(NativeCompositor* c, NativeCompositorView* view, int64_t x, int64_t y) {
  if (!view || !view->valid || !view->pixels) return nullptr;
  const ResourceDescriptor& desc = view->resource->view.descriptor;
  const SemanticDisplayDescriptor& d = c->copy->header.display;
  if ((desc.flags & 1u) || desc.width != d.width || desc.height != d.height) {
    x += d.vram_x, y += d.vram_y;
    if (desc.flags & 1u) {
      x -= desc.vram_x, y -= desc.vram_y;
      if (x < 0 || y < 0 || x >= desc.vram_width || y >= desc.vram_height) return nullptr;
    }
    if (x >= desc.width || y >= desc.height) return nullptr;
  }
  if (x < 0 || y < 0 || x >= view->width || y >= view->height) return nullptr;
  const NativeReferenceRenderer& r = c->r;
  if (x < r.window_x || y < r.window_y || x >= int64_t(r.window_x) + r.window_width ||
      y >= int64_t(r.window_y) + r.window_height)
    return nullptr;
  return view->pixels + uint64_t(y) * view->width + uint64_t(x);
}

// Must stay in step with native_compositor_target_pixel. It intersects the same bounds once per
// row: with shift 64 and a window covering columns 64 to 319 of a wider view, a request for [-5,
// 300) gives [0, 256), and pixel points at view column 64.
bool native_compositor_target_row(NativeCompositor* c, NativeCompositorView* view, int64_t y, int64_t x0, int64_t x1,
                                  int64_t* first, int64_t* end, uint32_t** pixel) {
  if (!view || !view->valid || !view->pixels) return false;
  const ResourceDescriptor& desc = view->resource->view.descriptor;
  const SemanticDisplayDescriptor& d = c->copy->header.display;
  // Each bound of target_pixel on the shifted column x + shift, as [lo, hi).
  int64_t shift = 0, lo = 0, hi = view->width;
  if ((desc.flags & 1u) || desc.width != d.width || desc.height != d.height) {
    shift = d.vram_x, y += d.vram_y;
    if (desc.flags & 1u) {
      shift -= desc.vram_x, y -= desc.vram_y;
      if (y < 0 || y >= desc.vram_height) return false;
      hi = std::min<int64_t>(hi, desc.vram_width);
    }
    if (y >= desc.height) return false;
    hi = std::min<int64_t>(hi, desc.width);
  }
  const NativeReferenceRenderer& r = c->r;
  if (y < 0 || y >= view->height || y < r.window_y || y >= int64_t(r.window_y) + r.window_height) return false;
  lo = std::max<int64_t>(lo, r.window_x), hi = std::min<int64_t>(hi, int64_t(r.window_x) + r.window_width);
  *first = std::max(x0, lo - shift), *end = std::min(x1, hi - shift);
  if (*first >= *end) return false;
  *pixel = view->pixels + uint64_t(y) * view->width + uint64_t(*first + shift);
  return true;
}

// A null views leaves the retained cache as it was.
void native_retained_cache_update(const NativeSourceCopy* copy, NativeCompositorViews* views) {
  if (views) native_retained_cache_store(copy->header.identity, views);
}
