// The names that settings.toml uses for its enumerated [video] values, indexed
// by value. The reader compares them exactly (letter case significant) and the
// writer writes them back, so both sides share these tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace CorvaneV4 {

inline constexpr std::string_view kRendererNames[] = {"software", "opengl", "vulkan"};
inline constexpr std::string_view kAntialiasingNames[] = {"off", "fxaa", "smaa", "taa", "msaa", "ssaa"};
inline constexpr std::string_view kFilteringNames[] = {"nearest", "bilinear"};
inline constexpr std::string_view kCrtFilterNames[] = {"raw", "crt", "composite", "trinitron"};

// The value whose name is `text`, or -1.
template <size_t N>
constexpr int32_t settings_name_index(const std::string_view (&names)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == text) return int32_t(i);
  return -1;
}

// The name of `value`, or `fallback` when the value has none.
template <size_t N>
constexpr std::string_view settings_name_of(const std::string_view (&names)[N], int32_t value,
                                            std::string_view fallback) {
  return value >= 0 && size_t(value) < N ? names[value] : fallback;
}

}  // namespace CorvaneV4
