// VRAM upload tracking: the edge cases of uploads, fills, copies and resets,
// a randomised run checked against a per-word ownership map, and the "HDT1"
// state bytes with their refusals.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "mods/hd/hd_fixture.h"

namespace {

// A texture's words with the hash that hd_pack_with takes as a key, so a test can make an upload
// known or unknown by what it puts in the pack.
struct Texture {
  std::vector<uint16_t> words;
  uint32_t hash;
};

// w * h words of a texture the pack knows (its hash gets an entry).
Texture texture(int w, int h, uint16_t seed) {
  // The factor 31 is odd, so the words of one texture all differ for up to 65536 words, and the
  // seed shifts the whole run. A 64x64 texture thus has 4096 distinct words, and a wrong offset or
  // size changes the hash.
  Texture t;
  for (int i = 0; i < w * h; ++i) t.words.push_back(uint16_t(seed * 977 + i * 31));
  t.hash = hd_texture_crc32_words_le(t.words.data(), t.words.size());
  return t;
}

// One constant value throughout. No test here registers its hash, so the tracker has to treat such
// an upload as unknown.
std::vector<uint16_t> other_words(int n) { return std::vector<uint16_t>(size_t(n), 0x7777); }

// The source offset counts as much as the place in VRAM: a piece at the right spot that points at
// the wrong texel of its upload is a failure.
bool same(const HdUploadPiece& a, const HdUploadPiece& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.src_x == b.src_x && a.src_y == b.src_y;
}

// Compares by index, so the expected lists also fix the order in which cutting leaves the pieces.
// The size is asserted first to keep the index in range; a failed assert leaves this helper but
// not its caller.
void expect_pieces(const HdTrackedUpload& u, const std::vector<HdUploadPiece>& want, const char* name) {
  ASSERT_EQ(u.pieces.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(same(u.pieces[i], want[i])) << name << " piece " << i << ": " << u.pieces[i].x << "," << u.pieces[i].y
                                            << " " << u.pieces[i].w << "x" << u.pieces[i].h << " src "
                                            << u.pieces[i].src_x << "," << u.pieces[i].src_y;
}

// Each case runs on a fresh pack that knows all three textures, so the ids in it start at 1 and no
// case depends on another.
TEST(HdTracking, EdgeCases) {
  const Texture t16 = texture(16, 16, 1), t64 = texture(64, 64, 2), t32 = texture(32, 32, 3);
  // The lambdas capture nothing, which lets them convert to plain function pointers; the textures
  // therefore come in as arguments.
  struct Case {
    const char* name;
    void (*run)(HdTexturePack* p, const Texture& t16, const Texture& t64, const Texture& t32);
  } cases[] = {
      {"an upload across the right edge splits in two",
       [](HdTexturePack* p, const Texture& t, const Texture&, const Texture&) {
         // Columns 1016 to 1031 run 8 past the last column, 1023. The first piece keeps 8 columns
         // from source column 0, and the rest lands at column 0 with source column 8.
         EXPECT_EQ(hd_texture_pack_track_upload(p, 1016, 10, 16, 16, t.words.data(), t.words.size(), nullptr), 1);
         ASSERT_EQ(p->uploads.size(), 1u);
         const HdTrackedUpload& u = p->uploads[0];
         expect_pieces(u, {{1016, 10, 8, 16, 0, 0}, {0, 10, 8, 16, 8, 0}}, "split");
         // Bounds are one rectangle that does not wrap, so pieces at both edges stretch it over
         // the full 1024 columns. With cells of 32x32 words, rows 10 to 25 lie in the first cell
         // row, which gives 1024 / 32 = 32 cells.
         EXPECT_EQ(u.bounds.x, 0u); EXPECT_EQ(u.bounds.y, 10u); EXPECT_EQ(u.bounds.w, 1024u); EXPECT_EQ(u.bounds.h, 16u);
         EXPECT_EQ(u.cells.size(), 32u);
         // The upload is registered once per cell, also in the cells between the two pieces that
         // hold none of its words.
         for (uint32_t bx = 0; bx < 32; ++bx) EXPECT_EQ(p->upload_cells[bx].size(), 1u);
       }},
      {"an unknown upload is not tracked but cuts what it overwrites",
       [](HdTexturePack* p, const Texture&, const Texture& t, const Texture&) {
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t.words.data(), t.words.size(), nullptr);
         const std::vector<uint16_t> other = other_words(64 * 32);
         uint32_t hash = 1;
         // The return value 1 means the upload was valid, not that it was tracked. The hash is
         // reported for unknown words too; it starts as 1 so that a call which leaves it alone
         // would show.
         EXPECT_EQ(hd_texture_pack_track_upload(p, 0, 32, 64, 32, other.data(), other.size(), &hash), 1);
         EXPECT_EQ(hash, hd_texture_crc32_words_le(other.data(), other.size()));
         ASSERT_EQ(p->uploads.size(), 1u);
         expect_pieces(p->uploads[0], {{0, 0, 64, 32, 0, 0}}, "cut");
       }},
      {"invalid uploads change nothing",
       [](HdTexturePack* p, const Texture&, const Texture& t, const Texture&) {
         // Starts nonzero to prove that a refused upload clears the hash.
         uint32_t hash = 5;
         // One word short of the 4096 that 64x64 needs.
         EXPECT_EQ(hd_texture_pack_track_upload(p, 0, 0, 64, 64, t.words.data(), 64 * 64 - 1, &hash), 0);
         EXPECT_EQ(hash, 0u);
         // The 4096 words would be enough for 1025x1, so the width beyond 1024 is the sole reason
         // to refuse.
         EXPECT_EQ(hd_texture_pack_track_upload(p, 0, 0, 1025, 1, t.words.data(), 4096, &hash), 0);
         EXPECT_EQ(hd_texture_pack_track_upload(p, 0, 0, 1, 0, t.words.data(), 4096, &hash), 0);
         EXPECT_EQ(hd_texture_pack_track_upload(p, 0, 0, 1, 1, nullptr, 4096, &hash), 0);
         EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 1, 1, t.words.data(), 4096, &hash), 0);
         EXPECT_EQ(p->uploads.size(), 0u);
         // A refused upload uses up no id.
         EXPECT_EQ(p->next_upload_id, 1u);
       }},
      {"a hole leaves four pieces, all of it removes the record",
       [](HdTexturePack* p, const Texture&, const Texture& t, const Texture&) {
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t.words.data(), t.words.size(), nullptr);
         // The hole covers 16x16 words from (24, 24). The strips above and below keep the full
         // width of 64, and the ones beside it have the hole's height: 2 * 64 * 24 + 2 * 24 * 16 =
         // 3840 words, which is 4096 less the 256 cut.
         hd_texture_pack_invalidate(p, 24, 24, 16, 16);
         ASSERT_EQ(p->uploads.size(), 1u);
         expect_pieces(p->uploads[0],
                       {{0, 0, 64, 24, 0, 0}, {0, 40, 64, 24, 0, 40}, {0, 24, 24, 16, 0, 24}, {40, 24, 24, 16, 40, 24}},
                       "hole");
         hd_texture_pack_invalidate(p, 0, 0, 64, 64);
         EXPECT_EQ(hd_texture_pack_tracking_upload_count(p), 0u);
         EXPECT_EQ(p->tracked_bounds.w, 0u);
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t.words.data(), t.words.size(), nullptr);
         // Ids are not reused, even after the list has become empty.
         EXPECT_EQ(p->uploads[0].id, 2u);
       }},
      {"a copy adds a piece with the same id, a wrapping copy only cuts",
       [](HdTexturePack* p, const Texture&, const Texture&, const Texture& t) {
         hd_texture_pack_track_upload(p, 0, 0, 32, 32, t.words.data(), t.words.size(), nullptr);
         hd_texture_pack_track_copy(p, 0, 0, 512, 0, 32, 32);
         ASSERT_EQ(p->uploads.size(), 1u);
         // The copied piece keeps source offset (0, 0): it shows the same texels of the same
         // upload from a second place, so no new record appears.
         expect_pieces(p->uploads[0], {{0, 0, 32, 32, 0, 0}, {512, 0, 32, 32, 0, 0}}, "copy");
         // The target columns 1000 to 1031 wrap onto 0 to 7, which trims the first piece to x 8
         // with source column 8. Although the source is fully tracked, no piece is added at the
         // target.
         hd_texture_pack_track_copy(p, 0, 0, 1000, 0, 32, 32);  // cuts (0..7, 0..31) and (1000.., 0..31)
         ASSERT_EQ(p->uploads.size(), 1u);
         expect_pieces(p->uploads[0], {{8, 0, 24, 32, 8, 0}, {512, 0, 32, 32, 0, 0}}, "wrapping copy");
       }},
      {"a fill far away leaves the tracking alone",
       [](HdTexturePack* p, const Texture&, const Texture& t, const Texture&) {
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t.words.data(), t.words.size(), nullptr);
         hd_texture_pack_invalidate(p, 500, 300, 64, 64);
         // A width of 0, or a height of 513 on 512 rows, makes the whole fill void. The second
         // would otherwise cover the entire texture.
         hd_texture_pack_invalidate(p, 0, 0, 0, 64);
         hd_texture_pack_invalidate(p, 0, 0, 64, 513);
         expect_pieces(p->uploads[0], {{0, 0, 64, 64, 0, 0}}, "far fill");
       }},
      {"reset forgets the uploads but not the next id",
       [](HdTexturePack* p, const Texture& t16, const Texture& t64, const Texture&) {
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t64.words.data(), t64.words.size(), nullptr);
         hd_texture_pack_track_upload(p, 100, 0, 16, 16, t16.words.data(), t16.words.size(), nullptr);
         // The list, the bounds and the cell index have to be cleared together, since a leftover
         // id in a cell would name a record that is gone.
         hd_texture_pack_reset_tracking(p);
         EXPECT_EQ(hd_texture_pack_tracking_upload_count(p), 0u);
         EXPECT_EQ(p->tracked_bounds.w, 0u);
         for (const auto& cell : p->upload_cells) EXPECT_TRUE(cell.empty());
         hd_texture_pack_track_upload(p, 0, 0, 64, 64, t64.words.data(), t64.words.size(), nullptr);
         EXPECT_EQ(p->uploads[0].id, 3u);
       }},
  };
  for (const Case& c : cases) {
    // Names the case in the failures raised inside its lambda. An assert there ends that lambda
    // and the loop goes on to the next case.
    SCOPED_TRACE(c.name);
    HdPackPtr pack = hd_pack_with({{t16.hash, 0}, {t64.hash, 0}, {t32.hash, 0}});
    c.run(pack.get(), t16, t64, t32);
  }
  hd_texture_pack_reset_tracking(nullptr);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
}

// The model: which tracked upload, and which of its words, each VRAM word
// holds; id 0 is none.
struct Owner {
  uint64_t id;
  uint16_t sx, sy;
};

// A slow but simple second account of VRAM, one owner for each word, which the tracker's
// rectangles are compared with after each event.
struct Model {
  std::vector<Owner> words = std::vector<Owner>(kHdVramWords, Owner{0, 0, 0});
  uint64_t owned = 0;                                    // words with an owner
  std::vector<uint32_t> seen = std::vector<uint32_t>(kHdVramWords, 0);  // check stamps
  // Raised for each check, so the stamps left by earlier checks count as unseen without clearing
  // the whole vector.
  uint32_t stamp = 0;
  void set(uint32_t x, uint32_t y, Owner o) {
    // The masks wrap coordinates as VRAM does: column 1030 becomes 6 and row 512 becomes 0.
    Owner& w = words[size_t(y & 0x1FF) * 1024 + (x & 0x3FF)];
    // Adds 1, 0 or -1; the -1 works on the unsigned count through modulo arithmetic. It reads the
    // old owner, so it has to come before the assignment.
    owned += (o.id != 0) - (w.id != 0);
    w = o;
  }
  const Owner& at(uint32_t x, uint32_t y) const { return words[size_t(y & 0x1FF) * 1024 + (x & 0x3FF)]; }
};

// The pieces cover exactly the owned words, each with its source offset.
void check_against(const HdTexturePack* p, Model& m, int step) {
  const uint32_t stamp = ++m.stamp;
  uint64_t covered = 0;
  HdVramRect all{};
  for (const HdTrackedUpload& u : p->uploads) {
    // A record that has lost its last piece must be gone from the list, not stay in it empty.
    ASSERT_FALSE(u.pieces.empty()) << step;
    const HdVramRect b = vram_rect_union(u.pieces);
    ASSERT_TRUE(b.x == u.bounds.x && b.y == u.bounds.y && b.w == u.bounds.w && b.h == u.bounds.h) << step;
    // The id map must lead to this very record in the list, so code that moves or erases records
    // has to update the map as well.
    ASSERT_EQ(p->uploads_by_id.at(u.id), &u) << step;
    // Registered in every cell its bounds touch.
    const uint32_t cells = ((u.bounds.x + u.bounds.w - 1) / 32 - u.bounds.x / 32 + 1) *
                           ((u.bounds.y + u.bounds.h - 1) / 32 - u.bounds.y / 32 + 1);
    // Bounds with x 20 and w 20 end at column 39, so the cells run from 20 / 32 = 0 to 39 / 32 =
    // 1, two columns. The minus 1 keeps an edge at exactly 32 from counting the next cell.
    ASSERT_EQ(u.cells.size(), cells) << step;
    for (const uint16_t c : u.cells) {
      const auto& ids = p->upload_cells[c];
      ASSERT_NE(std::find(ids.begin(), ids.end(), u.id), ids.end()) << step;
    }
    for (const HdUploadPiece& q : u.pieces)
      for (uint32_t y = 0; y < q.h; ++y)
        for (uint32_t x = 0; x < q.w; ++x) {
          // No masks here: a stored piece lies wholly inside VRAM, because what crosses an edge is
          // split when it is tracked.
          const size_t i = size_t(q.y + y) * 1024 + q.x + x;
          const Owner& o = m.words[i];
          // A word fails if another piece already claimed it in this check, if the map gives it to
          // another upload or to none, or if its source texel differs.
          if (m.seen[i] == stamp || o.id != u.id || o.sx != q.src_x + x || o.sy != q.src_y + y)
            FAIL() << "step " << step << " word " << q.x + x << "," << q.y + y << ": upload " << u.id << ", map "
                   << o.id << " src " << o.sx << "," << o.sy << (m.seen[i] == stamp ? " (overlap)" : "");
          m.seen[i] = stamp, ++covered;
        }
    if (all.w == 0) all = u.bounds;
    else {
      // The far edges need the old all.x and all.y, so they are taken before the next line moves
      // those; the width and height then follow from the new corner.
      const uint32_t x1 = std::max(all.x + all.w, u.bounds.x + u.bounds.w), y1 = std::max(all.y + all.h, u.bounds.y + u.bounds.h);
      all.x = std::min(all.x, u.bounds.x), all.y = std::min(all.y, u.bounds.y);
      all.w = x1 - all.x, all.h = y1 - all.y;
    }
  }
  // The loops above showed that the pieces claim owned words without overlap. Equal totals
  // therefore also prove that no owned word was missed.
  ASSERT_EQ(covered, m.owned) << step;
  if (!p->uploads.empty()) {  // the pack's bounds may be larger, never smaller
    const HdVramRect& t = p->tracked_bounds;
    ASSERT_TRUE(t.x <= all.x && t.y <= all.y && t.x + t.w >= all.x + all.w && t.y + t.h >= all.y + all.h) << step;
  }
}

// Applies 2000 events to the pack and to the model and compares them after each. The seed is
// fixed, so the step number in a failure message finds the same event again.
TEST(HdTracking, RandomEventsAgreeWithAnOwnershipMap) {
  std::vector<Texture> textures;
  for (int i = 0; i < 6; ++i) textures.push_back(texture(8 + i * 9, 5 + i * 11, uint16_t(10 + i)));
  std::vector<HdKey> keys;
  for (const Texture& t : textures) keys.push_back({t.hash, 0});
  HdPackPtr pack = hd_pack_with(keys);
  Model m;
  std::mt19937 rng(1234);
  auto rnd = [&](uint32_t n) { return uint32_t(rng() % n); };
  // Repeats the sizes that the loop above gives to texture(), 8 + i * 9 by 5 + i * 11; for i = 2
  // that is 26x27. The two must change together, or the word counts no longer fit.
  const int dims[6][2] = {{8, 5}, {17, 16}, {26, 27}, {35, 38}, {44, 49}, {53, 60}};
  for (int step = 0; step < 2000; ++step) {
    // Of ten kinds, four are uploads, three are copies and three are fills.
    const uint32_t kind = rnd(10);
    // Positions near the edges now and then, so rectangles wrap.
    const uint32_t x = rnd(4) == 0 ? 1024 - rnd(40) : rnd(1024), y = rnd(4) == 0 ? 512 - rnd(40) : rnd(512);
    if (kind < 4) {
      const bool known = rnd(3) != 0;
      const int which = int(rnd(6));
      const uint32_t w = known ? dims[which][0] : 1 + rnd(80), h = known ? dims[which][1] : 1 + rnd(80);
      const std::vector<uint16_t> words = known ? textures[which].words : other_words(int(w * h));
      // Read before the call, since the upload takes this id and moves the counter on.
      const uint64_t id = pack->next_upload_id;
      ASSERT_EQ(hd_texture_pack_track_upload(pack.get(), uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), words.data(),
                                             words.size(), nullptr),
                1);
      // An unknown upload still overwrites VRAM, so its words lose their owner in the model.
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) m.set(x + i, y + j, known ? Owner{id, uint16_t(i), uint16_t(j)} : Owner{});
    } else if (kind < 7) {
      const uint32_t w = 1 + rnd(64), h = 1 + rnd(64);
      const uint32_t dx = rnd(4) == 0 ? 1024 - rnd(40) : rnd(1024), dy = rnd(512);
      // x and dx may be 1024, which the copy takes as column 0.
      const bool wraps = (x & 0x3FF) + w > 1024 || (y & 0x1FF) + h > 512 || (dx & 0x3FF) + w > 1024 || dy + h > 512;
      // The owners are gathered before any are written, so a copy onto its own source still reads
      // the old state. Untracked source words carry id 0 and so clear the target, as does a copy
      // that wraps on either side.
      std::vector<Owner> src(size_t(w) * h);
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) src[j * w + i] = wraps ? Owner{} : m.at(x + i, y + j);
      hd_texture_pack_track_copy(pack.get(), uint16_t(x), uint16_t(y), uint16_t(dx), uint16_t(dy), uint16_t(w),
                                 uint16_t(h));
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) m.set(dx + i, dy + j, src[j * w + i]);
    } else {
      // Up to 300x200, larger than any upload here, so that fills also remove whole records rather
      // than just trimming them.
      const uint32_t w = 1 + rnd(300), h = 1 + rnd(200);
      hd_texture_pack_invalidate(pack.get(), uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) m.set(x + i, y + j, Owner{});
    }
    check_against(pack.get(), m, step);
    // An assert in check_against leaves just that function; without this return the loop would go
    // on and report each later step too.
    if (HasFatalFailure()) return;
  }
  // Guards against an empty comparison: the state saved next must hold several records.
  EXPECT_GT(pack->uploads.size(), 3u);

  // The state carries all of it.
  void* bytes = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(hd_texture_pack_tracking_state_save(pack.get(), &bytes, &size), 1);
  HdPackPtr loaded = hd_pack_with(keys);
  EXPECT_EQ(hd_texture_pack_tracking_state_load(loaded.get(), bytes, size), 1);
  // Freed before the check below, so the loaded pack has to own what it read.
  free(bytes);
  EXPECT_EQ(loaded->next_upload_id, pack->next_upload_id);
  // The same model serves again because each check takes a new stamp; step -1 marks messages about
  // the loaded pack.
  check_against(loaded.get(), m, -1);
}

// Copies the state into a vector, so that states compare with ==, and frees the buffer, which
// belongs to the caller.
std::vector<uint8_t> saved(HdTexturePack* p) {
  void* bytes = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(hd_texture_pack_tracking_state_save(p, &bytes, &size), 1);
  std::vector<uint8_t> out(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  free(bytes);
  return out;
}

// T sets how many bytes are overwritten, and memcpy allows any offset. The caller must keep at +
// sizeof(T) within the vector.
template <typename T>
void poke(std::vector<uint8_t>& b, size_t at, T v) {
  memcpy(b.data() + at, &v, sizeof v);
}

TEST(HdTracking, StateBytes) {
  // A null pack saves as an empty state: the magic, version 1 at byte 4, next id 1 at byte 8 and
  // record count 0 at byte 16.
  const std::vector<uint8_t> empty_null = saved(nullptr);
  const uint8_t header[24] = {'H', 'D', 'T', '1', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(empty_null.size(), 24u);
  EXPECT_EQ(memcmp(empty_null.data(), header, 24), 0);

  const Texture a = texture(16, 16, 1), b = texture(32, 8, 2);
  HdPackPtr pack = hd_pack_with({{a.hash, 0}, {b.hash, 0}});
  pack->next_upload_id = 7;
  EXPECT_EQ(saved(pack.get())[8], 7);
  hd_texture_pack_track_upload(pack.get(), 0, 0, 16, 16, a.words.data(), a.words.size(), nullptr);   // id 7
  hd_texture_pack_track_upload(pack.get(), 100, 0, 32, 8, b.words.data(), b.words.size(), nullptr);  // id 8
  hd_texture_pack_invalidate(pack.get(), 4, 4, 4, 4);  // id 7: four pieces
  const std::vector<uint8_t> good = saved(pack.get());
  // The header of 24 bytes, two record heads of 20 and five pieces of 12, four for the cut upload
  // and one for the other: 124 bytes.
  ASSERT_EQ(good.size(), 24u + 2 * 20 + 5 * 12);
  // The unedited bytes must pass, so that each refusal below can be put down to its edit.
  EXPECT_EQ(hd_texture_pack_tracking_state_check(good.data(), good.size()), 1);

  // Start of the second record, 24 + 20 + 48 = 92. In its piece, bytes 8 and 9 hold src_x; setting
  // that to 1 makes a width of 32 end at column 33 of a texture 32 wide.
  const size_t rec2 = 24 + 20 + 4 * 12;
  struct Case {
    const char* name;
    void (*edit)(std::vector<uint8_t>& b, size_t rec2);
  } refusals[] = {
      {"a repeated id", [](std::vector<uint8_t>& b, size_t r) { poke<uint64_t>(b, r, 7); }},
      {"overlapping pieces", [](std::vector<uint8_t>& b, size_t) { memcpy(&b[24 + 20 + 12], &b[24 + 20], 12); }},
      {"largest id equal to the next id", [](std::vector<uint8_t>& b, size_t) { poke<uint64_t>(b, 8, 8); }},
      {"one byte too many", [](std::vector<uint8_t>& b, size_t) { b.push_back(0); }},
      {"a record count of 8193", [](std::vector<uint8_t>& b, size_t) { poke<uint32_t>(b, 16, 8193); }},
      {"one byte short", [](std::vector<uint8_t>& b, size_t) { b.pop_back(); }},
      {"version 2", [](std::vector<uint8_t>& b, size_t) { b[4] = 2; }},
      {"a piece beyond its upload", [](std::vector<uint8_t>& b, size_t r) { poke<uint16_t>(b, r + 20 + 8, 1); }},
      {"id 0", [](std::vector<uint8_t>& b, size_t r) { poke<uint64_t>(b, r, 0); }},
  };
  // The loader's pack holds other tracking, which a refusal must keep.
  HdPackPtr target = hd_pack_with({{a.hash, 0}});
  hd_texture_pack_track_upload(target.get(), 300, 300, 16, 16, a.words.data(), a.words.size(), nullptr);
  const std::vector<uint8_t> before = saved(target.get());
  for (const Case& c : refusals) {
    std::vector<uint8_t> bytes = good;
    c.edit(bytes, rec2);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(bytes.data(), bytes.size()), 0) << c.name;
    EXPECT_EQ(hd_texture_pack_tracking_state_load(target.get(), bytes.data(), bytes.size()), 0) << c.name;
    // Comparing the saved bytes covers the records, their pieces and the next id at once, so a
    // load that stops halfway would show.
    EXPECT_EQ(saved(target.get()), before) << c.name;
  }
  EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, good.data(), good.size()), 1);
  // The target's pack has no entry for the second texture, yet its record must load too; the
  // earlier upload at (300, 300) is replaced, not merged.
  ASSERT_EQ(hd_texture_pack_tracking_state_load(target.get(), good.data(), good.size()), 1);
  EXPECT_EQ(saved(target.get()), good);
  EXPECT_EQ(target->next_upload_id, 9u);
  EXPECT_EQ(hd_texture_pack_tracking_state_save(pack.get(), nullptr, nullptr), 0);
}

}  // namespace
