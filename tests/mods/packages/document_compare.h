// Equality of two TOML documents as the manifest sections see them: types,
// scalars, elements and keys, leaving out comments and source places (the
// quick manifest reader records neither).
#pragma once

#include <toml.hpp>

#include "mods/packages/manifest/manifest_keys.h"

namespace mod_test {

inline bool same_document(const CorvaneV4::manifest::Value& a, const CorvaneV4::manifest::Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::boolean: return a.as_boolean() == b.as_boolean();
    case toml::value_t::integer: return a.as_integer() == b.as_integer();
    case toml::value_t::string: return a.as_string() == b.as_string();
    case toml::value_t::array: {
      const auto &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same_document(x[i], y[i])) return false;
      return true;
    }
    case toml::value_t::table: {
      const auto &x = a.as_table(), &y = b.as_table();
      if (x.size() != y.size()) return false;
      for (const auto& [key, v] : x) {
        const auto it = y.find(key);
        if (it == y.end() || !same_document(v, it->second)) return false;
      }
      return true;
    }
    default: return false;  // the quick reader makes no other type
  }
}

}  // namespace mod_test
