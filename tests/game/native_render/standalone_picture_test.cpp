// A standalone sprite end to end, as a picture: a textured square projected
// by host 3D and built by the quad builder is staged as a standalone
// primitive (its own bridge scene, state and producer; the packet bound; the
// draw staged exactly into the native stream), collected into the
// standalone fragment and published into the building source frame, over
// the display pass a scene producer brought. At the frame's boundary the
// frame is finalized and published as a sealed compositor commit, which the
// native GPU services' compositor composes on the CPU. The picture shows
// the sprite's checker texture at its projected place on the cleared
// display and nothing else; it is written as
// native_render_golden_standalone_sprite.png in the working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/submission/standalone.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"
#include "render/gl/gl_test_picture.h"
#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compositor/native_compositor.h"
#include "runtime/core/util/png_rgb.h"
#include "standalone_fixture.h"
#include "submission_fixture.h"
#include "submission_frame_fixture.h"

using namespace submission_test;

namespace {

// The sprite: 63 x 63 at (128, 88), so that its texture coordinates 0 to 63
// fall one texel a pixel; its texture an 8 x 8 checker of CLUT entries 1
// (red) and 2 (yellow).
constexpr int16_t kX = 128, kY = 88, kSide = 63;
constexpr uint16_t kRed = 0x001F, kYellow = 0x03FF;

NativeWorkDescription picture_description() {
  NativeWorkDescription d = description(7, 0);
  d.display.aspect_x = 4;
  d.display.aspect_y = 3;
  return d;
}

SubmissionServices picture_services() {
  SubmissionServices s{};
  s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
  s.temporal_scene = [](const GpuSemanticDraw*) -> uint64_t { return 0x77; };
  s.standalone_scene = [](uint32_t* mode, uint32_t, uint32_t, uint32_t) {
    *mode = 2;
    return true;
  };
  s.native_allowed = [] { return true; };
  s.describe_fragment = [](NativeWorkDescription* out) {
    *out = picture_description();
    return true;
  };
  s.describe_source_frame = s.describe_fragment;
  return s;
}

// Texel byte of the page at (u, v): the checker's CLUT index.
uint8_t checker(uint32_t u, uint32_t v) { return ((u / 8 + v / 8) & 1) ? 2 : 1; }

// The CPU image's pixel as 15-bit colour (5-bit channels at bits 3, 11, 19).
uint16_t colour15(uint32_t pixel) {
  return uint16_t((pixel >> 3 & 0x1F) | (pixel >> 11 & 0x1F) << 5 | (pixel >> 19 & 0x1F) << 10);
}

bool write_png(const std::string& name, const uint32_t* picture, uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    rgb[3 * i] = uint8_t(picture[i]);
    rgb[3 * i + 1] = uint8_t(picture[i] >> 8);
    rgb[3 * i + 2] = uint8_t(picture[i] >> 16);
  }
  FILE* f = std::fopen(name.c_str(), "wb");
  const bool ok = f && psx_png_write_rgb(f, rgb.data(), w, h) == 1;
  if (f) std::fclose(f);
  return ok;
}

class StandalonePicture : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    guest_render_bridge_seam_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(true);
    od_render_vram_resources_reset();
    od_render_semantic_presentation_reset();
    native_retained_cache_clear();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(9), 0);
    configure(picture_services());
  }
  void TearDown() override {
    od_render_submission_standalone_abort();
    od_render_semantic_presentation_reset();
    od_render_vram_resources_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(false);
    guest_render_bridge_seam_reset();
    FrameTest::TearDown();
  }
};

TEST_F(StandalonePicture, TheSpriteIsComposedIntoTheFramesPicture) {
  // The sprite's page (64 x 64 bytes at (320, 256)) and its CLUT at (256, 480).
  ASSERT_EQ(standalone_test::commit_vram(OD_RENDER_VRAM_IMAGE, 320, 256, 32, 64,
                                         [](uint32_t i) {
                                           const uint32_t u = 2 * (i % 32), v = i / 32;
                                           return uint16_t(checker(u, v) | checker(u + 1, v) << 8);
                                         }),
            0);
  ASSERT_EQ(standalone_test::commit_vram(OD_RENDER_VRAM_CLUT, 256, 480, 256, 1,
                                         [](uint32_t i) { return i == 1 ? kRed : i == 2 ? kYellow : uint16_t(0); }),
            0);

  // The scene producer's fragment: the display pass into a cleared target.
  const NativeWorkDescription d = picture_description();
  const SourceFrameDescriptor frame = od_render_submission::source_descriptor_of(d);
  const ResourceSnapshotRef target = commit_test::surface(0xA1);
  const SourceCommitPass pass = commit_test::pass(0, target.ref, true);
  FragmentContents scene{};
  scene.passes = &pass;
  scene.pass_count = 1;
  scene.resources = &target;
  scene.resource_count = 1;
  ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&frame, &scene), 0);

  const SubmissionPrimitive sprite = standalone_test::sprite(kX, kY, kSide, true);
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&sprite, 0x80100000u, 0, 0x55, 1))
      << "detail " << od_render_submission_standalone_failure_detail();
  GuestRenderBridgeSnapshot bridge{};
  ASSERT_EQ(guest_render_bridge_snapshot(&bridge), 0u);
  EXPECT_EQ(bridge.producer_binding_count, 1u) << "the packet is bound to the standalone producer";
  EXPECT_EQ(native_stream::staged_entries(), 1u) << "the draw is staged for the packet's command";
  ASSERT_TRUE(od_render_submission_standalone_finalize())
      << "detail " << od_render_submission_standalone_failure_detail();

  // The boundary: the frame finalized and published as a sealed commit.
  ASSERT_EQ(od_render_timeline_source_boundary(1, commit_test::kCycle), 0);
  od_render_fragment_runtime_set_boundary_description(&frame);
  ASSERT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
  ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
  od_render_fragment_runtime_finish_source_frame(1);
  od_render_fragment_runtime_boundary_end();
  const uint64_t commit = od_render_source_queue_peek(0);
  ASSERT_NE(commit, 0u);

  // The compositor's picture of the commit.
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> copy{static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))),
                                                         free};
  ASSERT_TRUE(native_source_copy_in(commit, copy.get())) << "blocker " << copy->blocker.code;
  EXPECT_EQ(copy->header.native_work, 0);
  ASSERT_EQ(copy->draws, 1u);
  auto views = std::make_unique<NativeCompositorViews>();
  std::unique_ptr<uint32_t, void (*)(void*)> picture{native_compositor_compose(copy.get(), views.get()), free};
  ASSERT_NE(picture, nullptr) << "blocker " << copy->blocker.code;
  EXPECT_TRUE(write_png("native_render_golden_standalone_sprite.png", picture.get(), 320, 240));

  // The sprite's texels where the quad lands (the material's drawing offset
  // moves it by (-8, 16)); the cleared target elsewhere.
  const int ox = kX - 8, oy = kY + 16;
  uint32_t wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= ox && x < ox + kSide && y >= oy && y < oy + kSide;
      const uint16_t want = inside ? (checker(uint32_t(x - ox), uint32_t(y - oy)) == 1 ? kRed : kYellow) : 0;
      const uint16_t got = colour15(picture.get()[y * 320 + x]);
      if (got != want && wrong++ < 8) ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << got << " not " << want;
    }
  EXPECT_EQ(wrong, 0u);
  native_compositor_views_release(views.get());
}

}  // namespace
