// Parsing a TOML file from disk. The file is read whole first, so a path that
// names a directory or a file that cannot be read fails with a plain message
// instead of whatever the parser makes of a broken stream.
#pragma once

#include <filesystem>

#include <toml.hpp>

namespace CorvaneV4 {

// Throws std::runtime_error "cannot read <path>: <reason>" when the file cannot
// be read, and the TOML library's syntax error when its text is not TOML.
toml::value parse_toml_file(const std::filesystem::path& path);

}  // namespace CorvaneV4
