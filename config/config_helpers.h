// Small stateless helpers that every configuration reader shares: the project
// root that relative paths in game.toml resolve against, resolving a configured
// path against a base directory, pad-mode names, hexadecimal address strings,
// "W:H" aspect texts and image extensions. None of them keeps state; all may be
// called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace CorvaneV4 {

// Pad modes of the console's controllers as the configuration numbers them.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

// The directory a configuration file's relative paths belong to: the nearest of
// the file's directory and its parents (eight directories at most) that holds
// ".gitignore", ".git" or "CMakeLists.txt"; the file's directory when none does.
std::filesystem::path find_project_root(const std::filesystem::path& config_file);

// `configured` when it is absolute, else `configured` below `base`; a result
// that is still relative is made absolute against the current directory. The
// path need not exist.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& configured);

// game.toml pad-mode text: "analog" 1, "digital" 2 (any letter case), any other
// text `fallback`. "hybrid" is refused with a std::runtime_error: it belongs to
// a mod policy, not to the game's configuration.
int pad_mode_from_string(std::string_view text, int fallback);
// settings.toml pad-mode text: "analog" and "hybrid" 1, "digital" 2, any other
// text `fallback`. Never fails.
int pad_mode_from_settings_string(std::string_view text, int fallback);
// "digital" for 2, "analog" for every other mode.
const char* pad_mode_to_string(int mode);

// A hexadecimal number written as text ("80010000", "0x80010000"): leading
// white space, a sign and a 0x prefix are accepted, the longest run of hex
// digits is converted and anything after it is ignored; a minus negates modulo
// 2^64 and the low 32 bits are the result. A text without hex digits, or a
// value beyond 64 bits, throws std::runtime_error naming `label`, the caller's
// dotted key path.
uint32_t parse_hex_field(std::string_view label, std::string_view text);

// "W:H" with each side a decimal integer 1..99 and the ratio between 4:3 and
// 32:9 inclusive. Stores both sides and returns true only when every test
// passes; otherwise leaves the outputs alone.
bool parse_aspect_ratio(std::string_view text, int& width, int& height);

// The text with ASCII letters lowered; other bytes as they are.
std::string ascii_lower(std::string_view text);
// The text without leading and trailing white space (space, tab, CR, LF,
// vertical tab, form feed).
std::string trim_space(std::string_view text);

// The text without a final ".bin" or ".exe" (any letter case).
std::string strip_image_extension(std::string_view text);

}  // namespace CorvaneV4
