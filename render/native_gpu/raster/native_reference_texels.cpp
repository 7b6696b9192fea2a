// Texels of a draw from the commit's resources rather than its VRAM words
// (see native_reference.h): images, indexed rows, 16-bit VRAM images and
// their CLUTs, with the descriptor's wrap modes.
#include <string.h>

#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/raster/native_reference.h"

namespace {

// Wraps c against n by mode: 1 clamp, 2 repeat, 3 mirror; false for another
// mode, a size of 0 or a coordinate still negative.
bool wrap(int64_t* c, int64_t n, uint32_t mode) {
  // Clamp only pulls in the upper end: a coordinate that starts below 0 stays negative in every
  // mode and fails at the final check.
  if (n <= 0) return false;
  switch (mode) {
    case 1:
      if (*c >= n) *c = n - 1;
      break;
    // The remainder keeps the sign of the dividend, so -1 with n = 8 stays -1 and is refused
    // rather than wrapped to 7.
    case 2: *c %= n; break;
    case 3: {
      if (n > 0x3FFFFFFF) return false;
      // One period is the row forwards and then backwards. With n = 4, coordinate 4 gives 8 - 4 -
      // 1 = 3, 5 gives 2, 7 gives 0, and 8 starts again at 0.
      int64_t r = *c % (2 * n);
      if (r >= n) r = 2 * n - r - 1;
      *c = r;
      break;
    }
    default: return false;
  }
  return *c >= 0;
}

// A 16-bit texel of e; `fitted`: e is known to be a valid view that fits
// its data, so it is not checked again.
bool read16(NativeReferenceRenderer* r, const NativeResourceEntry* e, int64_t x, int64_t y, uint16_t* out,
            bool fitted) {
  return fitted ? native_compositor_texel16_fitted(r, e, x, y, out) : native_compositor_texel16(r, e, x, y, out);
}

bool clut_colour(NativeReferenceRenderer* r, const RenderMaterial& m, const NativeResourceEntry* clut, uint32_t index,
                 uint16_t* out, bool fitted) {
  // With flag bit 0 the entry is addressed by VRAM position, so the material's CLUT origin is
  // added. Otherwise the entry is the palette itself and the index counts along its row 0.
  if (clut && (clut->view.descriptor.flags & 1u)) return read16(r, clut, m.clut_x + index, m.clut_y, out, fitted);
  if (clut) return read16(r, clut, index, 0, out, fitted);
  return native_compositor_texel16(r, nullptr, m.clut_x + index, m.clut_y, out);
}

bool resource_texel(NativeReferenceRenderer* r, const SourceCommitDraw& draw, const NativeResourceEntry* tex,
                    const NativeResourceEntry* clut, int32_t u, int32_t v, uint16_t* out, bool fitted);

}  // namespace

bool native_reference_resource_texel(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                     const NativeResourceEntry* tex, const NativeResourceEntry* clut, int32_t u,
                                     int32_t v, uint16_t* out) {
  return resource_texel(r, draw, tex, clut, u, v, out, false);
}

// `fitted` reaches both the kind 4 texture reads and the CLUT reads, so the caller must have
// established it for `tex` and `clut` alike.
bool native_reference_resource_texel_fitted(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                            const NativeResourceEntry* tex, const NativeResourceEntry* clut, int32_t u,
                                            int32_t v, uint16_t* out) {
  return resource_texel(r, draw, tex, clut, u, v, out, true);
}

namespace {

bool resource_texel(NativeReferenceRenderer* r, const SourceCommitDraw& draw, const NativeResourceEntry* tex,
                    const NativeResourceEntry* clut, int32_t u, int32_t v, uint16_t* out, bool fitted) {
  const RenderMaterial& m = native_draw_material(draw);
  if (!tex) {
    *out = native_reference_vram_texel(r->vram, m.page_x, m.page_y, m.clut_x, m.clut_y, m.color_depth, 0, 0, 0, 0, u, v);
    return r->vram != nullptr;
  }
  const ResourceDescriptor& d = tex->view.descriptor;
  int64_t x = u, y = v;
  switch (d.kind) {
    case 2:
    case 3: {
      NativeCompositorView* view = nullptr;
      if (!native_compositor_view_acquire(r, tex, NATIVE_BLOCKER_TEXTURE_RESOURCE, 0, true, &view)) return false;
      // Flag bit 0 places the view in VRAM: a page step is 64 columns or 256 rows, and the
      // descriptor's origin is taken off. With page_x 5, vram_x 300 and u 10, x becomes 10 + 320 -
      // 300 = 30. Outside the rectangle the read fails; nothing wraps.
      if (d.flags & 1u) {
        x += int64_t(m.page_x) * 64 - d.vram_x;
        y += int64_t(m.page_y) * 256 - d.vram_y;
        if (x < 0 || y < 0 || x >= d.vram_width || y >= d.vram_height) return false;
      } else if (!wrap(&x, d.width, d.code_a) || !wrap(&y, d.height, d.code_b)) {
        return false;
      }
      // The checks above used the descriptor's size; this one uses the acquired view's own, which
      // is what the index below relies on.
      if (x >= view->width || y >= view->height) return false;
      // A pixel whose top byte is 0 becomes texel 0. Any other keeps the upper five bits of each
      // colour byte and gets bit 15: 0xFF0000F8 becomes 0x801F.
      const uint32_t p = view->pixels[uint64_t(y) * view->width + uint64_t(x)];
      *out = p > 0xFFFFFFu ? uint16_t(((p >> 3) & 31) | ((p >> 11) & 31) << 5 | ((p >> 19) & 31) << 10 | 0x8000) : 0;
      return true;
    }
    case 5:
    case 6: {
      if (!wrap(&x, d.width, d.code_a) || !wrap(&y, d.height, d.code_b)) return false;
      // Rows are read straight from the entry's data, so it must hold `height` rows of `pitch`
      // bytes. Kind 5 packs two indices a byte, low half first: 0xA3 gives 3 at even x and 10 at
      // odd x.
      const uint8_t* row = tex->view.data + uint64_t(y) * d.pitch;
      const uint32_t index = d.kind == 5 ? (row[x / 2] >> ((x & 1) * 4)) & 15u : row[x];
      return clut_colour(r, m, clut, index, out, fitted);
    }
    case 4: {
      const int64_t row = int64_t(m.page_y) * 256 + v;
      if (m.color_depth == 2) return read16(r, tex, int64_t(m.page_x) * 64 + u, row, out, fitted);
      uint16_t word;
      // A word holds two 8-bit or four 4-bit indices, lowest bits first. With page_x 2, u 5 and
      // 4-bit indices, the column is 128 + 1 = 129 and the shift is 4.
      const int64_t column = int64_t(m.page_x) * 64 + (m.color_depth == 1 ? u / 2 : u / 4);
      if (!read16(r, tex, column, row, &word, fitted)) return false;
      const uint32_t index = m.color_depth == 1 ? (word >> ((u & 1) * 8)) & 0xFFu : (word >> ((u & 3) * 4)) & 15u;
      return clut_colour(r, m, clut, index, out, fitted);
    }
    default: return false;
  }
}

}  // namespace

bool native_reference_resource_texel_checked(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                             const NativeResourceEntry* tex, const NativeResourceEntry* clut,
                                             int32_t u, int32_t v, uint16_t* out) {
  // A null `tex` passes, since it means a read from VRAM. Only the texture is tested here; the
  // call below leaves `fitted` off, so the 16-bit reads still take the checking path.
  if (tex && (!tex->view_valid || !native_resource_descriptor_fits(tex))) return false;
  return native_reference_resource_texel(r, draw, tex, clut, u, v, out);
}
