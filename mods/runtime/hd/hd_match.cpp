// HD texture draw matching (see hd_match.h).
#include "mods/runtime/hd/hd_match.h"

#include <string.h>

#include "mods/runtime/hd/hd_pack.h"

namespace {

// Both ends are inclusive and lo never exceeds hi, so a range spans hi - lo + 1 texels.
struct Range {
  uint32_t lo, hi;
};

// A minimum above the maximum means the range runs past 255 and starts again at 0: 250 to 5
// becomes 250-255 and 0-5. Returns how many ranges were written; with 1, out[1] is left unset.
int ranges(uint8_t lo, uint8_t hi, Range out[2]) {
  if (lo <= hi) {
    out[0] = {lo, hi};
    return 1;
  }
  out[0] = {lo, 255};
  out[1] = {0, hi};
  return 2;
}

// Cuts every surviving piece of the upload out of the rectangle; the rectangle is covered once
// nothing remains. left and next are scratch lists owned by the caller, so their storage is reused
// from one candidate to the next.
bool covers(const HdTrackedUpload& u, const HdVramRect& r, std::vector<HdUploadPiece>& left,
            std::vector<HdUploadPiece>& next) {
  left.assign(1, HdUploadPiece{r.x, r.y, r.w, r.h, 0, 0});
  for (const HdUploadPiece& p : u.pieces) {
    const HdVramRect pr{p.x, p.y, p.w, p.h};
    next.clear();
    for (const HdUploadPiece& x : left) upload_piece_subtract(x, pr, next);
    left.swap(next);
    if (left.empty()) return true;
  }
  return false;
}

}  // namespace

// out is zeroed first, so every result other than 1 leaves it empty. out may be null when only the
// result matters.
int hd_texture_pack_match(HdTexturePack* pack, const HdTextureDraw* draw, HdTextureMatch* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!pack || !draw || draw->depth > 2 || !draw->vram || draw->vram_words < kHdVramWords) return -1;
  if (pack->uploads.empty()) return 0;
  // Texels per 16-bit VRAM word at this depth.
  const uint32_t div = draw->depth == 0 ? 4 : draw->depth == 1 ? 2 : 1;
  Range us[2], vs[2];
  const int nu = ranges(draw->u_min, draw->u_max, us), nv = ranges(draw->v_min, draw->v_max, vs);
  std::vector<HdUploadPiece> rects;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // Each end is divided before subtracting, because texels 3 to 4 at 4 bits touch two words
      // although they are only two texels. With page_x 64 and u 10 to 21, the words are 66 to 69:
      // x = 64 + 2, w = 5 - 2 + 1.
      const uint32_t x = draw->page_x + us[i].lo / div, w = us[i].hi / div - us[i].lo / div + 1;
      const uint32_t y = draw->page_y + vs[j].lo, h = vs[j].hi - vs[j].lo + 1;
      for (const HdUploadPiece& p : vram_rect_split(uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h)))
        rects.push_back(p);
    }
  if (rects.empty()) return -1;
  std::vector<uint64_t> ids;
  upload_index_collect(pack, rects, ids);
  if (ids.empty()) return 0;
  // Hashed once for all candidates, and only after the index has produced some. 15-bit draws use
  // palette hash 0.
  const uint32_t clut =
      draw->depth < 2 ? hd_texture_hash_clut(draw->vram, draw->vram_words, draw->clut_x, draw->clut_y, draw->depth)
                      : 0;
  const HdTrackedUpload* found = nullptr;
  const HdTextureEntry* entry = nullptr;
  std::vector<HdUploadPiece> left, next;
  for (const uint64_t id : ids) {
    const auto u = pack->uploads_by_id.find(id);
    if (u == pack->uploads_by_id.end()) continue;
    const auto e = pack->entries.find(hd_texture_key(u->second->texture_hash, clut));
    if (e == pack->entries.end()) continue;
    bool all = true;
    for (const HdUploadPiece& r : rects)
      if (!covers(*u->second, HdVramRect{r.x, r.y, r.w, r.h}, left, next)) {
        all = false;
        break;
      }
    if (!all) continue;
    // A second covering upload with a usable key ends the search, even when it has the same
    // texture hash as the first, since the offsets below must refer to one upload.
    if (e->second.ambiguous || found) return 2;
    found = u->second, entry = &e->second;
  }
  if (!found) return 0;
  // The path and name pointers handed out below point into the pack's entry and die with the pack.
  if (!out) return 1;
  *out = HdTextureMatch{entry->texture_hash, entry->palette_hash, entry->path.c_str(), entry->name.c_str(),
                        found->id,           found->width,        found->height,       0,
                        0};
  // Wrapped into the 1024 x 512 VRAM to find the piece holding the first texel. With ux 66 in a
  // piece at x 64 that came from src_x 8, u_offset is 66 - 64 + 8 = 10 words.
  const uint32_t ux = (draw->u_min / div + draw->page_x) & 0x3FF, vy = (draw->v_min + draw->page_y) & 0x1FF;
  for (const HdUploadPiece& p : found->pieces)
    if (ux >= p.x && ux < p.x + p.w && vy >= p.y && vy < p.y + p.h) {
      out->u_offset = uint16_t(ux - p.x + p.src_x);
      out->v_offset = uint16_t(vy - p.y + p.src_y);
      break;
    }
  return 1;
}

int hd_texture_pack_match_draw(HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out) {
  const uint8_t depth = (texpage >> 7) & 3;
  if (depth == 3) {
    if (out) memset(out, 0, sizeof *out);
    return -1;
  }
  // Example: texpage 0x95 has page bits 5 and 1 and depth bits 1, giving page_x 320, page_y 256
  // and an 8-bit draw.
  const HdTextureDraw draw{uint16_t((texpage & 0xF) * 64), uint16_t(((texpage >> 4) & 1) * 256), depth, u_min, u_max,
                           v_min, v_max, 0, clut_x, clut_y, 0, vram, vram_words};
  return hd_texture_pack_match(pack, &draw, out);
}
