// The in-game menu bar in native render mode: with the native services up
// and a presenter thread owning the window, the host's native service loop
// draws the bar into the UI layer from the main thread (inside the UI
// context), and the presenter's composition shows it over the frame; a
// hidden bar hides the layer.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "gl_test_context.h"
#include "host/run/native/native_services.h"
#include "launcher/core/menu/runtime_menu.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

constexpr int kW = 320, kH = 240;

uint64_t g_ms = 1000;
uint64_t ticks() { return g_ms; }
uint64_t nanos() { return g_ms * 1000000; }

// The window as the presenter thread composes it over a blue frame, rows
// from the bottom.
std::vector<uint8_t> composed_window() {
  std::atomic<int> stage{0};
  std::vector<uint8_t> window;
  std::thread presenter([&] {
    if (gl_renderer_native_presenter_thread_begin()) {
      stage = 1;
      while (stage != 2) std::this_thread::yield();
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      g_gl.Viewport(0, 0, kW, kH);
      g_gl.ClearColor(0, 0, 1, 1);
      g_gl.Clear(GL_COLOR_BUFFER_BIT);
      native_ui_layer_compose();  // what the swap composes before it swaps
      window = gl_test::read_window(0, 0, kW, kH);
      gl_renderer_native_presenter_thread_end();
    }
    stage = 3;
  });
  while (stage == 0) std::this_thread::yield();
  if (stage == 1) {
    g_ms += 17;  // past the idle bound: a built frame
    host_native_services_default().ui_service_layer();
    stage = 2;
  }
  while (stage != 3) std::this_thread::yield();
  presenter.join();
  return window;
}

TEST(MenuNative, TheServiceLoopDrawsTheBarIntoTheUiLayer) {
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error, kW, kH)) << error;
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  ASSERT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
  static const RuntimeMenuClock clock = {ticks, nanos};
  runtime_menu_set_clock(&clock);
  psx_runtime_menu_init(g_glctx.window);
  ASSERT_NE(g_runtime_menu.imgui_context, nullptr);
  gl_renderer_native_context_settle();
  ASSERT_EQ(gl_renderer_native_main_detach_window(), 1);

  // A pixel counted from the top (near the right edge by default); the
  // frame is pure blue, so any red there is the layer.
  auto at = [](const std::vector<uint8_t>& w, int from_top, int x = kW - 10) {
    return &w[(size_t(kH - 1 - from_top) * kW + x) * 4];
  };
  const std::vector<uint8_t> shown = composed_window();
  ASSERT_EQ(shown.size(), size_t(kW) * kH * 4);
  const int bar = int(g_runtime_menu.bar_height);
  ASSERT_GT(bar, 3);
  // The bar's own opaque colour over the frame, in the padding row above
  // the labels (at 320 wide the labels run almost to the right edge, so the
  // label row is mostly glyphs there), and the labels in the text colour.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(g_runtime_menu.imgui_context);
  const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_MenuBarBg);
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  ImGui::SetCurrentContext(previous);
  ASSERT_EQ(bg.w, 1.0f);
  for (int x : {kW / 2, kW - 10}) {
    const uint8_t* p = at(shown, 1, x);
    EXPECT_NEAR(p[0], bg.x * 255.0f, 1.0f) << x;
    EXPECT_NEAR(p[1], bg.y * 255.0f, 1.0f) << x;
    EXPECT_NEAR(p[2], bg.z * 255.0f, 1.0f) << x;
  }
  int brightest = 0;
  for (int x = 0; x < kW; ++x) brightest = std::max(brightest, int(at(shown, bar / 2, x)[1]));
  EXPECT_NEAR(brightest, text.y * 255.0f, 2.0f);
  EXPECT_EQ(at(shown, bar + 4)[0], 0);    // the frame below it
  EXPECT_EQ(at(shown, bar + 4)[2], 255);
  EXPECT_EQ(at(shown, kH - 4)[2], 255);
  // The layer says it holds about the bar's rows alone (its border reaches
  // a row or two further), so the swap composes no more than them.
  ASSERT_GE(g_nsv.ui.published, 0);
  const int32_t* drawn = g_nsv.ui.buffers[g_nsv.ui.published].drawn;
  EXPECT_EQ(drawn[0], 0);
  EXPECT_EQ(drawn[2], kW);
  EXPECT_EQ(drawn[3], kH);
  EXPECT_GT(drawn[1], kH - 2 * bar);

  g_runtime_menu.bar_visible = false;
  const std::vector<uint8_t> hidden = composed_window();
  ASSERT_EQ(hidden.size(), size_t(kW) * kH * 4);
  EXPECT_EQ(at(hidden, bar / 2)[0], 0);  // the layer hidden: only the frame
  EXPECT_EQ(at(hidden, bar / 2)[2], 255);

  ASSERT_EQ(gl_renderer_native_main_attach_window(), 1);
  psx_runtime_menu_shutdown();
  runtime_menu_set_clock(nullptr);
  gl_renderer_native_shutdown();
  gl_test::stop();
}

}  // namespace
