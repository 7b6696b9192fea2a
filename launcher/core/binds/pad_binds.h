// The gamepad profile store: one generic engine over a platform's pad rows
// (its PadBindsSpec) that keeps "input.ini": a global [mapping] of every row
// to an SDL gamepad source token, [gamepads] with the display names of the
// devices seen, and one [mapping.<id>] profile per device (keyed by its SDL
// joystick GUID text) with a name, a flag that the user chose it, a dead
// zone and its own copy of every row. Every change rewrites the whole file
// at once, keeping every line outside the managed sections, so the running
// game (which reads the same file) always finds the whole store.
//
// Stores are found by the identity of their spec, four at most, and live
// for the process. A null path stands for "input.ini" in the working
// directory. A null or empty id makes changing operations do nothing.
// Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_PAD_MAX_STORES 4
#define VUI_PAD_MAX_PROFILES 16
#define VUI_PAD_MAX_ROWS 24

struct PadBindsSpec {
  const char* const* key_names;        // one per row
  const char* const* default_sources;  // one per row; an entry may be null
  int32_t row_count;                   // only the first 24 count; negative: none
  int32_t repair_length;               // d-pad repair range length
  int32_t default_deadzone;            // percent
  int32_t key_width;                   // written key column; <= 0: longest key, at least 11
  const char* header;                  // written when no other line is kept
  const char* const* current_markers;  // null-terminated prefixes, or null
  int32_t repair_first;                // first row of the repair range; negative: 0
};

struct PadBindsProfile {
  char id[40];
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char bindings[VUI_PAD_MAX_ROWS][48];
  int32_t used;
};

struct PadBindsStore {
  const PadBindsSpec* spec;  // null: a free entry
  char mapping[VUI_PAD_MAX_ROWS][48];
  PadBindsProfile profiles[VUI_PAD_MAX_PROFILES];
  int32_t loaded;
  char path[1024];
};

// The three platforms' specs.
extern const PadBindsSpec kPsxPadBindsSpec;
extern const PadBindsSpec kSnesPadBindsSpec;
extern const PadBindsSpec kN64PadBindsSpec;

void vui_pad_binds_init(const PadBindsSpec* spec, const char* path);
void vui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* id, const char* display_name,
                            int deadzone);
void vui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* id, const char* name,
                                int name_custom, int deadzone);
void vui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* id, const char* name);
void vui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* id);
void vui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* id, int row, char* buf, int size);
// kind 1: SDL gamepad button code; 2: axis code with the sign of direction;
// other kinds leave the row unbound.
void vui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* id, int row, int kind, int code,
                       int direction);
void vui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* id);
int vui_pad_binds_known_count(const PadBindsSpec* spec, const char* path);
int vui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* id_buf, int id_size,
                           char* name_buf, int name_size);
void vui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* id, char* buf, int size);
int vui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* id);
int vui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* id);
// file_name in the directory of base_path ("" for an empty file name).
void vui_pad_binds_sibling_path(const char* base_path, const char* file_name, char* buf, int size);

// The table of stores emptied (tests).
void vui_pad_binds_forget_all(void);
