// The bind store: the line-keeping ini writer, the hotkey map of config.ini,
// the key and pad label rules, and the dispatch of loads, labels and edits
// by platform code, with the leftovers of killed writes removed at the load.
#include <SDL3/SDL.h>

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "launcher/binds/bind_fixtures.h"
#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/ini_kv_write.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_profiles.h"

namespace {

using binds_test::BindsTest;

// Checks each edit of the bind store from two sides, the label in the launcher model and the text
// in the file. A test loads a platform, calls a setter and reads one or both back; a further load
// shows what the next start would see. The stores live outside the model and survive a load, so a
// test that needs fresh ones has to forget them. Each load frees the model before it, so a pointer
// from an earlier load must not be used again. The binding calls count players from 1, the model's
// arrays from 0.
class BindStore : public BindsTest {
 protected:
  // A model of a platform code (null: no platform), loaded with the files
  // of the scratch folder.
  LauncherModel* load(const char* code, const char* keybinds = "keybinds.ini") {
    model_ = std::make_unique<LauncherModel>();
    memset(model_.get(), 0, sizeof(LauncherModel));
    profile_ = LauncherPlatformProfile{};
    profile_.code = code;
    if (code) model_->platform_info = &profile_;
    config_ = path("config.ini");
    keybinds_ = path(keybinds);
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    testing::internal::GetCapturedStdout();
    return model_.get();
  }
  LauncherModel* model() { return model_.get(); }

 private:
  std::unique_ptr<LauncherModel> model_;
  LauncherPlatformProfile profile_{};
  std::string config_, keybinds_;
};

TEST_F(BindStore, IniWriter) {
  // Section and key names match in any case, and a rewritten line takes the caller's spelling and
  // loses its indent: "  pause  = P" becomes "Pause = Shift+P". A null value leaves "Reset = "
  // with its trailing space. A new key goes above the empty lines that end its section, so the gap
  // before the next header stays.
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"no file", nullptr, "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
      {"no section: appended after an empty line", "[Video]\nscale = 2", "KeyMap", "Reset", "Ctrl+R",
       "[Video]\nscale = 2\n\n[KeyMap]\nReset = Ctrl+R\n"},
      {"no empty line after an empty last line", "[Video]\n\n", "KeyMap", "Reset", "Ctrl+R",
       "[Video]\n\n[KeyMap]\nReset = Ctrl+R\n"},
      {"a commented entry becomes active in place", "[keymap]\n# Pause = P\nTurbo = Tab\n", "KeyMap", "Pause",
       "Shift+P", "[keymap]\nPause = Shift+P\nTurbo = Tab\n"},
      {"the active entry wins over a comment", "[KeyMap]\n#Pause=P\n  pause  = P\n", "KeyMap", "Pause", "Shift+P",
       "[KeyMap]\n#Pause=P\nPause = Shift+P\n"},
      {"CRLF becomes LF", "a = 1\r\n[KeyMap]\r\nReset = X\r\n[Other]\r\n", "KeyMap", "Reset", "Y",
       "a = 1\n[KeyMap]\nReset = Y\n[Other]\n"},
      {"inserted after the section's last line", "[KeyMap]\nTurbo = Tab\n\n\n[Next]\nx = 1\n", "KeyMap", "Reset",
       nullptr, "[KeyMap]\nTurbo = Tab\nReset = \n\n\n[Next]\nx = 1\n"},
      {"a longer key is another key", "[KeyMap]\nResetAll = 1\n", "KeyMap", "Reset", "R",
       "[KeyMap]\nResetAll = 1\nReset = R\n"},
      {"a section name must match whole", "[KeyMapX]\nReset = 1\n", "KeyMap", "Reset", "R",
       "[KeyMapX]\nReset = 1\n\n[KeyMap]\nReset = R\n"},
      {"a header without its bracket", "  [KeyMap\nReset = 1\n", "keymap", "reset", "R", "  [KeyMap\nreset = R\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path("c.ini").c_str());
    if (c.before) write("c.ini", c.before);
    launcher_ini_kv_write(path("c.ini").c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read("c.ini"), c.after);
  }
}

TEST_F(BindStore, Hotkeys) {
  LauncherModel* m = load("psx");
  EXPECT_STREQ(m->hotkey_labels[0], "F11");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  EXPECT_STREQ(m->hotkey_labels[5], "");
  EXPECT_STREQ(m->hotkey_labels[15], "F7");
  EXPECT_FALSE(exists("config.ini"));  // defaults are labels only

  write("config.ini", "[Video]\nscale = 2\n");
  launcher_binds_set_hotkey(m, 1, SDLK_R, SDL_KMOD_LCTRL);
  EXPECT_EQ(read("config.ini"), "[Video]\nscale = 2\n\n[KeyMap]\nReset = Ctrl+R\n");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  // Left and right modifiers fold into one name, and the names have a fixed order: right Shift,
  // left Alt and right Ctrl read Ctrl+Alt+Shift.
  launcher_binds_set_hotkey(m, 2, SDLK_P, SDL_KMOD_RSHIFT | SDL_KMOD_LALT | SDL_KMOD_RCTRL);
  EXPECT_STREQ(m->hotkey_labels[2], "Ctrl+Alt+Shift+P");
  launcher_binds_set_hotkey(m, 4, 0, SDL_KMOD_CTRL);
  EXPECT_STREQ(m->hotkey_labels[4], "(unbound)");
  launcher_binds_set_hotkey(m, 3, 0x7ffffff0, SDL_KMOD_CTRL);  // a key SDL cannot name
  EXPECT_STREQ(m->hotkey_labels[3], "(unbound)");
  // New keys are added in the order of the calls, not of the rows: Turbo, row 4, was set before
  // PauseDimmed, row 3.
  EXPECT_EQ(read("config.ini"),
            "[Video]\nscale = 2\n\n[KeyMap]\nReset = Ctrl+R\nPause = Ctrl+Alt+Shift+P\nTurbo = \nPauseDimmed = \n");
  launcher_binds_set_hotkey(m, 16, SDLK_R, 0);  // no such row

  // The next start reads [KeyMap]: a cleared hotkey shows an empty label.
  write("config.ini",
        "[KeyMap]\nTurbo = \n\tturbo2 = X\n# Reset = Q\n[keymap]\nFULLSCREEN = F12  # big\nrewind=\n[Other]\n"
        "Pause = Q\n");
  m = load("nes");
  // An empty value counts as an entry, so no default replaces it, and turbo2 on the next line is
  // another key that must not fill this row.
  EXPECT_STREQ(m->hotkey_labels[4], "");
  // Reset is commented out and Pause stands under [Other], so both rows show their defaults.
  // FULLSCREEN counts because names match in any case, and its value ends before the # comment.
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  EXPECT_STREQ(m->hotkey_labels[0], "F12");
  EXPECT_STREQ(m->hotkey_labels[14], "");
  EXPECT_STREQ(m->hotkey_labels[2], "Shift+P");
  m = load("snes");
  EXPECT_STREQ(m->hotkey_labels[0], "F12");
  std::remove(path("config.ini").c_str());
  m = load("snes");
  EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
}

TEST_F(BindStore, LabelRules) {
  struct Case {
    int32_t key;
    const char* want;
  } keys[] = {{0, "(unbound)"}, {513, "Mouse1"}, {517, "Mouse5"}, {518, "(unbound)"}, {-3, "(unbound)"},
              {SDL_SCANCODE_KP_PLUS, "Keypad +"}};
  LauncherModel* m = load("nes");
  for (const Case& c : keys) {
    // Code 513 reads Mouse1 and 517 reads Mouse5, the code minus 512; 518 is past the last mouse
    // name and reads as unbound, as a negative code does.
    launcher_binds_set_button(m, 1, 0, c.key);
    EXPECT_STREQ(m->key_labels[0][0], c.want) << c.key;
  }
  // Kind 1 is a button, kind 2 an axis and kind 0 nothing. Direction 0 gets a plus sign like
  // direction 1. An unknown index makes a button unbound but leaves an axis as the bare word axis
  // with its sign.
  struct Pad {
    int kind, index, direction;
    const char* want;
  } pads[] = {{1, SDL_GAMEPAD_BUTTON_DPAD_UP, 0, "dpup"},    {1, 99, 0, "(unbound)"},
              {2, SDL_GAMEPAD_AXIS_LEFTX, -1, "leftx-"},     {2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0, "righttrigger+"},
              {2, 99, 1, "axis+"},                           {0, 0, 0, "(unbound)"}};
  for (const Pad& p : pads) {
    char buf[32];
    launcher_binds_pad_input_label(p.kind, p.index, p.direction, buf, sizeof buf);
    EXPECT_STREQ(buf, p.want);
  }
}

TEST_F(BindStore, DispatchByPlatformCode) {
  struct Case {
    const char* code;
    const char* keybinds;   // the key file the platform uses
    const char* p1_row0;    // player 1's first key label after the load
    const char* p2_row4;    // player 2's fifth
    const char* file_after; // text the key file holds after player 2's fifth row is set to Q
    const char* host_file;  // the key file the host names, when the platform ignores it
  } cases[] = {
      {"psx", "keybinds.ini", "Up", "A", "triangle  = Q\ncircle    = S\n", nullptr},
      {"nes", "keybinds.ini", "Up", "K", "[player2]\na = Q\n", nullptr},
      {"genesis", "settings.ini", "Up", "N", "key.A = 20\n", nullptr},
      {"gb", "runtime_prefs.ini", "Up", "", nullptr, nullptr},
      {"gbc", "runtime_prefs.ini", "Up", "", nullptr, nullptr},
      {"n64", "input.cfg", "X", "Up", "kb.DPAD_UP.0=key:20\n", nullptr},
      {"snes", "keybinds.ini", "Up", "X", "[player2]\na       = Q\n", "host.ini"},
      {"gba", "keybinds.ini", "Up", "X", "[player2]\na       = Q\n", "host.ini"},
      {"other", "keybinds.ini", "Up", "X", "[player2]\na       = Q\n", "host.ini"},
      {nullptr, "keybinds.ini", "Up", "X", "[player2]\na       = Q\n", "host.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "(none)");
    // Forgetting the stores and removing the key file lets each platform start from its own
    // defaults. Several cases use the name keybinds.ini for different formats, so a file left by
    // one would be there for the next to read.
    binds_test::forget_stores();
    std::remove(path(c.keybinds).c_str());
    LauncherModel* m = load(c.code, c.host_file ? c.host_file : c.keybinds);
    EXPECT_STREQ(m->key_labels[0][0], c.p1_row0);
    EXPECT_STREQ(m->key_labels[1][4], c.p2_row4);
    testing::internal::CaptureStdout();
    launcher_binds_set_button(m, 2, 4, SDL_SCANCODE_Q);
    launcher_binds_set_button(m, 9, 0, SDL_SCANCODE_Q);  // no such player
    launcher_binds_set_button(m, 1, 24, SDL_SCANCODE_Q);
    testing::internal::GetCapturedStdout();
    // On gb and gbc player 2 has no keys, so the edit leaves the label empty and there is no file
    // text to look for.
    EXPECT_STREQ(m->key_labels[1][4], c.file_after ? "Q" : "");
    if (c.file_after) {
      EXPECT_NE(read(c.keybinds).find(c.file_after), std::string::npos) << read(c.keybinds);
    }
    if (c.host_file) {
      EXPECT_FALSE(exists(c.host_file));
    }
  }
}

// What killed writes of keybinds.ini and input.ini left beside them goes at
// the load; a writer's temporary it holds stays.
TEST_F(BindStore, TheLoadRemovesWhatKilledWritesOfTheFilesLeft) {
  // A child that has ended and been reaped lends a process number that marks the files below as a
  // dead writer's. Without the waitpid it would stay a zombie, whose number still counts as in
  // use.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  write("keybinds.ini", bind_fixture::fresh_keybinds());  // files the load keeps as they are
  write("input.ini", bind_fixture::fresh_input_ini());
  for (const char* name : {"keybinds.ini", "input.ini"}) write(std::string(name) + ".tmp" + dead + "-0", "half");
  write("keybinds.ini.tmp" + dead + "-1", "at work");
  // A flock belongs to the open file and not to the process, so it also holds against another open
  // in this same process. This file has the same dead number as the -0 file; the held lock sets it
  // apart.
  const int holder = open(path("keybinds.ini.tmp" + dead + "-1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  load("psx");
  EXPECT_FALSE(exists("keybinds.ini.tmp" + dead + "-0"));
  EXPECT_FALSE(exists("input.ini.tmp" + dead + "-0"));
  EXPECT_TRUE(exists("keybinds.ini.tmp" + dead + "-1"));
  EXPECT_EQ(read("keybinds.ini"), bind_fixture::fresh_keybinds());
  close(holder);
}

TEST_F(BindStore, PlayStationPlayersAndSlots) {
  LauncherModel* m = load("psx");
  EXPECT_TRUE(exists("keybinds.ini"));
  EXPECT_TRUE(exists("input.ini"));
  for (int r = 0; r < 24; ++r) EXPECT_STREQ(m->key_labels[5][r], "(unbound)") << r;  // the file holds 5 players
  EXPECT_STREQ(m->pad_labels[0][6], "a");
  // Slot 1 is the alternate key. A key serves one button per player: Z is the default of square,
  // row 7, so giving it to row 6 empties row 7, while player 2 keeps its own Z.
  launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_Z);
  EXPECT_STREQ(m->key_alt_labels[0][6], "Z");
  EXPECT_STREQ(m->key_labels[0][7], "(unbound)");  // Z left square
  EXPECT_STREQ(m->key_labels[1][7], "Z");
  launcher_binds_set_button_slot(m, 6, 6, 0, SDL_SCANCODE_Q);  // player 6 has no keyboard row
  EXPECT_STREQ(m->key_labels[5][6], "(unbound)");

  // A gamepad player: bindings go to its profile; a reset resets only that.
  const char guid[] = "0300aaaabbbbccccddddeeeeffff0000";
  // Source kind 2 marks a gamepad player and the GUID picks the profile in input.ini. The pad edit
  // below also stores pad_name there, where vui_psx_pad_binds_name finds it.
  snprintf(m->settings_block.pad_guid[0], 40, "%s", guid);
  m->settings_block.source_kind[0] = 2;
  snprintf(m->pad_name[0], 64, "My Pad");
  launcher_binds_set_pad_button(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_WEST, 0);
  EXPECT_STREQ(m->pad_labels[0][6], "x");
  char name[64];
  vui_psx_pad_binds_name(path("input.ini").c_str(), guid, name, sizeof name);
  EXPECT_STREQ(name, "My Pad");
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->pad_labels[0][6], "a");
  EXPECT_STREQ(m->key_alt_labels[0][6], "Z");  // the keyboard rows stay
  m->settings_block.pad_guid[0][0] = 0;
  launcher_binds_set_pad_button(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_WEST, 0);  // no GUID: nothing
  EXPECT_STREQ(m->pad_labels[0][6], "a");
  // With the GUID empty the same call resets the keyboard rows instead: the alternate Z of row 6
  // goes and square gets its Z back.
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->key_alt_labels[0][6], "(unbound)");
  EXPECT_STREQ(m->key_labels[0][7], "Z");

  // Names from input.ini for gamepad players at load.
  m->settings_block.pad_guid[2][0] = 0;
  snprintf(m->settings_block.pad_guid[1], 40, "%s", guid);
  m->settings_block.source_kind[1] = 2;
  snprintf(m->pad_name[1], 64, "Gamepad");
  snprintf(m->settings_block.pad_guid[3], 40, "1234567890");
  m->settings_block.source_kind[3] = 2;
  // Called directly, because load() would replace the model and lose the sources just set.
  launcher_binds_load(m, path("config.ini").c_str(), path("keybinds.ini").c_str());
  EXPECT_STREQ(m->pad_name[1], "My Pad");
  // A GUID with no stored name is shown by its last eight characters. The literal is split because
  // a hex escape takes in all the hex digits that follow it and would swallow the 34567890.
  EXPECT_STREQ(m->pad_name[3], "Controller \xE2\x80\xA6" "34567890");
}

TEST_F(BindStore, OtherPlatformsThroughTheStore) {
  LauncherModel* m = load("n64", "input.cfg");
  EXPECT_TRUE(exists("input.ini"));
  launcher_binds_set_button(m, 3, 0, SDL_SCANCODE_K);  // the keyboard device is shared
  for (int p = 0; p < 8; ++p) EXPECT_STREQ(m->key_labels[p][0], "K") << p;
  const char guid[] = "0300aaaabbbbccccddddeeeeffff0000";
  snprintf(m->settings_block.pad_guid[1], 40, "%s", guid);
  m->settings_block.source_kind[1] = 2;
  launcher_binds_set_pad_button(m, 2, 2, 2, SDL_GAMEPAD_AXIS_RIGHTX, -1);
  EXPECT_STREQ(m->pad_labels[1][2], "rightx-");
  // RIGHTX is axis 2 and replaces slot 0 of the row, while slot 1 keeps its axis+:5.
  EXPECT_NE(read("input.cfg").find("pad.Z.0=axis-:2\npad.Z.1=axis+:5\n"), std::string::npos);
  launcher_binds_set_field(m, 2, 0, 1, 2, 7);  // a pad player's field goes to the pad device
  EXPECT_NE(read("input.cfg").find("pad.A.1=button:7\n"), std::string::npos);
  launcher_binds_reset_player(m, 2);
  // A.0 followed at once by B.0 shows that the reset also dropped the added A.1. The keyboard is a
  // separate device, so K stays.
  EXPECT_NE(read("input.cfg").find("pad.A.0=button:0\npad.B.0"), std::string::npos);
  EXPECT_STREQ(m->key_labels[0][0], "K");

  m = load("genesis", "settings.ini");
  launcher_binds_set_pad_button(m, 2, 0, 2, SDL_GAMEPAD_AXIS_LEFTY, -1);
  EXPECT_STREQ(m->pad_labels[1][0], "lefty-");
  EXPECT_NE(read("settings.ini").find("pad.Up = axis:1:-\n"), std::string::npos);
  launcher_binds_set_pad_button(m, 3, 0, 1, 0, 0);  // two players only

  m = load("nes");
  EXPECT_EQ(m->zapper_mouse, 1);
  EXPECT_STREQ(m->camera_labels[0], "Keypad 8");
  launcher_binds_set_camera(m, 0, SDL_SCANCODE_I);
  EXPECT_STREQ(m->camera_labels[0], "I");
  // This call takes no model, so the test looks for the change in the model of the next load. The
  // camera reset in between must not undo it.
  launcher_binds_set_zapper(0, 1);
  launcher_binds_reset_camera(m);
  EXPECT_STREQ(m->camera_labels[0], "Keypad 8");
  m = load("nes");
  EXPECT_EQ(m->zapper_mouse, 0);
  EXPECT_EQ(m->zapper_crosshair, 1);

  m = load("gb", "runtime_prefs.ini");
  launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_Q);
  // Must not fall through to player 1, whose Q gives way to the default Z only with the next
  // reset.
  launcher_binds_reset_player(m, 2);  // only player 1
  EXPECT_STREQ(m->key_labels[0][4], "Q");
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->key_labels[0][4], "Z");
  launcher_binds_set_camera(m, 0, SDL_SCANCODE_I);  // not the NES
  EXPECT_STREQ(m->camera_labels[0], "");
}

}  // namespace
