// The free camera's control panel in a real window under an X server of
// the test's own, drawn by Dear ImGui's SDL3 and OpenGL 3 backends on a 3.3
// core context (llvmpipe). The pointer is moved and clicked through XTest,
// so each click reaches ImGui as SDL's events, the way the game's window
// gets them. ImGui's item hooks give each control's box and whether it was
// drawn disabled. Both layouts are written as PNG pictures in the working
// folder (free_camera_panel_compact.png, free_camera_panel_full.png) for a
// person to look at.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>
#include <imgui_test_hooks.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "game/authority/free_camera/free_camera_panel.h"
#include "game/authority/x_session.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

namespace fc = free_camera;

constexpr int kWidth = 640, kHeight = 960;
constexpr const char* kEnable = "Enable free camera (field/world/battle/battling)";

int g_netplay = 0;
uint64_t g_now = 1000;

// The controls the panel added in the last frame: box, and drawn disabled.
struct Item {
  ImRect box;
  bool disabled;
};
std::map<ImGuiID, Item> g_items;
std::map<std::string, ImGuiID> g_ids;

void on_item_add(ImGuiContext*, ImGuiID id, const ImRect& box, const ImGuiLastItemData* item) {
  g_items[id] = {box, item && (item->ItemFlags & ImGuiItemFlags_Disabled) != 0};
}
void on_item_info(ImGuiContext*, ImGuiID id, const char* label, int) {
  if (label) g_ids[label] = id;
}

using ClearColorFn = void(APIENTRY*)(float, float, float, float);
using ClearFn = void(APIENTRY*)(GLbitfield);
using ViewportFn = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei);
using ReadPixelsFn = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

class PanelWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!x_session::start("1280x1024x24", &why)) GTEST_SKIP() << why;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = x_session::open_window("panel", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    clear_color_ = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    clear_ = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    viewport_ = reinterpret_cast<ViewportFn>(SDL_GL_GetProcAddress("glViewport"));
    read_ = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_, gl_));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    corvane_imgui_item_add_hook = on_item_add;
    corvane_imgui_item_info_hook = on_item_info;
    ImGui::GetCurrentContext()->TestEngineHookItems = true;
    x_session::set_event_handler([](const SDL_Event& e) { ImGui_ImplSDL3_ProcessEvent(&e); });
    ASSERT_TRUE(x_session::focus(window_));

    memory_init(zero_bios_path().c_str());
    g_netplay = 0;
    fc::HostSeam seam;
    seam.ticks = [] { return g_now; };
    seam.netplay_active = [] { return g_netplay; };
    fc::set_host_seam(seam);
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    s.enabled = 0, s.fly_speed = 32.0f;
    psx_free_camera_set_settings(&s);
    psx_free_camera_init(window_);
    fc::state().status[0] = 0, fc::state().status_count = 0;
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) {
      psx_free_camera_shutdown();
      fc::set_host_seam({});
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext();
    }
    corvane_imgui_item_add_hook = nullptr;
    corvane_imgui_item_info_hook = nullptr;
    if (gl_) SDL_GL_DestroyContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    x_session::stop();
  }

  // One frame of the panel in the window; what the panel returned. With
  // `picture` the frame is read back, top row first.
  bool frame(std::vector<uint8_t>* picture = nullptr) {
    x_session::drain();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("Free camera", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    g_items.clear();  // the panel's controls only, not the window
    const bool changed = psx_free_camera_draw_controls(compact_);
    ImGui::End();
    ImGui::Render();
    viewport_(0, 0, kWidth, kHeight);
    clear_color_(0.1f, 0.1f, 0.12f, 1.0f);
    clear_(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (picture) {
      std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 3);
      read_(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
      picture->resize(rows.size());
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(&(*picture)[size_t(y) * kWidth * 3], &rows[size_t(kHeight - 1 - y) * kWidth * 3], kWidth * 3);
    }
    SDL_GL_SwapWindow(window_);
    return changed;
  }
  // The box of the labelled control as the last frame drew it.
  ImRect box(const char* label) {
    const auto id = g_ids.find(label);
    const auto item = id == g_ids.end() ? g_items.end() : g_items.find(id->second);
    if (item == g_items.end()) {
      ADD_FAILURE() << "no control " << label;
      return ImRect(-1, -1, -1, -1);
    }
    return item->second.box;
  }
  // The pointer over the control, pressed and released there; what the
  // releasing frame returned. `picture` reads that frame back.
  bool click(const char* label, std::vector<uint8_t>* picture = nullptr) {
    frame();
    const ImVec2 at = box(label).GetCenter();
    EXPECT_TRUE(x_session::move(window_, int(at.x), int(at.y)));
    frame();
    EXPECT_TRUE(x_session::button(1, true));
    frame();
    EXPECT_TRUE(x_session::button(1, false));
    return frame(picture);
  }
  // Pixels of the status line's green (0.3, 1.0, 0.3), anti-aliased.
  static size_t green_pixels(const std::vector<uint8_t>& rgb) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i + 1] > 200 && rgb[i] < 130 && rgb[i + 2] < 130;
    return n;
  }
  static psx_free_camera_settings settings() {
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    return s;
  }

  bool compact_ = true;
  bool ready_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ClearColorFn clear_color_ = nullptr;
  ClearFn clear_ = nullptr;
  ViewportFn viewport_ = nullptr;
  ReadPixelsFn read_ = nullptr;
};

// The compact and the full layout over a frozen field, each written as a
// picture: text drawn, the layout's own controls, and every slider 200
// pixels wide.
TEST_F(PanelWindow, BothLayoutsAreDrawnAndWrittenAsPictures) {
  fc::write32(0x8006FAF0, 4);
  psx_free_camera_settings s = settings();
  s.enabled = 1;
  psx_free_camera_set_settings(&s);
  psx_free_camera_update(nullptr, false);
  ASSERT_EQ(fc::state().frozen, 4);
  struct Case {
    bool compact;
    const char* file;
    std::vector<const char*> sliders;
  };
  const Case cases[] = {
      {true, "free_camera_panel_compact.png",
       {"Fly speed", "Arrow look speed", "Look sensitivity", "Wheel step", "Glide speed"}},
      {false, "free_camera_panel_full.png",
       {"Look sensitivity (rad/px)", "Wheel step (units/notch)", "Glide speed (dist-relative)",
        "Fly speed (units/frame@60fps, Shift=x8)", "Arrow yaw speed (rad/frame)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    compact_ = c.compact;
    g_ids.clear();
    fc::set_status("Free camera armed; close menus to fly.", 120);
    std::vector<uint8_t> rgb;
    frame();
    frame(&rgb);
    const std::string path = (std::filesystem::current_path() / c.file).string();
    ASSERT_TRUE(stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3));
    size_t bright = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) bright += rgb[i] + rgb[i + 1] + rgb[i + 2] > 400;
    EXPECT_GT(bright, 2000u) << "text drawn; see " << path;
    EXPECT_GT(green_pixels(rgb), 50u) << "the status line; see " << path;
    for (const char* slider : c.sliders) EXPECT_FLOAT_EQ(box(slider).GetWidth(), 200.0f) << slider;
    EXPECT_EQ(g_ids.count("Apply pose once"), c.compact ? 0u : 1u);
  }
}

// A click on the enable checkbox turns the camera on: the call returns
// true and the green status shows for that draw and the next 119 only. A
// click while frozen turns it off and writes the game's control word back
// during that draw call.
TEST_F(PanelWindow, EnableClickArmsAndTheClickOffThawsDuringTheDraw) {
  fc::write32(0x8006FAF0, 4);
  fc::write32(0x800AF934, 7);
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(click(kEnable, &rgb));
  EXPECT_EQ(settings().enabled, 1);
  EXPECT_STREQ(fc::state().status, "Free camera armed; close menus to fly.");
  EXPECT_GT(green_pixels(rgb), 50u);
  for (int i = 0; i < 118; ++i) frame();
  frame(&rgb);
  EXPECT_GT(green_pixels(rgb), 50u) << "the 120th draw";
  frame(&rgb);
  EXPECT_EQ(green_pixels(rgb), 0u) << "gone after 120 draws";

  psx_free_camera_update(nullptr, false);
  ASSERT_EQ(fc::state().frozen, 4);
  ASSERT_EQ(fc::read32(0x800AF934), 1u);
  EXPECT_TRUE(click(kEnable));
  EXPECT_EQ(settings().enabled, 0);
  EXPECT_EQ(fc::state().frozen, -1);
  EXPECT_EQ(fc::read32(0x800AF934), 7u);
  EXPECT_STREQ(fc::state().status, "Free camera off; game camera resumes.");
}

// During netplay every control of both layouts is drawn disabled, and a
// click on the checkbox changes nothing.
TEST_F(PanelWindow, NetplayDrawsEveryControlDisabled) {
  g_netplay = 1;
  for (bool compact : {true, false}) {
    compact_ = compact;
    frame();
    ASSERT_GT(g_items.size(), 8u);
    for (const auto& [id, item] : g_items) EXPECT_TRUE(item.disabled) << id;
  }
  compact_ = true;
  EXPECT_FALSE(click(kEnable));
  EXPECT_EQ(settings().enabled, 0);
}

// "Apply pose once" writes the rounded pose into both field copies with
// its status line; the fly speed slider dragged far past its end stays at
// its top.
TEST_F(PanelWindow, ApplyPoseOnceAndASliderDraggedPastItsEnd) {
  compact_ = false;
  fc::write32(0x8006FAF0, 4);
  fc::state().eye[0] = 10.4f, fc::state().eye[1] = -3, fc::state().eye[2] = 2;
  fc::state().at[0] = 1, fc::state().at[1] = 2, fc::state().at[2] = 3.6f;
  EXPECT_FALSE(click("Apply pose once")) << "the pose is not a setting";
  EXPECT_EQ(fc::read32(0x800AF880), 10u << 16);
  EXPECT_EQ(fc::read32(0x800AF8B8), uint32_t(2) << 16);
  EXPECT_EQ(fc::read32(0x800AF8C8), 4u << 16) << "rounded, both copies";
  EXPECT_STREQ(fc::state().status, "Pose written. Enable to hold it.");

  const char* slider = "Fly speed (units/frame@60fps, Shift=x8)";
  frame();
  const ImRect r = box(slider);
  ASSERT_TRUE(x_session::move(window_, int(r.Min.x) + 20, int(r.GetCenter().y)));
  frame();
  ASSERT_TRUE(x_session::button(1, true));
  frame();
  ASSERT_TRUE(x_session::move(window_, kWidth - 5, int(r.GetCenter().y)));
  EXPECT_TRUE(frame());
  ASSERT_TRUE(x_session::button(1, false));
  frame();
  EXPECT_EQ(settings().fly_speed, 2048.0f);
}

}  // namespace
