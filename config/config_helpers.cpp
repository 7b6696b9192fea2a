// Shared configuration helpers. The number conversions are written out here
// rather than borrowed from the C library so that their rules (what white
// space, signs and prefixes they take, when they overflow) are exactly the
// ones the configuration files document, with no exceptions or errno to track.
#include "config/config_helpers.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns -1 for anything that is not a hex digit, so callers can use a result of 0 or more as the
// test for a digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Only the text is lowered, so the suffix must be passed in lower case. The length test comes
// first because the subtraction would wrap around on a text shorter than the suffix.
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

fs::path absolute_of(const fs::path& path) { return path.has_root_directory() ? path : fs::absolute(path); }

// A whole decimal integer as a 32-bit value: leading white space and a sign
// are allowed, anything after the digits is not.
std::optional<int32_t> whole_decimal_i32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first_digit = i;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Stopping here keeps the 64-bit sum from overflowing on long input. 2147483648 itself must
    // pass, since with a minus sign it is the smallest 32-bit value; without one, the INT32_MAX
    // test below refuses it.
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  // Refuses empty text, a lone sign, and anything left after the digits, trailing spaces included.
  if (i == first_digit || i != text.size()) return std::nullopt;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

// Looks in the config file's own directory and then upwards, eight directories at most, and the
// nearest one holding a marker wins. Without a marker the result is the config file's directory,
// so callers always get a usable base.
fs::path find_project_root(const fs::path& config_file) {
  const fs::path start = absolute_of(config_file).parent_path();
  static constexpr std::array<const char*, 3> kMarkers = {".gitignore", ".git", "CMakeLists.txt"};
  fs::path dir = start;
  for (int level = 0; level < 8; ++level) {
    for (const char* marker : kMarkers) {
      std::error_code ec;
      // The link itself is examined, not its target, so a marker that is a dangling symlink still
      // counts. An error reads as no marker.
      if (fs::exists(fs::symlink_status(dir / marker, ec))) return dir;
    }
    fs::path parent = dir.parent_path();
    // At the filesystem root parent_path returns the same path, which ends the climb early.
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return start;
}

fs::path host_resolve(const fs::path& base, const fs::path& configured) {
  const fs::path combined = configured.has_root_directory() ? configured : base / configured;
  return absolute_of(combined);
}

// An unknown word gives the fallback without an error; only "hybrid" throws. The settings variant
// below accepts "hybrid" and reads it as analog.
int pad_mode_from_string(std::string_view text, int fallback) {
  const std::string mode = ascii_lower(text);
  if (mode == "hybrid") {
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
        "not a game.toml value. Use \"analog\" or \"digital\" here.");
  }
  if (mode == "analog") return kPadModeAnalog;
  if (mode == "digital") return kPadModeDigital;
  return fallback;
}

int pad_mode_from_settings_string(std::string_view text, int fallback) {
  const std::string mode = ascii_lower(text);
  if (mode == "analog" || mode == "hybrid") return kPadModeAnalog;
  if (mode == "digital") return kPadModeDigital;
  return fallback;
}

const char* pad_mode_to_string(int mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

// Reading stops at the first character that is not a hex digit and ignores the rest, so "1F rest"
// gives 0x1F. It throws when there is no digit at all or when the number needs more than 64 bits.
uint32_t parse_hex_field(std::string_view label, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" counts as a prefix only when a hex digit follows; otherwise the "0"
  // alone is the number.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool any_digit = false;
  bool overflow = false;
  for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
    any_digit = true;
    // A set bit in the top four would be shifted out by the next line. Leading zeros therefore
    // never overflow, however many there are.
    if (value >> 60) overflow = true;
    value = (value << 4) | static_cast<uint64_t>(hex_digit(text[i]));
  }
  if (!any_digit || overflow) {
    throw std::runtime_error(
        fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, "stoul"));
  }
  // A minus sign gives the two's complement, so "-1" becomes 0xFFFFFFFF. The cast then keeps the
  // low 32 bits: "0x1BFC00000" gives 0xBFC00000.
  if (negative) value = ~value + 1;
  return static_cast<uint32_t>(value);
}

// width and height are written only on success, so a caller's earlier values survive a refused
// text. A second colon fails too, since "9:1" is not a whole number.
bool parse_aspect_ratio(std::string_view text, int& width, int& height) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::optional<int32_t> w = whole_decimal_i32(text.substr(0, colon));
  const std::optional<int32_t> h = whole_decimal_i32(text.substr(colon + 1));
  if (!w || !h) return false;
  if (*w < 1 || *w > 99 || *h < 1 || *h > 99) return false;
  // Cross-multiplied to avoid fractions: ratios from 4:3 to 32:9 pass, both ends included. 5:4 is
  // refused because 15 is less than 16; 16:9 passes with 48 against 36 and 144 against 288.
  if (3 * *w < 4 * *h || 9 * *w > 32 * *h) return false;
  width = *w;
  height = *h;
  return true;
}

// Removes one extension at most: "a.bin.exe" becomes "a.bin".
std::string strip_image_extension(std::string_view text) {
  if (ends_with_nocase(text, ".bin") || ends_with_nocase(text, ".exe")) {
    text.remove_suffix(4);
  }
  return std::string(text);
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 characters pass through
// unaltered.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trim_space(std::string_view text) {
  // The range from tab to carriage return covers the same control characters as is_space. Text
  // made only of white space comes back empty.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace CorvaneV4
