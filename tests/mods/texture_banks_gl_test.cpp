// A mod's texture bank drawn by the OpenGL renderer (SDL's offscreen driver,
// read back): a shaded textured triangle whose packet lies in a packet block
// and carries the bank, walked from an ordering table by DMA channel 2, is
// textured from the bank, not from VRAM; with a precision block it is drawn
// at the block's float positions.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_context.h"
#include "mods/runtime/texture_banks.h"
#include "runtime/gpu/gpu.h"
#include "texture_packets.h"

namespace {

using gl_test::rgb15;
using texture_packets::walk;
using texture_packets::write_floats;

TEST(TextureBanksGl, ABankedTriangleSamplesTheBankAtItsPrecisePositions) {
  memory_init(TESTROM_ROM);
  dma_init();
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error)) << error;
  const uint16_t red = rgb15(31, 0, 0), green = rgb15(0, 31, 0);
  const std::vector<uint16_t> bank(64 * 64, red);
  ASSERT_EQ(psx_mod_define_texture_bank(0x0203, 64, 64, bank.data()), 1);
  // VRAM's own texels at texture page 0 are green; 15-bit page 0, the whole
  // drawing area.
  gl_test::gp0({0xE1000100, 0xE3000000, 0xE407FFFF, 0xE5000000, 0x0200FF00, 0x00000000, 0x00400040});
  const uint32_t block = psx_mod_alloc_texture_packet_memory(80, 4);
  ASSERT_NE(block, 0u);
  // The node header, then the packet: vertices (100,100), (150,100),
  // (100,150), texels (0,0), (31,0), (0,31), bank 0x0203.
  const uint32_t packet = block + 4;
  const uint32_t words[] = {0x34808080, 0x00640064, 0x00000000, 0x03808080, 0x00640096,
                            0x0100001F, 0x02808080, 0x00960064, 0x00001F00};
  psx_write_word(block, 9u << 24 | 0xFFFFFF);
  for (uint32_t i = 0; i < 9; ++i) psx_write_word(packet + 4 * i, words[i]);
  constexpr uint32_t kOtEntry = 0x80010000;
  psx_write_word(kOtEntry, block & 0xFFFFFF);

  ASSERT_TRUE(walk(kOtEntry));
  EXPECT_EQ(gl_test::target_word(110, 110), red) << "the bank's texels";
  EXPECT_EQ(gl_test::target_word(5, 5), green) << "VRAM keeps its own";
  EXPECT_EQ(gl_test::target_word(210, 210), 0u);

  // A precision block moves the triangle to (200,200), (250,200), (200,250).
  psx_write_word(packet + 36, 0x48545031);
  write_floats(packet + 40, {1.0f, 1.0f, 1.0f, 200.0f, 200.0f, 250.0f, 200.0f, 200.0f, 250.0f});
  ASSERT_TRUE(walk(kOtEntry));
  EXPECT_EQ(gl_test::target_word(210, 210), red);

  // A bank nobody defined draws nothing.
  psx_write_word(packet + 36, 0);
  psx_write_word(packet + 12, 0x09808080);  // bank 0x0209
  gl_test::gp0({0x02000000, 0x00640064, 0x00400040});  // clear (100,100)-(163,163)
  ASSERT_TRUE(walk(kOtEntry));
  EXPECT_EQ(gl_test::target_word(110, 110), 0u);
  gl_test::stop();
}

}  // namespace
