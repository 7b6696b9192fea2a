// The host's hotkey map: eight hotkeys (fullscreen, fast forward, volume up
// and down, FPS readout, rewind, scanlines, fast-forward lock), each with up
// to four key bindings with optional Shift, Ctrl and Alt. The bindings come
// from the [KeyMap] section of config.ini; hotkeys it does not mention keep
// their built-in key. Main thread only.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

enum HostHotkey {
  HOST_HOTKEY_FULLSCREEN = 0,
  HOST_HOTKEY_TURBO = 1,
  HOST_HOTKEY_VOLUME_UP = 2,
  HOST_HOTKEY_VOLUME_DOWN = 3,
  HOST_HOTKEY_DISPLAY_PERF = 4,
  HOST_HOTKEY_REWIND = 5,
  HOST_HOTKEY_SCANLINES = 6,
  HOST_HOTKEY_TURBO_TOGGLE = 7,
  HOST_HOTKEY_COUNT = 8,
};

// Clears the map, reads the file when a path is given (a missing file is no
// error), then gives every hotkey the file did not mention its default.
PSX_API void host_keymap_load(const char* path);
// A key-down event: key code, scancode (0 or less: none) and modifier flags.
PSX_API int host_keymap_match_event(int32_t index, int32_t key, int32_t scancode, int32_t mods);
// The same on the key code alone.
PSX_API int host_keymap_match(int32_t index, int32_t key, int32_t mods);
// Whether a binding's key is held now (key states indexed by scancode).
PSX_API int host_keymap_down(int32_t index, const uint8_t* keys, int32_t mods);
// The first binding as text ("Ctrl+F8"), upper case, cut to the buffer.
PSX_API char* host_keymap_label(int32_t index, char* buffer, size_t size);
