// Key reads of the manifest reader (see manifest_keys.h).
#include "mods/packages/manifest/manifest_keys.h"

#include <tuple>

namespace CorvaneV4::manifest {
namespace {

// The key's value, or null when absent; the library's type error when
// `table` is not a table.
const Value* find(const Value& table, const char* key) {
  // The result points into the table itself, so it is good only as long as the document lives
  // unchanged.
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// One element that is not a string throws, so no partial list is ever returned.
std::vector<std::string> strings_of(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : v.as_array()) out.push_back(e.as_string());
  return out;
}

}  // namespace

// Does not return. Callers go on without an else and rely on that, as in a null test followed by a
// dereference.
void fail(const std::string& message) { throw Error(message); }

bool has(const Value& table, const char* key) { return find(table, key) != nullptr; }

// The required reads leave errors to the library: at() throws for a missing key and the as_ calls
// throw for a wrong type.
const Value& required(const Value& table, const char* key) { return table.at(key); }
std::string required_string(const Value& table, const char* key) { return table.at(key).as_string(); }
int64_t required_integer(const Value& table, const char* key) { return table.at(key).as_integer(); }
bool required_bool(const Value& table, const char* key) { return table.at(key).as_boolean(); }
std::vector<std::string> required_strings(const Value& table, const char* key) { return strings_of(table.at(key)); }

// Strict reads use the fallback only for an absent key: author = 5 throws here, where
// lenient_string would give the fallback.
std::string strict_string(const Value& table, const char* key, const std::string& fallback) {
  const Value* v = find(table, key);
  return v ? v->as_string() : fallback;
}

std::vector<std::string> strict_strings(const Value& table, const char* key) {
  const Value* v = find(table, key);
  return v ? strings_of(*v) : std::vector<std::string>{};
}

std::string lenient_string(const Value& table, const char* key, const std::string& fallback) {
  const Value* v = find(table, key);
  return v && v->is_string() ? v->as_string() : fallback;
}

bool lenient_bool(const Value& table, const char* key, bool fallback) {
  const Value* v = find(table, key);
  return v && v->is_boolean() ? v->as_boolean() : fallback;
}

// A float is not an integer to the library, so a value of 2.5 also gives the fallback.
int64_t lenient_integer(const Value& table, const char* key, int64_t fallback) {
  const Value* v = find(table, key);
  return v && v->is_integer() ? v->as_integer() : fallback;
}

// Null means the key is absent, while an empty array gives a valid pointer; read_features depends
// on the difference. The elements are not checked here, which is what entry() is for.
const Array* tables(const Value& table, const char* key) {
  const Value* v = find(table, key);
  return v ? &v->as_array() : nullptr;
}

// Called for its throw: an element that is not a table is stopped here, before any key is read
// from it.
const Value& entry(const Value& element) {
  (void)element.as_table();
  return element;
}

// Goes through the whole table before failing, so the message names the unknown key that comes
// first in the text.
void only_keys(const Value& table, std::initializer_list<const char*> allowed, const std::string& prefix) {
  const std::string* first = nullptr;
  std::tuple<size_t, size_t> first_at;
  for (const auto& [key, value] : table.as_table()) {
    bool known = false;
    for (const char* a : allowed) known = known || key == a;
    if (known) continue;
    // Tables do not keep their keys in file order: the earliest value wins.
    const toml::source_location at = value.location();
    const std::tuple<size_t, size_t> here{at.first_line_number(), at.first_column_number()};
    // Tuples compare the line first and then the column, so (3, 9) comes before (4, 1). When two
    // places are equal the smaller key wins, which keeps the message independent of the table's
    // iteration order.
    if (!first || here < first_at || (here == first_at && key < *first)) {
      first = &key;
      first_at = here;
    }
  }
  if (first) fail(prefix + *first);
}

// Turns pairs of hex digits into bytes. Separators may stand anywhere, even inside a pair: "1f
// 2_0" gives 0x1F and 0x20. Empty text succeeds with no bytes. On false, out may hold the bytes
// read so far and should not be used.
bool hex_bytes(const std::string& text, ModBytes& out) {
  out.clear();
  int high = -1;
  for (const char c : text) {
    if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
    int nibble;
    if (c >= '0' && c <= '9') nibble = c - '0';
    else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    else return false;
    // high is -1 while no digit is pending. For "1f" it becomes 1, then 1 << 4 | 15 gives 31.
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  // A digit still pending means an odd count: "abc" pushes 0xAB, keeps 12 in high and returns
  // false.
  return high < 0;
}

}  // namespace CorvaneV4::manifest
