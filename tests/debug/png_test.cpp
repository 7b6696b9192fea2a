// The PNG writer the debug server and the host's screenshots share: its
// stored deflate blocks, pictures that decode back to their pixels, and the
// same bytes from both writers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "debug/png_writer.h"
#include "host/frame/screenshot_png.h"

namespace {

// Encodes generated RGB pictures in memory and checks the result at three levels: the raw header
// and block bytes, the pixels an independent decoder returns, and equality with the file the
// host's writer produces. encoded() supplies the bytes for all of them, and blocks() walks the
// deflate stream by hand, so it relies on the fixed layout of signature, IHDR and a single IDAT.
std::vector<uint8_t> encoded(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(debug_write_png_rgb(f, rgb.data(), w, h), 1);
  // open_memstream settles data and size only on a flush or close, so they are read after this.
  // The buffer then belongs to the caller.
  fclose(f);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The stored blocks' lengths in the one IDAT chunk.
std::vector<uint32_t> blocks(const std::vector<uint8_t>& png) {
  std::vector<uint32_t> lengths;
  // The IHDR chunk takes 4 length, 4 type, 13 data and 4 CRC bytes, 25 in all, so IDAT starts at
  // 33.
  const size_t idat = 8 + 25;  // after the signature and IHDR
  EXPECT_EQ(std::string(png.begin() + long(idat) + 4, png.begin() + long(idat) + 8), "IDAT");
  size_t at = idat + 8 + 2;  // chunk header, zlib header
  for (;;) {
    // In a stored block the type bits are zero, so this byte is nonzero just for the last block.
    const uint8_t final_block = png[at];
    const uint32_t n = png[at + 1] | uint32_t(png[at + 2]) << 8;
    // The length is followed by its ones' complement: 4 is stored with 0xFFFB.
    EXPECT_EQ(uint16_t(~n), uint16_t(png[at + 3] | png[at + 4] << 8));
    lengths.push_back(n);
    at += 5 + n;
    if (final_block) break;
  }
  return lengths;
}

TEST(DebugPng, StoredBlocksAndDecodedPixels) {
  // A stored block holds at most 65,535 bytes, so the second case is one byte too long and needs a
  // second block. The third gives 30 × (100 × 3 + 1) = 9,030.
  const struct {
    uint32_t w, h;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {1, 1, {4}},                // the filter byte and one pixel
      {5461, 4, {65535, 1}},      // 4 × (5,461 × 3 + 1) = 65,536 bytes
      {100, 30, {9030}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 3);
    const std::vector<uint8_t> png = encoded(rgb, c.w, c.h);
    // Width follows the 8-byte signature and the chunk's length and type, at 16; height is at 20.
    EXPECT_EQ(be32(png, 16), c.w);
    EXPECT_EQ(be32(png, 20), c.h);
    EXPECT_EQ(blocks(png), c.blocks) << c.w;
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, int(c.w));
    EXPECT_EQ(h, int(c.h));
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + rgb.size()), rgb) << c.w;
    stbi_image_free(pixels);
  }
  FILE* f = tmpfile();
  // Null pixels or a zero width are refused with 0.
  EXPECT_EQ(debug_write_png_rgb(f, nullptr, 1, 1), 0);
  EXPECT_EQ(debug_write_png_rgb(f, reinterpret_cast<const uint8_t*>("abc"), 0, 1), 0);
  fclose(f);
}

TEST(DebugPng, TheHostWritesTheSameBytes) {
  std::vector<uint8_t> rgb(64 * 48 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i ^ (i >> 5));
  // The process id keeps parallel test runs from sharing a file.
  const std::string path = std::filesystem::temp_directory_path() / ("debug_png_" + std::to_string(getpid()) + ".png");
  ASSERT_EQ(host_png_write_rgb(path.c_str(), rgb.data(), 64, 48), 1);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> host((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  EXPECT_EQ(host, encoded(rgb, 64, 48));
}

}  // namespace
