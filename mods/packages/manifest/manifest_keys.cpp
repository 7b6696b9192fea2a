// Key reads of the manifest reader (see manifest_keys.h).
#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {
namespace {

// The key's value, or null when absent; the library's type error when
// `table` is not a table.
const Value* find(const Value& table, const char* key) {
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

std::vector<std::string> strings_of(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : v.as_array()) out.push_back(e.as_string());
  return out;
}

}  // namespace

void fail(const std::string& message) { throw Error(message); }

bool has(const Value& table, const char* key) { return find(table, key) != nullptr; }

const Value& required(const Value& table, const char* key) { return table.at(key); }
std::string required_string(const Value& table, const char* key) { return table.at(key).as_string(); }
int64_t required_integer(const Value& table, const char* key) { return table.at(key).as_integer(); }
bool required_bool(const Value& table, const char* key) { return table.at(key).as_boolean(); }
std::vector<std::string> required_strings(const Value& table, const char* key) { return strings_of(table.at(key)); }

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

int64_t lenient_integer(const Value& table, const char* key, int64_t fallback) {
  const Value* v = find(table, key);
  return v && v->is_integer() ? v->as_integer() : fallback;
}

const Array* tables(const Value& table, const char* key) {
  const Value* v = find(table, key);
  return v ? &v->as_array() : nullptr;
}

const Value& entry(const Value& element) {
  (void)element.as_table();
  return element;
}

}  // namespace CorvaneV4::manifest
