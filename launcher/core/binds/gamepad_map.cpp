// The SNES GamepadMap lists and profiles in config.ini, and the N64
// gamepad profiles in input.ini (see gamepad_map.h).
#include "launcher/core/binds/gamepad_map.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/ini_kv_write.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"

namespace {

using Entries = char[LAUNCHER_GAMEPAD_MAP_ENTRIES][LAUNCHER_GAMEPAD_MAP_ENTRY];

// Moves gamepad bindings and per-gamepad profiles between the launcher model and the ini files.
// For SNES, a player's list is read whole, changed at one position and written back; saving copies
// that list into the section of the pad's GUID, and applying a profile copies it back. For N64,
// the profile work is handed to the vui_n64_pad_binds functions, and the model is brought in line
// afterwards. Public players count from 1 and arrays from 0; snes_player and n64_player check the
// platform, range and GUID and convert, giving -1 when a call must do nothing.
const char* const kDefaults[LAUNCHER_GAMEPAD_MAP_ENTRIES] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                             "Back",   "Start",    "B",        "A",
                                                             "Y",      "X",        "Lb",       "Rb"};
// Launcher rows (up, down, left, right, a, b, x, y, l, r, start, select)
// to list positions.
const int kRowPosition[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by the button number of a captured input, in the order of SDL's gamepad buttons, so the
// order must not change.
const char* const kButtonNames[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                      "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

// Looked up on each call, so a changed g_launcher_config_path takes effect at the next read or
// write.
const char* config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

const char* list_key(int player_index) { return player_index == 0 ? "Controls" : "ControlsP2"; }

bool platform_is(const LauncherModel* m, const char* code) {
  return m && m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, code) == 0;
}

// Once a first kept character is found, a last one must exist too, so the length cannot go wrong;
// text made only of cut characters gives "".
std::string trim(const std::string& s, const char* cut = " \t\r") {
  const size_t b = s.find_first_not_of(cut);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(cut) - b + 1);
}

// The sizes are compared first, so a mere prefix does not count as equal.
bool equals_nocase(const std::string& a, const char* b) {
  return a.size() == strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The value of key in the section named section (both ignoring case), the
// first such line only; comment lines start with '#' (and ';' when
// semicolons is set). False when there is none.
bool find_value(const char* section, const char* key, bool semicolons, std::string& value) {
  std::string text;
  if (!launcher_bind_read_file(config_path(), text)) return false;
  // Entries before the first section header are skipped, and each header sets the flag anew, so a
  // section that appears twice is searched in both places.
  bool inside = false;
  for (const std::string& raw : launcher_bind_split_lines(text)) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || (semicolons && line[0] == ';')) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[GamepadMap]" the bracket is at 11, so 10 characters from position 1 are taken;
      // without a ']' the rest of the line is the name.
      inside = equals_nocase(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), section);
      continue;
    }
    const size_t eq = line.find('=');
    // The line is split at its first '=', so a value may contain further ones.
    if (!inside || eq == std::string::npos || !equals_nocase(trim(line.substr(0, eq), " \t"), key)) continue;
    // Blanks after the '=' are still in the value; callers trim it or its pieces. An empty value
    // also counts as found.
    value = line.substr(eq + 1);
    return true;
  }
  return false;
}

void profile_section(const char* guid, char* out, size_t size) { snprintf(out, size, "Controller.%s", guid); }

void write_profile(const char* guid, const char* key, const char* value) {
  char section[96];
  profile_section(guid, section, sizeof section);
  launcher_ini_kv_write(config_path(), section, key, value);
}

std::string joined(const Entries& e) {
  std::string s;
  // Twelve entries of at most 47 characters and eleven separators make 586 characters, so a full
  // list stays below the cut at 767, which matches the 768-byte buffers profiles are read into.
  for (int i = 0; i < LAUNCHER_GAMEPAD_MAP_ENTRIES; ++i) s += (i ? ", " : "") + std::string(e[i]);
  return s.size() > 767 ? s.substr(0, 767) : s;
}

// SNES players 1 and 2 with a GUID: their index, else -1.
int snes_player(const LauncherModel* m, int player) {
  if (!platform_is(m, "snes") || player < 1 || player > 2 || !m->settings_block.pad_guid[player - 1][0]) return -1;
  return player - 1;
}

// Takes a long so that a huge number from strtol is clamped before it is narrowed to int.
int clamp_percent(long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }


}  // namespace

void launcher_binds_read_gamepad_map(int player_index, Entries entries) {
  // The defaults go in first, so every early return below still leaves a complete list, and
  // positions beyond a short list keep theirs.
  for (int i = 0; i < LAUNCHER_GAMEPAD_MAP_ENTRIES; ++i) launcher_bind_copy(entries[i], LAUNCHER_GAMEPAD_MAP_ENTRY, kDefaults[i]);
  if (player_index < 0 || player_index > 1) return;
  std::string value;
  if (!find_value("GamepadMap", list_key(player_index), false, value)) return;
  // Drops a comment that follows the list on its line; without a '#', find gives npos and the
  // whole value stays.
  value = value.substr(0, value.find('#'));
  size_t start = 0;
  // "DpadUp,,X" sets position 0, empties position 1, sets position 2 and leaves 3 to 11 at their
  // defaults. The <= lets a trailing comma yield one last empty entry; pieces after the twelfth
  // are ignored.
  for (int pos = 0; pos < LAUNCHER_GAMEPAD_MAP_ENTRIES && start <= value.size(); ++pos) {
    const size_t comma = value.find(',', start);
    const std::string piece = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    launcher_bind_copy(entries[pos], LAUNCHER_GAMEPAD_MAP_ENTRY, piece.c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void launcher_binds_write_gamepad_map(int player_index, const Entries entries) {
  if (player_index < 0 || player_index > 1) return;
  Entries copy;
  // The entries parameter is really a pointer, so the size must come from the local array: 12 * 48
  // = 576 bytes.
  memcpy(copy, entries, sizeof copy);
  launcher_ini_kv_write(config_path(), "GamepadMap", list_key(player_index), joined(copy).c_str());
}

void launcher_binds_reset_gamepad_map(int player_index) {
  Entries defaults;
  // The defaults are written out as an ordinary list; the stored gamepad profiles are not touched.
  for (int i = 0; i < LAUNCHER_GAMEPAD_MAP_ENTRIES; ++i) launcher_bind_copy(defaults[i], LAUNCHER_GAMEPAD_MAP_ENTRY, kDefaults[i]);
  launcher_binds_write_gamepad_map(player_index, defaults);
}

void launcher_binds_set_gamepad_map_entry(LauncherModel* m, int player_index, int row, int kind, int index,
                                          int direction) {
  if (!m || player_index < 0 || player_index > 1 || row < 0 || row > 11) return;
  // Kind 0 keeps this empty name, and an empty entry is what marks a row as unbound.
  const char* name = "";
  if (kind == 1) {
    if (index < 0 || index > 14) return;
    name = kButtonNames[index];
  } else if (kind == 2) {
    // Only the positive direction of axes 4 and 5 is taken, as L2 and R2; other axis input leaves
    // the binding unchanged.
    if (direction < 0 || (index != 4 && index != 5)) return;
    name = index == 4 ? "L2" : "R2";
  } else if (kind != 0) {
    return;
  }
  // The whole list sits on one line of the file, so the other eleven entries must be read before
  // one can be replaced.
  Entries e;
  launcher_binds_read_gamepad_map(player_index, e);
  // Rows and list positions differ in order: row 4 (a) goes to position 6, row 10 (start) to
  // position 5.
  launcher_bind_copy(e[kRowPosition[row]], LAUNCHER_GAMEPAD_MAP_ENTRY, name);
  launcher_binds_write_gamepad_map(player_index, e);
  char* label = m->pad_labels[player_index][row];
  // The model's label is set here as well, so the new binding shows without a refresh of the
  // player.
  if (name[0]) launcher_binds_pad_button_label(name, label);
  else launcher_bind_copy(label, LAUNCHER_LABEL, "(unbound)");
}

void launcher_binds_pad_button_label(const char* name, char* out) {
  if (!out) return;
  if (!name) name = "";
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}, {"back", "Back"}, {"guide", "Guide"}, {"start", "Start"},
                 {"dpadup", "D-Pad Up"}, {"dpaddown", "D-Pad Down"}, {"dpadleft", "D-Pad Left"},
                 {"dpadright", "D-Pad Right"}};
  // The comparison ignores case, so "DpadUp" finds "dpadup". Names not in the table, such as "A"
  // or "X", become their own label below.
  for (const auto& l : kLabels)
    if (strcasecmp(name, l.name) == 0) return launcher_bind_copy(out, LAUNCHER_LABEL, l.label);
  launcher_bind_copy(out, LAUNCHER_LABEL, name);
}

void launcher_binds_snes_pad_label(LauncherModel* m, int player, int row) {
  if (!m || player < 1 || player > 2 || row < 0 || row > 11) return;
  Entries e;
  // Reads config.ini again for each row asked for, so the label follows the file and not an
  // earlier state of the model.
  launcher_binds_read_gamepad_map(player - 1, e);
  const char* name = e[kRowPosition[row]];
  char* label = m->pad_labels[player - 1][row];
  if (name[0]) launcher_binds_pad_button_label(name, label);
  else launcher_bind_copy(label, LAUNCHER_LABEL, "(unbound)");
}

int launcher_binds_profile_value(const char* guid, const char* key, char* out, size_t size) {
  if (!guid || !guid[0] || !key || !out || size == 0) return 0;
  // Cleared before the lookup, so a missing key leaves an empty text; with unusable arguments the
  // buffer is not touched.
  out[0] = '\0';
  char section[96];
  profile_section(guid, section, sizeof section);
  std::string value;
  // Unlike the GamepadMap lookup, this one also treats lines starting with ';' as comments.
  if (!find_value(section, key, true, value)) return 0;
  launcher_bind_copy(out, size, trim(value, " \t\r").c_str());
  // An empty value counts as none, so a key that was blanked reads like one that was never
  // written.
  return out[0] ? 1 : 0;
}

int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
  const int p = snes_player(m, player);
  if (p < 0) return 0;
  char value[768];
  const char* guid = m->settings_block.pad_guid[p];
  // Either a list or a name makes a profile; a section holding only Deadzone does not count.
  return launcher_binds_profile_value(guid, "Controls", value, sizeof value) ||
                 launcher_binds_profile_value(guid, "Name", value, sizeof value)
             ? 1
             : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
  const int p = snes_player(m, player);
  if (p < 0) return;
  const char* guid = m->settings_block.pad_guid[p];
  Entries e;
  // The profile takes the list now in config.ini, or the defaults if there is none, not the labels
  // shown in the model.
  launcher_binds_read_gamepad_map(p, e);
  write_profile(guid, "Controls", joined(e).c_str());
  write_profile(guid, "Deadzone", std::to_string(clamp_percent(m->settings_block.pad_deadzone[p])).c_str());
  // An empty name is not written, so it cannot blank a name the profile already has.
  if (m->pad_name[p][0]) write_profile(guid, "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
  const int p = snes_player(m, player);
  if (p < 0 || !name || !name[0]) return;
  // The name is cut to 63 characters once, so the file and the model start from the same text, and
  // a name pointing into pad_name itself is not copied onto itself.
  char copy[64];
  launcher_bind_copy(copy, sizeof copy, name);
  write_profile(m->settings_block.pad_guid[p], "Name", copy);
  write_profile(m->settings_block.pad_guid[p], "NameCustom", "1");
  launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], copy);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
  const int p = snes_player(m, player);
  if (p < 0) return;
  // Blanks the values that launcher_binds_snes_profile_exists looks at; the player's GamepadMap
  // list and the model stay as they are.
  for (const char* key : {"Controls", "Name", "Deadzone"}) write_profile(m->settings_block.pad_guid[p], key, "");
  write_profile(m->settings_block.pad_guid[p], "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
  const int p = snes_player(m, player);
  if (p < 0) return;
  const char* guid = m->settings_block.pad_guid[p];
  char value[768];
  // A profile without a list leaves the player's current GamepadMap line in place.
  if (launcher_binds_profile_value(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(config_path(), "GamepadMap", list_key(p), value);
  // A missing Deadzone gives 10, "150" is clamped to 100, and text that is no number gives 0.
  m->settings_block.pad_deadzone[p] =
      launcher_binds_profile_value(guid, "Deadzone", value, sizeof value) ? clamp_percent(strtol(value, nullptr, 10)) : 10;
  if (launcher_binds_profile_value(guid, "Name", value, sizeof value))
    launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], value);
  // Comes last, so the refresh runs after the list, deadzone and name have been stored.
  launcher_binds_refresh_player(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  if (!platform_is(m, "snes")) return;
  // A null pad list is treated as empty, so the loops below never touch it.
  if (!pads) pad_count = 0;
  ValethLauncherCSettings& s = m->settings_block;
  for (int p = 0; p < 2; ++p) {
    if (s.source_kind[p] != 2 || s.pad_guid[p][0] || pad_count <= 0) continue;
    const int other = 1 - p;
    for (int i = 0; i < pad_count; ++i) {
      // A pad is skipped when it has no GUID or the other gamepad player already holds that GUID,
      // so one GUID is not handed to both players here.
      if (!pads[i].guid[0] || (s.source_kind[other] == 2 && strcmp(s.pad_guid[other], pads[i].guid) == 0)) continue;
      launcher_model_set_source(m, p, 2, int(pads[i].instance_id), pads[i].name, pads[i].guid);
      // Must follow the source change, because snes_player turns away a player whose GUID is
      // empty; p + 1 converts the index to a player number.
      launcher_binds_apply_snes_pad_profile(m, p + 1);
      break;
    }
  }
  // A second pass, so that players who were given a pad just above get their name in the same
  // call.
  for (int p = 0; p < 2; ++p) {
    if (s.source_kind[p] != 2 || !s.pad_guid[p][0]) continue;
    char name[64];
    // The profile's name wins; the name reported by the connected pad is used only when none is
    // stored.
    if (launcher_binds_profile_value(s.pad_guid[p], "Name", name, sizeof name)) {
      launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], name);
      continue;
    }
    for (int i = 0; i < pad_count; ++i)
      if (strcmp(pads[i].guid, s.pad_guid[p]) == 0) {
        launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], pads[i].name);
        m->pad_instance[p] = pads[i].instance_id;
        break;
      }
  }
}

namespace {

// input.ini beside input.cfg.
const char* n64_input_ini() {
  // The buffer is shared by all calls and overwritten by the next one, so the pointer is for
  // immediate use, on one thread.
  static char path[1024];
  vui_n64_pad_binds_path(g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "input.cfg",
                         path, sizeof path);
  return path;
}

int n64_player(const LauncherModel* m, int player) {
  if (!platform_is(m, "n64") || player < 1 || player > VALETH_LAUNCHER_PLAYERS ||
      !m->settings_block.pad_guid[player - 1][0])
    return -1;
  return player - 1;
}

void refresh_all(LauncherModel* m) {
  // A profile belongs to a GUID, which several players may hold, so saving or deleting one
  // refreshes them all.
  for (int q = 1; q <= VALETH_LAUNCHER_PLAYERS; ++q) launcher_binds_refresh_player(m, q);
}

}  // namespace

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
  const int p = n64_player(m, player);
  if (p < 0 || m->settings_block.source_kind[p] != 2) return;
  const char* guid = m->settings_block.pad_guid[p];
  char name[64];
  // A name judged weak is replaced by one made from the GUID, so the profile is not saved under
  // it.
  if (!launcher_binds_pad_name_is_weak(m->pad_name[p])) launcher_bind_copy(name, sizeof name, m->pad_name[p]);
  else launcher_binds_pad_fallback_name(guid, name, sizeof name);
  const char* ini = n64_input_ini();
  // Passes on the custom-name mark found in the file, so saving does not by itself turn a name
  // into a custom one.
  vui_n64_pad_binds_save_profile(ini, guid, name, vui_n64_pad_binds_name_is_custom(ini, guid),
                                 clamp_percent(m->settings_block.pad_deadzone[p]));
  launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  refresh_all(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
  const int p = n64_player(m, player);
  if (p < 0 || !name || !name[0]) return;
  vui_n64_pad_binds_rename(n64_input_ini(), m->settings_block.pad_guid[p], name);
  launcher_bind_copy(m->pad_name[p], sizeof m->pad_name[p], name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
  const int p = n64_player(m, player);
  if (p < 0) return;
  char guid[40];
  launcher_bind_copy(guid, sizeof guid, m->settings_block.pad_guid[p]);  // switching clears it
  vui_n64_pad_binds_delete(n64_input_ini(), guid);
  // Every gamepad player with the deleted GUID is switched to source 1, not only the one the call
  // was made for.
  for (int q = 0; q < VALETH_LAUNCHER_PLAYERS; ++q)
    if (m->settings_block.source_kind[q] == 2 && strcmp(m->settings_block.pad_guid[q], guid) == 0)
      launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
  refresh_all(m);
}
