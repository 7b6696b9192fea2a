// Through the GPU: the field effects' staged draws against the guest's own
// packets. The panoramic backdrop and the zoom, each staged draw equal to
// the GPU's decode of the packet the cutover wrote; the packets walked by
// the DMA engine and the staged draws drawn by the reference renderer make
// the same VRAM at scale 1; the same frames compiled by the native GPU
// services at scale 4 are the golden pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "field_projected_fixture.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace producer_fixture;

// A 4-bit texture page of 256 x 256 texels at (vram_x, vram_y): bands of
// indices, so that a texel's place shows in the picture.
void texture_4bit(int vram_x, int vram_y, int seed) {
  std::vector<uint16_t> page(64 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) w |= uint16_t((((x * 4 + n) / 5 + y / 4 + seed) % 15 + 1) << (4 * n));
      page[size_t(y) * 64 + size_t(x)] = w;
    }
  upload(vram_x, vram_y, 64, 256, page);
}

void clut16(int x, int y, int seed) {
  std::vector<uint16_t> c(16);
  for (int i = 0; i < 16; ++i) c[size_t(i)] = uint16_t((i * 0x0C63 + seed * 0x1084 + 0x0421) & 0x7FFF);
  upload(x, y, 16, 1, c);
}

// A dark background and the drawing environment of a 320 x 240 frame.
void background() {
  std::vector<uint16_t> bg(320 * 240);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(0x0421 + (i / 320 % 8) * 0x21);
  upload(0, 0, 320, 240, bg);
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u, 0xE1000000u});
}

// The guest words of a packet after its tag.
std::vector<uint32_t> packet_words(const GuestImage& image, uint32_t packet) {
  std::vector<uint32_t> words;
  const uint32_t n = image.get32(packet) >> 24;
  for (uint32_t k = 1; k <= n; ++k) words.push_back(image.get32(packet + 4 * k));
  return words;
}

// Each staged primitive against the decode of its packet; the pairs for
// the picture comparison.
std::vector<StagedDraw> checked_draws(const GuestImage& image, const std::vector<SubmissionPrimitive>& items,
                                      uint32_t (*packet_of)(const SubmissionPrimitive&)) {
  std::vector<StagedDraw> staged;
  for (const SubmissionPrimitive& item : items) {
    const uint32_t packet = packet_of(item);
    SCOPED_TRACE(testing::Message() << std::hex << packet);
    GpuSemanticDraw draw, decoded;
    EXPECT_EQ(od_render_backend_translate_primitive(&item.primitive, &draw), 0);
    EXPECT_TRUE(decode_guest_packet(packet_words(image, packet), &decoded));
    EXPECT_EQ(semantic_difference(draw, decoded), "");
    staged.push_back({packet, draw});
  }
  return staged;
}

}  // namespace

// ---- The panoramic backdrop ---------------------------------------------------

namespace backdrop_picture {

using namespace field_projected_test;

// The packet of a staged record of buffer 0: strips by their index, then
// the upper, gradient and lower bands.
uint32_t packet_of(const SubmissionPrimitive& item) {
  const uint32_t id = item.identity_second_id;
  if (id < 8) return strip_packet(0, id);
  return id == 8 ? upper_packet(0) : id == 9 ? gradient_packet(0) : lower_packet(0);
}

class BackdropPicture : public FieldProjected {
 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    FieldProjected::SetUp();
    // The strips' page (x 640, y 256, 4-bit) and the initializer's CLUT.
    texture_4bit(640, 256, 3);
    clut16(0x120, 480, 2);
    background();
  }
  // The fixture's initializer with colours that show: a sky blue above, a
  // gradient from orange to green, a dark green below.
  void initialize_bright() {
    PsxCpuContext& c = image.context();
    c.gpr[29] = kInitSp;
    c.gpr[31] = kRa;
    image.put32(kInitSp + 16, 0x120);
    image.put32(kInitSp + 20, 480);
    image.put32(kInitSp + 36, kColours);
    const uint8_t colours[11] = {0x40, 0x90, 0xE0, 0, 0xF0, 0x90, 0x30, 0, 0x20, 0x80, 0x30};
    for (uint32_t i = 0; i < 11; ++i) image.put8(kColours + i, colours[i]);
    od_field_projected_observe_initializer_begin(&c, 2);
    c.gpr[29] = kInitSp - 160;
    image.put32(kInitSp - 160 + 156, kRa);
    c.gpr[2] = kObject;
    od_field_projected_observe_initializer_commit(&c);
    od_field_projected_note_initializer_result(&c);
  }
  // The packets' words the initializer writes and the cutover keeps: the
  // strips' command and CLUT, the bands' commands, colours, x and outer
  // edges.
  void put_initialized_packets() {
    const uint8_t* c = nullptr;
    ProjectedObjectEntry e;
    ASSERT_TRUE(od_field_projected_lookup(kObject, &e));
    const auto rgb = [](const uint8_t* c) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; };
    const uint32_t clut = (e.clut >> 16) << 6 | (e.clut & 0x3F0u) >> 4;
    for (uint32_t i = 0; i < 8; ++i) {
      image.put32(strip_packet(0, i) + 4, 0x2D808080u);
      image.put16(strip_packet(0, i) + 14, uint16_t(clut));
    }
    for (uint32_t packet : {upper_packet(0), lower_packet(0)}) {
      c = packet == upper_packet(0) ? e.colour_a : e.colour_c;
      image.put32(packet + 4, 0x28000000u | rgb(c));
      for (uint32_t j = 0; j < 4; ++j) image.put16(packet + 8 + 4 * j, (j & 1) ? 320 : 0);
      // The cutover moves the bands' inner edges: the top of the upper
      // band and the bottom of the lower one stay the screen's.
      const uint16_t edge = packet == upper_packet(0) ? 0 : 240;
      image.put16(packet + (edge ? 18 : 10), edge), image.put16(packet + (edge ? 22 : 14), edge);
    }
    for (uint32_t j = 0; j < 4; ++j) {
      image.put32(gradient_packet(0) + 4 + 8 * j, (j == 0 ? 0x38000000u : 0) | rgb(j < 2 ? e.colour_b : e.colour_c));
      image.put16(gradient_packet(0) + 8 + 8 * j, (j & 1) ? 320 : 0);
    }
  }
  // The row and its three bands staged pre-scene, each checked against its
  // packet, and the two pictures of the entry's chain.
  PictureComparison run() {
    initialize_bright();
    put_initialized_packets();
    EXPECT_NE(cutover(), 0);
    EXPECT_EQ(g.pre_scene.size(), 6u);
    return compare_pictures(image, ot_entry, checked_draws(image, g.pre_scene, packet_of));
  }
};

// The flat bands are word for word. The strips map 31 and 255 texels onto
// 32 and 256 pixels, where the two renderers' texel rules part by a texel,
// so the strip row (y 96..159) may differ; the gradient (y 160..179) may
// differ by a step of a channel, where the two renderers round the shading
// apart.
TEST_F(BackdropPicture, StripsAndBandsMakeTheGuestsPicture) {
  const PictureComparison p = run();
  EXPECT_GT(p.changed, 60000);
  const auto step = [](uint16_t a, uint16_t b) {
    for (int shift : {0, 5, 10})
      if (std::abs(int(a >> shift & 31) - int(b >> shift & 31)) > 1) return false;
    return true;
  };
  int in_strips = 0, gradient_beyond_a_step = 0, elsewhere = 0;
  for (size_t k = 0; k < p.guest.size(); ++k) {
    if (p.guest[k] == p.native[k]) continue;
    const size_t y = k / 1024;
    if (y >= 96 && y < 160)
      ++in_strips;
    else if (y >= 160 && y < 180)
      gradient_beyond_a_step += !step(p.guest[k], p.native[k]);
    else
      ++elsewhere;
  }
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(gradient_beyond_a_step, 0);
  EXPECT_LE(in_strips, 320 * 64 / 3);
}

// In a native view 426 wide the strips anchor and the bands stretch to the
// wide edges: the golden picture is of that frame.
TEST_F(BackdropPicture, TheWideViewsGoldenPicture) {
  g.view = {1280, 720, 320, 240, 426u << 16, 53u << 16, 1};
  const PictureComparison p = run();
  EXPECT_TRUE(write_vram_png("producer_guest_field_effects_backdrop.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_effects_backdrop.png", p.start, p.drawn, &error)) << error;
}

}  // namespace backdrop_picture
