// The launcher's small file helpers and the selection files. rom.cfg holds
// the chosen image, bios.cfg the chosen BIOS, disc.cfg the image or, for a
// disc set, every disc's path in row order (an empty line for a disc
// without one); each is one text ended by "\n", removed for an empty value,
// and written through a temporary sibling and a rename. They go into the
// current folder, the executable's folder and the built game's folder.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_model.h"

// The folder of the running executable ("/proc/self/exe" up to its last
// '/'), or the folder set with launcher_set_exe_dir; 0 when unknown.
PSX_API int launcher_exe_dir(char* out, size_t size);
// Points the executable's folder elsewhere (tests); null or "" goes back
// to the real one.
PSX_API void launcher_set_exe_dir(const char* dir);

// The part of a path after its last '/' or '\'.
PSX_API const char* launcher_file_name(const char* path);
// 1 when the path names a file that opens for reading.
PSX_API int launcher_file_opens(const char* path);
// The path ends in ".sbi" in any letter case and its name has at least 4
// characters.
PSX_API int launcher_path_is_sbi(const char* path);
// The file name without its last extension, A-Z lower-cased, at most 127
// characters; a name whose only dot is its first character keeps it.
PSX_API void launcher_stem_lower(const char* path, char* out, size_t size);
PSX_API int launcher_name_equals_nocase(const char* a, const char* b);
// Bounded copy that always ends with a NUL (null source: "").
PSX_API void launcher_copy_text(char* out, size_t size, const char* text);
// The same into a fixed-size field.
template <size_t N>
inline void launcher_copy_text(char (&out)[N], const char* text) {
  launcher_copy_text(out, N, text);
}
// Writes text + "\n" to folder/name (name alone without a folder); an empty
// or null text removes the file. 1 when done.
PSX_API int launcher_write_text_file(const char* folder, const char* name, const char* text);
// Reads a whole file into a malloc'd buffer the caller frees; an empty file
// gives a buffer of 1 byte and size 0. 1 when read.
PSX_API int launcher_read_whole_file(const char* path, uint8_t** data, size_t* size);
// Copies a file in blocks of 8,192 bytes; stops at the first short write.
PSX_API int launcher_copy_file(const char* source, const char* destination);

// The discs' paths (own or default) joined by "\n"; 0 when the text does
// not fit in size bytes with its NUL.
PSX_API int launcher_join_disc_paths(const LauncherModel* model, char* out, size_t size);
// disc.cfg of a set of two or more discs, when the list fits in 4,160 bytes
// and some disc's file opens.
PSX_API void launcher_save_disc_list(const LauncherModel* model);
// rom.cfg, disc.cfg and bios.cfg, then the host's save-disc-set or
// save-selection callback; their result, else 0. A null model removes the
// three files from the current and the executable's folder.
PSX_API int launcher_save_selection(const LauncherModel* model);
