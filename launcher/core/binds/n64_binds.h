// The N64 runtime's input.cfg: a keyboard device (kb) and one pad device
// shared by every gamepad, 18 inputs of 2 slots each. A slot is {kind,
// value}: kinds 0 empty (value -1), 1 key (SDL scancode), 2 button, 3
// axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis- (value an index). The
// file is read on first use and written whole after every change. Device
// 0 is kb, 1 pad; a null or empty path means "input.cfg". Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_N64_INPUTS 18

PSX_API void vui_n64_binds_init(const char* path);
// kind 0 and value -1 out of range.
PSX_API void vui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind_out,
                               int32_t* value_out);
PSX_API void vui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value);
PSX_API void vui_n64_binds_reset_device(const char* path, int device);
// The display text of a slot ("X", "D-Pad Up", "R-Stick Right", ...).
PSX_API void vui_n64_binds_label(int32_t kind, int32_t value, char* buffer, size_t size);

// The store forgotten (tests).
void vui_n64_binds_unload(void);
