// Writing one boolean key of game.toml's [controller] table in place, as a
// line edit: every other line, comment and blank line and the order of the
// tables stay as they were.
#pragma once

#include <filesystem>

namespace CorvaneV4 {

// Sets `key = true|false` in the first [controller] table, replacing the key's
// line or adding one (and the table, when the file has none). A missing file
// is created. Returns false for a null or empty key, for a file that exists but
// cannot be read, and when the new text could not be written; the file is
// then unchanged.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace CorvaneV4
