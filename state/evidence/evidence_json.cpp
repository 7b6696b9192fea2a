/*
 * Turns calls into JSON text on a borrowed stream, with a stack of flags that decides where commas
 * go. Keys and values are written as soon as they are asked for, so callers must write in document
 * order and pair each begin with its end, which pops the flag the begin pushed.
 */
#include "state/evidence/evidence_json.h"

#include <stdio.h>

namespace input_replay {

void EvidenceJson::key(const char* name) {
  if (!first_.empty()) {
    if (!first_.back()) out_ << ',';
    first_.back() = false;
  }
  if (name) {
    quoted(name);
    out_ << ':';
  }
}

void EvidenceJson::quoted(const char* text) {
  out_ << '"';
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out_ << '\\' << *p;
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out_ << escape;
    } else {
      out_ << *p;
    }
  }
  out_ << '"';
}

void EvidenceJson::begin_object(const char* name) {
  key(name);
  out_ << '{';
  // Pushed after key(), so that the comma is settled in the parent container first.
  first_.push_back(true);
}

void EvidenceJson::end_object() {
  out_ << '}';
  first_.pop_back();
}

void EvidenceJson::begin_array(const char* name) {
  key(name);
  out_ << '[';
  first_.push_back(true);
}

void EvidenceJson::end_array() {
  out_ << ']';
  first_.pop_back();
}

void EvidenceJson::u64(const char* name, uint64_t value) {
  key(name);
  out_ << value;
}

void EvidenceJson::s64(const char* name, int64_t value) {
  key(name);
  out_ << value;
}

void EvidenceJson::boolean(const char* name, bool value) {
  key(name);
  out_ << (value ? "true" : "false");
}

void EvidenceJson::string(const char* name, const char* value) {
  key(name);
  quoted(value ? value : "");
}

void EvidenceJson::digest(const char* name, uint64_t value) {
  char text[24];
  // Zero-padded to a fixed width: 255 becomes 00000000000000ff.
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  string(name, text);
}

void EvidenceJson::null(const char* name) {
  key(name);
  out_ << "null";
}

void EvidenceJson::string_array(const char* name, const char* const* values, size_t count) {
  begin_array(name);
  for (size_t i = 0; i < count; ++i) string(nullptr, values[i]);
  end_array();
}

bool EvidenceJson::finish() {
  out_ << '\n';
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace input_replay
