// Texture banks and texture packets. Banks and packet blocks last for the
// process, so this program has them to itself and each test uses its own
// bank ids; the blocks are counted across the whole program (16 at most).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "mods/runtime/texture_banks.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "texture_packets.h"

namespace {

using texture_packets::walk;
using texture_packets::write_floats;

uint32_t g_blocks = 0;  // packet blocks this program allocated

uint32_t alloc_block(uint32_t length, uint32_t alignment) {
  const uint32_t address = psx_mod_alloc_texture_packet_memory(length, alignment);
  if (address) ++g_blocks;
  return address;
}

std::vector<uint16_t> texels(uint32_t count, uint16_t seed) {
  std::vector<uint16_t> t(count);
  for (uint32_t i = 0; i < count; ++i) t[i] = uint16_t(seed + i * 7);
  return t;
}

TEST(TextureBanks, DefiningBanks) {
  const std::vector<uint16_t> four = texels(4, 1), other = texels(4, 2), full = texels(1024 * 512, 3);
  struct Case {
    const char* name;
    uint32_t bank, width, height;
    const uint16_t* texels;
    int result;
  } cases[] = {
      {"bank 1", 1, 2, 2, four.data(), 1},
      {"bank 1 again, the same texels", 1, 2, 2, four.data(), 1},
      {"bank 1 again, another size", 1, 4, 1, four.data(), 0},
      {"bank 1 again, one texel changed", 1, 2, 2, other.data(), 0},
      {"0x10001 is bank 1", 0x10001, 2, 2, four.data(), 1},
      {"0x10000 is bank 0", 0x10000, 2, 2, four.data(), 0},
      {"bank 0", 0, 2, 2, four.data(), 0},
      {"no texels", 2, 2, 2, nullptr, 0},
      {"width 0", 2, 0, 2, four.data(), 0},
      {"height 0", 2, 2, 0, four.data(), 0},
      {"width 1025", 2, 1025, 1, full.data(), 0},
      {"height 513", 2, 1, 513, full.data(), 0},
      {"1024 x 512", 3, 1024, 512, full.data(), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(psx_mod_define_texture_bank(c.bank, c.width, c.height, c.texels), c.result) << c.name;

  uint32_t w = 9, h = 9;
  const auto* one = static_cast<const uint16_t*>(mod_texture_bank_pixels(0x10001, &w, &h));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(std::memcmp(one, four.data(), 8), 0) << "bank 1 keeps its first texels";
  EXPECT_NE(one, four.data()) << "the bank is a copy";
  EXPECT_NE(mod_texture_bank_pixels(3, &w, &h), nullptr);
  EXPECT_EQ(w * h, 1024u * 512u);
  EXPECT_EQ(mod_texture_bank_pixels(2, &w, &h), nullptr);
  EXPECT_EQ(w + h, 0u);
  w = h = 9;
  EXPECT_EQ(mod_texture_bank_pixels(0, &w, &h), nullptr);
  EXPECT_EQ(mod_texture_bank_pixels(1, nullptr, &h), nullptr);
  EXPECT_EQ(w + h, 18u) << "nothing written";
}

std::vector<uint32_t> g_asked;

void resolver(uint32_t bank) {
  g_asked.push_back(bank);
  uint32_t w, h;
  mod_texture_bank_pixels(bank, &w, &h);  // asking again from inside gets no second call
  if (bank == 40) {
    const std::vector<uint16_t> t = texels(6, 40);
    psx_mod_define_texture_bank(bank, 3, 2, t.data());
  }
}

TEST(TextureBanks, TheResolverDefinesBanksOnFirstUse) {
  psx_mod_set_texture_bank_resolver(resolver);
  uint32_t w = 0, h = 0;
  EXPECT_NE(mod_texture_bank_pixels(40, &w, &h), nullptr);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_NE(mod_texture_bank_pixels(40, &w, &h), nullptr);
  EXPECT_EQ(g_asked, std::vector<uint32_t>{40}) << "defined banks are not asked for again";
  w = h = 5;
  EXPECT_EQ(mod_texture_bank_pixels(41, &w, &h), nullptr);
  EXPECT_EQ(w + h, 0u);
  EXPECT_EQ(g_asked, (std::vector<uint32_t>{40, 41}));
  psx_mod_set_texture_bank_resolver(nullptr);
  EXPECT_EQ(mod_texture_bank_pixels(42, &w, &h), nullptr);
  EXPECT_EQ(g_asked.size(), 2u);
}

TEST(TextureBanks, BatchingNeedsTheFlagABankNoMaskAndNoSubtraction) {
  struct Case {
    int batching, bank, mask;
    uint32_t mode;
    int result;
  } cases[] = {
      {0, 1, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 1, 0, 2, 0},
      {1, 1, 0, 3, 1}, {1, 1, 0, 4, 0}, {1, 0, 0, 0, 0}, {1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_mod_set_texture_bank_batching(c.batching ? 7 : 0), c.batching);
    EXPECT_EQ(mod_texture_bank_batchable(c.bank, c.mask, c.mode), c.result)
        << c.batching << " " << c.bank << " " << c.mask << " " << c.mode;
  }
  psx_mod_set_texture_bank_batching(0);
}

// A shaded textured triangle (command 0x34) with bank 0x0102: colour 2's top
// byte is the low byte, colour 3's the high byte.
std::vector<uint32_t> packet(uint32_t bank, uint32_t command = 0x34) {
  return {command << 24 | 0x808080,      0x00640064, 0x00000000, (bank & 0xFF) << 24 | 0x808080, 0x00640096,
          0x0100001F,                    (bank >> 8) << 24 | 0x808080, 0x00960064, 0x00001F00};
}

void write_words(uint32_t address, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) psx_write_word(address + uint32_t(4 * i), words[i]);
}

// The packet blocks, the bank a packet carries and its precision block.
TEST(TextureBanks, PacketBlocksCarryBanksAndPrecision) {
  memory_init(TESTROM_ROM);
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
  const uint32_t small = alloc_block(40, 4);
  const uint32_t large = alloc_block(80, 16);
  ASSERT_NE(small, 0u);
  ASSERT_NE(large, 0u);
  EXPECT_EQ(small & 0xFFF00000, 0x80800000u);
  EXPECT_EQ(large & 15, 0u);
  EXPECT_EQ(psx_read_word(small), 0u) << "zero-filled";

  const std::vector<uint32_t> words = packet(0x0102);
  struct BankCase {
    const char* name;
    uint32_t address;
    std::vector<uint32_t> words;
    uint32_t count, bank;
  } banks[] = {
      {"in a 40-byte block", small, words, 9, 0x0102},
      {"KSEG1 address of the block", small | 0xA0000000, words, 9, 0x0102},
      {"command 0x37", large, packet(0x0102, 0x37), 9, 0x0102},
      {"four bytes in: 36 bytes still fit", small + 4, words, 9, 0x0102},
      {"eight bytes in: past the block's end", small + 8, words, 9, 0},
      {"outside any packet block", 0x80020000, words, 9, 0},
      {"command 0x30 is not textured", small, packet(0x0102, 0x30), 9, 0},
      {"command 0x38", small, packet(0x0102, 0x38), 9, 0},
      {"eight words", small, words, 8, 0},
  };
  for (const BankCase& c : banks)
    EXPECT_EQ(mod_texture_packet_bank(c.address, c.words.data(), c.count), c.bank) << c.name;
  EXPECT_EQ(mod_texture_packet_bank(small, nullptr, 9), 0u);

  // Precision blocks in the 80-byte block.
  const float kW = 0.5f;
  struct PrecisionCase {
    const char* name;
    uint32_t tag;
    std::vector<float> values;
    int result;
  } precision[] = {
      {"valid", 0x48545031, {kW, 0.25f, 1.0f, -2048.0f, 2048.0f, 10.5f, -3.25f, 0.0f, 100.0f}, 1},
      {"a weight of 0", 0x48545031, {0.0f, kW, kW, 1, 2, 3, 4, 5, 6}, 0},
      {"a weight over 1", 0x48545031, {kW, 1.0001f, kW, 1, 2, 3, 4, 5, 6}, 0},
      {"a position of 2048.5", 0x48545031, {kW, kW, kW, 1, 2, 2048.5f, 4, 5, 6}, 0},
      {"a position below -2048", 0x48545031, {kW, kW, kW, 1, 2, 3, 4, 5, -2048.01f}, 0},
      {"an infinite position", 0x48545031, {kW, kW, kW, 1, 2, 3, 4, 5, std::numeric_limits<float>::infinity()}, 0},
      {"a NaN weight", 0x48545031, {kW, kW, std::numeric_limits<float>::quiet_NaN(), 1, 2, 3, 4, 5, 6}, 0},
      {"another tag", 0x48545032, {kW, kW, kW, 1, 2, 3, 4, 5, 6}, 0},
  };
  for (const PrecisionCase& c : precision) {
    psx_write_word(large + 36, c.tag);
    write_floats(large + 40, c.values);
    float weights[3] = {}, positions[6] = {};
    EXPECT_EQ(mod_texture_packet_precision(large, weights, positions), c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(std::vector<float>(weights, weights + 3), std::vector<float>(c.values.begin(), c.values.begin() + 3));
      EXPECT_EQ(std::vector<float>(positions, positions + 6), std::vector<float>(c.values.begin() + 3, c.values.end()));
    }
  }
  // The 76 bytes must lie inside a block of 80 bytes or more: four bytes
  // into the 80-byte block they fit; a 79-byte block or the 40-byte one
  // holds none.
  float weights[3], positions[6];
  const uint32_t short_block = alloc_block(79, 4);
  for (uint32_t at : {large + 4, short_block, small}) {
    psx_write_word(at + 36, 0x48545031);
    if (at != small) write_floats(at + 40, {kW, kW, kW, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(mod_texture_packet_precision(at, weights, positions), at == large + 4 ? 1 : 0) << std::hex << at;
  }
}

// Under the software renderer a triangle whose packet carries a bank is not
// drawn (only the OpenGL renderer can sample a bank); the same packet with
// no bank is. The packet is a node of an ordering table walked by DMA
// channel 2, its header in the packet block just before it.
TEST(TextureBanks, TheSoftwareRendererDrawsNoBankedTriangle) {
  memory_init(TESTROM_ROM);
  gpu_init();
  dma_init();
  ASSERT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  const std::vector<uint16_t> t = texels(4, 0x7C00);
  ASSERT_EQ(psx_mod_define_texture_bank(0x0102, 2, 2, t.data()), 1);
  // 15-bit texture page 0, the whole drawing area, and green texels there.
  for (uint32_t w : {0xE1000100u, 0xE3000000u, 0xE407FFFFu, 0xE5000000u, 0x0200FF00u, 0x00000000u, 0x00400040u})
    psx_write_word(0x1F801810, w);
  const uint32_t block = alloc_block(80, 4);
  ASSERT_NE(block, 0u);
  constexpr uint32_t kOtEntry = 0x80010000, kInside = 110;
  for (uint32_t bank : {0x0102u, 0u}) {
    SCOPED_TRACE(bank);
    psx_write_word(block, 9u << 24 | 0xFFFFFF);
    write_words(block + 4, packet(bank));
    psx_write_word(kOtEntry, block & 0xFFFFFF);
    ASSERT_TRUE(walk(kOtEntry));
    EXPECT_EQ(mod_texture_packet_bank(block + 4, packet(bank).data(), 9), bank);
    if (bank) EXPECT_EQ(gpu_vram_peek(kInside, kInside), 0u);
    else EXPECT_EQ(gpu_vram_peek(kInside, kInside), 0x03E0u);
  }
}

// Last: sixteen blocks at most.
TEST(TextureBanks, SixteenPacketBlocksAtMost) {
  while (g_blocks < 16) ASSERT_NE(alloc_block(40, 0), 0u) << g_blocks;
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 0), 0u);
}

}  // namespace
