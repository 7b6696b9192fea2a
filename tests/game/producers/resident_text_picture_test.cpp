// A line of small and large glyphs with a wrap, captured at the font
// routine's entry and staged at its return in native work mode, against the
// sprite packets the routine writes for the same font state: each staged
// draw equals the GPU's decode of its packet, and the staged draws drawn by
// the reference renderer make the VRAM the guest's list makes. The same
// frame compiled by the native GPU services at scale 4 is the golden picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/guest_oracle.h"
#include "game/producers/fixture/native_golden.h"
#include "recording_backend.h"
#include "resident_text_fixture.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace resident_text_test;
using namespace producer_fixture;

class ResidentTextPicture : public ResidentTextTest {
 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    ResidentTextTest::SetUp();
  }
};

constexpr uint32_t kOt = 0x80080000u;
constexpr uint32_t kPackets = 0x80081000u;

// The font page (4-bit, page x 5) and four 16-colour CLUTs on row 480.
void font_vram() {
  std::vector<uint16_t> page(64 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 64; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = x * 4 + n;
        const int index = ((u / 3 + y / 2) % 5 == 0) ? 0 : ((u ^ y) & 15);
        w |= uint16_t(index << (4 * n));
      }
      page[size_t(y) * 64 + size_t(x)] = w;
    }
  upload(320, 0, 64, 128, page);
  std::vector<uint16_t> cluts(64);
  for (int i = 0; i < 64; ++i) cluts[size_t(i)] = i % 16 == 0 ? 0 : uint16_t((i * 0x0C63 + 0x1084) & 0x7FFF);
  upload(256, 480, 64, 1, cluts);
  std::vector<uint16_t> bg(320 * 240);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(0x0842 + (i / 320 % 8) * 0x21);
  upload(0, 0, 320, 240, bg);
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u, 0xE1000005u});
}

TEST_F(ResidentTextPicture, GlyphLineMatchesTheGuestsSprites) {
  font_vram();
  ot_clear(image, kOt, 4);
  struct Glyph {
    uint32_t code;
    bool large;
  };
  // Cursor starts at x 150; the box ends at x 216, so the fifth glyph wraps.
  const Glyph line[] = {{'H', true}, {'e', false}, {'l', false}, {'O', true}, {'W', true}, {'k', false}};
  int32_t x = 150, y = 50;
  std::vector<StagedDraw> staged;
  uint32_t packet = kPackets;
  int wraps = 0;
  for (const Glyph& g : line) {
    SCOPED_TRACE(char(g.code));
    const uint8_t command = g.large ? 0x7C : 0x74;
    image.put16(kCursor + 46, g.large ? 2 : 0);
    image.put8(kCursor + 27, command);
    image.put32(kCursor + 56, packet);
    cursor(int16_t(x), int16_t(y));
    const int32_t width = 12;  // the fixed width
    if (!(16 + 200 > x + width)) x = 20, y += 14, ++wraps;
    code = g.code;
    ASSERT_TRUE(enter(0));

    // The routine's sprite for the glyph.
    const uint32_t idx = g.code - 32, size = g.large ? 16 : 8;
    const uint32_t u = g.large ? (idx << 4) & 0x70 : (idx << 3) & 0x78;
    const uint32_t v = image.get8(kCursor + 210 + (g.large ? (idx >> 1) & 0x30 : (idx >> 3) & 0x18));
    const uint16_t clut_word = image.get16(kCursor + 60 + (g.large ? (idx >> 2) & 6 : (idx >> 3) & 6));
    const std::vector<uint32_t> words = sprite(command, rgb(128, 128, 128), xy(x, y), producer_fixture::uv(u, v, clut_word));
    put_packet(image, packet, words);
    ot_link(image, kOt + 4 * 3, packet);
    ASSERT_TRUE(leave());

    GpuSemanticDraw draw, decoded;
    ASSERT_TRUE(od_render_submission_command_draw_find((packet & 0x1FFFFCu) + 4, &draw, nullptr));
    ASSERT_TRUE(decode_guest_packet(words, &decoded));
    EXPECT_EQ(semantic_difference(draw, decoded), "");
    staged.push_back({packet, draw});
    packet += 16;
    x += width;
    (void)size;
  }
  EXPECT_EQ(wraps, 1);
  const PictureComparison p = compare_pictures(image, kOt + 4 * 3, staged);
  EXPECT_GT(p.changed, 500);
  EXPECT_EQ(p.differing, 0) << "first at (" << p.first % 1024 << ", " << p.first / 1024 << ")";
  EXPECT_TRUE(write_vram_png("producer_guest_resident_text.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_resident_text.png", p.start, p.drawn, &error)) << error;
}

}  // namespace
