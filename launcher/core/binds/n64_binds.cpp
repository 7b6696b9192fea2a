// The N64 input.cfg (see n64_binds.h).
#include "launcher/core/binds/n64_binds.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "launcher/core/binds/bind_text.h"

namespace {

// Holds the bindings of two devices, keyboard and pad, with two slots for each input, and stores
// them as lines of text. The first access copies the defaults and lets parse_line replace slots
// from the file. A change goes into the store and write_file then rebuilds the whole file from it,
// so other lines in the file are not kept. The order of kInputs is the input number used by
// kDefaults and the store as well.
const char* const kInputs[VUI_N64_INPUTS] = {
    "A",      "B",      "Z",        "START",    "DPAD_UP",  "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",      "C_UP",   "C_DOWN",   "C_LEFT",   "C_RIGHT",  "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDevices[2] = {"kb", "pad"};
// Field names by kind 1..7.
const char* const kFields[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// kind indexes kFields and value is the number after the colon, so "key:40" is {1, 40}.
struct Slot {
  int32_t kind, value;
};

// The same pair vui_n64_binds_get reports for arguments out of range.
constexpr Slot kEmpty{0, -1};

// Slot 0 and slot 1 of every input, keyboard then pad.
const Slot kDefaults[2][VUI_N64_INPUTS][2] = {
    {
        {{1, 27}, kEmpty}, {{1, 29}, kEmpty}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}},
        {{1, 82}, kEmpty}, {{1, 81}, kEmpty}, {{1, 80}, kEmpty},   {{1, 79}, kEmpty},
        {{1, 20}, kEmpty}, {{1, 8}, kEmpty},  {{1, 12}, kEmpty},   {{1, 14}, kEmpty},
        {{1, 13}, kEmpty}, {{1, 15}, kEmpty}, {{1, 26}, kEmpty},   {{1, 22}, kEmpty},
        {{1, 4}, kEmpty},  {{1, 7}, kEmpty},
    },
    {
        {{2, 0}, kEmpty},  {{2, 1}, kEmpty},  {{3, 4}, {3, 5}},    {{2, 6}, kEmpty},
        {{2, 11}, kEmpty}, {{2, 12}, kEmpty}, {{2, 13}, kEmpty},   {{2, 14}, kEmpty},
        {{2, 9}, kEmpty},  {{2, 10}, kEmpty}, {{4, 3}, kEmpty},    {{3, 3}, kEmpty},
        {{4, 2}, kEmpty},  {{3, 2}, kEmpty},  {{4, 1}, kEmpty},    {{3, 1}, kEmpty},
        {{4, 0}, kEmpty},  {{3, 0}, kEmpty},
    },
};

struct Store {
  Slot slots[2][VUI_N64_INPUTS][2];
  bool loaded;
};

Store s_n64;

const char* file_path(const char* path) { return path && *path ? path : "input.cfg"; }

bool in_range(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < VUI_N64_INPUTS && slot >= 0 && slot < 2;
}

// One "<dev>.<input>.<idx>=<field>" line; false for anything malformed.
bool parse_line(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  // Neither half is trimmed, so "kb.A.0= key:4" yields the kind " key", which matches no field
  // name and rejects the line.
  const std::string name = line.substr(0, eq), field = line.substr(eq + 1);
  // The first and last dots cut the name in three: "kb.A.0" has them at 2 and 4, giving "kb", "A"
  // and slot 0. A name with a single dot makes them equal and is refused.
  const size_t dot1 = name.find('.'), dot2 = name.rfind('.');
  if (dot1 == std::string::npos || dot1 == dot2) return false;
  const std::string dev = name.substr(0, dot1), input = name.substr(dot1 + 1, dot2 - dot1 - 1);
  const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
  int in = -1;
  for (int i = 0; i < VUI_N64_INPUTS; ++i)
    if (input == kInputs[i]) in = i;
  const long idx = strtol(name.c_str() + dot2 + 1, nullptr, 10);
  if (device < 0 || in < 0 || (idx != 0 && idx != 1)) return false;
  Slot slot = kEmpty;
  if (field != "none") {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = field.substr(0, colon);
    // The search starts at 1, so 0 is left to mean an unknown kind; "none" is accepted only as the
    // whole field, without a colon.
    int k = 0;
    for (int i = 1; i < 8; ++i)
      if (kind == kFields[i]) k = i;
    if (k == 0) return false;
    slot = Slot{k, (int32_t)strtol(field.c_str() + colon + 1, nullptr, 10)};
  }
  // Reached only after every check, so a malformed line leaves the store as it was. A lone
  // "kb.Z.0=key:29" turns the default pair 225 and 44 into 29 and an empty slot.
  s_n64.slots[device][in][idx] = slot;
  // A slot-0 entry starts the input afresh: a slot-1 line must follow it.
  if (idx == 0) s_n64.slots[device][in][1] = kEmpty;
  return true;
}

void write_file(const char* path) {
  std::string out =
      "# Brackenfold input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  char line[96];
  // For each input slot 0 is written ahead of slot 1, and that order matters: reading a slot-0
  // line empties slot 1.
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < VUI_N64_INPUTS; ++i)
      for (int s = 0; s < 2; ++s) {
        const Slot& slot = s_n64.slots[d][i][s];
        if (slot.kind == 0) continue;
        // vui_n64_binds_set stores any kind it is given, so this check keeps the index within
        // kFields; a kind outside 1..7 is written as "none".
        if (slot.kind >= 1 && slot.kind <= 7)
          snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[i], s, kFields[slot.kind], slot.value);
        else
          snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[i], s);
        out += line;
      }
  launcher_bind_write_file(file_path(path), out);
}

void ensure_loaded(const char* path) {
  // Setters need this before they write: from an unloaded store, whose kinds are all 0, write_file
  // would put out only the slot just set.
  if (!s_n64.loaded) vui_n64_binds_init(path);
}

}  // namespace

void vui_n64_binds_init(const char* path) {
  memcpy(s_n64.slots, kDefaults, sizeof s_n64.slots);
  // Set ahead of the read, so a missing file still counts as loaded and the defaults stand.
  s_n64.loaded = true;
  std::string text;
  if (!launcher_bind_read_file(file_path(path), text)) return;
  // The result of parse_line is not looked at: a bad line is passed over and the ones after it are
  // still read.
  for (const std::string& line : launcher_bind_split_lines(text))
    if (!line.empty() && line[0] != '#') parse_line(line);
}

void vui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind_out, int32_t* value_out) {
  // Both outputs get the empty pair first, so a call out of range still leaves defined values;
  // either pointer may be null.
  if (kind_out) *kind_out = 0;
  if (value_out) *value_out = -1;
  if (!in_range(device, input, slot)) return;
  ensure_loaded(path);
  if (kind_out) *kind_out = s_n64.slots[device][input][slot].kind;
  if (value_out) *value_out = s_n64.slots[device][input][slot].value;
}

void vui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value) {
  if (!in_range(device, input, slot)) return;
  ensure_loaded(path);
  // Only the named slot changes. Unlike a slot-0 line read from the file, setting slot 0 here
  // leaves slot 1 alone.
  s_n64.slots[device][input][slot] = Slot{kind, value};
  write_file(path);
}

void vui_n64_binds_reset_device(const char* path, int device) {
  if (device < 0 || device > 1) return;
  ensure_loaded(path);
  // Copies one device's 18 inputs with both slots; the other device keeps its bindings, though the
  // file is rewritten for both.
  memcpy(s_n64.slots[device], kDefaults[device], sizeof s_n64.slots[device]);
  write_file(path);
}

void vui_n64_binds_label(int32_t kind, int32_t value, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // Indexed by SDL gamepad button number, 0..14; the two axis tables below go by SDL axis number,
  // 0..5. The triggers carry the same name in both, as they move one way only.
  static const char* const kButtons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                         "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kAxisPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kAxisMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  switch (kind) {
    case 1: {
      // The range check comes before the cast and the SDL call. A scancode without a name, or a
      // value outside the range, is shown by number, such as "Key 0".
      const char* name = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)value) : nullptr;
      if (name && *name)
        snprintf(buffer, size, "%s", name);
      else
        snprintf(buffer, size, "Key %d", value);
      break;
    }
    case 2: snprintf(buffer, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: snprintf(buffer, size, "%s", value >= 0 && value < 6 ? kAxisPlus[value] : "Axis+"); break;
    case 4: snprintf(buffer, size, "%s", value >= 0 && value < 6 ? kAxisMinus[value] : "Axis-"); break;
    // Kinds 5 to 7 have no name table and show the raw number: kind 6 with value 2 reads "Axis
    // 2+".
    case 5: snprintf(buffer, size, "Btn %d", value); break;
    case 6: snprintf(buffer, size, "Axis %d+", value); break;
    case 7: snprintf(buffer, size, "Axis %d-", value); break;
    default: snprintf(buffer, size, "\xE2\x80\x94"); break;
  }
}

// Clears loaded along with the slots, so the next access starts from the defaults and reads the
// file again; the file itself is not touched.
void vui_n64_binds_unload(void) { s_n64 = Store{}; }
