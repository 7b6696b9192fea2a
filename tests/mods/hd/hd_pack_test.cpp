// HD texture keys and lookup: the word CRC, the palette hash and its wrap,
// the lookup results and the pack information.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "mods/hd/hd_fixture.h"
#include "runtime/core/util/checksum.h"

namespace {

// A VRAM that is zero except for one row, counting up from 0x100 at first_column and wrapping
// inside the row. With first_column 1016, column 1023 holds 0x107 and column 0 holds 0x108.
std::vector<uint16_t> vram_with_row(uint32_t row, uint32_t first_column) {
  std::vector<uint16_t> vram(kHdVramWords, 0);
  for (uint32_t i = 0; i < 1024; ++i) vram[row * 1024 + ((first_column + i) & 0x3FF)] = uint16_t(0x100 + i);
  return vram;
}

// The size is doubled because the CRC runs over bytes, two to a word.
uint32_t crc_of(const std::vector<uint16_t>& words) { return crc32_compute(words.data(), words.size() * 2); }

std::vector<uint16_t> counting(uint16_t from, int n) {
  std::vector<uint16_t> w;
  for (int i = 0; i < n; ++i) w.push_back(uint16_t(from + i));
  return w;
}

TEST(HdPackKeys, Hashes) {
  // The low byte comes first: 0x3231 gives the bytes 0x31, 0x32, which are the characters 1 and 2.
  const uint16_t digits[4] = {0x3231, 0x3433, 0x3635, 0x3837};
  const std::vector<uint16_t> zeros(kHdVramWords, 0);
  const std::vector<uint16_t> wrap = vram_with_row(5, 1016);  // column 1016 holds 0x100
  // Rows wrap at 512, so row 600 is row 88. Starting at column 3, the CLUT's first word is 0x103.
  const std::vector<uint16_t> row88 = vram_with_row(88, 0);
  // Sixteen entries of two bytes. An all-black CLUT is hashed like any other, unlike the refused
  // inputs further down, which give 0.
  const uint8_t zero_bytes[32] = {};
  struct Case {
    const char* name;
    uint32_t got, want;
  } cases[] = {
      {"words spelling 12345678", hd_texture_crc32_words_le(digits, 4), crc32_compute("12345678", 8)},
      {"null words", hd_texture_crc32_words_le(nullptr, 4), 0},
      {"no words", hd_texture_crc32_words_le(digits, 0), 0},
      {"16 black entries", hd_texture_hash_clut(zeros.data(), kHdVramWords, 0, 0, 0), crc32_compute(zero_bytes, 32)},
      {"4-bit CLUT wraps at column 1016", hd_texture_hash_clut(wrap.data(), kHdVramWords, 1016, 5, 0),
       crc_of(counting(0x100, 16))},
      {"8-bit CLUT wraps at column 1016", hd_texture_hash_clut(wrap.data(), kHdVramWords, 1016, 5, 1),
       crc_of(counting(0x100, 256))},
      {"row 600 reads row 88", hd_texture_hash_clut(row88.data(), kHdVramWords, 3, 600, 0),
       crc_of(counting(0x103, 16))},
      {"depth 2", hd_texture_hash_clut(wrap.data(), kHdVramWords, 1016, 5, 2), 0},
      {"depth 3", hd_texture_hash_clut(wrap.data(), kHdVramWords, 1016, 5, 3), 0},
      {"null VRAM", hd_texture_hash_clut(nullptr, kHdVramWords, 0, 0, 0), 0},
      {"partial VRAM", hd_texture_hash_clut(wrap.data(), kHdVramWords - 1, 1016, 5, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The table takes its expected values from crc32_compute, so this constant pins that function
  // itself.
  EXPECT_EQ(crc32_compute("12345678", 8), 0x9AE0DAAFu);
}

TEST(HdPackKeys, LookupAndInformation) {
  std::vector<HdKey> keys;
  // Textures 0x1000..0x1009, of which the last two, 0x1008 and 0x1009, are ambiguous.
  for (uint32_t i = 0; i < 10; ++i) keys.push_back({0x1000 + i, 0x20, i >= 8});
  HdPackPtr pack = hd_pack_with(keys, "/pack");
  pack->named_count = 3;
  pack->root = "/root", pack->folder = "/pack";

  const HdTextureLookup zero{};
  struct Case {
    const char* name;
    HdTexturePack* pack;
    uint32_t texture, palette;
    int want;
  } cases[] = {
      {"found", pack.get(), 0x1003, 0x20, 1},
      {"absent", pack.get(), 0x1003, 0x21, 0},
      {"ambiguous", pack.get(), 0x1008, 0x20, 2},
      {"no pack", nullptr, 0x1003, 0x20, -1},
  };
  for (const Case& c : cases) {
    HdTextureLookup out;
    // Filled with junk so that the memcmp below proves a lookup without a unique hit zeroes the
    // whole structure, padding included.
    memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, c.texture, c.palette, &out), c.want) << c.name;
    if (c.want != 1) {
      EXPECT_EQ(memcmp(&out, &zero, sizeof out), 0) << c.name;
    }
  }
  HdTextureLookup out{};
  ASSERT_EQ(hd_texture_pack_lookup(pack.get(), 0x1003, 0x20, &out), 1);
  EXPECT_EQ(out.texture_hash, 0x1003u);
  EXPECT_EQ(out.palette_hash, 0x20u);
  // Both hashes are padded to eight lowercase hex digits.
  EXPECT_STREQ(out.path, "/pack/00001003-00000020.png");
  EXPECT_STREQ(out.name, "");
  EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 0x1003, 0x20, nullptr), 1);

  HdTexturePackInfo info;
  hd_texture_pack_get_info(pack.get(), &info);
  EXPECT_STREQ(info.root, "/root");
  EXPECT_STREQ(info.folder, "/pack");
  EXPECT_EQ(info.image_count, 10u);
  // Ambiguous entries are not usable: 10 keys less 2 leaves 8, while the image count keeps all 10.
  EXPECT_EQ(info.usable_entries, 8u);
  EXPECT_EQ(info.ambiguous_count, 2u);
  EXPECT_EQ(info.named_count, 3u);
  // info still holds the previous answer, so the null root shows that a missing pack clears it.
  hd_texture_pack_get_info(nullptr, &info);
  EXPECT_EQ(info.root, nullptr);
  EXPECT_EQ(info.usable_entries, 0u);
  hd_texture_pack_get_info(pack.get(), nullptr);  // nothing to fill
  hd_texture_pack_destroy(nullptr);
}

}  // namespace
