// The shape check every TOML text passes before the TOML library parses it.
//
// After a syntax error the library goes on parsing to collect more errors,
// and on some broken shapes that recovery never ends or recurses without
// bound: an array or inline table left open (before a table header, or with
// a comment or a key/value pair inside it), a comment that is not valid
// text, brackets nested thousands deep, table headers and dotted keys of
// thousands of parts. The check walks the text once, following strings,
// comments, keys and the nesting of arrays and inline tables, and refuses
// those shapes with one line that names the place, so the library only ever
// sees texts whose structure is sound. It refuses nothing that is valid TOML
// except nesting deeper than kMaxNesting levels.
#pragma once

#include <string>
#include <string_view>

namespace CorvaneV4::toml_read {

// Values nested deeper than this (in arrays, inline tables, the tables of a
// header or of a dotted key) are refused.
constexpr int kMaxNesting = 64;

// The first shape problem as "<file>:<line>: <what>", or empty when the
// structure is sound.
std::string toml_shape_problem(std::string_view text, std::string_view file_name);

// The text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF): the only text a TOML file can hold.
bool utf8_well_formed(std::string_view text);

// Throws toml::syntax_error with that line when there is a problem.
void check_toml_shape(std::string_view text, std::string_view file_name);

}  // namespace CorvaneV4::toml_read
