// Shared between the pickers' request logic and their two ways of running a
// dialog (child programs and SDL's dialog).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

enum class PickerKind { folder, open, open_many, save };

// Runs the program named by argv[0] through PATH; the first line of its
// output (or the whole output for open_many, split into the list) lands in
// the buffer. 1, 0 or -1 as in file_picker.h.
int picker_run_program(const std::vector<std::string>& argv, bool many, char* buffer, size_t size);

// SDL's own dialog; the patterns become its filters.
int picker_run_sdl(PickerKind kind, const char* title, const char* const* patterns, int pattern_count,
                   const char* description, char* buffer, size_t size);
