// The launcher in a window of SDL's offscreen driver: the entry driven by
// its automation script, the window's sizes, textures and gamepads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/window/launcher_debug.h"
#include "launcher_test_env.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/util/emoji.h"
#include "launcher/core/util/moderation.h"
#include "support/program_copy.h"
#include "support/special_files.h"
#include "support/temp_path.h"
#include "support/virtual_pad.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace fs = std::filesystem;

namespace {

class LauncherWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-launcher-XXXXXX");
    dir = mkdtemp(pattern.data());
    test_setenv("SDL_VIDEO_DRIVER", "offscreen");
    for (const char* v : {"DUD_SCRIPT", "DUD_FORCE_USABLE_BOUNDS", "DUD_FORCE_SCALE"}) test_unsetenv(v);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(LauncherWindow, ScriptedRunSwitchesViewShootsAndCloses) {
  const std::string shot = (dir / "a.png").string();
  test_setenv("DUD_FORCE_USABLE_BOUNDS", "1280x1000");
  test_setenv("DUD_SCRIPT", ("view:settings;wait:3;shot:" + shot + ";quit").c_str());
  ValethLauncherCHost host{};
  host.platform_name = "PLAYSTATION";
  host.platform_code = "psx";
  host.title = "Orbit";
  const std::string config = (dir / "config.ini").string(), keybinds = (dir / "keybinds.ini").string();
  host.binds_path = config.c_str();
  host.binds_path2 = keybinds.c_str();
  ValethLauncherCSettings settings{};
  settings.volume = 42;
  const ValethLauncherCSettings before = settings;
  char out[64] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(valeth_launcher_run_window("T", &settings, &host, nullptr, "/d/game.cue", out, sizeof out), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] script: 4 commands\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] shot -> " + shot + " (1100x880)\n"), std::string::npos) << err;
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
  EXPECT_STREQ(out, "untouched");
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  // Something besides the backdrop was drawn (the placeholder's text).
  size_t lit = 0;
  for (int i = 0; i < w * h * 3; ++i) lit += px[i] > 128;
  EXPECT_GT(lit, 100u);
  stbi_image_free(px);
}

// A BIOS check of the tests: only "good.bin" is usable.
int test_bios_check(const char* path, ValethLauncherCBiosCheck* out) {
  const bool good = std::strstr(path, "good.bin") != nullptr;
  out->ok = good;
  std::snprintf(out->message, sizeof out->message, "%s", good ? "Test BIOS accepted." : "Test BIOS refused.");
  return 1;
}

// Space plays when the model can launch: the image and the corrected block
// go back. A BIOS the host's check refuses keeps the launcher open with the
// BIOS status line, and the script's quit leaves everything as it was.
TEST_F(LauncherWindow, SpacePlaysOnlyWithAUsableBios) {
  const std::string image = (dir / "game.cue").string();
  std::ofstream(image) << "FILE \"game.bin\" BINARY\n";
  const struct {
    const char* bios;
    int result;
  } cases[] = {{"good.bin", VALETH_LAUNCHER_PLAY}, {"bad.bin", VALETH_LAUNCHER_CLOSED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bios);
    const std::string shot = (dir / (std::string(c.bios) + ".png")).string();
    test_setenv("DUD_SCRIPT", ("key:Space;wait:2;shot:" + shot + ";quit").c_str());
    ValethLauncherCHost host{};
    host.platform_name = "PLAYSTATION";
    const std::string keybinds = (dir / "keybinds.ini").string();
    host.binds_path2 = keybinds.c_str();
    host.bios_select_offered = 1;
    host.bios_check = test_bios_check;
    ValethLauncherCSettings settings{};
    settings.volume = 42;
    settings.rewind_interval = 30;  // corrected by the model, copied back on PLAY
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", (dir / c.bios).c_str());
    const ValethLauncherCSettings before = settings;
    char out[512] = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_EQ(valeth_launcher_run_window(nullptr, &settings, &host, nullptr, image.c_str(), out, sizeof out),
              c.result);
    testing::internal::GetCapturedStderr();
    if (c.result == VALETH_LAUNCHER_PLAY) {
      EXPECT_EQ(out, image);
      EXPECT_EQ(settings.volume, 42);
      EXPECT_EQ(settings.rewind_interval, 15);
      EXPECT_EQ(settings.disc_picked, 1);
      EXPECT_FALSE(fs::exists(shot));  // the run ended at the key
    } else {
      EXPECT_STREQ(out, "untouched");
      EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
      EXPECT_TRUE(fs::exists(shot));
    }
  }
}

TEST_F(LauncherWindow, AWindowThatCannotOpenTouchesNothing) {
  // A process of its own, so that no earlier run left SDL up.
  const pid_t pid = fork();
  if (pid == 0) {
    test_setenv("SDL_VIDEO_DRIVER", "none-such");
    const std::string log = (dir / "err.txt").string();
    if (!freopen(log.c_str(), "w", stderr)) _exit(9);
    ValethLauncherCSettings untouched{};
    untouched.volume = 7;
    const ValethLauncherCSettings copy = untouched;
    char out[16] = "kept";
    const int r = valeth_launcher_run_window(nullptr, &untouched, nullptr, nullptr, "/d/game.cue", out, sizeof out);
    const bool same = std::memcmp(&untouched, &copy, sizeof copy) == 0 && std::strcmp(out, "kept") == 0;
    fflush(stderr);
    _exit(r == 2 && same ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream f(dir / "err.txt");
  std::string err((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err.rfind("[launcher] SDL_Init failed: ", 0), 0u) << err;
}

// Run by BootTimingMarksOfTheLauncher in a fresh process: the timing switch
// is read once per process.
TEST(LauncherWindowChild, DISABLED_RunWithBootTiming) {
  EXPECT_EQ(valeth_launcher_run_window(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1);
}

TEST_F(LauncherWindow, BootTimingMarksOfTheLauncher) {
  const std::string log = (dir / "marks.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    test_setenv("PSX_LAUNCHER_BOOT_TIMING", "1");
    test_setenv("DUD_SCRIPT", "quit");
    if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(9);
    // A launcher without a host keeps its key file in the working directory.
    if (chdir(dir.c_str()) != 0) _exit(7);
    execl("/proc/self/exe", "test_launcher_window", "--gtest_also_run_disabled_tests",
          "--gtest_filter=LauncherWindowChild.DISABLED_RunWithBootTiming", nullptr);
    _exit(8);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream f(log);
  std::vector<std::string> marks;
  for (std::string line; std::getline(f, line);)
    if (line.rfind("[boot-timing] ", 0) == 0) marks.push_back(line.substr(line.rfind(' ') + 1));
  const std::vector<std::string> want = {"vui:run_window:enter", "vui:platform_open:begin",
                                         "vui:platform_open:window+gl_ready", "vui:model+binds_ready",
                                         "vui:backend_run:begin", "vui:imgui_gl_ready", "vui:textures_loaded",
                                         "vui:fonts_built", "vui:first_swap"};
  EXPECT_EQ(marks, want);
}

// At start-up the front-end loads the flag sheet from assets/img/ and the
// moderation list from the folder beside the program; something other than
// a file in place of a file it reads there (a FIFO nobody writes to, a
// folder, a link to /dev/zero) is no file, at once: a read that waited on
// the FIFO would hang the run, so an alarm ends it instead. Run by
// StartUpLoadsTheFlagSheetAndTheModerationList in a copy of this program
// placed in its scratch folder, which SDL's base path then names: the files
// go beside the copy, never into the build tree.
TEST(LauncherWindowChild, DISABLED_StartUpLoadsTheFlagSheetAndTheModerationList) {
  const char* base = SDL_GetBasePath();
  ASSERT_NE(base, nullptr);
  const fs::path beside = base, assets = beside / "assets", sheet = assets / "img" / "flags.png";
  const fs::path moderation = beside / "moderation.ini";
  ASSERT_FALSE(fs::exists(sheet));
  ASSERT_FALSE(fs::exists(moderation));
  const std::string line = "[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n";
  auto run_capturing = [&] {
    test_setenv("DUD_SCRIPT", "quit");
    ValethLauncherCSettings settings{};
    char out[64];
    testing::internal::CaptureStderr();
    valeth_launcher_run_window(nullptr, &settings, nullptr, nullptr, "/d/game.cue", out, sizeof out);
    return testing::internal::GetCapturedStderr();
  };
  std::string err = run_capturing();
  size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;

  alarm(60);
  for (const char* file : {"assets/img/flags.png", "moderation.ini", "assets/fonts/DotGothic16-Regular.ttf",
                           "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/img/pad.tga"}) {
    for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
      SCOPED_TRACE(std::string(k.what) + " as " + file);
      const fs::path special = beside / file;
      fs::create_directories(special.parent_path());
      ASSERT_TRUE(k.make(special));
      const fs::file_type type = fs::symlink_status(special).type();
      err = run_capturing();
      EXPECT_NE(err.find(line), std::string::npos) << err;
      EXPECT_EQ(valeth_moderation_count(), 0);
      EXPECT_EQ(fs::symlink_status(special).type(), type) << "left as it is";
      fs::remove_all(special);
    }
  }
  alarm(0);

  fs::create_directories(sheet.parent_path());
  std::vector<uint32_t> px(26 * 26, 0xFF0000FFu);
  ASSERT_NE(stbi_write_png(sheet.c_str(), 26, 26, 4, px.data(), 26 * 4), 0);
  std::ofstream(moderation) << "[blocked]\nid-1 = One\n[ignored]\nid-2 = Two\n";
  err = run_capturing();
  EXPECT_EQ(err.find("[vui] no flag sheet"), std::string::npos) << err;
  EXPECT_EQ(valeth_emoji_flags_has('u', 's'), 1);
  EXPECT_EQ(valeth_moderation_count(), 2);
  EXPECT_EQ(valeth_moderation_is_blocked("id-1"), 1);
  EXPECT_EQ(valeth_moderation_level("id-2"), 1);
  valeth_moderation_forget();
}

TEST_F(LauncherWindow, StartUpLoadsTheFlagSheetAndTheModerationList) {
  std::string error;
  const fs::path copy = test_support::place_program(fs::read_symlink("/proc/self/exe"), dir / "program", &error);
  ASSERT_FALSE(copy.empty()) << error;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A launcher without a host keeps its key file in the working directory.
    if (chdir(dir.c_str()) != 0) _exit(7);
    execl(copy.c_str(), copy.c_str(), "--gtest_also_run_disabled_tests",
          "--gtest_filter=LauncherWindowChild.DISABLED_StartUpLoadsTheFlagSheetAndTheModerationList", nullptr);
    _exit(8);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's run failed (status " << status << ")";
  // The child ran (a filter that named nothing would pass too), and its
  // files lie beside the copy.
  EXPECT_TRUE(fs::exists(dir / "program/assets/img/flags.png"));
  EXPECT_TRUE(fs::exists(dir / "program/moderation.ini"));
}

TEST_F(LauncherWindow, ScaleOverrideHalvesTheLogicalSize) {
  struct Case {
    const char* scale;
    int divisor;
    float pointer;
  } cases[] = {{"2", 2, 2.0f}, {"5", 1, 1.0f}, {"0.5", 1, 1.0f}};
  for (const Case& c : cases) {
    test_setenv("DUD_FORCE_SCALE", c.scale);
    test_setenv("DUD_FORCE_USABLE_BOUNDS", "4000x3000");
    LauncherPlatform p;
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 1);
    testing::internal::GetCapturedStderr();
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_EQ(w, 1100 * c.divisor) << c.scale;  // the request in window units
    EXPECT_EQ(p.logical_width, w / c.divisor) << c.scale;
    EXPECT_EQ(p.logical_height, h / c.divisor) << c.scale;
    EXPECT_FLOAT_EQ(p.pointer_scale, c.pointer) << c.scale;
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
  }
}

// Writes a w x h image whose first pixel is (10, 20, 30) and whose others
// are (10, 20, 30 + i).
std::vector<uint8_t> ramp(int w, int h, int channels) {
  std::vector<uint8_t> px(size_t(w * h * channels));
  for (int i = 0; i < w * h; ++i) {
    px[size_t(i * channels)] = 10;
    px[size_t(i * channels + 1)] = 20;
    px[size_t(i * channels + 2)] = uint8_t(30 + i);
    if (channels == 4) px[size_t(i * channels + 3)] = 255;
  }
  return px;
}

TEST_F(LauncherWindow, ImagesAndTextures) {
  const std::string tga = (dir / "pad.tga").string(), png = (dir / "art.png").string();
  std::vector<uint8_t> rgb = ramp(4, 2, 3);
  ASSERT_NE(stbi_write_tga(tga.c_str(), 4, 2, 3, rgb.data()), 0);
  std::vector<uint8_t> rgba = ramp(3, 3, 4);
  ASSERT_NE(stbi_write_png(png.c_str(), 3, 3, 4, rgba.data(), 12), 0);

  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(tga.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px[4 * 3 + 2], 33);
  launcher_image_free(px);
  EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba((dir / "none.png").c_str(), &w, &h), nullptr);
  // Something other than a file is no picture, at once; a read that waited
  // on the FIFO would hang the test, so an alarm ends it instead.
  alarm(60);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    ASSERT_TRUE(k.make(dir / "special.png")) << k.what;
    EXPECT_EQ(launcher_image_load_rgba((dir / "special.png").c_str(), &w, &h), nullptr) << k.what;
    fs::remove_all(dir / "special.png");
  }
  alarm(0);

  LauncherPlatform p;
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_platform_open(&p, "T", 320, 240), 1);
  testing::internal::GetCapturedStderr();
  launcher_platform_set_icon(&p, png.c_str());
  LauncherTexture t = launcher_texture_load(png.c_str());
  EXPECT_NE(t.id, 0u);
  EXPECT_EQ(t.width, 3);
  EXPECT_EQ(t.height, 3);
  launcher_texture_free(&t);
  EXPECT_EQ(t.id, 0u);
  launcher_texture_free(&t);
  LauncherTexture none = launcher_texture_load((dir / "none.tga").c_str());
  EXPECT_EQ(none.id | uint32_t(none.width) | uint32_t(none.height), 0u);
  LauncherTexture keyed = launcher_texture_load_colorkey(tga.c_str(), -3);
  EXPECT_NE(keyed.id, 0u);
  launcher_texture_free(&keyed);
  launcher_platform_close(&p);
}

TEST_F(LauncherWindow, ColourKeyTolerance) {
  // Only the colour key's pixels in the uploaded texture are checked here
  // through the pixels the key is applied to.
  const std::string tga = (dir / "k.tga").string();
  std::vector<uint8_t> rgb = ramp(4, 1, 3);
  ASSERT_NE(stbi_write_tga(tga.c_str(), 4, 1, 3, rgb.data()), 0);
  struct Case {
    int tolerance;
    std::vector<int> transparent;
  } cases[] = {{0, {0}}, {2, {0, 1, 2}}, {-1, {0}}};
  LauncherPlatform p;
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_platform_open(&p, "T", 320, 240), 1);
  testing::internal::GetCapturedStderr();
  for (const Case& c : cases) {
    LauncherTexture t = launcher_texture_load_colorkey(tga.c_str(), c.tolerance);
    ASSERT_NE(t.id, 0u);
    std::vector<uint8_t> back(16);
    auto get = reinterpret_cast<void (*)(unsigned, int, unsigned, unsigned, void*)>(
        SDL_GL_GetProcAddress("glGetTexImage"));
    auto bind = reinterpret_cast<void (*)(unsigned, unsigned)>(SDL_GL_GetProcAddress("glBindTexture"));
    ASSERT_NE(get, nullptr);
    bind(0x0DE1 /* GL_TEXTURE_2D */, t.id);
    get(0x0DE1, 0, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, back.data());
    for (int i = 0; i < 4; ++i) {
      const bool clear = std::find(c.transparent.begin(), c.transparent.end(), i) != c.transparent.end();
      EXPECT_EQ(back[size_t(i * 4 + 3)], clear ? 0 : 255) << "tolerance " << c.tolerance << " pixel " << i;
    }
    launcher_texture_free(&t);
  }
  launcher_platform_close(&p);
}

class LauncherGamepads : public testing::Test {
 protected:
  void SetUp() override {
    // SDL stays up for the process (see LauncherWindow).
    test_setenv("SDL_VIDEO_DRIVER", "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
  }
  void TearDown() override { launcher_input_shutdown(); }
  int poll(LauncherPadInfo* pads, bool gyro = false) {
    testing::internal::CaptureStderr();
    const int n = launcher_input_poll(pads, 8, gyro);
    log += testing::internal::GetCapturedStderr();
    return n;
  }
  std::string log;
};

TEST_F(LauncherGamepads, SlotsFollowTheConnectedPads) {
  std::vector<std::unique_ptr<test_support::VirtualPad>> pads;
  for (int i = 0; i < 9; ++i) pads.push_back(std::make_unique<test_support::VirtualPad>(0x1234, uint16_t(0x100 + i)));
  LauncherPadInfo info[8];
  EXPECT_EQ(poll(info), 8);
  EXPECT_EQ(launcher_input_poll(info, 3, 0), 3);
  EXPECT_EQ(launcher_input_poll(info, 0, 0), 0);
  EXPECT_EQ(poll(info), 8);
  EXPECT_STREQ(info[0].name, "Test Pad");
  EXPECT_EQ(std::string(info[0].guid), pads[0]->guid());
  EXPECT_NE(log.find("[launcher] gamepad opened: id="), std::string::npos) << log;

  const uint32_t first = pads[0]->id();
  pads[0]->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(launcher_input_gamepad_at_rest(first), 0);
  pads[0]->button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  EXPECT_EQ(launcher_input_gamepad_button_mask(first),
            (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << SDL_GAMEPAD_BUTTON_DPAD_UP));
  pads[0]->button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  pads[0]->button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  for (const auto& [value, rest] : {std::pair{7999, 1}, {8000, 0}, {-7999, 1}, {-8000, 0}}) {
    pads[0]->axis(SDL_GAMEPAD_AXIS_LEFTX, int16_t(value));
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), rest) << value;
  }
  pads[0]->axis(SDL_GAMEPAD_AXIS_LEFTX, 0);

  // Unplugged between two polls: the second poll closes its slot.
  pads[0]->detach();
  EXPECT_EQ(poll(info), 8);
  EXPECT_EQ(launcher_input_gamepad_button_mask(first), 0u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1);
  // The ninth pad is reported; the slot the unplugged pad freed is its own
  // from the next poll on.
  EXPECT_EQ(info[7].instance_id, pads[8]->id());
  EXPECT_EQ(poll(info), 8);
  pads[8]->button(SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(launcher_input_gamepad_button_mask(pads[8]->id()), 1u << SDL_GAMEPAD_BUTTON_START);
}

TEST_F(LauncherGamepads, GyroOnlyWhileWanted) {
  test_support::VirtualPad pad(0x4321, 0x10, "Gyro Pad", true);
  LauncherPadInfo info[8];
  EXPECT_EQ(poll(info, true), 1);  // the sensor is switched on
  pad.gyro(0.1f, 0.2f, 1.5f);
  EXPECT_EQ(poll(info, true), 1);
  EXPECT_EQ(info[0].gyro_ok, 1);
  EXPECT_FLOAT_EQ(info[0].gyro_rate, 1.5f);
  pad.gyro(0.1f, 0.2f, 2.5f);
  EXPECT_EQ(poll(info, false), 1);
  EXPECT_EQ(info[0].gyro_ok, 0);
  EXPECT_FLOAT_EQ(info[0].gyro_rate, 0.0f);
}

}  // namespace
