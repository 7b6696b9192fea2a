// Through the GPU: the field effects' staged draws against the guest's own
// packets. For the backdrop, the zoom, the particles and the compass, each
// staged draw equals the GPU's decode of the packet the cutover wrote, and
// the packets walked by the DMA engine and the staged draws drawn by the
// reference renderer make the same VRAM at scale 1 (word for word where
// texels map one to a pixel, the same coverage elsewhere); the same frames
// compiled by the native GPU services at scale 4 are the golden pictures.
// Last, the compass's FT4 source stored in the model repository resolves
// to the packet's draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "field_projected_fixture.h"
#include "field_compass_fixture.h"
#include "field_particles_fixture.h"
#include "field_zoom_fixture.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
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

// Words one renderer drew and the other did not: where the guest's list and
// the staged draws differ in coverage rather than in a texel.
int coverage_differs(const PictureComparison& p) {
  int n = 0;
  for (size_t k = 0; k < p.guest.size(); ++k) n += (p.guest[k] != p.start[k]) != (p.native[k] != p.start[k]);
  return n;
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

// ---- The full-screen zoom -------------------------------------------------------

namespace zoom_picture {

using namespace field_zoom_test;

uint32_t packet_of(const SubmissionPrimitive& item) { return item.packet_address; }

class ZoomPicture : public FieldZoom {
 public:
  // The copy's texel at (x, y) of the 320 x 224 image: tiles of 32 x 32
  // texels, red and green ramps inside a tile, blue numbering the tile, so
  // that no two texels within two of each other are alike; the blue never
  // that of the background.
  static uint16_t texel(int x, int y) {
    return uint16_t((x & 31) | (y & 31) << 5 | (16 + ((x >> 5) + 10 * (y >> 5)) % 16) << 10);
  }

 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    FieldZoom::SetUp();
    // The framebuffer copy the quads sample, over the five 15-bit pages at
    // (704, 256).
    std::vector<uint16_t> copy(320 * 224);
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 320; ++x) copy[size_t(y) * 320 + size_t(x)] = texel(x, y);
    upload(704, 256, 320, 224, copy);
    background();
  }
  // The quads' words the initializer leaves (command and colour, texels,
  // page, and the corners of the unscaled picture) and the mode packets'
  // draw mode, on buffer 0; the cutover at scale s; each staged quad
  // checked against its packet; the two pictures of the entry's chain.
  PictureComparison run(int32_t s) {
    EXPECT_TRUE(initialize());
    const uint32_t texels[4][2] = {{0, 0}, {64, 0}, {0, 223}, {64, 223}};
    for (uint32_t k = 0; k < 5; ++k) {
      const uint32_t quad = kQuad + 80 * k, page = 0x11B + k + 32;
      image.put32(quad + 4, 0x2E808080u);
      for (uint32_t j = 0; j < 4; ++j) {
        image.put32(quad + 8 + 8 * j, uint32_t(j < 2 ? 0 : 223) << 16 | (64 * k + ((j & 1) ? 64 : 0)));
        const uint32_t high = j == 1 ? page : 0;
        image.put32(quad + 12 + 8 * j, high << 16 | texels[j][1] << 8 | texels[j][0]);
      }
      image.put32(kMode + 24 * k + 4, 0xE1000000u | page);
      image.put32(kMode + 24 * k + 8, 0xE2000000u);
    }
    entry();
    EXPECT_EQ(cutover(s), 1);
    EXPECT_EQ(g.staged.size(), 5u);
    return compare_pictures(image, kOtEntry0, checked_draws(image, g.staged, packet_of));
  }
};

// Unscaled, each quad maps a page one texel a pixel: word for word.
TEST_F(ZoomPicture, UnitScaleMakesTheGuestsPicture) {
  const PictureComparison p = run(4096);
  EXPECT_GT(p.changed, 60000);
  EXPECT_EQ(p.differing, 0) << "first at (" << p.first % 1024 << ", " << p.first / 1024 << ")";
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_effects_zoom_4096.png", p.start, p.drawn, &error)) << error;
}

// At 6144 the projected quads cover 240 x 168 pixels around the centre:
// they equal their packets field by field; the pixels of scaled textures
// follow each renderer's own texel rule, so the picture is looked at.
TEST_F(ZoomPicture, AScaledZoomMatchesTheGuestsPackets) {
  const PictureComparison p = run(6144);
  EXPECT_EQ(p.changed, 240 * 168);
  // Texel probes on a grid: the pixel at (x, y) shows the image's texel at
  // ((x - 40) * 4 / 3, (y - 28) * 223 / 168), give or take one texel of
  // each renderer's rounding, in both pictures.
  int probes = 0, wrong = 0;
  for (int py = 32; py < 196; py += 16)
    for (int px = 44; px < 280; px += 23) {
      const int tx = (px - 40) * 4 / 3, ty = (py - 28) * 223 / 168;
      for (const std::vector<uint16_t>* picture : {&p.guest, &p.native}) {
        const uint16_t seen = (*picture)[size_t(py) * 1024 + size_t(px)];
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) near = near || seen == texel(std::clamp(tx + dx, 0, 319), ty + dy);
        ++probes;
        if (!near) ADD_FAILURE() << "(" << px << ", " << py << ") shows " << std::hex << seen, ++wrong;
      }
    }
  EXPECT_EQ(probes, 2 * 11 * 11);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(write_vram_png("producer_guest_field_effects_zoom_6144.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_effects_zoom_6144.png", p.start, p.drawn, &error)) << error;
}

}  // namespace zoom_picture

// ---- The particles --------------------------------------------------------------

namespace particles_picture {

using namespace field_particles_test;

uint32_t packet_of(const SubmissionPrimitive& item) { return item.packet_address; }

class ParticlesPicture : public FieldParticles {
 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    FieldParticles::SetUp();
    // The particles' page (x 960, 4-bit) and CLUT (256, 247).
    texture_4bit(960, 0, 7);
    clut16(256, 247, 4);
    background();
  }
};

// A burst of twelve particles around the centre, each linked at its depth
// into an ordering table the guest cleared from its far end: each staged
// draw equals its packet's decode; drawn by both renderers they cover the
// same pixels (the particles map 11 texels onto their 32 x 48 pixels, where
// the renderers' texel rules part, so the words inside may differ).
TEST_F(ParticlesPicture, ABurstMakesTheGuestsCoverage) {
  put_object();
  const auto entry = [](uint32_t n) { return kBase + 0xCC + 4 * n; };
  for (uint32_t n = 0; n < 4096; ++n) image.put32(entry(n), n ? entry(n - 1) & 0xFFFFFFu : kEnd);
  PsxCpuContext& c = image.context();
  for (uint32_t i = 0; i < 12; ++i) {
    const uint32_t object = kObject + 0x400 * i;
    ASSERT_TRUE(initialize(object));
    ParticleEntry e;
    ASSERT_TRUE(od_field_particles_lookup(object, &e));
    const uint32_t clut = uint32_t(e.clut_y) << 6 | e.clut_x >> 4;
    for (uint32_t b = 0; b < 2; ++b) {
      const uint32_t packet = object + 80 + 40 * b;
      image.put32(packet, 0x09000000u);
      image.put32(packet + 4, 0x2E000000u);
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(e.texture_page) << 16 : 0;
        image.put32(packet + 12 + 8 * j, high | uint32_t(e.v[j]) << 8 | e.u[j]);
      }
    }
    const int32_t position[3] = {int32_t(i % 4) * 160 - 240, int32_t(i / 4) * 140 - 140, int32_t(i % 3) * 100};
    for (uint32_t k = 0; k < 3; ++k) image.put32(object + 8 + 4 * k, uint32_t(position[k] * 4096));  // 20.12
    for (uint32_t k = 0; k < 3; ++k) image.put16(object + 56 + 2 * k, 4096);
    image.put8(object + 72, uint8_t(0x40 + 8 * i)), image.put8(object + 73, 0x50), image.put8(object + 74, 0x60);
    c.gpr[29] = kSp, c.gpr[31] = kRa, c.gpr[4] = object, c.gpr[5] = kCamera, c.gpr[6] = 0, c.gpr[7] = depth_mode;
    image.put32(kSp + 16, kScaleVector), image.put32(kSp + 20, 0);
    ASSERT_EQ(od_field_particles_cutover(&c, 0x800A9B54u, &kServices), 1) << i;
  }
  ASSERT_EQ(g.active.size(), 12u);
  const PictureComparison p = compare_pictures(image, entry(4095), checked_draws(image, g.active, packet_of));
  EXPECT_GT(p.changed, 12 * 32 * 40);
  EXPECT_EQ(coverage_differs(p), 0);
  EXPECT_TRUE(write_vram_png("producer_guest_field_effects_particles.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_effects_particles.png", p.start, p.drawn, &error)) << error;
}

}  // namespace particles_picture

// ---- The compass ----------------------------------------------------------------

namespace compass_picture {

using namespace field_compass_test;

uint32_t packet_of(const SubmissionPrimitive& item) { return item.packet_address; }

class CompassPicture : public FieldCompass {
 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    FieldCompass::SetUp();
    // The compass's 8-bit page (x 640, y 256) and its CLUT row 480.
    std::vector<uint16_t> page(128 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 128; ++x)
        page[size_t(y) * 128 + size_t(x)] = uint16_t((2 * x + y) & 0xFF) | uint16_t((2 * x + 1 + y) & 0xFF) << 8;
    upload(640, 256, 128, 256, page);
    std::vector<uint16_t> clut(256);
    for (int i = 0; i < 256; ++i) clut[size_t(i)] = uint16_t((i & 31) | (31 - (i & 31)) << 5 | (i >> 3) << 10);
    upload(256, 480, 256, 1, clut);
    background();
  }
  void run(uint32_t variant, const std::string& golden);
};

// The quad (variant 0) or the tab (variant 1) from the packet the guest's
// set-up leaves (command, CLUT, page, texels): the staged draw equals the
// packet's decode, and drawn by both renderers they cover the same pixels.
// The golden picture is written last: it leaves the GPU on another table.
void CompassPicture::run(uint32_t variant, const std::string& golden) {
  FieldCharacterAdapterInput m;
  ASSERT_TRUE(od_field_compass_capture_material(&image.context(), object, &m));
  const uint32_t clut = uint32_t(m.clut_y) << 6 | m.clut_x >> 4;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(m.texture_page) << 16 : 0;
    image.put32(packet() + 12 + 8 * j, high | uint32_t(m.vertices[j].v) << 8 | m.vertices[j].u);
  }
  ASSERT_NE(cutover(variant), 0);
  ASSERT_EQ(g.staged.size(), 1u);
  const PictureComparison p = compare_pictures(image, ot + 4, checked_draws(image, g.staged, packet_of));
  EXPECT_GT(p.changed, 50);
  EXPECT_EQ(coverage_differs(p), 0);
  std::string error;
  EXPECT_TRUE(write_native_golden(golden, p.start, p.drawn, &error)) << error;
}

TEST_F(CompassPicture, TheQuad) { run(0, "producer_golden_field_effects_compass_quad.png"); }
TEST_F(CompassPicture, TheTab) { run(1, "producer_golden_field_effects_compass_tab.png"); }

}  // namespace compass_picture

// ---- The compass's FT4 source in the model repository ------------------------------

namespace compass_source {

using namespace field_compass_test;

bool validate(const od_render_producer_proof* p) { return p && p->token_serial; }
bool validate_binding(const od_render_producer_proof* p, const od_render_packet_binding* b) {
  return b && b->kind >= 1 && b->kind <= 4 && validate(p);
}
bool binding_check(const od_render_packet_binding* b) { return b != nullptr; }
const od_render_producer_proof_services kProof = {nullptr, validate, validate_binding, binding_check, nullptr};
const ModelRepositoryServices kRepository = {&kProof, nullptr, nullptr, []() -> uint64_t { return 1; }, nullptr,
                                             nullptr, nullptr, nullptr, nullptr};

bool ticket(uint32_t pc, od_render_producer_proof* out) {
  out->guest_address = pc;
  out->token_serial = 9;
  out->kind = 1;
  return true;
}
int store(const ModelFt4Source* s, const ModelSourceSpan* span) {
  return od_render_model_repository_store_ft4_source(s, span, &kRepository);
}
const FieldCompassServices kStoring = {f_available, ticket, f_stage, store};

// The cutover stores its FT4 source in the repository; the GPU's miss on
// the packet (its command word, 0x2C, nine words) from a writer listed for
// 0x2C resolves to a draw equal to the packet's decode and to the staged
// draw. The same miss without a known writer is not the repository's.
class CompassSource : public FieldCompass {};

TEST_F(CompassSource, TheStoredSourceResolvesThroughTheRepository) {
  model_repository::model_repository_reset_all();
  FieldCharacterAdapterInput m;
  ASSERT_TRUE(od_field_compass_capture_material(&image.context(), object, &m));
  put_object(object);
  const uint32_t clut = uint32_t(m.clut_y) << 6 | m.clut_x >> 4;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(m.texture_page) << 16 : 0;
    image.put32(packet() + 12 + 8 * j, high | uint32_t(m.vertices[j].v) << 8 | m.vertices[j].u);
  }
  PsxCpuContext& c = image.context();
  image.put32(ot + 4, kEnd);
  c.gpr[4] = ot, c.gpr[5] = object, c.gpr[6] = kMatrix, c.gpr[7] = buffer, c.gpr[31] = kRa;
  ASSERT_NE(od_field_compass_cutover(&c, kPc, 0, &kStoring), 0);
  ASSERT_EQ(od_render_model_repository_ft4_source_count(), 1u);

  GuestRenderNativeStreamMissRequest r{};
  r.command_id = (packet() & 0x1FFFFFFFu) + 4;
  r.source_base = r.command_id;
  r.gp0_source_kind = 1;
  r.opcode = 0x2C;
  r.word_count = 9;
  GpuSemanticDraw resolved{}, decoded, staged;
  EXPECT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &resolved, &kRepository), OD_MODEL_RESOLVE_NOT_MINE);
  r.source_key = {0x8007A8E4u, 0, 0x8007A830u};
  r.source_key_present = 1;
  ASSERT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &resolved, &kRepository), OD_MODEL_RESOLVE_RESOLVED);
  ASSERT_TRUE(decode_guest_packet(packet_words(image, packet()), &decoded));
  EXPECT_EQ(semantic_difference(resolved, decoded), "");
  ASSERT_EQ(od_render_backend_translate_primitive(&g.staged[0].primitive, &staged), 0);
  EXPECT_EQ(semantic_difference(resolved, staged), "");
  // Another packet has no source: the GPU draws the guest's words.
  r.command_id += 40, r.source_base = r.command_id;
  EXPECT_NE(od_render_model_repository_resolve_ft4(&r, 2, &resolved, &kRepository), OD_MODEL_RESOLVE_RESOLVED);
  model_repository::model_repository_reset_all();
}

}  // namespace compass_source
