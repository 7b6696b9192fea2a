// Parsing a TOML file from disk. The file is read whole first, so a path that
// names a directory or a file that cannot be read fails with a plain message
// instead of whatever the parser makes of a broken stream.
#pragma once

#include <cstdint>
#include <filesystem>

#include "config/toml_read.h"

namespace CorvaneV4 {

// A parsed TOML file with the library's plain value rules; its text passes
// the shape check first, so a malformed file always ends its parse.
using TomlValue = toml_read::PlainValue;

// Throws std::runtime_error "cannot read <path>: <reason>" when the file cannot
// be read or holds more than `max_bytes`, and the TOML library's syntax error
// when its text is not TOML.
TomlValue parse_toml_file(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);

}  // namespace CorvaneV4
