// Signal-safe text building (see report_text.h).
#include "runtime/core/crash/report_text.h"

#include <string.h>
#include <unistd.h>

namespace psx_report {

void Text::piece(const char* s, size_t n) {
  if (len_ + n >= cap_ && fd_ >= 0) flush();
  if (len_ + n >= cap_) {
    if (fd_ < 0) return;  // dropped whole
    // Larger than the buffer: straight out.
    size_t off = 0;
    while (off < n && !failed_) {
      const ssize_t w = write(fd_, s + off, n - off);
      if (w <= 0) failed_ = true;
      else off += size_t(w);
    }
    return;
  }
  memcpy(buf_ + len_, s, n);
  len_ += n;
  buf_[len_] = '\0';
}

void Text::str(const char* s) { piece(s, strlen(s)); }

void Text::json_string(const char* s, bool controls_as_spaces, size_t max) {
  char tmp[256];
  size_t n = 0;
  tmp[n++] = '"';
  for (size_t i = 0; s && s[i] && i < max; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (n + 3 >= sizeof tmp) {
      piece(tmp, n);
      n = 0;
    }
    if (c == '"' || c == '\\') {
      tmp[n++] = '\\';
      tmp[n++] = char(c);
    } else if (c < 0x20 || c == 0x7F) {
      if (controls_as_spaces) tmp[n++] = ' ';
    } else {
      tmp[n++] = char(c);
    }
  }
  tmp[n++] = '"';
  piece(tmp, n);
}

void Text::u64(uint64_t v) {
  char tmp[24];
  size_t n = sizeof tmp;
  do {
    tmp[--n] = char('0' + v % 10);
    v /= 10;
  } while (v);
  piece(tmp + n, sizeof tmp - n);
}

void Text::i64(int64_t v) {
  if (v < 0) {
    piece("-", 1);
    u64(uint64_t(0) - uint64_t(v));
  } else {
    u64(uint64_t(v));
  }
}

void Text::hex(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[10] = {'0', 'x'};
  for (int i = 0; i < digits; ++i) tmp[2 + i] = kDigits[(v >> (4 * (digits - 1 - i))) & 15];
  piece(tmp, size_t(2 + digits));
}

void Text::hex_bytes(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  char tmp[128];
  for (size_t i = 0; i < n;) {
    size_t k = 0;
    for (; k + 2 <= sizeof tmp && i < n; ++i) {
      tmp[k++] = kDigits[p[i] >> 4];
      tmp[k++] = kDigits[p[i] & 15];
    }
    piece(tmp, k);
  }
}

bool Text::flush() {
  if (fd_ < 0) return !failed_;
  size_t off = 0;
  while (off < len_ && !failed_) {
    const ssize_t w = write(fd_, buf_ + off, len_ - off);
    if (w <= 0) failed_ = true;
    else off += size_t(w);
  }
  len_ = 0;
  return !failed_;
}

void JsonText::next(const char* key) {
  if (!first_[depth_]) t_.piece(",", 1);
  first_[depth_] = false;
  if (key) {
    t_.json_string(key);
    t_.piece(":", 1);
  }
}

void JsonText::open(const char* key, char c) {
  if (depth_ > 0) next(key);
  t_.piece(&c, 1);
  if (depth_ + 1 < int(sizeof first_)) ++depth_;
  first_[depth_] = true;
}

void JsonText::close(char c) {
  t_.piece(&c, 1);
  if (depth_ > 0) --depth_;
}

void JsonText::begin_object(const char* key) { open(key, '{'); }
void JsonText::end_object() { close('}'); }
void JsonText::begin_array(const char* key) { open(key, '['); }
void JsonText::end_array() { close(']'); }

void JsonText::string(const char* key, const char* s) {
  next(key);
  t_.json_string(s);
}

void JsonText::guest(const char* key, uint32_t v) {
  next(key);
  t_.piece("\"", 1);
  t_.hex(v, 8);
  t_.piece("\"", 1);
}

void JsonText::hex16(const char* key, uint32_t v) {
  next(key);
  t_.piece("\"", 1);
  t_.hex(v & 0xFFFF, 4);
  t_.piece("\"", 1);
}

void JsonText::u64(const char* key, uint64_t v) {
  next(key);
  t_.u64(v);
}

void JsonText::i64(const char* key, int64_t v) {
  next(key);
  t_.i64(v);
}

void JsonText::null(const char* key) {
  next(key);
  t_.piece("null", 4);
}

void JsonText::raw(const char* key, const char* json, size_t n) {
  next(key);
  t_.piece(json, n);
}

void utc_timestamp(int64_t epoch, char out[21]) {
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  int64_t days = epoch / 86400, secs = epoch % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  const int64_t fields[6] = {year, month, day, secs / 3600, secs / 60 % 60, secs % 60};
  const char seps[6] = {'-', '-', 'T', ':', ':', 'Z'};
  size_t n = 0;
  for (int i = 0; i < 6; ++i) {
    const int width = i == 0 ? 4 : 2;
    int64_t v = fields[i];
    for (int d = width - 1; d >= 0; --d) {
      out[n + size_t(d)] = char('0' + v % 10);
      v /= 10;
    }
    n += size_t(width);
    out[n++] = seps[i];
  }
  out[n] = '\0';
}

}  // namespace psx_report
