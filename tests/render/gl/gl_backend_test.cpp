// The opengl table: its name and slots, and a table selected without a
// context, which draws through the software rasteriser.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "render/gl/gl_backend.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

TEST(GlBackend, NamedOpenGlWithEverySlotFilled) {
  const GrBackendOps* t = gl_backend_get();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "opengl");
  // The table is read as a plain array of pointers, which holds only while each member is one
  // pointer wide.
  const void* const* slots = reinterpret_cast<const void* const*>(t);
  // Slot 0 is the name, already compared above, so the loop starts at 1.
  for (int i = 1; i < GR_BACKEND_SLOTS; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST(GlBackend, WithoutARasterEveryDrawReachesTheSoftwareRasteriser) {
  // The same primitives on both tables, from the same fresh VRAM.
  auto draw = [] {
    gr_set_draw_area(0, 0, 319, 239);
    gr_fill_rect(0, 0, 64, 16, 0x0421);
    gr_draw_flat_triangle(0, 20, 30, 20, 0, 50, 0x001F);
    gr_draw_gouraud_triangle_rgb888(40, 20, 0xFF0000, 80, 20, 0x00FF00, 40, 60, 0x0000FF);
    gr_draw_flat_rect(100, 20, 10, 10, 0x7C00);
    gr_draw_line(0, 100, 200, 120, 0x7FFF);
    gr_draw_shaded_line(0, 110, 0x001F, 200, 130, 0x7C00);
    gr_set_semi_transparency(1, 1);
    // This overlaps the rectangle drawn at (100,20) in x and y from 104 and 24 up to 109 and 29,
    // so blending meets both drawn and empty pixels.
    gr_draw_flat_rect(104, 24, 10, 10, 0x03E0);
    gr_set_semi_transparency(0, 0);
    // The texels come from the top left corner of VRAM, which the fill above has coloured, so this
    // draw depends on the earlier one.
    gr_draw_textured_rect(200, 0, 16, 16, 0, 0, 0, 0, 0x0100);
    gr_copy_rect(0, 0, 300, 200, 16, 16);
  };
  std::vector<uint16_t> images[2];
  // The backend constants also index images, so they must be 0 and 1.
  for (int kind : {GR_BACKEND_SOFTWARE, GR_BACKEND_OPENGL}) {
    gr_set_backend(kind);
    gpu_init();
    // Without this check the comparison could pass without ever taking the software path.
    ASSERT_EQ(g_glr.raster_ready, 0);
    draw();
    const uint16_t* v = gpu_get_vram_ptr();
    images[kind].assign(v, v + GPU_VRAM_PIXELS);
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  EXPECT_TRUE(images[0] == images[1]);
  // Pixel (5,25) lies inside the first flat triangle. Two blank images would be equal as well, and
  // this rules that out.
  EXPECT_NE(images[1][25 * 1024 + 5], 0) << "the triangle was drawn";
}

TEST(GlBackend, SlotsOfLaterPartsAnswerAsMissingOnes) {
  const GrBackendOps* t = gl_backend_get();
  EXPECT_EQ(t->record_interpolation_anchors(nullptr, 0), GR_TX_OK);
  EXPECT_EQ(t->present_vram(0, 0, 320, 240, 0, 0), 0);
  EXPECT_EQ(t->wide_set_target(0), 0);
  EXPECT_EQ(t->render_wide_display(nullptr, 0, 0, 0, 0), 0);
  // Semantic draws and transactions need a current context and the raster.
  EXPECT_EQ(t->draw_semantic_immediate(nullptr), 9);
  EXPECT_EQ(t->transaction_begin(1, 2, 0), 9);
  // Starting from 9 proves that the refused call itself writes the 0.
  uint64_t handle = 9;
  EXPECT_EQ(t->deferred_candidate_capture(1, 2, &handle), GR_TX_WRONG_STATE);
  EXPECT_EQ(handle, 0u);
}
