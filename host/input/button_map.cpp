// The gamepad input mapping and input.ini (see button_map.h).
#include "host/input/button_map.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <sstream>
#include <unordered_map>

#include "config/config_helpers.h"
#include "config/text_file.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/startup/settings/paths.h"
#include "launcher/core/binds/pad_profiles.h"
#include "state/replay/input_replay.h"

// Keeps a default gamepad mapping and a table of per-device mappings in one static state, fills
// them from input.ini and hands out references into that state. Loading puts the built-in defaults
// back, drops the device mappings and then parses the file over them. A rebind does not edit the
// state itself: it changes the file through the binding store and loads it again with the
// remembered argument. A reference to a device's mapping therefore ends with the next load or
// reset.
const char kPsxDefaultInputIni[] =
    "; Corvane input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[-/+],righttrigger[-/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

namespace {

struct Entry {
  const char* name;
  uint16_t mask;
  uint16_t fallback_mask;
  const char* sources;
};

// Row order is the button number used throughout: 4 is cross here, in PsxButtonMapping and in the
// label and binding calls. The sources repeat the [mapping] lines of the default file, so the run
// that writes the file and the next one that reads it agree; change both together. The ls_ rows
// have mask 0 and borrow the d-pad bits as fallback, e.g. 0x0010 for ls_up.
const Entry kEntries[24] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

PsxButtonMapping empty_mapping() {
  PsxButtonMapping m;
  for (int i = 0; i < 24; ++i) m[i] = PsxButtonMap{kEntries[i].mask, kEntries[i].name, {}, kEntries[i].fallback_mask};
  return m;
}

struct MappingState {
  PsxButtonMapping defaults = empty_mapping();
  std::unordered_map<std::string, PsxButtonMapping> devices;  // keys lower-cased
  std::string path;
  std::string last_arg;
};

// Built on first use, so calls made before a load already see the built-in defaults, with no
// devices and an empty path.
MappingState& state() {
  static MappingState s = [] {
    MappingState m;
    for (int i = 0; i < 24; ++i) m.defaults[i].sources = parse_controller_sources(kEntries[i].sources);
    return m;
  }();
  return s;
}

// The match is case-sensitive: the file reader lower-cases its keys first, while
// set_default_button_sources passes the name as given.
int entry_of(const std::string& name) {
  for (int i = 0; i < 24; ++i)
    if (name == kEntries[i].name) return i;
  return -1;
}

// Sign 0 counts as positive, which lets a bare lefttrigger mean the pulled trigger: axis(4, 0)
// gives kind 2, index 4.
ControllerSource axis(int index, int sign) { return ControllerSource{sign < 0 ? 3 : 2, index}; }

// One lower-cased token without its sign; false when it names nothing.
bool resolve(const std::string& name, int sign, ControllerSource* out) {
  static const struct {
    const char* name;
    int button;
  } kButtons[] = {
      {"a", 0},         {"b", 1},           {"x", 2},         {"y", 3},          {"back", 4},
      {"view", 4},      {"select", 4},      {"start", 6},     {"menu", 6},       {"guide", 5},
      {"leftstick", 7}, {"rightstick", 8},  {"leftshoulder", 9}, {"lb", 9},      {"l1", 9},
      {"rightshoulder", 10}, {"rb", 10},    {"r1", 10},       {"dpup", 11},      {"dpadup", 11},
      {"dpdown", 12},   {"dpaddown", 12},   {"dpleft", 13},   {"dpadleft", 13},  {"dpright", 14},
      {"dpadright", 14},
  };
  // The sign is dropped for buttons, so a+ means the same as a. Aliases such as lb or menu are
  // found here, before SDL's own names are tried.
  for (const auto& b : kButtons)
    if (name == b.name) return *out = ControllerSource{1, b.button}, true;
  if (name == "lefttrigger" || name == "lt" || name == "l2") return *out = axis(4, sign), true;
  if (name == "righttrigger" || name == "rt" || name == "r2") return *out = axis(5, sign), true;
  static const char* const kSticks[] = {"leftx", "lefty", "rightx", "righty"};
  for (int i = 0; i < 4; ++i)
    if (name == kSticks[i]) {
      // A stick rests in the middle of its axis, so without a sign neither half is meant and the
      // token is refused; lefty- becomes kind 3, index 1.
      if (sign == 0) return false;
      return *out = axis(i, sign), true;
    }
  static const struct {
    const char* name;
    int axis, sign;
  } kHalves[] = {
      {"lsright", 0, 1}, {"lsleft", 0, -1}, {"lsdown", 1, 1}, {"lsup", 1, -1},
      {"rsright", 2, 1}, {"rsleft", 2, -1}, {"rsdown", 3, 1}, {"rsup", 3, -1},
  };
  for (const auto& h : kHalves)
    if (name == h.name) return *out = axis(h.axis, h.sign), true;
  SDL_GamepadButton button = SDL_GetGamepadButtonFromString(name.c_str());
  if (button != SDL_GAMEPAD_BUTTON_INVALID) return *out = ControllerSource{1, (int)button}, true;
  SDL_GamepadAxis ax = SDL_GetGamepadAxisFromString(name.c_str());
  if (ax != SDL_GAMEPAD_AXIS_INVALID) return *out = axis((int)ax, sign), true;
  return false;
}

void clear_sources(PsxButtonMapping& m) {
  for (PsxButtonMap& e : m) e.sources.clear();
}

// An unrecognised word returns false and leaves the flag as it was.
bool parse_flag(const std::string& value, bool* flag) {
  std::string v = CorvaneV4::ascii_lower(value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return *flag = true, true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return *flag = false, true;
  return false;
}

// Works in one pass over the present state, so order matters: a later key replaces the sources set
// earlier, and keys under an unknown section are ignored.
void read_mapping_file(std::istream& in) {
  MappingState& s = state();
  bool enabled = true;
  enum { kNone, kController, kDefault, kDevice } section = kNone;
  PsxButtonMapping* device = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    size_t cut = line.find_first_of(";#");
    if (cut != std::string::npos) line.resize(cut);
    line = CorvaneV4::trim_space(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = CorvaneV4::ascii_lower(CorvaneV4::trim_space(line.substr(1, line.size() - 2)));
      section = kNone;
      if (name == "controller") {
        section = kController;
      } else if (name == "mapping") {
        section = kDefault;
      } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
        // try_emplace copies the defaults as they stand at this line, so [mapping] keys further
        // down no longer reach this device. A repeated section finds the existing entry and goes
        // on changing it. The pointer stays valid while more devices are added, since
        // unordered_map does not move its elements.
        auto it = s.devices.try_emplace(name.substr(8), s.defaults).first;
        device = &it->second;
        section = kDevice;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = CorvaneV4::ascii_lower(CorvaneV4::trim_space(line.substr(0, eq)));
    std::string value = CorvaneV4::trim_space(line.substr(eq + 1));
    if (section == kController) {
      if (key == "enabled") {
        parse_flag(value, &enabled);
      } else if (key == "deadzone") {
        // Text without a leading number gives 0, and 40000 is cut to 32767, the largest axis
        // value.
        long dz = strtol(value.c_str(), nullptr, 10);
        psx_input_set_global_deadzone((int32_t)(dz < 0 ? 0 : dz > 32767 ? 32767 : dz));
      }
      // "device" is read by the launcher only.
    } else if (section == kDefault || section == kDevice) {
      int i = entry_of(key);
      if (i < 0) continue;
      PsxButtonMapping& m = section == kDefault ? s.defaults : *device;
      m[i].sources = parse_controller_sources(value.c_str());
    }
  }
  // Done after the whole file is read, so enabled = false works wherever it stands. Names and
  // masks stay; the buttons just have no sources.
  if (!enabled) {
    clear_sources(s.defaults);
    for (auto& d : s.devices) clear_sources(d.second);
  }
}

}  // namespace

// Keeps the order of the tokens and drops one that resolves to nothing without affecting its
// neighbours. "a, lefty-" gives {1, 0} and {3, 1}; null text, an empty string or "none" gives an
// empty list, which unbinds the button.
std::vector<ControllerSource> parse_controller_sources(const char* text) {
  std::vector<ControllerSource> out;
  if (!text) return out;
  std::string all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string token = CorvaneV4::ascii_lower(CorvaneV4::trim_space(all.substr(start, comma - start)));
    start = comma + 1;
    if (token.empty() || token == "none" || token == "disabled") continue;
    int sign = 0;
    if (token.size() >= 2 && (token.back() == '+' || token.back() == '-')) {
      // A sign is split off just when a name character stands before it. The cast matters because
      // isalnum must not be given a negative char, which a UTF-8 byte could be.
      unsigned char before = (unsigned char)token[token.size() - 2];
      if (isalnum(before) || before == '_') {
        sign = token.back() == '+' ? 1 : -1;
        token.pop_back();
      }
    }
    ControllerSource src;
    if (resolve(token, sign, &src)) out.push_back(src);
  }
  return out;
}

void reset_default_button_map() {
  MappingState& s = state();
  clear_sources(s.defaults);
  for (int i = 0; i < 24; ++i) s.defaults[i].sources = parse_controller_sources(kEntries[i].sources);
}

void psx_input_reset_mappings() {
  reset_default_button_map();
  state().devices.clear();
}

// Null text unbinds the entry. Devices that already hold their own copy do not see the change, and
// the next load overwrites it.
void set_default_button_sources(const char* name, const char* text) {
  int i = name ? entry_of(name) : -1;
  if (i >= 0) state().defaults[i].sources = parse_controller_sources(text);
}

const PsxButtonMapping& psx_input_default_button_map() { return state().defaults; }

const PsxButtonMapping& psx_input_button_map_for_guid(const char* guid) {
  MappingState& s = state();
  if (guid && *guid) {
    auto it = s.devices.find(CorvaneV4::ascii_lower(guid));
    if (it != s.devices.end()) return it->second;
  }
  return s.defaults;
}

const PsxButtonMapping& psx_input_button_map_for(int slot) {
  if (slot < 0 || slot > 1) return state().defaults;
  return psx_input_button_map_for_guid(psx_input_slot(slot)->guid);
}

size_t psx_input_device_mapping_count() { return state().devices.size(); }

const std::string& psx_input_mapping_path() { return state().path; }

void psx_input_load_mapping(const char* arg) {
  MappingState& s = state();
  s.last_arg = arg ? arg : "";
  // Both resets come before the file is touched, so a missing or unreadable file leaves the
  // built-in mapping and nothing from an earlier load.
  reset_default_button_map();
  s.devices.clear();
  std::filesystem::path dir = psx_executable_dir(s.last_arg.c_str());
  std::filesystem::path file = dir / "input.ini";
  s.path = file.string();
  std::error_code ec;
  bool present = std::filesystem::exists(file, ec);
  if (!present || ec) {
    // Written for the player to edit; the defaults are already in place.
    if (FILE* f = fopen(s.path.c_str(), "wb")) {
      fwrite(kPsxDefaultInputIni, 1, sizeof kPsxDefaultInputIni - 1, f);
      fclose(f);
    }
  } else {
    // A folder, a FIFO or a device in its place leaves the defaults.
    std::string text;
    if (CorvaneV4::read_text_file(file, text) == CorvaneV4::TextFileRead::ok) {
      std::istringstream in(text);
      read_mapping_file(in);
    }
  }
  // Without the trailing slash the keyboard side takes a last part with a dot for a program file:
  // games/v1.2 would be cut to games/, while games/v1.2/ is kept as the directory.
  std::string prefix = dir.string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  psx_keybinds_init(prefix.c_str());
}

void psx_input_gamepad_binding_label(int player, int button, char* buf, size_t size) {
  if (!buf || size == 0) return;
  if (player < 1 || player > 2 || button < 0 || button > 23) {
    snprintf(buf, size, "%s", "None");
    return;
  }
  const PsxButtonMapping& m = psx_input_button_map_for(player - 1);
  std::string label;
  // {1, 0} and {3, 1} read "a, lefty-". A source SDL has no name for is left out, and a label too
  // long for the buffer is cut.
  for (const ControllerSource& src : m[button].sources) {
    std::string name;
    if (src.kind == 1) {
      const char* n = SDL_GetGamepadStringForButton((SDL_GamepadButton)src.index);
      if (n) name = n;
    } else if (src.kind == 2 || src.kind == 3) {
      const char* n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)src.index);
      if (n) name = std::string(n) + (src.kind == 3 ? "-" : "+");
    }
    if (name.empty()) continue;
    if (!label.empty()) label += ", ";
    label += name;
  }
  snprintf(buf, size, "%s", label.empty() ? "None" : label.c_str());
}

namespace {

// The slot of a player whose gamepad bindings may change now, or null.
const PsxPlayerInput* bindable_slot(int player) {
  // A reload during a record or replay would change what the same gamepad input means, so
  // rebinding waits until neither runs.
  if (input_replay::active() || input_replay::recording()) return nullptr;
  const PsxPlayerInput* slot = player == 1 || player == 2 ? psx_input_slot(player - 1) : nullptr;
  return slot && slot->gamepad && slot->guid[0] ? slot : nullptr;
}

// The binding store's row of each button: it lists triangle, circle,
// cross, square and l1, l2, r1, r2.
const int kStoreRow[24] = {0, 1, 2, 3, 6, 5, 7, 4, 8, 10, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

int psx_input_set_gamepad_binding(int player, int button, int kind, int index, int sign) {
  if (button < 0 || button > 23) return 0;
  const PsxPlayerInput* slot = bindable_slot(player);
  if (!slot) return 0;
  // The store counts rows differently, e.g. r1 is 9 here and 10 there, hence kStoreRow. It is
  // given the path of the last load, so a load must have run before.
  vui_psx_pad_binds_set(state().path.c_str(), slot->guid, kStoreRow[button], kind, index, sign);
  // A copy, since the load assigns last_arg while its argument is still in use.
  const std::string arg = state().last_arg;
  // The reload rebuilds the whole state: sources set with set_default_button_sources are lost, and
  // the keyboard bindings are read again too.
  psx_input_load_mapping(arg.c_str());
  return 1;
}

int psx_input_reset_gamepad_bindings(int player) {
  const PsxPlayerInput* slot = bindable_slot(player);
  if (!slot) return 0;
  vui_psx_pad_binds_reset(state().path.c_str(), slot->guid);
  const std::string arg = state().last_arg;
  psx_input_load_mapping(arg.c_str());
  return 1;
}
