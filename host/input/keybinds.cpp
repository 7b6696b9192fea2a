// Keyboard bindings and keybinds.ini (see keybinds.h).
#include "host/input/keybinds.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/input_file.h"

namespace {

// Holds a primary and an alternate key or mouse code for every input of every player, and tells
// from a keyboard state array which pad buttons and stick directions are held. The tables start
// with the built-in defaults; psx_keybinds_init settles the path and reads the file over them, or
// writes the file when it cannot be opened. The setters change memory alone, so a change outlives
// the program only after psx_keybinds_save. Code 0 means unbound throughout, and rows are indexed
// from 0 although the calls count players from 1.
struct Row {
  const char* name;
  const char* label;
  uint16_t mask;
  int32_t primary;
};

// Row order is the slot number of the calls below and must match the enum. Rows with mask 0 are
// stick directions and stay out of the button word. The ls_ rows share the d-pad's default codes,
// 82 for both up and ls_up, so one key drives both.
const Row kRows[PSX_KEYBIND_BUTTONS] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// kLsUp starts at 16 to step over rows 4 to 15, the twelve buttons.
enum { kUp = 0, kDown, kLeft, kRight, kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

const char* const kHeader[] = {
    "Corvane Keyboard Keybinds (keyboard -> DualShock).",
    "Edit values and restart, or rebind live in the launcher's Controls page.",
    "Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "Each input accepts an optional SECOND binding after a comma - both",
    "assert the input:  cross = X, Mouse1",
    "",
    "Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "",
    "Every player slot defaults to the same keyboard map. Rebind per slot",
    "for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
};

struct Tables {
  int32_t primary[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_BUTTONS];
  int32_t alt[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_BUTTONS];
  char path[1024];
};

void default_row(int32_t* row) {
  for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s) row[s] = kRows[s].primary;
}

Tables make_defaults() {
  Tables t{};
  for (auto& row : t.primary) default_row(row);
  return t;
}

Tables s_tables = make_defaults();

bool valid_player(int player) { return player >= 1 && player <= PSX_KEYBIND_PLAYERS; }
bool valid_slot(int slot) { return slot >= 0 && slot < PSX_KEYBIND_BUTTONS; }

char* trim(char* s) {
  while (*s && isspace((unsigned char)*s)) ++s;
  size_t n = strlen(s);
  while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = 0;
  return s;
}

// Text is cut at 31 characters, which is longer than the aliases, so cut text matches none of
// them. An unknown word gives 0, the same as none, so a misspelt key becomes unbound.
int32_t alias_code(const char* text) {
  char low[32];
  size_t n = 0;
  for (; text[n] && n < 31; ++n) low[n] = (char)tolower((unsigned char)text[n]);
  low[n] = 0;
  static const struct {
    const char* text;
    int32_t code;
  } kAliases[] = {
      {"enter", 40},        {"return", 40},       {"tab", 43},          {"space", 44},
      {"lshift", 225},      {"rshift", 229},      {"lctrl", 224},       {"rctrl", 228},
      {"lalt", 226},        {"ralt", 230},        {"backslash", 49},    {"escape", 41},
      {"esc", 41},          {"backspace", 42},    {"none", 0},          {"", 0},
      {"mouse1", 513},      {"mouse2", 514},      {"mouse3", 515},      {"mouse4", 516},
      {"mouse5", 517},      {"lmb", 513},         {"mouse left", 513},  {"mmb", 514},
      {"mouse middle", 514}, {"rmb", 515},        {"mouse right", 515}, {"mouse x1", 516},
      {"mouse x2", 517},
  };
  for (const auto& a : kAliases)
    if (strcmp(low, a.text) == 0) return a.code;
  return 0;
}

int32_t code_from_text(const char* text) {
  if (!*text) return 0;
  // SDL returns 0 for a name it does not know; the aliases then add short forms such as lshift and
  // the mouse buttons, which have no scancode.
  int32_t code = (int32_t)SDL_GetScancodeFromName(text);
  return code != 0 ? code : alias_code(text);
}

// Counterpart of code_from_text for saving. Mouse codes are tested before the scancode limit,
// which would turn them into None; a key SDL has no name for is saved as None and comes back
// unbound.
const char* code_text(int32_t code) {
  static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) return "None";
  if (code >= PSX_KEYBIND_MOUSE_FIRST && code <= PSX_KEYBIND_MOUSE_LAST) return kMouse[code - PSX_KEYBIND_MOUSE_FIRST];
  if (code < 0 || code >= SDL_SCANCODE_COUNT) return "None";
  const char* name = SDL_GetScancodeName((SDL_Scancode)code);
  return name && *name ? name : "None";
}

bool code_held(const uint8_t* keys, int32_t code) {
  // Mouse buttons are not in the keys array, so SDL is asked at the moment of the call. Code 513
  // less 512 is 1, SDL's left button, and 515 gives 3, the right one.
  if (code >= PSX_KEYBIND_MOUSE_FIRST && code <= PSX_KEYBIND_MOUSE_LAST)
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MASK(code - 512)) != 0;
  // Starting at 1 keeps the unbound code 0 from reading as held; keys needs 512 entries.
  return code >= 1 && code <= 511 && keys[code] != 0;
}

bool row_held(const uint8_t* keys, int player, int slot) {
  return code_held(keys, s_tables.primary[player - 1][slot]) || code_held(keys, s_tables.alt[player - 1][slot]);
}

int row_of(const char* key) {
  for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s)
    if (strcmp(key, kRows[s].name) == 0) return s;
  return -1;
}

// A trailing separator or a last part without a dot means a directory; otherwise the last part is
// taken for a program file and dropped. So bin and bin/game.exe both give bin/keybinds.ini, and
// game.exe alone gives keybinds.ini in the current directory.
void set_path(const char* arg) {
  char prefix[1024] = "";
  if (arg && *arg) {
    size_t n = strlen(arg);
    const char* last_sep = nullptr;
    for (const char* p = arg; *p; ++p)
      if (*p == '/' || *p == '\\') last_sep = p;
    const char* last = last_sep ? last_sep + 1 : arg;
    if (arg[n - 1] == '/' || arg[n - 1] == '\\') {
      snprintf(prefix, sizeof prefix, "%s", arg);
    } else if (!strchr(last, '.')) {
      snprintf(prefix, sizeof prefix, "%s/", arg);
    } else if (last_sep) {
      size_t len = (size_t)(last_sep - arg) + 1;
      if (len > sizeof prefix - 1) len = sizeof prefix - 1;
      memcpy(prefix, arg, len);
      prefix[len] = 0;
    }
  }
  // The whole path stays within 1,023 characters.
  snprintf(s_tables.path, sizeof s_tables.path, "%.1011skeybinds.ini", prefix);
}

// Applies lines over the tables in memory, so inputs the file does not name keep their codes.
// Lines before a valid [playerN] header, or under one whose number is out of range, are ignored.
bool read_file(FILE* f) {
  char line[256];
  int player = 0;  // 0: no row current
  while (fgets(line, sizeof line, f)) {
    char* s = trim(line);
    if (!*s || *s == '#' || *s == ';') continue;
    if (*s == '[') {
      char* close = strchr(s, ']');
      if (close) *close = 0;
      player = 0;
      if (strncmp(s + 1, "player", 6) == 0) {
        long n = strtol(s + 7, nullptr, 10);
        if (n >= 1 && n <= PSX_KEYBIND_PLAYERS) player = (int)n;
      }
      continue;
    }
    char* eq = strchr(s, '=');
    if (!eq || player == 0) continue;
    *eq = 0;
    char* key = trim(s);
    for (char* p = key; *p; ++p) *p = (char)tolower((unsigned char)*p);
    char* value = trim(eq + 1);
    char* alt = nullptr;
    if (char* comma = strchr(value, ',')) {
      *comma = 0;
      alt = trim(comma + 1);
      value = trim(value);
    }
    int slot = row_of(key);
    if (slot < 0) continue;
    s_tables.primary[player - 1][slot] = code_from_text(value);
    // A line without a comma clears the alternate; "X, Mouse1" sets it to 513.
    s_tables.alt[player - 1][slot] = alt ? code_from_text(alt) : 0;
  }
  // A player left without a single primary gets the default primaries back; the alternates stay as
  // read.
  for (auto& row : s_tables.primary) {
    bool any = false;
    for (int32_t code : row) any |= code != 0;
    if (!any) default_row(row);
  }
  return true;
}

}  // namespace

const char* psx_keybinds_path(void) { return s_tables.path; }

// Empties the path as well, so a save before the next psx_keybinds_init goes to keybinds.ini in
// the current directory.
void psx_keybinds_reset_all(void) { s_tables = make_defaults(); }

void psx_keybinds_init(const char* arg) {
  set_path(arg);
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(s_tables.path, &file);
  if (!f) {
    // A file that cannot be opened is written anew; a folder, a FIFO (whose
    // open for writing would wait for a reader) or a device is left alone.
    if (!file.wrong_kind) psx_keybinds_save();
    return;
  }
  read_file(f);
  fclose(f);
  printf("[Keybinds] Loaded %s\n", s_tables.path);
}

void psx_keybinds_save(void) {
  if (!s_tables.path[0]) snprintf(s_tables.path, sizeof s_tables.path, "keybinds.ini");
  FILE* f = fopen(s_tables.path, "w");
  if (!f) return;
  for (const char* line : kHeader) {
    if (*line)
      fprintf(f, "# %s\n", line);
    else
      fputs("#\n", f);
  }
  fputc('\n', f);
  for (int p = 0; p < PSX_KEYBIND_PLAYERS; ++p) {
    fprintf(f, "[player%d]\n", p + 1);
    for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s) {
      // An input with just an alternate is written as "None, Mouse1", which loads back as 0 and
      // 513.
      int32_t alt = s_tables.alt[p][s];
      if (alt == 0)
        fprintf(f, "%-9s = %s\n", kRows[s].name, code_text(s_tables.primary[p][s]));
      else
        fprintf(f, "%-9s = %s, %s\n", kRows[s].name, code_text(s_tables.primary[p][s]), code_text(alt));
    }
    fputc('\n', f);
  }
  fclose(f);
  printf("[Keybinds] Wrote %s\n", s_tables.path);
}

// Hands out the live primary table, indexed by player - 1 and slot, so later changes show through
// the pointer. Alternates are not in it.
const int32_t (*psx_keybinds_get(void))[PSX_KEYBIND_BUTTONS] { return s_tables.primary; }

// Starts with every bit released and clears the bit of a held row: cross alone gives 0xFFFFBFFF.
uint32_t psx_keybinds_pad_word(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return 0xFFFFFFFFu;
  uint32_t word = 0xFFFFFFFFu;
  for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s)
    if (kRows[s].mask && row_held(keys, player, s)) word &= ~(uint32_t)kRows[s].mask;
  return word;
}

// An output is written just when one of its directions is held, so the caller sets the centre
// beforehand.
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t* lx, uint8_t* ly, uint8_t* rx, uint8_t* ry) {
  if (!keys || !valid_player(player) || !lx || !ly || !rx || !ry) return;
  const struct {
    int slot;
    uint8_t* out;
    uint8_t value;
  } kDirections[] = {
      {kLsLeft, lx, 0x00}, {kLsRight, lx, 0xFF}, {kLsUp, ly, 0x00}, {kLsDown, ly, 0xFF},
      {kRsLeft, rx, 0x00}, {kRsRight, rx, 0xFF}, {kRsUp, ry, 0x00}, {kRsDown, ry, 0xFF},
  };
  // Later entries overwrite earlier ones: with left and right both held lx ends at 0xFF, and with
  // up and down ly does too.
  for (const auto& d : kDirections)
    if (row_held(keys, player, d.slot)) *d.out = d.value;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
  if (!keys || !valid_player(player)) return 0;
  for (int s = kUp; s <= kRight; ++s)
    if (row_held(keys, player, s)) return 1;
  return 0;
}

int psx_keybinds_button_count(void) { return PSX_KEYBIND_BUTTONS; }

const char* psx_keybinds_button_name(int slot) { return valid_slot(slot) ? kRows[slot].name : "?"; }

const char* psx_keybinds_button_label(int slot) { return valid_slot(slot) ? kRows[slot].label : "?"; }

int32_t psx_keybinds_get_button(int player, int slot) {
  return valid_player(player) && valid_slot(slot) ? s_tables.primary[player - 1][slot] : 0;
}

void psx_keybinds_set_button(int player, int slot, int32_t code) {
  if (!valid_player(player) || !valid_slot(slot)) return;
  int32_t* primary = s_tables.primary[player - 1];
  int32_t* alt = s_tables.alt[player - 1];
  // A new code is taken away from the player's other primaries and from the alternates, this
  // slot's own included. Binding up to 82 again thus unbinds ls_up, which shares it by default.
  // Code 0 just unbinds the slot.
  if (code != 0) {
    for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s) {
      if (s != slot && primary[s] == code) primary[s] = 0;
      if (alt[s] == code) alt[s] = 0;
    }
  }
  primary[slot] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int slot) {
  if (!valid_slot(slot)) return 0;
  // An unknown player is read as player 1, unlike in psx_keybinds_get_button, which returns 0.
  if (!valid_player(player)) player = 1;
  return s_tables.alt[player - 1][slot];
}

void psx_keybinds_set_button_alt(int player, int slot, int32_t code) {
  if (!valid_slot(slot)) return;
  if (!valid_player(player)) {
    // An unknown player means player 1 here too, but the code is not removed from other slots.
    s_tables.alt[0][slot] = code;
    return;
  }
  int32_t* primary = s_tables.primary[player - 1];
  int32_t* alt = s_tables.alt[player - 1];
  if (code != 0) {
    for (int s = 0; s < PSX_KEYBIND_BUTTONS; ++s) {
      // This slot's own primary goes too, so its two places do not hold the same code.
      if (primary[s] == code) primary[s] = 0;
      if (s != slot && alt[s] == code) alt[s] = 0;
    }
  }
  alt[slot] = code;
}

// Keeps the path and the other players' bindings, unlike psx_keybinds_reset_all.
void psx_keybinds_reset_player(int player) {
  if (!valid_player(player)) return;
  default_row(s_tables.primary[player - 1]);
  for (int32_t& code : s_tables.alt[player - 1]) code = 0;
}
