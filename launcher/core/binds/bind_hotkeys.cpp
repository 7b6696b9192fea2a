// The launcher's hotkeys: the labels of the 16 rows of config.ini [KeyMap]
// with their defaults, the reader of that section and the writer of one
// hotkey (see launcher_binds.h). The defaults are labels only; the file
// gains an entry only when the player sets one.
#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/ini_kv_write.h"
#include "launcher/core/binds/launcher_binds.h"

// Fills the model's 16 hotkey labels and writes single hotkeys to config.ini. Loading puts the
// defaults down first, then lets matching [KeyMap] lines replace them, so a missing file or entry
// leaves the default showing. Setting a hotkey updates the file entry and the label together,
// without a reload. The row number ties it together: it picks both the name in kHotkeys and the
// label in the model.
void launcher_binds_load_hotkeys(LauncherModel* model);

namespace {

// The order is the row numbering, so moving an entry changes which label slot it fills. An empty
// label means no default is shown.
const struct {
  const char* key;
  const char* label;
} kHotkeys[16] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},       {"Pause", "Shift+P"},      {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},      {"WindowSmaller", ""},     {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},      {"ToggleRenderer", "R"},   {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},         {"Rewind", "F8"},          {"SaveStateMenu", "F7"},
};

const char* config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

std::string trim_end(std::string s, const char* cut) {
  while (!s.empty() && strchr(cut, s.back())) s.pop_back();
  return s;
}

}  // namespace

const char* launcher_binds_hotkey_name(int row) { return row >= 0 && row < 16 ? kHotkeys[row].key : "?"; }

void launcher_binds_load_hotkeys(LauncherModel* m) {
  const bool psx = m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, "psx") == 0;
  for (int r = 0; r < 16; ++r) launcher_bind_copy(m->hotkey_labels[r], LAUNCHER_LABEL, kHotkeys[r].label);
  // On psx the Fullscreen row shows F11 in place of Alt+Return; this must precede the file, whose
  // entry still wins.
  if (psx) launcher_bind_copy(m->hotkey_labels[0], LAUNCHER_LABEL, "F11");
  std::string text;
  if (!launcher_bind_read_file(config_path(), text)) return;
  bool in_keymap = false;
  size_t start = 0;
  // The <= is harmless after a final newline: for "a\n" start becomes 2, an empty line is skipped,
  // and start 3 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim_end(launcher_bind_skip_blanks(text.substr(start, end - start).c_str()), " \t\r");
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[KeyMap]" close is 7, so 6 characters are taken from position 1. Without a closing
      // bracket the rest of the line is the name.
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_keymap = name.size() == 6 && strcasecmp(name.c_str(), "KeyMap") == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_keymap || eq == std::string::npos) continue;
    const std::string key = trim_end(line.substr(0, eq), " \t");
    std::string value = launcher_bind_skip_blanks(line.c_str() + eq + 1);
    // A # ends the value, so "F9 # note" becomes "F9".
    const size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    value = trim_end(value, " \t");
    // Names match without regard to case, and a later duplicate line overwrites an earlier one.
    for (int r = 0; r < 16; ++r)
      if (key.size() == strlen(kHotkeys[r].key) && strcasecmp(key.c_str(), kHotkeys[r].key) == 0)
        launcher_bind_copy(m->hotkey_labels[r], LAUNCHER_LABEL, value.c_str());
  }
}

// Key 0, or a key SDL has no name for, writes an empty value to the file and shows "(unbound)".
void launcher_binds_set_hotkey(LauncherModel* m, int row, int32_t key, uint32_t modifiers) {
  if (!m || row < 0 || row >= 16) return;
  char value[96] = "";
  if (key != 0) {
    const char* name = SDL_GetKeyName((SDL_Keycode)key);
    if (name && *name)
      snprintf(value, sizeof value, "%s%s%s%.63s", (modifiers & SDL_KMOD_CTRL) ? "Ctrl+" : "",
               (modifiers & SDL_KMOD_ALT) ? "Alt+" : "", (modifiers & SDL_KMOD_SHIFT) ? "Shift+" : "", name);
  }
  // All three prefixes take 15 characters and the name up to 63, which fits the buffer; this then
  // cuts the whole text to 63.
  value[63] = 0;
  launcher_ini_kv_write(config_path(), "KeyMap", kHotkeys[row].key, value);
  launcher_bind_copy(m->hotkey_labels[row], LAUNCHER_LABEL, value[0] ? value : "(unbound)");
}
