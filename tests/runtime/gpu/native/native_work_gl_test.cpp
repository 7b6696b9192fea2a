// The native road in native work mode on the OpenGL renderer, as a windowed
// native run has it: the native GPU services started and the main context
// moved to the stand-by window while the presenter thread holds the game
// window. A frame of GP0 packets sent by list DMA reaches the native-work
// draw hook once per primitive, with the packet's guest address, and is
// drawn into the VRAM target.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/guest_render.h"
#include "render/gl/context/gl_context.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/native/gpu_native_submit.h"
#include "tests/runtime/gpu/native/native_gl_fixture.h"

namespace {

using namespace dma_frame;

struct Handed {
  uint32_t kind, count;  // polygon: triangles; line: segments
  int64_t guest_source;
};
std::vector<Handed> s_handed;

int record(const GpuSemanticDraw* d) {
  s_handed.push_back(
      {d->kind, d->kind == GPU_SEMANTIC_LINE ? d->line_count : d->triangle_count, d->guest_source});
  return 1;
}

class NativeWorkOnGl : public NativeGlTest {
 protected:
  void SetUp() override {
    NativeGlTest::SetUp();
    gpu_native_packet_stream_reset();
    s_handed.clear();
  }
  void TearDown() override {
    gpu_set_native_work_draw_hook(nullptr);
    g_guest_render_native_stream_on = 0;
    gpu_native_packet_stream_reset();
    gl_renderer_native_main_attach_window();
    gl_renderer_native_shutdown();
    NativeGlTest::TearDown();
  }
};

TEST_F(NativeWorkOnGl, AListFromTheStandByWindowReachesTheDrawHookAndTheTarget) {
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  ASSERT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
  ASSERT_EQ(gl_renderer_native_main_detach_window(), 1);
  ASSERT_EQ(gl_context_current(), 0);  // not on the game window

  // The frame as a list, a node per packet.
  std::vector<uint32_t> packet_at;
  uint32_t node = kListAt;
  for (size_t i = 0; i < kFrame.size(); ++i) {
    const auto& p = kFrame[i];
    const uint32_t next = i + 1 == kFrame.size() ? 0xFFFFFF : node + 4 + 4 * uint32_t(p.size());
    psx_write_word(node, uint32_t(p.size()) << 24 | next);
    for (size_t k = 0; k < p.size(); ++k) psx_write_word(node + 4 + 4 * uint32_t(k), p[k]);
    packet_at.push_back(node + 4);
    node = next;
  }
  g_guest_render_native_stream_on = 1;
  gpu_set_native_work_draw_hook(record);
  run_list();

  // The triangle, the textured quad and the line's one segment.
  ASSERT_EQ(s_handed.size(), 3u);
  const Handed expected[] = {{GPU_SEMANTIC_POLYGON, 1, packet_at[2]},
                             {GPU_SEMANTIC_POLYGON, 2, packet_at[4]},
                             {GPU_SEMANTIC_LINE, 1, packet_at[6]}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s_handed[i].kind, expected[i].kind) << i;
    EXPECT_EQ(s_handed[i].count, expected[i].count) << i;
    EXPECT_EQ(s_handed[i].guest_source, expected[i].guest_source) << i;
  }
  EXPECT_FALSE(psx_read_word(kChcr2) & (1u << 24));  // the list completed

  // Drawn into the VRAM target: the triangle's colour beside the fill's.
  EXPECT_EQ(gl_test::target_word(30, 12), gl_test::rgb15(0x33 >> 3, 0x22 >> 3, 0x11 >> 3));
  EXPECT_EQ(gl_test::target_word(40, 20), gl_test::rgb15(0x30 >> 3, 0x20 >> 3, 0x10 >> 3));
}

}  // namespace
