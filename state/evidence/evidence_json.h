// The value notation of the evidence reports: one JSON object on one line,
// no whitespace between tokens. Unsigned values are widened without sign
// extension, signed values keep their minus sign, flags are bare true or
// false, digests are sixteen lower-case hexadecimal digits in quotes. The
// writer puts the commas in; a key of nullptr writes a bare array element.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <type_traits>
#include <vector>

namespace input_replay {

class EvidenceJson {
 public:
  explicit EvidenceJson(std::ostream& out) : out_(out) {}

  void begin_object(const char* key = nullptr);
  void end_object();
  void begin_array(const char* key);
  void end_array();

  void u64(const char* key, uint64_t value);
  void s64(const char* key, int64_t value);
  void boolean(const char* key, bool value);
  void string(const char* key, const char* value);
  void digest(const char* key, uint64_t value);
  void null(const char* key);

  template <typename T>
  void u64_array(const char* key, const T* values, size_t count) {
    static_assert(std::is_unsigned_v<T>, "unsigned elements");
    begin_array(key);
    for (size_t i = 0; i < count; ++i) u64(nullptr, values[i]);
    end_array();
  }
  template <typename T>
  void s64_array(const char* key, const T* values, size_t count) {
    static_assert(std::is_signed_v<T>, "signed elements");
    begin_array(key);
    for (size_t i = 0; i < count; ++i) s64(nullptr, values[i]);
    end_array();
  }
  template <typename T>
  void boolean_array(const char* key, const T* values, size_t count) {
    begin_array(key);
    for (size_t i = 0; i < count; ++i) boolean(nullptr, values[i] != 0);
    end_array();
  }
  void string_array(const char* key, const char* const* values, size_t count);

  // Closes the document with "\n"; true when the stream saw no error.
  bool finish();

 private:
  void key(const char* name);
  void quoted(const char* text);

  std::ostream& out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
};

}  // namespace input_replay
