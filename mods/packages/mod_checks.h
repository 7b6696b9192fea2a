// Value checks that every part of the mod package manager shares: the id
// syntax, the lowercase SHA-256 text, the safe package-relative path, the
// canonical integer text and whether an option accepts a value.
#pragma once

#include <cstdint>
#include <string>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

// 1 to 96 bytes of a-z, 0-9, '-', '.' and '_', neither beginning nor ending
// with '.'.
bool mod_id_valid(const std::string& id);
// The 64 bytes at `text` are all 0-9 or a-f. Callers check the length first.
bool mod_is_lower_hex64(const char* text);
// A package-relative path that stays inside the package: 1 to 512 bytes, not
// absolute, no drive letter, no NUL byte, and after lexical normalisation no
// "..", "." or empty component.
bool mod_relative_path_safe(const std::string& path);
// The canonical decimal text of a signed 64-bit number: an optional '-' for
// negative values, digits without a leading zero, nothing else ("0" is the
// only zero).
bool mod_parse_integer_strict(const std::string& text, int64_t& out);
// Booleans take "true" and "false", choices one of their values byte for
// byte, integers a canonical number in min..max on the step from min.
bool mod_option_accepts(const ModOption& option, const std::string& value);

}  // namespace CorvaneV4
