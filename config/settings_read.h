// Key readers shared by the settings.toml sections. Each one looks a key up in
// a table, converts it by its value form and applies its rule; a missing key,
// a value of the wrong TOML type or a conversion that throws changes nothing.
// Internal to the settings reader.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/toml_file.h"

#include "config/user_settings.h"

namespace CorvaneV4::settings_read {

// Runs `apply` on the value of `key` when `table` holds it. Anything the
// conversion or the rule throws leaves the record as it was.
template <class F>
void with_key(const TomlValue& table, const char* key, F&& apply) {
  const auto& t = table.as_table();
  auto it = t.find(key);
  if (it == t.end()) return;
  try {
    apply(it->second);
  } catch (const std::exception&) {
  }
}

// Value forms. Each throws toml::type_error for a value of another type.
inline bool as_bool(const TomlValue& v) { return v.as_boolean(); }
inline int64_t as_int64(const TomlValue& v) { return v.as_integer(); }
// The low 32 bits of the integer, as a signed number.
inline int32_t as_int32(const TomlValue& v) { return int32_t(uint32_t(uint64_t(v.as_integer()))); }
// A TOML float; an integer is a type error, and NaN counts as no value.
inline double as_float(const TomlValue& v) {
  double d = v.as_floating();
  if (d != d) throw std::domain_error("NaN");
  return d;
}
inline const std::string& as_string(const TomlValue& v) { return v.as_string(); }

inline void read_bool(const TomlValue& t, const char* key, SettingValue<bool>& m) {
  with_key(t, key, [&](const TomlValue& v) { m.set(as_bool(v)); });
}

// int32 form, stored when `accept` says so.
template <class Accept>
void read_int32(const TomlValue& t, const char* key, SettingValue<int32_t>& m, Accept accept) {
  with_key(t, key, [&](const TomlValue& v) {
    int32_t x = as_int32(v);
    if (accept(x)) m.set(x);
  });
}

// int64 range form: the 64-bit value is tested before it is narrowed.
inline void read_int64_range(const TomlValue& t, const char* key, SettingValue<int32_t>& m,
                             int64_t lo, int64_t hi) {
  with_key(t, key, [&](const TomlValue& v) {
    int64_t x = as_int64(v);
    if (x >= lo && x <= hi) m.set(int32_t(x));
  });
}

// What a name lookup answers for text that names no value.
inline constexpr int32_t kUnnamed = INT32_MIN;

// A string key whose text names a value; unknown text is ignored.
template <class Lookup>
void read_named(const TomlValue& t, const char* key, SettingValue<int32_t>& m, Lookup lookup) {
  with_key(t, key, [&](const TomlValue& v) {
    int32_t x = lookup(as_string(v));
    if (x != kUnnamed) m.set(x);
  });
}
inline void read_nonempty_string(const TomlValue& t, const char* key, SettingValue<std::string>& m) {
  with_key(t, key, [&](const TomlValue& v) {
    const std::string& s = as_string(v);
    if (!s.empty()) m.set(s);
  });
}

inline void read_nonempty_path(const TomlValue& t, const char* key,
                               SettingValue<std::filesystem::path>& m) {
  with_key(t, key, [&](const TomlValue& v) {
    const std::string& s = as_string(v);
    if (!s.empty()) m.set(std::filesystem::path(s));
  });
}

// The [video] section (settings_video.cpp).
void read_video(const TomlValue& video, UserSettings& s);

}  // namespace CorvaneV4::settings_read
