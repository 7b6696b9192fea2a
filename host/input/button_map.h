// The gamepad input mapping: for each of the 24 pad buttons a list of
// gamepad sources, any of which presses it. One default mapping and any
// number of per-device mappings keyed by gamepad GUID, read from "input.ini"
// in the program's directory (written with the default content when
// missing). Loading the mapping also loads the keyboard bindings. GUIDs are
// compared without regard to case. Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/core/export.h"

// kind: 1 gamepad button (index 0..25), 2 positive half of an axis, 3
// negative half (index 0..5), in SDL's gamepad order.
struct ControllerSource {
  int32_t kind;
  int32_t index;
};

struct PsxButtonMap {
  uint16_t mask;
  std::string name;
  std::vector<ControllerSource> sources;
  uint16_t fallback_mask;  // asserted instead of mask by stick directions acting as buttons
};

using PsxButtonMapping = std::array<PsxButtonMap, 24>;

// The 872-byte content written when input.ini is missing.
extern const char kPsxDefaultInputIni[];

// (Re)loads the mappings from input.ini beside the program that arg names
// (argv[0]; may be empty), then the keyboard bindings from the same
// directory.
PSX_API void psx_input_load_mapping(const char* arg);
void reset_default_button_map();
// The default mapping reset and every per-device mapping dropped (what a
// replay runs with).
void psx_input_reset_mappings();
// Replaces one default entry's sources; an unknown name changes nothing.
void set_default_button_sources(const char* name, const char* text);
std::vector<ControllerSource> parse_controller_sources(const char* text);

const PsxButtonMapping& psx_input_default_button_map();
// The per-device mapping of a GUID (any case), else the default mapping.
const PsxButtonMapping& psx_input_button_map_for_guid(const char* guid);
// The mapping of a player input slot (0 or 1): the one of its GUID.
const PsxButtonMapping& psx_input_button_map_for(int slot);
size_t psx_input_device_mapping_count();
// The input.ini path of the last load (empty before).
const std::string& psx_input_mapping_path();

// The label of a player's (1 or 2) bound sources of one button (0..23):
// SDL names joined with ", ", axes with "-" or "+"; "None" when unbound.
PSX_API void psx_input_gamepad_binding_label(int player, int button, char* buf, size_t size);
// Binds a player's (1 or 2) button (0..23) to a gamepad element of the
// player's open gamepad (kind 1 button, 2 axis; a negative sign the
// negative half) in input.ini, or resets all of that gamepad's buttons, and
// reloads the mappings. Refused (0) while an input replay or record runs,
// for a bad player or button, or without an open gamepad.
PSX_API int psx_input_set_gamepad_binding(int player, int button, int kind, int index, int sign);
PSX_API int psx_input_reset_gamepad_bindings(int player);
