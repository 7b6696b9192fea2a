// A compositor frame from real fragments, as a picture: a source frame of
// two passes (an offscreen surface drawn first, then the display pass that
// reads it through a surface edge), flat and textured draws, and a UI node
// tree (a clipping panel over a fill bar, an image and a line of text whose
// font was imported through the UI resources and laid out as a glyph run)
// is published at the source boundary as a sealed compositor commit and
// composed by the native GPU services' compositor on the CPU. The picture is
// written as native_render_golden_compositor_frame.png in the
// working folder and pinned by its digest. A second frame whose offscreen pass
// loads history instead of drawing reproduces the stored pass from the
// retained surface cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "render/gl/gl_test_picture.h"
#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compositor/native_compositor.h"
#include "runtime/core/util/png_rgb.h"
#include "ui_fixture.h"

using namespace commit_test;

namespace {

constexpr uint32_t kW = 320, kH = 240;
constexpr uint32_t kOffW = 64, kOffH = 32;
constexpr uint64_t kFontId = 0xF0, kRun = 0x51;
// What the first frame's picture digests to (looked at in the PNG).
constexpr uint64_t kGoldenDigest = 0x7C2FA19F1B59A53Dull;

bool write_png(const std::string& name, const uint32_t* picture) {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (size_t i = 0; i < size_t(kW) * kH; ++i) {
    rgb[3 * i] = uint8_t(picture[i]);
    rgb[3 * i + 1] = uint8_t(picture[i] >> 8);
    rgb[3 * i + 2] = uint8_t(picture[i] >> 16);
  }
  FILE* f = std::fopen(name.c_str(), "wb");
  const bool ok = f && psx_png_write_rgb(f, rgb.data(), kW, kH) == 1;
  if (f) std::fclose(f);
  return ok;
}

SourceCommitDraw triangle(uint32_t pass_id, int32_t x, int32_t y, int32_t side, uint8_t r, uint8_t g, uint8_t b) {
  SourceCommitDraw d = flat_draw(pass_id);
  RenderMaterial& m = d.primitive.material;
  m.area_right = pass_id ? kOffW - 1 : kW - 1;
  m.area_bottom = pass_id ? kOffH - 1 : kH - 1;
  RenderTriangle& t = d.primitive.triangles[0];
  const int32_t xs[3] = {x, x + side, x}, ys[3] = {y, y, y + side};
  for (int k = 0; k < 3; ++k) {
    t.vertices[k].x = xs[k] << 16, t.vertices[k].y = ys[k] << 16;
    t.vertices[k].r = k == 0 ? r : 0x20, t.vertices[k].g = k == 1 ? g : 0x20, t.vertices[k].b = k == 2 ? b : 0x20;
  }
  m.shading = 1;
  return d;
}

// The resources both frames name.
struct Scene {
  ResourceSnapshotRef display, offscreen, texture, palette, text_palette;
  resources_test::Atlas atlas;
  UiGlyphRunResult text{};
};

// One frame: the offscreen pass drawn (first) or loaded from history
// (second), then the display pass.
void build_frame(const Scene& s, bool draw_offscreen) {
  SourceFrameDescriptor d{};
  d.source_key = source_key();
  d.display = display();
  d.scene_generation = kScene;
  ASSERT_EQ(od_render_source_frame_begin(&d), 0);
  for (const ResourceSnapshotRef& r : {s.display, s.offscreen, s.texture, s.palette, s.text_palette})
    ASSERT_EQ(od_render_source_frame_append_resource(r), 0);
  ResourceView atlas{};
  ASSERT_EQ(od_render_resource_view(s.atlas.ref.identity_id, s.atlas.ref.generation, &atlas), 0);
  ASSERT_EQ(od_render_source_frame_append_resource(ResourceSnapshotRef{s.atlas.ref, atlas.digest}), 0);

  SourceCommitPass off = pass(1, s.offscreen.ref, false);
  off.width = kOffW, off.height = kOffH;
  off.load_op = draw_offscreen ? 1 : 0;
  SourceCommitPass shown = pass(0, s.display.ref, true);
  shown.dependency_mask = 1u << 1;
  ASSERT_EQ(od_render_source_frame_append_pass(&off), 0);
  ASSERT_EQ(od_render_source_frame_append_pass(&shown), 0);

  std::vector<SourceCommitDraw> draws;
  if (draw_offscreen) draws.push_back(triangle(1, 4, 2, 28, 0xF0, 0x80, 0x10));
  draws.push_back(triangle(0, 12, 12, 80, 0x10, 0xE0, 0x40));
  SourceCommitDraw textured = textured_draw(s.texture.ref, s.palette.ref);
  RenderTriangle& t = textured.primitive.triangles[0];
  const int32_t tx[3] = {110, 174, 110}, ty[3] = {16, 16, 80}, u[3] = {0, 63, 0}, v[3] = {0, 0, 63};
  for (int k = 0; k < 3; ++k)
    t.vertices[k].x = tx[k] << 16, t.vertices[k].y = ty[k] << 16, t.vertices[k].u = u[k] << 16,
    t.vertices[k].v = v[k] << 16, t.vertices[k].r = t.vertices[k].g = t.vertices[k].b = 0x80;
  textured.order.order = 1;
  draws.push_back(textured);
  for (const SourceCommitDraw& x : draws) ASSERT_EQ(od_render_source_frame_append_draw(&x), 0);

  // The offscreen surface twice its size at (200, 24).
  SurfaceEdge e = edge(s.offscreen.ref, s.display.ref);
  e.pass_id = 0;
  e.source_width = kOffW, e.source_height = kOffH;
  e.destination_x = 200, e.destination_y = 24;
  e.destination_width = 2 * kOffW, e.destination_height = 2 * kOffH;
  ASSERT_EQ(od_render_source_frame_append_surface_edge(&e), 0);

  // A clipping panel at (16, 140) of 200 x 60; inside it a fill bar at
  // three quarters, an image that the panel cuts at its right edge, and a
  // text node whose palette colours the glyphs.
  UiNode panel = ui_node(1);
  panel.mode = 7, panel.x = 16, panel.y = 140, panel.width = 200, panel.height = 60, panel.visible = 1;
  UiNode bar = ui_node(2, 1, 1);
  bar.mode = 5, bar.x = 24, bar.y = 148, bar.width = 120, bar.height = 10, bar.visible = 1;
  bar.bar_value = 3, bar.bar_maximum = 4, bar.tint = 0xC0'20'A0'F0u;
  UiNode image = ui_node(3, 1, 1);
  image.mode = 1, image.x = 176, image.y = 150, image.width = 64, image.height = 40, image.visible = 1;
  image.image = s.texture.ref, image.palette = s.palette.ref;
  UiNode label = ui_node(4, 1, 2);
  label.mode = 0, label.x = 24, label.y = 170, label.width = 120, label.height = 16, label.visible = 1;
  label.palette = s.text_palette.ref;  // the 8-bit atlas's colours
  image.tint = 0xFF'FF'FF'FFu;
  // Unsized nodes: the panel clips by its own rectangle, the others by it.
  for (UiNode* n : {&panel, &bar, &image, &label}) n->sized = 0;
  for (const UiNode* n : {&panel, &bar, &image, &label}) ASSERT_EQ(od_render_source_frame_append_ui_node(n), 0);

  UiGlyphRun run = glyph_run(kRun, 4, s.atlas.ref, 0, s.text.placement_count);
  run.order = SourceCommitOrderKey{0, 2, 0, 0, 0};
  run.x = 24, run.y = 170, run.width = s.text.width, run.height = s.text.height, run.sized = 1;
  ASSERT_EQ(od_render_source_frame_append_ui_glyph_run(&run), 0);
  for (uint32_t i = 0; i < s.text.placement_count; ++i) {
    const UiGlyphPlacement& g = s.text.placements[i];
    SourceCommitUiGlyphPlacement p{};
    p.run_id = kRun, p.glyph_key = g.code, p.glyph_index = i;
    p.x = g.x, p.y = g.y, p.width = g.width, p.height = g.height;
    p.atlas_x = g.atlas_x, p.atlas_y = g.atlas_y;
    p.u_start = uint64_t(g.atlas_x) << 16, p.v_start = uint64_t(g.atlas_y) << 16;
    p.u_end = uint64_t(g.atlas_x + g.width) << 16, p.v_end = uint64_t(g.atlas_y + g.height) << 16;
    p.tint = 0xFF'FF'FF'FFu;
    ASSERT_EQ(od_render_source_frame_append_ui_glyph_placement(&p), 0);
  }
  ASSERT_EQ(od_render_source_frame_complete(), 0);
}

struct Composed {
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> copy{
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free};
  std::unique_ptr<NativeCompositorViews> views{new NativeCompositorViews{}};
  std::unique_ptr<uint32_t, void (*)(void*)> picture{nullptr, free};
  ~Composed() { native_compositor_views_release(views.get()); }
};

// The boundary publishes the frame; the compositor composes it.
void publish_and_compose(Composed* out) {
  ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
  PresentationDiagnostics diag{};
  od_render_semantic_presentation_diagnostics(&diag);
  ASSERT_GT(diag.source_queue_count, 0u);
  const uint64_t commit = od_render_source_queue_peek(diag.source_queue_count - 1);
  ASSERT_NE(commit, 0u);
  ASSERT_TRUE(native_source_copy_in(commit, out->copy.get())) << "blocker " << out->copy->blocker.code;
  ASSERT_EQ(out->copy->header.native_work, 0);
  out->picture.reset(native_compositor_compose(out->copy.get(), out->views.get()));
  ASSERT_NE(out->picture, nullptr) << "blocker " << out->copy->blocker.code << " at " << out->copy->blocker.index;
}

class CompositorPicture : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    od_render_semantic_presentation_reset();
    od_render_source_frame_reset();
    od_render_surface_graph_reset();
    od_render_ui_resources_reset();
    native_retained_cache_clear();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
  }
  void TearDown() override {
    native_retained_cache_clear();
    od_render_source_frame_reset();
    od_render_semantic_presentation_reset();
    od_render_surface_graph_reset();
    od_render_ui_resources_reset();
    CommitTest::TearDown();
  }
};

TEST_F(CompositorPicture, FragmentsComposeIntoTheGoldenPicture) {
  Scene s;
  s.display = surface(0xD1);
  s.offscreen = surface(0xD2, kOffW, kOffH);
  // A 64 x 64 texture of 4-bit indices into the 16-entry palette.
  s.texture = import_resource(0xD3, OD_RENDER_RESOURCE_VRAM_IMAGE, descriptor(5, 64, 64, 32), 32 * 64, 5);
  s.palette = palette(0xD4);
  s.text_palette = import_resource(0xD6, OD_RENDER_RESOURCE_VRAM_PALETTE, descriptor(7, 256, 1, 512), 512, 9);
  s.atlas = resources_test::make_atlas(0xD5, OD_RENDER_UI_PERSISTENT, 0xD0);
  const std::vector<UiGlyph> table = resources_test::glyphs();
  const UiFontImport font = resources_test::font(kFontId, 1, s.atlas, table);
  ASSERT_EQ(od_render_font_import(&font), 0);
  const uint32_t codes[] = {'C', 'A', 'B', 'A', 'C'};
  UiGlyphRunRequest text{kFontId, 1, font.owner, font.routine, font.owner_scope, codes, 5, 5, 24, 170, 0, 0, 0};
  ASSERT_EQ(od_render_glyph_run_build(&text, &s.text), 0);
  ASSERT_EQ(s.text.placement_count, 5u);

  ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle), 0);
  build_frame(s, true);
  Composed first;
  publish_and_compose(&first);
  const NativeSourceCopy& c = *first.copy;
  EXPECT_EQ(c.passes_run, 2u);
  EXPECT_EQ(c.passes_stored, 2u);
  EXPECT_EQ(c.glyphs_drawn, 5u);
  EXPECT_GE(c.ui_draws, 2u) << "the bar and the image";
  EXPECT_TRUE(write_png("native_render_golden_compositor_frame.png", first.picture.get()));
  const uint64_t digest = native_image_digest(first.picture.get(), uint64_t(kW) * kH * 4);
  EXPECT_EQ(digest, kGoldenDigest) << std::hex << "digest 0x" << digest;
  native_retained_cache_update(first.copy.get(), first.views.get());

  // The second frame draws nothing offscreen: its pass loads the stored
  // pixels, and the picture is the first one again.
  ASSERT_EQ(od_render_timeline_source_boundary(2, kCycle + 564480), 0);
  build_frame(s, false);
  Composed second;
  publish_and_compose(&second);
  EXPECT_EQ(second.copy->history_loads, 1u);
  uint32_t differing = 0;
  for (size_t i = 0; i < size_t(kW) * kH; ++i) differing += first.picture.get()[i] != second.picture.get()[i];
  EXPECT_EQ(differing, 0u);

  // Without the retained cache the pass loads the surface's own bytes.
  native_retained_cache_clear();
  ASSERT_EQ(od_render_timeline_source_boundary(3, kCycle + 2 * 564480), 0);
  build_frame(s, false);
  Composed third;
  publish_and_compose(&third);
  differing = 0;
  for (size_t i = 0; i < size_t(kW) * kH; ++i) differing += first.picture.get()[i] != third.picture.get()[i];
  EXPECT_GT(differing, 0u);
}

}  // namespace
