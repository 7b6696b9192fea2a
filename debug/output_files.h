// Files that debug commands write, or hand to an owner to write, all lie
// beneath the debug output folder: the working folder when
// debug_server_init first ran, opened once. A path that is empty, absolute,
// holds a ".." component or meets a symbolic link is refused before
// anything is written; a relative path of plain components is opened
// beneath the folder without following links. An owner that takes a path
// name gets "/proc/self/fd/N" of the file already opened, so that it
// writes exactly that file.
#pragma once

#include <stddef.h>
#include <stdio.h>

#define DEBUG_OUTPUT_OUTSIDE "path outside the debug output folder"
#define DEBUG_OUTPUT_INVALID "path is not a valid JSON string or is too long"
#define DEBUG_OUTPUT_MISSING "missing path"

// The path argument `key` of a request into out (capacity bytes), its JSON
// escapes decoded (debug_arg_path), so that the folder's rules judge the
// name it spells: `fallback` when the key is absent. False with *error
// DEBUG_OUTPUT_MISSING (absent, no fallback) or DEBUG_OUTPUT_INVALID.
[[nodiscard]] bool debug_output_path_arg(const char* line, const char* key, const char* fallback, char* out,
                                         size_t capacity, const char** error);

// Fixes the folder on the first call; later calls keep it.
void debug_output_folder_init();

// Whether a path names a place beneath the folder (plain relative
// components, no symbolic link among its existing folders).
bool debug_output_path_allowed(const char* path);

// Opens path for writing (created, truncated): the descriptor, or -1 with
// *outside true when the path is refused, false when the open failed.
int debug_output_open(const char* path, bool* outside);
// Opens path for an owner that opens and truncates it itself: created when
// missing (*created tells), kept otherwise; -1 as above.
int debug_output_open_for_owner(const char* path, bool* outside, bool* created);
// Creates the folder path and its missing parents beneath the folder:
// true when it exists afterwards; false with *outside true when the path is
// refused or meets a link or a file on the way.
bool debug_output_make_folders(const char* path, bool* outside);
// Removes a file that debug_output_open_for_owner created.
void debug_output_remove(const char* path);
// The same as a stdio stream ("wb").
FILE* debug_output_fopen(const char* path, bool* outside);

// "/proc/self/fd/N" for fd, into out.
void debug_output_proc_path(int fd, char out[32]);
