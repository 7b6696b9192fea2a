// The path files that remember the player's choices between runs, both in
// the program's directory: bios.cfg (one line, the BIOS file) and disc.cfg
// (line i names disc i+1; an empty line for a disc not located yet). Each
// line is a path's native text and "\n", with no quoting; on reading, the
// carriage returns a line ends in are dropped, so files edited on Windows
// read the same. Files are replaced through a temporary sibling renamed into
// place, so a failed write keeps the previous contents. Nothing here reports
// an error: an unreadable file reads as empty, an unwritable one is skipped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The first line of the named file in the program's directory; empty when
// the file cannot be read or that line is empty.
std::filesystem::path psx_read_path_cfg(const char* program_path, const char* file_name);
// Makes the named file hold the one line path. False when it could not be
// written (the old file is then unchanged).
bool psx_write_path_cfg(const char* program_path, const char* file_name, const std::filesystem::path& path);

// Every line of disc.cfg in order (empty lines kept as empty paths) without
// the empty lines at its end; empty when the file is missing.
std::vector<std::filesystem::path> psx_disc_cfg_read(const char* program_path);
// Stores path as disc slot+1 in disc.cfg, lengthening the list with empty
// lines as needed and keeping the other slots. A negative slot changes
// nothing. False when the file could not be written.
bool psx_disc_cfg_write(const char* program_path, int slot, const std::filesystem::path& path);

// text between two double quotes, for messages and command lines.
std::string psx_quote_text(const std::string& text);
