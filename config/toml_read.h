// Typed access to a parsed TOML document for the strict game.toml reader. The
// document is parsed with one change to the TOML library's defaults: integers
// are converted by our own exact routine, and a literal that does not fit in
// 64 bits is kept (saturated) instead of failing the parse, so that the key
// that holds it can report it as out of its range. Every integer read goes
// through `exact_integer`, which recognises such a literal, so no saturated
// value is ever taken for a real one.
//
// Wrong TOML types fail with the library's own type error, missing required
// keys with its key-not-found error. Every text passes the shape check of
// toml_shape.h before the library parses it.
#pragma once

#include <toml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorvaneV4::toml_read {

struct Types : toml::type_config {
  static toml::result<integer_type, toml::error_info> parse_int(const std::string& digits,
                                                                const toml::source_location src, std::uint8_t base);
};
using Value = toml::basic_value<Types>;

// The library's default value, for the readers that want its plain integer
// rules (settings.toml, game options, BIOS profiles).
using PlainValue = toml::value;

// Parse a document after its shape check (toml_shape.h), with our integer
// rules or the library's plain ones; a syntax error throws
// toml::syntax_error.
Value parse(const std::string& text, const std::string& file_name);
PlainValue parse_plain(std::string_view text, const std::string& file_name);

// The value of `key` in `table`, null when absent. Throws the library's type
// error when `table` is not a table.
const Value* find(const Value& table, const char* key);
// The value of `key`; throws the library's key-not-found error when absent.
const Value& at(const Value& table, const char* key);

// Integers. Each throws the library's type error for a value that is not an
// integer.
//
// The exact value; false when the literal lies beyond 64 bits.
bool exact_integer(const Value& v, int64_t& out);
// True when the value is an integer in [lo, hi]; `out` receives it.
bool integer_in(const Value& v, int64_t lo, int64_t hi, int64_t& out);
// The value as messages print it: decimal, or the literal as written when it
// lies beyond 64 bits.
std::string integer_text(const Value& v);
// The low 32 bits of a 64-bit integer. A literal beyond 64 bits throws
// "{where} out of range (-9223372036854775808..9223372036854775807): {literal}".
int32_t low32(const Value& v, std::string_view where);

inline const std::string& string_of(const Value& v) { return v.as_string(); }
inline bool bool_of(const Value& v) { return v.as_boolean(); }
inline double float_of(const Value& v) { return v.as_floating(); }
// Sets `out` from the boolean `key` of `table` when the table has it.
void read_bool(const Value& table, const char* key, bool& out);
// Lower-cased copy (ASCII letters only; other bytes unchanged).
std::string lower_string_of(const Value& v);
std::vector<std::string> string_list_of(const Value& v);

// A hex string converted with parse_hex_field under `label`.
uint32_t hex_of(const Value& v, std::string_view label);
// Appends every element of an array of hex strings.
void append_hex_list(const Value& v, std::string_view label, std::vector<uint32_t>& out);

}  // namespace CorvaneV4::toml_read
