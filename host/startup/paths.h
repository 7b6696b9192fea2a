// Where the program lives: the directory that holds bios/, mods/, the cache
// and the settings next to the program.
#pragma once

#include <filesystem>

// The program's directory: the directory of $APPIMAGE when that is set and
// not empty, else the directory of the program path (argv[0]), else ".".
// Relative paths are made absolute first.
std::filesystem::path psx_executable_dir(const char* program_path);
