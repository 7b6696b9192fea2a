// Through the GPU: the overlay FT4 family's draws against the guest's own
// packets. A field menu (a row of digits, a framed rectangle and the field
// sprites the field sprite family hands over for its callers of classes 4,
// 5 and 10, lit by the overlay's brightness stores or published neutral,
// staged at the add-primitive routine; the items' highlight frames the
// polyline family stages at its routine's epilogue; and the field gauge the
// F4 sources resolve for its packet), and the battle ripple over a gradient
// VRAM image staged pre-scene in native work mode:
// each staged draw equals the GPU's decode of its guest packet, and drawn by
// the reference renderer they make the guest's VRAM. The same frames
// compiled by the native GPU services at scale 4 are the golden pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle_ripple_fixture.h"
#include "f4_sources_fixture.h"
#include "field_polyline_fixture.h"
#include "field_sprite_fixture.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/guest_oracle.h"
#include "game/producers/fixture/native_golden.h"
#include "overlay_ft4_fixture.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "submission_fixture.h"

namespace {

using namespace overlay_ft4_test;
using namespace producer_fixture;

constexpr uint32_t kOt = 0x80080000u;

// A 4-bit texture page of width x 256 texels at (x, 0): bands of indices.
void texture_4bit(int vram_x, int seed) {
  std::vector<uint16_t> page(64 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) w |= uint16_t((((x * 4 + n) / 3 + y / 2 + seed) % 15 + 1) << (4 * n));
      page[size_t(y) * 64 + size_t(x)] = w;
    }
  upload(vram_x, 0, 64, 256, page);
}

void clut16(int x, int y, int seed) {
  std::vector<uint16_t> c(16);
  for (int i = 0; i < 16; ++i) c[size_t(i)] = uint16_t((i * 0x0C63 + seed * 0x1084 + 0x0421) & 0x7FFF);
  upload(x, y, 16, 1, c);
}

void background() {
  std::vector<uint16_t> bg(320 * 240);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(0x0842 + (i / 320 % 8) * 0x21 + (i % 320 / 40) * 0x400);
  upload(0, 0, 320, 240, bg);
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u, 0xE1000005u});
}

class OverlayPicture : public OverlayFt4 {
 protected:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    OverlayFt4::SetUp();
  }
  // The draw staged for a packet, its guest words, the staged draw's match.
  void expect_staged_matches(uint32_t packet, const std::vector<uint32_t>& words, std::vector<StagedDraw>* staged) {
    ASSERT_FALSE(g_fake.staged.empty());
    const Fake::Staged& s = g_fake.staged.back();
    ASSERT_EQ(s.packet, packet);
    GpuSemanticDraw draw, decoded;
    ASSERT_EQ(od_render_backend_translate_primitive(&s.item.primitive, &draw), OD_RENDER_TRANSLATE_OK);
    ASSERT_TRUE(decode_guest_packet(words, &decoded));
    EXPECT_EQ(semantic_difference(draw, decoded), "") << std::hex << packet;
    staged->push_back({packet, draw});
  }
};

// The field sprite services, their publishes going to the overlay family.
bool publish_to_overlay(const OverlayFt4PublishRecord* r, uint32_t* error) {
  return od_render_overlay_ft4_publish_field_sprite(r, &kServices, error);
}
const FieldSpriteServices kSpriteServices = {&field_sprite_test::kProof, field_sprite_test::f_stage,
                                             field_sprite_test::f_resolution, publish_to_overlay,
                                             field_sprite_test::f_hint, field_sprite_test::f_watch,
                                             field_sprite_test::f_generation};

TEST_F(OverlayPicture, FieldMenuMatchesTheGuestsPackets) {
  texture_4bit(320, 0);   // page 5: the digits
  texture_4bit(384, 5);   // page 6: the rectangle
  texture_4bit(640, 9);   // page 10: the field sprite
  clut16(0, 448, 1);
  clut16(32, 480, 2);
  clut16(0, 481, 3);
  background();
  ot_clear(image, kOt, 4);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> packets;

  // A row of sixteen digits at (20, 30).
  site(kDigits, kDigitsWord);
  for (uint32_t i = 0; i < 16; ++i) {
    const int x = 20 + 12 * int(i);
    const uint32_t s[4] = {xy(x, 30), xy(x + 12, 30), xy(x, 46), xy(x + 12, 46)};
    const uint32_t t[4] = {uv(16 * i, 240), uv(16 * i + 12, 240), uv(16 * i, 255), uv(16 * i + 12, 255)};
    packets.push_back({digit_packet(i), ft4(0x2C, rgb(128, 128, 128), s, t, clut(0, 448), texpage(5, 0, 0, 0))});
  }
  // A framed rectangle of 48 x 32 texels at (40, 80).
  rectangle_call(kPacket, 40, 80, 8, 16, 48, 32, 0x801E63F4u);
  ASSERT_EQ(site(kRectangle, kRectangleWord), 1u);
  {
    const uint32_t s[4] = {xy(40, 80), xy(88, 80), xy(40, 112), xy(88, 112)};
    const uint32_t t[4] = {uv(8, 16), uv(56, 16), uv(8, 48), uv(56, 48)};
    packets.push_back({kPacket, ft4(0x2C, rgb(128, 128, 128), s, t, clut(32, 480), texpage(6, 0, 0, 0))});
  }
  // Three field sprites of one bank, each handed over at the check site:
  // a class-4 caller's, lit by the overlay's semi-transparent store of
  // brightness 0x60; a class-5 caller's (the second buffer), lit opaque by
  // 0x70; and, inside the overlay's 2e descriptor scope, a class-10
  // caller's, published neutral and semi-transparent without a compare.
  using field_sprite_test::Sprite;
  const std::vector<std::vector<Sprite>> bank = {{{0, 32, 32, 24, 0, 0, 0, 0, 481, 640, 0}},
                                                 {{40, 64, 24, 24, 0, 0, 0, 0, 481, 640, 0}},
                                                 {{80, 100, 32, 16, 0, 0, 0, 0, 481, 640, 0}}};
  field_sprite_test::put_bank(image, bank);
  od_render_field_sprite_reset();
  const auto sprite_call = [&](uint32_t set, uint32_t base, uint32_t buffer, int x, int y, uint32_t ra) {
    image.set("a0", field_sprite_test::kBank), image.set("a1", set), image.set("a2", base);
    image.set("a3", buffer), image.set("ra", ra);
    image.put16(kSp + 16, uint16_t(x)), image.put16(kSp + 20, uint16_t(y)), image.put16(kSp + 24, 4096);
    od_render_field_sprite_observe(&image.context(), field_sprite_test::kEntry, field_sprite_test::kEntryWord, 2,
                                   false, &kSpriteServices);
    if (base == field_sprite_test::kPackets) field_sprite_test::write_packets(image, bank[set], x, y, 4096, buffer);
    od_render_field_sprite_observe(&image.context(), field_sprite_test::kCheck, field_sprite_test::kCheckWord, 2,
                                   false, &kSpriteServices);
  };
  const uint32_t page10 = texpage(10, 0, 0, 0), lit = texpage(10, 0, 1, 0);
  const auto sprite_packet = [&](uint8_t command, uint8_t c, int x, int y, const Sprite& e, uint32_t page) {
    const uint32_t s[4] = {xy(x, y), xy(x + e.w, y), xy(x, y + e.h), xy(x + e.w, y + e.h)};
    const uint32_t t[4] = {uv(e.u, e.v), uv(e.u + e.w, e.v), uv(e.u, e.v + e.h), uv(e.u + e.w, e.v + e.h)};
    return ft4(command, rgb(c, c, c), s, t, clut(0, 481), page);
  };
  const uint32_t class4 = field_sprite_test::kPackets, class5 = class4 + 40, class10 = 0x80128000u;
  sprite_call(0, class4, 0, 200, 150, 0x801E855Cu);
  image.set("v0", class4), image.set("s2", 0x60);
  ASSERT_TRUE(od_render_overlay_ft4_observe_field_material(&image.context(), 0x801CEF58u, 0xA0520006u, 2, &kServices));
  packets.push_back({class4, sprite_packet(0x2E, 0x60, 200, 150, bank[0][0], lit)});
  sprite_call(1, class4, 1, 250, 80, 0x801E8628u);
  image.set("v0", class5 - 2240), image.set("s2", 0x70);
  ASSERT_TRUE(od_render_overlay_ft4_observe_field_material(&image.context(), 0x801CF074u, 0xA05208C4u, 2, &kServices));
  packets.push_back({class5, sprite_packet(0x2C, 0x70, 250, 80, bank[1][0], lit)});
  ASSERT_EQ(site(0x801D3DB0u, 0x27BDFFB8u), 1u);  // the 2e descriptors' routine
  sprite_call(2, class10, 0, 250, 130, 0x801D3E30u);
  ASSERT_EQ(site(0x801D3FF0u, 0x03E00008u), 1u);
  packets.push_back({class10, sprite_packet(0x2E, 0x80, 250, 130, bank[2][0], page10)});
  for (const uint32_t p : {class4, class5, class10}) EXPECT_EQ(entry(p).kind, p == class4 ? 4 : p == class5 ? 5 : 10);

  // The game links each packet through its add-primitive routine.
  std::vector<StagedDraw> staged;
  for (const auto& [packet, words] : packets) {
    put_packet(image, packet, words);
    ot_link(image, kOt + 4 * 3, packet);
    ASSERT_EQ(add_prim(packet, kOt + 4 * 3), 1u);
    expect_staged_matches(packet, words, &staged);
  }
  // The highlight frames of fifteen menu items in a grid below, each two
  // three-point polylines, projected by the menu routine through the GTE
  // (one pixel a unit): the family checks the guest's packets at the
  // routine's epilogue and stages its line draws for them; the items of
  // the selected one's category framed red.
  {
    namespace menu_frames = field_polyline_test;
    menu_frames::g_fake = menu_frames::Fake{};
    od_render_field_polyline_reset();
    menu_frames::put_code(image, menu_frames::kLoadA);
    const uint32_t menu = 0x80150000u, items = 0x80160000u;
    image.set("R11R12", 0x1000), image.set("R22R23", 0x1000), image.set("R33", 0x1000);
    image.set("TRZ", 1000), image.set("OFX", 0), image.set("OFY", 0), image.set("H", 1000);
    image.put8(overlay_ft4_test::kUi + 1240, 2);
    image.put32(overlay_ft4_test::kUi + 812, menu);
    image.put32(menu + 20348, 1);
    image.put32(0x801E981Cu + 4, 6);  // the cursor's item
    image.put8(menu + 20452, 1), image.put8(menu + 20453, 0);
    ScratchGte gte(image.context());
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> frames;
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t item = items + 0x200 * i;
      image.put8(menu + 20398 + i, uint8_t(i % 4));
      image.put32(overlay_ft4_test::kUi + 936 + 4 * i, item);
      const int x0 = 10 + 62 * int(i % 5), y0 = 184 + 18 * int(i / 5), x1 = x0 + 56, y1 = y0 + 14;
      const int corners[2][3][2] = {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x0, y1}, {x1, y1}}};
      for (uint32_t f = 0; f < 2; ++f) {
        std::vector<uint32_t> points;
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t v = item + menu_frames::kFrameVertices[f][k];
          image.put32(v, xy(corners[f][k][0], corners[f][k][1])), image.put32(v + 4, 0);
          points.push_back(gte.rtps({int16_t(corners[f][k][0]), int16_t(corners[f][k][1]), 0}));
        }
        if (i == 15) continue;  // enabled, but never framed
        // Red for the category of the cursor's item 6.
        const uint32_t colour = i % 4 == 2 ? rgb(255, 0, 0) : rgb(0, 255, 0);
        frames.push_back({item + (f ? 128 : 80), polyline(0x48, colour, points)});
      }
    }
    const uint32_t routine = menu_frames::kLoadA;
    ASSERT_EQ(od_render_field_polyline_observe(&image.context(), routine, 0x3C038006u, 2, &menu_frames::kServices), 1u);
    for (const auto& [packet, words] : frames) put_packet(image, packet, words);
    ASSERT_EQ(
        od_render_field_polyline_observe(&image.context(), routine + 1012, 0x8FBF0040u, 2, &menu_frames::kServices),
        2u);
    ASSERT_EQ(menu_frames::g_fake.staged.size(), frames.size());
    ASSERT_EQ(frames.size(), 30u);
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto& [packet, words] = frames[k];
      const menu_frames::Fake::Staged& line = menu_frames::g_fake.staged[k];
      ASSERT_EQ(line.packet, packet);
      ot_link(image, kOt + 4 * 3, packet);
      GpuSemanticDraw decoded;
      ASSERT_TRUE(decode_guest_packet(words, &decoded));
      // A line draw carries no texture page, and the GPU's decode keeps a
      // line's colour in 15 bits, as lines draw: the staged line holds the
      // environment's page only through its draw-state fields.
      decoded.texpage = line.draw.texpage, decoded.page_x = line.draw.page_x, decoded.page_y = line.draw.page_y;
      for (int l = 0; l < decoded.line_count; ++l)
        for (GpuSemanticVertex& v : decoded.lines[l].v) {
          const GpuSemanticVertex& w = line.draw.lines[l].v[0];
          EXPECT_EQ(w.r & 0xF8, v.r);
          EXPECT_EQ(w.g & 0xF8, v.g);
          EXPECT_EQ(w.b & 0xF8, v.b);
          v.r = w.r, v.g = w.g, v.b = w.b;
        }
      EXPECT_EQ(semantic_difference(line.draw, decoded), "") << std::hex << packet;
      staged.push_back({packet, line.draw});
    }
    od_render_field_polyline_reset();
  }
  // The field gauge, 90 wide, resolved by the F4 sources when the GPU meets
  // its packet (an opaque quad from its listed writer).
  const uint32_t gauge = 0x80190000u, owner = 0x80194000u;
  image.put32(kUi + 1100, gauge), image.put32(kUi + 828, owner), image.put32(kUi + 468, 0x40);
  image.put16(gauge + 1968, 90), image.put8(gauge + 1976, 0), image.put8(owner + 82, 1);
  od_render_f4_sources_reset();
  ASSERT_TRUE(od_render_f4_sources_capture_field_f4(&image.context(), 2, &f4_sources_test::kServices));
  {
    const uint32_t s[4] = {xy(32, 97), xy(122, 97), xy(32, 104), xy(122, 104)};
    const std::vector<uint32_t> words = f4(0x28, rgb(160, 160, 0), s);
    put_packet(image, gauge, words);
    ot_link(image, kOt + 4 * 3, gauge);
    GuestRenderNativeStreamMissRequest r = f4_sources_test::binding(gauge, 0x28);
    r.source_key_present = 1;
    r.source_key.writer = 0x8003F984u;
    r.source_key.second = 0x800714DCu;
    GpuSemanticDraw draw, decoded;
    ASSERT_TRUE(od_render_f4_sources_resolve(&r, &draw, 2, &f4_sources_test::kServices));
    ASSERT_TRUE(decode_guest_packet(words, &decoded));
    EXPECT_EQ(semantic_difference(draw, decoded), "");
    staged.push_back({gauge, draw});
  }
  const PictureComparison p = compare_pictures(image, kOt + 4 * 3, staged);
  EXPECT_GT(p.changed, 3000);
  // The digits map 15 texel rows onto 16 pixels, where the two renderers'
  // texel rules part by a row; everything else is word for word.
  int in_digits = 0, elsewhere = 0;
  for (size_t k = 0; k < p.guest.size(); ++k)
    if (p.guest[k] != p.native[k]) ++(k / 1024 >= 30 && k / 1024 < 46 ? in_digits : elsewhere);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_LE(in_digits, 16 * 12 * 4);
  EXPECT_TRUE(write_vram_png("producer_guest_field_menu.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_menu.png", p.start, p.drawn, &error)) << error;
  od_render_field_sprite_reset();
  od_render_f4_sources_reset();
}

// The ripple's guest packet of a cell: a gouraud, semi-transparent textured
// triangle (0x36) as the routine writes it, its corners projected by the
// runtime's GTE.
std::vector<uint32_t> ripple_packet(const battle_ripple_test::Effect& f, uint32_t i, ScratchGte& gte) {
  using namespace battle_ripple_test;
  const uint32_t col = i % 20, row = (i % 280) / 20, half = i / 280;
  const uint32_t u0 = (16 * col) & 0x30, v0 = 16 * row;
  const uint32_t t[2][3] = {{uv(u0, v0), uv(u0 + 16, v0), uv(u0, v0 + 16)},
                            {uv(u0 + 16, v0), uv(u0 + 16, v0 + 16), uv(u0, v0 + 16)}};
  std::vector<uint32_t> w;
  for (uint32_t j = 0; j < 3; ++j) {
    const Vec3Like v = cell_vertex(i, j);
    const uint32_t screen = gte.rtps({v.x, v.y, int16_t(wave_t(f, i, j) >> 14)});
    const uint8_t c = shade(f, i, j);
    w.push_back((j == 0 ? 0x36000000u : 0) | rgb(c, c, c));
    w.push_back(screen);
    const uint32_t high = j == 0 ? clut(0, 0) : j == 1 ? texpage((col + 44) / 4, 1, 0, 2) : 0;
    w.push_back((t[half][j] & 0xFFFF) | high << 16);
  }
  return w;
}

// The camera matrix the effect routine builds from its three angles
// through the game's sine table (4.12 products shifted right 12).
void guest_camera(const battle_ripple_test::Effect& f, int16_t m[3][3]) {
  using battle_ripple_test::cosine;
  using battle_ripple_test::sine;
  const auto mul = [](int32_t p, int32_t q) { return int32_t((int64_t(p) * q) >> 12); };
  const int32_t sx = sine(f.angles[0] & 0xFFF), sy = sine(f.angles[1] & 0xFFF), sz = sine(f.angles[2] & 0xFFF);
  const int32_t cx = cosine(f.angles[0] & 0xFFF), cy = cosine(f.angles[1] & 0xFFF), cz = cosine(f.angles[2] & 0xFFF);
  const int32_t t1 = mul(cz, -sy), t2 = mul(sz, -sy);
  const int32_t r[3][3] = {{mul(cy, cz), mul(-sz, cy), sy},
                           {mul(cx, sz) - mul(sx, t1), mul(sx, t2) + mul(cz, cx), mul(-cy, sx)},
                           {mul(sx, sz) + mul(cx, t1), mul(cz, sx) - mul(cx, t2), mul(cx, cy)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = int16_t(r[i][j]);
}

class RipplePicture : public OverlayPicture {
 protected:
  void SetUp() override {
    OverlayPicture::SetUp();
    using namespace battle_ripple_test;
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
    battle_ripple::set_expected(kDigest, kFirst, kSecond);
    register_capability();  // the active one again, or a new one after a repository reset
  }
  void TearDown() override {
    battle_ripple::set_expected(nullptr, 0, 0);
    od_render_submission_set_native_work_mode(false);
    od_render_submission_reset();
    od_render_submission_configure(nullptr);
    OverlayPicture::TearDown();
  }
  // The framebuffer copy the ripple samples (a gradient at (704, 256)),
  // the effect run through its entry and return, and the guest's packets of
  // the same cells linked into the ordering table; each staged draw checked
  // against its packet's decode.
  std::vector<StagedDraw> run(const battle_ripple_test::Effect& f) {
    using namespace battle_ripple_test;
    std::vector<uint16_t> copy(320 * 224);
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 320; ++x)
        copy[size_t(y) * 320 + size_t(x)] =
            uint16_t(x * 31 / 319 | (y * 31 / 223) << 5 | ((x / 20 + y / 14) % 32) << 10);
    upload(704, 256, 320, 224, copy);
    background();
    put_effect(image, f);
    enter(image);
    leave(image);
    EXPECT_EQ(od_render_submission_command_draw_count(), OD_BATTLE_RIPPLE_TRIANGLES);
    ScratchGte gte;
    int16_t rotation[3][3];
    guest_camera(f, rotation);
    const int32_t translation[3] = {0, 0, f.depth};
    gte.matrix(rotation, translation);
    gte.screen(160, 112, 512, 0);
    ot_clear(image, kOt, 4);
    std::vector<StagedDraw> staged;
    for (uint32_t i = 0; i < OD_BATTLE_RIPPLE_TRIANGLES; ++i) {
      SCOPED_TRACE(i);
      const uint32_t packet = kEffect + 184 + 124 * i - 80 + 40 * f.buffer;
      const std::vector<uint32_t> words = ripple_packet(f, i, gte);
      put_packet(image, packet, words);
      ot_link(image, kOt + 4 * 3, packet);
      GpuSemanticDraw draw, decoded;
      if (!od_render_submission_command_draw_find((packet & 0x1FFFFCu) + 4, &draw, nullptr)) {
        ADD_FAILURE() << "not staged";
        continue;
      }
      EXPECT_TRUE(decode_guest_packet(words, &decoded));
      EXPECT_EQ(semantic_difference(draw, decoded), "");
      staged.push_back({packet, draw});
    }
    return staged;
  }
};

// Without a wave every cell maps one texel a pixel: the pictures agree
// word for word.
TEST_F(RipplePicture, AStillRippleMakesTheGuestsPicture) {
  battle_ripple_test::Effect f;
  f.depth = 512;
  f.amplitude = 0;
  const PictureComparison p = compare_pictures(image, kOt + 4 * 3, run(f));
  EXPECT_GT(p.changed, 60000);
  EXPECT_EQ(p.differing, 0) << "first at (" << p.first % 1024 << ", " << p.first / 1024 << ")";
}

// A camera turned about all three axes: every staged corner is where the
// GTE puts the guest's vertex under the routine's own matrix.
TEST_F(RipplePicture, ATurnedCameraProjectsAsTheGuestDoes) {
  battle_ripple_test::Effect f;
  f.depth = 768;
  f.angles[0] = 120, f.angles[1] = 3990, f.angles[2] = 300;
  f.amplitude = 320;
  EXPECT_EQ(run(f).size(), OD_BATTLE_RIPPLE_TRIANGLES);
}

// The wave scales and shades each cell: its draws equal the guest's
// packets field by field; the pixels of scaled, modulated textures follow
// each renderer's own texel and modulation rule, so the picture is looked
// at rather than compared.
TEST_F(RipplePicture, AWavingRippleMatchesTheGuestsPackets) {
  battle_ripple_test::Effect f;
  f.depth = 512;
  f.amplitude = 320;
  f.base = 100;
  const PictureComparison p = compare_pictures(image, kOt + 4 * 3, run(f));
  EXPECT_GT(p.changed, 50000);
  EXPECT_TRUE(write_vram_png("producer_guest_ripple.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_ripple.png", p.start, p.drawn, &error)) << error;
}

}  // namespace
