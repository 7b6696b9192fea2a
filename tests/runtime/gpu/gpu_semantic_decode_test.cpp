// Packets decoded into semantic draws under a private drawing environment:
// the polygon and rectangle table, the quad split, coordinates, texture
// words and refusals; lines and polylines with their packet lengths; the
// environment a packet leaves and the live one; the classification byte;
// and the record's layout, which the native layer's modules share.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "gpu_fixture.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Members not set here are zero, so the area starts at (0, 0), the y offset is 0 and no window or
// mask bit is on. The values differ from what a packet would supply, which lets a check tell an
// inherited field from a decoded one.
GpuNativeEnvironment environment() {
  GpuNativeEnvironment e{};
  e.draw_right = 319;
  e.draw_bottom = 239;
  e.offset_x = 8;
  e.texpage = 0x25;  // page 5, semi mode 1
  e.dither = 1;
  return e;
}

struct Case {
  const char* name;
  std::vector<uint32_t> words;
  // 1 is a decoded draw, 0 a packet that draws nothing and -1 a refusal. Rows that produce no draw
  // leave check empty.
  int result;
  std::function<void(const GpuSemanticDraw&)> check;
};

// Positions and texels are 16.16 fixed point. The shift is done unsigned so that negative input is
// well defined: -1024 becomes -67108864.
int32_t px(int32_t v) { return int32_t(uint32_t(v) << 16); }

const GpuNativeEnvironment kBaseEnvironment = environment();

const Case kCases[] = {
    {"a flat triangle takes the environment's page and one colour",
     {0x22102030, 0x00100010, 0x00100040, 0x00400010}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.triangle_count, 1);
       // count is the number of triangles in the primitive, held by the triangle itself: 1 here,
       // and 2 in the second half of a quad.
       EXPECT_EQ(d.triangles[0].count, 1);
       // The packet has no page word, so 0x25 comes from the environment, and its bits 5-6 give
       // the blending mode 1.
       EXPECT_EQ(d.texpage, 0x25);
       EXPECT_EQ(d.semi_mode, 1u);
       EXPECT_EQ(d.semi_transparent, 1);
       EXPECT_EQ(d.textured, 0);
       EXPECT_EQ(d.offset_x, 8);
       EXPECT_EQ(d.dither, 1);
       // The position is the packet's own 0x40 and not 0x48: the x offset of 8 travels in the
       // record and is not added to the vertices.
       EXPECT_EQ(d.triangles[0].v[1].x, px(0x40));
       EXPECT_EQ(d.triangles[0].v[2].b, 0x10);
       EXPECT_EQ(d.sprite, 0);
     }},
    {"a textured quad stores triangle 1 as (v2, v1, v3)",
     {0x2D808080, 0x00000000, 0x7FC21020, 0x00000040, 0x01153020, 0x00400000, 0x00004010, 0x00400040, 0x00005030},
     1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.triangle_count, 2);
       EXPECT_EQ(d.triangles[1].index, 1);
       EXPECT_EQ(d.triangles[1].count, 2);
       EXPECT_EQ(d.triangles[1].v[0].y, px(0x40));  // v2
       EXPECT_EQ(d.triangles[1].v[1].x, px(0x40));  // v1
       EXPECT_EQ(d.triangles[1].v[2].u, 0x30 << 16);  // v3
       // Page 0x115 comes from the upper half of the second texture word and replaces the
       // environment's 0x25. It splits into column 5 (bits 0-3), row 1 (bit 4) and depth 2 (bits
       // 7-8). The CLUT word 0x7FC2 splits into x = 2 * 16 and y = 0x7FC2 >> 6 = 0x1FF.
       EXPECT_EQ(d.texpage, 0x115);
       EXPECT_EQ(d.depth, 2u);
       EXPECT_EQ(d.page_x, 5);
       EXPECT_EQ(d.page_y, 1);
       EXPECT_EQ(d.clut_x, 2 * 16);
       EXPECT_EQ(d.clut_y, 0x1FF);
       EXPECT_EQ(d.raw_texture, 1);
       EXPECT_EQ(d.triangles[0].v[0].u, 0x20 << 16);
       EXPECT_EQ(d.triangles[0].v[0].v, 0x10 << 16);
     }},
    {"a shaded triangle has a colour per vertex",
     {0x30000011, 0x00000000, 0x00000022, 0x00000010, 0x00000033, 0x00100000}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.gouraud, 1u);
       EXPECT_EQ(d.triangles[0].v[0].r, 0x11);
       EXPECT_EQ(d.triangles[0].v[2].r, 0x33);
     }},
    {"a vertex word 0x400 is x = -1024", {0x20000000, 0x00000400, 0, 0}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.triangles[0].v[0].x, -67108864);
       EXPECT_EQ(d.triangles[0].v[0].y, 0);
     }},
    {"a 0x60 rectangle of size 0 is zero-sized", {0x60000000, 0x00200010, 0x00000000}, 1,
     [](const GpuSemanticDraw& d) {
       // A size of 0 still decodes: both triangles collapse onto the corner (0x10, 0x20) and the
       // result stays 1, so a caller cannot take 1 to mean that pixels are covered.
       for (int t = 0; t < 2; ++t)
         for (const GpuSemanticVertex& v : d.triangles[t].v) EXPECT_TRUE(v.x == px(0x10) && v.y == px(0x20));
       EXPECT_EQ(d.classification, 1);
     }},
    {"a textured 16 x 16 is a sprite with texels past its corner",
     {0x7C000000, 0x00200010, 0x1234F0F8}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.sprite, 1);
       EXPECT_EQ(d.triangles[1].v[2].x, px(0x20));
       // 0xF8 + 16 = 264 does not fit a texture byte and is kept unwrapped. Wrapping it to 8 would
       // make the texels run backwards across the sprite.
       EXPECT_EQ(d.triangles[1].v[2].u, (0xF8 + 16) << 16);
       EXPECT_EQ(d.texpage, 0x25);
       EXPECT_EQ(d.clut_y, 0x1234 >> 6);
     }},
    {"the reserved texture depth fails", {0x24000000, 0, 0x00000000, 0, 0x01800000, 0, 0}, -1, nullptr},
    {"too few words fail", {0x28000000, 0, 0, 0}, -1, nullptr},
    {"a line command fails here", {0x40000000, 0, 0}, -1, nullptr},
    {"a fill is no primitive", {0x02000000, 0, 0}, 0, nullptr},
    {"an environment command is no primitive", {0xE1000000}, 0, nullptr},
};

TEST(SemanticDecode, Table) {
  const GpuNativeEnvironment env = environment();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GpuSemanticDraw d;
    // The record is filled with a known byte so that a result of 0 can be shown to leave the
    // texpage field as the caller had it. Nothing is checked about the record after a refusal.
    std::memset(&d, 0xA5, sizeof d);
    EXPECT_EQ(gpu_native_semantic_from_gp0(c.words.data(), int(c.words.size()), &env, &d), c.result);
    if (c.result == 0) {
      EXPECT_EQ(d.texpage, 0xA5A5);  // untouched
    }
    if (c.check) c.check(d);
  }
  GpuSemanticDraw d;
  // A null packet and a count of 0 are refused with -1, unlike a command that is merely no
  // primitive.
  EXPECT_EQ(gpu_native_semantic_from_gp0(nullptr, 1, &env, &d), -1);
  EXPECT_EQ(gpu_native_semantic_from_gp0(kCases[0].words.data(), 0, &env, &d), -1);
}

constexpr uint32_t kEnd = 0x55555555;  // a polyline terminator

TEST(SemanticDecode, Lines) {
  const GpuNativeEnvironment env = environment();
  struct Line {
    int32_t x0, y0, x1, y1;
    // The red expected at the two ends is 8 bits wide with the low three bits cleared: 0xFF
    // becomes 248 and 0x27 becomes 0x20.
    uint8_t r0, r1;
  };
  struct LineCase {
    const char* name;
    std::vector<uint32_t> words;
    int result;
    // Expected segments in whole pixels. A polyline shares vertices, so three of them make two
    // segments; a fourth vertex is refused instead of being cut off, and a polyline ended after
    // one vertex yields 0 because it has no segment.
    std::vector<Line> lines;
  } cases[] = {
      {"a mono line in 15-bit colour", {0x42FFFFFF, 0x00020001, 0x00040003}, 1, {{1, 2, 3, 4, 248, 248}}},
      {"a shaded line", {0x50000010, 0x00000000, 0x00000027, 0x00100010}, 1, {{0, 0, 16, 16, 0x10, 0x20}}},
      {"a mono polyline of three vertices", {0x48000008, 0x00000000, 0x00000010, 0x00100010, kEnd}, 1,
       {{0, 0, 16, 0, 8, 8}, {16, 0, 16, 16, 8, 8}}},
      {"a mono polyline of four vertices has a third segment", {0x48000000, 0, 0x10, 0x00100010, 0x00100000, kEnd},
       -1, {}},
      {"a shaded polyline of three vertices",
       {0x58000008, 0x00000000, 0x00000010, 0x00000010, 0x00000018, 0x00100010, kEnd}, 1,
       {{0, 0, 16, 0, 8, 16}, {16, 0, 16, 16, 16, 24}}},
      {"a terminator before the second vertex", {0x48000000, 0x00000000, kEnd, kEnd}, 0, {}},
      {"an incomplete polyline", {0x48000000, 0, 0x10, 0x00100010}, -1, {}},
      {"a line one word short", {0x40000000, 0}, -1, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    GpuSemanticDraw d;
    ASSERT_EQ(gpu_native_line_semantic_from_gp0(c.words.data(), c.words.size(), &env, &d), c.result);
    // Refused and empty packets stop here, since the record is not initialised before the call and
    // its fields mean nothing unless the result is 1.
    if (c.result != 1) continue;
    EXPECT_EQ(d.kind, GPU_SEMANTIC_LINE);
    EXPECT_EQ(d.triangle_count, 0);
    EXPECT_EQ(d.texpage, 0x25);
    // Both flags come straight from the command word: 0x42 sets bit 25 and gives a
    // semi-transparent line, 0x58 sets bit 28 and gives a shaded one.
    EXPECT_EQ(d.semi_transparent, (c.words[0] >> 25) & 1);
    EXPECT_EQ(d.gouraud, (c.words[0] >> 28) & 1);
    ASSERT_EQ(d.line_count, c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const GpuSemanticLine& l = d.lines[i];
      EXPECT_EQ(l.v[0].x, px(c.lines[i].x0)) << i;
      EXPECT_EQ(l.v[0].y, px(c.lines[i].y0)) << i;
      EXPECT_EQ(l.v[1].x, px(c.lines[i].x1)) << i;
      EXPECT_EQ(l.v[1].y, px(c.lines[i].y1)) << i;
      EXPECT_EQ(l.v[0].r, c.lines[i].r0) << i;
      EXPECT_EQ(l.v[1].r, c.lines[i].r1) << i;
    }
  }
  // Page 0x180 has 3 in its depth bits. A line samples no texture, yet it is refused, because its
  // page comes from the environment and is checked there too.
  GpuNativeEnvironment reserved = env;
  reserved.texpage = 0x180;
  const uint32_t line[] = {0x40000000, 0, 0x00100010};
  GpuSemanticDraw d;
  EXPECT_EQ(gpu_native_line_semantic_from_gp0(line, 3, &reserved, &d), -1) << "texture depth 3";
  EXPECT_EQ(gpu_native_line_semantic_from_gp0(line, 3, nullptr, &d), -1);
}

// The length must match exactly: a mono line is 3 words and a shaded one 4, and a word too many
// fails like a word too few. A polyline needs two vertices before its terminator. In a shaded
// polyline the terminator counts where a colour is due, so 0x58 with one more word before it is
// incomplete: the terminator then sits in a vertex's place. Commands that are not lines give 0.
TEST(SemanticDecode, LinePacketLengths) {
  struct LengthCase {
    std::vector<uint32_t> words;
    int complete;
  } cases[] = {
      {{0x40000000, 0, 0}, 1},           {{0x40000000, 0, 0, 0}, 0},
      {{0x50000000, 0, 0, 0}, 1},        {{0x50000000, 0, 0}, 0},
      {{0x48000000, 0, 0, kEnd}, 1},     {{0x48000000, 0, kEnd}, 0},
      {{0x48000000, 0, 0, 0}, 0},        {{0x58000000, 0, 0, 0, kEnd}, 1},
      {{0x58000000, 0, 0, 0, 0, kEnd}, 0}, {{0x20000000, 0, 0, 0}, 0},
  };
  for (const LengthCase& c : cases)
    EXPECT_EQ(gpu_native_line_packet_complete(c.words.data(), c.words.size()), c.complete)
        << std::hex << c.words[0] << " with " << std::dec << c.words.size() << " words";
  EXPECT_EQ(gpu_native_line_packet_complete(nullptr, 3), 0);
}

TEST(SemanticDecode, EnvironmentAfterAPacket) {
  struct EnvCase {
    const char* name;
    std::vector<uint32_t> words;
    std::function<void(const GpuNativeEnvironment&)> check;
  } cases[] = {
      {"E1 0x3FF", {0xE10003FF}, [](const GpuNativeEnvironment& e) {
         // Bits 0-8 of the word become the page and bit 9 the dither flag, so 0x3FF leaves 0x1FF
         // and 1.
         EXPECT_EQ(e.texpage, 0x1FF);
         EXPECT_EQ(e.dither, 1);
       }},
      {"E2", {0xE2000000 | 3u << 15 | 2u << 10 | 31u << 5 | 1u}, [](const GpuNativeEnvironment& e) {
         // The four window fields are 5 bits each, masks first and offsets from bit 10, and are
         // kept as sent, without scaling to texels.
         EXPECT_EQ(e.window_mask_x, 1);
         EXPECT_EQ(e.window_mask_y, 31);
         EXPECT_EQ(e.window_offset_x, 2);
         EXPECT_EQ(e.window_offset_y, 3);
       }},
      {"E3 and E4", {0xE3000000 | 100u << 10 | 20u}, [](const GpuNativeEnvironment& e) {
         EXPECT_EQ(e.draw_left, 20);
         EXPECT_EQ(e.draw_top, 100);
       }},
      {"E5 sign-extends", {0xE5000000 | 0x7FFu << 11 | 0x400u}, [](const GpuNativeEnvironment& e) {
         // The offsets are signed 11-bit values: 0x400 is -1024 and 0x7FF is -1.
         EXPECT_EQ(e.offset_x, -1024);
         EXPECT_EQ(e.offset_y, -1);
       }},
      {"E6", {0xE6000002}, [](const GpuNativeEnvironment& e) {
         EXPECT_EQ(e.set_mask, 0);
         EXPECT_EQ(e.check_mask, 1);
       }},
      {"a 0x24 of four words keeps the page", {0x24000000, 0, 0, 0}, [](const GpuNativeEnvironment& e) {
         // The page would be in word 4, which a four-word packet does not have, so the length has
         // to be checked before that word is read.
         EXPECT_EQ(e.texpage, 0x25);
       }},
      {"a 0x24 sets the page from word 4", {0x24000000, 0, 0, 0, 0x01170000}, [](const GpuNativeEnvironment& e) {
         EXPECT_EQ(e.texpage, 0x117);
       }},
      {"a 0x34 sets the page from word 5", {0x34000000, 0, 0, 0, 0, 0x00090000}, [](const GpuNativeEnvironment& e) {
         // A shaded packet has a colour word before its second vertex, which moves the page from
         // word 4 to word 5.
         EXPECT_EQ(e.texpage, 0x009);
       }},
      {"a fill changes nothing", {0x02000000, 0, 0}, [](const GpuNativeEnvironment& e) {
         EXPECT_EQ(std::memcmp(&e, &kBaseEnvironment, sizeof e), 0);
       }},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh copy, so a change made by one packet does not show up in the
    // next check.
    GpuNativeEnvironment e = kBaseEnvironment;
    gpu_native_environment_apply(c.words.data(), int(c.words.size()), &e);
    c.check(e);
  }
}

// E1 bits 12 and 13 flip textured rectangles: the environment keeps them
// in their E1 places, textured polygons change the page and leave them, and
// a rectangle decoded under them runs its texel corners backwards along the
// flipped axis, from u0 + 1 along x and from v0 along y, while its page word
// keeps bits 0-8.
TEST(SemanticDecode, RectangleFlip) {
  GpuNativeEnvironment e = kBaseEnvironment;
  const uint32_t e1[] = {0xE1003025}, polygon[] = {0x24000000, 0, 0, 0, 0x01170000};
  gpu_native_environment_apply(e1, 1, &e);
  EXPECT_EQ(e.texpage, 0x3025);
  gpu_native_environment_apply(polygon, 5, &e);
  // The polygon replaces bits 0-8 with 0x117 and leaves 0x3000 from the E1 word, which gives
  // 0x3117.
  EXPECT_EQ(e.texpage, 0x3117);

  struct Corners {
    // Expected texels in whole units. For u0 = 16 and width 4, an x flip runs from 17 down to 13;
    // for v0 = 20 and height 3, a y flip runs from 20 down to 17. Starting near texel 0 the far
    // corner goes negative, 2 - 16 = -14, and is not wrapped.
    int32_t u[4], v[4];  // top-left, top-right, bottom-left, bottom-right
  };
  const struct {
    const char* name;
    uint16_t flip;
    std::vector<uint32_t> words;
    Corners corners;
  } cases[] = {
      {"unflipped", 0, {0x65000000, 0, 0x00001410, 0x00030004}, {{16, 20, 16, 20}, {20, 20, 23, 23}}},
      {"x", 0x1000, {0x65000000, 0, 0x00001410, 0x00030004}, {{17, 13, 17, 13}, {20, 20, 23, 23}}},
      {"y", 0x2000, {0x65000000, 0, 0x00001410, 0x00030004}, {{16, 20, 16, 20}, {20, 20, 17, 17}}},
      {"xy, 16 x 16 below texel 0", 0x3000, {0x7C000000, 0, 0x00000201}, {{2, -14, 2, -14}, {2, 2, -14, -14}}},
      {"a textured quad ignores it", 0x3000,
       {0x2C000000, 0, 0x00000000, 0x00000004, 0x00250004, 0x00030000, 0x00000300, 0x00030004, 0x00000304},
       {{0, 4, 0, 4}, {0, 0, 3, 3}}},
      {"an untextured rectangle has no texels", 0x3000, {0x60000000, 0, 0x00030004}, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpuNativeEnvironment env = kBaseEnvironment;
    env.texpage = uint16_t(env.texpage | c.flip);
    GpuSemanticDraw d;
    ASSERT_EQ(gpu_native_semantic_from_gp0(c.words.data(), int(c.words.size()), &env, &d), 1);
    EXPECT_EQ(d.texpage, 0x25);
    // Triangle 0 holds the first three corners. The second triangle is stored as (v2, v1, v3), so
    // the bottom-right corner is its last vertex.
    const GpuSemanticVertex* corner[4] = {&d.triangles[0].v[0], &d.triangles[0].v[1], &d.triangles[0].v[2],
                                          &d.triangles[1].v[2]};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(corner[i]->u, px(c.corners.u[i])) << "corner " << i;
      EXPECT_EQ(corner[i]->v, px(c.corners.v[i])) << "corner " << i;
    }
  }
}

using LiveEnvironment = GpuTest;

TEST_F(LiveEnvironment, GetAndRefreshReadTheDrawingState) {
  gpu_test::gp0({0xE1000000 | 1u << 9 | 2u << 5 | 0x13, 0xE2000000 | 5u, 0xE3000000 | 8u << 10 | 4u,
                 0xE4000000 | 200u << 10 | 300u, 0xE5000000 | 6u << 11 | 0x7FEu, 0xE6000001});
  GpuNativeEnvironment e;
  gpu_native_environment_get(&e);
  // 2 << 5 | 0x13 is 0x53; the dither bit 9 is reported in its own field and not in the page.
  EXPECT_EQ(e.texpage, 0x53);
  EXPECT_EQ(e.dither, 1);
  EXPECT_EQ(e.window_mask_x, 5);
  EXPECT_EQ(e.draw_left, 4);
  EXPECT_EQ(e.draw_top, 8);
  EXPECT_EQ(e.draw_right, 300);
  EXPECT_EQ(e.draw_bottom, 200);
  EXPECT_EQ(e.offset_x, -2);
  EXPECT_EQ(e.offset_y, 6);
  EXPECT_EQ(e.set_mask, 1);

  // A staged untextured draw takes the live state and semi mode; a textured
  // one keeps its own page.
  const GpuNativeEnvironment staged = environment();
  // Both draws are decoded under the staged environment, whose right edge is 319 and x offset 8,
  // so the live values 300 and -2 can only come from the refresh.
  GpuSemanticDraw flat, sprite;
  const uint32_t quad[] = {0x28000000, 0, 0x10, 0x00100000, 0x00100010};
  const uint32_t rect[] = {0x7C000000, 0, 0};
  ASSERT_EQ(gpu_native_semantic_from_gp0(quad, 5, &staged, &flat), 1);
  ASSERT_EQ(gpu_native_semantic_from_gp0(rect, 3, &staged, &sprite), 1);
  gpu_native_semantic_refresh_state(&flat);
  gpu_native_semantic_refresh_state(&sprite);
  EXPECT_EQ(flat.draw_right, 300);
  EXPECT_EQ(flat.offset_x, -2);
  EXPECT_EQ(flat.window_mask_x, 5);
  EXPECT_EQ(flat.set_mask, 1);
  EXPECT_EQ(flat.semi_mode, 2u);
  // The refresh swaps just the mode bits of the page: 0x25 without bits 5-6 is 5, and live mode 2
  // adds 0x40. The live page column 3 is not taken over.
  EXPECT_EQ(flat.texpage, 0x45);  // page 5 of the staging, semi mode 2 live
  EXPECT_EQ(sprite.draw_right, 300);
  EXPECT_EQ(sprite.semi_mode, 1u);
  EXPECT_EQ(sprite.texpage, 0x25);
}

TEST_F(LiveEnvironment, GetCarriesTheRectangleFlip) {
  gpu_test::gp0({0xE1002013});
  GpuNativeEnvironment e;
  gpu_native_environment_get(&e);
  EXPECT_EQ(e.texpage, 0x2013);
  gpu_test::gp0({0xE1001013});
  // The second word clears bit 13 as it sets bit 12, which shows that the flip is replaced along
  // with the page and does not accumulate.
  gpu_native_environment_get(&e);
  EXPECT_EQ(e.texpage, 0x1013);
}

using Classification = GpuTest;

TEST_F(Classification, Cases) {
  const GpuNativeEnvironment env = environment();
  // The lambda returns a value, so it uses EXPECT: ASSERT needs a function that returns void.
  const auto decode = [&](std::vector<uint32_t> words) {
    GpuSemanticDraw d;
    EXPECT_EQ(gpu_native_semantic_from_gp0(words.data(), int(words.size()), &env, &d), 1);
    return d;
  };
  // Addresses are given as offsets with the 0x80000000 bit added, and the range still matches, so
  // the classifier must compare them without that segment bit.
  const auto list_at = [](uint32_t a) { return GpuGp0Source{GPU_GP0_SOURCE_DMA_LIST, 0x80000000 | a, 0, 0}; };
  const GpuSemanticDraw veil = decode({0x62000000, 0x00000000, 0x00050007});  // 7 x 5: no shape rule
  struct SourceCase {
    const char* name;
    GpuGp0Source source;
    uint8_t byte;
  } sources[] = {
      {"list start", list_at(0xC2778), 0},
      {"+ 16", list_at(0xC2778 + 16), 0},
      {"+ 40", list_at(0xC2778 + 40), 1},
      {"+ 1,176", list_at(0xC2778 + 1176), 0},
      {"before the range", list_at(0xC2774), 1},
      {"past the range", list_at(0xC2778 + 4704), 1},
      {"a block transfer", GpuGp0Source{GPU_GP0_SOURCE_DMA_BLOCK, 0xC2778, 0, 0}, 1},
  };
  // The draw stays the same and only the source varies. Offsets 0, 16 and 1176 give 0, while 40
  // lies inside the range and still gives 1, so the position within the list matters as well as
  // its bounds. The end is exclusive: 4704 = 4 x 1176 is already outside. A block transfer from
  // the start address gives 1, so the kind of source is tested too.
  for (const SourceCase& c : sources) EXPECT_EQ(gpu_native_semantic_classify(0x62, &veil, &c.source), c.byte) << c.name;
  EXPECT_EQ(gpu_native_semantic_classify(0x62, &veil, nullptr), 1) << "no source";
  // These two are judged by the decoder itself, with no source given: the size word has the height
  // in its upper half, so 0x000E0010 is 16 wide and 14 high.
  EXPECT_EQ(decode({0x62000000, 0x00000000, 0x000E0010}).classification, 0) << "16 x 14 panel";
  EXPECT_EQ(decode({0x62000000, 0x00000000, 0x00180011}).classification, 0) << "black 17 x 24 panel";

  struct ShapeCase {
    const char* name;
    std::vector<uint32_t> words;
    uint8_t byte;
  } shapes[] = {
      {"a 13-line glyph on pages 28-31", {0x64000000, 0, 0x00000000, 0x000D0008}, 0},
      {"a 12-line one", {0x64000000, 0, 0x00000000, 0x000C0008}, 1},
      {"a 12 x 8 icon", {0x64000000, 0, 0x3D900000, 0x0008000C}, 0},
      {"a 5A label", {0x64000000, 0, 0x3D100000, 0x00100040}, 0},
  };
  // One page per row above, matched by index, so the two lists must grow together. 0x5A is page
  // 0x1A with blending mode 2 in bits 5-6.
  const uint16_t pages[] = {28, 0x1A, 0x1A, 0x5A};
  for (size_t i = 0; i < std::size(shapes); ++i) {
    GpuNativeEnvironment paged = env;
    paged.texpage = pages[i];
    GpuSemanticDraw d;
    ASSERT_EQ(gpu_native_semantic_from_gp0(shapes[i].words.data(), int(shapes[i].words.size()), &paged, &d), 1);
    EXPECT_EQ(d.classification, shapes[i].byte) << shapes[i].name;
  }

  // A full-screen fill quad over the 256 x 240 display (drawing area 0-255
  // by 0-239, offset 0), and the same quad a pixel short.
  GpuNativeEnvironment screen{};
  screen.draw_right = 255;
  screen.draw_bottom = 239;
  // The quad's far corner is (256, 240), one past the inclusive limits 255 and 239, as a polygon's
  // right and bottom edges are not drawn. With 0xFF the quad ends at 255, misses the last column
  // and does not count as full-screen.
  const uint32_t fill[] = {0x28000000, 0x00000000, 0x00000100, 0x00F00000, 0x00F00100};
  const uint32_t short_fill[] = {0x28000000, 0x00000000, 0x000000FF, 0x00F00000, 0x00F000FF};
  GpuSemanticDraw d;
  ASSERT_EQ(gpu_native_semantic_from_gp0(fill, 5, &screen, &d), 1);
  EXPECT_EQ(d.classification, 1) << "full-screen fill";
  ASSERT_EQ(gpu_native_semantic_from_gp0(short_fill, 5, &screen, &d), 1);
  EXPECT_EQ(d.classification, 0);
}

// The layout the native layer's modules are built against.
#define AT(type, field, offset) static_assert(offsetof(type, field) == offset, #type "." #field)
// The offsets are checked at compile time, so moving, resizing or inserting a member stops the
// build instead of letting modules disagree about the record.
AT(GpuSemanticDraw, texpage, 0); AT(GpuSemanticDraw, page_x, 2); AT(GpuSemanticDraw, page_y, 4);
AT(GpuSemanticDraw, clut_x, 6); AT(GpuSemanticDraw, clut_y, 8); AT(GpuSemanticDraw, draw_left, 10);
AT(GpuSemanticDraw, draw_top, 12); AT(GpuSemanticDraw, draw_right, 14); AT(GpuSemanticDraw, draw_bottom, 16);
AT(GpuSemanticDraw, offset_x, 18); AT(GpuSemanticDraw, offset_y, 20); AT(GpuSemanticDraw, depth, 24);
AT(GpuSemanticDraw, window_mask_x, 28); AT(GpuSemanticDraw, window_mask_y, 29);
AT(GpuSemanticDraw, window_offset_x, 30); AT(GpuSemanticDraw, window_offset_y, 31);
AT(GpuSemanticDraw, gouraud, 32); AT(GpuSemanticDraw, textured, 36); AT(GpuSemanticDraw, raw_texture, 37);
AT(GpuSemanticDraw, semi_transparent, 38); AT(GpuSemanticDraw, semi_mode, 40); AT(GpuSemanticDraw, dither, 44);
AT(GpuSemanticDraw, set_mask, 45); AT(GpuSemanticDraw, check_mask, 46); AT(GpuSemanticDraw, kind, 48);
AT(GpuSemanticDraw, classification, 52); AT(GpuSemanticDraw, field_wave, 53);
AT(GpuSemanticDraw, field_wave_column, 54); AT(GpuSemanticDraw, native_tag, 56); AT(GpuSemanticDraw, sprite, 60);
AT(GpuSemanticDraw, triangle_count, 61); AT(GpuSemanticDraw, triangles, 64); AT(GpuSemanticDraw, line_count, 600);
AT(GpuSemanticDraw, lines, 604); AT(GpuSemanticDraw, interpolation_scene, 960);
AT(GpuSemanticDraw, interpolation_id, 968); AT(GpuSemanticDraw, interpolation_index, 972);
AT(GpuSemanticDraw, interpolation_identity_set, 976); AT(GpuSemanticDraw, guest_source, 984);
// The numbers tie together: the 536 bytes between triangles (64) and line_count (600) fit two
// triangles of 268, each a 4-byte head and three vertices of 88. Enlarging the vertex therefore
// moves line_count and what follows it.
AT(GpuSemanticTriangle, index, 0); AT(GpuSemanticTriangle, count, 1); AT(GpuSemanticTriangle, v, 4);
AT(GpuSemanticVertex, x, 0); AT(GpuSemanticVertex, y, 4); AT(GpuSemanticVertex, u, 8); AT(GpuSemanticVertex, v, 12);
AT(GpuSemanticVertex, r, 16); AT(GpuSemanticVertex, g, 17); AT(GpuSemanticVertex, b, 18);
AT(GpuSemanticVertex, projective_payload, 20); AT(GpuSemanticVertex, projective, 28);
AT(GpuSemanticVertex, native_value, 32); AT(GpuSemanticVertex, view_x, 36); AT(GpuSemanticVertex, view_y, 40);
AT(GpuSemanticVertex, view_z, 44); AT(GpuSemanticVertex, ofx, 48); AT(GpuSemanticVertex, ofy, 52);
AT(GpuSemanticVertex, wide_shift_x, 56); AT(GpuSemanticVertex, reserved, 60); AT(GpuSemanticVertex, h, 64);
AT(GpuSemanticVertex, in_range, 66); AT(GpuSemanticVertex, sz, 68); AT(GpuSemanticVertex, sz_nonzero, 72);
AT(GpuSemanticVertex, corner_id, 76); AT(GpuSemanticVertex, corner_number, 80);
AT(GpuSemanticVertex, corner_identity_set, 84);
#undef AT

}  // namespace
