// The other platforms' key files: the NES keybinds.ini with its light-gun
// and camera sections, the Genesis settings.ini sections, the Game Boy
// entries among other settings and the N64 input.cfg.
#include <SDL3/SDL.h>

#include <string.h>

#include "launcher/binds/binds_fixture.h"

namespace {

using binds_test::BindsTest;

// The bytes a fresh file must hold, compared as a whole, so a change of spacing, blank lines or
// comment text in the writer has to be made here too. In the C++ literal the select and start
// values spelled with backslashes come out as one backslash and then the newline.
const char kNesFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

class OtherBinds : public BindsTest {};

// Walks one file through create, change, unbind and reset. Row numbers do not follow the order of
// the lines in the file: row 0 is up, row 5 is b and row 6 is start.
TEST_F(OtherBinds, NesFileCreatedThenChangedEntryByEntry) {
  const std::string f = path("keybinds.ini");
  // Asking for a key of a file that does not exist yet writes the defaults first and then answers
  // from them. Player index 1 is [player2], whose start is the backslash key, SDL scancode 49.
  EXPECT_EQ(vui_nes_binds_get(f.c_str(), 1, 6), 49);
  EXPECT_EQ(read("keybinds.ini"), kNesFile);
  vui_nes_binds_set(f.c_str(), 1, 5, SDL_SCANCODE_Q);
  std::string want = kNesFile;
  // The first "b = L" in the text is the one in [player2], since player 1 has b = X. Both strings
  // are five characters long, so everything around them must come back byte for byte, comments
  // included.
  want.replace(want.find("b = L"), 5, "b = Q");
  EXPECT_EQ(read("keybinds.ini"), want);
  // A key of 0 unbinds the row, which the file spells as None rather than leaving the line out.
  vui_nes_binds_set(f.c_str(), 0, 0, 0);
  EXPECT_NE(read("keybinds.ini").find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = None\n"),
            std::string::npos);
  // The reset names player 0, so player 2's b, still Q from the earlier set, is put back by hand
  // before the whole file can match the defaults again.
  vui_nes_binds_reset(f.c_str(), 0);
  vui_nes_binds_set(f.c_str(), 1, 5, SDL_SCANCODE_L);
  EXPECT_EQ(read("keybinds.ini"), kNesFile);
}

// Loading a file that lacks the camera keys adds them at its end, while a key that the file does
// hold keeps its value.
TEST_F(OtherBinds, NesOlderFileGainsTheCameraKeysOneByOne) {
  write("keybinds.ini", "[player2]\nb = Q\n");
  vui_nes_binds_init(path("keybinds.ini").c_str());
  // A null path answers from what the init call above has loaded.
  EXPECT_EQ(vui_nes_binds_get(nullptr, 1, 5), SDL_SCANCODE_Q);
  // The comparison covers the whole file, so it also shows what is not added: no [player1], no
  // [zapper] and no missing [player2] rows, just a blank line and the camera section.
  EXPECT_EQ(read("keybinds.ini"),
            "[player2]\nb = Q\n\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\n"
            "look_right = Keypad 6\nroll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\n"
            "zoom_out = Keypad -\nsprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\n"
            "toggle = Keypad 0\n");
  // Camera rows count from 0 in the order the section lists them, look_up being 0 and reset 10, so
  // 11 is toggle, the last one.
  vui_nes_camera_bind_set(path("keybinds.ini").c_str(), 11, SDL_SCANCODE_C);
  EXPECT_NE(read("keybinds.ini").find("reset = Keypad 5\ntoggle = C\n"), std::string::npos);
  EXPECT_EQ(vui_nes_camera_bind_get(nullptr, 11), SDL_SCANCODE_C);
  // The camera reset takes no row, and toggle goes from C back to Keypad 0.
  vui_nes_camera_bind_reset(path("keybinds.ini").c_str());
  EXPECT_NE(read("keybinds.ini").find("toggle = Keypad 0\n"), std::string::npos);
}

// The words yes, true and 1 switch a flag on, with capitals making no difference. Other text, even
// "on" or nothing after the equals sign, reads as off, whereas a flag with no line at all keeps
// its default of on, as crosshair does here.
TEST_F(OtherBinds, NesZapperFlags) {
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"Yes", 1}, {"TRUE", 1}, {"1", 1}, {"on", 0}, {"false", 0}, {"", 0}};
  for (const Case& c : cases) {
    write("keybinds.ini", std::string("[zapper]\nmouse = ") + c.value + "\n[camera]\nlook_up = Up\n");
    vui_nes_binds_init(path("keybinds.ini").c_str());
    // Neither -1 is a possible answer, so a value that the getter fails to fill in makes the
    // checks below fail.
    int mouse = -1, crosshair = -1;
    vui_nes_zapper_get(nullptr, &mouse, &crosshair);
    EXPECT_EQ(mouse, c.want) << c.value;
    EXPECT_EQ(crosshair, 1) << c.value;
  }
  // The file is still the one from the last case, with an empty mouse value and no crosshair line.
  // The set fills in the first, and adds the second inside [zapper], ahead of [camera]. The 5 is
  // written as true, as a flag keeps no more than zero or not zero.
  vui_nes_zapper_set(path("keybinds.ini").c_str(), 0, 5);
  // rfind with position 0 can match at the very start or nowhere, so comparing it with 0 is a test
  // for a prefix. What follows [camera] is left open.
  EXPECT_EQ(read("keybinds.ini").rfind("[zapper]\nmouse = false\ncrosshair = true\n[camera]\n", 0), 0u);
}

// A pad value is read into three numbers: kind 1 for a button, 2 for an axis and 0 for none, then
// the button or axis number, then the direction. An axis without a sign counts as positive, so
// "axis:3" gives 2, 3, 1, and text that cannot be read gives the same zeros as "none".
TEST_F(OtherBinds, GenesisPadValues) {
  struct Case {
    const char* value;
    int32_t kind, index, direction;
  } cases[] = {
      {"axis:3:-", 2, 3, -1}, {"axis:3", 2, 3, 1}, {"axis:2:+", 2, 2, 1},
      {"button:7", 1, 7, 0},  {"none", 0, 0, 0},   {"bogus", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Drops the values of the case before. There is no init call in this loop, so the getter has
    // to load the new file itself from the path it is given.
    vui_genesis_binds_unload();
    // Player 2's section has CRLF line ends and an indented entry, which the reader must accept.
    // Player 1's entry holds a different value, axis 1 negative, so an answer taken from the wrong
    // section would show.
    write("settings.ini", std::string("[input.p2]\r\n  pad.Up = ") + c.value + "\r\n[input.p1]\npad.Up = axis:1:-\n");
    int32_t kind = -1, index = -1, direction = -1;
    vui_genesis_binds_get_pad(path("settings.ini").c_str(), 1, 0, &kind, &index, &direction);
    EXPECT_EQ(kind, c.kind) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
    EXPECT_EQ(direction, c.direction) << c.value;
  }
  // Row names are case-sensitive; keys are decimal scancodes.
  write("settings.ini", "[input.p1]\nkey.up = 5\nkey.Mode = 44\n");
  vui_genesis_binds_init(path("settings.ini").c_str());
  // The entry "key.up = 5" matches no row because of its small letter, so row 0 still has its
  // default, the Up key. "key.Mode" does match, and 44 is SDL's scancode for Space.
  EXPECT_EQ(vui_genesis_binds_get_key(nullptr, 0, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(vui_genesis_binds_get_key(nullptr, 0, 11), SDL_SCANCODE_SPACE);
}

// A section that is missing is added whole at the end of the file, and one that exists is
// completed in place. Either way the other sections keep their lines.
TEST_F(OtherBinds, GenesisWritesOnePlayersSection) {
  write("settings.ini", "[video]\nscale = 3\n[input.p1]\nkey.A = 4\n# note\n\n[audio]\nrate = 48000");
  // Player index 1, row 4 is pad.A, kind 2 is an axis and 5 its number. Of the direction just the
  // sign counts, so -7 is stored as "axis:5:-".
  vui_genesis_binds_set_pad(path("settings.ini").c_str(), 1, 4, 2, 5, -7);
  const std::string p2 =
      "[input.p2]\nkey.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\n"
      "key.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
      "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
      "pad.A = axis:5:-\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
      "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";
  const std::string before = "[video]\nscale = 3\n[input.p1]\nkey.A = 4\n# note\n\n[audio]\nrate = 48000\n";
  // The file had no newline after "rate = 48000", so one is added to end that line, and then a
  // blank line before the new section. Player 1's section, with its single entry, is not filled up
  // by a change to player 2.
  EXPECT_EQ(read("settings.ini"), before + "\n" + p2);
  // Player 1: its one entry replaced where it stands, the rest after the
  // section's last line that is not blank.
  vui_genesis_binds_set_key(path("settings.ini").c_str(), 0, 4, SDL_SCANCODE_Q);
  const std::string text = read("settings.ini");
  // Q is scancode 20 and takes the place of the 4 in key.A. The missing rows start after the note,
  // in row order, so key.Up with its default 82 comes next.
  EXPECT_EQ(text.rfind("[video]\nscale = 3\n[input.p1]\nkey.A = 20\n# note\nkey.Up = 82\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nrate = 48000\n\n[input.p2]\n"), std::string::npos) << text;
}

// Rows count up, down, left, right, a, b, start, select from 0 to 7. The file belongs to other
// settings as well, so lines such as volume have to survive a save.
TEST_F(OtherBinds, GameBoyEntriesAmongOtherSettings) {
  write("runtime_prefs.ini", "volume=80\r\n  keyboard.a.0 = key:4\nkeyboard.b.0=none\nkeyboard.up.0=junk\n");
  const std::string f = path("runtime_prefs.ini");
  EXPECT_EQ(vui_gb_binds_get(f.c_str(), 4), SDL_SCANCODE_A);
  EXPECT_EQ(vui_gb_binds_get(f.c_str(), 5), 0);
  EXPECT_EQ(vui_gb_binds_get(f.c_str(), 0), SDL_SCANCODE_UP);  // a value it cannot read leaves the default
  vui_gb_binds_set(f.c_str(), 6, 0);
  // The save writes the eight entries in one plain form. CRLF and the spaces around "key:4" are
  // gone, the unreadable up value is replaced where it stands by its default 82, and the entries
  // the file lacked follow at the end. Start, row 6, was set to 0 and so reads none.
  EXPECT_EQ(read("runtime_prefs.ini"),
            "volume=80\nkeyboard.a.0=key:4\nkeyboard.b.0=none\nkeyboard.up.0=key:82\nkeyboard.down.0=key:81\n"
            "keyboard.left.0=key:80\nkeyboard.right.0=key:79\nkeyboard.start.0=none\nkeyboard.select.0=key:42\n");
  vui_gb_binds_set(nullptr, 8, 1);  // out of range
  EXPECT_EQ(vui_gb_binds_get(nullptr, 8), 0);
}

// A binding is addressed by device (0 keyboard, 1 pad), input number and slot, and holds a kind
// with a value. Kind 0 with value -1 is an empty slot.
TEST_F(OtherBinds, N64InputCfg) {
  const std::string f = path("input.cfg");
  // This is the first call on a missing file, so the defaults are written together with the
  // change: the second keyboard slot of A becomes key 6, which is C.
  vui_n64_binds_set(f.c_str(), 0, 0, 1, 1, SDL_SCANCODE_C);
  const std::string text = read("input.cfg");
  EXPECT_EQ(text.rfind("# Brackenfold input bindings - managed by the launcher's\n"
                       "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                       "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                       "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
                       "kb.A.0=key:27\nkb.A.1=key:6\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\n",
                       0),
            0u)
      << text;
  // The keyboard lines run straight into the pad lines with no blank line or heading between them,
  // as the prefix of each line names its device.
  EXPECT_NE(text.find("kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\n"), std::string::npos);
  EXPECT_NE(text.find("pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
  EXPECT_NE(text.find("pad.C_UP.0=axis-:3\n"), std::string::npos);

  write("input.cfg",
        "kb.A.1=key:6\nkb.A.0=key:4\n"   // a slot-1 line before its slot-0 line is lost
        "kb.B.0=key:5\nkb.B.1=joyaxis-:2\n"
        "pad.L.0=none\nkb.R.2=key:9\nkb.NOPE.0=key:9\nmouse.A.0=key:9\nkb.R.0=bogus:1\n");
  // What the cases expect of this file: A has key 4 and an empty second slot, B's second slot is
  // kind 7 with value 2, and pad.L is empty. Neither line for R can be used, one for its slot 2
  // and one for its unknown kind, so R answers with key 8, which the file does not name. Input 18
  // answers like an empty slot.
  vui_n64_binds_init(f.c_str());
  struct Case {
    int device, input, slot;
    int32_t kind, value;
  } cases[] = {
      {0, 0, 0, 1, 4}, {0, 0, 1, 0, -1}, {0, 1, 1, 7, 2}, {1, 8, 0, 0, -1}, {0, 9, 0, 1, 8}, {0, 18, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // No case expects a 9 in either place, so an output that was left untouched cannot pass.
    int32_t kind = 9, value = 9;
    vui_n64_binds_get(nullptr, c.device, c.input, c.slot, &kind, &value);
    EXPECT_EQ(kind, c.kind) << c.device << "." << c.input << "." << c.slot;
    EXPECT_EQ(value, c.value) << c.device << "." << c.input << "." << c.slot;
  }
  vui_n64_binds_reset_device(f.c_str(), 0);
  int32_t kind = 0, value = 0;
  vui_n64_binds_get(nullptr, 0, 0, 1, &kind, &value);
  EXPECT_EQ(kind, 0);
}

// Names come from the kind and value together. Kinds 2 to 4 use gamepad names, and a number
// without one falls back to a general word, so button 20 is "Button" and negative axis 9 is
// "Axis-". Kinds 5 to 7 show the raw number, as in "Btn 3". A key that SDL has no name for shows
// its scancode, as "Key 0" does.
TEST_F(OtherBinds, N64Labels) {
  struct Case {
    int32_t kind, value;
    const char* want;
  } cases[] = {
      {1, SDL_SCANCODE_X, "X"}, {1, 0, "Key 0"},           {2, 11, "D-Pad Up"},       {2, 20, "Button"},
      {3, 2, "R-Stick Right"},  {4, 1, "L-Stick Up"},      {4, 9, "Axis-"},           {3, 5, "RT"},
      {5, 3, "Btn 3"},          {6, 1, "Axis 1+"},         {7, 0, "Axis 0-"},         {0, -1, "\xE2\x80\x94"},
  };
  for (const Case& c : cases) {
    char buf[32];
    vui_n64_binds_label(c.kind, c.value, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.kind << "," << c.value;
  }
}

}  // namespace
