// Shared value checks of mod packages.
#include "mods/packages/mod_checks.h"

#include <charconv>
#include <filesystem>

namespace CorvaneV4 {

bool mod_id_valid(const std::string& id) {
  if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool mod_is_lower_hex64(const char* text) {
  for (int i = 0; i < 64; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool mod_relative_path_safe(const std::string& path) {
  if (path.empty() || path.size() > 512) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  const char c0 = path[0];
  if (path.size() > 1 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && path[1] == ':') return false;
  // The system would see only the text before a NUL, which the checks below
  // never looked at on its own ("..\0x" would open the parent folder).
  if (path.find('\0') != std::string::npos) return false;
  // Normalisation folds inner steps before the components are judged: "a/../b" becomes "b" and
  // passes, while "a/../../b" becomes "../b" and is refused. "a/.." folds to "." and "a/" keeps an
  // empty last component, so both are refused as well.
  for (const std::filesystem::path& part : std::filesystem::path(path).lexically_normal()) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

bool mod_parse_integer_strict(const std::string& text, int64_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const char* digits = first != last && *first == '-' ? first + 1 : first;
  if (digits == last || *digits < '0' || *digits > '9') return false;  // no '+', no space
  if (*digits == '0' && (digits + 1 != last || digits != first)) return false;  // 015, -0
  int64_t value = 0;
  // from_chars stops at the first byte it cannot use, so "12x" is caught by end != last, and
  // 9223372036854775808 is caught by ec as out of range. `out` is written only after both tests,
  // so a failed parse leaves it alone.
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return false;
  out = value;
  return true;
}

bool mod_option_accepts(const ModOption& option, const std::string& value) {
  switch (option.type) {
    case ModOptionType::Boolean: return value == "true" || value == "false";
    case ModOptionType::Choice:
      for (const ModChoice& c : option.choices)
        if (c.value == value) return true;
      return false;
    default: break;
  }
  int64_t v = 0;
  if (!mod_parse_integer_strict(value, v)) return false;
  // The step test also protects the remainder below from a division by zero.
  if (v < option.min || v > option.max || option.step <= 0) return false;
  // Subtracting as unsigned keeps the distance exact where a signed difference would overflow, as
  // from the lowest to the highest int64_t; v >= min holds by now. With min -5 and step 5, the
  // value 10 gives 15 and is accepted, 12 gives 17 and is refused.
  const uint64_t distance = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
  return distance % static_cast<uint64_t>(option.step) == 0;
}

}  // namespace CorvaneV4
