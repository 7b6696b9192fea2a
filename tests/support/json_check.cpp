// The tests' JSON syntax check (see json_check.h).
#include "support/json_check.h"

#include <ctype.h>
#include <string.h>

namespace test_support {

namespace {

// Recursive descent over the text with one cursor, i, shared by the methods and never moved back.
// value() skips white space and picks a parser from the first character; arrays and objects call
// it again for each element, so nesting depth is call-stack depth. One false ends the whole check.
struct JsonChecker {
  const std::string& s;
  size_t i = 0;
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool lit(const char* w) {
    const size_t n = strlen(w);
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  bool string() {
    if (s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
    }
    return false;
  }
  bool number() {
    const size_t start = i;
    if (s[i] == '-') ++i;
    while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || s[i] == '+' || s[i] == '-'))
      ++i;
    return i > start;
  }
  bool value() {
    ws();
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i;
      ws();
      if (i < s.size() && s[i] == close) {
        ++i;
        return true;
      }
      // An element must follow a comma: in [1,] the second value() meets the bracket, number()
      // consumes nothing and the check fails.
      for (;;) {
        ws();
        if (c == '{') {
          // At the end of the text s[i] reads as the null character, so string() returns false.
          if (!string()) return false;
          ws();
          if (i >= s.size() || s[i++] != ':') return false;
        }
        if (!value()) return false;
        ws();
        if (i >= s.size()) return false;
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != close) return false;
        return true;
      }
    }
    if (c == '"') return string();
    if (lit("true") || lit("false") || lit("null")) return true;
    return number();
  }
};

}  // namespace

bool valid_json(const std::string& text) {
  JsonChecker j{text};
  if (!j.value()) return false;
  j.ws();
  // Leftover text fails: "1 2" stops with i at 2 of 3.
  return j.i == text.size();
}

}  // namespace test_support
