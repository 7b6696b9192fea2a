// Typed TOML access for the strict game.toml reader (see toml_read.h).
#include "config/toml_read.h"

#include "config/config_helpers.h"
#include "config/toml_shape.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

namespace CorvaneV4::toml_read {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Any byte that is not a letter or digit gives 99, above every base used here, so the single test
// d >= base in convert ends the number both there and at a digit too large for the base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Converted {
  int64_t value = 0;
  bool exact = false;  // false: the literal lies beyond 64 bits (value saturated)
};

// Converts an integer literal: optional sign, optional 0x/0o/0b prefix
// (`base` 0 takes it from the prefix), digits and underscores. Saturates when
// the magnitude does not fit.
Converted convert(std::string_view text, int base) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < text.size() && text[i] == '0') {
    const char p = text[i + 1];
    const int prefixed = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (prefixed != 0) {
      base = prefixed;
      i += 2;
    }
  }
  if (base == 0) base = 10;
  // The magnitude may reach 2^63 for a negative value.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(kMax);
  uint64_t magnitude = 0;
  bool fits = true;
  for (; i < text.size(); ++i) {
    if (text[i] == '_') continue;
    const int d = digit_value(text[i]);
    if (d >= base) break;
    const auto ud = static_cast<uint64_t>(d);
    // Tests before multiplying, so magnitude never passes limit or wraps. With 922337203685477580
    // read in base 10, a next digit 7 still fits; an 8 fits only after a minus sign, where limit
    // is one higher.
    if (magnitude > (limit - ud) / static_cast<uint64_t>(base)) {
      fits = false;
      break;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + ud;
  }
  if (!fits) return {negative ? kMin : kMax, false};
  // Negated while unsigned: a magnitude of 2^63 has no positive int64_t, so negating after the
  // cast would overflow.
  const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return {value, true};
}

// The integer literal as the file writes it.
std::string literal_text(const Value& v) {
  const toml::source_location loc = v.location();
  if (!loc.is_ok() || loc.num_lines() == 0) return {};
  const std::string& line = loc.first_line();
  // Columns count from 1, string indexes from 0. A column of 0 would wrap to a huge offset, which
  // the next test turns into an empty result.
  const size_t offset = loc.first_column_offset() - 1;
  if (offset >= line.size()) return {};
  return line.substr(offset, loc.length());
}

}  // namespace

// Succeeds for every literal. The exact flag is dropped here since the parsed value has no room
// for it; exact_integer works it out again from the source text.
toml::result<Types::integer_type, toml::error_info> Types::parse_int(const std::string& digits,
                                                                     const toml::source_location, std::uint8_t base) {
  return toml::ok(convert(digits, base).value);
}

Value parse(const std::string& text, const std::string& file_name) {
  check_toml_shape(text, file_name);
  return toml::parse<Types>(std::vector<unsigned char>(text.begin(), text.end()), file_name);
}

PlainValue parse_plain(std::string_view text, const std::string& file_name) {
  check_toml_shape(text, file_name);
  return toml::parse(std::vector<unsigned char>(text.begin(), text.end()), file_name);
}

// The pointer leads into the table itself, so it is valid only while that table lives unchanged.
const Value* find(const Value& table, const char* key) {
  const auto& entries = table.as_table();
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

const Value& at(const Value& table, const char* key) { return table.at(key); }

bool exact_integer(const Value& v, int64_t& out) {
  out = v.as_integer();
  // Saturation yields only these two values, so any other needs no second look at its literal.
  if (out != kMin && out != kMax) return true;
  // A saturated value is either the literal itself or a literal beyond 64 bits.
  const std::string literal = literal_text(v);
  // Base 0 because the source text still carries its prefix. 9223372036854775807 converts exactly,
  // while 9223372036854775808 gives the same value but false. A value without source text counts
  // as exact.
  return literal.empty() || convert(literal, 0).exact;
}

bool integer_in(const Value& v, int64_t lo, int64_t hi, int64_t& out) {
  // Exactness is tested first, so a saturated literal fails even when hi is the largest int64_t.
  // out is written even when the answer is false.
  return exact_integer(v, out) && out >= lo && out <= hi;
}

std::string integer_text(const Value& v) {
  int64_t value = 0;
  if (exact_integer(v, value)) return std::to_string(value);
  return literal_text(v);
}

int32_t low32(const Value& v, std::string_view where) {
  int64_t value = 0;
  if (!exact_integer(v, value)) {
    throw std::runtime_error(fmt::format("{} out of range ({}..{}): {}", where, kMin, kMax, literal_text(v)));
  }
  // Keeps the bit pattern: 4294967295 becomes -1 and 4294967296 becomes 0.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

void read_bool(const Value& table, const char* key, bool& out) {
  // An absent key leaves out as the caller set it, which serves as the default.
  if (const Value* v = find(table, key)) out = v->as_boolean();
}

std::string lower_string_of(const Value& v) {
  std::string text = v.as_string();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> string_list_of(const Value& v) {
  std::vector<std::string> out;
  for (const Value& element : v.as_array()) out.push_back(element.as_string());
  return out;
}

uint32_t hex_of(const Value& v, std::string_view label) { return parse_hex_field(label, v.as_string()); }

void append_hex_list(const Value& v, std::string_view label, std::vector<uint32_t>& out) {
  // When an element throws, those converted before it remain in out.
  for (const Value& element : v.as_array()) out.push_back(hex_of(element, label));
}

}  // namespace CorvaneV4::toml_read
