// The in-game menu bar over a running guest's picture, in a window of SDL's
// offscreen driver on the OpenGL road: F10 hides and shows the bar over the
// guest's frame, and Video > Aspect ratio > 16:9 chosen by clicks at the
// menu's own item positions turns the picture wide, stretches the
// widescreen backdrops and reaches settings.toml after the debounce.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/frame/present.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/run/guest_run.h"
#include "host/run/host_frame.h"
#include "host/runtime/screenshot_handshake.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/menu/runtime_menu.h"
#include "launcher/menu_input.h"
#include "launcher/menu_layout.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

namespace fs = std::filesystem;

// The blue of the guest's picture at (x, y) of a screenshot of the window.
struct Shot {
  int w = 0, h = 0;
  unsigned char* rgb = nullptr;
  explicit Shot(const std::string& path) {
    int n = 0;
    rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
  }
  ~Shot() { stbi_image_free(rgb); }
  int blue(int x, int y) const { return rgb[(size_t(y) * w + x) * 3 + 2]; }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MenuOverGuestRun, ToggleAndWideAspectByClicks) {
  const RunFolder folder("corvane_menu_run_");
  const fs::path& dir = folder.path();
  host_set_settings_path(dir / "settings.toml");
  PsxCpuContext ctx;
  HostStartupState state;
  ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx, state, dir));
  SDL_Window* window = g_host_present_target.window;
  ASSERT_NE(g_runtime_menu.imgui_context, nullptr);  // the OpenGL road set the menu up
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);

  const SDL_WindowID id = SDL_GetWindowID(window);
  auto push = [&](SDL_Event e) {
    ASSERT_TRUE(SDL_PushEvent(&e));
    run_host_frame();
  };
  // A screenshot of the next present, which the action brings about (the
  // finished guest draws nothing new, so only a change is presented).
  auto shot = [&](const char* name, const std::function<void()>& action) {
    const std::string path = (dir / name).string();
    EXPECT_EQ(present_shot_request(path.c_str()), 1);
    action();
    for (int i = 0; i < 3 && !present_shot_ok(); ++i) run_host_frame();
    return path;
  };
  auto f10 = [&] { push(menu_input::key_down(id, SDLK_F10, SDL_SCANCODE_F10)); };
  const menu_layout::Move move = [&](float x, float y) { push(menu_input::motion(id, x, y)); };
  auto click = [&](ImVec2 at) {
    move(at.x, at.y);
    for (bool down : {true, false}) push(menu_input::left_button(id, at.x, at.y, down));
  };

  // The bar over the top of the guest's blue field, gone after F10 and back
  // after another.
  ASSERT_TRUE(g_runtime_menu.bar_visible);
  const int bar = int(g_runtime_menu.bar_height);
  ASSERT_GT(bar, 0);
  struct Case {
    bool visible;
    const char* name;
  };
  for (const Case& c : {Case{true, "bar.png"}, Case{false, "hidden.png"}, Case{true, "shown.png"}}) {
    const Shot s(shot(c.name, [&] {
      if (g_runtime_menu.bar_visible != c.visible) f10();
    }));
    ASSERT_EQ(g_runtime_menu.bar_visible, c.visible);
    ASSERT_NE(s.rgb, nullptr) << c.name;
    EXPECT_EQ(s.blue(s.w - 20, bar / 2) < 60, c.visible) << c.name;  // the bar's dark grey, or the field
    EXPECT_GT(s.blue(s.w - 20, bar + 30), 80) << c.name;
  }

  // Video > Aspect ratio > 16:9.
  const int32_t stretch = g_ws_bd_stretch_on;
  g_ws_bd_stretch_on = 0;
  int depth = -1;
  for (const char* label : {"Video", "Aspect ratio", "16:9"}) {
    ImVec2 at;
    ASSERT_TRUE(menu_layout::find_item(move, depth++, label, &at)) << label;
    click(at);
  }
  EXPECT_EQ(g_ws_bd_stretch_on, 1);
  SDL_Delay(300);  // past the debounce on the menu's own clock
  run_host_frame();
  std::string lines;
  for (char c : read_file(dir / "settings.toml"))
    if (c != ' ') lines += c;
  EXPECT_NE(lines.find("\naspect_ratio=\"16:9\"\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nbackdrop_stretch=true\n"), std::string::npos) << lines;
  const Shot wide(shot("wide.png", f10));  // the bar and its menus out of the picture
  ASSERT_NE(wide.rgb, nullptr);
  // The guest's 4:3 field now covers only the middle of the wide view: the
  // sides of the row are black, the field inside them blue.
  EXPECT_LT(wide.blue(50, 400), 40);
  EXPECT_GT(wide.blue(150, 400), 80);
  EXPECT_LT(wide.blue(wide.w - 50, 400), 40);
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"))
    for (const char* name : {"bar.png", "hidden.png", "wide.png"})
      fs::copy_file(dir / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
  g_ws_bd_stretch_on = stretch;
  host_set_settings_path({});
}

}  // namespace
