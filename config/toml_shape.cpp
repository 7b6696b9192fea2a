// The shape check of TOML texts (see toml_shape.h). A recursive descent over
// the document's lines that knows just enough of the grammar to follow every
// value to its end: strings of the four kinds, comments, array elements with
// their commas and inline tables with their keys. Scalars (numbers, booleans,
// dates) are runs of bytes it leaves for the library to judge. Recursion is
// bounded by kMaxNesting.
//
// Nesting counts the tables and arrays a value lies in: a table header of n
// parts opens n tables, a dotted key of n parts n - 1 tables around its
// value, an array or inline table one more. The library recurses once per
// level for each of them, so each is held to kMaxNesting.
#include "config/toml_shape.h"

#include <toml.hpp>

#include <string>
#include <utility>

namespace CorvaneV4::toml_read {
namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at `i`,
// 0 when there is none (overlong forms, surrogates and values past U+10FFFF
// are not well formed).
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned lead = byte(0);
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

constexpr const char* kUnclosedTable = "this inline table is not closed on its line";

std::string too_deep(const char* what) {
  return std::string(what) + " nest deeper than " + std::to_string(kMaxNesting) + " levels";
}

class ShapeScan {
 public:
  explicit ShapeScan(std::string_view text) : text_(text) {}

  // False with problem() and problem_line() set at the first problem.
  bool document() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte-order mark
    while (!eof()) {
      blanks();
      if (eof()) break;
      if (line_end()) {
        take_line_end();
      } else if (peek() == '#') {
        if (!comment()) return false;
      } else if (peek() == '[') {
        if (!table_header()) return false;
      } else if (!key_value()) {
        return false;
      }
    }
    return true;
  }

  const std::string& problem() const { return problem_; }
  int problem_line() const { return problem_line_; }

 private:
  bool fail(std::string what, int line) {
    problem_ = std::move(what);
    problem_line_ = line;
    return false;
  }

  bool eof() const { return i_ >= text_.size(); }
  char peek(size_t ahead = 0) const { return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0'; }
  bool line_end() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  void take_line_end() {
    if (peek() == '\r') ++i_;
    ++i_;
    ++line_;
  }
  void blanks() {
    while (peek() == ' ' || peek() == '\t') ++i_;
  }
  bool is_quote() const { return peek() == '"' || peek() == '\''; }

  // From '#' to the end of its line: tab, printable ASCII and well-formed
  // UTF-8 only.
  bool comment() {
    for (++i_; !eof() && !line_end(); ) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
        ++i_;
      } else if (c < 0x80) {
        return fail("a comment holds a control character", line_);
      } else if (const size_t n = utf8_sequence(text_, i_)) {
        i_ += n;
      } else {
        return fail("a comment holds bytes that are not UTF-8 text", line_);
      }
    }
    return true;
  }

  // A string of any of the four kinds, from its opening quote past its end.
  bool string() {
    const char quote = peek();
    const bool basic = quote == '"';
    const int opened = line_;
    if (peek(1) == quote && peek(2) == quote) {
      for (i_ += 3;;) {
        if (eof()) return fail("this multi-line string is never closed", opened);
        if (basic && peek() == '\\') {
          ++i_;  // the escaped byte follows, a line end included
          if (line_end()) take_line_end();
          else if (!eof()) ++i_;
        } else if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          i_ += 3;
          for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++i_;  // quotes that end the content
          return true;
        } else if (line_end()) {
          take_line_end();
        } else {
          ++i_;
        }
      }
    }
    for (++i_;;) {
      if (eof() || line_end()) return fail("a string is not closed on its line", opened);
      if (basic && peek() == '\\') {
        ++i_;
        if (eof() || line_end()) return fail("a string is not closed on its line", opened);
      } else if (peek() == quote) {
        ++i_;
        return true;
      }
      ++i_;
    }
  }

  // Blanks, then at most a comment, then the end of the line or text.
  bool rest_of_line(const char* after) {
    blanks();
    if (peek() == '#' && !comment()) return false;
    if (eof() || line_end()) return true;
    return fail(std::string("unexpected text after ") + after, line_);
  }

  bool table_header() {
    const int opened = line_;
    const bool array_of_tables = peek(1) == '[';
    i_ += array_of_tables ? 2 : 1;
    int parts = 1;
    while (peek() != ']') {
      if (eof() || line_end() || peek() == '#') return fail("this table header is not closed on its line", opened);
      if (is_quote()) {
        if (!string()) return false;
      } else {
        if (peek() == '.') ++parts;  // a bare key holds no dot: outside quotes one separates keys
        ++i_;
      }
    }
    if (parts > kMaxNesting) return fail(too_deep("table headers"), opened);
    ++i_;
    if (array_of_tables) {
      if (peek() != ']') return fail("this array-of-tables header is not closed with ']]'", opened);
      ++i_;
    }
    return rest_of_line("the table header");
  }

  // A key up to its '=' on this line (quoted parts included), then the
  // blanks after the '='. `unclosed` is the problem when the line ends first.
  // `depth` is the nesting of the table the key is in; it becomes the
  // nesting of the key's value.
  bool key(const std::string& where, const char* unclosed, int opened, int& depth) {
    int parts = 1;
    while (peek() != '=') {
      if (eof() || line_end() || peek() == '#') return fail(unclosed, opened);
      const char c = peek();
      if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',')
        return fail("a key and '=' expected" + where, line_);
      if (is_quote()) {
        if (!string()) return false;
      } else {
        if (c == '.') ++parts;
        ++i_;
      }
    }
    depth += parts - 1;
    if (depth > kMaxNesting) return fail(too_deep("dotted keys"), line_);
    ++i_;
    blanks();
    return true;
  }

  bool key_value() {
    int depth = 0;
    if (!key("", "a key without '=' and a value", line_, depth)) return false;
    return value(depth) && rest_of_line("the value");
  }

  // A value: string, array, inline table, or a scalar run that ends before
  // the next delimiter (dates may hold a blank, so blanks belong to it).
  bool value(int depth) {
    if (eof() || line_end() || peek() == '#' || peek() == ',' || peek() == ']' || peek() == '}' || peek() == '=')
      return fail("a value is missing", line_);
    if (peek() == '[' || peek() == '{') {
      if (depth >= kMaxNesting) return fail(too_deep("arrays and inline tables"), line_);
      return peek() == '[' ? array(depth + 1) : inline_table(depth + 1);
    }
    if (is_quote()) return string();
    while (!eof() && !line_end()) {
      const char c = peek();
      if (c == ',' || c == ']' || c == '}' || c == '[' || c == '{' || c == '#' || c == '=' || c == '"' || c == '\'')
        break;
      ++i_;
    }
    return true;
  }

  // Blanks, line ends and comments between the elements of an array.
  bool array_gap(int opened) {
    for (;;) {
      blanks();
      if (eof()) return fail("this array is never closed", opened);
      if (line_end()) {
        take_line_end();
      } else if (peek() == '#') {
        if (!comment()) return false;
      } else {
        return true;
      }
    }
  }

  bool array(int depth) {
    const int opened = line_;
    const std::string where = " in the array opened on line " + std::to_string(opened);
    ++i_;
    if (!array_gap(opened)) return false;
    if (peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      if (peek() == '=') return fail("a key/value pair" + where + " (is a ']' missing?)", line_);
      if (!value(depth) || !array_gap(opened)) return false;
      if (peek() == ']') {
        ++i_;
        return true;
      }
      if (peek() == '=') return fail("a key/value pair" + where + " (is a ']' missing?)", line_);
      if (peek() != ',') return fail("',' or ']' expected" + where, line_);
      ++i_;
      if (!array_gap(opened)) return false;
      if (peek() == ']') {  // a trailing comma
        ++i_;
        return true;
      }
    }
  }

  // An inline table stays on its line, apart from what its values span.
  bool inline_table(int depth) {
    const int opened = line_;
    const std::string where = " in the inline table opened on line " + std::to_string(opened);
    ++i_;
    blanks();
    if (peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      int value_depth = depth;
      if (!key(where, kUnclosedTable, opened, value_depth)) return false;
      if (!value(value_depth)) return false;
      blanks();
      if (peek() == '}') {
        ++i_;
        return true;
      }
      if (eof() || line_end() || peek() == '#') return fail(kUnclosedTable, opened);
      if (peek() != ',') return fail("',' or '}' expected" + where, line_);
      ++i_;
      blanks();
    }
  }

  std::string_view text_;
  size_t i_ = 0;
  int line_ = 1;
  std::string problem_;
  int problem_line_ = 0;
};

}  // namespace

std::string toml_shape_problem(std::string_view text, std::string_view file_name) {
  ShapeScan scan(text);
  if (scan.document()) return {};
  return std::string(file_name) + ":" + std::to_string(scan.problem_line()) + ": " + scan.problem();
}

bool utf8_well_formed(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (const size_t n = utf8_sequence(text, i)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

void check_toml_shape(std::string_view text, std::string_view file_name) {
  std::string problem = toml_shape_problem(text, file_name);
  if (!problem.empty()) throw toml::syntax_error(std::move(problem), {});
}

}  // namespace CorvaneV4::toml_read
