// Polygon and rectangle packets decoded into semantic draws under a private
// drawing environment: the command table, the quad split, coordinates,
// texture words, refusals and classification.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/gpu/native/gpu_semantic.h"

namespace {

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
  int result;
  std::function<void(const GpuSemanticDraw&)> check;
};

int32_t px(int32_t v) { return int32_t(uint32_t(v) << 16); }

const Case kCases[] = {
    {"a flat triangle takes the environment's page and one colour",
     {0x22102030, 0x00100010, 0x00100040, 0x00400010}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.triangle_count, 1);
       EXPECT_EQ(d.triangles[0].count, 1);
       EXPECT_EQ(d.texpage, 0x25);
       EXPECT_EQ(d.semi_mode, 1u);
       EXPECT_EQ(d.semi_transparent, 1);
       EXPECT_EQ(d.textured, 0);
       EXPECT_EQ(d.offset_x, 8);
       EXPECT_EQ(d.dither, 1);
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
       for (int t = 0; t < 2; ++t)
         for (const GpuSemanticVertex& v : d.triangles[t].v) EXPECT_TRUE(v.x == px(0x10) && v.y == px(0x20));
       EXPECT_EQ(d.classification, 1);
     }},
    {"a textured 16 x 16 is a sprite with texels past its corner",
     {0x7C000000, 0x00200010, 0x1234F0F8}, 1,
     [](const GpuSemanticDraw& d) {
       EXPECT_EQ(d.sprite, 1);
       EXPECT_EQ(d.triangles[1].v[2].x, px(0x20));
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
    std::memset(&d, 0xA5, sizeof d);
    EXPECT_EQ(gpu_native_semantic_from_gp0(c.words.data(), int(c.words.size()), &env, &d), c.result);
    if (c.result == 0) {
      EXPECT_EQ(d.texpage, 0xA5A5);  // untouched
    }
    if (c.check) c.check(d);
  }
  GpuSemanticDraw d;
  EXPECT_EQ(gpu_native_semantic_from_gp0(nullptr, 1, &env, &d), -1);
  EXPECT_EQ(gpu_native_semantic_from_gp0(kCases[0].words.data(), 0, &env, &d), -1);
}

}  // namespace
