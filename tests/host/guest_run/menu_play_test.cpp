// The in-game menu over a guest that keeps running (the play program, which
// polls its pad every VBlank until Start), in a window of SDL's offscreen
// driver on the OpenGL road. The clicks are made between host frames while
// the guest runs: Controls > Player 1 > Keyboard > Cross, then a key, binds
// it and the pad the guest reads holds Cross while the key is down; File >
// Save state > Slot 1 and later Load state > Slot 1 go through the real
// savestate engine, and the load takes the running guest back to the
// saved frame; a click in Mods switches a run-time feature of a package.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "guest_harness.h"
#include "host/frame/pacing_state.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/run/guest_run.h"
#include "host/runtime/mod_policy.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/menu/runtime_menu.h"
#include "launcher/menu_input.h"
#include "launcher/menu_layout.h"
#include "launcher/menu_mods.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/disc/boot/host_helpers.h"
#include "state/savestate/savestate.h"

// The host's save-state front end, which the menu and the savestate engine
// reach by weak references: held here so that the test program links it,
// as the whole-archive program does.
extern "C" int psx_runtime_savestate_submit(int slot, int save);
extern "C" void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
[[gnu::used]] static void* const kSaveStateFrontEnd[] = {reinterpret_cast<void*>(&psx_runtime_savestate_submit),
                                                         reinterpret_cast<void*>(&psx_frontend_on_savestate_notify)};

namespace {

namespace fs = std::filesystem;

// The test's steps on a thread of their own, one host frame at a time: at
// every host frame the frame hook hands the turn to the steps and waits
// until they hand it back, so the steps see the menu and the guest between
// two frames, as a player does. Once the guest has returned, a step no
// longer waits.
class FrameScript {
 public:
  void start(std::function<void()> steps) {
    thread_ = std::thread([this, steps] {
      wait_turn();
      steps();
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      steps_turn_ = false;
      turn_.notify_all();
    });
  }
  // The frame hook's side (main thread).
  void on_frame() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_ || !thread_.joinable()) return;
    steps_turn_ = true;
    turn_.notify_all();
    turn_.wait(lock, [this] { return !steps_turn_; });
  }
  // The steps' side: lets n host frames run.
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (ended_) return;
      steps_turn_ = false;
      turn_.notify_all();
      turn_.wait(lock, [this] { return steps_turn_ || ended_; });
    }
  }
  // After the guest's return: the steps run on without frames.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      turn_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void wait_turn() {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [this] { return steps_turn_ || ended_; });
  }
  std::mutex mutex_;
  std::condition_variable turn_;
  bool steps_turn_ = false, done_ = false, ended_ = false;
  std::thread thread_;
};

FrameScript* g_script = nullptr;
void script_frame() {
  if (g_script) g_script->on_frame();
}

// The keyboard the host's pad routing reads.
uint8_t g_keys[SDL_SCANCODE_COUNT];
const uint8_t* keyboard(int* count) {
  *count = SDL_SCANCODE_COUNT;
  return g_keys;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t exe_entry(const char* path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[0x14] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return uint32_t(header[0x10]) | uint32_t(header[0x11]) << 8 | uint32_t(header[0x12]) << 16 |
         uint32_t(header[0x13]) << 24;
}

// The play program's record: the VBlanks its loop has seen and the pad word
// it read last.
struct PlayRecord {
  uint32_t frames;
  uint32_t pad;
};

int button(const char* label) {
  for (int i = 0; i < psx_keybinds_button_count(); ++i)
    if (std::string(psx_keybinds_button_label(i)) == label) return i;
  return -1;
}

constexpr uint32_t kCross = 0x4000;

TEST(MenuOverPlayingGuest, BindingSlotsAndModsWhileTheGuestRuns) {
  const RunFolder folder("corvane_menu_play_");
  const fs::path& dir = folder.path();
  host_set_settings_path(dir / "settings.toml");
  PsxCpuContext ctx;
  HostStartupState state;
  ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx, state, dir));
  SDL_Window* window = g_host_present_target.window;
  ASSERT_NE(g_runtime_menu.imgui_context, nullptr);
  // The frames as fast as the guest runs them; the bindings in the folder;
  // the keyboard the test's own.
  pacing_period_ms = guest_period_ms = 0;
  psx_input_load_mapping((dir / "corvane").c_str());
  psx_input_set_keyboard_source(keyboard);
  const int cross = button("Cross (X)"), start = button("Start");
  ASSERT_GE(cross, 0);
  ASSERT_GE(start, 0);
  // The slots in the folder, for the program's entry.
  testing::internal::CaptureStderr();
  savestate_configure((dir / "saves").c_str(), memory_get_bios_checksum(), exe_entry(GUEST_EXE), "openbios", 0);
  testing::internal::GetCapturedStderr();
  // The built-in packages with the CD speed feature on.
  using namespace CorvaneV4;
  const std::string& cd = menu_mods::kCdSpeed;
  ASSERT_NO_FATAL_FAILURE(menu_mods::set_up_cd_speed(dir, BUNDLED_PACKAGES, MOD_IDENTITY_CUE));

  const SDL_WindowID id = SDL_GetWindowID(window);
  FrameScript script;
  // An event, then the frame that hands it to the menu and the one whose
  // present builds the menu with it.
  auto push = [&](SDL_Event e) {
    SDL_PushEvent(&e);
    script.frames(2);
  };
  const menu_layout::Move move = [&](float x, float y) { push(menu_input::motion(id, x, y)); };
  auto click = [&](ImVec2 at) {
    move(at.x, at.y);
    for (bool down : {true, false}) push(menu_input::left_button(id, at.x, at.y, down));
  };
  // The item at depth (-1: the bar) found and clicked; its position and
  // whether it is disabled stay in at and disabled. The menus do not move,
  // so an item found once is looked for at the same place again.
  ImVec2 at;
  bool disabled = false;
  std::map<std::string, ImVec2> found;
  auto pick = [&](int depth, const char* label, std::initializer_list<menu_layout::PushedId> scope = {},
                  bool and_click = true) {
    // At a known place the one probe is there, whatever position it is given.
    const std::string place = std::to_string(depth) + label;
    const auto known = found.find(place);
    const bool again = known != found.end() &&
                       menu_layout::find_item([&](float, float) { move(known->second.x, known->second.y); }, depth,
                                              label, &at, &disabled, scope, 1e9f);
    if (again) at = known->second;
    else ASSERT_TRUE(menu_layout::find_item(move, depth, label, &at, &disabled, scope, 7)) << label;
    found[place] = at;
    if (and_click) click(at);
  };
  auto choose = [&](std::initializer_list<const char*> labels) {
    int depth = -1;
    for (const char* label : labels) ASSERT_NO_FATAL_FAILURE(pick(depth++, label));
  };
  // A click on the picture below the bar closes the open menus.
  auto close_menus = [&] {
    click(ImVec2(700, 500));
    script.frames(2);
    ASSERT_FALSE(g_runtime_menu.input_captured);
  };
  // Frames until the status line says text (at most n frames).
  auto await_status = [&](const char* text, int n) {
    for (int i = 0; i < n && std::strcmp(g_runtime_menu.status_text, text) != 0; ++i) script.frames();
    EXPECT_STREQ(g_runtime_menu.status_text, text);
  };

  volatile PlayRecord* record = nullptr;
  auto steps = [&] {
    // The program's first line says where its record lies.
    for (int i = 0; i < 600 && !record; ++i) {
      unsigned address = 0;
      const std::string console = guest::console();
      const size_t at_line = console.find("play record at ");
      if (at_line != std::string::npos && std::sscanf(console.c_str() + at_line, "play record at %x", &address) == 1)
        record = reinterpret_cast<volatile PlayRecord*>(memory_get_ram_ptr() + (address & 0x1FFFFF));
      else
        script.frames();
    }
    ASSERT_NE(record, nullptr) << guest::console();
    script.frames(3);
    ASSERT_GT(record->frames, 0u);
    EXPECT_NE(record->pad & kCross, 0u);  // nothing held

    // Controls > Player 1 > Keyboard > Cross (X), then K; while K is down
    // the host's pad word and the pad the guest reads hold Cross (active
    // low), and not after it is released.
    ASSERT_NO_FATAL_FAILURE(choose({"Controls", "Player 1", "Keyboard", "Cross (X)"}));
    EXPECT_EQ(g_runtime_menu.capture_button, cross);
    push(menu_input::key_down(id, SDLK_K, SDL_SCANCODE_K));
    EXPECT_EQ(g_runtime_menu.capture_button, -1);
    EXPECT_EQ(psx_keybinds_get_button(1, cross), SDL_SCANCODE_K);
    ASSERT_NO_FATAL_FAILURE(close_menus());
    g_keys[SDL_SCANCODE_K] = 1;
    script.frames(3);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & kCross, 0u);
    EXPECT_EQ(record->pad & kCross, 0u);
    g_keys[SDL_SCANCODE_K] = 0;
    script.frames(3);
    EXPECT_NE(sio_get_pad_buttons_slot(0) & kCross, 0u);
    EXPECT_NE(record->pad & kCross, 0u);

    // File > Load state > Slot 1 is disabled while nothing is saved; Save
    // state > Slot 1 saves at the guest's next safe point.
    const int kSave = 1, kLoad = 0;  // the ids of the File menu's two submenus
    auto slot_1 = [&](int submenu, const char* label, bool and_click) {
      ASSERT_NO_FATAL_FAILURE(pick(-1, "File"));
      ASSERT_NO_FATAL_FAILURE(pick(0, label, {submenu}));
      ASSERT_NO_FATAL_FAILURE(pick(1, "Slot 1", {}, and_click));
    };
    ASSERT_NO_FATAL_FAILURE(slot_1(kLoad, "Load state", false));
    EXPECT_TRUE(disabled);
    EXPECT_STREQ(g_runtime_menu.slot_text[0], "Empty");
    ASSERT_NO_FATAL_FAILURE(close_menus());
    ASSERT_NO_FATAL_FAILURE(slot_1(kSave, "Save state", true));
    EXPECT_FALSE(disabled);
    await_status("Saved slot 1", 120);
    EXPECT_TRUE(savestate_slot_exists(0));
    ASSERT_NO_FATAL_FAILURE(close_menus());
    const uint32_t saved = record->frames;
    script.frames(60);
    const uint32_t later = record->frames;
    ASSERT_GT(later, saved + 30);

    // Load state > Slot 1, now enabled with the save's time: the guest
    // goes back to the saved frame and plays on from there.
    ASSERT_NO_FATAL_FAILURE(slot_1(kLoad, "Load state", false));
    EXPECT_FALSE(disabled);
    EXPECT_STRNE(g_runtime_menu.slot_text[0], "Empty");
    click(at);
    await_status("Loaded slot 1", 120);
    const uint32_t loaded = record->frames;
    EXPECT_LT(loaded, later);
    EXPECT_GE(loaded, saved - 10);
    script.frames(10);
    EXPECT_GT(record->frames, loaded);
    ASSERT_NO_FATAL_FAILURE(close_menus());

    // Mods: the CD speed feature, switched off by a click on its row.
    const ModRuntimeFeature before = menu_mods::feature(cd);
    ASSERT_TRUE(before.live && before.enabled) << before.label;
    ASSERT_NO_FATAL_FAILURE(pick(-1, "Mods"));
    ASSERT_NO_FATAL_FAILURE(pick(0, before.label.c_str(), {cd.c_str(), before.feature_id.c_str()}));
    EXPECT_FALSE(menu_mods::feature(cd).enabled);
    EXPECT_EQ(host_mod_policy().disc_speed_divisor, 1);
    ASSERT_NO_FATAL_FAILURE(close_menus());
  };
  // However the steps end, Start then stops the program.
  const int32_t start_key = psx_keybinds_get_button(1, start);
  ASSERT_GT(start_key, 0);
  script.start([&] {
    steps();
    // Steps that stopped with a menu open hide the bar, which holds the pads.
    if (g_runtime_menu.input_captured) push(menu_input::key_down(id, SDLK_F10, SDL_SCANCODE_F10));
    g_keys[start_key] = 1;
  });
  mod_register_frame_hook(script_frame);
  g_script = &script;
  const int status = host_run_guest(&state, nullptr);
  script.finish();
  g_script = nullptr;
  EXPECT_EQ(status, -1);
  EXPECT_NE(guest::console().find("PASS play\n"), std::string::npos) << guest::console();

  std::string lines;
  for (char c : read_file(psx_keybinds_path()))
    if (c != ' ') lines += c;
  EXPECT_NE(lines.find("\ncross=K\n"), std::string::npos) << lines;
  psx_input_set_keyboard_source(nullptr);
  mod_runtime_reset_toggles();
  host_mod_policy_reset();
  host_set_settings_path({});
}

}  // namespace
