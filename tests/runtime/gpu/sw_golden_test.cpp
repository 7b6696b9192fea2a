// Composite scenes drawn by GP0 commands on the software rasteriser and
// compared with frozen digests of their display readout; each run also
// writes the picture as sw_golden_<scene>.png in the working folder, for a
// person to look at. And the high-resolution targets: at scales 2 and 4,
// flat primitives box-averaged back to scale 1 match the scale-1 picture
// everywhere except on edge pixels.
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "gpu_fixture.h"
#include "gpu_scenes.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

using namespace gpu_test;
using namespace gpu_scenes;

namespace {

uint64_t digest(const std::vector<uint32_t>& pixels) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (uint32_t p : pixels)
    for (int k = 0; k < 4; ++k) d = (d ^ ((p >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
  return d;
}

std::vector<uint32_t> picture(int scale) {
  std::vector<uint32_t> out(size_t(kW * scale) * kH * scale);
  if (scale == 1) gr_render_display(out.data(), kW * 4, 0, 0, kW, kH);
  else gr_render_display_hires(out.data(), kW * scale * 4, 0, 0, kW, kH);
  return out;
}

void write_png(const char* name, const std::vector<uint32_t>& argb, int w, int h) {
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[i * 4 + 0] = uint8_t(argb[i] >> 16);
    rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
    rgba[i * 4 + 2] = uint8_t(argb[i]);
    rgba[i * 4 + 3] = 0xFF;
  }
  char path[128];
  snprintf(path, sizeof path, "sw_golden_%s.png", name);
  stbi_write_png(path, w, h, 4, rgba.data(), w * 4);
}

}  // namespace

class Golden : public GpuTest {
 protected:
  void TearDown() override {
    gr_set_scale(1);
    GpuTest::TearDown();
  }
};

TEST_F(Golden, Scenes) {
  struct Case {
    const char* name;
    void (*draw)();
    int scale;
    uint64_t want;
  } cases[] = {
      {"2d", scene_2d, 1, 0x2140eaae514db245ull},
      {"3d", scene_3d, 1, 0xccb94a2af3e620aeull},
      {"3d_scale2", scene_3d, 2, 0x3eb5adc5a1581fffull},
  };
  for (const Case& c : cases) {
    gr_set_scale(c.scale);
    gpu_init();
    c.draw();
    std::vector<uint32_t> p = picture(c.scale);
    write_png(c.name, p, kW * c.scale, kH * c.scale);
    EXPECT_EQ(digest(p), c.want) << c.name << std::hex << " digest 0x" << digest(p);
  }
}

// Flat rectangles, triangles and lines at scales 2 and 4, each s x s block
// averaged: a block that differs from the scale-1 pixel lies on an edge
// (next to a pixel of another colour).
TEST_F(Golden, HighResolutionFlatPrimitivesMatchScaleOne) {
  auto draw = [] {
    environment();
    words({0x02000000, 0, uint32_t(kH) << 16 | kW});
    words({0x60FF8000, xy(20, 20), 0x00400050});
    words({0x20FFFFFF, xy(150, 10), xy(300, 60), xy(180, 200)});
    words({0x280080FF, xy(10, 120), xy(120, 100), xy(30, 230), xy(140, 220)});
    words({0x4000FF00, xy(5, 5), xy(315, 235)});
    words({0xE1000020, 0x6200FFFF, xy(100, 50), 0x00600080, 0xE1000000});
  };
  gpu_init();
  draw();
  std::vector<uint32_t> base = picture(1);
  for (int s : {2, 4}) {
    gr_set_scale(s);
    gpu_init();
    draw();
    std::vector<uint32_t> hi = picture(s);
    int mismatched = 0, interior = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t sum[3] = {};
        for (int j = 0; j < s; ++j)
          for (int i = 0; i < s; ++i) {
            uint32_t p = hi[size_t(y * s + j) * kW * s + size_t(x * s + i)];
            for (int k = 0; k < 3; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
          }
        uint32_t avg = 0xFF000000;
        for (int k = 0; k < 3; ++k) avg |= (sum[k] / uint32_t(s * s)) << (8 * k);
        uint32_t want = base[size_t(y) * kW + size_t(x)];
        if (avg == want) continue;
        ++mismatched;
        bool edge = false;
        for (int d = 0; d < 9 && !edge; ++d) {
          int nx = x + d % 3 - 1, ny = y + d / 3 - 1;
          if (nx >= 0 && ny >= 0 && nx < kW && ny < kH) edge = base[size_t(ny) * kW + size_t(nx)] != want;
        }
        if (!edge) ++interior;
      }
    EXPECT_EQ(interior, 0) << "scale " << s;
    EXPECT_LT(mismatched, kW * kH / 50) << "scale " << s;
  }
}
