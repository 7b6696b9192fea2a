// The free camera's control panel in an ImGui context of its own: the enable
// checkbox with its status line and the thaw during the draw, the netplay
// lock, and "Apply pose once".
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "game/authority/free_camera/free_camera_panel.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

namespace fc = free_camera;

// The seam's lambdas capture nothing, so what they report lives at file scope. A test changes
// g_netplay and the panel sees it through the seam, with no new init. g_now is never advanced
// here, so nothing in these tests depends on time passing.
int g_netplay = 0;
uint64_t g_now = 1000;
// A made-up address, not a window. It may be passed and compared but not dereferenced; the seam
// answers the focus questions for it.
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x1000);

class Panel : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 900);
    io.DeltaTime = 1.0f / 60;
    // No renderer backend runs here. The flag tells ImGui that the renderer handles texture
    // requests, so NewFrame does not expect a font atlas built beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    g_netplay = 0;
    fc::HostSeam seam;
    seam.ticks = [] { return g_now; };
    seam.key_held = [](SDL_Scancode) { return false; };
    seam.mouse = [](float* x, float* y) {
      *x = *y = 0;
      return SDL_MouseButtonFlags(0);
    };
    seam.has_focus = [](SDL_Window*) { return true; };
    seam.keyboard_focus = []() { return kWindow; };
    seam.netplay_active = [] { return g_netplay; };
    seam.bindings_available = [] { return 1; };
    fc::set_host_seam(seam);
    // Read, change one member, write back: the other settings keep the values they had.
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    s.enabled = 0;
    psx_free_camera_set_settings(&s);
    psx_free_camera_init(kWindow);
    // Start with no message, so the status checks see only what the test's own clicks set.
    fc::state().status[0] = 0, fc::state().status_count = 0;
  }
  // The camera shuts down while the seam's functions are still in place; only then is the seam
  // emptied.
  void TearDown() override {
    psx_free_camera_shutdown();
    fc::set_host_seam({});
    ImGui::DestroyContext(ctx_);
  }
  // Runs one whole ImGui frame and returns the panel's own result. The window is pinned to the
  // origin and fills the display, so window and mouse coordinates agree, which the scan in find
  // needs.
  bool frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 900));
    ImGui::Begin("panel");
    const bool changed = psx_free_camera_draw_controls(compact);
    ImGui::End();
    ImGui::Render();
    return changed;
  }
  // Where the labelled item lies: the first point, scanning down the
  // window's left side, over which ImGui reports it hovered.
  ImVec2 find(const char* label) {
    frame();
    const ImGuiID id = ImGui::FindWindowByName("panel")->GetID(label);
    for (float y = 0; y < 900; y += 3)
      for (float x : {20.0f, 60.0f, 150.0f, 250.0f, 350.0f}) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        frame();
        if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
      }
    // The failure is recorded but does not end the test; the point returned lies outside the
    // window.
    ADD_FAILURE() << "no item " << label;
    return ImVec2(-1, -1);
  }
  // Press and release over the point; what the releasing draw returned.
  bool click(ImVec2 at) {
    // Hover, press and release each get a frame of their own. Checkboxes and buttons act on
    // release, so the last frame carries the result.
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    frame();
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame();
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    return frame();
  }
  bool compact = true;
  ImGuiContext* ctx_ = nullptr;
};

// Module word 4 selects the field. The 7 is a recognisable control word: freezing must replace it
// and thawing must bring it back.
TEST_F(Panel, EnableShowsTheStatusAndDisablingThawsDuringTheDraw) {
  fc::write32(0x8006FAF0, 4);
  fc::write32(0x800AF934, 7);
  const ImVec2 box = find("Enable free camera (field/world/battle/battling)");
  EXPECT_TRUE(click(box));
  psx_free_camera_settings s{};
  psx_free_camera_get_settings(&s);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_STREQ(fc::state().status, "Free camera armed; close menus to fly.");
  EXPECT_EQ(fc::state().status_count, 119) << "shown in that draw, 119 to go";
  for (int i = 0; i < 119; ++i) frame();
  EXPECT_EQ(fc::state().status_count, 0);
  frame();
  EXPECT_EQ(fc::state().status_count, 0);

  // The update does the freezing and turns the control word from 7 to 1. No update runs after
  // this, so the restored 7 below can come only from the draw inside click.
  psx_free_camera_update(nullptr, false);
  ASSERT_EQ(fc::state().frozen, 4);
  EXPECT_EQ(fc::read32(0x800AF934), 1u);
  EXPECT_TRUE(click(box));
  EXPECT_EQ(fc::state().frozen, -1);
  EXPECT_EQ(fc::read32(0x800AF934), 7u);
  EXPECT_STREQ(fc::state().status, "Free camera off; game camera resumes.");
}

// The box is located while the panel is unlocked, then the lock is set and the same point clicked.
TEST_F(Panel, NetplayDisablesEveryControl) {
  const ImVec2 box = find("Enable free camera (field/world/battle/battling)");
  g_netplay = 1;
  EXPECT_FALSE(click(box));
  psx_free_camera_settings s{};
  psx_free_camera_get_settings(&s);
  EXPECT_EQ(s.enabled, 0);
}

// This button belongs to the full layout. The pose goes out as 16.16 fixed point after rounding:
// 10.4 becomes 10 << 16 at the first copy's eye x, and 3.6 becomes 4 << 16 at the second copy's
// target z.
TEST_F(Panel, ApplyPoseOnceWritesThePose) {
  compact = false;
  fc::write32(0x8006FAF0, 4);
  const ImVec2 button = find("Apply pose once");
  fc::state().eye[0] = 10.4f, fc::state().eye[1] = -3, fc::state().eye[2] = 2;
  fc::state().at[0] = 1, fc::state().at[1] = 2, fc::state().at[2] = 3.6f;
  EXPECT_FALSE(click(button)) << "the pose is not a setting";
  EXPECT_EQ(fc::read32(0x800AF880), 10u << 16);
  EXPECT_EQ(fc::read32(0x800AF8C8), 4u << 16) << "rounded, both copies";
  EXPECT_STREQ(fc::state().status, "Pose written. Enable to hold it.");
}

TEST_F(Panel, ASliderDraggedPastItsEndStaysInRange) {
  const ImVec2 slider = find("Fly speed");
  ImGui::GetIO().AddMousePosEvent(slider.x, slider.y);
  frame();
  ImGui::GetIO().AddMouseButtonEvent(0, true);
  frame();
  // The button stays down while the pointer jumps far beyond the slider. The value must stop at
  // the top of its range, 2048, and still hold after the release.
  ImGui::GetIO().AddMousePosEvent(slider.x + 5000, slider.y);
  const bool changed = frame();
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  frame();
  EXPECT_TRUE(changed);
  psx_free_camera_settings s{};
  psx_free_camera_get_settings(&s);
  EXPECT_EQ(s.fly_speed, 2048.0f);
}

}  // namespace
