// The fixture's comparison through the GPU on single primitives: where the
// software rasteriser and the reference renderer draw the same words, and
// where their texel rules part (a scaled mapping) and compare_texels
// measures by how much.
#include <gtest/gtest.h>

#include <vector>

#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace producer_fixture;

constexpr uint32_t kOt = 0x80080000u;
constexpr uint32_t kPacket = 0x80081000u;
constexpr TexelProbe kProbe = {640, 0, 0, 480};

// A 4-bit 16 x 16 texture on page 10 (index 0, transparent, on one
// diagonal), its CLUT on row 480 and a grey background.
void texture_vram() {
  std::vector<uint16_t> texels(4 * 16);
  for (int v = 0; v < 16; ++v)
    for (int w = 0; w < 4; ++w)
      for (int n = 0; n < 4; ++n) {
        const int u = w * 4 + n;
        texels[size_t(v) * 4 + size_t(w)] |= uint16_t((u == v ? 0 : (u * 3 + v * 5) % 15 + 1) << (4 * n));
      }
  upload(640, 0, 4, 16, texels);
  std::vector<uint16_t> clut(16);
  for (int i = 1; i < 16; ++i) clut[size_t(i)] = uint16_t((i * 2) | (31 - i) << 5 | (i * 7 % 32) << 10);
  upload(0, 480, 16, 1, clut);
  upload(0, 0, 320, 240, std::vector<uint16_t>(320 * 240, 0x2108));
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u, 0xE100000Au});
}

struct Case {
  const char* name;
  std::vector<uint32_t> packet;
  int coverage_differs, du_max, dv_max;
};

TEST(ProducerFixturePicture, SinglePrimitivesAgreeWhereTheTexelRulesDo) {
  const uint32_t page = texpage(10, 0, 0, 0), cl = clut(0, 480);
  const uint32_t square16[4] = {xy(10, 10), xy(26, 10), xy(10, 26), xy(26, 26)};
  const uint32_t square32[4] = {xy(10, 10), xy(42, 10), xy(10, 42), xy(42, 42)};
  const uint32_t texels[4] = {uv(0, 0), uv(16, 0), uv(0, 16), uv(16, 16)};
  const uint32_t tri16[3] = {xy(10, 10), xy(26, 10), xy(10, 26)};
  const uint32_t tri32[3] = {xy(10, 10), xy(42, 10), xy(10, 42)};
  // 15 texels over 10 pixels, rising 5 rows to an apex.
  const uint32_t small[3] = {xy(97, 102), xy(107, 102), xy(99, 97)};
  const uint32_t small_texels[3] = {uv(0, 0), uv(15, 0), uv(0, 15)};
  const Case cases[] = {
      // 1:1: the same texels, so the same words, raw or modulated by 128
      // (other colours modulate at 5 bits in the guest, at 8 in the
      // reference renderer, and the probe reads raw texels only).
      {"raw quad 1:1", ft4(0x2D, rgb(128, 128, 128), square16, texels, cl, page), 0, 0, 0},
      {"modulated quad 1:1", ft4(0x2C, rgb(128, 128, 128), square16, texels, cl, page), 0, 0, 0},
      {"raw triangle 1:1", ft3(0x25, rgb(128, 128, 128), tri16, texels, cl, page), 0, 0, 0},
      {"modulated triangle 1:1", ft3(0x24, rgb(128, 128, 128), tri16, texels, cl, page), 0, 0, 0},
      // Magnified twice: the reference renderer's texel is half a texel on
      // at every other pixel (the quad goes through the GPU's scaled
      // rectangle, the triangle through its edge walk).
      {"raw quad 2:1", ft4(0x2D, rgb(128, 128, 128), square32, texels, cl, page), 0, 1, 1},
      {"modulated triangle 2:1", ft3(0x24, rgb(128, 128, 128), tri32, texels, cl, page), 0, 1, 1},
      // Minified: a texel more from the guest's edge rounding, and the
      // apex's one-pixel row, which the reference renderer's sample point
      // covers and the guest's edge walk leaves out.
      {"raw small triangle", ft3(0x25, rgb(128, 128, 128), small, small_texels, cl, page), 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_test::use_software();
    gpu_init();
    texture_vram();
    GuestImage image;
    ot_clear(image, kOt, 2);
    put_packet(image, kPacket, c.packet);
    ot_link(image, kOt + 4, kPacket);
    GpuSemanticDraw draw{};
    ASSERT_TRUE(decode_guest_packet(c.packet, &draw));
    const std::vector<StagedDraw> staged = {{kPacket, draw}};
    const PictureComparison p = compare_pictures(image, kOt + 4, staged);
    EXPECT_GT(p.changed, 0);
    if (c.du_max == 0 && c.dv_max == 0) EXPECT_EQ(p.differing, 0);
    const TexelComparison t = compare_texels(image, kOt + 4, staged, kProbe, p);
    EXPECT_EQ(t.coverage_differs, c.coverage_differs);
    EXPECT_EQ(t.same_texel_differs, 0);
    EXPECT_EQ(t.du_min, 0);
    EXPECT_EQ(t.du_max, c.du_max);
    EXPECT_EQ(t.dv_min, 0);
    EXPECT_EQ(t.dv_max, c.dv_max);
  }
}

}  // namespace
