// Finding a BIOS ROM file by its model token. The token is what two dumps of
// the same console model share whatever their naming: the file name's stem
// after its last "-", in upper case (SCPH-1001.BIN, scph-1001.rom and
// psx-1001.bin all give 1001; OpenBIOS.BIN gives OPENBIOS).
#pragma once

#include <filesystem>
#include <string>

namespace CorvaneV4 {

// The model token of the path's file name.
std::string bios_model_token(const std::filesystem::path& path);

// The path itself when it names an existing entry that is not a directory.
// Otherwise the first regular .bin or .rom file (extension in any letter
// case) whose token equals the path's token, looked for in the path's parent
// directory and then in the "bios" folder inside it; the path unchanged when
// nothing matches, and an empty path for an empty path.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace CorvaneV4
