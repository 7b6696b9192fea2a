// Escaping of text for the quoted strings of the files the program writes
// itself (settings.toml, JSON reports). The result is valid inside both a TOML
// basic string and a JSON string: backslash and double quote are escaped,
// line feed, carriage return and tab use their short escapes, other control
// characters become \u00XX, and bytes that are not well-formed UTF-8 become
// \uFFFD (neither format can carry them, and a reader would refuse the file).
#pragma once

#include <string>
#include <string_view>

namespace CorvaneV4 {

// Appends the escaped form of `text` to `out` (no surrounding quotes).
void append_escaped_text(std::string& out, std::string_view text);

// The text escaped and wrapped in double quotes.
std::string quoted_text(std::string_view text);

}  // namespace CorvaneV4
