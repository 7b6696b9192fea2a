// Turning what the player or the configuration names as the BIOS into one
// file: the text as given when it exists, else a ROM file of the same model
// near it (bios_rom_scan.h), else the text looked up from the program's
// directory upward. Stateless; nothing here throws for missing files.
#pragma once

#include <filesystem>

// An absolute path when something was found; the text as a relative path
// when nothing was; empty for a null or empty text. Directories pass through
// as they are. program_path is argv[0] (may be null).
std::filesystem::path psx_resolve_bios_selection(const char* text, const char* program_path);
