// settings.toml writer: the exact layout for an empty and a full record, the
// round trip through the reader, value forms (names, floats, escaped strings,
// paths), the [controller] dead-zone rule, and the crash-safe replacement of
// the file together with setting a broken file aside.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/user_settings.h"
#include "temp_dir.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {

// Checks the settings writer by building records in memory and comparing the text from
// format_user_settings with literals, either whole or by searching for a run of lines. A field
// that was never set leaves no line in the output, so a test calls set() on just the fields it
// wants to see. Tests of the file itself save into a fresh TempDir and load again, which puts
// writer and reader under the same check. The last tests follow a file that cannot be loaded: load
// reports parse_failed, set_aside_settings_file moves it to a free name, and a new save takes its
// place.
const char* const kHead =
    "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

// Every key present, none at its default.
UserSettings full_record() {
  UserSettings s;
  // The camera fields are plain members without a flag each; this one flag stands for the whole
  // [camera] table.
  s.camera_present = true;
  s.camera_enabled = true;
  s.camera_fly_keys = s.camera_capture_input = s.camera_mouse_look = false;
  s.camera_invert_y = true;
  s.camera_wheel_dolly = s.camera_pan = false;
  s.camera_fly_speed = 100.0f;
  s.camera_rotation_speed = 0.25f;
  s.camera_look_sensitivity = 0.01f;
  s.camera_wheel_step = 128.0f;
  s.camera_pan_factor = 0.005f;
  s.z_buffer.set(false);
  s.texture_mipmaps.set(true);
  s.wireframe.set(true);
  s.depth_view.set(2);
  s.backdrop_stretch.set(true);
  s.backdrop_stretch_percent.set(80);
  s.hd_texture_replacements.set(false);
  s.menu_bar_visible.set(false);
  // Choices are held as numbers and written as names, and the name depends on the field: 2 becomes
  // "vulkan" here, "smaa" for antialiasing and "composite" for crt_filter. fullscreen stays a
  // number in the file.
  s.renderer.set(2);
  s.supersampling.set(4);
  s.window_width.set(1920);
  s.antialiasing.set(2);
  s.antialiasing_factor.set(8);
  s.texture_filtering.set(1);
  s.sprite_filtering.set(0);
  s.anisotropic_filtering.set(16);
  s.geometry_correction.set(true);
  s.perspective_texturing.set(true);
  s.dithering.set(false);
  s.crt_filter.set(2);
  s.scanlines.set(true);
  s.scanline_strength.set(0.25);
  s.auto_skip_fmv.set(true);
  s.fast_map_load.set(false);
  s.fast_boot.set(true);
  s.bios_hle.set(true);
  s.fullscreen.set(1);
  s.low_latency_input.set(false);
  s.vsync.set(-1);
  s.fps.set(60);
  s.frame_interpolation.set(true);
  s.frame_interpolation_fps.set(120);
  s.skip_launcher.set(true);
  s.player_name.set("Ann \"A\" Lee");
  s.lobby_url.set("wss://lobby.example/x");
  s.aspect_ratio.set({16, 9});
  s.adaptive_view.set(true);
  s.rewind.set(true);
  s.rewind_depth.set(100);
  s.rewind_interval.set(4);
  s.rewind_pad.set(1000);
  s.fast_forward_pad.set(2000);
  s.fast_forward_toggle_pad.set(3000);
  s.spu_hq.set(true);
  s.volume.set(80);
  s.frequency.set(48000);
  s.bios_path.set("/games/bios/SCPH1001.BIN");
  s.disc_path.set("/games/disc.cue");
  s.disc_selected.set(2);
  s.memcard_dir.set("/saves");
  s.memcard_card1.set("/saves/a.mcd");
  s.memcard_card2.set("/saves/b.mcd");
  s.memcard_enable1.set(true);
  s.memcard_enable2.set(false);
  const char* devices[] = {"keyboard", "pad:1", "pad:2", "pad:3", "pad:4"};
  for (int p = 0; p < 5; ++p) {
    // The index is zero-based while the keys count from one, so p = 0 fills the p1_ lines. Mode 2
    // is written as "digital" and 1 as "analog", which gives players 1, 3 and 5 "digital"; the
    // dead zones run from 1000 to 5000, so a value written under the wrong player shows.
    s.player_device.set(p, devices[p]);
    s.player_mode.set(p, p % 2 == 0 ? 2 : 1);
    s.player_deadzone.set(p, 1000 * (p + 1));
  }
  s.deadzone.set(1000);  // equal to player 1's, which the writer writes here
  s.multitap.set(false);
  s.multitap_analog.set(false);
  s.language.set("fr");
  s.timing_mode.set("custom");
  s.timing_extra_early.set(5);
  s.timing_extra_late.set(7);
  return s;
}

// The expected text after kHead, compared byte for byte, so the padding before the equals signs
// and the order of keys count too. That order is the writer's, not the order of the calls in
// full_record: spu_hq follows frequency, and the shared deadzone comes after the multitap keys.
// Floats carry six significant digits with trailing zeros kept, as in 100.000, 0.250000 and
// 0.00500000.
const char* const kFullText =
    "[video]\n"
    "z_buffer = false\n"
    "texture_mipmaps = true\n"
    "wireframe = true\n"
    "depth_view = 2\n"
    "backdrop_stretch = true\n"
    "backdrop_stretch_percent = 80\n"
    "hd_texture_replacements = false\n"
    "menu_bar_visible = false\n"
    "renderer          = \"vulkan\"\n"
    "supersampling     = 4\n"
    "window_width      = 1920\n"
    "antialiasing      = \"smaa\"\n"
    "antialiasing_factor = 8\n"
    "texture_filtering = \"bilinear\"\n"
    "sprite_filtering  = \"nearest\"\n"
    "anisotropic_filtering = 16\n"
    "geometry_correction   = true\n"
    "perspective_texturing = true\n"
    "dithering             = false\n"
    "crt_filter        = \"composite\"\n"
    "scanlines         = true\n"
    "scanline_strength = 0.250000\n"
    "auto_skip_fmv     = true\n"
    "fast_map_load     = false\n"
    "fast_boot         = true\n"
    "bios_hle          = true\n"
    "fullscreen        = 1\n"
    "low_latency_input = false\n"
    "vsync             = \"adaptive\"\n"
    "fps               = 60\n"
    "frame_interpolation = true\n"
    "frame_interpolation_fps = 120\n"
    "aspect_ratio      = \"16:9\"\n"
    "adaptive_view     = true\n"
    "rewind            = true\n"
    "rewind_depth      = 100\n"
    "rewind_interval   = 4\n"
    "\n[camera]\n"
    "enabled = true\n"
    "fly_keys = false\n"
    "capture_input = false\n"
    "mouse_look = false\n"
    "invert_y = true\n"
    "wheel_dolly = false\n"
    "pan = false\n"
    "fly_speed = 100.000\n"
    "rotation_speed = 0.250000\n"
    "look_sensitivity = 0.0100000\n"
    "wheel_step = 128.000\n"
    "pan_factor = 0.00500000\n"
    "\n[audio]\n"
    "volume = 80\n"
    "frequency = 48000\n"
    "spu_hq = true\n"
    "\n[hotkeys]\n"
    "rewind_pad = 1000\n"
    "fast_forward_pad = 2000\n"
    "fast_forward_toggle_pad = 3000\n"
    "\n[launcher]\n"
    "skip_launcher = true\n"
    "\n[netplay]\n"
    "player_name = \"Ann \\\"A\\\" Lee\"\n"
    "lobby_url = \"wss://lobby.example/x\"\n"
    "\n[bios]\n"
    "path = \"/games/bios/SCPH1001.BIN\"\n"
    "\n[disc]\n"
    "path = \"/games/disc.cue\"\n"
    "selected = 2\n"
    "\n[memcard]\n"
    "dir     = \"/saves\"\n"
    "card1   = \"/saves/a.mcd\"\n"
    "card2   = \"/saves/b.mcd\"\n"
    "enable1 = true\n"
    "enable2 = false\n"
    "\n[controller]\n"
    "p1_device = \"keyboard\"\n"
    "p1_mode   = \"digital\"\n"
    "p1_deadzone = 1000\n"
    "p2_device = \"pad:1\"\n"
    "p2_mode   = \"analog\"\n"
    "p2_deadzone = 2000\n"
    "p3_device = \"pad:2\"\n"
    "p3_mode   = \"digital\"\n"
    "p3_deadzone = 3000\n"
    "p4_device = \"pad:3\"\n"
    "p4_mode   = \"analog\"\n"
    "p4_deadzone = 4000\n"
    "p5_device = \"pad:4\"\n"
    "p5_mode   = \"digital\"\n"
    "p5_deadzone = 5000\n"
    "multitap  = false\n"
    "multitap_analog = false\n"
    "deadzone  = 1000\n"
    "\n[localization]\n"
    "language = \"fr\"\n"
    "\n[lumetta_timing]\n"
    "mode = \"custom\"\n"
    "extra_early = 5\n"
    "extra_late = 7\n";

TEST(SettingsWriter, ExactLayout) {
  // An empty record still gets the [video] and [audio] headers; the other tables appear when they
  // have something to hold. The blank line belongs to the header that follows it, so the text ends
  // right after [audio].
  EXPECT_EQ(format_user_settings(UserSettings{}), std::string(kHead) + "[video]\n\n[audio]\n");
  EXPECT_EQ(format_user_settings(full_record()), std::string(kHead) + kFullText);
}

TEST(SettingsWriter, EveryKeyRoundTrips) {
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir / "settings.toml", full_record()));
  // Whole-record equality holds because full_record picks values that survive their text form:
  // numbers with a name, floats that fit in six digits, and a shared dead zone equal to player
  // 1's.
  EXPECT_EQ(load_user_settings(dir / "settings.toml"), full_record());
}

TEST(SettingsWriter, CameraTableIsWrittenWhole) {
  TempDir dir;
  // One key in the file is enough to mark the camera table as present. The keys left out take
  // their defaults on load, and the save then spells them all out.
  auto p = dir.write("settings.toml", "[camera]\nenabled = true\n");
  std::string text = format_user_settings(load_user_settings(p));
  // The search text runs from the blank line before [camera] to the [audio] header, so an extra,
  // missing or reordered camera key breaks the match.
  EXPECT_NE(text.find("\n[camera]\nenabled = true\nfly_keys = true\ncapture_input = true\nmouse_look = true\n"
                      "invert_y = false\nwheel_dolly = true\npan = true\nfly_speed = 32.0000\n"
                      "rotation_speed = 0.0500000\nlook_sensitivity = 0.00500000\nwheel_step = 64.0000\n"
                      "pan_factor = 0.00200000\n\n[audio]\n"),
            std::string::npos)
      << text;
}

TEST(SettingsWriter, NamesForValuesWithoutOne) {
  // A number without a name must still give a line the reader can use, so each field has a
  // fallback: renderer 7 becomes "software", antialiasing 9 "off", texture_filtering -3
  // "bilinear", crt_filter 4 "raw" and vsync 5 "on". The vsync rows for -1 and 0 do have names and
  // show that the fallback leaves them alone.
  struct Case {
    // A pointer to member lets one loop set a different field for each row.
    SettingValue<int32_t> UserSettings::*member;
    int32_t value;
    const char* line;
  } cases[] = {
      {&UserSettings::renderer, 7, "renderer          = \"software\"\n"},
      {&UserSettings::antialiasing, 9, "antialiasing      = \"off\"\n"},
      {&UserSettings::texture_filtering, -3, "texture_filtering = \"bilinear\"\n"},
      {&UserSettings::crt_filter, 4, "crt_filter        = \"raw\"\n"},
      {&UserSettings::vsync, 5, "vsync             = \"on\"\n"},
      {&UserSettings::vsync, -1, "vsync             = \"adaptive\"\n"},
      {&UserSettings::vsync, 0, "vsync             = \"immediate\"\n"},
  };
  for (const auto& c : cases) {
    // A fresh record for each row keeps earlier values out, so the expected text can be the
    // complete output with a single line under [video].
    UserSettings s;
    (s.*c.member).set(c.value);
    EXPECT_EQ(format_user_settings(s), std::string(kHead) + "[video]\n" + c.line + "\n[audio]\n") << c.line;
  }
}

TEST(SettingsWriter, DeadzoneLineFollowsPlayerOne) {
  UserSettings s;
  s.player_deadzone.set(0, 100);
  // Player 1's value wins over the shared one: with 100 and 5000 set, both lines say 100 and the
  // 5000 is not written.
  s.deadzone.set(5000);
  std::string text = format_user_settings(s);
  EXPECT_NE(text.find("[controller]\np1_deadzone = 100\ndeadzone  = 100\n"), std::string::npos) << text;

  // Only player 1's own dead zone set: the others read it back through the
  // shared line, each with its flag set.
  UserSettings one;
  one.player_deadzone.set(0, 700);
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir / "settings.toml", one));
  UserSettings back = load_user_settings(dir / "settings.toml");
  for (int p = 0; p < 5; ++p) {
    // Players 2 to 5 had no dead zone of their own before the save, so the reloaded record holds
    // more than the one saved. That is why the fields are checked one by one here.
    EXPECT_TRUE(back.player_deadzone.present[p]) << p;
    EXPECT_EQ(back.player_deadzone.value[p], 700) << p;
  }
}

TEST(SettingsWriter, EmptyNetplayTextsWriteNoTable) {
  UserSettings s;
  // The field is set, but empty text counts as nothing to write, and a table with no lines loses
  // its header too. A false flag is different: enable2 = false has its line in kFullText.
  s.player_name.set("");
  EXPECT_EQ(format_user_settings(s).find("[netplay]"), std::string::npos);
}

TEST(SettingsWriter, TextValuesReadBackOrStayReadable) {
  struct Case {
    std::string written;
    // Differs from the written text just where the bytes are not valid UTF-8. Each bad byte
    // becomes one U+FFFD: the lone E9 gives one, and the cut-off pair E2 82 gives two.
    std::string read_back;
  } cases[] = {
      {"say \"hi\" \\o/", "say \"hi\" \\o/"},
      {"line\nbreak\rand\ttab", "line\nbreak\rand\ttab"},
      {std::string("bell\x07nul", 8) + std::string(1, '\0') + "del\x7f", ""},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"latin1 caf\xe9", "latin1 caf\xef\xbf\xbd"},  // not UTF-8: U+FFFD keeps the file TOML
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
  };
  // This row holds a zero byte, which would end a plain string literal early. Its text is
  // therefore pieced together once and copied here.
  cases[2].read_back = cases[2].written;
  for (const auto& c : cases) {
    UserSettings s;
    s.player_name.set(c.written);
    // The same text also goes through a path value. The first row ends in a slash, and since
    // fs::path compares element by element, losing that slash would make the check below fail.
    s.memcard_dir.set(fs::path("/m/" + c.written));
    TempDir dir;
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    UserSettings back = load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(back.parse_failed) << c.written;
    EXPECT_EQ(back.player_name.value, c.read_back) << c.written;
    EXPECT_EQ(back.memcard_dir.value, fs::path("/m/" + c.read_back)) << c.written;
  }
}

TEST(SettingsWriter, PathsAndFloatsInTheirWrittenForm) {
  UserSettings s;
  // Runs of slashes are written as one, while the bare root below has to stay "/".
  s.memcard_dir.set(fs::path("/home//me///cards"));
  s.bios_path.set(fs::path("/"));
  // A whole number shows that the decimal point is kept: a bare 1 would be an integer in TOML, not
  // a float.
  s.scanline_strength.set(1.0);
  std::string text = format_user_settings(s);
  EXPECT_NE(text.find("dir     = \"/home/me/cards\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[bios]\npath = \"/\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("scanline_strength = 1.00000\n"), std::string::npos) << text;

  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
  EXPECT_EQ(load_user_settings(dir / "settings.toml").scanline_strength, (SettingValue<double>{true, 1.0}));
}

TEST(SettingsFile, SaveCreatesFoldersAndReplacesWhole) {
  TempDir dir;
  fs::path p = dir / "new/deeper/settings.toml";
  UserSettings s;
  s.volume.set(40);
  ASSERT_TRUE(save_user_settings(p, s));
  EXPECT_EQ(load_user_settings(p).volume.value, 40);

  // A longer old file is replaced, not overwritten in part, and no temporary
  // file stays behind.
  fs::path q = dir.write("settings.toml", std::string(10000, '#') + "\n");
  ASSERT_TRUE(save_user_settings(q, s));
  // Compared as bytes because a leftover tail of '#' characters would read as a TOML comment, and
  // loading the file would not reveal it.
  EXPECT_EQ(read_file(q), format_user_settings(s));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // new/, settings.toml
}

TEST(SettingsFile, SaveKeepsLinkAndPermissions) {
  TempDir dir;
  fs::path real = dir.write("dotfiles/settings.toml", "[audio]\nvolume = 1\n");
  // Owner-only access is narrower than what a new file usually gets, so a replacement that did not
  // carry the old mode over would show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::path link = dir / "settings.toml";
  fs::create_symlink(real, link);
  UserSettings s;
  s.volume.set(60);
  ASSERT_TRUE(save_user_settings(link, s));
  // The link must survive and its target must receive the new text; replacing the link itself
  // would leave the real file at volume 1.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(load_user_settings(real).volume.value, 60);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SettingsFile, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  UserSettings s;
  s.volume.set(60);
  fs::create_directory(dir / "settings.toml");  // a directory cannot be replaced by a file
  EXPECT_FALSE(save_user_settings(dir / "settings.toml", s));
  EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));

  dir.write("plain", "x");
  EXPECT_FALSE(save_user_settings(dir / "plain/settings.toml", s));  // parent is a file
  EXPECT_EQ(read_file(dir / "plain"), "x");
  // An empty path is reported as a failure like the others, not thrown.
  EXPECT_FALSE(save_user_settings("", s));
}

TEST(SettingsFile, BrokenFileIsSetAsideAndAFreshOneWritten) {
  struct Case {
    const char* name;
    bool directory;
    std::string broken_text;
  } cases[] = {
      {"malformed", false, "[video]\nrenderer = \"opengl\"\n[audio\n"},
      {"directory", true, ""},
      // Texts on which the TOML library's own error recovery never ends.
      {"bad byte in a comment", false, "# caf\xE9\n# more\n[video]\n"},
      {"pair inside a broken array", false, "e=[[\"\"[\n\"\"[=\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir / "settings.toml";
    const std::string& broken_text = c.broken_text;
    if (c.directory)
      fs::create_directory(p);
    else
      dir.write("settings.toml", broken_text);
    // Takes the first backup name in advance, so each case has to move on to ".bad.1".
    dir.write("settings.toml.bad", "older broken file");

    UserSettings s = load_user_settings(p);
    // A directory at the path counts as a failed parse too, not as a missing file.
    ASSERT_TRUE(s.parse_failed) << c.name;
    SettingsSetAside r = set_aside_settings_file(p);
    EXPECT_TRUE(r.moved) << c.name;
    // The older copy keeps its name and its text; this one takes the next.
    EXPECT_EQ(r.kept_at, dir / "settings.toml.bad.1");
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), "older broken file") << c.name;
    // A directory has no text to compare; for it, the moved flag and the new name are the
    // evidence.
    if (!c.directory) {
      EXPECT_EQ(read_file(r.kept_at), broken_text);
    }
    EXPECT_NE(settings_ignored_message(r, "why").find("The broken file was preserved as:\n" + r.kept_at.string() + "\n\n"),
              std::string::npos);

    s.parse_failed = false;
    s.volume.set(10);
    // Saving to the same path works because the broken entry has been moved away. In the directory
    // case it would otherwise fail, as in FailedSaveLeavesTheOldFile.
    ASSERT_TRUE(save_user_settings(p, s)) << c.name;
    EXPECT_EQ(load_user_settings(p).volume.value, 10);
  }
}

TEST(SettingsFile, EverySetAsideCopyIsKept) {
  TempDir dir;
  const fs::path p = dir / "settings.toml";
  // A gap in the numbers is filled; a directory holding a name counts as taken.
  dir.write("settings.toml.bad", "first");
  fs::create_directory(dir / "settings.toml.bad.1");
  dir.write("settings.toml.bad.3", "fourth");
  // The lowest free name is taken each time. With ".bad", ".bad.1" and ".bad.3" in use, the first
  // call gets 2, the second skips 3 and gets 4, and the third gets 5.
  const char* want[] = {"settings.toml.bad.2", "settings.toml.bad.4", "settings.toml.bad.5"};
  for (const char* name : want) {
    // The file's text is the name it should end up under, so reading it back proves which file
    // went where.
    dir.write("settings.toml", name);
    const SettingsSetAside r = set_aside_settings_file(p);
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(r.kept_at, dir / name);
    EXPECT_EQ(read_file(dir / name), name);
  }
  EXPECT_EQ(read_file(dir / "settings.toml.bad"), "first");
  EXPECT_TRUE(fs::is_directory(dir / "settings.toml.bad.1"));
  EXPECT_EQ(read_file(dir / "settings.toml.bad.3"), "fourth");
}

TEST(SettingsFile, SetAsideThatFailsSaysWhereTheFileIs) {
  TempDir dir;
  // Nothing exists at this path, so the move cannot succeed. The result still carries the original
  // path, which the message prints as the place where the file was left.
  SettingsSetAside r = set_aside_settings_file(dir / "absent.toml");
  EXPECT_FALSE(r.moved);
  // The opening words say settings.toml whatever the file is called; the real name appears in the
  // reason and the path.
  EXPECT_EQ(settings_ignored_message(r, "absent.toml is a folder"),
            "settings.toml could not be read, so ALL settings in it were ignored this run (renderer, "
            "BIOS/disc paths, everything).\n\nReason: absent.toml is a folder\n\nThe broken file was left at:\n" +
                (dir / "absent.toml").string() +
                "\n\nFix the file and restore it, or set your options again from the launcher (a "
                "fresh settings.toml will be written).");
}

}  // namespace
