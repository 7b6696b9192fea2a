// VRAM upload tracking (see hd_tracking.h). The id map points into the
// uploads vector, so every change of that vector is followed by
// upload_index_rebuild.
#include "mods/runtime/hd/hd_tracking.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <unordered_set>

#include "mods/runtime/hd/hd_pack.h"

namespace {

bool rect_empty(const HdVramRect& r) { return r.w == 0 || r.h == 0; }

// Callers start from a zero rectangle and fold boxes into it, which is how a union and the pack's
// tracked_bounds are built.
void rect_grow(HdVramRect& acc, const HdVramRect& r) {
  // Without this case, growing from the zero rectangle would stretch the result to the corner (0,
  // 0).
  if (rect_empty(acc)) {
    acc = r;
    return;
  }
  // Example: acc {10, 0, 4, 4} and r {20, 2, 4, 4} span x 10..24 and y 0..6, giving {10, 0, 14,
  // 6}.
  const uint32_t x0 = std::min(acc.x, r.x), y0 = std::min(acc.y, r.y);
  const uint32_t x1 = std::max(acc.x + acc.w, r.x + r.w), y1 = std::max(acc.y + acc.h, r.y + r.h);
  acc = HdVramRect{x0, y0, x1 - x0, y1 - y0};
}

HdVramRect rect_of(const HdUploadPiece& p) { return HdVramRect{p.x, p.y, p.w, p.h}; }

// Stores the address of u, so u must be an element of pack->uploads that stays put until the next
// rebuild. u.cells must be empty on entry because cells are appended to it.
void index_add(HdTexturePack* pack, HdTrackedUpload& u) {
  if (u.pieces.empty() || rect_empty(u.bounds)) return;
  pack->uploads_by_id[u.id] = &u;
  const HdVramRect& b = u.bounds;
  // The -1 turns the half-open edge into the last covered word: x 60, w 10 ends at word 69 and
  // takes columns 1 and 2, while x 32, w 32 ends at 63 and takes column 1 alone.
  const uint32_t bx0 = b.x >> 5, bx1 = std::min((b.x + b.w - 1) >> 5, kHdCellColumns - 1);
  const uint32_t by0 = b.y >> 5, by1 = std::min((b.y + b.h - 1) >> 5, kHdCellRows - 1);
  // The box can cover cells that no piece touches, so a cell hit is only a candidate and needs a
  // rectangle test afterwards.
  for (uint32_t by = by0; by <= by1; ++by)
    for (uint32_t bx = bx0; bx <= bx1; ++bx) {
      const uint32_t cell = upload_index_cell(bx, by);
      pack->upload_cells[cell].push_back(u.id);
      u.cells.push_back(uint16_t(cell));
    }
}

// Works from the cells recorded by index_add, not from u.bounds, because invalidate has already
// changed the bounds when it calls this. Cells computed from the new bounds would leave stale ids
// in the old ones.
void index_remove(HdTexturePack* pack, HdTrackedUpload& u) {
  for (const uint16_t cell : u.cells) std::erase(pack->upload_cells[cell], u.id);
  u.cells.clear();
  pack->uploads_by_id.erase(u.id);
}

// Tests each pair once, so the cost grows with the square of the piece count whatever the size of
// the pieces.
bool pieces_overlap_pairwise(const std::vector<HdUploadPiece>& pieces) {
  for (size_t i = 1; i < pieces.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (vram_rect_meet(rect_of(pieces[i]), rect_of(pieces[j]))) return true;
  return false;
}

// Marks the words of each piece with the record's stamp; a word already
// stamped is an overlap. Costs the covered area, which a record without
// overlaps keeps within VRAM.
bool pieces_overlap_stamped(const std::vector<HdUploadPiece>& pieces, std::vector<uint32_t>& stamps,
                            uint32_t stamp) {
  // The buffer is allocated on first use and shared by all records of one parse. Stamps must be
  // nonzero and differ per record, so that neither the zero fill nor an earlier record's marks
  // count as an overlap.
  if (stamps.empty()) stamps.assign(kHdVramWords, 0);
  for (const HdUploadPiece& p : pieces)
    for (uint32_t y = p.y; y < p.y + p.h; ++y)
      for (uint32_t x = p.x; x < p.x + p.w; ++x) {
        uint32_t& s = stamps[size_t(y) * 1024 + x];
        if (s == stamp) return true;
        s = stamp;
      }
  return false;
}

// Checks that a piece lies inside VRAM and that its source part lies inside the width x height
// image.
bool piece_valid(const HdUploadPiece& p, uint32_t width, uint32_t height) {
  // The order matters: p.x <= 1023 is tested before 1024 - p.x, and p.src_x < width before width -
  // p.src_x, so the unsigned subtractions cannot wrap. With width 64 and src_x 60, w may be at
  // most 4.
  return p.w && p.h && p.x <= 1023 && p.y <= 511 && p.w <= 1024 - p.x && p.h <= 512 - p.y && p.src_x < width &&
         p.src_y < height && p.w <= width - p.src_x && p.h <= height - p.src_y;
}

struct Reader {
  // p and left move together: left bytes remain readable at p.
  const uint8_t* p;
  uint64_t left;
  bool take(void* out, uint64_t n) {
    // A short read consumes nothing and leaves the output untouched.
    if (left < n) return false;
    memcpy(out, p, n);
    p += n, left -= n;
    return true;
  }
};

// The type argument fixes the width of the field in the byte stream, so callers spell it out
// instead of letting it be deduced.
template <typename T>
void put(std::vector<uint8_t>& out, T v) {
  const size_t at = out.size();
  out.resize(at + sizeof v);
  memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

std::vector<HdUploadPiece> vram_rect_split(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  std::vector<HdUploadPiece> out;
  // Subtracting 1 in 16 bits turns 0 into 65535, so one comparison rejects both zero and oversized
  // values.
  if (uint16_t(w - 1) >= 1024 || uint16_t(h - 1) >= 512) return out;
  const uint32_t px = x & 0x3FF, py = y & 0x1FF;
  // Example: x 1000, y 500, w 48, h 20 gives w1 24 and h1 12. The four pieces are 24x12 at (1000,
  // 500), 24x12 at (0, 500) with src_x 24, 24x8 at (1000, 0) with src_y 12, and 24x8 at (0, 0)
  // with both offsets.
  const uint32_t w1 = std::min<uint32_t>(w, 1024 - px), h1 = std::min<uint32_t>(h, 512 - py);
  out.push_back({px, py, w1, h1, 0, 0});
  if (w > w1) out.push_back({0, py, w - w1, h1, w1, 0});
  if (h > h1) {
    out.push_back({px, 0, w1, h - h1, 0, h1});
    if (w > w1) out.push_back({0, 0, w - w1, h - h1, w1, h1});
  }
  return out;
}

// An empty list gives the zero rectangle, which rect_empty recognises.
HdVramRect vram_rect_union(const std::vector<HdUploadPiece>& pieces) {
  HdVramRect acc{};
  for (const HdUploadPiece& p : pieces) rect_grow(acc, rect_of(p));
  return acc;
}

// Rectangles that merely share an edge do not meet: x 0..10 and x 10..20 fail the test 10 < 10.
bool vram_rect_meet(const HdVramRect& a, const HdVramRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Appends to out without clearing it, so a caller can collect the remains of several pieces in one
// vector.
void upload_piece_subtract(const HdUploadPiece& p, const HdVramRect& r, std::vector<HdUploadPiece>& out) {
  if (!vram_rect_meet(rect_of(p), r)) {
    out.push_back(p);
    return;
  }
  // The intersection is not empty here, since the rectangles meet; that keeps the sizes below from
  // wrapping.
  const uint32_t ix0 = std::max(p.x, r.x), ix1 = std::min(p.x + p.w, r.x + r.w);
  const uint32_t iy0 = std::max(p.y, r.y), iy1 = std::min(p.y + p.h, r.y + r.h);
  // Top and bottom take the full width, left and right only the rows between, so the parts never
  // overlap. Cutting {4, 4, 2, 2} out of a 10x10 piece at (0, 0) leaves 10x4, 10x4, 4x2 and 4x2
  // words: 96 of 100.
  const HdUploadPiece parts[4] = {
      {p.x, p.y, p.w, iy0 - p.y, p.src_x, p.src_y},
      {p.x, iy1, p.w, p.y + p.h - iy1, p.src_x, p.src_y + iy1 - p.y},
      {p.x, iy0, ix0 - p.x, iy1 - iy0, p.src_x, p.src_y + iy0 - p.y},
      {ix1, iy0, p.x + p.w - ix1, iy1 - iy0, p.src_x + ix1 - p.x, p.src_y + iy0 - p.y},
  };
  // Parts of zero size are dropped, so a piece fully covered by r adds nothing.
  for (const HdUploadPiece& part : parts)
    if (part.w && part.h) out.push_back(part);
}

// Leaves tracked_bounds alone; the caller has to reset it, as hd_texture_pack_reset_tracking does.
void upload_index_clear(HdTexturePack* pack) {
  for (auto& cell : pack->upload_cells) cell.clear();
  pack->uploads_by_id.clear();
  for (HdTrackedUpload& u : pack->uploads) u.cells.clear();
}

// Needed after records are added, erased or swapped in, because the id map holds their addresses.
// It also shrinks tracked_bounds to what the records still cover.
void upload_index_rebuild(HdTexturePack* pack) {
  for (auto& cell : pack->upload_cells) cell.clear();
  pack->uploads_by_id.clear();
  pack->tracked_bounds = HdVramRect{};
  for (HdTrackedUpload& u : pack->uploads) {
    u.cells.clear();
    index_add(pack, u);
    rect_grow(pack->tracked_bounds, u.bounds);
  }
}

void upload_index_collect(const HdTexturePack* pack, const std::vector<HdUploadPiece>& rects,
                          std::vector<uint64_t>& ids) {
  ids.clear();
  for (const HdUploadPiece& r : rects) {
    if (!r.w || !r.h) continue;
    const uint32_t bx0 = r.x >> 5, bx1 = std::min((r.x + r.w - 1) >> 5, kHdCellColumns - 1);
    const uint32_t by0 = r.y >> 5, by1 = std::min((r.y + r.h - 1) >> 5, kHdCellRows - 1);
    for (uint32_t by = by0; by <= by1; ++by)
      for (uint32_t bx = bx0; bx <= bx1; ++bx) {
        const auto& cell = pack->upload_cells[upload_index_cell(bx, by)];
        ids.insert(ids.end(), cell.begin(), cell.end());
      }
  }
  // A record spanning several cells was collected once per cell; sorting brings the repeats
  // together for unique.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Cuts the rectangle out of every tracked upload it touches and drops the records left without
// pieces.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  if (uint16_t(w - 1) >= 1024 || !pack || uint16_t(h - 1) >= 512 || rect_empty(pack->tracked_bounds)) return;
  // Quick exit for writes away from all tracked data. A wrapping rectangle skips it, since its
  // plain x + w would describe an area outside VRAM. tracked_bounds may be larger than the live
  // pieces, which costs a lookup but misses nothing.
  if (x + w <= 1024 && y + h <= 512 && !vram_rect_meet(HdVramRect{x, y, w, h}, pack->tracked_bounds)) return;
  const std::vector<HdUploadPiece> rects = vram_rect_split(x, y, w, h);
  std::vector<uint64_t> ids;
  upload_index_collect(pack, rects, ids);
  std::vector<HdUploadPiece> kept;
  for (const uint64_t id : ids) {
    const auto it = pack->uploads_by_id.find(id);
    if (it == pack->uploads_by_id.end()) continue;
    HdTrackedUpload& u = *it->second;
    for (const HdUploadPiece& q : rects) {
      const HdVramRect qr = rect_of(q);
      // The bounds are read again for each rectangle, as the previous one may have shrunk them. A
      // record already emptied has zero bounds and meets nothing.
      if (!vram_rect_meet(u.bounds, qr)) continue;
      kept.clear();
      for (const HdUploadPiece& p : u.pieces) upload_piece_subtract(p, qr, kept);
      u.pieces.swap(kept);
      u.bounds = vram_rect_union(u.pieces);
      // Moves the record to the cells of its smaller box. The vector itself has not changed yet,
      // so the stored addresses still hold.
      index_remove(pack, u);
      if (!u.pieces.empty()) index_add(pack, u);
    }
  }
  const size_t before = pack->uploads.size();
  // Erasing waits until the loop is over because it shifts the records that uploads_by_id points
  // to.
  std::erase_if(pack->uploads, [](const HdTrackedUpload& u) { return u.pieces.empty(); });
  if (pack->uploads.size() != before) upload_index_rebuild(pack);
}

// Returns 0 for rejected arguments and 1 for an accepted upload, even when its hash is not one of
// the pack's textures and nothing gets tracked.
int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t* words, uint64_t count, uint32_t* out_hash) {
  if (out_hash) *out_hash = 0;
  if (!pack || !words || uint16_t(w - 1) > 1023 || uint16_t(h - 1) > 511 || count < uint64_t(w) * h) return 0;
  const uint32_t hash = hd_texture_crc32_words_le(words, size_t(w) * h);
  // Any accepted upload overwrites VRAM, so older records are cut before the hash is looked up.
  // This also keeps the new pieces from overlapping existing ones.
  hd_texture_pack_invalidate(pack, x, y, w, h);
  if (out_hash) *out_hash = hash;
  if (!pack->palettes_by_texture.count(hash)) return 1;
  HdTrackedUpload u{};
  u.id = pack->next_upload_id++;
  u.texture_hash = hash;
  u.width = w, u.height = h;
  u.pieces = vram_rect_split(x, y, w, h);
  u.bounds = vram_rect_union(u.pieces);
  rect_grow(pack->tracked_bounds, u.bounds);
  pack->uploads.push_back(std::move(u));
  upload_index_rebuild(pack);
  return 1;
}

void hd_texture_pack_track_copy(HdTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x, uint16_t dst_y,
                                uint16_t w, uint16_t h) {
  if (uint16_t(w - 1) > 1023 || !pack || uint16_t(h - 1) > 511) return;
  const uint32_t sx = src_x & 0x3FF, sy = src_y & 0x1FF, dx = dst_x & 0x3FF, dy = dst_y & 0x1FF;
  struct Moved {
    uint64_t id;
    uint32_t hash;
    uint16_t width, height;
    HdUploadPiece piece;
  };
  // Filled before the invalidation below, because source and destination may overlap and the cut
  // would remove pieces that still have to be moved.
  std::vector<Moved> moved;
  // A copy that wraps at either end moves no pieces; it only invalidates its destination.
  if (sx + w <= 1024 && sy + h <= 512 && dx + w <= 1024 && dy + h <= 512 && !pack->uploads.empty()) {
    const HdVramRect src{sx, sy, w, h};
    for (const HdTrackedUpload& u : pack->uploads) {
      if (!vram_rect_meet(u.bounds, src)) continue;
      for (const HdUploadPiece& p : u.pieces) {
        if (!vram_rect_meet(rect_of(p), src)) continue;
        const uint32_t ix0 = std::max(p.x, sx), ix1 = std::min(p.x + p.w, sx + w);
        const uint32_t iy0 = std::max(p.y, sy), iy1 = std::min(p.y + p.h, sy + h);
        // Example: a piece at x 100 with w 32 and src_x 0, copied from sx 110 with w 10 to dx 500,
        // becomes x 500, w 10, src_x 10.
        moved.push_back({u.id, u.texture_hash, u.width, u.height,
                         {ix0 + dx - sx, iy0 + dy - sy, ix1 - ix0, iy1 - iy0, p.src_x + ix0 - p.x,
                          p.src_y + iy0 - p.y}});
      }
    }
  }
  hd_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
  for (const Moved& m : moved) {
    auto it = std::find_if(pack->uploads.begin(), pack->uploads.end(),
                           [&](const HdTrackedUpload& u) { return u.id == m.id; });
    // The invalidation can have erased the source record, when the copy covered its last pieces.
    // It is then recreated with its old id, hash and size.
    if (it == pack->uploads.end()) {
      HdTrackedUpload u{};
      u.id = m.id, u.texture_hash = m.hash, u.width = m.width, u.height = m.height;
      pack->uploads.push_back(std::move(u));
      it = pack->uploads.end() - 1;
    }
    // The destination was cleared first and the source pieces were disjoint, so the added pieces
    // overlap none of the record's others.
    it->pieces.push_back(m.piece);
    it->bounds = vram_rect_union(it->pieces);
  }
  if (!moved.empty()) upload_index_rebuild(pack);
}

// next_upload_id is kept, so ids given out before the reset are not reused after it.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
  if (!pack) return;
  pack->uploads.clear();
  upload_index_clear(pack);
  pack->tracked_bounds = HdVramRect{};
}

uint64_t hd_texture_pack_tracking_upload_count(HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

// Checks the whole state before writing any of it; on failure the outputs stay null and 0. A null
// pack saves a valid empty state with next id 1.
int hd_texture_pack_tracking_state_save(HdTexturePack* pack, void** out_bytes, uint64_t* out_size) {
  if (!out_bytes || !out_size) return 0;
  *out_bytes = nullptr, *out_size = 0;
  const uint64_t next_id = pack ? pack->next_upload_id : 1;
  const std::vector<HdTrackedUpload> none;
  const std::vector<HdTrackedUpload>& uploads = pack ? pack->uploads : none;
  if (next_id == 0 || uploads.size() > kHdStateMaxRecords) return 0;
  uint64_t pieces = 0;
  for (const HdTrackedUpload& u : uploads) {
    if (u.id == 0 || u.id >= next_id || u.width == 0 || u.width > 1024 || u.height == 0 || u.height > 512 ||
        u.pieces.empty())
      return 0;
    pieces += u.pieces.size();
    if (pieces > kHdStateMaxPieces) return 0;
    for (const HdUploadPiece& p : u.pieces)
      if (!piece_valid(p, u.width, u.height)) return 0;
  }
  // One upload with two pieces takes 24 + 20 + 24 = 68 bytes.
  const uint64_t size = 24 + 20 * uploads.size() + 12 * pieces;
  if (size > kHdStateMaxBytes) return 0;
  std::vector<uint8_t> out;
  out.reserve(size);
  out.insert(out.end(), {'H', 'D', 'T', '1'});
  put<uint32_t>(out, 1);
  put<uint64_t>(out, next_id);
  put<uint32_t>(out, uint32_t(uploads.size()));
  put<uint32_t>(out, 0);
  for (const HdTrackedUpload& u : uploads) {
    put<uint64_t>(out, u.id);
    put<uint32_t>(out, u.texture_hash);
    put<uint16_t>(out, u.width);
    put<uint16_t>(out, u.height);
    put<uint32_t>(out, uint32_t(u.pieces.size()));
    for (const HdUploadPiece& p : u.pieces)
      for (const uint32_t v : {p.x, p.y, p.w, p.h, p.src_x, p.src_y}) put<uint16_t>(out, uint16_t(v));
  }
  void* block = malloc(out.size());
  if (!block) return 0;
  memcpy(block, out.data(), out.size());
  *out_bytes = block, *out_size = out.size();
  return 1;
}

// Outputs are written only after the last check, so a failed parse leaves them as they were. The
// function-level catch turns a failed allocation into 0 too.
int hd_texture_pack_tracking_state_parse(const void* bytes, uint64_t size, uint64_t* next_id_out,
                                         std::vector<HdTrackedUpload>* out) try {
  if (!bytes || size < 24 || size > kHdStateMaxBytes) return 0;
  Reader r{static_cast<const uint8_t*>(bytes), size};
  char magic[4];
  uint32_t version, count, reserved;
  uint64_t next_id;
  // The size check above guarantees these 24 bytes, so the results are not tested.
  r.take(magic, 4), r.take(&version, 4), r.take(&next_id, 8), r.take(&count, 4), r.take(&reserved, 4);
  if (memcmp(magic, "HDT1", 4) || version != 1 || reserved || count > kHdStateMaxRecords || next_id == 0) return 0;
  std::vector<HdTrackedUpload> uploads;
  std::unordered_set<uint64_t> ids;
  std::vector<uint32_t> stamps;
  uint64_t pieces_total = 0, largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    HdTrackedUpload u{};
    uint32_t pieces;
    if (!r.take(&u.id, 8) || !r.take(&u.texture_hash, 4) || !r.take(&u.width, 2) || !r.take(&u.height, 2) ||
        !r.take(&pieces, 4))
      return 0;
    if (u.id == 0 || u.width == 0 || u.width > 1024 || u.height == 0 || u.height > 512 || pieces == 0) return 0;
    pieces_total += pieces;
    // Checked before the resize, so a forged piece count cannot demand more memory than the bytes
    // present justify. It also covers the unchecked piece reads below.
    if (pieces_total > kHdStateMaxPieces || r.left < uint64_t(pieces) * 12) return 0;
    u.pieces.resize(pieces);
    uint64_t area = 0;
    for (HdUploadPiece& p : u.pieces) {
      uint16_t v[6] = {};
      r.take(v, sizeof v);
      p = HdUploadPiece{v[0], v[1], v[2], v[3], v[4], v[5]};
      if (!piece_valid(p, u.width, u.height)) return 0;
      area += uint64_t(p.w) * p.h;
    }
    const uint64_t n = pieces;
    // Picks the cheaper test: 4 pieces of 16x16 give 16 <= 1024 and are compared in pairs, while
    // 100 single-word pieces give 10000 > 100 and are stamped.
    if (n * n <= area ? pieces_overlap_pairwise(u.pieces) : pieces_overlap_stamped(u.pieces, stamps, i + 1))
      return 0;
    u.bounds = vram_rect_union(u.pieces);
    if (!ids.insert(u.id).second) return 0;
    largest = std::max(largest, u.id);
    if (out) uploads.push_back(std::move(u));
  }
  // Trailing bytes are refused, and every id must lie below next_id so that later uploads cannot
  // repeat one.
  if (r.left != 0 || largest >= next_id) return 0;
  if (next_id_out) *next_id_out = next_id;
  if (out) out->swap(uploads);
  return 1;
} catch (...) {
  return 0;
}

int hd_texture_pack_tracking_state_check(const void* bytes, uint64_t size) {
  return hd_texture_pack_tracking_state_parse(bytes, size, nullptr, nullptr);
}

// Parses into a local vector, so bad bytes leave the pack's tracking as it was. A null pack makes
// this a check only.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* bytes, uint64_t size) {
  uint64_t next_id = 0;
  std::vector<HdTrackedUpload> uploads;
  if (!hd_texture_pack_tracking_state_parse(bytes, size, &next_id, pack ? &uploads : nullptr)) return 0;
  if (!pack) return 1;
  pack->next_upload_id = next_id;
  pack->uploads.swap(uploads);
  upload_index_rebuild(pack);
  return 1;
}
