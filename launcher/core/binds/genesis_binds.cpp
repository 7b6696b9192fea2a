// The Genesis key file (see genesis_binds.h).
#include "launcher/core/binds/genesis_binds.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/core/binds/bind_text.h"

namespace {

// Keeps both players' keys and pad inputs in one static store, with an ini file behind it. The
// first access fills the store with defaults and reads the file over them; getters then answer
// from memory. A setter or reset changes the store and hands the player to write_player, which
// reads the file again and patches that player's lines. The order of kRows is the row number for
// every array here, so the name and default tables must stay in step.
const char* const kRows[VUI_GENESIS_ROWS] = {"Up", "Down", "Left", "Right", "A", "B",
                                             "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Up Down Left Right Z X C Return A S D Backspace; I K J L N M comma
// Right-Shift U O P slash.
const int32_t kKeys[2][VUI_GENESIS_ROWS] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                            {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
const int32_t kPadButtons[VUI_GENESIS_ROWS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct PadInput {
  int32_t kind, index, direction;
};

struct Store {
  int32_t keys[2][VUI_GENESIS_ROWS];
  PadInput pads[2][VUI_GENESIS_ROWS];
  // Once this is set, the path given to a getter no longer matters, since the store holds one
  // file's values at a time.
  bool loaded;
};

Store s_gen;

bool in_range(int player, int row) { return player >= 0 && player < 2 && row >= 0 && row < VUI_GENESIS_ROWS; }

void default_player(int p) {
  for (int r = 0; r < VUI_GENESIS_ROWS; ++r) {
    s_gen.keys[p][r] = kKeys[p][r];
    s_gen.pads[p][r] = PadInput{1, kPadButtons[r], 0};
  }
}

std::string trim_blanks(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// The match is exact, including case: "Mode" gives 11, while "mode" gives -1 and its line is
// ignored.
int row_of(const std::string& name) {
  for (int r = 0; r < VUI_GENESIS_ROWS; ++r)
    if (name == kRows[r]) return r;
  return -1;
}

PadInput parse_pad(const std::string& value) {
  PadInput pad{0, 0, 0};
  if (value.compare(0, 7, "button:") == 0) {
    pad = PadInput{1, (int32_t)strtol(value.c_str() + 7, nullptr, 10), 0};
  } else if (value.compare(0, 5, "axis:") == 0) {
    // The sign follows the last colon. "axis:2:-" has it at 6, followed by '-', giving -1.
    // "axis:2" has only the colon at 4, followed by '2', giving +1. strtol stops at the second
    // colon, so the index is 2 in both.
    const size_t colon = value.rfind(':');
    const int dir = colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1;
    pad = PadInput{2, (int32_t)strtol(value.c_str() + 5, nullptr, 10), dir};
  }
  // Text with neither prefix, "none" included, comes back as kind 0 and so unbinds the row instead
  // of leaving its default.
  return pad;
}

void read_file(const std::string& text) {
  int player = -1;
  for (const std::string& raw : launcher_bind_split_lines(text)) {
    const std::string line = trim_blanks(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // The name starts at 1, so its length is close - 1: in "[input.p1]" close is 9 and 8
      // characters are taken. Without a bracket the rest of the line is the name.
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    const std::string key = trim_blanks(line.substr(0, eq)), value = trim_blanks(line.substr(eq + 1));
    if (key.compare(0, 4, "key.") == 0) {
      const int r = row_of(key.substr(4));
      if (r >= 0) s_gen.keys[player][r] = (int32_t)strtol(value.c_str(), nullptr, 10);
    } else if (key.compare(0, 4, "pad.") == 0) {
      const int r = row_of(key.substr(4));
      if (r >= 0) s_gen.pads[player][r] = parse_pad(value);
    }
  }
}

std::string pad_value(const PadInput& p) {
  char buf[32];
  if (p.kind == 1)
    snprintf(buf, sizeof buf, "button:%d", p.index);
  else if (p.kind == 2)
    snprintf(buf, sizeof buf, "axis:%d:%c", p.index, p.direction < 0 ? '-' : '+');
  else
    snprintf(buf, sizeof buf, "none");
  return buf;
}

// Rewrites one player's section: its entries replaced where they stand,
// missing ones after the section's last entry, a missing section appended.
void write_player(const char* path, int player) {
  // With a null path the change stays in the store only.
  if (!path) return;
  std::string text;
  launcher_bind_read_file(path, text);
  std::vector<std::string> lines = launcher_bind_split_lines(text);
  char header[24];
  snprintf(header, sizeof header, "[input.p%d]", player + 1);
  std::vector<std::pair<std::string, std::string>> entries;  // name, line
  char buf[96];
  for (int r = 0; r < VUI_GENESIS_ROWS; ++r) {
    snprintf(buf, sizeof buf, "key.%s = %d", kRows[r], s_gen.keys[player][r]);
    entries.emplace_back(std::string("key.") + kRows[r], buf);
  }
  for (int r = 0; r < VUI_GENESIS_ROWS; ++r) {
    snprintf(buf, sizeof buf, "pad.%s = %s", kRows[r], pad_value(s_gen.pads[player][r]).c_str());
    entries.emplace_back(std::string("pad.") + kRows[r], buf);
  }
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (strncmp(launcher_bind_skip_blanks(lines[i].c_str()), header, strlen(header)) == 0) {
      start = i;
      break;
    }
  if (start == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(header);
    for (const auto& e : entries) lines.push_back(e.second);
  } else {
    for (const auto& e : entries) {
      // The section's end is looked up again for each entry, because an insertion in the previous
      // round moves it down by one.
      size_t end = start + 1;
      while (end < lines.size() && lines[end].compare(0, 1, "[") != 0) ++end;
      // Index 0 can stand for "not found" because the search begins at start + 1, which is at
      // least 1.
      size_t found = 0, last = start;
      for (size_t i = start + 1; i < end; ++i) {
        if (!found && launcher_bind_line_is_entry(lines[i], e.first.c_str(), false)) found = i;
        // Tracks the last line with text, so a new entry goes ahead of the blank lines that close
        // a section. With last at 6 and a blank at 7, the entry takes 7 and the blank moves to 8.
        // In an empty section it lands right under the header.
        if (!trim_blanks(lines[i]).empty()) last = i;
      }
      if (found)
        lines[found] = e.second;
      else
        lines.insert(lines.begin() + (long)last + 1, e.second);
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  launcher_bind_write_file(path, out);
}

void ensure_loaded(const char* path) {
  // Must run before any write: write_player puts out all 24 entries of a player, and an unloaded
  // store would replace the file's values with zeros.
  if (!s_gen.loaded) vui_genesis_binds_init(path);
}

}  // namespace

void vui_genesis_binds_init(const char* path) {
  // Defaults go in first so that rows the file does not mention still have a binding.
  default_player(0);
  default_player(1);
  std::string text;
  if (launcher_bind_read_file(path, text)) read_file(text);
  // Set even when the file could not be read, so later calls keep the defaults in memory instead
  // of trying the file again.
  s_gen.loaded = true;
}

int32_t vui_genesis_binds_get_key(const char* path, int player, int row) {
  if (!in_range(player, row)) return 0;
  ensure_loaded(path);
  return s_gen.keys[player][row];
}

void vui_genesis_binds_get_pad(const char* path, int player, int row, int32_t* kind_out, int32_t* index_out,
                               int32_t* direction_out) {
  PadInput p{0, 0, 0};
  if (in_range(player, row)) {
    ensure_loaded(path);
    p = s_gen.pads[player][row];
  }
  if (kind_out) *kind_out = p.kind;
  if (index_out) *index_out = p.index;
  if (direction_out) *direction_out = p.direction;
}

void vui_genesis_binds_set_key(const char* path, int player, int row, int32_t key) {
  if (!in_range(player, row)) return;
  ensure_loaded(path);
  s_gen.keys[player][row] = key;
  write_player(path, player);
}

void vui_genesis_binds_set_pad(const char* path, int player, int row, int32_t kind, int32_t index,
                               int32_t direction) {
  if (!in_range(player, row)) return;
  ensure_loaded(path);
  // Direction is normalised to fit the kind: an axis given 0 is stored as +1, and a button given
  // -1 is stored as 0.
  s_gen.pads[player][row] = PadInput{kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  write_player(path, player);
}

void vui_genesis_binds_reset(const char* path, int player) {
  if (player < 0 || player > 1) return;
  // Loading comes first, because a load after default_player would put the file's values back over
  // the defaults.
  ensure_loaded(path);
  default_player(player);
  write_player(path, player);
}

void vui_genesis_binds_unload(void) { s_gen = Store{}; }
