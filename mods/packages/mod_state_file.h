// The text forms of state.toml that the writer uses and the tests check.
#pragma once

#include <string>

namespace CorvaneV4 {

// A TOML basic string: backslash and double quote escaped, LF and CR as \n
// and \r, every other control byte (tab excepted) and DEL as \u00XX, all
// other bytes copied.
std::string mod_toml_quote(const std::string& text);
// An option or resource id as a key: bare when it is non-empty and only
// A-Z, a-z, 0-9, '_' and '-'; quoted otherwise (an empty bare key is not
// TOML).
std::string mod_toml_key(const std::string& key);

}  // namespace CorvaneV4
