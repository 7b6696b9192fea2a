// UI nodes and glyph runs drawn into the running pass: the clip resolved
// over the node tree, images, palette images and fill bars, glyphs from a
// font atlas, all through one image-rectangle drawer.
#include "render/native_gpu/compositor/native_ui.h"

#include <type_traits>

#include "render/native_gpu/compositor/native_compositor_sampler.h"

namespace {

// Draws a UI node or a glyph run into c->target in two stages: the parent chain gives a clip, then
// a rectangle is filled through it. Images and glyphs share the image drawer, and fill bars write
// their pixels directly. True means finished, including when clipping leaves nothing to draw,
// while false stops the caller after a failure. The image drawer keeps the last direct-colour view
// in c, so a series of draws from one image need not acquire it again. Coordinates are 64-bit
// throughout and rectangles are half open.
struct Rect {
  int64_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// A negative w or h gives an inverted rectangle, which intersect then reports as empty.
Rect rect_of(int64_t x, int64_t y, int64_t w, int64_t h) { return Rect{x, y, x + w, y + h}; }

// Narrows *a in place even when it returns false, so the result is usable only on true. Rectangles
// that merely touch count as empty: [0, 10) and [10, 20) give x0 = x1 = 10.
bool intersect(Rect* a, const Rect& b) {
  a->x0 = a->x0 > b.x0 ? a->x0 : b.x0, a->y0 = a->y0 > b.y0 ? a->y0 : b.y0;
  a->x1 = a->x1 < b.x1 ? a->x1 : b.x1, a->y1 = a->y1 < b.y1 ? a->y1 : b.y1;
  return a->x0 < a->x1 && a->y0 < a->y1;
}

bool palette_usable(const NativeResourceEntry* p) {
  return p && p->view_valid && native_resource_descriptor_fits(p) && p->view.kind == OD_RENDER_RESOURCE_VRAM_PALETTE &&
         p->view.descriptor.kind == 7;
}

const NativeResourceEntry* find(const NativeSourceCopy* c, const ResourceRef& r) {
  return native_copy_find_resource(c, r.identity_id, r.generation);
}

// Linear search in which the first node with the id wins; the pointer refers into the copy's own
// array.
const UiNode* node_by_id(const NativeSourceCopy* c, uint64_t id) {
  for (uint32_t i = 0; i < c->ui_nodes; ++i)
    if (c->ui_node[i].id == id) return &c->ui_node[i];
  return nullptr;
}

// Writes RGB over the pixel with alpha a, per channel
// (colour x a + target x (255 - a) + 127) / 255; the pixel's alpha byte
// stays. Red and blue are weighed together in 16-bit lanes, green apart:
// each lane's sum x stays below 65,535, where x / 255 is
// (x + (x >> 8) + 1) >> 8, and no lane carries into the next.
void blend_pixel(uint32_t* t, uint32_t rgb, uint32_t a) {
  if (a == 0) return;  // (target x 255 + 127) / 255 is the target
  const uint32_t target = *t, keep = target & 0xFF000000u;
  // The general formula gives the same result here, (colour x 255 + 127) / 255 being the colour;
  // this only skips the work.
  if (a == 255) {
    *t = keep | (rgb & 0xFFFFFFu);
    return;
  }
  // 0x7F007F adds the rounding 127 to both lanes at once. One channel traced: colour 200 over
  // target 100 at alpha 128 sums to 25,600 + 12,700 + 127 = 38,427, and (38,427 + 150 + 1) >> 8 is
  // 150, as 38,427 / 255 is.
  const uint32_t rb = (rgb & 0xFF00FFu) * a + (target & 0xFF00FFu) * (255 - a) + 0x7F007Fu;
  const uint32_t g = (rgb & 0xFF00u) * a + (target & 0xFF00u) * (255 - a) + 0x7F00u;
  *t = keep | (((rb + ((rb >> 8) & 0xFF00FFu) + 0x10001u) >> 8) & 0xFF00FFu) |
       (((g + ((g >> 8) & 0xFF00u) + 0x100u) >> 8) & 0xFF00u);
}

}  // namespace

// Walks from the node up to the root, narrowing one rectangle on the way. The node contributes
// only its own clip, if sized; an ancestor contributes its clip, or its bounds when it is an
// unsized mode 7. Other ancestors matter only for visibility.
int native_ui_resolve_clip(NativeCompositor* c, const UiNode& node, NativeUiClip* out) {
  *out = NativeUiClip{};
  Rect clip{};
  bool has = false;
  if (node.sized) clip = rect_of(node.clip_x, node.clip_y, node.clip_width, node.clip_height), has = true;
  const UiNode* n = &node;
  for (uint32_t steps = 0;; ++steps) {
    // Tested at every level, so one invisible ancestor hides the whole subtree. It comes before
    // the parent lookup: a hidden node gives 0 even if the chain above it is broken.
    if (!n->visible) return 0;
    if (n != &node) {
      Rect r{};
      bool take = true;
      if (n->sized) r = rect_of(n->clip_x, n->clip_y, n->clip_width, n->clip_height);
      else if (n->mode == 7) r = rect_of(n->x, n->y, n->width, n->height);
      else take = false;
      if (take) {
        // The first rectangle found is taken whole without going through intersect, so it may
        // itself be empty; the test below catches that.
        if (!has) clip = r, has = true;
        else if (!intersect(&clip, r)) return 0;
      }
    }
    if (has && (clip.x0 >= clip.x1 || clip.y0 >= clip.y1 || clip.x1 >= (int64_t(1) << 31) ||
                clip.y1 >= (int64_t(1) << 31)))
      return 0;
    if (n->parent_id == 0) break;
    // A chain without a loop visits at most ui_nodes nodes. With 3 nodes the steps are 0, 1 and 2,
    // so wanting yet another parent at step 3 proves a loop.
    if (steps >= c->copy->ui_nodes) return -1;
    n = node_by_id(c->copy, n->parent_id);
    if (!n) return -1;
  }
  // Without any clip the rectangle stays all zeros, which means unclipped and not empty; callers
  // must test has first.
  out->has = has;
  out->x = clip.x0, out->y = clip.y0, out->w = clip.x1 - clip.x0, out->h = clip.y1 - clip.y0;
  return 1;
}

// Nearest-texel drawing: each target pixel maps back to one source texel, which is tinted and
// blended. The image and palette are checked before clipping, so a bad resource is reported even
// when the rectangle lies off the display; only an empty w or h returns earlier.
bool native_ui_draw_image(NativeCompositor* c, const NativeResourceEntry* image, const NativeResourceEntry* palette,
                          int64_t x, int64_t y, int64_t w, int64_t h, const NativeUiClip& clip, uint32_t tint,
                          uint32_t index, const uint64_t* coords, uint32_t palette_row) {
  const ResourceRef none{};
  // 1.
  if (w <= 0 || h <= 0) return true;
  if (x + w > int64_t(INT32_MAX) || y + h > int64_t(INT32_MAX) || x + w < INT32_MIN || y + h < INT32_MIN)
    return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index);
  // 2.
  const ResourceRef& image_ref = image ? image->ref.ref : none;
  if (!image || !image->view_valid || !native_resource_descriptor_fits(image))
    return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &image_ref);
  const ResourceDescriptor& d = image->view.descriptor;
  // Source edges are texels in 16.16, so a 64-wide image has right = 64 << 16 = 4,194,304.
  uint64_t left = 0, top = 0, right = uint64_t(d.width) << 16, bottom = uint64_t(d.height) << 16;
  if (coords) left = coords[0], top = coords[1], right = coords[2], bottom = coords[3];
  // A non-empty rectangle inside the image keeps right - left from wrapping and every tu below
  // d.width. The indexed loop has no test of tu and relies on this.
  if (!(left < right && right <= (uint64_t(d.width) << 16) && top < bottom && bottom <= (uint64_t(d.height) << 16)))
    return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &image_ref);
  // 3.
  const bool indexed = d.kind == 5 || d.kind == 6;
  const ResourceRef& palette_ref = palette ? palette->ref.ref : none;
  uint64_t entry_start = 0;
  NativeCompositorView* view = nullptr;
  if (indexed) {
    if (!palette_usable(palette)) return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &palette_ref);
    if (coords) {
      // One palette row is 16 entries for kind 5 and 256 for kind 6. Row 3 of kind 5 covers
      // entries 48 to 63, so the palette must hold at least 64, whichever indices the image uses.
      const uint64_t per_row = d.kind == 5 ? 16 : 256;
      entry_start = uint64_t(palette_row) * per_row;
      const uint64_t entries = uint64_t(palette->view.descriptor.width) * palette->view.descriptor.height;
      if (entry_start + per_row > entries)
        return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &palette_ref);
    } else if (palette_row) {
      return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &palette_ref);
    }
  } else {
    if (palette_row) return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &image_ref);
    // Consecutive glyphs from one atlas take the kept view; acquiring happens again only when the
    // image changes or the kept view is invalid or has no pixels.
    view = c->drawn_entry == image ? c->drawn_view : nullptr;
    if (!view || !view->valid || !view->pixels) {
      if (!native_compositor_view_acquire(&c->r, image, NATIVE_BLOCKER_UI_RESOURCE, index, true, &view)) return false;
      c->drawn_entry = image, c->drawn_view = view;
    }
  }
  // 4.
  Rect area = rect_of(x, y, w, h);
  if (clip.has) {
    if (clip.x + clip.w > int64_t(INT32_MAX) || clip.y + clip.h > int64_t(INT32_MAX))
      return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index);
    if (!intersect(&area, rect_of(clip.x, clip.y, clip.w, clip.h))) return true;
  }
  const SemanticDisplayDescriptor& disp = c->copy->header.display;
  if (!intersect(&area, rect_of(0, 0, disp.width, disp.height))) return true;
  // 5. Row by row over the run of target pixels; tu steps by the quotient
  // and remainder of (right - left) / w, as exact as the division per pixel
  // while the products cannot overflow.
  const uint32_t tint_a = tint >> 24;
  const bool white = (tint & 0xFFFFFFu) == 0xFFFFFFu;  // texel x 255 / 255 is the texel
  const uint32_t pw = indexed ? palette->view.descriptor.width : 1;
  // span is the largest offset from x that gets multiplied by du, so testing it covers the whole
  // row. Clipping moves area, not x, so offsets still count from the unclipped left edge.
  const uint64_t du = right - left, span = uint64_t(area.x1 - 1 - x);
  const bool stepped = span == 0 || du <= UINT64_MAX / span;
  // Five texels over w = 3: du = 327,680, step_q = 109,226, step_r = 2. q runs 0, 109,226, then
  // 218,452 plus a carry of 1 as r reaches 4, which selects texels 0, 1 and 3.
  const uint64_t step_q = du / uint64_t(w), step_r = du % uint64_t(w);
  const bool palette_placed = indexed && (palette->view.descriptor.flags & 1u);
  // Palette colours already read, by image index.
  uint16_t known_colour[256];
  // One bit per image index, index 200 being bit 8 of word 3. known_colour starts uninitialised,
  // so an entry may be read only once its bit is set. The cache lasts one call because the palette
  // row is fixed for that long.
  uint64_t known[4] = {0, 0, 0, 0};
  for (int64_t py = area.y0; py < area.y1; ++py) {
    // Measured from the unclipped y, so clipping cuts the picture without shifting it. An 8-texel
    // source over h = 16 reads texel row 2 at offset 5.
    const uint64_t tv = (top + (bottom - top) * uint64_t(py - y) / uint64_t(h)) >> 16;
    int64_t first = 0, end = 0;
    uint32_t* t = nullptr;
    if (!native_compositor_target_row(c, c->target, py, area.x0, area.x1, &first, &end, &t)) continue;
    // Starts at first, the column that t points to, rather than at area.x0, so source and target
    // stay in step.
    uint64_t q = du * uint64_t(first - x) / uint64_t(w), r = du * uint64_t(first - x) % uint64_t(w);
    const uint8_t* row = indexed ? image->view.data + tv * d.pitch : nullptr;
    // A direct row outside the view draws nothing.
    const uint32_t* line = !indexed && tv < view->height ? view->pixels + tv * view->width : nullptr;
    if (!indexed && !line) continue;
    // The pixels of the row, with the image's kind fixed for the loop.
    auto run = [&](auto indexed_row) -> bool {
      for (int64_t px = first; px < end; ++px, ++t) {
        const uint64_t tu = (left + q) >> 16;
        uint32_t texel = 0, a = 0;
        if constexpr (decltype(indexed_row)::value) {
          // Kind 5 packs two texels per byte, the even one in the low nibble: byte 0xA3 holds 3,
          // then 10.
          const uint32_t i = d.kind == 5 ? ((tu & 1) ? row[tu / 2] >> 4 : row[tu / 2] & 15u) : row[tu];
          uint16_t colour = 0;
          if (known[i >> 6] >> (i & 63) & 1) {
            colour = known_colour[i];
          } else {
            // With coords, entries are numbered across the palette's full width: entry 40 in a
            // 16-wide palette is column 8 of row 2. Without coords the index is simply a column of
            // row 0.
            const uint64_t number = coords ? entry_start + i : i;
            const int64_t ex = coords ? int64_t(number % pw) : int64_t(i), ey = coords ? int64_t(number / pw) : 0;
            const bool read = palette_placed ? native_compositor_texel16(&c->r, palette, ex, ey, &colour)
                                             : native_compositor_texel16_validated(&c->r, palette, ex, ey, &colour);
            if (!read) return false;
            known_colour[i] = colour, known[i >> 6] |= 1ull << (i & 63);
          }
          // Palette colour 0 leaves a at 0 and is not drawn. Any other colour is opaque whatever
          // its mask bit, so its alpha is the tint's.
          if (colour != 0) {
            texel = native_colour_from_console(colour) | 0xFF000000u;
            a = 255u * tint_a / 255u;
          }
        } else if (tu < view->width) {
          texel = line[tu];
          // Kinds 4 and 7 are all or nothing: a texel is skipped only when its alpha and the upper
          // five bits of each channel are zero. Elsewhere the alphas multiply, 128 with 128 giving
          // 64.
          if (d.kind == 4 || d.kind == 7) a = (texel >> 24) || (texel & 0xF8F8F8u) ? tint_a : 0;
          else a = (texel >> 24) * tint_a / 255u;
        }
        if (a != 0) {
          uint32_t rgb = texel & 0xFFFFFFu;
          if (!white) {
            rgb = 0;
            for (int s = 0; s < 24; s += 8) rgb |= (((texel >> s) & 255u) * ((tint >> s) & 255u) / 255u) << s;
          }
          blend_pixel(t, rgb, a);
        }
        // The step has to run for undrawn pixels too, or the rest of the row would sample from the
        // wrong place.
        if (stepped) {
          q += step_q, r += step_r;
          if (r >= uint64_t(w)) r -= uint64_t(w), ++q;
        } else {
          q = du * uint64_t(px + 1 - x) / uint64_t(w);
        }
      }
      return true;
    };
    if (!indexed) run(std::false_type{});
    else if (!run(std::true_type{}))
      return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &palette_ref);
  }
  return true;
}

// The clip is resolved before the mode and reserved word are checked, so a hidden or clipped-away
// node is passed over whatever those hold.
bool native_ui_run_node(NativeCompositor* c, uint32_t index) {
  const UiNode& n = c->copy->ui_node[index];
  NativeUiClip clip{};
  const int drawable = native_ui_resolve_clip(c, n, &clip);
  // 1.
  if (drawable == 0) return true;
  if (drawable < 0) return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index);
  // 2.
  if (n.reserved != 0 || n.mode > 9) return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index);
  if (n.mode == 9)
    return native_blocker_set(&c->copy->blocker, NATIVE_BLOCKER_UI_SEMANTICS, index,
                              uint64_t(n.owner) | uint64_t(n.owner_word) << 32, n.owner_key);
  // These modes draw nothing themselves; mode 7 still clips its descendants in
  // native_ui_resolve_clip.
  if (n.mode == 0 || n.mode >= 6) return true;
  // 3.
  if (const NativeResourceEntry* image = find(c->copy, n.image)) {
    const NativeResourceEntry* palette = n.palette.identity_id ? find(c->copy, n.palette) : nullptr;
    if (!native_ui_draw_image(c, image, palette, n.x, n.y, n.width, n.height, clip, n.tint, index, nullptr, 0))
      return false;
    ++c->copy->ui_draws;
    return true;
  }
  // 4.
  if (n.mode == 5) {
    const int64_t value = int64_t(n.bar_value), maximum = int64_t(n.bar_maximum);
    // Checked first because maximum is the divisor below.
    if (maximum <= 0) return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &n.image);
    if (value < 0 || n.width < 0 || n.height < 0) return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index);
    // The value is capped at the maximum and the quotient rounds down: 30 of 40 over a width of
    // 100 fills 75, and 1 of 3 over 10 fills 3. A result of 0 draws nothing.
    const int64_t filled = int64_t(n.width) * (value < maximum ? value : maximum) / maximum;
    Rect area = rect_of(n.x, n.y, filled, n.height);
    const SemanticDisplayDescriptor& d = c->copy->header.display;
    if ((!clip.has || intersect(&area, rect_of(clip.x, clip.y, clip.w, clip.h))) &&
        intersect(&area, rect_of(0, 0, d.width, d.height)))
      for (int64_t y = area.y0; y < area.y1; ++y) {
        int64_t first = 0, end = 0;
        uint32_t* t = nullptr;
        if (native_compositor_target_row(c, c->target, y, area.x0, area.x1, &first, &end, &t))
          for (int64_t x = first; x < end; ++x, ++t) blend_pixel(t, n.tint, n.tint >> 24);
      }
    ++c->copy->ui_draws;
    return true;
  }
  // 5.
  return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &n.image);
}

// Unlike a node, a run has its atlas, record, node and palette checked before visibility, so a
// broken run fails even when hidden. Placements are checked one at a time as they are drawn;
// glyphs before a bad one are already in the target.
bool native_ui_run_glyphs(NativeCompositor* c, uint32_t index) {
  const NativeSourceCopy* copy = c->copy;
  const UiGlyphRun& run = copy->glyph_run[index];
  // 1.
  const NativeResourceEntry* atlas = find(copy, run.font);
  if (!atlas) return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &run.font);
  // The sum is taken in 64 bits so that a large first_placement cannot wrap round and pass the
  // test.
  if (run.reserved != 0 || uint64_t(run.first_placement) + run.placement_count > copy->glyph_placements ||
      run.glyph_count < run.glyph_floor)
    return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index, &run.font);
  // 2.
  const UiNode* node = node_by_id(copy, run.node_id);
  if (!node) return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index, &run.font);
  const NativeResourceEntry* palette = nullptr;
  if (node->palette.identity_id) {
    palette = find(copy, node->palette);
    if (!palette) return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index, &node->palette);
  }
  // 3.
  NativeUiClip clip{};
  const int drawable = native_ui_resolve_clip(c, *node, &clip);
  if (drawable == 0) return true;
  if (drawable < 0) return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index, &run.font);
  if (clip.has) {
    // The run's own rectangle narrows the node's clip, or becomes the clip when the node has none.
    if (run.sized) {
      Rect r = rect_of(clip.x, clip.y, clip.w, clip.h);
      if (!intersect(&r, rect_of(run.x, run.y, run.width, run.height))) return true;
      clip = NativeUiClip{true, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    }
  } else if (run.sized) {
    clip = NativeUiClip{true, run.x, run.y, run.width, run.height};
  }
  // 4.
  for (uint32_t k = 0; k < run.placement_count; ++k) {
    const uint32_t p_index = run.first_placement + k;
    const SourceCommitUiGlyphPlacement& p = copy->glyph_placement[p_index];
    if (p.run_id != run.id || p.layer > 1 || p.glyph_index >= run.glyph_count)
      return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index, &run.font);
    // Indices from glyph_floor up to glyph_count are valid but neither drawn nor counted. With a
    // floor of 8 and a count of 10, glyphs 8 and 9 are skipped and 10 fails above.
    if (p.glyph_index >= run.glyph_floor) continue;
    const uint64_t coords[4] = {p.u_start, p.v_start, p.u_end, p.v_end};
    if (!native_ui_draw_image(c, atlas, palette, p.x, p.y, p.width, p.height, clip, p.tint, index, coords,
                              p.palette_index))
      return native_compositor_fail(c, NATIVE_BLOCKER_INVALID_RECORD, index, &run.font);
    ++c->copy->glyphs_drawn;
  }
  return true;
}
