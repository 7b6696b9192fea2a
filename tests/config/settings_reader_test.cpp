// settings.toml reader: the forgiving frame (missing, empty, broken files),
// the range and snapping rules of each value form, named values, and the
// per-player controller keys with their legacy and shared forms.
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "temp_dir.h"

using CorvaneV4::load_user_settings;
using CorvaneV4::SettingValue;
using CorvaneV4::UserSettings;

namespace {

// The directory is a local, so it lives until the return expression, and with it the whole load,
// is done. Each call reads a file of its own, and no case can see values left by another.
UserSettings read_text(const std::string& text) {
  TempDir dir;
  return load_user_settings(dir.write("settings.toml", text));
}

// The expected result for a file that cannot be used: defaults everywhere, with only the failure
// flag set. Tests compare the whole struct with it, so a single value kept from a half-read file
// makes them fail.
UserSettings broken() {
  UserSettings s;
  s.parse_failed = true;
  return s;
}

// Having no settings is not an error: an empty path, a missing file and an empty file all leave
// parse_failed at its default. Unknown sections, and unknown keys in a known section, are passed
// over in the same way.
TEST(SettingsReaderFrame, FilesThatGiveTheDefaults) {
  TempDir dir;
  EXPECT_EQ(load_user_settings(""), UserSettings{});
  EXPECT_EQ(load_user_settings(dir / "missing.toml"), UserSettings{});
  EXPECT_EQ(read_text(""), UserSettings{});
  EXPECT_EQ(read_text("# only a comment\n\n"), UserSettings{});
  EXPECT_EQ(read_text("[unknown]\nvolume = 5\n[audio]\nloudness = 3\n"), UserSettings{});
}

TEST(SettingsReaderFrame, UnreadableFilesAreBrokenWithDefaults) {
  // The syntax error comes after sections that read well: nothing is kept.
  EXPECT_EQ(read_text("[audio]\nvolume = 50\n[video\n"), broken());
  // The byte 0xFF can never occur in UTF-8, which TOML requires, so the file is refused although
  // its structure is well formed.
  EXPECT_EQ(read_text("[audio]\nvolume = 50\nname = \"\xff\"\n"), broken());

  TempDir dir;
  // Something does exist under the name, so a folder counts as broken, unlike the missing file in
  // the test above.
  std::filesystem::create_directory(dir / "settings.toml");
  EXPECT_EQ(load_user_settings(dir / "settings.toml"), broken());

  // Up to the limit a file reads; one byte more and it is broken, unread.
  const std::string head = "[audio]\nvolume = 50\n#";
  // The length comes out at exactly the limit: head is 21 bytes, the padding is the limit minus
  // 22, and the newline is the last one. The padding continues the comment opened by "#", so it
  // has no effect on the values.
  const std::string at_limit = head + std::string(CorvaneV4::kSettingsFileLimit - head.size() - 1, 'x') + "\n";
  EXPECT_EQ(read_text(at_limit).volume.value, 50);
  // The extra byte is a blank line, which is valid TOML, so only the size can be the cause of the
  // failure.
  EXPECT_EQ(read_text(at_limit + "\n"), broken());
}

TEST(SettingsReaderFrame, FileThatCannotBeReadIsBroken) {
  // Reading /proc/self/mem at offset 0 fails with EIO, for root as well.
  TempDir dir;
  // The open succeeds and the read is what fails. Taking away the file's permissions would not do,
  // since root can read it regardless. Procfs also reports a size of 0 here, so a reader that
  // trusted the size would take the file for an empty one and return plain defaults.
  std::filesystem::create_symlink("/proc/self/mem", dir / "settings.toml");
  std::string problem;
  EXPECT_EQ(load_user_settings(dir / "settings.toml", &problem), broken());
  EXPECT_EQ(problem, "cannot read " + (dir / "settings.toml").string() + ": Input/output error");
}

TEST(SettingsReaderFrame, SectionThatIsNotATableIsSkipped) {
  // The line `camera = 5` has to come before any header to be a top-level key. It gives a number,
  // and [[controller]] an array, where a table is expected; both are skipped without marking the
  // file broken, and [audio] after them is still read.
  UserSettings s = read_text("camera = 5\n[[controller]]\np1_mode = \"digital\"\n[audio]\nvolume = 7\n");
  EXPECT_FALSE(s.parse_failed);
  EXPECT_FALSE(s.camera_present);
  EXPECT_FALSE(s.player_mode.present[0]);
  EXPECT_EQ(s.volume, (SettingValue<int32_t>{true, 7}));
}

// One line per key and value: the member's flag and value afterwards.
struct IntCase {
  const char* text;
  // A pointer to member, so that one loop can check any integer setting through `.*c.member`.
  SettingValue<int32_t> UserSettings::*member;
  // The flag tells whether the file's value was taken, possibly after adjustment. When it is false
  // the number is the default: window_width = 639 gives {false, 1280}.
  SettingValue<int32_t> expected;
};

// Out-of-range input ends in one of two ways. Most settings refuse it and keep the default with
// the flag false, but fullscreen turns 7 or -1 into 0 and disc selected raises 0 or -4 to 1, both
// with the flag true. Where a bound matters the cases sit on both sides of it: 640 and 7680 pass
// for window_width, 639 and 7681 do not. A float such as 1920.0 is refused, not converted.
TEST(SettingsReaderRules, IntegerRanges) {
  const IntCase cases[] = {
      {"[video]\ndepth_view = -1", &UserSettings::depth_view, {false, 0}},
      {"[video]\ndepth_view = 4", &UserSettings::depth_view, {false, 0}},
      {"[video]\ndepth_view = 3", &UserSettings::depth_view, {true, 3}},
      {"[video]\nsupersampling = 0", &UserSettings::supersampling, {false, 1}},
      {"[video]\nsupersampling = 9", &UserSettings::supersampling, {false, 1}},
      {"[video]\nsupersampling = 8", &UserSettings::supersampling, {true, 8}},
      // int64 range: tested before narrowing, so 2^32 + 2 is not 2.
      {"[video]\nsupersampling = 4294967298", &UserSettings::supersampling, {false, 1}},
      {"[video]\nwindow_width = 639", &UserSettings::window_width, {false, 1280}},
      {"[video]\nwindow_width = 7681", &UserSettings::window_width, {false, 1280}},
      {"[video]\nwindow_width = 5120", &UserSettings::window_width, {true, 5120}},
      {"[video]\nwindow_width = 640", &UserSettings::window_width, {true, 640}},
      {"[video]\nwindow_width = 7680", &UserSettings::window_width, {true, 7680}},
      {"[video]\nwindow_width = 1920.0", &UserSettings::window_width, {false, 1280}},
      {"[video]\nantialiasing_factor = 3", &UserSettings::antialiasing_factor, {false, 4}},
      {"[video]\nantialiasing_factor = 16", &UserSettings::antialiasing_factor, {true, 16}},
      {"[video]\nanisotropic_filtering = 1", &UserSettings::anisotropic_filtering, {false, 0}},
      {"[video]\nanisotropic_filtering = 0", &UserSettings::anisotropic_filtering, {true, 0}},
      // int32: the low 32 bits as a signed number, so 2^32 + 30 is 30.
      {"[video]\nfps = 4294967326", &UserSettings::fps, {true, 30}},
      {"[video]\nfps = 45", &UserSettings::fps, {false, 30}},
      {"[video]\nfps = 59", &UserSettings::fps, {false, 30}},
      {"[video]\nfps = 240", &UserSettings::fps, {true, 240}},
      {"[video]\nfullscreen = 7", &UserSettings::fullscreen, {true, 0}},
      {"[video]\nfullscreen = -1", &UserSettings::fullscreen, {true, 0}},
      {"[video]\nfullscreen = 2", &UserSettings::fullscreen, {true, 2}},
      {"[video]\nframe_interpolation_fps = 60", &UserSettings::frame_interpolation_fps, {false, 0}},
      {"[video]\nframe_interpolation_fps = -5", &UserSettings::frame_interpolation_fps, {false, 0}},
      {"[video]\nframe_interpolation_fps = 0", &UserSettings::frame_interpolation_fps, {true, 0}},
      {"[video]\nframe_interpolation_fps = 90", &UserSettings::frame_interpolation_fps, {true, 90}},
      {"[video]\nframe_interpolation_fps = 144", &UserSettings::frame_interpolation_fps, {true, 144}},
      {"[video]\nbackdrop_stretch_percent = 101", &UserSettings::backdrop_stretch_percent, {false, 100}},
      {"[audio]\nvolume = 101", &UserSettings::volume, {false, 100}},
      {"[audio]\nvolume = -1", &UserSettings::volume, {false, 100}},
      {"[audio]\nvolume = 0", &UserSettings::volume, {true, 0}},
      {"[audio]\nfrequency = 22050", &UserSettings::frequency, {false, 44100}},
      {"[audio]\nfrequency = 32040", &UserSettings::frequency, {true, 32040}},
      {"[hotkeys]\nrewind_pad = 2098152", &UserSettings::rewind_pad, {false, 1272}},
      {"[hotkeys]\nrewind_pad = 0", &UserSettings::rewind_pad, {true, 0}},
      {"[hotkeys]\nfast_forward_toggle_pad = 2098151", &UserSettings::fast_forward_toggle_pad, {true, 2098151}},
      {"[disc]\nselected = 0", &UserSettings::disc_selected, {true, 1}},
      {"[disc]\nselected = -4", &UserSettings::disc_selected, {true, 1}},
      {"[disc]\nselected = 3", &UserSettings::disc_selected, {true, 3}},
      {"[lumetta_timing]\nextra_late = 61", &UserSettings::timing_extra_late, {false, 0}},
      {"[lumetta_timing]\nextra_early = 60", &UserSettings::timing_extra_early, {true, 60}},
      {"[controller]\ndeadzone = 40000", &UserSettings::deadzone, {false, 3277}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text).*c.member, c.expected) << c.text;
}

// Any integer is accepted here and moved to a step, so the flag is true throughout. For
// rewind_interval, 13 is one away from 12 and two from 15 and becomes 12, while 14 becomes 15; 6
// lies midway between 4 and 8 and takes 4. The case -2147483648 needs distances wider than 32
// bits, because 50 minus that number overflows an int32.
TEST(SettingsReaderRules, RewindValuesSnapToTheNearestStep) {
  const IntCase cases[] = {
      {"[video]\nrewind_depth = 75", &UserSettings::rewind_depth, {true, 50}},  // tie: the smaller
      {"[video]\nrewind_depth = 125", &UserSettings::rewind_depth, {true, 100}},
      {"[video]\nrewind_depth = 176", &UserSettings::rewind_depth, {true, 200}},
      {"[video]\nrewind_depth = 0", &UserSettings::rewind_depth, {true, 50}},
      {"[video]\nrewind_depth = -30", &UserSettings::rewind_depth, {true, 50}},
      {"[video]\nrewind_depth = 1000", &UserSettings::rewind_depth, {true, 200}},
      {"[video]\nrewind_depth = -2147483648", &UserSettings::rewind_depth, {true, 50}},
      {"[video]\nrewind_interval = 2", &UserSettings::rewind_interval, {true, 1}},
      {"[video]\nrewind_interval = 6", &UserSettings::rewind_interval, {true, 4}},
      {"[video]\nrewind_interval = 10", &UserSettings::rewind_interval, {true, 8}},
      {"[video]\nrewind_interval = 13", &UserSettings::rewind_interval, {true, 12}},
      {"[video]\nrewind_interval = 14", &UserSettings::rewind_interval, {true, 15}},
      {"[video]\nrewind_interval = 0", &UserSettings::rewind_interval, {true, 1}},
      {"[video]\nrewind_interval = 100", &UserSettings::rewind_interval, {true, 15}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text).*c.member, c.expected) << c.text;
}

// These names match only in their exact lower-case spelling, so "OpenGL" and "Adaptive" are
// refused, unlike the timing and controller modes tested further down. Several spellings may share
// a number: "off" and "immediate" both give 0 for vsync. Antialiasing also takes a boolean, but
// not a bare number.
TEST(SettingsReaderRules, NamedValues) {
  const IntCase cases[] = {
      {"[video]\nrenderer = \"OpenGL\"", &UserSettings::renderer, {false, 1}},
      {"[video]\nrenderer = \"vulkan\"", &UserSettings::renderer, {true, 2}},
      {"[video]\nrenderer = \"software\"", &UserSettings::renderer, {true, 0}},
      {"[video]\nrenderer = 2", &UserSettings::renderer, {false, 1}},
      {"[video]\nantialiasing = true", &UserSettings::antialiasing, {true, 1}},
      {"[video]\nantialiasing = false", &UserSettings::antialiasing, {true, 0}},
      {"[video]\nantialiasing = \"SMAA\"", &UserSettings::antialiasing, {false, 1}},
      {"[video]\nantialiasing = \"ssaa\"", &UserSettings::antialiasing, {true, 5}},
      {"[video]\nantialiasing = 2", &UserSettings::antialiasing, {false, 1}},
      {"[video]\ntexture_filtering = \"bilinear\"", &UserSettings::texture_filtering, {true, 1}},
      {"[video]\nsprite_filtering = \"linear\"", &UserSettings::sprite_filtering, {false, 0}},
      {"[video]\ncrt_filter = \"trinitron\"", &UserSettings::crt_filter, {true, 3}},
      {"[video]\ncrt_filter = \"pvm\"", &UserSettings::crt_filter, {false, 0}},
      {"[video]\nvsync = \"vsync\"", &UserSettings::vsync, {true, 1}},
      {"[video]\nvsync = \"off\"", &UserSettings::vsync, {true, 0}},
      {"[video]\nvsync = \"immediate\"", &UserSettings::vsync, {true, 0}},
      {"[video]\nvsync = \"adaptive\"", &UserSettings::vsync, {true, -1}},
      {"[video]\nvsync = \"Adaptive\"", &UserSettings::vsync, {false, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text).*c.member, c.expected) << c.text;
}

// Being well formed is not enough: 5:4 and 1:1 parse as ratios and are still refused. Text after
// the second number or a missing side is refused as well, and the value then stays at the default
// 4:3.
TEST(SettingsReaderRules, AspectRatio) {
  struct Case {
    const char* text;
    bool present;
    std::pair<int32_t, int32_t> value;
  } cases[] = {
      {"16:9", true, {16, 9}}, {"21:9", true, {21, 9}}, {"32:9", true, {32, 9}},
      {"5:4", false, {4, 3}},  {"1:1", false, {4, 3}},  {"16:9x", false, {4, 3}},
      {"100:9", false, {4, 3}}, {":9", false, {4, 3}},  {"16:", false, {4, 3}},
  };
  for (const auto& c : cases) {
    UserSettings s = read_text(std::string("[video]\naspect_ratio = \"") + c.text + "\"");
    EXPECT_EQ(s.aspect_ratio, (SettingValue<std::pair<int32_t, int32_t>>{c.present, c.value})) << c.text;
  }
}

// The camera floats have no flag of their own, so a refused value shows only as the default still
// being in place. NaN compares false with both bounds, so a test for "below or above" would let it
// through; the range check has to ask whether the value lies inside.
TEST(SettingsReaderRules, FloatsNeedAFloatAndARange) {
  struct Case {
    const char* text;
    float UserSettings::*member;
    float expected;
  } camera[] = {
      {"fly_speed = 32", &UserSettings::camera_fly_speed, 32.0f},  // an integer is a type error
      {"fly_speed = 100.0", &UserSettings::camera_fly_speed, 100.0f},
      {"fly_speed = 0.5", &UserSettings::camera_fly_speed, 32.0f},
      {"fly_speed = nan", &UserSettings::camera_fly_speed, 32.0f},
      {"wheel_step = 600.0", &UserSettings::camera_wheel_step, 64.0f},
      {"rotation_speed = 0.0", &UserSettings::camera_rotation_speed, 0.0f},
      {"look_sensitivity = 0.0004", &UserSettings::camera_look_sensitivity, 0.005f},
      {"pan_factor = 0.01", &UserSettings::camera_pan_factor, 0.01f},
  };
  for (const auto& c : camera) {
    UserSettings s = read_text(std::string("[camera]\n") + c.text);
    // Set by the table alone, even when the one key in it was refused.
    EXPECT_TRUE(s.camera_present);
    EXPECT_EQ(s.*c.member, c.expected) << c.text;
  }

  // Unlike the camera values, a strength outside 0 to 1 is clamped and kept: 1.5 becomes 1.0 with
  // the flag true. An integer or NaN is still refused and leaves 0.5; NaN needs its own test,
  // because clamping does not remove it.
  struct StrengthCase {
    const char* text;
    SettingValue<double> expected;
  } strength[] = {
      {"1.5", {true, 1.0}}, {"-0.2", {true, 0.0}}, {"0.25", {true, 0.25}},
      {"1", {false, 0.5}},  {"nan", {false, 0.5}},
  };
  for (const auto& c : strength)
    EXPECT_EQ(read_text(std::string("[video]\nscanline_strength = ") + c.text).scanline_strength, c.expected)
        << c.text;
}

TEST(SettingsReaderRules, EmptyCameraTableChangesNoValue) {
  UserSettings expected;
  expected.camera_present = true;
  EXPECT_EQ(read_text("[camera]\n"), expected);
}

// An empty string counts as not set, so it cannot blank out a name, a path or the language. Other
// text is kept as written, including a relative card path.
TEST(SettingsReaderRules, StringsAndPaths) {
  EXPECT_FALSE(read_text("[netplay]\nplayer_name = \"\"").player_name.present);
  EXPECT_EQ(read_text("[netplay]\nlobby_url = \"wss://x\"").lobby_url, (SettingValue<std::string>{true, "wss://x"}));
  EXPECT_FALSE(read_text("[bios]\npath = \"\"").bios_path.present);
  EXPECT_EQ(read_text("[memcard]\ncard2 = \"cards/b.mcd\"").memcard_card2.value, "cards/b.mcd");
  EXPECT_FALSE(read_text("[localization]\nlanguage = \"\"").language.present);

  // The mode is matched without regard to case and stored in lower case, so code that uses it can
  // compare with "easy" directly. An unknown mode is refused.
  EXPECT_EQ(read_text("[lumetta_timing]\nmode = \"EaSy\"").timing_mode, (SettingValue<std::string>{true, "easy"}));
  EXPECT_FALSE(read_text("[lumetta_timing]\nmode = \"hard\"").timing_mode.present);
}

// Players are numbered from 1 in the keys and from 0 in the arrays, so p3_mode lands in [2]. The
// older switch p1_analog = false sets mode 2 and marks the player as present, just as a mode key
// would.
TEST(SettingsReaderController, ModesAndLegacySwitch) {
  UserSettings a = read_text("[controller]\np1_analog = false\n");
  EXPECT_TRUE(a.player_mode.present[0]);
  EXPECT_EQ(a.player_mode.value[0], 2);

  // The two keys disagree on purpose: the switch alone would give 2, so the 1 shows that p1_mode
  // wins.
  UserSettings b = read_text("[controller]\np1_mode = \"analog\"\np1_analog = false\n");
  EXPECT_EQ(b.player_mode.value[0], 1);

  // "joystick" and "hybrid" both end up as mode 1, and case is ignored. Player 1 has no key here
  // and must stay unset.
  UserSettings c = read_text("[controller]\np3_mode = \"joystick\"\np2_mode = \"DIGITAL\"\np4_mode = \"Hybrid\"\n");
  EXPECT_TRUE(c.player_mode.present[2]);
  EXPECT_EQ(c.player_mode.value[2], 1);
  EXPECT_EQ(c.player_mode.value[1], 2);
  EXPECT_EQ(c.player_mode.value[3], 1);
  EXPECT_FALSE(c.player_mode.present[0]);

  // An empty device name is treated as absent and leaves the default "none".
  UserSettings d = read_text("[controller]\np2_device = \"pad:0\"\np3_device = \"\"\n");
  EXPECT_TRUE(d.player_device.present[1]);
  EXPECT_EQ(d.player_device.value[1], "pad:0");
  EXPECT_FALSE(d.player_device.present[2]);
  EXPECT_EQ(d.player_device.value[2], "none");
}

TEST(SettingsReaderController, SharedDeadzoneFillsPlayersWithoutTheirOwn) {
  UserSettings s = read_text("[controller]\ndeadzone = 5000\np2_deadzone = 100\np5_deadzone = 40000\n");
  EXPECT_EQ(s.deadzone, (SettingValue<int32_t>{true, 5000}));
  // Player 2 keeps its own 100. Player 5 asks for 40000, which is out of range, so it falls back
  // to the shared 5000 just like the players with no key, and is marked present too.
  const int32_t expected[] = {5000, 100, 5000, 5000, 5000};
  for (int p = 0; p < 5; ++p) {
    EXPECT_TRUE(s.player_deadzone.present[p]) << p;
    EXPECT_EQ(s.player_deadzone.value[p], expected[p]) << p;
  }

  // A refused shared value is not handed on: with 40000 out of range and no keys of their own, all
  // five players stay unset.
  UserSettings none = read_text("[controller]\ndeadzone = 40000\n");
  for (int p = 0; p < 5; ++p) EXPECT_FALSE(none.player_deadzone.present[p]) << p;
}

}  // namespace
