// How the mod package manager's operations fail: they return false and put
// one text into the optional error out-parameter (null allowed).
#pragma once

#include <string>
#include <utility>

namespace CorvaneV4 {

inline bool mod_fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace CorvaneV4
