// The Game Boy key entries (see gb_binds.h).
#include "launcher/core/binds/gb_binds.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/core/binds/bind_text.h"

namespace {

// Keeps the eight Game Boy keys in memory and mirrors them to entries such as
// "keyboard.up.0=key:82" in a text file. The first get, set or reset loads the file over the
// defaults; each set or reset then writes all rows back at once. The state is one shared Store, so
// the path matters for loading only until it is loaded, and a different file needs init or unload
// first.
const char* const kRows[VUI_GB_ROWS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kDefaults[VUI_GB_ROWS] = {82, 81, 80, 79, 29, 27, 40, 42};  // ... Z X Return Backspace

struct Store {
  int32_t keys[VUI_GB_ROWS];
  bool loaded;
};

Store s_gb;

std::string entry_key(int row) { return std::string("keyboard.") + kRows[row] + ".0"; }

void read_file(const std::string& text) {
  for (const std::string& raw : launcher_bind_split_lines(text)) {
    const char* s = launcher_bind_skip_blanks(raw.c_str());
    const char* eq = strchr(s, '=');
    // Lines without '=' must be skipped before eq is used below.
    if (*s == '#' || *s == ';' || !eq) continue;
    std::string key(s, (size_t)(eq - s));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = launcher_bind_skip_blanks(eq + 1);
    while (!value.empty() && strchr(" \t\r\n", value.back())) value.pop_back();
    for (int r = 0; r < VUI_GB_ROWS; ++r) {
      if (key != entry_key(r)) continue;
      // "key:29" stores 29 and "none" stores 0; any other value leaves the row as it was.
      if (value.compare(0, 4, "key:") == 0)
        s_gb.keys[r] = (int32_t)strtol(value.c_str() + 4, nullptr, 10);
      else if (value == "none")
        s_gb.keys[r] = 0;
    }
  }
}

void write_file(const char* path) {
  if (!path) return;
  std::string text;
  // The old lines are the base of the new file, so comments and foreign entries survive.
  launcher_bind_read_file(path, text);
  std::vector<std::string> lines = launcher_bind_split_lines(text);
  char buf[64];
  for (int r = 0; r < VUI_GB_ROWS; ++r) {
    const std::string key = entry_key(r);
    if (s_gb.keys[r])
      snprintf(buf, sizeof buf, "%s=key:%d", key.c_str(), s_gb.keys[r]);
    else
      snprintf(buf, sizeof buf, "%s=none", key.c_str());
    bool replaced = false;
    for (std::string& line : lines)
      if (launcher_bind_line_is_entry(line, key.c_str(), false)) {
        line = buf;
        replaced = true;
        break;
      }
    // A row that has no line yet is appended at the end.
    if (!replaced) lines.push_back(buf);
  }
  std::string out;
  // Each line ends in a plain '\n', so '\r' line ends are not kept.
  for (const std::string& l : lines) out += l + "\n";
  launcher_bind_write_file(path, out);
}

void ensure_loaded(const char* path) {
  if (!s_gb.loaded) vui_gb_binds_init(path);
}

}  // namespace

void vui_gb_binds_init(const char* path) {
  // Rows the file does not mention keep these defaults.
  memcpy(s_gb.keys, kDefaults, sizeof s_gb.keys);
  std::string text;
  if (launcher_bind_read_file(path, text)) read_file(text);
  s_gb.loaded = true;
}

int32_t vui_gb_binds_get(const char* path, int row) {
  if (row < 0 || row >= VUI_GB_ROWS) return 0;
  ensure_loaded(path);
  return s_gb.keys[row];
}

void vui_gb_binds_set(const char* path, int row, int32_t key) {
  if (row < 0 || row >= VUI_GB_ROWS) return;
  // Loading must come before the change: write_file writes every row, and unloaded rows are 0 and
  // would be saved as "none".
  ensure_loaded(path);
  s_gb.keys[row] = key;
  write_file(path);
}

void vui_gb_binds_reset(const char* path) {
  // Marks the store as loaded, so a later get does not read the file over the defaults set here.
  ensure_loaded(path);
  memcpy(s_gb.keys, kDefaults, sizeof s_gb.keys);
  write_file(path);
}

// Clears the loaded flag along with the keys, so the next access reads the file again.
void vui_gb_binds_unload(void) { s_gb = Store{}; }
