// The GP0 primitive cases seen through the recording backend: decoding,
// span rejection, the drawing offset and area, the rectangle shortcuts of
// quads, the rectangle size rules, fills and copies with their VRAM events.
#include <string.h>

#include <sstream>

#include "gpu_fixture.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_primitives.h"

using namespace gpu_test;

namespace {

// The drawing calls of the log (draw_*, fill_rect, copy_rect), in order.
std::string draws() {
  // Calls are joined by one space with none in front, so an empty result means that nothing was
  // drawn. Names such as set_dither match none of the three prefixes and drop out, which lets a
  // case state its drawing calls without the state calls around them.
  std::string out;
  for (const std::string& c : recorder().calls) {
    if (c.rfind("draw_", 0) != 0 && c.rfind("fill_rect", 0) != 0 && c.rfind("copy_rect", 0) != 0) continue;
    out += (out.empty() ? "" : " ") + c;
  }
  return out;
}

std::vector<GpuVramEvent> s_events;
// The struct is copied, but its pixels member stays the pointer the GPU passed in. A push can move
// the vector's storage, so a reference into s_events holds only until the next event arrives.
void record_event(const GpuVramEvent* e) { s_events.push_back(*e); }

}  // namespace

class Primitives : public RecordingGpuTest {
 protected:
  void SetUp() override {
    RecordingGpuTest::SetUp();
    gp1(0x08000001);  // 320 x 240
    feed("gp0 E3000000 E407FFFF");  // the whole of VRAM
    // The log is cleared last so that the words sent here leave no calls in what a test compares.
    clear();
    s_events.clear();
  }
};

// Vertex words hold signed 11-bit coordinates, and the limits apply to the distance between
// vertices. 600 is -512, so 1FF (511) gives 1023 columns and is drawn, while 200 (512) gives 1024
// and is dropped. Rows work the same way from 700 (-256): FF gives 511 and 100 gives 512. A quad
// is tested per triangle, so one half can survive the other.
TEST_F(Primitives, DrawCalls) {
  struct Case {
    const char* what;
    const char* words;
    // Numbers in the log are signed hexadecimal. Flat triangles carry the 24-bit colour, while
    // flat rectangles, lines and fills carry 15 bits: red 10 becomes 10 >> 3 = 2, and green 10
    // becomes 2 << 5 = 40.
    const char* want;
  } cases[] = {
      {"flat triangle spanning 1023 columns", "gp0 20123456 00000600 000001FF 00010000",
       "draw_flat_triangle_rgb888(-200,0,1FF,0,0,1,123456)"},
      {"flat triangle spanning 1024 columns", "gp0 20123456 00000600 00000200 00010000", ""},
      {"spanning 511 rows", "gp0 20000001 07000000 00FF0001 00000002", "draw_flat_triangle_rgb888(0,-100,1,FF,2,0,1)"},
      {"spanning 512 rows", "gp0 20000001 07000000 01000001 00000002", ""},
      {"quad whose first triangle is too wide", "gp0 28000007 000005FF 000001FF 00000000 00010000",
       "draw_flat_triangle_rgb888(0,0,1FF,0,0,1,7)"},
      {"drawing offset", "gp0 E500180A 20000000 0 00000001 00010000 E5000000",
       "draw_flat_triangle_rgb888(A,3,B,3,A,4,0)"},
      {"left of the drawing area", "gp0 E3000064 20000000 0 00000032 00320000", ""},
      {"crossing the drawing area's edge is drawn whole", "gp0 E3000064 20000000 0 00000064 00320000",
       "draw_flat_triangle_rgb888(0,0,64,0,0,32,0)"},
      {"gouraud triangle", "gp0 30000001 0 00000002 00000008 00000003 00080000",
       "draw_gouraud_triangle_rgb888(0,0,1,8,0,2,0,8,3)"},
      {"textured triangle", "gp0 24808080 0 7FC10201 00000010 00950403 00100000 00000605",
       "draw_textured_triangle(0,0,1,2,10,0,3,4,0,10,5,6,10,1FF,95)"},
      {"gouraud textured triangle, raw", "gp0 35000001 0 7FC10201 00000002 00000010 00950403 00000003 00100000 0605",
       "draw_shaded_textured_triangle(0,0,1,2,1,10,0,3,4,2,0,10,5,6,3,10,1FF,95,1)"},
      {"full-screen flat quad becomes one rectangle", "gp0 28000010 0 00000140 00F00000 00F00140",
       "draw_flat_rect(0,0,140,F0,2)"},
      {"semi-transparent axis-aligned flat quad is one rectangle", "gp0 2A00001F 00050005 00050015 00150005 00150015",
       "draw_flat_rect(5,5,10,10,3)"},
      {"opaque axis-aligned flat quad is two triangles", "gp0 2800001F 00050005 00050015 00150005 00150015",
       "draw_flat_triangle_rgb888(5,5,15,5,5,15,1F) draw_flat_triangle_rgb888(5,15,15,5,15,15,1F)"},
      {"sprite-shaped textured quad", "gp0 2C808080 00100010 00000000 00100020 00000010 00200010 00001000 00200020 1010",
       "draw_textured_rect(10,10,10,10,0,0,0,0,0)"},
      {"mirrored sprite-shaped quad", "gp0 2C808080 00100010 00000010 00100020 00000000 00200010 00001010 00200020 1000",
       "draw_textured_rect_scaled(10,10,10,10,10,0,0,10,0,0,0)"},
      {"flat line", "gp0 40000010 00020001 00040003", "draw_line(1,2,3,4,2)"},
      {"line 1100 wide", "gp0 40000010 00000418 00000064", ""},
      {"shaded line", "gp0 50000010 00020001 00001000 00040003", "draw_shaded_line(1,2,2,3,4,40)"},
      {"flat rectangle, width below 1024", "gp0 60000010 00020001 04000010", "draw_flat_rect(1,2,10,1FF,2)"},
      {"flat rectangle, width bits 10-15", "gp0 60000010 00020001 00010400", "draw_flat_rect(1,2,3FF,1,2)"},
      {"flat rectangle of height 0", "gp0 60000010 00020001 00000010", ""},
      {"textured rectangle of width 1024", "gp0 64808080 0 0 00100400", ""},
      {"textured rectangle takes the drawing page", "gp0 E100002F 65808080 00020001 7FC10403 00080010",
       "draw_textured_rect(1,2,10,8,3,4,10,1FF,2F)"},
      {"8 x 8 flat rectangle", "gp0 70000010 00020001", "draw_flat_rect(1,2,8,8,2)"},
      {"16 x 16 sprite", "gp0 7C808080 00020001 00000403", "draw_textured_rect(1,2,10,10,3,4,0,0,0)"},
      {"1 x 1 textured far outside still reaches the renderer", "gp0 E3000064 6C808080 00000000 00000000",
       "draw_textured_rect(0,0,1,1,0,0,0,0,0)"},
      {"8 x 8 textured far outside does not", "gp0 E3000064 74808080 00000000 00000000", ""},
      {"fill rounds x down and the width up to 16", "gp0 02000010 000203FF 000303F1", "fill_rect(3F0,2,400,3,2)"},
      {"fill of height 0", "gp0 02000010 0 00000010", "fill_rect(0,0,10,0,2)"},
      {"copy of size 0 is the whole of VRAM", "gp0 80000000 00020001 00040003 00000000",
       "copy_rect(1,2,3,4,400,200)"},
  };
  for (const Case& c : cases) {
    // Rows leave state behind, such as E3000064 moving the left edge to 100, so the GPU is
    // initialised and given the fixture's mode and area again before each row. The clear has to
    // follow these words and precede the row's own.
    gpu_init();
    gp1(0x08000001);
    feed("gp0 E3000000 E407FFFF");
    clear();
    feed(c.words);
    EXPECT_EQ(draws(), c.want) << c.what;
  }
}

TEST_F(Primitives, SemiTransparencyAndModulationReachTheRendererFirst) {
  feed("gp0 E1000040 26102030 0 0 00000010 00400000 00100000 0");  // page sets mode 2
  // The whole log is compared, so an extra call or a changed order fails too. The colour 102030
  // has red in its low byte, which gives the modulation (30,20,10), and the page word 0040 holds
  // mode 2 in bits 5-6.
  EXPECT_EQ(calls(),
            "set_dither(0) set_semi_transparency(1,2) set_color_modulation(30,20,10,0) set_perspective_triangle(0,0,0,0) "
            "set_precise_triangle(0,0,0,0,0,0,0) set_perspective_triangle(0,0,0,0) "
            "draw_textured_triangle(0,0,0,0,10,0,0,0,0,10,0,0,0,0,40)");
}

TEST_F(Primitives, RejectedTexturedPolygonStillSetsTheDrawingPage) {
  // The upper half of the second texture word, 01FF, is the page. It reaches GPUSTAT bits 0-8
  // although the span from -512 to 512 rejects the triangle, so storing the page must not depend
  // on the size test.
  feed("gp0 24000000 00000600 00000000 00000200 01FF0000 00010000 00000000");  // 1024 wide
  EXPECT_EQ(draws(), "");
  EXPECT_EQ(gpustat() & 0x1FF, 0x1FFu);
}

TEST_F(Primitives, FillAndCopyEvents) {
  gpu_set_vram_event_hook(record_event);
  feed("gp0 02000010 00020010 00030010");
  ASSERT_EQ(s_events.size(), 1u);
  const GpuVramEvent& f = s_events[0];
  EXPECT_EQ(f.kind, uint32_t(GPU_VRAM_EVENT_FILL));
  EXPECT_EQ(f.x, 16);
  EXPECT_EQ(f.y, 2);
  EXPECT_EQ(f.w, 16);
  EXPECT_EQ(f.h, 3);
  // The block is 16 x 3 = 48 pixels and red 10 becomes 10 >> 3 = 2, so index 47 below is its last
  // pixel.
  EXPECT_EQ(f.count, 48u);
  EXPECT_EQ(f.detail32, 2u);
  ASSERT_NE(f.pixels, nullptr);
  EXPECT_EQ(f.pixels[47], 2);

  feed("gp0 02000010 0 00000010");  // height 0: no event
  EXPECT_EQ(s_events.size(), 1u);

  feed("gp0 E6000003 80000000 00000000 00100020 00020002");
  ASSERT_EQ(s_events.size(), 2u);
  const GpuVramEvent& c = s_events[1];
  EXPECT_EQ(c.kind, uint32_t(GPU_VRAM_EVENT_COPY));
  // The event gives the destination (20, 10), not the source (0, 0), and counts 2 x 2 = 4 pixels.
  EXPECT_EQ(c.x, 0x20);
  EXPECT_EQ(c.y, 0x10);
  EXPECT_EQ(c.count, 4u);
  EXPECT_EQ(c.data1, 3u);  // set-mask and check-mask
  EXPECT_NE(c.pixels, nullptr);
}

TEST_F(Primitives, ShadedQuadCapture) {
  gpu_arm_shaded_quad_capture();
  // E5001001 holds x = 1 in its low bits and y = 2 from bit 11, so the last vertex (10, 10) is
  // stored as (11, 12).
  feed("gp0 E5001001 38000001 0 00000002 00000010 00000003 00100000 00000004 00100010");
  const GpuShadedQuad* q = nullptr;
  ASSERT_EQ(gpu_get_shaded_quad_capture(&q), 1u);
  EXPECT_EQ(q[0].x[3], 0x11);  // final positions: the offset (1, 2) added
  EXPECT_EQ(q[0].y[3], 0x12);
  EXPECT_EQ(q[0].color[2], 3u);
  feed("gp0 38000001 0 00000002 00000010 00000003 00100000 00000004 00100010");
  EXPECT_EQ(gpu_get_shaded_quad_capture(&q), 1u);  // disarmed: nothing more recorded
}
