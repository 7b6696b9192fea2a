// Text building for the crash report and the freeze dump, safe inside a
// crash signal handler: no allocation, no locks, no stdio, no locale. Text
// goes into a caller's fixed buffer; with a file descriptor attached, a full
// buffer is written out with write(2) and reused, otherwise a piece that
// does not fit is dropped whole (the text is truncated piecewise, never
// overrun).
//
// JsonText adds members with their commas: begin_object/begin_array open a
// level (keyed inside an object, unkeyed inside an array), value helpers
// take an optional key.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace psx_report {

class Text {
 public:
  Text(char* buffer, size_t size, int fd = -1) : buf_(buffer), cap_(size), fd_(fd) {}
  void piece(const char* s, size_t n);
  void str(const char* s);
  // s quoted, with quote and backslash escaped and control characters
  // dropped (or made spaces); at most max characters of s.
  void json_string(const char* s, bool controls_as_spaces = false, size_t max = ~size_t(0));
  void u64(uint64_t v);
  void i64(int64_t v);
  void hex(uint32_t v, int digits);             // 0x + upper-case digits
  void hex_bytes(const uint8_t* p, size_t n);  // lower-case pairs, piece by piece
  // Writes out what is buffered (with a descriptor); false once a write failed.
  bool flush();
  bool failed() const { return failed_; }
  size_t length() const { return len_; }
  const char* data() const { return buf_; }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  int fd_;
  bool failed_ = false;
};

class JsonText {
 public:
  explicit JsonText(Text& t) : t_(t) {}
  void begin_object(const char* key = nullptr);
  void end_object();
  void begin_array(const char* key = nullptr);
  void end_array();
  void string(const char* key, const char* s);
  void guest(const char* key, uint32_t v);  // "0x%08X" string
  void hex16(const char* key, uint32_t v);  // "0x%04X" string
  void u64(const char* key, uint64_t v);
  void i64(const char* key, int64_t v);
  void null(const char* key);
  void raw(const char* key, const char* json, size_t n);  // a ready JSON value
  Text& text() { return t_; }
  // Starts a member or element; the caller writes its value.
  void next(const char* key);

 private:
  Text& t_;
  bool first_[24] = {true};
  int depth_ = 0;
  void open(const char* key, char c);
  void close(char c);
};

// Seconds since 1970 as "%Y-%m-%dT%H:%M:%SZ" (UTC) into out[21].
void utc_timestamp(int64_t epoch, char out[21]);

}  // namespace psx_report
