// The launcher's gamepad binding store (see pad_binds.h).
#include "launcher/core/pad_binds.h"

#include <SDL3/SDL.h>
#include <ctype.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_helpers.h"

namespace {

// The first string is the key written in the file, the second the default source in SDL's gamepad
// element names.
struct Row {
  const char* name;
  const char* source;
};

// The position is the row number callers pass in, so reordering entries would change what an
// existing number edits.
const Row kRows[VUI_PSX_PAD_ROWS] = {
    {"up", "dpup"},       {"down", "dpdown"},     {"left", "dpleft"},          {"right", "dpright"},
    {"triangle", "y"},    {"circle", "b"},        {"cross", "a"},              {"square", "x"},
    {"l1", "leftshoulder"}, {"l2", "lefttrigger"}, {"r1", "rightshoulder"},    {"r2", "righttrigger"},
    {"l3", "leftstick"},  {"r3", "rightstick"},   {"start", "start"},          {"select", "back"},
    {"ls_up", "lefty-"},  {"ls_down", "lefty+"},  {"ls_left", "leftx-"},       {"ls_right", "leftx+"},
    {"rs_up", "righty-"}, {"rs_down", "righty+"}, {"rs_left", "rightx-"},      {"rs_right", "rightx+"},
};

// A device carries its full set of rows, not just those that differ from the defaults, so a later
// change to the defaults leaves it alone.
struct Device {
  std::string guid;  // lower case
  std::vector<std::pair<std::string, std::string>> extra;  // deadzone, name_custom, ...
  std::string rows[VUI_PSX_PAD_ROWS];
};

// Holds what is needed to write the file again. Comments and unknown keys inside [gamepads] or the
// mapping sections are not all carried: comments there are lost, and [mapping] keeps only keys
// that name a row.
struct Store {
  std::vector<std::string> kept;  // lines outside the store's sections
  std::vector<std::pair<std::string, std::string>> gamepads;
  std::string defaults[VUI_PSX_PAD_ROWS];
  std::vector<Device> devices;
};

int row_of(const std::string& key) {
  for (int r = 0; r < VUI_PSX_PAD_ROWS; ++r)
    if (key == kRows[r].name) return r;
  return -1;
}

void default_rows(std::string* rows) {
  for (int r = 0; r < VUI_PSX_PAD_ROWS; ++r) rows[r] = kRows[r].source;
}

// Finds a device by its lower-case GUID or adds it. The reference points into the vector, so
// adding another device may invalidate it; use it before the next call.
Device& device(Store& s, const std::string& guid) {
  const std::string key = CorvaneV4::ascii_lower(guid);
  for (Device& d : s.devices)
    if (d.guid == key) return d;
  // A new device starts from the defaults read so far, as the mapping
  // reader's device sections do.
  s.devices.push_back(Device{key, {}, {}});
  for (int r = 0; r < VUI_PSX_PAD_ROWS; ++r) s.devices.back().rows[r] = s.defaults[r];
  return s.devices.back();
}

// Reads the file line by line, with the last header deciding where a line goes. A missing file
// gives no lines and therefore a store with just the built-in defaults.
Store load(const char* path) {
  Store s;
  default_rows(s.defaults);
  std::ifstream in(path);
  enum { kOther, kGamepads, kDefault, kDevice } section = kOther;
  Device* dev = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    // The trimmed copy without its comment is used for parsing, while the untouched line is what
    // gets kept, so comments outside the store's sections survive.
    std::string text = line;
    size_t cut = text.find_first_of(";#");
    if (cut != std::string::npos) text.resize(cut);
    text = CorvaneV4::trim_space(text);
    if (!text.empty() && text.front() == '[' && text.back() == ']') {
      const std::string name = CorvaneV4::ascii_lower(CorvaneV4::trim_space(text.substr(1, text.size() - 2)));
      if (name == "gamepads") {
        section = kGamepads;
      } else if (name == "mapping") {
        // A bare "mapping." with no GUID after the dot fails the length test and is kept like a
        // foreign section.
        section = kDefault;
      } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
        // The pointer is taken afresh at each device header, since adding a device may move the
        // others. Two sections for the same GUID end up in one device, where later rows win.
        dev = &device(s, name.substr(8));
        section = kDevice;
      } else {
        section = kOther;
        s.kept.push_back(line);
      }
      continue;
    }
    if (section == kOther) {
      s.kept.push_back(line);
      continue;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = CorvaneV4::trim_space(text.substr(0, eq)), value = CorvaneV4::trim_space(text.substr(eq + 1));
    const int row = row_of(CorvaneV4::ascii_lower(key));
    if (section == kGamepads)
      s.gamepads.emplace_back(CorvaneV4::ascii_lower(key), value);
    else if (section == kDefault && row >= 0)
      s.defaults[row] = value;
    else if (section == kDevice && row >= 0)
      dev->rows[row] = value;
    else if (section == kDevice)
      dev->extra.emplace_back(CorvaneV4::ascii_lower(key), value);
  }
  // Kept lines end without trailing blanks; the sections follow them.
  while (!s.kept.empty() && CorvaneV4::trim_space(s.kept.back()).empty()) s.kept.pop_back();
  return s;
}

void write_rows(std::ofstream& out, const std::string* rows) {
  for (int r = 0; r < VUI_PSX_PAD_ROWS; ++r) out << kRows[r].name << " = " << rows[r] << "\n";
}

// Opening the file empties it, so the store must have been loaded completely before this is
// called. [mapping] is written ahead of the devices, as a device section starts from the defaults
// read before it.
void save(const char* path, const Store& s) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return;
  for (const std::string& line : s.kept) out << line << "\n";
  if (!s.kept.empty()) out << "\n";
  out << "[gamepads]\n";
  for (const auto& g : s.gamepads) out << g.first << " = " << g.second << "\n";
  out << "\n[mapping]\n";
  write_rows(out, s.defaults);
  for (const Device& d : s.devices) {
    out << "\n[mapping." << d.guid << "]\n";
    for (const auto& e : d.extra) out << e.first << " = " << e.second << "\n";
    write_rows(out, d.rows);
  }
}

}  // namespace

const char* vui_psx_pad_row_name(int row) { return row >= 0 && row < VUI_PSX_PAD_ROWS ? kRows[row].name : "?"; }

void vui_psx_pad_binds_set(const char* path, const char* guid, int row, int kind, int index, int sign) {
  if (!path || !guid || !*guid || row < 0 || row >= VUI_PSX_PAD_ROWS) return;
  // The element's name is settled before the file is touched, so an unknown kind or an index SDL
  // has no name for leaves the file as it was. The left stick's horizontal axis with sign -1 gives
  // "leftx-".
  std::string name;
  if (kind == 1) {
    const char* n = SDL_GetGamepadStringForButton((SDL_GamepadButton)index);
    if (n) name = n;
  } else if (kind == 2) {
    const char* n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)index);
    if (n) name = std::string(n) + (sign < 0 ? "-" : "+");
  }
  if (name.empty()) return;
  Store s = load(path);
  device(s, guid).rows[row] = name;
  save(path, s);
}

void vui_psx_pad_binds_reset(const char* path, const char* guid) {
  if (!path || !guid || !*guid) return;
  Store s = load(path);
  // The built-in sources are used, not the file's [mapping] rows. The device's extra keys stay,
  // and a GUID not yet in the file gains a section.
  default_rows(device(s, guid).rows);
  save(path, s);
}
