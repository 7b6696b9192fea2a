// The gamepad profile stores of the PlayStation, the SNES and the N64: thin
// wrappers that fix the platform's layout and pass everything else to the
// engine of pad_binds.h unchanged. The PlayStation store keeps the
// input.ini beside keybinds.ini that the running game reads; the game's
// input code calls vui_psx_pad_binds_set and _reset when a binding changes
// in game.
#pragma once

#include "runtime/core/export.h"

// PlayStation rows: up, down, left, right, triangle, circle, cross, square,
// l1, l2, r1, r2, l3, r3, start, select and the eight stick directions.
#define VUI_PSX_PAD_ROWS 24

PSX_API void vui_psx_pad_binds_init(const char* path);
PSX_API void vui_psx_pad_binds_label(const char* path, const char* guid, int row, char* buf, int size);
// Binds a device's row to a gamepad element: kind 1 a button, 2 an axis
// (its name with "-" for a negative sign, "+" otherwise); any other kind
// unbinds the row. Nothing for an empty GUID or a row outside the store.
PSX_API void vui_psx_pad_binds_set(const char* path, const char* guid, int row, int kind, int index, int sign);
// Every row of the device back to the default source names.
PSX_API void vui_psx_pad_binds_reset(const char* path, const char* guid);
PSX_API void vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
PSX_API void vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                            int deadzone);
PSX_API void vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
PSX_API void vui_psx_pad_binds_delete(const char* path, const char* guid);
PSX_API int vui_psx_pad_binds_known_count(const char* path);
PSX_API int vui_psx_pad_binds_known_at(const char* path, int index, char* guid_buf, int guid_size, char* name_buf,
                                       int name_size);
PSX_API void vui_psx_pad_binds_name(const char* path, const char* guid, char* buf, int size);
PSX_API int vui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
PSX_API int vui_psx_pad_binds_deadzone(const char* path, const char* guid);

PSX_API void vui_snes_pad_binds_init(const char* path);
PSX_API void vui_snes_pad_binds_label(const char* path, const char* guid, int row, char* buf, int size);
PSX_API void vui_snes_pad_binds_set(const char* path, const char* guid, int row, int kind, int index, int sign);
PSX_API void vui_snes_pad_binds_reset(const char* path, const char* guid);
PSX_API void vui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
PSX_API void vui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                             int deadzone);
PSX_API void vui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
PSX_API void vui_snes_pad_binds_delete(const char* path, const char* guid);
PSX_API int vui_snes_pad_binds_known_count(const char* path);
PSX_API int vui_snes_pad_binds_known_at(const char* path, int index, char* guid_buf, int guid_size, char* name_buf,
                                        int name_size);
PSX_API void vui_snes_pad_binds_name(const char* path, const char* guid, char* buf, int size);
PSX_API int vui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
PSX_API int vui_snes_pad_binds_deadzone(const char* path, const char* guid);
// The current token of an older SNES file's source token ("dpadup",
// "lb", ...), or null.
PSX_API const char* vui_snes_pad_binds_legacy_token(const char* token);
// The store's row of a binding-page row (up, down, left, right, a, b, x, y,
// l, r, start, select); -1 outside 0..11.
PSX_API int vui_snes_pad_binds_index_from_ui(int page_row);

PSX_API void vui_n64_pad_binds_init(const char* path);
PSX_API void vui_n64_pad_binds_source(const char* path, const char* guid, int row, char* buf, int size);
PSX_API void vui_n64_pad_binds_set(const char* path, const char* guid, int row, int kind, int index, int sign);
PSX_API void vui_n64_pad_binds_reset(const char* path, const char* guid);
PSX_API void vui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
PSX_API void vui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                            int deadzone);
PSX_API void vui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
PSX_API void vui_n64_pad_binds_delete(const char* path, const char* guid);
PSX_API int vui_n64_pad_binds_known_count(const char* path);
PSX_API int vui_n64_pad_binds_known_at(const char* path, int index, char* guid_buf, int guid_size, char* name_buf,
                                       int name_size);
PSX_API void vui_n64_pad_binds_name(const char* path, const char* guid, char* buf, int size);
PSX_API int vui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
PSX_API int vui_n64_pad_binds_deadzone(const char* path, const char* guid);
// The sibling "input.ini" of base_path.
PSX_API void vui_n64_pad_binds_path(const char* base_path, char* buf, int size);
