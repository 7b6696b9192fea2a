// The dma guest program, translated as the game and booted through the test
// ROM on the software rasteriser: it must print its PASS line, and the frame
// it drew through DMA must match the golden picture. The picture is written
// as dma_frame.png in the working folder for a person to look at; the
// golden is the digest of its 320 x 240 pixels, frozen from a picture that
// was checked by eye (the texture on its quad and sprite, the shaded quad,
// both triangles, the line, the polyline and the rectangle over the fill).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint64_t kGoldenDigest = 0x4CC4F37D8969042Aull;

uint64_t digest(const std::vector<uint16_t>& pixels) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (uint16_t p : pixels) {
    d = (d ^ (p & 0xFF)) * 0x100000001B3ull;
    d = (d ^ (p >> 8)) * 0x100000001B3ull;
  }
  return d;
}

TEST(GuestProgram, DmaFrame) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  dma_init();
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);

  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS dma", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();

  std::vector<uint16_t> pixels(kW * kH);
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint16_t p = gpu_vram_peek(uint32_t(x), uint32_t(y));
      pixels[y * kW + x] = p;
      uint8_t* o = &rgb[(y * kW + x) * 3];
      o[0] = uint8_t((p & 31) << 3);
      o[1] = uint8_t(((p >> 5) & 31) << 3);
      o[2] = uint8_t(((p >> 10) & 31) << 3);
    }
  stbi_write_png("dma_frame.png", kW, kH, 3, rgb.data(), kW * 3);
  EXPECT_EQ(digest(pixels), kGoldenDigest) << "see dma_frame.png";
}

}  // namespace
