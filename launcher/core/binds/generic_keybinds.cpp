// The generic keyboard keybinds file (see generic_keybinds.h).
#include "launcher/core/binds/generic_keybinds.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "config/config_helpers.h"
#include "launcher/core/binds/bind_text.h"

namespace {

// Holds one in-memory table of scancodes for two players, carries it to and from an ini text file
// and turns it into a button mask. The table starts out with the defaults. valethui_keybinds_init
// picks the file, then either reads it over the table or writes the table out. Setters and resets
// touch memory only, and valethui_keybinds_save writes. The order of kButtons is the button index
// shared by the file keys, the default codes, kMaskBit and the table's slots, so they must change
// together.
const struct {
  const char* key;
  int32_t code;
} kButtons[VALETHUI_KEYBIND_BUTTONS] = {
    {"a", 27},   {"b", 29},     {"x", 22},      {"y", 4},      {"l", 6},     {"r", 25},
    {"start", 40}, {"select", 229}, {"up", 82}, {"down", 81}, {"left", 80}, {"right", 79},
    {"l2", 20},  {"r2", 8},     {"l3", 0},      {"r3", 0},
};

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
// sizeof counts the closing null, hence the - 1. An edit to the header text stops the build until
// this number is brought in line.
static_assert(sizeof kHeader - 1 == 638, "the header is 638 characters");

// Mask bits by button index: a 3, b 11, x 2, y 10, l 1, r 0, start 8,
// select 9, up 7, down 6, left 5, right 4; the extra buttons none.
const int kMaskBit[VALETHUI_KEYBIND_BUTTONS] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

struct Table {
  // Player 1 fills 0..15 and player 2 fills 16..31, so player 2's "start" (button 6) sits at 22.
  int32_t codes[2 * VALETHUI_KEYBIND_BUTTONS];
  char path[512];
};

Table defaults() {
  Table t{};
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < VALETHUI_KEYBIND_BUTTONS; ++i) t.codes[p * VALETHUI_KEYBIND_BUTTONS + i] = kButtons[i].code;
  return t;
}

Table s_table = defaults();

int32_t* row(int player) { return s_table.codes + (player == 2 ? VALETHUI_KEYBIND_BUTTONS : 0); }

void choose_path(const char* path) {
  const char* sep = nullptr;
  if (path)
    for (const char* p = path; *p; ++p)
      if (*p == '/' || *p == '\\') sep = p;
  const size_t pos = sep ? (size_t)(sep - path) : 0;
  // The result needs pos + 1 folder characters, 12 for "keybinds.ini" and a null, pos + 14 bytes
  // in all. "cfg/game.ini" has pos 3 and gives "cfg/keybinds.ini"; a folder too long for the
  // buffer falls back to the working directory.
  if (sep && pos + 14 <= 511)
    snprintf(s_table.path, sizeof s_table.path, "%.*skeybinds.ini", (int)(pos + 1), path);
  else
    snprintf(s_table.path, sizeof s_table.path, "keybinds.ini");
}

// Overwrites only the entries found in the text, so buttons it leaves out keep what the table
// already held. When a key appears twice, the later line wins.
void read_table(const std::string& text) {
  int32_t* current = nullptr;
  for (const std::string& raw : launcher_bind_split_lines(text)) {
    const std::string line = CorvaneV4::trim_space(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = line.substr(1);
      const size_t close = name.find(']');
      if (close != std::string::npos) name.resize(close);
      // Section names must match exactly. Any other section sets current to null, which makes its
      // entries, like those ahead of the first header, fall through unread.
      current = name == "player1" ? row(1) : name == "player2" ? row(2) : nullptr;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !current) continue;
    const std::string key = CorvaneV4::ascii_lower(CorvaneV4::trim_space(line.substr(0, eq)));
    const std::string value = CorvaneV4::trim_space(line.substr(eq + 1));
    for (int i = 0; i < VALETHUI_KEYBIND_BUTTONS; ++i)
      if (key == kButtons[i].key) current[i] = launcher_bind_key_from_name(value.c_str(), false);
  }
}

// Builds the whole file from the table and the fixed header, so comments or extra sections a user
// added are not carried over.
void write_table(const char* path) {
  std::string out = kHeader;
  char line[96];
  for (int p = 1; p <= 2; ++p) {
    snprintf(line, sizeof line, "[player%d]\n", p);
    out += line;
    for (int i = 0; i < VALETHUI_KEYBIND_BUTTONS; ++i) {
      snprintf(line, sizeof line, "%-7s = %s\n", kButtons[i].key, launcher_bind_key_file_name(row(p)[i], false));
      out += line;
    }
    out += "\n";
  }
  launcher_bind_write_file(path, out);
}

}  // namespace

void valethui_keybinds_init(const char* path) {
  choose_path(path);
  std::string text;
  if (launcher_bind_read_file(s_table.path, text)) {
    read_table(text);
    printf("[Keybinds] Loaded %s\n", s_table.path);
  } else {
    write_table(s_table.path);
    printf("[Keybinds] Wrote %s\n", s_table.path);
  }
}

const int32_t* valethui_keybinds_get(void) { return s_table.codes; }

int valethui_keybinds_button_count(void) { return VALETHUI_KEYBIND_BUTTONS; }

const char* valethui_keybinds_button_name(int index) {
  return index >= 0 && index < VALETHUI_KEYBIND_BUTTONS ? kButtons[index].key : "?";
}

int32_t valethui_keybinds_get_button(int player, int index) {
  return index >= 0 && index < VALETHUI_KEYBIND_BUTTONS ? row(player)[index] : 0;
}

void valethui_keybinds_set_button(int player, int index, int32_t scancode) {
  if (index >= 0 && index < VALETHUI_KEYBIND_BUTTONS) row(player)[index] = scancode;
}

void valethui_keybinds_reset_player(int player) {
  for (int i = 0; i < VALETHUI_KEYBIND_BUTTONS; ++i) row(player)[i] = kButtons[i].code;
}

void valethui_keybinds_save(void) {
  // Before the first init the path is empty, and the save then goes to the working directory.
  const char* path = s_table.path[0] ? s_table.path : "keybinds.ini";
  write_table(path);
  printf("[Keybinds] Wrote %s\n", path);
}

uint16_t valethui_keybinds_read_player(const uint8_t* keys, int player) {
  if (!keys) return 0;
  uint16_t mask = 0;
  const int32_t* codes = row(player);
  // Code 0 is unbound, and the upper bound means keys must hold 512 bytes. Buttons with mask bit
  // -1 are passed over. For "start", button 6 with code 40, a non-zero keys[40] sets bit 8, 0x100.
  for (int i = 0; i < VALETHUI_KEYBIND_BUTTONS; ++i)
    if (kMaskBit[i] >= 0 && codes[i] > 0 && codes[i] < 512 && keys[codes[i]]) mask |= (uint16_t)(1u << kMaskBit[i]);
  return mask;
}

void valethui_keybinds_forget(void) { s_table = defaults(); }

const char* valethui_keybinds_path(void) { return s_table.path; }
