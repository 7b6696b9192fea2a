// The composition's draw resolution check against the real VRAM resources:
// images and CLUTs captured from synthetic guest RAM written through the
// memory bus (the RECT at a0 and the texels at a1), and the scene mode of
// the authority's boundary source.
#include <gtest/gtest.h>

#include <string>

#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"
#include "guest_harness.h"
#include "resources_fixture.h"
#include "runtime/core/memory/memory.h"

namespace {

// Asks the composition whether one textured triangle can be drawn with the VRAM resources captured
// so far, and which code explains a refusal. Images and CLUTs are captured by a begin, upload and
// commit sequence under the single scope kScope, which the registered owner also carries. The
// guest machine is started once for the suite, while each test resets the resources and installs a
// service table. Most services in it give empty answers; the boundary source passes on
// g_scene_mode, which the test changes from row to row.
constexpr uint64_t kScope = 0x51;
constexpr uint32_t kRect = 0x80100000, kPixels = 0x80110000;

PsxCpuContext g_ctx;
VramCaptureSource g_source;
uint32_t g_scene_mode = 0;

int allow(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

// Lays out the call as the guest would: four halfwords of RECT at kRect, then w * h texels at
// kPixels, with both addresses in a0 and a1 (gpr 4 and 5). The largest image used here is 64 x 64,
// so 4096 halfwords fill 0x80110000 up to 0x80112000 and stay clear of the RECT.
int upload(uint32_t kind, int16_t x, int16_t y, int16_t w, int16_t h) {
  const int16_t rect[4] = {x, y, w, h};
  for (uint32_t i = 0; i < 4; ++i) psx_write_half(kRect + 2 * i, uint16_t(rect[i]));
  for (uint32_t i = 0; i < uint32_t(w * h); ++i) psx_write_half(kPixels + 2 * i, uint16_t(0x1234 + 7 * i));
  g_ctx.gpr[4] = kRect;
  g_ctx.gpr[5] = kPixels;
  return od_render_vram_resources_upload(&g_ctx, kind, kScope, &g_source);
}

// An image at VRAM x 640 (16 halfwords hold 64 4-bit texels a line) and a
// CLUT at (0, 480).
void capture(bool image, bool clut, int16_t width) {
  if (image) {
    ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
    ASSERT_EQ(upload(0, 640, 0, width, 64), 0);
    ASSERT_EQ(od_render_vram_resources_commit(kScope), 0);
  }
  // 16 x 1 halfwords are the 16 colours that a 4-bit texture indexes. If the image capture above
  // failed, its ASSERT has already returned and no CLUT is captured.
  if (clut) {
    ASSERT_EQ(od_render_vram_clut_begin(2, kScope), 0);
    ASSERT_EQ(upload(1, 0, 480, 16, 1), 0);
    ASSERT_EQ(od_render_vram_resources_commit(kScope), 0);
  }
}

// Page 10 starts at VRAM x 10 * 64 = 640, where capture() puts the image, and clut_y matches its
// CLUT line. The triangle reaches texel 60 in both directions, just inside the 64 texels captured.
RenderPrimitive textured(uint32_t depth) {
  RenderPrimitive p{};
  p.material.textured = 1;
  p.material.color_depth = depth;
  p.material.page_x = 10;
  p.material.clut_y = 480;
  p.triangle_count = 1;
  const int32_t uv[3][2] = {{0, 0}, {60, 0}, {0, 60}};
  for (int k = 0; k < 3; ++k) {
    // Texture coordinates are 16.16 fixed point, so 60 becomes 0x3C0000.
    p.triangles[0].vertices[k].u = uv[k][0] << 16;
    p.triangles[0].vertices[k].v = uv[k][1] << 16;
  }
  return p;
}

// Looks up an area of 15 x 60 inside the captured 16 x 64 image, then retires exactly the identity
// and generation found. It needs a committed image, or the lookup fails and nothing is retired.
void retire_image() {
  VramResourcePublication found{};
  ASSERT_TRUE(od_render_vram_resources_lookup(OD_RENDER_VRAM_IMAGE, 640, 0, 15, 60, &found));
  ASSERT_EQ(od_render_resource_retire_current(found.ref.identity_id, found.ref.generation), 0);
}

void status(od_render_authority_status* out) { out->mode = 2; }
// Reads g_scene_mode at the time of the call, so a row can change the mode without configuring the
// services again. The serial stays 1 even when the mode changes.
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = od_render_boundary_source{};
  out->scene_mode = g_scene_mode;
  *serial = 1;
  return true;
}
// Stands in for services whose answer does not matter here: any arguments are accepted and the
// result is false, zero or nothing, according to R.
template <typename R, typename... A>
R none(A...) {
  return R{};
}

class DrawResolution : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(guest::machine_init(g_ctx, TESTROM_ROM, "TESTROM", error)) << error;
  }
  void SetUp() override {
    od_render_runtime_composition_forget();
    od_render_semantic_compositor_reset();
    od_render_resource_repository_reset();
    od_render_vram_resources_reset();
    od_render_vram_journal_reset();
    g_source = VramCaptureSource{allow, resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
    g_scene_mode = 0;
    // The table is filled by position, so an entry must keep its place and signature when services
    // are added or moved.
    od_render_authority_services services = {
        status,       none<bool, AuthSceneSnapshot*>, none<bool, uint64_t, AuthenticatedIrItem*>,
        none<int, uint32_t, uint32_t, uint32_t, const RenderPrimitive*>,
        none<bool, const od_render_field_boundary_target*, const od_render_boundary_source*>,
        boundary_source, none<bool, void*>, none<bool, uint32_t, od_render_authority_proof_record*>,
        nullptr,      none<bool, uint32_t, uint32_t, od_render_authority_proof_record*>, none<bool, uint32_t>,
        nullptr,      none<bool>, none<bool, uint64_t>, none<void>, none<bool>, none<uint64_t>,
        none<uint32_t, uint32_t>};
    ASSERT_TRUE(od_render_runtime_composition_configure(&services));
  }
  void TearDown() override {
    od_render_runtime_composition_forget();
    od_render_vram_resources_reset();
    od_render_resource_repository_reset();
  }
};

TEST_F(DrawResolution, CodesFollowTheResourcesADrawSamples) {
  struct Row {
    const char* what;
    bool image, clut, retire;
    uint32_t depth, scene_mode;
    bool passes;
    uint32_t code;
  };
  // The first two rows differ only by the CLUT, yet the code changes from UNRESOLVED to
  // NO_RESOURCE. A retired image gives the same code as an image that was never captured beside
  // that CLUT.
  const Row rows[] = {
      {"nothing captured", false, false, false, 0, 0, false, OD_RENDER_DRAW_UNRESOLVED},
      {"a CLUT without its image", false, true, false, 0, 0, false, OD_RENDER_DRAW_NO_RESOURCE},
      {"image and CLUT current", true, true, false, 0, 0, true, 0},
      {"a retired image is no resource", true, true, true, 0, 0, false, OD_RENDER_DRAW_NO_RESOURCE},
      {"a paletted image without its CLUT", true, false, false, 0, 0, false, OD_RENDER_DRAW_NOT_CURRENT},
      {"15-bit direct needs no CLUT", true, false, false, 2, 0, true, 0},
      {"scene mode 1 needs nothing", false, false, false, 0, 1, true, 0},
      {"scene mode 2 needs nothing", false, false, false, 0, 2, true, 0},
      {"scene mode 3 does", false, false, false, 0, 3, false, OD_RENDER_DRAW_UNRESOLVED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    od_render_vram_resources_reset();
    od_render_resource_repository_reset();
    // The owner is registered anew after the resets, as in SetUp, so each row captures with a
    // fresh one.
    g_source = VramCaptureSource{allow, resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
    // At depth 2 each texel is a whole halfword, so texel 60 needs an image 64 halfwords wide. At
    // 4 bits, four texels share a halfword and 60 / 4 = 15 still falls within 16.
    capture(row.image, row.clut, row.depth == 2 ? 64 : 16);
    if (row.retire) retire_image();
    g_scene_mode = row.scene_mode;
    RenderPrimitive draw = textured(row.depth);
    // Starts at 99 so that a check which leaves the code unwritten is noticed even in rows that
    // pass and expect 0.
    uint32_t code = 99;
    EXPECT_EQ(od_render_runtime_composition_draw_resolution_check(&draw, &code), row.passes);
    EXPECT_EQ(code, row.code);
  }
  // Without a draw the check refuses but still writes 0, so the return value and not the code
  // tells failure here.
  uint32_t code = 99;
  EXPECT_FALSE(od_render_runtime_composition_draw_resolution_check(nullptr, &code));
  EXPECT_EQ(code, 0u);
  // The last row left scene mode 3 and nothing captured, a state that refuses a textured draw. The
  // zeroed primitive passes because it samples no texture.
  RenderPrimitive flat{};
  EXPECT_TRUE(od_render_runtime_composition_draw_resolution_check(&flat, &code));
}

}  // namespace
