// Reading an evidence report in tests: the keys of its top-level object in
// order, and the number that follows a piece of text.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

inline std::vector<std::string> top_level_keys(const std::string& doc) {
  std::vector<std::string> keys;
  int depth = 0;
  bool in_string = false, expect_key = false;
  std::string current;
  for (size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 1 && expect_key) {
          keys.push_back(current);
          expect_key = false;
        }
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      if (++depth == 1) expect_key = true;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
  }
  return keys;
}

// The unsigned number right after the first occurrence of text; all ones
// when text is missing.
inline uint64_t number_after(const std::string& doc, const std::string& text) {
  const size_t at = doc.find(text);
  if (at == std::string::npos) return ~uint64_t(0);
  return strtoull(doc.c_str() + at + text.size(), nullptr, 10);
}
