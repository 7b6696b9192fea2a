// The launcher's gamepad binding store: the per-device rows of "input.ini"
// that the Controls page and the in-game menu edit. A change loads the
// file, sets one row of one device (by gamepad GUID, in any case) and
// writes the file back: the lines outside the mapping sections as they
// were, then [gamepads], [mapping] and one [mapping.<guid>] section per
// known device. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The store's 24 rows: up, down, left, right, triangle, circle, cross,
// square, l1, l2, r1, r2, l3, r3, start, select and the eight stick
// directions.
#define VUI_PSX_PAD_ROWS 24
const char* vui_psx_pad_row_name(int row);

// Sets a device's row to a gamepad element: kind 1 a button, 2 an axis
// (its name with "-" for a negative sign, "+" otherwise). Nothing for an
// empty GUID, a row outside the store or an element without a name.
PSX_API void vui_psx_pad_binds_set(const char* path, const char* guid, int row, int kind, int index, int sign);
// Every row of the device back to the default source names.
PSX_API void vui_psx_pad_binds_reset(const char* path, const char* guid);
