// The OpenGL rasteriser against the software rasteriser: each scene is fed
// as GP0 words through the GPU core once on the software table and once on
// the OpenGL table at scales 1 and 2, and the whole of VRAM is compared
// (the OpenGL run read back with gl_renderer_sync_cpu).
//
// Tolerances by content: fills, copies, transfers, untextured rectangles
// and sprites match exactly; triangles and lines of flat or raw-textured
// content match exactly where both drew, shaded, modulated, dithered and
// semi-transparent content within one 5-bit step per channel; coverage may
// differ only on an outline (a pixel whose value appears next to it in the
// other picture). The counts are printed per scene, and each scene writes
// gl_golden_<scene>.png (software, OpenGL at 1x, OpenGL's 2x target and
// the differences in red for 1x and blue for 2x) for a person to look at.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl_compare.h"
#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/gpu_scenes.h"

#include <stb_image_write.h>

using namespace gl_test;
using namespace gpu_scenes;

namespace {

struct Scene {
  const char* name;
  void (*draw)();
  Tolerance tolerance;
};

std::ostream& operator<<(std::ostream& o, const Scene& s) { return o << s.name; }

uint32_t gpuread() { return psx_read_word(0x1F801810); }

// Deterministic positions for the copy scene.
uint32_t s_seed = 1;
int next(int range) {
  s_seed = s_seed * 1103515245u + 12345u;
  return int((s_seed >> 8) % uint32_t(range));
}

// A pattern with mask bits, for copies and blending backgrounds.
std::vector<uint16_t> pattern(int w, int h, int salt) {
  std::vector<uint16_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[size_t(y) * w + x] = uint16_t(px555((x + salt) & 31, (y * 3 + salt) & 31, (x ^ y) & 31) |
                                      (((x + y + salt) % 7) == 0 ? 0x8000 : 0));
  return p;
}

// ---- Focused scenes ----------------------------------------------------------

void scene_fills() {
  environment();
  words({0x02102030, xy(16, 16), 0x00200040});
  words({0x020000F8, xy(992, 496), 0x00200040});  // wraps right and down
  words({0x0200F800, xy(304, 200), 0x00100010});
  words({0x02FFFFFF, xy(0, 300), 0x00080010});
  words({0xE6000003, 0x02404040, xy(64, 64), 0x00100010, 0xE6000000});  // fills ignore the mask state
}

void scene_transfers() {
  environment();
  upload(1016, 508, 16, 8, pattern(16, 8, 3));  // wraps at 1024 and 512
  upload(100, 20, 33, 7, pattern(33, 7, 9));
  // GL draws, the CPU reads the drawing back and writes it elsewhere.
  words({0x0210F0E0, xy(0, 64), 0x00100020});
  words({0x2000FF00, xy(4, 64), xy(30, 66), xy(10, 78)});
  words({0xC0000000, xy(0, 64), 0x00100020});
  std::vector<uint16_t> read(32 * 16);
  for (size_t i = 0; i < read.size(); i += 2) {
    uint32_t v = gpuread();
    read[i] = uint16_t(v);
    read[i + 1] = uint16_t(v >> 16);
  }
  upload(200, 100, 32, 16, read);
  // A read across the wrap.
  words({0xC0000000, xy(1020, 510), 0x00040008});
  std::vector<uint16_t> wrapped(32);
  for (size_t i = 0; i < wrapped.size(); i += 2) {
    uint32_t v = gpuread();
    wrapped[i] = uint16_t(v);
    wrapped[i + 1] = uint16_t(v >> 16);
  }
  upload(240, 100, 8, 4, wrapped);
}

void scene_copies() {
  environment();
  upload(0, 0, 64, 64, pattern(64, 64, 0));
  upload(960, 448, 64, 64, pattern(64, 64, 5));
  s_seed = 7;
  for (int i = 0; i < 80; ++i) {
    if (i == 40) words({0xE6000001});  // set the mask bit on written pixels
    if (i == 60) words({0xE6000002});  // keep pixels whose mask bit is set
    const int w = 1 + next(48), h = 1 + next(40);
    const int sx = next(1024), sy = next(512);
    const int dx = i % 5 == 0 ? sx + 1 : next(1024), dy = i % 5 == 0 ? sy : next(512);
    words({0x80000000, xy(sx, sy), xy(dx, dy), uint32_t(h) << 16 | uint32_t(w)});
  }
  words({0xE6000000});
}

// An 8-bit texture at (704, 0) with its 256 colours at (0, 480).
void eight_bit_texture() {
  std::vector<uint16_t> texels(16 * 32);
  for (int v = 0; v < 32; ++v)
    for (int u = 0; u < 32; ++u) texels[v * 16 + u / 2] |= uint16_t(((u * 8 + v) & 255) << ((u & 1) * 8));
  upload(704, 0, 16, 32, texels);
  std::vector<uint16_t> clut(256);
  for (int i = 0; i < 256; ++i) clut[i] = i == 0 ? 0 : uint16_t(px555(i & 31, (i >> 3) & 31, 31 - (i & 31)) | (i % 5 == 0 ? 0x8000 : 0));
  upload(0, 480, 256, 1, clut);
}

void textures() {
  environment();
  four_bit_texture();
  eight_bit_texture();
  direct_texture();
}

void scene_texture_sprites() {
  textures();
  const uint32_t clut4 = clut_field(640, 256), clut8 = clut_field(0, 480);
  words({0xE100000A, 0x7D000000, xy(8, 8), tex(0, 0, clut4)});                      // 4-bit, raw
  words({0xE100008B, 0x65000000, xy(40, 8), tex(0, 0, clut8), 0x00200020});         // 8-bit, raw
  words({0xE1000118, 0x65000000, xy(80, 8), tex(0, 0), 0x00400040});                // 15-bit, raw
  words({0xE100000A, 0x7C808080, xy(8, 80), tex(0, 0, clut4)});                     // modulated, neutral
  words({0xE100008B, 0x6440C080, xy(40, 80), tex(3, 5, clut8), 0x00180018});        // modulated
  words({0xE1000118, 0x64FF8040, xy(80, 80), tex(10, 20), 0x00300030});
  words({0xE2000000 | 30 << 0 | 30 << 5 | 1 << 10, 0xE100000A, 0x64808080, xy(160, 8), tex(0, 0, clut4),
         0x00400040, 0xE2000000});                                                  // windowed
  words({0xE2000000 | 28 | 28 << 5 | 2 << 10 | 1 << 15, 0xE1000118, 0x65000000, xy(160, 80), tex(0, 0), 0x00400040,
         0xE2000000});
  words({0xE100002A, 0x7E808080, xy(240, 8), tex(0, 0, clut4)});                    // semi-transparent texels
  words({0xE100004A, 0x7F000000, xy(240, 40), tex(0, 0, clut4)});
}

void scene_texture_polygons() {
  textures();
  const uint32_t clut4 = clut_field(640, 256), clut8 = clut_field(0, 480);
  const uint32_t page4 = 10, page8 = 11 | 1 << 7, page15 = 8 | 1 << 4 | 2 << 7;
  words({0x2D000000, xy(10, 10), tex(0, 0, clut4), xy(60, 14), tex(15, 0, page4), xy(8, 70), tex(0, 15), xy(66, 66),
         tex(15, 15)});
  words({0x2D000000, xy(80, 10), tex(0, 0, clut8), xy(140, 20), tex(31, 0, page8), xy(90, 80), tex(0, 31),
         xy(150, 70), tex(31, 31)});
  words({0x25000000, xy(160, 10), tex(0, 0), xy(230, 12), tex(63, 0, page15), xy(170, 90), tex(30, 63)});
  words({0xE2000000 | 30 | 30 << 5, 0x2D000000, xy(10, 100), tex(0, 0, clut4), xy(100, 100), tex(63, 0, page4),
         xy(10, 190), tex(0, 63), xy(100, 190), tex(63, 63), 0xE2000000});
  words({0x2D000000, xy(120, 100), tex(63, 0, clut4), xy(180, 100), tex(0, 0, page15), xy(120, 160), tex(63, 63),
         xy(180, 160), tex(0, 63)});  // mirrored in u
}

void scene_semi() {
  environment();
  words({0x02603020, 0, uint32_t(kH) << 16 | kW});
  for (int m = 0; m < 4; ++m) {
    words({0xE1000000u | uint32_t(m) << 5});
    words({0x2240A0F0, xy(10 + m * 75, 10), xy(70 + m * 75, 20), xy(30 + m * 75, 90)});
    words({0x2240A0F0, xy(20 + m * 75, 30), xy(80 + m * 75, 40), xy(40 + m * 75, 110)});  // overlaps the first
    words({0x32FF0000, xy(10 + m * 75, 130), 0x0000FF00, xy(70 + m * 75, 140), 0x000000FF, xy(30 + m * 75, 220)});
  }
  words({0xE1000000});
}

void scene_rects() {
  environment();
  upload(0, 0, 320, 64, pattern(320, 64, 11));
  words({0x60F08040, xy(8, 8), 0x00100020});
  const uint32_t modes[4] = {0x00, 0x20, 0x40, 0x60};
  for (int m = 0; m < 4; ++m) words({0xE1000000 | modes[m], 0x62C86428, xy(8 + m * 70, 24), 0x00280040});
  words({0xE1000000, 0x68FFFFFF, xy(300, 4), 0x7000FF00, xy(300, 10), 0x7800FF00, xy(300, 30)});
}

void scene_mask() {
  environment();
  words({0xE6000001, 0x60404040, xy(10, 10), 0x00400040});  // sets the mask bit
  words({0xE6000002, 0x6000FF00, xy(40, 40), 0x00400040});  // leaves masked pixels alone
  words({0xE6000003, 0x62F80000, xy(20, 60), 0x00200080});  // both, blended
  words({0xE6000002, 0x2000FFFF, xy(0, 0), xy(120, 20), xy(30, 110)});
  words({0xE6000000});
}

void scene_dither() {
  gpu_dithering_set(1);
  environment();
  direct_texture();
  words({0xE1000200});
  words({0x30FF0000, xy(10, 10), 0x0000FF00, xy(150, 20), 0x000000FF, xy(40, 200)});
  words({0x38202020, xy(160, 10), 0x00E0E0E0, xy(310, 10), 0x00404040, xy(160, 200), 0x00C0C0C0, xy(310, 200)});
  words({0xE1000218, 0x2C608090, xy(200, 120), tex(0, 0, 0), xy(260, 120), tex(63, 0, 8 | 1 << 4 | 2 << 7),
         xy(200, 180), tex(0, 63), xy(260, 180), tex(63, 63)});
  words({0xE1000000});
  gpu_dithering_set(0);
}

void scene_sprites() {
  textures();
  const uint32_t clut4 = clut_field(640, 256);
  words({0xE100000A});
  for (int i = 0; i < 8; ++i) words({0x6C808080, xy(4 + i, 4), tex(i, i, clut4)});  // 1 x 1
  words({0x74808080, xy(20, 4), tex(4, 4, clut4)});                                 // 8 x 8
  words({0x7C808080, xy(40, 4), tex(0, 0, clut4)});                                 // 16 x 16
  words({0x64808080, xy(60, 4), tex(2, 3, clut4), 0x000D0007});                     // 7 x 13
  words({0x66808080, xy(80, 4), tex(0, 0, clut4), 0x00100010});                     // semi-transparent
  words({0x64FFFFFF, xy(100, 4), tex(0, 0, clut4), 0x00100010});                    // saturating modulation
  // Modulated by colours off the grid of 8-level steps: the whole 8-bit
  // colour counts in both renderers.
  words({0x7CD46F13, xy(120, 4), tex(0, 0, clut4)});
  words({0x64E5C7A1, xy(140, 4), tex(0, 0, clut4), 0x00100010});
  words({0xE100008B, 0x64F3325B, xy(160, 4), tex(0, 0, clut_field(0, 480)), 0x00200020, 0xE100000A});
  words({0x64808080, xy(250, 230), tex(0, 0, clut4), 0x00200040});                  // clipped by the area
}

void scene_lines() {
  environment();
  words({0x40FFFFFF, xy(10, 10), xy(300, 20)});
  words({0x40FF00FF, xy(10, 200), xy(20, 30)});
  words({0x4000FFFF, xy(50, 50), xy(50, 50)});  // one pixel
  words({0x50FF0000, xy(10, 100), 0x000000FF, xy(310, 140)});
  words({0x4800FF00, xy(100, 150), xy(150, 100), xy(200, 150), xy(250, 100), 0x55555555});
  words({0x58FF0000, xy(20, 220), 0x0000FF00, xy(120, 180), 0x000000FF, xy(220, 230), 0x55555555});
  words({0xE1000020, 0x42808080, xy(0, 60), xy(319, 90), 0xE1000000});  // blended
}

void scene_area_offset() {
  words({0xE3000000 | 20 << 10 | 20, 0xE4000000 | 200 << 10 | 280, 0xE5000000 | 8 << 11 | 16, 0xE6000000,
         0xE2000000});
  words({0x02102030, 0, uint32_t(kH) << 16 | kW});
  words({0x60FFFF00, xy(-10, -10), 0x00400040});
  words({0x2000FF80, xy(240, 150), xy(300, 170), xy(250, 260)});
  words({0x28F08000, xy(-30, 60), xy(60, 60), xy(-30, 120), xy(60, 120)});
  words({0xE5000000 | uint32_t(-4 & 0x7FF) << 11 | uint32_t(-6 & 0x7FF)});
  words({0x40FFFFFF, xy(0, 0), xy(300, 220)});
}

const Scene kScenes[] = {
    {"2d", scene_2d, kShaded},
    {"3d", scene_3d, kShaded},
    {"fills", scene_fills, kExact},
    {"transfers", scene_transfers, kFlat},
    {"copies", scene_copies, kExact},
    {"texture_sprites", scene_texture_sprites, kExactTextured},
    {"texture_polygons", scene_texture_polygons, kFlatTextured},
    {"semi", scene_semi, kShaded},
    {"rects", scene_rects, kExact},
    {"mask", scene_mask, kFlat},
    {"dither", scene_dither, kDithered},
    {"sprites", scene_sprites, kExactTextured},
    {"lines", scene_lines, kShaded},
    {"area_offset", scene_area_offset, kFlat},
};

// ---- Running and comparing ---------------------------------------------------

struct SceneRun {
  std::vector<uint16_t> vram;
  std::vector<uint8_t> picture;  // the 2x target's display area, RGBA (2x runs only)
};

SceneRun run(const Scene& scene, int backend, int scale) {
  gl_test::restart_on(backend, scale);
  scene.draw();
  SceneRun r;
  if (backend == GR_BACKEND_OPENGL && scale == 2) r.picture = gl_test::target_rgba(0, 0, kW, kH);
  r.vram = gl_test::vram_words();
  return r;
}

void write_picture(const Scene& s, const SceneRun& sw, const SceneRun& gl1, const SceneRun& gl2, const Diff& d1, const Diff& d2) {
  const int W = 2 * kW, H = 2 * kH, panels = 4;
  std::vector<uint8_t> rgb(size_t(W) * panels * H * 3);
  auto put = [&](int panel, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(size_t(y) * W * panels + size_t(panel * W + x)) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  auto word = [&](int panel, int x, int y, uint16_t v) {
    put(panel, x, y, uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3));
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y / 2) * 1024 + size_t(x / 2);
      word(0, x, y, sw.vram[i]);
      word(1, x, y, gl1.vram[i]);
      const uint8_t* p = &gl2.picture[(size_t(y) * W + x) * 4];
      put(2, x, y, p[0], p[1], p[2]);
      put(3, x, y, d1.mask[i] ? 255 : 0, 0, d2.mask[i] ? 255 : 0);
    }
  const std::string path = std::string("gl_golden_") + s.name + ".png";
  stbi_write_png(path.c_str(), W * panels, H, 3, rgb.data(), W * panels * 3);
}

}  // namespace

class GlDifferential : public GlTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(GlDifferential, MatchesTheSoftwareRasteriser) {
  const Scene& s = GetParam();
  const SceneRun sw = run(s, GR_BACKEND_SOFTWARE, 1);
  const SceneRun gl1 = run(s, GR_BACKEND_OPENGL, 1);
  const SceneRun gl2 = run(s, GR_BACKEND_OPENGL, 2);
  const Diff d1 = compare(sw.vram.data(), gl1.vram.data(), 1024, 512, s.tolerance);
  const Diff d2 = compare(sw.vram.data(), gl2.vram.data(), 1024, 512, s.tolerance);
  printf("scene %s: 1x %s, 2x %s\n", s.name, summary(d1).c_str(), summary(d2).c_str());
  write_picture(s, sw, gl1, gl2, d1, d2);
  EXPECT_EQ(d1.bad, 0) << s.name << " at 1x, software/OpenGL:" << d1.examples;
  EXPECT_EQ(d2.bad, 0) << s.name << " at 2x, software/OpenGL:" << d2.examples;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlDifferential, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& i) { return std::string(i.param.name); });
