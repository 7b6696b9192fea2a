// A quick reader for the TOML that manifests are written in. The TOML
// library builds its value tree at about 1.5 MB/s, which made the catalogue
// scan far too slow; this reader builds the same tree from the common subset
// in one pass and declines everything else, so the library still parses
// every text it does not take and reports every error.
//
// It takes: comments; bare and quoted keys without escapes; table headers
// and array-of-table headers with dotted paths; key/value pairs with a single
// key; basic strings with the short escapes (\b \t \n \f \r \" \\), literal
// strings, integers (decimal, 0x, 0o, 0b; underscores between digits),
// booleans, arrays (across lines, with comments and a trailing comma) and
// one-line inline tables. It declines: floats, dates and times, multi-line
// strings, \u escapes, dotted keys in pairs, a table header that names a
// table already made, a duplicate key, integers beyond 64 bits, non-ASCII
// text outside strings and comments, nesting deeper than the shape check
// allows, and any text that is not valid TOML.
#pragma once

#include <optional>
#include <string_view>

#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {

// The document, equal (but for comments and source places) to the one the
// TOML library parses; nullopt when the text lies outside the subset.
std::optional<Value> read_document_subset(std::string_view text);

}  // namespace CorvaneV4::manifest
