// Draw matching on tracking built through the upload, copy and fill events:
// the rectangles a draw reads, coverage, ambiguity and the first texel's
// place inside the upload.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_match.h"

namespace {

// One texture, the pack that knows it and a VRAM to hash CLUTs from. The constructor computes the
// hashes first and builds the pack from them; upload then records the words in the pack's
// tracking, and match asks what a draw would find there. Uploads do not reach vram, which holds
// nothing but the 16 CLUT words.
struct Scene {
  std::vector<uint16_t> vram = std::vector<uint16_t>(kHdVramWords, 0);
  std::vector<uint16_t> words;  // the pack's texture, w x h
  uint32_t hash = 0, clut = 0;
  HdPackPtr pack;

  // A texture of w x h words known to the pack with the 4-bit CLUT at
  // (0, 480), and optionally with an ambiguous entry instead.
  Scene(int w, int h, bool ambiguous = false) {
    for (int i = 0; i < 16; ++i) vram[480 * 1024 + i] = uint16_t(0x4000 + i);
    clut = hd_texture_hash_clut(vram.data(), kHdVramWords, 0, 480, 0);
    for (int i = 0; i < w * h; ++i) words.push_back(uint16_t(i * 7 + 1));
    hash = hd_texture_crc32_words_le(words.data(), words.size());
    // Two entries for the same words: the one under clut serves 4-bit draws, the one under palette
    // 0 serves 15-bit draws, which read no CLUT.
    pack = hd_pack_with({{hash, clut, ambiguous}, {hash, 0}});
  }
  void upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // The words are w * h of the constructor, so an upload has to use the same size. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(hd_texture_pack_track_upload(pack.get(), x, y, w, h, words.data(), words.size(), nullptr), 1);
  }
  int match(uint16_t page_x, uint16_t page_y, uint8_t depth, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
            HdTextureMatch* out, uint16_t clut_y = 480) {
    const HdTextureDraw d{page_x, page_y, depth, u0, u1, v0, v1, 0, 0, clut_y, 0, vram.data(), kHdVramWords};
    return hd_texture_pack_match(pack.get(), &d, out);
  }
};

TEST(HdMatch, EdgeCases) {
  struct Case {
    const char* name;
    int w, h;
    void (*events)(Scene& s);
    uint16_t page_x, page_y;
    uint8_t depth, u0, u1, v0, v1;
    int want;
    uint16_t u_offset, v_offset;
  } cases[] = {
      {"4-bit u 0..63 reads 16 columns", 16, 64, [](Scene& s) { s.upload(640, 0, 16, 64); }, 640, 0, 0, 0, 63, 0, 63,
       1, 0, 0},
      {"one column short", 15, 64, [](Scene& s) { s.upload(640, 0, 15, 64); }, 640, 0, 0, 0, 63, 0, 63, 0, 0, 0},
      {"u 250..5 reads both ends of the page", 64, 8,
       [](Scene& s) {
         // Four texels share a word, so u 250..255 reads words 62..63 and u 0..5 reads words 0..1.
         // The invalidated columns 130..189 are words 2..61, just the part the draw skips. The
         // offset is 62 because the first texel read is u 250.
         s.upload(128, 256, 64, 8);
         hd_texture_pack_invalidate(s.pack.get(), 130, 256, 60, 8);
       },
       128, 256, 0, 250, 5, 0, 7, 1, 62, 0},
      {"a cut at the page's third column", 64, 8,
       [](Scene& s) {
         s.upload(128, 256, 64, 8);
         // Column 129 holds u 4..7 and the wrapped range ends at u 5, so losing this one word is
         // enough to end the match.
         hd_texture_pack_invalidate(s.pack.get(), 129, 256, 1, 1);
       },
       128, 256, 0, 250, 5, 0, 7, 0, 0, 0},
      {"15-bit page 960 wraps at the right edge", 256, 4, [](Scene& s) { s.upload(960, 100, 256, 4); }, 960, 0, 2, 0,
       255, 100, 103, 1, 0, 0},
      {"ambiguous entry", 16, 16, [](Scene& s) { s.upload(0, 0, 16, 16); }, 0, 0, 0, 0, 63, 0, 15, 2, 0, 0},
      {"top-left 8x8 overwritten, draw reads them", 64, 64,
       [](Scene& s) {
         s.upload(0, 0, 64, 64);
         hd_texture_pack_invalidate(s.pack.get(), 0, 0, 8, 8);
       },
       0, 0, 0, 0, 63, 0, 63, 0, 0, 0},
      {"top-left 8x8 overwritten, draw reads the rest", 64, 64,
       [](Scene& s) {
         s.upload(0, 0, 64, 64);
         // The cut takes words 0..7 of rows 0..7. The draw starts at u 40, which is word 10, and
         // at row 8, hence the offsets 10 and 8.
         hd_texture_pack_invalidate(s.pack.get(), 0, 0, 8, 8);
       },
       0, 0, 0, 40, 200, 8, 63, 1, 10, 8},
      {"a copy carries the texture", 32, 32,
       [](Scene& s) {
         s.upload(0, 0, 32, 32);
         // Source columns 8..31 land on 520..543, which is what u 32..127 of page 512 reads. The
         // expected offset 8 counts from the original upload's left edge, not from the copy's.
         hd_texture_pack_track_copy(s.pack.get(), 8, 0, 520, 0, 24, 32);
       },
       512, 0, 0, 32, 127, 0, 31, 1, 8, 0},
      {"a filled copy does not", 32, 32,
       [](Scene& s) {
         s.upload(0, 0, 32, 32);
         hd_texture_pack_track_copy(s.pack.get(), 8, 0, 520, 0, 24, 32);
         hd_texture_pack_invalidate(s.pack.get(), 530, 31, 1, 1);
       },
       512, 0, 0, 32, 127, 0, 31, 0, 0, 0},
      {"nothing tracked", 16, 16, [](Scene&) {}, 0, 0, 0, 0, 63, 0, 15, 0, 0, 0},
      {"depth 3", 16, 16, [](Scene& s) { s.upload(0, 0, 16, 16); }, 0, 0, 3, 0, 63, 0, 15, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name switches the ambiguous entry on, so renaming that case means changing this
    // string too.
    Scene s(c.w, c.h, strcmp(c.name, "ambiguous entry") == 0);
    c.events(s);
    HdTextureMatch out;
    // Junk beforehand shows that a result other than 1 still clears the output.
    memset(&out, 0xCD, sizeof out);
    EXPECT_EQ(s.match(c.page_x, c.page_y, c.depth, c.u0, c.u1, c.v0, c.v1, &out), c.want);
    const uint32_t palette = c.depth == 2 ? 0 : s.clut;
    if (c.want == 1) {
      EXPECT_EQ(out.texture_hash, s.hash);
      EXPECT_EQ(out.palette_hash, palette);
      EXPECT_EQ(out.upload_id, 1u);
      EXPECT_EQ(out.width, c.w);
      EXPECT_EQ(out.height, c.h);
      EXPECT_EQ(out.u_offset, c.u_offset);
      EXPECT_EQ(out.v_offset, c.v_offset);
      EXPECT_NE(strstr(out.path, ".png"), nullptr);
    } else {
      EXPECT_EQ(out.upload_id, 0u);
      EXPECT_EQ(out.path, nullptr);
    }
  }
}

TEST(HdMatch, RefusalsAndOverlappingRecords) {
  Scene s(16, 16);
  s.upload(0, 0, 16, 16);
  HdTextureMatch out{};
  EXPECT_EQ(s.match(0, 0, 0, 0, 63, 0, 15, nullptr), 1);
  EXPECT_EQ(s.match(0, 0, 0, 0, 63, 0, 15, &out, 481), 0) << "a CLUT without an entry";
  const HdTextureDraw d{0, 0, 0, 0, 63, 0, 15, 0, 0, 480, 0, s.vram.data(), kHdVramWords - 1};
  EXPECT_EQ(hd_texture_pack_match(s.pack.get(), &d, &out), -1);
  EXPECT_EQ(hd_texture_pack_match(nullptr, &d, &out), -1);
  EXPECT_EQ(hd_texture_pack_match(s.pack.get(), nullptr, &out), -1);
  memset(&out, 0xCD, sizeof out);
  // Bits 7 and 8 of the page word give the depth: 0x180 is depth 3, which is refused.
  EXPECT_EQ(hd_texture_pack_match_draw(s.pack.get(), 0x180, 0, 480, 0, 63, 0, 15, s.vram.data(), kHdVramWords, &out),
            -1);
  EXPECT_EQ(out.upload_id, 0u);
  EXPECT_EQ(hd_texture_pack_match_draw(s.pack.get(), 0x000, 0, 480, 0, 63, 0, 15, s.vram.data(), kHdVramWords, &out),
            1);
  // Page 5 of row 256 at 8 bits.
  Scene t(32, 8);
  // The constructor hashed the CLUT as 16 entries, while an 8-bit draw hashes 256. The pack is
  // replaced before the upload because the tracking lives inside it.
  t.pack = hd_pack_with({{t.hash, hd_texture_hash_clut(t.vram.data(), kHdVramWords, 0, 480, 1)}});
  t.upload(320, 256, 32, 8);
  EXPECT_EQ(hd_texture_pack_match_draw(t.pack.get(), 0x80 | 0x10 | 5, 0, 480, 0, 63, 0, 7, t.vram.data(),
                                       kHdVramWords, &out),
            1);

  // Only loaded state can make two records hold the same words.
  void* bytes = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(hd_texture_pack_tracking_state_save(s.pack.get(), &bytes, &size), 1);
  std::vector<uint8_t> two(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  free(bytes);
  two.insert(two.end(), two.begin() + 24, two.end());
  // The second record needs an id of its own, as a repeated one fails the load, and the next id
  // moves past both. The draw then finds two candidates and reports 2.
  const uint64_t second = 2, next = 3;
  const uint32_t count = 2;
  memcpy(&two[24 + 32], &second, 8);
  memcpy(&two[8], &next, 8);
  memcpy(&two[16], &count, 4);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(s.pack.get(), two.data(), two.size()), 1);
  EXPECT_EQ(s.match(0, 0, 0, 0, 63, 0, 15, &out), 2);
}

}  // namespace
