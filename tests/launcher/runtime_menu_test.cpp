// The in-game menu bar on a window of SDL's offscreen driver with an OpenGL
// 3.3 context: the toggle key and event routing, fullscreen, the status
// line, the debounced save into a temporary settings.toml on the test's
// clock, and binding capture into a temporary keybinds.ini and a virtual
// gamepad's bindings.
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/osd/osd.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/video_settings.h"
#include "host/startup/settings/menu_settings.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/menu/runtime_menu.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "launcher/menu_layout.h"
#include "launcher/menu_mods.h"
#include "mods/runtime/builtin_features.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/plugins.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/savestate/savestate.h"
#include "state/state_fixture.h"
#include "support/temp_path.h"
#include "support/virtual_pad.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// The host's save-state front end, which the menu and the savestate engine
// reach by weak references: held here so that the test program links it.
extern "C" int psx_runtime_savestate_submit(int slot, int save);
extern "C" void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
[[gnu::used]] static void* const kSaveStateFrontEnd[] = {reinterpret_cast<void*>(&psx_runtime_savestate_submit),
                                                         reinterpret_cast<void*>(&psx_frontend_on_savestate_notify)};

namespace fs = std::filesystem;

namespace {

uint64_t g_ms = 1000;
uint64_t ticks() { return g_ms; }
uint64_t nanos() { return g_ms * 1000000; }

// Where the Audio menu and its volume slider are drawn (ImGui's dark
// style and default font, 640 x 480).
constexpr float kAudioX = 122, kSliderX = 120, kSliderDy = 14;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool up = [] {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    }();
    ASSERT_TRUE(up) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("menu", 640, 480, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    std::string tmpl = test_support::temp_path("corvane_menu_XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    settings_ = dir_ / "settings.toml";
    host_set_settings_path(settings_);
    psx_input_load_mapping((dir_ / "corvane").c_str());  // input.ini and keybinds.ini here
    g_ms = 1000;
    static const RuntimeMenuClock clock = {ticks, nanos};
    runtime_menu_set_clock(&clock);
    psx_runtime_menu_init(window_);
    ASSERT_NE(g_runtime_menu.imgui_context, nullptr);
    frame();  // lays the bar out: bar_height is known from here on
  }
  void TearDown() override {
    psx_runtime_menu_shutdown();
    runtime_menu_set_clock(nullptr);
    host_set_settings_path({});
    if (gl_) SDL_GL_DestroyContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // One present's menu frame, after the idle bound so it is always built.
  void frame() {
    g_ms += 17;
    psx_runtime_menu_pre_swap_target(0);
  }
  // The event through SDL's queue, then offered to the menu.
  bool offer(SDL_Event e) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    EXPECT_TRUE(SDL_PushEvent(&e));
    SDL_Event got;
    while (SDL_PollEvent(&got))
      if (got.type == e.type) return psx_runtime_menu_process_event(&got);
    ADD_FAILURE() << "event lost";
    return false;
  }
  SDL_Event key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false, bool other = false) {
    SDL_Event e = {};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = other ? SDL_GetWindowID(window_) + 100 : SDL_GetWindowID(window_);
    e.key.key = k;
    e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = true;
    return e;
  }
  SDL_Event mouse(SDL_EventType type, float y, uint8_t button = 1, bool other = false, float x = 100) {
    SDL_Event e = {};
    e.type = type;
    const SDL_WindowID id = other ? SDL_GetWindowID(window_) + 100 : SDL_GetWindowID(window_);
    if (type == SDL_EVENT_MOUSE_WHEEL) {
      e.wheel.windowID = id;
      e.wheel.mouse_y = y;
      e.wheel.y = 1;
    } else if (type == SDL_EVENT_MOUSE_MOTION) {
      e.motion.windowID = id;
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.windowID = id;
      e.button.button = button;
      e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
    }
    return e;
  }
  bool focused() const { return SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS; }
  // The mouse moved to (x, y), then one menu frame.
  void move(float x, float y) {
    offer(mouse(SDL_EVENT_MOUSE_MOTION, y, 1, false, x));
    frame();
  }
  void click(ImVec2 at) {
    move(at.x, at.y);
    offer(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, at.y, 1, false, at.x));
    frame();
    offer(mouse(SDL_EVENT_MOUSE_BUTTON_UP, at.y, 1, false, at.x));
    frame();
  }
  bool find_item(int depth, const char* label, ImVec2* at, bool* disabled = nullptr,
                 std::initializer_list<menu_layout::PushedId> scope = {}) {
    return menu_layout::find_item([this](float x, float y) { move(x, y); }, depth, label, at, disabled, scope);
  }
  static ImGuiWindow* menu_window(int depth) { return menu_layout::window(depth); }
  // Opens a path of menus from the bar, clicking each label in turn.
  void open_path(std::initializer_list<const char*> labels) {
    int depth = -1;
    for (const char* label : labels) {
      ImVec2 at;
      ASSERT_TRUE(find_item(depth, label, &at)) << label;
      click(at);
      ++depth;
    }
  }
  // The window's pixels after one menu frame over a blue picture, as RGB
  // rows from the top.
  std::vector<uint8_t> present_rgb() {
    using ClearColor = void(APIENTRY*)(float, float, float, float);
    using Clear = void(APIENTRY*)(GLbitfield);
    using Read = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"))(0.0f, 0.0f, 1.0f, 1.0f);
    reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"))(GL_COLOR_BUFFER_BIT);
    frame();
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3), rows(rgb.size());
    reinterpret_cast<Read>(SDL_GL_GetProcAddress("glReadPixels"))(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int y = 0; y < kH; ++y)
      std::memcpy(&rows[size_t(y) * kW * 3], &rgb[size_t(kH - 1 - y) * kW * 3], size_t(kW) * 3);
    return rows;
  }
  static constexpr int kW = 640, kH = 480;
  // Writes the pixels as a PNG into $RUNTIME_MENU_PICTURES, when set, to be
  // looked at.
  static void picture(const char* name, const std::vector<uint8_t>& rgb) {
    const char* dir = getenv("RUNTIME_MENU_PICTURES");
    if (dir) stbi_write_png((std::string(dir) + "/" + name).c_str(), kW, kH, 3, rgb.data(), kW * 3);
  }
  void set_fullscreen(bool on) {
    ASSERT_TRUE(SDL_SetWindowFullscreen(window_, on));
    SDL_SyncWindow(window_);
    ASSERT_EQ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0, on);
  }
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  fs::path dir_;
  fs::path settings_;
};

TEST_F(Menu, ToggleKeyAndRouting) {
  const RuntimeMenuState& s = g_runtime_menu;
  ASSERT_TRUE(s.bar_visible);  // no settings file: the bar shows
  ASSERT_GT(s.bar_height, 0.0f);
  const float below = s.bar_height + 4, on_bar = s.bar_height / 2;
  struct Case {
    const char* what;
    SDL_Event event;
    bool consumed;
    bool visible_after;
  };
  const Case cases[] = {
      {"F10 hides", key(SDLK_F10), true, false},
      {"a repeat does nothing", key(SDLK_F10, SDL_KMOD_NONE, true), true, false},
      {"Shift+F10 reaches the game", key(SDLK_F10, SDL_KMOD_LSHIFT), false, false},
      {"Ctrl+F10 reaches the game", key(SDLK_F10, SDL_KMOD_RCTRL), false, false},
      {"a click with the bar hidden", mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, on_bar), false, false},
      {"F10 with Num Lock shows", key(SDLK_F10, SDL_KMOD_NUM), true, true},
      {"F10 of another window", key(SDLK_F10, SDL_KMOD_NONE, false, true), false, true},
      {"a key with no menu open", key(SDLK_A), false, true},
      {"a click below the bar", mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, below), false, true},
      {"motion below the bar", mouse(SDL_EVENT_MOUSE_MOTION, below), false, true},
      {"motion over the bar", mouse(SDL_EVENT_MOUSE_MOTION, on_bar), true, true},
      {"a wheel over the bar", mouse(SDL_EVENT_MOUSE_WHEEL, on_bar), false, true},
      {"a click on the bar of another window", mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, on_bar, 1, true), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offer(c.event), c.consumed) << c.what;
    EXPECT_EQ(s.bar_visible, c.visible_after) << c.what;
    EXPECT_FALSE(s.input_captured) << c.what;
  }
  // A click on the bar is the menu's and captures at once.
  EXPECT_TRUE(offer(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, on_bar)));
  EXPECT_TRUE(s.input_captured);
  EXPECT_TRUE(psx_runtime_menu_capture_input());
  EXPECT_TRUE(offer(key(SDLK_A)));  // held by the menu now
  EXPECT_TRUE(offer(mouse(SDL_EVENT_MOUSE_WHEEL, below)));
}

// Drawn before the swap: the bar covers the top of the picture and nothing
// below it; with the File menu opened by a click the frame is written as a
// PNG into $RUNTIME_MENU_PICTURES when set.
TEST_F(Menu, DrawsTheBarOverThePicture) {
  std::vector<uint8_t> rgb = present_rgb();
  auto pixel = [&](int x, int y) { return &rgb[(size_t(y) * kW + x) * 3]; };
  const int bar = static_cast<int>(g_runtime_menu.bar_height);
  EXPECT_LT(pixel(kW - 10, bar / 2)[2], 128);  // the bar's dark colour, not the picture's blue
  EXPECT_EQ(pixel(kW - 10, bar + 2)[2], 255);
  EXPECT_EQ(pixel(10, kH - 10)[2], 255);

  offer(mouse(SDL_EVENT_MOUSE_MOTION, bar / 2.0f, 1, false, 20));
  offer(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, bar / 2.0f, 1, false, 20));
  present_rgb();
  offer(mouse(SDL_EVENT_MOUSE_BUTTON_UP, bar / 2.0f, 1, false, 20));
  present_rgb();
  rgb = present_rgb();
  EXPECT_TRUE(g_runtime_menu.input_captured);  // the File menu is open
  EXPECT_LT(pixel(20, bar + 20)[2], 128);        // drawn over the picture
  EXPECT_TRUE(g_runtime_menu.slot_cache_valid);  // the slots were read for it
  picture("file.png", rgb);
}

// Video on the software backend: Frame rate, Rendering and Advanced need
// OpenGL and are drawn disabled, in the disabled text colour, between rows
// drawn enabled. $RUNTIME_MENU_PICTURES gets video.png.
TEST_F(Menu, SoftwareBackendDisablesTheRendererSubmenus) {
  ASSERT_NE(gr_backend(), GR_BACKEND_OPENGL);
  open_path({"Video"});
  struct Case {
    const char* label;
    bool disabled;
    float y = 0;
  };
  Case cases[] = {
      {"VSync", false}, {"Frame rate", true}, {"Rendering", true}, {"Screen model", false}, {"Advanced", true}};
  for (Case& c : cases) {
    ImVec2 at;
    bool disabled = false;
    ASSERT_TRUE(find_item(0, c.label, &at, &disabled)) << c.label;
    EXPECT_EQ(disabled, c.disabled) << c.label;
    c.y = at.y;
  }
  move(kW - 5, kH - 5);  // off the menu: no row highlighted
  const std::vector<uint8_t> rgb = present_rgb();
  const ImGuiWindow* w = menu_window(0);
  ASSERT_NE(w, nullptr);
  for (const Case& c : cases) {
    // The row's brightest pixel: the white of enabled text or the grey of
    // disabled text.
    int brightest = 0;
    for (int y = int(c.y); y <= int(c.y) + 8; ++y)
      for (int x = int(w->Pos.x) + 4; x < int(w->Pos.x + w->Size.x) - 4; ++x)
        brightest = std::max<int>(brightest, rgb[(size_t(y) * kW + x) * 3 + 1]);
    if (c.disabled)
      EXPECT_LT(brightest, 200) << c.label;
    else
      EXPECT_GT(brightest, 230) << c.label;
  }
  picture("video.png", rgb);
}

// Video > Aspect ratio > 16:9 by clicks: the picture turns wide, the
// widescreen backdrops stretch, and after the debounce settings.toml holds
// both.
TEST_F(Menu, WideAspectChosenByClicks) {
  const int32_t stretch = g_ws_bd_stretch_on;
  g_ws_bd_stretch_on = 0;
  open_path({"Video", "Aspect ratio", "16:9"});
  int32_t num = 0, den = 0;
  psx_video_get_aspect(&num, &den);
  EXPECT_EQ(num * 9, den * 16) << num << ":" << den;
  EXPECT_EQ(g_ws_bd_stretch_on, 1);
  EXPECT_FALSE(fs::exists(settings_));  // not before the debounce
  g_ms += kMenuSaveDelayMs;
  frame();
  const std::string text = read_file(settings_);
  std::string lines;
  for (char c : text)
    if (c != ' ' || (!lines.empty() && lines.back() != ' ')) lines += c;
  for (const char* line : {"aspect_ratio = \"16:9\"", "backdrop_stretch = true"})
    EXPECT_NE(lines.find(std::string("\n") + line + "\n"), std::string::npos) << line << " in\n" << text;
  psx_video_set_aspect_runtime(4, 3, 0);
  g_ws_bd_stretch_on = stretch;
}

// Controls > Player 1 > Keyboard > Cross by clicks, then a key: the
// capture binds it into keybinds.ini, and the host's pad word for that key
// holds Cross.
TEST_F(Menu, KeyboardBindingChosenByClicks) {
  int cross = -1;
  for (int i = 0; i < psx_keybinds_button_count(); ++i)
    if (std::string(psx_keybinds_button_label(i)) == "Cross (X)") cross = i;
  ASSERT_GE(cross, 0);
  const int32_t before = psx_keybinds_get_button(1, cross);
  open_path({"Controls", "Player 1", "Keyboard", "Cross (X)"});
  EXPECT_EQ(g_runtime_menu.capture_button, cross);
  EXPECT_TRUE(offer(key(SDLK_K)));
  EXPECT_EQ(g_runtime_menu.capture_button, -1);
  EXPECT_EQ(psx_keybinds_get_button(1, cross), SDL_SCANCODE_K);
  std::string lines;
  for (char c : read_file(psx_keybinds_path()))
    if (c != ' ') lines += c;
  EXPECT_NE(lines.find("\ncross=K\n"), std::string::npos) << lines;
  std::vector<uint8_t> keys(SDL_SCANCODE_COUNT);
  EXPECT_NE(psx_keybinds_pad_word(keys.data(), 1) & 0x4000u, 0u);  // released (active low)
  keys[SDL_SCANCODE_K] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1) & 0x4000u, 0u);
  psx_keybinds_set_button(1, cross, before);
}

// Rendering's AA multiplier on the OpenGL backend: disabled with
// antialiasing off; TAA offers 1x, 2x and 4x only, MSAA all five.
TEST_F(Menu, AntialiasingMultiplierFollowsTheMode) {
  gr_set_backend(GR_BACKEND_OPENGL);
  if (gr_backend() != GR_BACKEND_OPENGL) GTEST_SKIP() << "no OpenGL backend in this build";
  const int32_t aa = psx_video_get_antialiasing();
  psx_video_set_antialiasing(0);
  open_path({"Video", "Rendering"});
  ImVec2 at;
  bool disabled = false;
  ASSERT_TRUE(find_item(1, "AA multiplier", &at, &disabled));
  EXPECT_TRUE(disabled);
  struct Case {
    uint32_t mode;
    const char* last;     // offered
    const char* missing;  // not offered
  };
  for (const Case& c : {Case{3, "4x", "8x"}, Case{4, "16x", nullptr}}) {
    psx_video_set_antialiasing(c.mode);
    ASSERT_TRUE(find_item(1, "AA multiplier", &at, &disabled)) << c.mode;
    EXPECT_FALSE(disabled) << c.mode;
    click(at);
    EXPECT_TRUE(find_item(2, c.last, &at)) << c.mode;
    if (c.missing) {
      EXPECT_FALSE(find_item(2, c.missing, &at)) << c.mode;
    }
  }
  psx_video_set_antialiasing(uint32_t(aa));
  gr_set_backend(0);
}

// Mods lists the selected packages' features; a click on a live one
// switches it at once and keeps the switch.
TEST_F(Menu, ModsFeatureSwitchedByAClick) {
  using namespace CorvaneV4;
  const std::string& cd = menu_mods::kCdSpeed;
  ASSERT_NO_FATAL_FAILURE(menu_mods::set_up_cd_speed(dir_, BUNDLED_PACKAGES, MOD_IDENTITY_CUE));
  auto feature = [&] { return menu_mods::feature(cd); };
  const ModRuntimeFeature before = feature();
  ASSERT_TRUE(before.live && before.enabled) << before.label;
  open_path({"Mods"});
  ImVec2 at;
  ASSERT_TRUE(find_item(0, before.label.c_str(), &at, nullptr, {cd.c_str(), before.feature_id.c_str()}));
  click(at);
  EXPECT_FALSE(feature().enabled);
  EXPECT_FALSE(mod_runtime_state().manager.feature_enabled(cd, "cd-speed"));
  EXPECT_EQ(host_mod_policy().disc_speed_divisor, 1);

  mod_runtime_reset_toggles();
  ModRuntimeState& s = mod_runtime_state();
  s.initialized = false;
  s.active = ModResolution{};
  host_mod_policy_reset();
}

// File by clicks through the savestate engine on a temporary folder: an
// empty slot cannot be loaded; Save state > Slot 1 queues the save, the
// engine writes it at the next safe point and the status line says so;
// Load state > Slot 1 is then enabled, with the save's time, and queues
// the load.
TEST_F(Menu, SlotSavedAndLoadedFromFile) {
  static PsxCpuContext ctx;
  state_test::machine_init(ctx);
  psx_hle_scheduler_set_default(1);
  testing::internal::CaptureStderr();
  savestate_configure((dir_ / "saves").c_str(), state_test::bios_id(), state_test::kEntry, "openbios", 0);
  testing::internal::GetCapturedStderr();
  const RuntimeMenuState& s = g_runtime_menu;
  const int kSave = 1, kLoad = 0;  // the ids the File menu gives its two submenus
  ImVec2 at;
  bool disabled = false;
  auto slot_1 = [&](int id, const char* label) {
    ASSERT_TRUE(find_item(0, label, &at, nullptr, {id})) << label;
    click(at);
    ASSERT_TRUE(find_item(1, "Slot 1", &at, &disabled)) << label;
  };
  open_path({"File"});
  slot_1(kLoad, "Load state");
  EXPECT_TRUE(disabled);  // nothing saved yet
  EXPECT_STREQ(s.slot_text[0], "Empty");
  slot_1(kSave, "Save state");
  EXPECT_FALSE(disabled);
  click(at);
  EXPECT_STREQ(s.status_text, "Saving slot 1...");
  EXPECT_TRUE(savestate_pending());
  testing::internal::CaptureStderr();
  savestate_poll(&ctx, state_test::kEntry);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(savestate_slot_exists(0));
  EXPECT_STREQ(s.status_text, "Saved slot 1");

  slot_1(kLoad, "Load state");
  EXPECT_FALSE(disabled);
  EXPECT_STRNE(s.slot_text[0], "Empty");  // the save's day and time
  click(at);
  EXPECT_STREQ(s.status_text, "Loading slot 1...");
  EXPECT_TRUE(savestate_pending());  // resumed by a running guest at its next safe point
  savestate_reset();
}

// Without save states set up (no game.toml with the game's entry address)
// the File menu greys its slots and its status line says why; set up, it
// invites a choice; a save-state status stands over both.
TEST_F(Menu, TheFileMenuSaysWhyItsSlotsAreGreyed) {
  savestate_reset();
  ImVec2 at;
  bool disabled = false;
  open_path({"File"});
  ASSERT_TRUE(find_item(0, "Save state", &at, &disabled, {1}));
  EXPECT_TRUE(disabled);
  EXPECT_STREQ(runtime_menu_file_status(false),
               "Save states are off: they need the game's game.toml, with its entry address.");
  testing::internal::CaptureStderr();
  savestate_configure((dir_ / "saves").c_str(), 1, 0x80010000, "openbios", 0);
  testing::internal::GetCapturedStderr();
  frame();
  ASSERT_TRUE(find_item(0, "Save state", &at, &disabled, {1}));
  EXPECT_FALSE(disabled);
  EXPECT_STREQ(runtime_menu_file_status(true), "Select a slot to save or load.");
  psx_runtime_menu_savestate_status("Saved slot 2", 0);
  EXPECT_STREQ(runtime_menu_file_status(true), "Saved slot 2");
  savestate_reset();
}

TEST_F(Menu, CaptureNeedsFocus) {
  RuntimeMenuState& s = g_runtime_menu;
  s.input_captured = true;
  ASSERT_TRUE(focused());  // the offscreen driver focuses a shown window
  EXPECT_TRUE(psx_runtime_menu_capture_input());
  SDL_HideWindow(window_);  // takes the focus away
  SDL_PumpEvents();
  ASSERT_FALSE(focused());
  EXPECT_FALSE(psx_runtime_menu_capture_input());
  s.bar_visible = false;
  EXPECT_FALSE(psx_runtime_menu_capture_input());
}

TEST_F(Menu, FullscreenHidesAndRestores) {
  const RuntimeMenuState& s = g_runtime_menu;
  set_fullscreen(true);
  EXPECT_TRUE(psx_runtime_menu_needs_present());  // one present removes the bar
  EXPECT_FALSE(s.bar_visible);
  frame();
  EXPECT_FALSE(psx_runtime_menu_needs_present());
  EXPECT_TRUE(offer(key(SDLK_F10)));
  EXPECT_TRUE(s.bar_visible);
  EXPECT_EQ(s.changed, 0u);  // a toggle made in fullscreen is not saved
  set_fullscreen(false);
  EXPECT_TRUE(psx_runtime_menu_needs_present());
  EXPECT_TRUE(s.bar_visible);  // the windowed visibility from before

  EXPECT_TRUE(offer(key(SDLK_F10)));  // hidden in the window
  set_fullscreen(true);
  EXPECT_TRUE(offer(key(SDLK_F10)));  // shown in fullscreen
  set_fullscreen(false);
  EXPECT_TRUE(psx_runtime_menu_needs_present());
  EXPECT_FALSE(s.bar_visible);
  frame();
  EXPECT_NE(read_file(settings_).find("menu_bar_visible = false"), std::string::npos);
}

TEST_F(Menu, StatusLine) {
  const RuntimeMenuState& s = g_runtime_menu;
  const std::string long_text(300, 'x');
  struct Case {
    const char* text;
    int32_t kind;
    size_t length;
    uint8_t stored_kind;
  };
  const Case cases[] = {{long_text.c_str(), 1, 191, 1}, {"Saving slot 3...", 0x102, 16, 2}, {nullptr, 0, 0, 0}};
  for (const Case& c : cases) {
    psx_runtime_menu_savestate_status(c.text, c.kind);
    EXPECT_EQ(strlen(s.status_text), c.length);
    EXPECT_EQ(s.status_kind, c.stored_kind);
  }
  psx_runtime_menu_savestate_status(long_text.c_str(), 0);
  EXPECT_EQ(std::string(s.status_text), long_text.substr(0, 191));
}

TEST_F(Menu, SavesAfterTheDebounce) {
  // Frames are built at least 16 ms apart, so each boundary has a change
  // of its own: 249 ms after one nothing is written, 250 ms after the next
  // the file is.
  runtime_menu_mark(kMenuChangedBarVisible);  // as an item of an open menu does
  g_ms += 249 - 17;
  frame();
  EXPECT_FALSE(fs::exists(settings_));
  runtime_menu_mark(kMenuChangedBarVisible);
  g_ms += 250 - 17;
  frame();
  EXPECT_NE(read_file(settings_).find("menu_bar_visible = true"), std::string::npos);
  EXPECT_EQ(g_runtime_menu.changed, 0u);

  // Hidden by F10: the next menu frame saves at once; a frame without a
  // change writes nothing more.
  EXPECT_TRUE(offer(key(SDLK_F10)));
  frame();
  EXPECT_NE(read_file(settings_).find("menu_bar_visible = false"), std::string::npos);
  fs::remove(settings_);
  frame();
  EXPECT_FALSE(fs::exists(settings_));

  // Pending at shutdown: saved there.
  EXPECT_TRUE(offer(key(SDLK_F10)));
  psx_runtime_menu_shutdown();
  EXPECT_NE(read_file(settings_).find("menu_bar_visible = true"), std::string::npos);
}

// Each marked setting's live value goes to its key; unmarked keys stay as
// the file had them.
TEST_F(Menu, MarkedSettingsCarryTheirLiveValues) {
  std::ofstream(settings_) << "[audio]\nvolume = 80\n";
  host_volume_set(37);
  EXPECT_TRUE(offer(key(SDLK_F10)));  // marks only the bar's visibility
  frame();
  EXPECT_NE(read_file(settings_).find("volume = 80"), std::string::npos) << read_file(settings_);
  EXPECT_TRUE(offer(key(SDLK_F10)));

  const int32_t stretch = g_ws_bd_stretch_on, percent = g_ws_bd_stretch_pct;
  const int dithering = gpu_dithering_enabled(), texture = gr_texture_filter();
  g_ws_bd_stretch_on = 1;
  g_ws_bd_stretch_pct = 40;
  gpu_dithering_set(0);
  gr_set_texture_filter(1);
  runtime_menu_mark(kMenuChangedVolume | kMenuChangedBackdropStretch | kMenuChangedBackdropPercent |
                    kMenuChangedDithering | kMenuChangedTextureFilter);
  g_ms += kMenuSaveDelayMs;
  frame();
  const std::string text = read_file(settings_);
  std::string lines;  // the file with the writer's column padding taken out
  for (char c : text)
    if (c != ' ' || (!lines.empty() && lines.back() != ' ')) lines += c;
  for (const char* line : {"volume = 37", "menu_bar_visible = true", "backdrop_stretch = true",
                           "backdrop_stretch_percent = 40", "dithering = false", "texture_filtering = \"bilinear\""})
    EXPECT_NE(lines.find(std::string("\n") + line + "\n"), std::string::npos) << line << " in\n" << text;
  host_volume_set(100);
  g_ws_bd_stretch_on = stretch;
  g_ws_bd_stretch_pct = percent;
  gpu_dithering_set(dithering);
  gr_set_texture_filter(texture);
}

// The Video and Audio settings the menu changes, saved under their keys with
// the runtime's live values.
TEST_F(Menu, VideoAndAudioSettingsAreSavedWithTheirValues) {
  const int32_t width = psx_video_get_window_width(), vsync = psx_video_get_vsync();
  const int32_t model = psx_video_get_screen_model(), hq = psx_audio_get_spu_hq();
  const int32_t aa = psx_video_get_antialiasing(), factor = psx_video_get_antialiasing_factor();
  psx_video_set_window_width(1920);
  psx_video_set_vsync(-1);
  psx_video_set_screen_model(2);
  psx_audio_set_spu_hq(1);
  psx_video_set_antialiasing(3);
  psx_video_set_antialiasing_factor(2);
  runtime_menu_mark(kMenuChangedWindowWidth | kMenuChangedVsync | kMenuChangedScreenModel | kMenuChangedSpuHq |
                    kMenuChangedAntialiasing | kMenuChangedAspect);
  g_ms += kMenuSaveDelayMs;
  frame();
  const std::string text = read_file(settings_);
  std::string lines;
  for (char c : text)
    if (c != ' ' || (!lines.empty() && lines.back() != ' ')) lines += c;
  for (const char* line : {"window_width = 1920", "vsync = \"adaptive\"", "spu_hq = true", "antialiasing = \"taa\"",
                           "antialiasing_factor = 2", "crt_filter = \"composite\"", "adaptive_view = false"})
    EXPECT_NE(lines.find(std::string("\n") + line + "\n"), std::string::npos) << line << " in\n" << text;
  EXPECT_NE(lines.find("\naspect_ratio = \""), std::string::npos) << text;
  psx_video_set_window_width(width);
  psx_video_set_vsync(vsync);
  psx_video_set_screen_model(model);
  psx_audio_set_spu_hq(hq);
  psx_video_set_antialiasing(uint32_t(aa));
  psx_video_set_antialiasing_factor(uint32_t(factor));
}

// Mods' fast map load switch applies the policy and stores its own key;
// without a policy it changes nothing.
CdromReadRange no_range(int32_t) { return CdromReadRange{0, 0, 0}; }

TEST_F(Menu, FastMapLoadSwitchStoresItsKey) {
  cdrom_set_data_read_policy(nullptr);
  EXPECT_EQ(psx_fast_map_load_set(1), -1);
  cdrom_set_data_read_policy(no_range);
  EXPECT_EQ(psx_fast_map_load_set(0), 0);
  EXPECT_EQ(cdrom_data_read_policy_enabled(), 0);
  std::string text = read_file(settings_);
  EXPECT_NE(text.find("fast_map_load"), std::string::npos) << text;
  EXPECT_NE(text.find("= false"), std::string::npos) << text;
  EXPECT_EQ(psx_fast_map_load_set(1), 0);
  EXPECT_EQ(cdrom_data_read_policy_enabled(), 1);
  cdrom_set_data_read_policy(nullptr);
}

TEST(MenuBindingText, Codes) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {{515, "Mouse3"}, {513, "Mouse1"}, {517, "Mouse5"}, {512, "None"},
                        {0, "None"},     {SDL_SCANCODE_K, "K"}, {518, "None"}};
  char text[128];
  for (const Case& c : cases) {
    runtime_menu_binding_text(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

// A change made by a slider is saved only once the slider is let go, even
// past the delay: Audio's volume, opened and dragged with the mouse.
TEST_F(Menu, ADragIsSavedWhenItEnds) {
  const float bar = g_runtime_menu.bar_height;
  auto at = [&](SDL_EventType t, float x, float y) {
    offer(mouse(t, y, 1, false, x));
    frame();
  };
  for (SDL_EventType t : {SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP})
    at(t, kAudioX, bar / 2);
  frame();
  const int volume = host_volume_get();
  at(SDL_EVENT_MOUSE_MOTION, kSliderX, bar + kSliderDy);
  at(SDL_EVENT_MOUSE_BUTTON_DOWN, kSliderX, bar + kSliderDy);
  for (int i = 1; i <= 30; ++i) at(SDL_EVENT_MOUSE_MOTION, kSliderX + 3 * i, bar + kSliderDy);
  EXPECT_NE(host_volume_get(), volume);
  for (int i = 0; i < 20; ++i) frame();  // held still, 340 ms past the last change
  EXPECT_NE(g_runtime_menu.changed, 0u);
  EXPECT_FALSE(fs::exists(settings_));  // due, but the slider is still held
  offer(mouse(SDL_EVENT_MOUSE_BUTTON_UP, bar + kSliderDy, 1, false, kSliderX + 90));
  frame();
  EXPECT_TRUE(fs::exists(settings_));  // let go: saved in that frame
  EXPECT_EQ(g_runtime_menu.changed, 0u);
  host_volume_set(100);
}

TEST_F(Menu, ASettingsFileThatCannotBeWrittenIsNotRetried) {
  std::ofstream(dir_ / "file") << "x";
  const fs::path blocked = dir_ / "file" / "settings.toml";  // under a plain file
  host_set_settings_path(blocked);
  EXPECT_TRUE(offer(key(SDLK_F10)));
  frame();
  EXPECT_EQ(g_runtime_menu.changed, 0u);  // given up, not retried
  EXPECT_TRUE(host_osd_needs_present());  // the message is up
  const uint32_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  EXPECT_TRUE(host_osd_image(&pixels, &w, &h));
  frame();  // nothing left to save: no second attempt
  EXPECT_EQ(g_runtime_menu.changed, 0u);
}

TEST_F(Menu, RestoresTheSavedVisibility) {
  std::ofstream(settings_) << "[video]\nmenu_bar_visible = false\n";
  psx_runtime_menu_init(window_);
  EXPECT_FALSE(g_runtime_menu.bar_visible);
  EXPECT_FALSE(psx_runtime_menu_needs_present());
}

TEST_F(Menu, KeyboardBindingCapture) {
  RuntimeMenuState& s = g_runtime_menu;
  const int button = 2;
  const int32_t before = psx_keybinds_get_button(1, button);
  struct Case {
    const char* what;
    int mode;
    SDL_Event event;
    int32_t stored;  // -1: unchanged
  };
  const Case cases[] = {
      {"a key binds its scancode", 0, key(SDLK_K), SDL_SCANCODE_K},
      {"Backspace unbinds", 0, key(SDLK_BACKSPACE), 0},
      {"Escape keeps the binding", 0, key(SDLK_ESCAPE), -1},
      {"mouse button 3 in the alternate set", 1, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 300, 3), 515},
  };
  for (const Case& c : cases) {
    psx_keybinds_set_button_alt(1, button, 0);
    psx_keybinds_set_button(1, button, before);
    s.capture_player = 1;
    s.capture_button = button;
    s.capture_mode = c.mode;
    EXPECT_TRUE(offer(c.event)) << c.what;
    EXPECT_EQ(s.capture_button, -1) << c.what;
    const int32_t got = c.mode == 1 ? psx_keybinds_get_button_alt(1, button) : psx_keybinds_get_button(1, button);
    EXPECT_EQ(got, c.stored < 0 ? before : c.stored) << c.what;
  }
  const std::string ini = read_file(psx_keybinds_path());
  EXPECT_NE(ini.find("Mouse3"), std::string::npos) << ini;

  // A repeat during a capture is the menu's and binds nothing.
  s.capture_button = button;
  s.capture_mode = 0;
  EXPECT_TRUE(offer(key(SDLK_J, SDL_KMOD_NONE, true)));
  EXPECT_EQ(s.capture_button, button);
  // No binding submenu drawn in a frame: the capture ends.
  frame();
  EXPECT_EQ(s.capture_button, -1);
}

TEST_F(Menu, GamepadBindingCapture) {
  RuntimeMenuState& s = g_runtime_menu;
  test_support::VirtualPad pad(0x1111, 0x0001, "Pad A");
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  psx_input_open_player_gamepads();
  uint32_t id = 0;
  ASSERT_TRUE(psx_input_binding_gamepad(1, &id, nullptr, 0));
  auto listen = [&] {
    s.capture_player = 1;
    s.capture_button = 4;
    s.capture_mode = 2;
    s.capture_gamepad_id = id;
  };
  auto axis = [&](int16_t v) {
    SDL_Event e = {};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = id;
    e.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTY;
    e.gaxis.value = v;
    return e;
  };
  struct Case {
    int16_t value;
    bool binds;
  };
  for (const Case& c : {Case{16384, false}, Case{-16384, false}, Case{16385, true}, Case{-16385, true}}) {
    listen();
    EXPECT_EQ(offer(axis(c.value)), c.binds) << c.value;
    EXPECT_EQ(s.capture_button < 0, c.binds) << c.value;
  }
  char label[128];
  psx_input_gamepad_binding_label(1, 4, label, sizeof label);
  const std::string axis_label = label;

  listen();
  SDL_Event b = {};
  b.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  b.gbutton.which = id;
  b.gbutton.button = SDL_GAMEPAD_BUTTON_NORTH;
  b.gbutton.down = true;
  EXPECT_TRUE(offer(b));
  psx_input_gamepad_binding_label(1, 4, label, sizeof label);
  EXPECT_NE(axis_label, label);

  listen();
  EXPECT_TRUE(offer(key(SDLK_A)));  // keys other than Escape and Backspace are ignored
  EXPECT_EQ(s.capture_button, 4);
  pad.detach();  // as the host does on SDL_EVENT_GAMEPAD_REMOVED
  psx_input_close_player_gamepads();
  psx_input_open_player_gamepads();
  SDL_Event motion = mouse(SDL_EVENT_MOUSE_MOTION, 300);
  offer(motion);
  EXPECT_EQ(s.capture_button, -1);  // the pad went: the capture ends
}

}  // namespace
