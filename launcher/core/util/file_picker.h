// Desktop file pickers: the launcher asks for files and folders through the
// desktop's dialog programs (zenity, kdialog, then yad), run as children whose
// standard output carries the choice, and through SDL's file dialog when none
// of them can run. Every operation empties the caller's buffer first and
// blocks the calling (user-interface) thread until the dialog is closed.
//
// Result codes of a run: 1 a path was chosen, 0 cancelled, -1 no dialog could
// be run at all.
#pragma once

#include <stddef.h>

#include "runtime/core/export.h"

PSX_API int launcher_native_file_picker_available();

PSX_API int launcher_pick_folder(const char* title, char* buffer, size_t size);
PSX_API int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                               const char* description, char* buffer, size_t size);
PSX_API int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                                   const char* description, char* buffer, size_t size);
// The buffer receives the chosen paths each ended by a zero byte, and one more
// zero byte after the last; the result is their number.
PSX_API int launcher_pick_files(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, char* buffer, size_t size);
PSX_API int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                    const char* description, char* buffer, size_t size);
PSX_API int launcher_pick_rom(char* buffer, size_t size);

// Splits a dialog's answer at "|", line feeds and carriage returns into the
// zero-separated list above. The text may lie in the buffer itself.
PSX_API int launcher_parse_file_list(const char* text, char* buffer, size_t size);

// The warning shown when a chosen file fails the picker's patterns. Null
// restores the default (an SDL message box, which waits for the user).
using LauncherPickerWarn = void (*)(const char* title, const char* text);
PSX_API void launcher_picker_set_warn(LauncherPickerWarn warn);
