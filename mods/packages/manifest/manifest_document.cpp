// The quick manifest TOML reader (see manifest_document.h). It parses into a
// small tree of its own that remembers how each table and array was made
// (the rules of headers depend on it), then moves that tree into the
// library's values. Every doubt declines: a declined text costs only the
// time of this pass before the library parses it.
#include "mods/packages/manifest/manifest_document.h"

#include <cstdint>
#include <string>
#include <vector>

#include "config/toml_shape.h"

namespace CorvaneV4::manifest {
namespace {

struct Node {
  enum class Kind : uint8_t { String, Integer, Boolean, Array, Table };
  // Tables and arrays: a value written in place, a table made on the way to
  // a header's table, a header's own table, an array of [[...]] tables.
  enum class Made : uint8_t { InPlace, OnTheWay, Header, TableArray };
  Kind kind = Kind::Table;
  Made made = Made::InPlace;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;
  std::vector<Node> items;        // array elements, or table values
  std::vector<std::string> keys;  // table keys, in file order

  Node* find(std::string_view key) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  Node& add(std::string key, Node value) {
    keys.push_back(std::move(key));
    items.push_back(std::move(value));
    return items.back();
  }
};

Node table(Node::Made made) {
  Node n;
  n.made = made;
  return n;
}

struct Decline {};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Node document() {
    Node root = table(Node::Made::Header);
    Node* current = &root;
    while (true) {
      skip_blank();
      if (at_end()) break;
      const char c = s_[i_];
      if (c == '\n' || c == '\r') {
        newline();
        continue;
      }
      if (c == '#') {
        comment();
        continue;
      }
      if (c == '[') {
        current = &header(root);
      } else {
        std::string key = this->key();
        skip_blank();
        expect('=');
        skip_blank();
        Node v = value(0);
        if (current->find(key)) throw Decline{};
        current->add(std::move(key), std::move(v));
      }
      skip_blank();
      if (!at_end() && s_[i_] == '#') comment();
      if (!at_end()) newline();
    }
    return root;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  void expect(char c) {
    if (peek() != c || at_end()) throw Decline{};
    ++i_;
  }

  void skip_blank() {
    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void newline() {
    if (peek() == '\r') ++i_;
    expect('\n');
  }
  // From '#' to the end of the line: tab, printable ASCII and (valid, checked
  // for the whole text) non-ASCII bytes.
  void comment() {
    for (++i_; !at_end(); ++i_) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '\n' || c == '\r') return;
      if (c != '\t' && (c < 0x20 || c == 0x7F)) throw Decline{};
    }
  }
  // Blanks, newlines and comments between array elements.
  void skip_space() {
    while (true) {
      skip_blank();
      const char c = peek();
      if (at_end()) return;
      if (c == '\n' || c == '\r') newline();
      else if (c == '#') comment();
      else return;
    }
  }

  std::string key() {
    const char c = peek();
    std::string out;
    if (c == '"' || c == '\'') {
      out = quoted(c, false);
    } else {
      const size_t start = i_;
      while (!at_end() && bare_key_char(s_[i_])) ++i_;
      if (i_ == start) throw Decline{};
      out.assign(s_.substr(start, i_ - start));
    }
    return out;
  }
  static bool bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  // A basic ('"') or literal ('\'') string on one line; keys take no escapes.
  std::string quoted(char quote, bool escapes) {
    if (peek(1) == quote && peek(2) == quote) throw Decline{};  // multi-line
    ++i_;
    std::string out;
    while (true) {
      if (at_end()) throw Decline{};
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == static_cast<unsigned char>(quote)) return out;
      if (c == '\\' && quote == '"') {
        if (!escapes) throw Decline{};
        out.push_back(escaped());
        continue;
      }
      if (c != '\t' && (c < 0x20 || c == 0x7F)) throw Decline{};
      out.push_back(static_cast<char>(c));
    }
  }
  char escaped() {
    if (at_end()) throw Decline{};
    switch (s_[i_++]) {
      case 'b': return '\b';
      case 't': return '\t';
      case 'n': return '\n';
      case 'f': return '\f';
      case 'r': return '\r';
      case '"': return '"';
      case '\\': return '\\';
      default: throw Decline{};
    }
  }

  // [a.b.c] or [[a.b.c]]: the table that the following pairs fill.
  Node& header(Node& root) {
    const bool array = peek(1) == '[';
    i_ += array ? 2 : 1;
    std::vector<std::string> path;
    while (true) {
      skip_blank();
      path.push_back(key());
      skip_blank();
      if (peek() != '.') break;
      ++i_;
    }
    expect(']');
    if (array) expect(']');
    // The tree is walked by recursion (to_value): a header adds one level
    // per part, a value one per array or inline table, each bounded.
    if (path.size() > size_t(toml_read::kMaxNesting)) throw Decline{};

    Node* t = &root;
    for (size_t k = 0; k + 1 < path.size(); ++k) {
      Node* next = t->find(path[k]);
      if (!next) next = &t->add(path[k], table(Node::Made::OnTheWay));
      if (next->kind == Node::Kind::Array && next->made == Node::Made::TableArray) next = &next->items.back();
      else if (next->kind != Node::Kind::Table || next->made == Node::Made::InPlace) throw Decline{};
      t = next;
    }
    Node* last = t->find(path.back());
    if (!array) {
      if (last) throw Decline{};
      return t->add(path.back(), table(Node::Made::Header));
    }
    if (!last) {
      Node list;
      list.kind = Node::Kind::Array;
      list.made = Node::Made::TableArray;
      last = &t->add(path.back(), std::move(list));
    } else if (last->kind != Node::Kind::Array || last->made != Node::Made::TableArray) {
      throw Decline{};
    }
    last->items.push_back(table(Node::Made::Header));
    return last->items.back();
  }

  Node value(int depth) {
    if (depth > toml_read::kMaxNesting) throw Decline{};
    Node v;
    const char c = peek();
    if (at_end()) throw Decline{};
    if (c == '"' || c == '\'') {
      v.kind = Node::Kind::String;
      v.text = quoted(c, true);
    } else if (c == 't' || c == 'f') {
      const std::string_view word = c == 't' ? "true" : "false";
      if (s_.substr(i_, word.size()) != word) throw Decline{};
      i_ += word.size();
      v.kind = Node::Kind::Boolean;
      v.boolean = c == 't';
      end_of_scalar();
    } else if (c == '[') {
      v.kind = Node::Kind::Array;
      ++i_;
      while (true) {
        skip_space();
        if (peek() == ']' && !at_end()) break;
        v.items.push_back(value(depth + 1));
        skip_space();
        if (peek() == ',' && !at_end()) {
          ++i_;
          continue;
        }
        break;
      }
      expect(']');
    } else if (c == '{') {
      v.kind = Node::Kind::Table;
      ++i_;
      skip_blank();
      if (peek() == '}' && !at_end()) {
        ++i_;
        return v;
      }
      while (true) {
        skip_blank();
        std::string key = this->key();
        skip_blank();
        expect('=');
        skip_blank();
        Node item = value(depth + 1);
        if (v.find(key)) throw Decline{};
        v.add(std::move(key), std::move(item));
        skip_blank();
        if (peek() == ',' && !at_end()) {
          ++i_;
          continue;
        }
        break;
      }
      expect('}');
    } else {
      v.kind = Node::Kind::Integer;
      v.integer = integer();
    }
    return v;
  }

  // What may follow a number or boolean: anything else (a '.', an 'e', a
  // '-' or ':' of a date) makes it a float, a date or a fault.
  void end_of_scalar() const {
    const char c = peek();
    if (at_end() || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' ||
        c == '}')
      return;
    throw Decline{};
  }

  static int digit_of(char c, int base) {
    int d = 99;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
  }

  int64_t integer() {
    bool negative = false;
    const char sign = peek();
    if (sign == '+' || sign == '-') {
      negative = sign == '-';
      ++i_;
    }
    int base = 10;
    if (sign != '+' && sign != '-' && peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
      i_ += 2;
    } else if (peek() == '0' && !at_end()) {
      ++i_;  // a decimal 0 stands alone: no leading zeros
      end_of_scalar();
      return 0;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
    uint64_t magnitude = 0;
    bool digit_before = false;
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '_') {
        if (!digit_before || digit_of(peek(1), base) < 0) throw Decline{};
        ++i_;
        continue;
      }
      const int d = digit_of(c, base);
      if (d < 0) break;
      const auto ud = static_cast<uint64_t>(d);
      if (magnitude > (limit - ud) / static_cast<uint64_t>(base)) throw Decline{};
      magnitude = magnitude * static_cast<uint64_t>(base) + ud;
      digit_before = true;
      ++i_;
    }
    if (!digit_before) throw Decline{};
    end_of_scalar();
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }

  std::string_view s_;
  size_t i_ = 0;
};

Value to_value(Node& n) {
  switch (n.kind) {
    case Node::Kind::String: return Value(std::move(n.text));
    case Node::Kind::Integer: return Value(n.integer);
    case Node::Kind::Boolean: return Value(n.boolean);
    case Node::Kind::Array: {
      Value::array_type array;
      array.reserve(n.items.size());
      for (Node& item : n.items) array.push_back(to_value(item));
      return Value(std::move(array));
    }
    case Node::Kind::Table: break;
  }
  Value::table_type t;
  t.reserve(n.keys.size());
  for (size_t k = 0; k < n.keys.size(); ++k) t.emplace(std::move(n.keys[k]), to_value(n.items[k]));
  return Value(std::move(t));
}

bool ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<Value> read_document_subset(std::string_view text) {
  // Non-ASCII bytes pass only inside strings and comments, where the library
  // takes any well-formed UTF-8; bare keys and the rest refuse them as
  // unexpected characters.
  if (!ascii(text) && !toml_read::utf8_well_formed(text)) return std::nullopt;
  try {
    Node root = Parser(text).document();
    return to_value(root);
  } catch (const Decline&) {
    return std::nullopt;
  }
}

}  // namespace CorvaneV4::manifest
