// The settings phase: settings.toml over game.toml, the environment over
// both, the run's folders, a broken settings file set aside, game options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/game_options_store.h"
#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/settings/settings_phase.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "startup_fixture.h"

using namespace startup_test;

namespace {

// Drives host_apply_user_settings with a settings.toml in a scratch folder, then checks the
// process-wide records, the session values and the printed text it leaves behind. SetUp puts those
// records back to their defaults and places the program path under the scratch folder, so the
// folders worked out from it stay inside the test's own tree. A test fills in the game's values or
// the command-line arguments in state first, then calls run, which writes the file and captures
// both output streams. The state and the files live on between runs of one test, so a test that
// runs the phase repeatedly has to renew them itself.
class SettingsPhase : public testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // The path only has to name a place: no program file is created there, just its folder.
    program = (dir / "bin/corvane").string();
    fs::create_directories(dir / "bin");
  }

  // Runs the phase with settings.toml holding text (none for nullopt); false
  // with the error line when it refused.
  bool run(const std::optional<std::string>& text, std::string* out = nullptr, std::string* err = nullptr) {
    // With nullopt nothing is deleted, so a settings.toml from an earlier run in the same test is
    // still there.
    if (text) dir.write("bin/settings.toml", *text);
    std::string error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = host_apply_user_settings(&state, program.c_str(), &error);
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    // The caller gets one of two texts through err: what went to stderr when the phase succeeded,
    // such as the notice about a broken file, or the error string when it refused.
    if (err) *err = ok ? e : error;
    return ok;
  }

  // Its path is built from the name of the running test, so tests of this fixture do not share
  // files.
  ScratchDir dir;
  std::string program;
  HostStartupState state;
};

// Codes 0 to 26, 100 to 111 and 1001 pass through, and the rows sit on both sides of those edges.
// Anything else here gives the caller's fallback: 27 with fallback 1528 gives 1528. Code 0 is
// accepted as it is and does not turn into the fallback.
TEST(PadHotkeyCodes, AcceptedRanges) {
  struct Case {
    int32_t code, fallback, want;
  } cases[] = {
      {0, 1272, 0},      {1, 1272, 1},       {26, 1272, 26},     {27, 1528, 1528}, {50, 1272, 1272},
      {99, 0, 0},        {100, 1272, 100},   {105, 1272, 105},   {111, 0, 111},    {112, 1272, 1272},
      {1000, 1272, 1272}, {1001, 1272, 1001}, {-1, 1272, 1272},  {-5, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(host_pad_hotkey_code(c.code, c.fallback), c.want) << c.code;
}

// Every accepted value must land in its own field, and a refused one must fail the call with the
// full error line.
TEST_F(SettingsPhase, EnvironmentOverrides) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  struct Case {
    const char* name;
    const char* value;
    bool ok;
    // These addresses are taken once, before the loop, so they rely on the resets writing into the
    // same records and not replacing them. Refused cases have no field to look at and hold null.
    const int32_t* field;
    int32_t want;
  } cases[] = {
      {"PSX_VSYNC", "-1", true, &rt.vsync_mode, -1},
      {"PSX_VSYNC", "0", true, &rt.vsync_mode, 0},
      {"PSX_SMOOTH_60FPS", "1", true, &g_host_presentation.smooth_60fps, 1},
      {"PSX_SMOOTH_60FPS", "0", true, &g_host_presentation.smooth_60fps, 0},
      {"PSX_NATIVE_INTERPOLATION_FPS", "120", true, &rt.native_presenter_fps, 120},
      {"PSX_NATIVE_INTERPOLATION_FPS", "30", true, &rt.native_presenter_fps, 30},
      {"PSX_NATIVE_INTERPOLATION_FPS", "50", false, nullptr, 0},
      {"PSX_NATIVE_INTERPOLATION_FPS", "", false, nullptr, 0},
      {"PSX_FRAME_INTERPOLATION", "1", true, &rt.frame_interpolation, 1},
      {"PSX_FRAME_INTERPOLATION_FPS", "60", true, &rt.frame_interpolation_fps, 45},
      {"PSX_FRAME_INTERPOLATION_FPS", "120", true, &rt.frame_interpolation_fps, 120},
      {"PSX_FRAME_INTERPOLATION_FPS", "0", true, &rt.frame_interpolation_fps, 0},
  };
  for (const Case& c : cases) {
    reset_process_state();
    // This has to come after the reset, which would overwrite it. PSX_FRAME_INTERPOLATION_FPS=60
    // is dropped without an error and leaves 45, while 120 and 0 replace it; an unaccepted
    // PSX_NATIVE_INTERPOLATION_FPS such as 50 fails the whole call instead.
    host_runtime_settings().frame_interpolation_fps = 45;  // shows what an ignored value leaves
    // Lives for one turn of the loop, so the variable is gone before the next case is applied.
    ScopedEnv env({{c.name, c.value}});
    std::string error;
    EXPECT_EQ(host_apply_environment_overrides(&error), c.ok) << c.name << "=" << c.value;
    if (!c.ok) {
      EXPECT_EQ(error, "corvane: PSX_NATIVE_INTERPOLATION_FPS must be 30, 60, 120, or 240");
      // Skips the field check below, which would follow a null pointer for a refused case.
      continue;
    }
    EXPECT_EQ(*c.field, c.want) << c.name << "=" << c.value;
  }

  struct Flag {
    const char* name;
    const char* value;
    bool want;
  } flags[] = {{"PSX_LOW_LATENCY_INPUT", "0", false}, {"PSX_LOW_LATENCY_INPUT", "2", true}};
  for (const Flag& f : flags) {
    reset_process_state();
    // Starts from the opposite of the wanted value, so an override that does nothing fails the
    // check.
    host_runtime_settings().low_latency_input = !f.want;
    ScopedEnv env({{f.name, f.value}});
    ASSERT_TRUE(host_apply_environment_overrides(nullptr));
    EXPECT_EQ(host_runtime_settings().low_latency_input, f.want) << f.value;
  }
  // Of these values only "0" turns the policy off; the empty text and even "off" turn it on. The
  // policy is set to the opposite beforehand for the same reason as the flags above.
  for (const auto& [value, want] : {std::pair{"0", 0}, {"1", 1}, {"", 1}, {"off", 1}}) {
    cdrom_set_data_read_policy_enabled(!want);
    ScopedEnv env({{"OD_FAST_MAP_READS", value}});
    ASSERT_TRUE(host_apply_environment_overrides(nullptr));
    EXPECT_EQ(cdrom_data_read_policy_enabled(), want) << value;
  }
}

TEST_F(SettingsPhase, SettingsOverGameValues) {
  // The game's side of the contest: Vulkan and ultrawide are withheld and widescreen is offered,
  // so the file below asks for two things that must be cut back.
  state.game.offer_vulkan = false;
  state.game.offer_widescreen = true;
  state.game.offer_ultrawide = false;
  state.game.device[0] = "gamepad";
  state.game.deadzone = 5000;
  state.bios_path = "given.bin";
  state.bios_explicit = true;
  std::string out;
  ASSERT_TRUE(run("[video]\nrenderer = \"vulkan\"\nantialiasing = \"taa\"\nantialiasing_factor = 8\n"
                  "turbo_loads = true\naspect_ratio = \"21:9\"\nfps = 120\nwindow_width = 1920\n"
                  "[audio]\nvolume = 40\n[hotkeys]\nrewind_pad = 50\nfast_forward_pad = 1001\n"
                  "[bios]\npath = \"settings.bin\"\n[controller]\np2_device = \"keyboard\"\np2_deadzone = 1000\n",
                  &out));
  const HostRuntimeSettings& rt = host_runtime_settings();
  // The file asked for Vulkan; 1 is the OpenGL fallback announced in the output compared below.
  EXPECT_EQ(rt.renderer, 1);
  EXPECT_EQ(g_host_presentation.antialiasing_mode, 3);
  // The file's factor of 8 is brought down to 4.
  EXPECT_EQ(rt.antialiasing_factor, 4);
  // 21:9 falls back to 16:9, not to 4:3, because the game offers widescreen but not ultrawide.
  EXPECT_EQ(g_host_presentation.display_aspect_num, 16);
  EXPECT_EQ(g_host_presentation.display_aspect_den, 9);
  EXPECT_EQ(rt.fps, 120);
  EXPECT_TRUE(rt.window_width_chosen);
  EXPECT_EQ(host_volume_get(), 40);
  // 50 lies outside the accepted pad codes, so the fallback 1272 is used, while 1001 below is
  // accepted.
  EXPECT_EQ(state.session.rewind_pad, 1272);
  EXPECT_EQ(state.session.fast_forward_pad, 1001);
  EXPECT_STREQ(state.bios_path, "given.bin");  // the command line's BIOS stands
  // The file names only the second port's device and deadzone, so the first port keeps the game's
  // values.
  EXPECT_EQ(state.session.device[0], "gamepad");
  EXPECT_EQ(state.session.device[1], "keyboard");
  EXPECT_EQ(state.session.port_deadzone[0], 5000);
  EXPECT_EQ(state.session.port_deadzone[1], 1000);
  // Compares the whole of stdout, so the order of the three lines counts and any further line
  // printed by the phase fails the test.
  EXPECT_EQ(out,
            "corvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n"
            "corvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
            "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n"
            "corvane: 21:9 is not offered for this title; clamping to 16:9\n");
  // The list of aspects stops where the game's offer stops, with 16:9 as its last entry.
  EXPECT_EQ(state.session.aspect_count, 3);
  EXPECT_STREQ(state.session.aspects[2].label, "16:9");
}

TEST_F(SettingsPhase, AspectRulesAndPadLock) {
  struct Case {
    const char* aspect;
    bool widescreen;
    // Without widescreen, 3:2 keeps a 4:3 display and records a stretch of 3 without a message.
    // 16:9 is clamped to 4:3 with a line of output and no stretch.
    int32_t num, den, stretch_num;
    const char* line;
  } cases[] = {
      {"3:2", false, 4, 3, 3, ""},
      {"16:9", false, 4, 3, 0, "corvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"},
      {"16:9", true, 16, 9, 0, ""},
      {"4:3", false, 4, 3, 0, ""},
  };
  for (const Case& c : cases) {
    reset_process_state();
    // A fresh state keeps the session values of the previous case from satisfying the checks of
    // this one.
    state = HostStartupState{};
    state.game.offer_widescreen = c.widescreen;
    state.game.lock_mode = true;
    state.game.pad_mode[0] = state.game.pad_mode[1] = 2;
    std::string out;
    ASSERT_TRUE(run(std::string("[video]\naspect_ratio = \"") + c.aspect +
                        "\"\n[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n",
                    &out));
    const HostRuntimeSettings& rt = host_runtime_settings();
    EXPECT_EQ(g_host_presentation.display_aspect_num, c.num) << c.aspect;
    EXPECT_EQ(g_host_presentation.display_aspect_den, c.den) << c.aspect;
    EXPECT_EQ(rt.display_stretch_num, c.stretch_num) << c.aspect;
    EXPECT_EQ(out, c.line);
    // The game's lock wins over the player's pad mode, and two digital pads
    // have no analog multitap.
    EXPECT_EQ(state.session.pad_mode[0], 2);
    EXPECT_FALSE(state.session.multitap_analog);
  }
}

TEST_F(SettingsPhase, APartialSaveOfAnEndedProcessIsRemovedWhenTheSettingsAreRead) {
  // The child exits at once, through _exit so that it does not run the test program's exit
  // handlers or flush its copied buffers. Its process id then belongs to a process that is known
  // to have ended.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  // Until the child is reaped its id still names a zombie process, so the wait must come before
  // the file is planted.
  waitpid(ended, nullptr, 0);
  const fs::path partial = dir.write("bin/settings.toml.tmp" + std::to_string(ended) + "-0", "[video]\nrend");
  ASSERT_TRUE(run("[video]\nrenderer = 1\n", nullptr, nullptr));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(host_runtime_settings().renderer, 1);
}

// The notice says why the file was set aside, whatever kept it from being
// read, and names the copy this run made; the run goes on with the
// defaults.
TEST_F(SettingsPhase, BrokenSettingsFileIsSetAsideWithItsReason) {
  const fs::path file = dir / "bin/settings.toml";
  // Valid text in front of the broken part. It asks for a renderer other than the default, so the
  // renderer check at the end shows that nothing from the file was applied.
  const std::string software = "[video]\nrenderer = \"software\"\n";
  std::string header = "[k";
  for (int i = 1; i < 65; ++i) header += ".k";
  header += "]\n";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: a folder stands at the path
    std::string reason;
    // Only the start of the reason and these words are compared; what the parser writes between
    // them is left open.
    const char* parser = nullptr;  // the parser's words, after `reason`
  } cases[] = {
      {"over 1 MiB", software + "#" + std::string(1 << 20, 'x') + "\n",
       file.string() + " is larger than 1 MiB"},
      {"a 65-level header", software + header,
       "TOML syntax error in " + file.string() + ": " + file.string() + ":3: table headers nest deeper than 64 levels"},
      {"a folder", std::nullopt, file.string() + " is a folder"},
      {"a syntax error", software + "renderer = \"opengl\"\n", "TOML syntax error in " + file.string() + ": ",
       "value already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_process_state();
    state = HostStartupState{};
    // With this name already taken, the run has to pick settings.toml.bad.1.
    dir.write("bin/settings.toml.bad", "older broken file");
    if (!c.text) fs::create_directory(file);
    std::string err;
    ASSERT_TRUE(run(c.text, nullptr, &err));
    // The older copy stays; the notice names the one this run made.
    EXPECT_EQ(read_file(dir / "bin/settings.toml.bad"), "older broken file");
    const fs::path bad = dir / "bin/settings.toml.bad.1";
    // The file must be moved, not copied. The next case also needs the path free, to create a
    // folder or write a file there.
    EXPECT_FALSE(fs::exists(file));
    if (c.text) EXPECT_EQ(read_file(bad), *c.text);
    else EXPECT_TRUE(fs::is_directory(bad));
    const std::string head =
        "Settings file ignored: settings.toml could not be read, so ALL settings in it were ignored this run "
        "(renderer, BIOS/disc paths, everything).\n\nReason: ";
    const std::string tail = "\n\nThe broken file was preserved as:\n" + bad.string() +
                             "\n\nFix the file and restore it, or set your options again from the launcher (a fresh "
                             "settings.toml will be written).\n";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    // Without this check a short text would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(err.size(), head.size() + tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
    // What remains between the fixed head and tail is the reason alone.
    const std::string reason = err.substr(head.size(), err.size() - head.size() - tail.size());
    if (c.parser) {
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
      EXPECT_NE(reason.find(c.parser, c.reason.size()), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, c.reason);
    }
    EXPECT_EQ(host_runtime_settings().renderer, 1);  // the default, not the file's
    // Frees the .bad.1 name for the next case; remove_all because it may be a folder.
    fs::remove_all(bad);
  }
}

TEST_F(SettingsPhase, RunFolders) {
  // With --runtime-state the settings come from that folder and the cards
  // live in its "memcards" folder; the program's settings.toml is not read.
  state.runtime_state_arg = "state";
  fs::create_directories(dir / "bin/state");
  // The memcard entries here must lose as well: the cards stay in the state folder and card1's
  // path is left empty.
  dir.write("bin/state/settings.toml", "[memcard]\ndir = \"/elsewhere\"\ncard1 = \"/x/one.mcd\"\n[audio]\nvolume = 7\n");
  ASSERT_TRUE(run("[audio]\nvolume = 90\n"));
  EXPECT_EQ(host_settings_path(), dir / "bin/state/settings.toml");
  EXPECT_EQ(state.session.writable_dir, dir / "bin/state/memcards");
  EXPECT_TRUE(state.session.card_path[0].empty());
  EXPECT_EQ(host_volume_get(), 7);

  // --memcard-dir: relative to the program's folder, created, reported.
  state = HostStartupState{};
  // The ".." checks that the path is normalised: the folder reported and created is plain
  // bin/cards2.
  state.memcard_dir_arg = "cards/../cards2";
  std::string out;
  ASSERT_TRUE(run(std::nullopt, &out));
  EXPECT_EQ(state.session.writable_dir, dir / "bin/cards2");
  EXPECT_TRUE(fs::is_directory(dir / "bin/cards2"));
  EXPECT_EQ(out, "corvane: CLI writable-state directory = " + (dir / "bin/cards2").string() + "\n");

  // A folder that cannot be created ends start-up.
  dir.write("bin/blocker", "");
  state = HostStartupState{};
  // blocker is an ordinary file, so no folder can be made beneath it.
  state.memcard_dir_arg = "blocker/sub";
  std::string err;
  EXPECT_FALSE(run(std::nullopt, nullptr, &err));
  // Only the beginning is compared, because the text after it gives the cause of the failure.
  EXPECT_EQ(err.rfind("corvane: cannot create --memcard-dir " + (dir / "bin/blocker/sub").string() + ": ", 0), 0u)
      << err;

  // Without any of them the program's folder holds the cards.
  state = HostStartupState{};
  // Left over from the first run of this test; the last case is to run without a settings file.
  fs::remove(dir / "bin/settings.toml");
  ASSERT_TRUE(run(std::nullopt));
  EXPECT_EQ(state.session.writable_dir, dir / "bin");
}

}  // namespace
