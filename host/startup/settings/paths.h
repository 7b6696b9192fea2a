// Where the program lives (the directory that holds bios/, mods/, the cache
// and the settings), and how a file the player names is found: as given,
// next to the program, or in the nearest ancestor of the program's directory
// that holds it; and which image a named disc file mounts.
#pragma once

#include <filesystem>

// The program's directory: the directory of $APPIMAGE when that is set and
// not empty, else the directory of the program path (argv[0]), else ".".
// Relative paths are made absolute first.
std::filesystem::path psx_executable_dir(const char* program_path);
// The program's directory joined with name.
std::filesystem::path psx_executable_relative_path(const char* program_path, const std::filesystem::path& name);

// The first directory, from start (its parent when start is no directory)
// up to the root, that holds an entry called name; empty when none does.
std::filesystem::path psx_find_ancestor_containing(const std::filesystem::path& start,
                                                   const std::filesystem::path& name);

// A file the player names: its absolute form when it exists as given; else,
// for a relative name, the program's directory joined with it when that
// exists, else the nearest ancestor of the program's directory that holds
// it; empty otherwise (and for an empty name).
std::filesystem::path psx_resolve_user_path(const std::filesystem::path& name, const char* program_path);

// The image to mount for a disc file the player names (a cue sheet, one of
// its track files, a single-file image or a CHD).
std::filesystem::path psx_resolved_disc_path(const std::filesystem::path& path);
