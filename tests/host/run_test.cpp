// The run's pieces that decide on their own: the hotkey map read from
// config.ini, the gamepad hotkey codes, rumble's send decisions, the window
// size table, the CPU frame buffer's size against the widest picture, the
// boot executable named by SYSTEM.CNF, the trace switches and the exit trace.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/frame/present.h"
#include "host/input/player_input.h"
#include "host/input/rumble.h"
#include "host/run/device_bringup.h"
#include "host/run/exit_trace.h"
#include "host/run/guest_run.h"
#include "host/run/host_frame.h"
#include "host/run/keymap.h"
#include "host/run/trace_switches.h"
#include "host/startup/images/window_icon.h"
#include "host/frame/pacing_state.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/native_settings.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/core/memory/memory.h"

namespace {

namespace fs = std::filesystem;

// These are SDL's own modifier bits written as numbers. Ctrl has a bit for each side, so a binding
// that says only Ctrl has to accept 0x0040 and 0x0080 alike.
constexpr int32_t kLCtrl = 0x0040, kRCtrl = 0x0080, kLShift = 0x0001, kNumLock = 0x1000;

// The loaded map lives in the host_keymap functions, not in the fixture, so it outlasts a test.
// Each test therefore loads what it needs before asking for a match or a label.
class KeymapTest : public testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the loader opens the file. The process id in the name keeps test programs running side
  // by side from overwriting each other's file.
  void load(const std::string& text) {
    path = fs::temp_directory_path() / ("corvane_keymap_" + std::to_string(getpid()) + ".ini");
    std::ofstream(path) << text;
    host_keymap_load(path.string().c_str());
  }
  void TearDown() override { fs::remove(path); }
  // Copies the text into a string, because buf is gone once the helper returns.
  std::string label(int index) {
    char buf[32];
    return host_keymap_label(index, buf, sizeof buf);
  }
  fs::path path;
};

TEST_F(KeymapTest, DefaultsWithoutAFileAndForHotkeysItLeavesOut) {
  // A null path stands for no config file and leaves the built-in bindings in force.
  host_keymap_load(nullptr);
  EXPECT_TRUE(host_keymap_match_event(HOST_HOTKEY_FULLSCREEN, SDLK_F11, SDL_SCANCODE_F11, 0));
  // The keycode is 0 here, so the scancode alone is enough for a match. The next check adds Shift
  // to the same key and fails: apart from lock keys, a modifier the binding does not name rules it
  // out.
  EXPECT_TRUE(host_keymap_match_event(HOST_HOTKEY_SCANLINES, 0, SDL_SCANCODE_F6, kNumLock));  // lock keys ignored
  EXPECT_FALSE(host_keymap_match_event(HOST_HOTKEY_SCANLINES, SDLK_F6, SDL_SCANCODE_F6, kLShift));
  EXPECT_TRUE(host_keymap_match(HOST_HOTKEY_DISPLAY_PERF, 'f', 0));
  EXPECT_FALSE(host_keymap_match(8, SDLK_F11, 0));
  EXPECT_EQ(label(HOST_HOTKEY_REWIND), "F8");

  // Naming a hotkey replaces its default keys rather than adding to them, so keypad plus no longer
  // raises the volume. Turbo is not named and keeps Tab.
  load("[KeyMap]\nVolumeUp = Up\n");
  EXPECT_TRUE(host_keymap_match(HOST_HOTKEY_VOLUME_UP, SDLK_UP, 0));
  EXPECT_FALSE(host_keymap_match(HOST_HOTKEY_VOLUME_UP, SDLK_KP_PLUS, 0));
  EXPECT_TRUE(host_keymap_match(HOST_HOTKEY_TURBO, SDLK_TAB, 0));
}

TEST_F(KeymapTest, SectionsBindingsAndModifiers) {
  // A row loads one small file and probes one key. Ctrl in a binding accepts either Ctrl key, but
  // an extra Shift or no modifier at all fails. A hotkey keeps its first four keys, so of A to E
  // the 'd' matches and the 'e' does not. When a name is repeated, the earlier line no longer
  // counts. Section, hotkey and modifier names ignore case, a line starting with a semicolon is
  // skipped, and 0x0100 is SDL's left Alt bit.
  struct Case {
    const char* file;
    int index;
    int32_t key, mods;
    bool match;
  } cases[] = {
      {"[keymap]\nVolumeUp = Ctrl+Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_UP, kLCtrl, true},
      {"[keymap]\nVolumeUp = Ctrl+Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_UP, kRCtrl, true},
      {"[keymap]\nVolumeUp = Ctrl+Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_UP, kLCtrl | kLShift, false},
      {"[keymap]\nVolumeUp = Ctrl+Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_UP, 0, false},
      // A blank inside the brackets is another section: the default stays.
      {"[ KeyMap]\nVolumeUp = Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_UP, 0, false},
      {"[ KeyMap]\nVolumeUp = Up\n", HOST_HOTKEY_VOLUME_UP, SDLK_KP_PLUS, 0, true},
      {"[KeyMap]\nFullscreen = (unbound)\n", HOST_HOTKEY_FULLSCREEN, SDLK_F11, 0, false},
      {"[KeyMap]\nTurbo = A, B, C, D, E\n", HOST_HOTKEY_TURBO, 'd', 0, true},
      {"[KeyMap]\nTurbo = A, B, C, D, E\n", HOST_HOTKEY_TURBO, 'e', 0, false},
      {"[KeyMap]\nTurbo = A\nTurbo = B\n", HOST_HOTKEY_TURBO, 'a', 0, false},
      {"[KeyMap]\n; Turbo = A\n  turbo=shift+alt+B\n", HOST_HOTKEY_TURBO, 'b', kLShift | 0x0100, true},
      {"[Other]\nTurbo = A\n", HOST_HOTKEY_TURBO, SDLK_TAB, 0, true},
  };
  // A load starts again from the defaults. The last row depends on that: Tab must work for Turbo
  // although the row before bound Turbo to Shift+Alt+B.
  for (const Case& c : cases) {
    load(c.file);
    EXPECT_EQ(host_keymap_match(c.index, c.key, c.mods), c.match) << c.file << " key " << c.key;
  }
}

TEST_F(KeymapTest, UnknownNamesAreReportedAndSkipped) {
  // The capture has to start before the load, since unknown names are reported while the file is
  // read.
  testing::internal::CaptureStderr();
  // A # after a value does not begin a comment: the whole of 'F7 # old' is looked up as one key
  // name and fails. In a list only the bad name is dropped, so Scanlines still gets F5.
  load("[KeyMap]\nRewind = F7 # old\nScanlines = Nope, F5\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "host_keymap: unknown key 'F7 # old'\nhost_keymap: unknown key 'Nope'\n");
  EXPECT_EQ(label(HOST_HOTKEY_REWIND), "");  // mentioned, nothing usable: unbound
  EXPECT_TRUE(host_keymap_match(HOST_HOTKEY_SCANLINES, SDLK_F5, 0));
}

TEST_F(KeymapTest, LabelsAndHeldKeys) {
  // A lone minus sign is a key name, not an empty binding. Labels are written in the map's own
  // spelling, so '-' comes back as MINUS and 'z' as a capital Z.
  load("[KeyMap]\nRewind = Ctrl+F8\nTurbo = -\nScanlines = Alt+Shift+z\n");
  EXPECT_EQ(label(HOST_HOTKEY_REWIND), "Ctrl+F8");
  EXPECT_EQ(label(HOST_HOTKEY_TURBO), "MINUS");
  EXPECT_EQ(label(HOST_HOTKEY_SCANLINES), "Alt+Shift+Z");
  // Four bytes hold three characters and the terminator, so "Ctrl+F8" is cut to "Ctr" and the
  // buffer still ends in a null.
  char tiny[4];
  EXPECT_STREQ(host_keymap_label(HOST_HOTKEY_REWIND, tiny, sizeof tiny), "Ctr");

  // One byte per key, indexed by scancode, in the layout of SDL's keyboard state. The modifiers
  // are passed separately, so F8 being down is not enough for Ctrl+F8.
  uint8_t keys[512] = {};
  keys[SDL_SCANCODE_F8] = 1;
  EXPECT_TRUE(host_keymap_down(HOST_HOTKEY_REWIND, keys, kRCtrl));
  EXPECT_FALSE(host_keymap_down(HOST_HOTKEY_REWIND, keys, 0));
  EXPECT_FALSE(host_keymap_down(HOST_HOTKEY_TURBO, keys, 0));
}

// Buttons and axes of a pretend gamepad.
bool g_buttons[26];
// Both arrays are globals because the code under test takes plain functions, which can't carry
// state of their own. The sizes match SDL's 26 gamepad buttons and 6 axes.
int g_axes[6];
int button(int b) { return g_buttons[b] ? 1 : 0; }
int axis(int a) { return g_axes[a]; }

// 1272 is 1000 + (1 << 4) + (1 << 8), and it counts as held only while buttons 4 and 8 are both
// down; 1000, with no bits added, is never held. Code 5 follows button 4. Codes 100 and 101 follow
// the left stick's negative and positive side, need button 4 down too, and start beyond 16000:
// 16001 counts, 16000 does not. Codes 0, 50 and 112 match nothing with the input given.
TEST(GamepadHotkeys, Codes) {
  struct Case {
    int32_t code;
    std::vector<int> held;
    int left_x;
    bool expect;
  } cases[] = {
      {1272, {4, 8}, 0, true},  {1272, {4}, 0, false},    {1272, {8}, 0, false},
      {5, {4}, 0, true},        {5, {}, 0, false},        {1, {4, 0}, 0, true},
      {101, {4}, 16001, true},  {101, {4}, 16000, false}, {101, {}, 20000, false},
      {100, {4}, -16001, true}, {100, {4}, 16001, false}, {1000, {4, 8}, 0, false},
      {50, {4, 8}, 0, false},   {112, {4}, 20000, false}, {0, {4}, 0, false},
  };
  for (const Case& c : cases) {
    // The arrays keep their values between cases, so a button left over from one row could make
    // the next one pass.
    std::fill(std::begin(g_buttons), std::end(g_buttons), false);
    std::fill(std::begin(g_axes), std::end(g_axes), 0);
    for (int b : c.held) g_buttons[b] = true;
    g_axes[0] = c.left_x;
    EXPECT_EQ(host_gamepad_hotkey_code_held(c.code, button, axis), c.expect) << c.code;
  }
}

// The large motor's byte is spread over 16 bits by multiplying by 257: 128 gives 32896 and 255
// gives 65535, sent as the low frequency. The small motor is on or off and is sent as the high
// one, 0 or 0xFFFF. A running state is sent for 100 ms at a time, so it must be sent again even
// when unchanged; a stop goes out once, with a length of 0.
TEST(Rumble, SendDecisions) {
  struct Case {
    struct {
      uint8_t small, large;
      bool refresh, rejected;
    } before;
    uint8_t small, large;
    bool send;
    uint16_t low, high;
    uint32_t ms;
  } cases[] = {
      {{}, 1, 0, true, 0, 0xFFFF, 100},                // first state, running
      {{}, 0, 128, true, 32896, 0, 100},
      {{}, 0, 0, false, 0, 0, 0},                      // first state, still
      {{1, 0, true, false}, 1, 0, true, 0, 0xFFFF, 100},  // unchanged and running: refreshed
      {{0, 0, true, false}, 0, 0, false, 0, 0, 0},     // unchanged and still
      {{0, 200, true, false}, 0, 0, true, 0, 0, 0},    // stopped: sent once
      {{0, 200, true, false}, 0, 255, true, 65535, 0, 100},
  };
  for (const Case& c : cases) {
    // The outputs start at 1, a value no row expects, so a decision to send that left one of them
    // unwritten would fail.
    uint16_t low = 1, high = 1;
    uint32_t ms = 1;
    PsxPlayerInput slot;
    slot.rumble_small = c.before.small;
    slot.rumble_large = c.before.large;
    slot.rumble_refresh = c.before.refresh;
    ASSERT_EQ(psx_input_rumble_decide(slot, c.small, c.large, &low, &high, &ms), c.send)
        << int(c.small) << "/" << int(c.large);
    // With nothing to send there is no command to compare, so the outputs are not looked at.
    if (!c.send) continue;
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(ms, c.ms);
  }
}

// Setting 0 picks the largest size that fits the bounds. For 4:3 in 1920x1040 the width is 1040 *
// 4 / 3 = 1386, and the height is then worked out again from that rounded width: 1386 * 3 / 4 =
// 1039, not 1040. A set width is kept between 640 and the bounds, so 500 becomes 640 and 3000
// becomes 1920. Without bounds the setting 0 gives 1280 across, and 900 at 16:9 gives a height of
// 506.
TEST(WindowSize, Table) {
  struct Case {
    int32_t setting, bw, bh, a, b, w, h;
  } cases[] = {
      {0, 1920, 1040, 4, 3, 1386, 1039},  // height-limited
      {0, 1920, 1040, 16, 9, 1848, 1039},
      {0, 1920, 1200, 4, 3, 1600, 1200},
      {500, 1920, 1040, 4, 3, 640, 480},
      {3000, 1920, 1080, 16, 9, 1920, 1080},
      {500, 0, 0, 4, 3, 640, 480},        // no usable bounds
      {0, 0, 0, 4, 3, 1280, 960},
      {900, 0, 0, 16, 9, 900, 506},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    host_window_size(c.setting, c.bw, c.bh, c.a, c.b, &w, &h);
    EXPECT_EQ(w, c.w) << c.setting << " " << c.bw << "x" << c.bh << " " << c.a << ":" << c.b;
    EXPECT_EQ(h, c.h) << c.setting << " " << c.bw << "x" << c.bh << " " << c.a << ":" << c.b;
  }
}

// The widest picture the fill writes: the wide route at display width 640
// widened by the aspect over 4:3, 576 rows, at the scale.
TEST(StagingBuffer, HoldsTheWidestPictureAtEveryAspect) {
  for (int scale = 1; scale <= 8; ++scale) {
    const size_t bytes = host_present_staging_bytes(scale);
    // 1474560 is 640 * 576 * 4, the unwidened picture at four bytes a pixel. Scale applies to both
    // directions, hence its square.
    EXPECT_GE(bytes, size_t(1474560) * scale * scale);
    for (int num = 1; num <= 99; ++num)
      for (int den = 1; den <= 99; ++den) {
        // Cross-multiplied to stay in whole numbers: this skips what is narrower than 4:3 or wider
        // than 32:9.
        if (3 * num < 4 * den || 9 * num > 32 * den) continue;  // the aspects the settings accept
        // Rounds up, so a partial column still gets its room. For 16:9 the width is 30720 / 36 =
        // 853.3, taken as 854; for 32:9 it is 1707.
        const size_t wide = (size_t(640) * 3 * num + 4 * den - 1) / (4 * den);
        ASSERT_LE(size_t(scale) * wide * size_t(scale) * 576 * 4, bytes) << num << ":" << den << " x" << scale;
      }
  }
}

// The name is what follows the last slash of either kind, without the version after the semicolon.
// The device name matches in any case while the file name keeps its own. A device other than cdrom
// yields an empty name.
TEST(SystemCnf, BootExecutableName) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"BOOT = cdrom:\\NAME_000.00;1\r\nTCB = 4\r\n", "NAME_000.00"},
      {"BOOT=cdrom:/DIR/MAIN.EXE;1\n", "MAIN.EXE"},
      {"BOOT = CDROM:\\\\Game.Exe;1", "Game.Exe"},
      {"BOOT = cdrom:PROG.EXE", "PROG.EXE"},
      {"BOOT = disk:\\X.EXE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_system_cnf_exe_name(c.text, strlen(c.text)), c.name) << c.text;
  // The text is passed with sizeof, because strlen would stop at the inner null and never show the
  // parser what lies behind it. The name has to end at that null.
  const char nul[] = "BOOT = cdrom:\\A.EXE\0;junk";
  EXPECT_EQ(host_system_cnf_exe_name(nul, sizeof nul), "A.EXE");
}

TEST(TraceSwitches, EnvironmentChoosesWhatIsArmed) {
  // The watch list used when the parity trace is on and its variable is unset or empty.
  const std::vector<uint32_t> defaults = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
  const char* const names[] = {"PSX_PARITY_TRACE", "PSX_DEVTRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER",
                               "PSX_PARITY_WATCH"};
  // The parity trace turns the device trace on with it, while the device trace can run alone.
  // Numbers follow C's prefixes: "010" is octal 8, "4096" is decimal and 0x marks hex. Empty
  // entries in the watch list are skipped and the list stops at six, so "1,2,3,4,5,6,7" loses the
  // 7.
  struct Case {
    const char* env[5];  // the values of names[], null = unset
    bool parity, device;
    uint32_t thread, trigger;
    std::vector<uint32_t> watch;
  } cases[] = {
      {{nullptr, nullptr}, false, false, 0, 0, {}},
      {{"0", "1"}, false, true, 0, 0, {}},
      {{"", "yes"}, false, true, 0, 0, {}},
      {{"1"}, true, true, 0xA000E35C, 0x800CD3F8, defaults},
      {{"1", nullptr, "", "", ""}, true, true, 0xA000E35C, 0x800CD3F8, defaults},
      {{"on", nullptr, "010", "0x80010000", "0x10,,0x20"}, true, true, 8, 0x80010000, {0x10, 0x20}},
      {{"1", nullptr, "4096", nullptr, "1,2,3,4,5,6,7"}, true, true, 4096, 0x800CD3F8, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    // Variables a row leaves out are null and must be unset here, or the row before would still
    // supply them.
    for (int i = 0; i < 5; ++i) {
      if (c.env[i]) setenv(names[i], c.env[i], 1);
      else unsetenv(names[i]);
    }
    const HostTraceSwitches s = host_trace_switches_from_env();
    const std::string shown = c.env[0] ? c.env[0] : "(unset)";
    EXPECT_EQ(s.parity, c.parity) << shown;
    EXPECT_EQ(s.device, c.device) << shown;
    if (!c.parity) continue;
    EXPECT_EQ(s.thread_filter, c.thread) << shown;
    EXPECT_EQ(s.trigger, c.trigger) << shown;
    EXPECT_EQ(s.watch, c.watch) << shown;
  }
  // The environment belongs to the whole process, so it is cleared for the tests that follow.
  for (const char* n : names) unsetenv(n);

  // The second half fills the switches by hand, so arming is tested apart from reading the
  // environment.
  HostTraceSwitches s;
  s.parity = s.device = true;
  s.thread_filter = 0xA000E35C;
  s.trigger = 0x800CD3F8;
  s.watch = {0x10, 0x20};
  testing::internal::CaptureStdout();
  host_arm_traces(s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "corvane: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"
            "corvane: device-event trace ARMED\n");
  EXPECT_TRUE(parity_trace_is_armed() && device_trace_is_armed());
  const ParityTraceConfig* config = parity_trace_config_get();
  EXPECT_EQ(config->tcb_offset_a, 136);
  EXPECT_EQ(config->tcb_offset_b, 0);
  ASSERT_EQ(config->watch_count, 2u);
  EXPECT_EQ(config->watch[1], 0x20u);
  // Armed traces are process-wide state and would keep running through later tests.
  parity_trace_arm(0);
  device_trace_arm(0);
}

// Makes a word's value depend on its address, so a stack word read from the wrong place shows up.
// For example 0x801FFF5C gives 0xDA45A506, the last value looked for below.
uint32_t fake_load(uint32_t address) { return address ^ 0x5A5A5A5Au; }

TEST(ExitTrace, TailAndStack) {
  const fs::path path = fs::temp_directory_path() / ("corvane_exit_" + std::to_string(getpid()) + ".json");
  PsxCpuContext ctx{};
  ctx.pending_pc = 0x80010000;
  ctx.gpr[31] = 0x80020000;
  // The stack pointer is off a word boundary on purpose. 0x801FFF02 - 64 is 0x801FFEC2, which
  // rounds down to 0x801FFEC0; the 40th word from there is at 0x801FFEC0 + 39 * 4 = 0x801FFF5C.
  ctx.gpr[29] = 0x801FFF02;
  ctx.load32 = fake_load;
  // The values differ from each other so that a field printed in another's place is noticed: 7
  // comes back as the frame, 0x80030000 as the target and 2 as a1.
  g_fntrace_entry = {7, 0x80030000, 0x80040000, 1, 2, 3, 4, 5, 0x801FFF00};
  g_fntrace_dispatch_seq = 41;
  g_dirty_ram_insns_run = 977;
  // Covers an empty trace, one shorter than the tail and one longer. The tail holds at most 128
  // entries, so at 300 it runs from 300 - 128 = 172 to 299. The same path is written each time and
  // must hold only the latest trace.
  for (uint64_t seq : {uint64_t(0), uint64_t(5), uint64_t(300)}) {
    g_fntrace_entry_seq = seq;
    host_write_exit_trace(&ctx, path.string().c_str());
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string t = s.str();
    size_t tail = 0;
    for (size_t at = t.find("{\"seq\":"); at != std::string::npos; at = t.find("{\"seq\":", at + 1)) ++tail;
    EXPECT_EQ(tail, seq < 128 ? seq : 128);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // how the file begins.
    EXPECT_EQ(t.rfind("{\n  \"final_pc\": \"0x80010000\",\n  \"final_ra\": \"0x80020000\",\n  \"final_sp\": "
                      "\"0x801FFF02\",\n  \"fntrace_seq\": " + std::to_string(seq) + ",\n  \"tail\": [\n", 0),
              0u)
        << t;
    if (seq == 300) {
      EXPECT_NE(t.find("{\"seq\":172,\"frame\":7,\"target\":\"0x80030000\""), std::string::npos) << t;
      EXPECT_NE(t.find("{\"seq\":299,"), std::string::npos);
      EXPECT_NE(t.find("\"a1\":\"0x00000002\"}\n  ],"), std::string::npos);  // no comma after the last
    }
    // 40 stack words from (sp - 64) rounded down to a word.
    EXPECT_NE(t.find("  \"stack\": [\n    {\"addr\":\"0x801FFEC0\",\"val\":\"0x" ), std::string::npos) << t;
    EXPECT_NE(t.find("{\"addr\":\"0x801FFF5C\",\"val\":\"0xDA45A506\"}\n  ],\n  \"dispatch\": "
                     "{\"text_guard_armed\":0,\"rounds\":41,\"native_blocked\":"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find(",\"interpreted_insns\":977}\n}\n"), std::string::npos) << t;
  }
  fs::remove(path);
}

}  // namespace

namespace {

// The icon path is looked up once per process: each case runs in a child.
class WindowIconTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("corvane_icon_" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "app" / "bin");
  }
  void TearDown() override { fs::remove_all(root); }
  // The content is not a real picture; the lookup is tested only for which path it picks.
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "png";
  }
  fs::path root;
};

// The child process does the lookup and reports through its exit code, 0 for the expected path.
// Its remembered answer ends with it, so the parent stays without one and the next case starts
// fresh.
#define EXPECT_ICON(program, expected)                                                                     \
  EXPECT_EXIT(std::exit(psx_window_icon_path(program) == std::string(expected) ? 0 : 1),                  \
              testing::ExitedWithCode(0), "")

TEST_F(WindowIconTest, CandidatesInOrder) {
  const std::string program = (root / "app" / "bin" / "corvane").string();
  // Set in the caller's environment, this variable would win over the places tested here.
  unsetenv("APPIMAGE");
  touch(root / "app" / "bin" / "corvane.png");
  // Both candidates exist at first and are then taken away one by one, so each check shows which
  // comes next: assets beside the program, the program's own directory, then the parent's assets.
  touch(root / "app" / "bin" / "assets" / "corvane.png");
  EXPECT_ICON(program.c_str(), (root / "app" / "bin" / "assets" / "corvane.png").string());
  fs::remove_all(root / "app" / "bin" / "assets");
  EXPECT_ICON(program.c_str(), (root / "app" / "bin" / "corvane.png").string());
  // A directory of that name is no icon: the one beside the parent's assets is.
  fs::remove(root / "app" / "bin" / "corvane.png");
  fs::create_directories(root / "app" / "bin" / "corvane.png");
  touch(root / "app" / "assets" / "corvane.png");
  // The paths are compared as text and joining does not fold "..", so the expected path has to be
  // spelled with it.
  EXPECT_ICON(program.c_str(), (root / "app" / "bin" / ".." / "assets" / "corvane.png").string());
}

TEST_F(WindowIconTest, AppImageDirectoryWinsAndTheAnswerIsKept) {
  const std::string program = (root / "app" / "bin" / "corvane").string();
  touch(root / "app" / "bin" / "corvane.png");
  touch(root / "images" / "corvane.png");
  // The named AppImage file is never created. Only its directory matters, and the icon there beats
  // the one beside the program.
  setenv("APPIMAGE", (root / "images" / "Corvane.AppImage").c_str(), 1);
  EXPECT_ICON(program.c_str(), (root / "images" / "corvane.png").string());
  unsetenv("APPIMAGE");
  fs::remove(root / "app" / "bin" / "corvane.png");
  // Both calls must run in the same child, since the point is what one process remembers. The
  // first finds nothing; the icon created after it must not change the second answer, so an empty
  // result is kept too.
  EXPECT_EXIT(
      {
        const std::string first = psx_window_icon_path(program.c_str());
        touch(root / "app" / "bin" / "corvane.png");
        std::exit(first.empty() && psx_window_icon_path(program.c_str()).empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The headless bring-up, run again for each case: renderer choice,
// supersampling clamp and the environment's overrides.
class BringUpTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane_bringup_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Keeps the developer's own environment from overriding the settings the tests choose.
    for (const char* v : {"PSX_DITHERING", "PSX_SCANLINES", "PSX_SCANLINE_STRENGTH", "PSX_PERSPECTIVE_TEXTURING"})
      unsetenv(v);
  }
  // The settings are globals. Supersampling is held apart from the runtime settings, so the reset
  // does not cover it.
  void TearDown() override {
    fs::remove_all(dir);
    host_runtime_settings_reset();
    g_host_presentation.supersampling = 1;
  }
  // The settings are written before the bring-up because it reads them as it runs. Returns what
  // was printed, for tests that look for a message; others ignore it and inspect the globals.
  // Memory card files are pointed at the temporary directory, which goes away after the test.
  std::string bring_up(int renderer, int supersampling) {
    HostStartupState state;
    state.headless = 1;
    state.memcard_dir = dir.string();
    host_runtime_settings().renderer = renderer;
    g_host_presentation.supersampling = supersampling;
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_bring_up_devices(&state), -1);
    return testing::internal::GetCapturedStdout();
  }
  fs::path dir;
};

// The settings' anti-aliasing reaches the renderer, the temporal mode with
// at most four samples.
TEST_F(BringUpTest, AntialiasingReachesTheRenderer) {
  const GlPresentSettings saved = g_glsettings;
  // Mode 3 is the one that is limited: 16 samples become 4, while mode 2 keeps its 8.
  struct Case {
    int mode, factor, renderer_mode, renderer_factor;
  } cases[] = {{0, 4, 0, 4}, {2, 8, 2, 8}, {3, 16, 3, 4}, {1, 2, 1, 2}};
  for (const Case& c : cases) {
    g_host_presentation.antialiasing_mode = c.mode;
    host_runtime_settings().antialiasing_factor = c.factor;
    bring_up(1, 1);
    EXPECT_EQ(g_glsettings.aa_mode, c.renderer_mode) << c.mode;
    EXPECT_EQ(g_glsettings.aa_factor, c.renderer_factor) << c.mode;
  }
  // The fixture restores neither this mode nor the renderer's settings, so the test does it
  // itself.
  g_host_presentation.antialiasing_mode = 1;
  g_glsettings = saved;
}

// The saved filters, scanlines and display geometry reach the renderer at
// bring-up, not only when the menu changes them: the stretch pair stands for
// the aspect when it is set.
TEST_F(BringUpTest, FiltersScanlinesAndGeometryReachTheRenderer) {
  const GlPresentSettings saved = g_glsettings;
  // The first two rows leave the stretch pair at 0, so the aspect passes through. The third sets
  // 21:9 beside an aspect of 16:9, and 21:9 is what the renderer must show.
  struct Case {
    int sprite, anisotropy, scanlines;
    float strength;
    int aspect_num, aspect_den, stretch_num, stretch_den;
    int want_aspect_w, want_aspect_h;
  } cases[] = {
      {1, 8, 1, 0.25f, 16, 9, 0, 0, 16, 9},
      {0, 0, 0, 0.75f, 4, 3, 0, 0, 4, 3},
      {1, 16, 1, 1.0f, 16, 9, 21, 9, 21, 9},
  };
  for (const Case& c : cases) {
    HostRuntimeSettings& rt = host_runtime_settings();
    rt.sprite_filtering = c.sprite;
    rt.anisotropic_filtering = c.anisotropy;
    rt.scanlines = c.scanlines != 0;
    rt.scanline_strength = c.strength;
    rt.display_stretch_num = c.stretch_num;
    rt.display_stretch_den = c.stretch_den;
    g_host_presentation.display_aspect_num = c.aspect_num;
    g_host_presentation.display_aspect_den = c.aspect_den;
    bring_up(1, 1);
    EXPECT_EQ(gl_renderer_sprite_filter(), c.sprite) << c.aspect_num;
    EXPECT_EQ(gl_renderer_anisotropy(), c.anisotropy) << c.aspect_num;
    // Starts outside the valid range, so a getter that did not write it would fail.
    float strength = -1.0f;
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), c.scanlines) << c.aspect_num;
    EXPECT_FLOAT_EQ(strength, c.strength);
    EXPECT_EQ(g_glsettings.display_aspect_w, c.want_aspect_w);
    EXPECT_EQ(g_glsettings.display_aspect_h, c.want_aspect_h);
    EXPECT_EQ(g_glsettings.display_stretch_w, c.stretch_num);
    EXPECT_EQ(g_glsettings.display_stretch_h, c.stretch_den);
  }
  // These values lie outside the runtime settings that the fixture resets.
  g_host_presentation.display_aspect_num = 4;
  g_host_presentation.display_aspect_den = 3;
  gl_renderer_set_sprite_filter(0);
  gl_renderer_set_anisotropy(0);
  g_glsettings = saved;
}

TEST_F(BringUpTest, RendererChoiceAndSupersamplingClamp) {
  // A row looks for one line of output, so renderer 2 appears twice: once for the notice and once
  // for the OpenGL choice that follows. The notice is that of a build without Vulkan. The clamped
  // scale is written back to the setting: 16 becomes 4 and 0 becomes 1.
  struct Case {
    int renderer, supersampling, scale;
    const char* line;
  } cases[] = {
      {2, 1, 1, "corvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n"},
      {2, 1, 1, "corvane: renderer backend requested: opengl\n"},
      {0, 1, 1, "corvane: renderer backend requested: software\n"},
      {0, 16, 4, "corvane: supersampling 4x"},
      {1, 0, 1, "corvane: renderer backend requested: opengl\n"},
  };
  for (const Case& c : cases) {
    const std::string out = bring_up(c.renderer, c.supersampling);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(g_host_presentation.supersampling, c.scale) << out;
    EXPECT_NE(out.find("corvane: headless frontend enabled\n"), std::string::npos);
  }
  // The last row asks for OpenGL directly; the choice must still stand after the bring-up.
  EXPECT_EQ(host_runtime_settings().renderer, 1);  // after the last (OpenGL) case
}

TEST_F(BringUpTest, EnvironmentOverrides) {
  // Dithering is switched off by "0" or an empty value, while any other text, even "false", leaves
  // it on. A strength outside 0 to 1 is ignored and the default 0.5 stays; both ends are accepted.
  struct Case {
    const char* name;
    const char* value;  // null: unset
    bool dithering, scanlines;
    float strength;
  } cases[] = {
      {"PSX_DITHERING", "0", false, false, 0.5f},   {"PSX_DITHERING", "", false, false, 0.5f},
      {"PSX_DITHERING", "false", true, false, 0.5f}, {"PSX_SCANLINES", "1", true, true, 0.5f},
      {"PSX_SCANLINE_STRENGTH", "1.5", true, false, 0.5f}, {"PSX_SCANLINE_STRENGTH", "-0.1", true, false, 0.5f},
      {"PSX_SCANLINE_STRENGTH", "0.0", true, false, 0.0f}, {"PSX_SCANLINE_STRENGTH", "1.0", true, false, 1.0f},
  };
  for (const Case& c : cases) {
    // Starts from the defaults, or an override taken over by the row before would still be in the
    // settings.
    host_runtime_settings_reset();
    setenv(c.name, c.value, 1);
    bring_up(0, 1);
    unsetenv(c.name);
    EXPECT_EQ(gpu_dithering_enabled() != 0, c.dithering) << c.name << "=" << c.value;
    EXPECT_EQ(host_runtime_settings().scanlines, c.scanlines) << c.name << "=" << c.value;
    EXPECT_FLOAT_EQ(host_runtime_settings().scanline_strength, c.strength) << c.name << "=" << c.value;
  }
}

TEST(RegionTiming, PalAndNtsc) {
  // 677376 * 50 and 564480 * 60 both make 33868800 cycles a second. NTSC therefore counts cycles
  // for an even 60 frames, while its pacing periods use 59.94. The last rows are not PAL, so the
  // globals are left with NTSC timing.
  struct Case {
    const char* region;
    uint32_t cycles;
    double period;
  } cases[] = {
      {"PAL", 677376, 20.0}, {"NTSC-J", 564480, 1000.0 / 59.94}, {"NTSC-U", 564480, 1000.0 / 59.94},
      {"", 564480, 1000.0 / 59.94},
  };
  for (const Case& c : cases) {
    host_apply_region_timing(c.region);
    EXPECT_EQ(vblank_cycles, c.cycles) << c.region;
    EXPECT_NEAR(pacing_period_ms, c.period, 1e-9) << c.region;
    EXPECT_NEAR(guest_period_ms, c.period, 1e-9) << c.region;
  }
}

}  // namespace
