// The NES key file (see nes_binds.h).
#include "launcher/core/binds/nes_binds.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "config/config_helpers.h"
#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/ini_kv_write.h"

namespace {

// Keeps the NES runtime's key bindings in one static store and mirrors them to an ini file. Init
// fills the store with defaults, lays the file's entries over them, and then either adds absent
// camera entries or, when the file can't be read, writes it from scratch. The getters load the
// store on first use. Binding setters change the store first and then write the touched entries
// from it. Rows are indexes shared by the key names, the defaults and the store, so those tables
// must keep the same order.
const char* const kRowKeys[VUI_NES_ROWS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kDefaults[2][VUI_NES_ROWS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},  // Up Down Left Right Z X Return Backslash
    {26, 22, 4, 7, 14, 15, 49, 229},   // W S A D K L Backslash Right-Shift
};
// The file's own row order within a player section.
const int kFileOrder[VUI_NES_ROWS] = {4, 5, 7, 6, 0, 1, 2, 3};

// Same order as kCameraDefaults and Store::camera: index 6 is zoom_in, whose default is 87, keypad
// +.
const char* const kCameraKeys[VUI_NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Keypad 8 2 4 6 7 9 + - 1 3 5 0.
const int32_t kCameraDefaults[VUI_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// Zero-filled at start, so loaded is false and the first getter reads the file. keys is indexed by
// 0-based player, then by row.
struct Store {
  int32_t keys[2][VUI_NES_ROWS];
  int32_t camera[VUI_NES_CAMERA_KEYS];
  // True once the file names the key, whatever its value; init adds a default entry just for the
  // keys still false.
  bool camera_seen[VUI_NES_CAMERA_KEYS];
  int mouse, crosshair;
  bool loaded;
};

Store s_nes;

const char* name_of(int32_t code) { return launcher_bind_key_file_name(code, false); }

// One store serves all paths: once it is loaded, path has no effect here, and it takes
// vui_nes_binds_init or vui_nes_binds_unload to pick up another file or outside edits.
void ensure_loaded(const char* path) {
  if (!s_nes.loaded) vui_nes_binds_init(path);
}

// Lays the file over what the store already holds, so a row the file doesn't mention keeps its
// default. If an entry is repeated, the last one wins.
void read_file(const std::string& text) {
  enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } section = kNone;
  for (const std::string& raw : launcher_bind_split_lines(text)) {
    const std::string line = CorvaneV4::trim_space(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Takes the text between the brackets: in "[player1]" the ']' is at 8, so 7 characters from
      // index 1 give "player1". Without a ']' the rest of the line is the name.
      const size_t close = line.find(']');
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      // Section names must match exactly, while keys are lower-cased first. Other sections, such
      // as [gamepad1], become kNone and their entries are skipped.
      section = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
              : name == "camera"  ? kCamera : kNone;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = CorvaneV4::ascii_lower(CorvaneV4::trim_space(line.substr(0, eq)));
    const std::string value = CorvaneV4::trim_space(line.substr(eq + 1));
    if (section == kPlayer1 || section == kPlayer2) {
      // The section comparison doubles as the player index: false is 0 for player1, true is 1 for
      // player2.
      for (int r = 0; r < VUI_NES_ROWS; ++r)
        if (key == kRowKeys[r]) s_nes.keys[section == kPlayer2][r] = launcher_bind_key_from_name(value.c_str(), false);
    } else if (section == kZapper) {
      const std::string v = CorvaneV4::ascii_lower(value);
      // Any other text, an empty value included, turns the flag off; an absent entry leaves it on
      // from init.
      const int on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") s_nes.mouse = on;
      if (key == "crosshair") s_nes.crosshair = on;
    } else if (section == kCamera) {
      for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
        if (key == kCameraKeys[i]) {
          s_nes.camera[i] = launcher_bind_key_from_name(value.c_str(), false);
          s_nes.camera_seen[i] = true;
        }
    }
  }
}

void append(std::string& out, const char* key, const char* value) {
  out += key;
  out += " = ";
  out += value;
  out += "\n";
}

void write_full_file(const char* path) {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (int p = 0; p < 2; ++p) {
    out += "[player" + std::to_string(p + 1) + "]\n";
    // kFileOrder changes just the order of the lines (a, b, select, start, then the directions);
    // the row index still picks both the name and the key.
    for (int r : kFileOrder) append(out, kRowKeys[r], name_of(s_nes.keys[p][r]));
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  append(out, "mouse", s_nes.mouse ? "true" : "false");
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  append(out, "crosshair", s_nes.crosshair ? "true" : "false");
  out += "\n[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i) append(out, kCameraKeys[i], name_of(s_nes.camera[i]));
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
  // Fixed text: the store has no fields for gamepad bindings and read_file skips these sections,
  // so user edits to them are never loaded here.
  for (int g = 1; g <= 2; ++g)
    out += "[gamepad" + std::to_string(g) +
           "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
           "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
  launcher_bind_write_file(path, out);
}

// Takes the key from the store, so callers must update s_nes.keys before calling. Player 1 here is
// section "player2".
void write_player_row(const char* path, int player, int row) {
  char section[16];
  snprintf(section, sizeof section, "player%d", player + 1);
  launcher_ini_kv_write(path, section, kRowKeys[row], name_of(s_nes.keys[player][row]));
}

void write_camera_key(const char* path, int i) {
  launcher_ini_kv_write(path, "camera", kCameraKeys[i], name_of(s_nes.camera[i]));
}

}  // namespace

// Also serves as a forced reload: everything in the store is replaced. Defaults must go in before
// the file is read, because read_file only overwrites the entries it finds.
void vui_nes_binds_init(const char* path) {
  s_nes.mouse = s_nes.crosshair = 1;
  memcpy(s_nes.keys, kDefaults, sizeof s_nes.keys);
  memcpy(s_nes.camera, kCameraDefaults, sizeof s_nes.camera);
  memset(s_nes.camera_seen, 0, sizeof s_nes.camera_seen);
  std::string text;
  // With a null path no file is touched and the defaults stand, yet the store still counts as
  // loaded.
  if (path && launcher_bind_read_file(path, text)) {
    read_file(text);
    // Older files gain the camera entries one by one.
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
      if (!s_nes.camera_seen[i]) launcher_ini_kv_write(path, "camera", kCameraKeys[i], name_of(kCameraDefaults[i]));
  } else if (path) {
    write_full_file(path);
  }
  s_nes.loaded = true;
}

int32_t vui_nes_binds_get(const char* path, int player, int row) {
  if (player < 0 || player > 1 || row < 0 || row >= VUI_NES_ROWS) return 0;
  ensure_loaded(path);
  return s_nes.keys[player][row];
}

void vui_nes_binds_set(const char* path, int player, int row, int32_t key) {
  if (player < 0 || player > 1 || row < 0 || row >= VUI_NES_ROWS) return;
  // Load before the change: a first load coming later would replace the whole store, this key
  // included.
  ensure_loaded(path);
  s_nes.keys[player][row] = key;
  write_player_row(path, player, row);
}

void vui_nes_binds_reset(const char* path, int player) {
  if (player < 0 || player > 1) return;
  ensure_loaded(path);
  // Each row is its own write, which leaves the other player's section alone.
  for (int r = 0; r < VUI_NES_ROWS; ++r) {
    s_nes.keys[player][r] = kDefaults[player][r];
    write_player_row(path, player, r);
  }
}

void vui_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out) {
  ensure_loaded(path);
  // Either pointer may be null when the caller wants just one flag.
  if (mouse_out) *mouse_out = s_nes.mouse;
  if (crosshair_out) *crosshair_out = s_nes.crosshair;
}

void vui_nes_zapper_set(const char* path, int mouse, int crosshair) {
  // Any nonzero argument becomes 1, so the fields hold only 0 or 1.
  s_nes.mouse = mouse != 0;
  s_nes.crosshair = crosshair != 0;
  launcher_ini_kv_write(path, "zapper", "mouse", s_nes.mouse ? "true" : "false");
  launcher_ini_kv_write(path, "zapper", "crosshair", s_nes.crosshair ? "true" : "false");
}

int32_t vui_nes_camera_bind_get(const char* path, int row) {
  if (row < 0 || row >= VUI_NES_CAMERA_KEYS) return 0;
  ensure_loaded(path);
  return s_nes.camera[row];
}

void vui_nes_camera_bind_set(const char* path, int row, int32_t key) {
  if (row < 0 || row >= VUI_NES_CAMERA_KEYS) return;
  ensure_loaded(path);
  s_nes.camera[row] = key;
  write_camera_key(path, row);
}

void vui_nes_camera_bind_reset(const char* path) {
  ensure_loaded(path);
  for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i) {
    s_nes.camera[i] = kCameraDefaults[i];
    write_camera_key(path, i);
  }
}

// Clears loaded along with the values, so the next getter reads the file again.
void vui_nes_binds_unload(void) { s_nes = Store{}; }
