// The request grammar's readers (see request_args.h).
#include "debug/protocol/request_args.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kMaxKey = 127;
// More decimal digits than any 64-bit value has: longer runs saturate alike.
constexpr size_t kMaxDigits = 24;

bool all_digits(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool token_end(char c) { return c == '\0' || c == ',' || c == '}' || c == ' '; }

}  // namespace

const char* debug_arg_find(const char* line, const char* key) {
  if (!line || !key) return nullptr;
  char quoted[kMaxKey + 3];
  size_t n = strlen(key);
  if (n > kMaxKey) n = kMaxKey;
  quoted[0] = '"';
  memcpy(quoted + 1, key, n);
  quoted[n + 1] = '"';
  quoted[n + 2] = '\0';
  const char* at = strstr(line, quoted);
  if (!at) return nullptr;
  at += n + 2;
  while (*at == ' ' || *at == ':') ++at;
  return at;
}

namespace {

// A numeric value as it stands in the line: inside its quotes (up to the
// closing quote, or the end of a line that never closes it) or bare (up to
// ',', '}', ']', white space or the end).
struct NumberToken {
  const char* at;
  size_t n;
  bool quoted;
};

bool number_end(char c) { return token_end(c) || c == ']' || c == '\t' || c == '\r' || c == '\n'; }

bool number_token(const char* line, const char* key, NumberToken* t) {
  const char* v = debug_arg_find(line, key);
  if (!v) return false;
  t->quoted = *v == '"';
  if (t->quoted) ++v;
  size_t n = 0;
  if (t->quoted)
    while (v[n] && v[n] != '"') ++n;
  else
    while (!number_end(v[n])) ++n;
  t->at = v;
  t->n = n;
  return true;
}

[[noreturn]] void refuse(const char* key) {
  DebugArgRefusal r;
  snprintf(r.key, sizeof r.key, "%s", key);
  throw r;
}

// The token copied to a terminated buffer for the C library's readers; false
// when it is longer than any number of a form needs.
constexpr size_t kNumberText = 80;
bool number_text(const NumberToken& t, char (&out)[kNumberText]) {
  if (t.n == 0 || t.n >= sizeof out) return false;
  memcpy(out, t.at, t.n);
  out[t.n] = '\0';
  return true;
}

// A whole signed integer in base 0, within 64 bits.
bool signed_integer(const NumberToken& t, int64_t* out) {
  char text[kNumberText];
  if (!number_text(t, text)) return false;
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;  // strtoll would take spaces and '+'
  char* end;
  errno = 0;
  const long long v = strtoll(text, &end, 0);
  if (errno == ERANGE || *end) return false;
  *out = v;
  return true;
}

// A whole unsigned integer: decimal when bare digits, else base 0; within 64 bits.
bool unsigned_integer(const NumberToken& t, uint64_t* out) {
  char text[kNumberText];
  if (!number_text(t, text)) return false;
  if (text[0] < '0' || text[0] > '9') return false;  // strtoull would take a sign
  const bool decimal = !t.quoted && all_digits(text, t.n);
  char* end;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, decimal ? 10 : 0);
  if (errno == ERANGE || *end) return false;
  *out = v;
  return true;
}

// The int form: a whole integer from -2^31 to 2^32 - 1, kept as its low 32 bits.
bool int_word(const NumberToken& t, int32_t* out) {
  int64_t v;
  if (!signed_integer(t, &v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
  *out = int32_t(uint32_t(uint64_t(v)));
  return true;
}

// Hexadecimal digits after an optional "0x", or bare decimal digits; within 32 bits.
bool hex_word(const NumberToken& t, uint32_t* out) {
  if (!t.quoted && all_digits(t.at, t.n)) {
    uint64_t v;
    if (!unsigned_integer(t, &v) || v > 0xFFFFFFFFu) return false;
    *out = uint32_t(v);
    return true;
  }
  const char* p = t.at;
  size_t n = t.n;
  if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2, n -= 2;
  if (n == 0) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = debug_hex_digit(p[i]);
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = uint32_t(v);
  return true;
}

}  // namespace

void debug_arg_refusal_text(const DebugArgRefusal& refusal, char out[160]) {
  snprintf(out, 160, "invalid number for %s", refusal.key);
}

int32_t debug_arg_int(const char* line, const char* key, int32_t fallback) {
  NumberToken t;
  if (!number_token(line, key, &t)) return fallback;
  int32_t v;
  if (!int_word(t, &v)) refuse(key);
  return v;
}

bool debug_arg_int64(const char* line, const char* key, int64_t* out) {
  NumberToken t;
  if (!number_token(line, key, &t)) return false;
  int64_t v;
  if (!signed_integer(t, &v)) refuse(key);
  if (out) *out = v;
  return true;
}

bool debug_arg_text(const char* line, const char* key, size_t capacity, char* out) {
  const char* v = debug_arg_find(line, key);
  if (!v || !out || capacity == 0) return false;
  const size_t room = capacity - 1;
  size_t n = 0;
  if (*v == '"') {
    ++v;
    while (n < room && v[n] && v[n] != '"') ++n;
    memcpy(out, v, n);
    out[n] = '\0';
    return true;
  }
  while (n < room && !token_end(v[n])) ++n;
  if (all_digits(v, n)) {
    char digits[kMaxDigits + 1];
    const size_t kept = n < kMaxDigits ? n : kMaxDigits;
    memcpy(digits, v, kept);
    digits[kept] = '\0';
    char hex[24];
    snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(strtoull(digits, nullptr, 10)));
    snprintf(out, capacity, "%s", hex);
    return true;
  }
  memcpy(out, v, n);
  out[n] = '\0';
  return true;
}

int debug_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// The four hexadecimal digits at s, or -1.
long hex4(const char* s) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = debug_hex_digit(s[i]);  // a NUL stops it, so nothing past the line is read
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  return v;
}

// The character of a one-letter JSON escape, or 0.
char simple_escape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// Appends the UTF-8 form of a code point; false when it does not fit.
bool put_utf8(uint32_t c, char* out, size_t room, size_t& n) {
  char bytes[4];
  size_t k = 0;
  if (c < 0x80) {
    bytes[k++] = char(c);
  } else if (c < 0x800) {
    bytes[k++] = char(0xC0 | c >> 6);
    bytes[k++] = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[k++] = char(0xE0 | c >> 12);
    bytes[k++] = char(0x80 | (c >> 6 & 0x3F));
    bytes[k++] = char(0x80 | (c & 0x3F));
  } else {
    bytes[k++] = char(0xF0 | c >> 18);
    bytes[k++] = char(0x80 | (c >> 12 & 0x3F));
    bytes[k++] = char(0x80 | (c >> 6 & 0x3F));
    bytes[k++] = char(0x80 | (c & 0x3F));
  }
  if (room - n < k) return false;
  memcpy(out + n, bytes, k);
  n += k;
  return true;
}

// The JSON string after its opening quote, up to its closing quote (or the
// end of the line), decoded; false for a broken escape, NUL or overflow.
bool decode_json_string(const char* v, char* out, size_t room) {
  size_t n = 0;
  for (; *v && *v != '"'; ++v) {
    if (*v != '\\') {
      if (n == room) return false;
      out[n++] = *v;
      continue;
    }
    const char e = *++v;
    if (const char c = simple_escape(e)) {
      if (n == room) return false;
      out[n++] = c;
      continue;
    }
    if (e != 'u') return false;
    const long unit = hex4(v + 1);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;  // a low surrogate alone
    v += 4;
    uint32_t c = uint32_t(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = v[1] == '\\' && v[2] == 'u' ? hex4(v + 3) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + (uint32_t(unit - 0xD800) << 10) + uint32_t(low - 0xDC00);
      v += 6;
    }
    if (c == 0 || !put_utf8(c, out, room, n)) return false;
  }
  out[n] = '\0';
  return true;
}

}  // namespace

DebugPathArg debug_arg_path(const char* line, const char* key, size_t capacity, char* out) {
  if (!out || capacity == 0) return DEBUG_PATH_INVALID;
  out[0] = '\0';
  const char* v = debug_arg_find(line, key);
  if (!v) return DEBUG_PATH_ABSENT;
  if (*v != '"') return debug_arg_text(line, key, capacity, out) ? DEBUG_PATH_OK : DEBUG_PATH_ABSENT;
  if (decode_json_string(v + 1, out, capacity - 1)) return DEBUG_PATH_OK;
  out[0] = '\0';
  return DEBUG_PATH_INVALID;
}

bool debug_arg_hex(const char* line, const char* key, uint32_t* out) {
  NumberToken t;
  if (!number_token(line, key, &t)) return false;
  uint32_t v;
  if (!hex_word(t, &v)) refuse(key);
  if (out) *out = v;
  return true;
}

bool debug_arg_num(const char* line, const char* key, uint64_t* out) {
  NumberToken t;
  if (!number_token(line, key, &t)) return false;
  uint64_t v;
  if (!unsigned_integer(t, &v)) refuse(key);
  if (out) *out = v;
  return true;
}

bool debug_arg_decimal(const char* line, const char* key, double* out) {
  NumberToken t;
  if (!number_token(line, key, &t)) return false;
  char text[kNumberText];
  const bool starts = number_text(t, text) && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.');
  char* end = text;
  const double v = starts ? strtod(text, &end) : 0;
  if (!starts || *end || !isfinite(v)) refuse(key);
  if (out) *out = v;
  return true;
}

int32_t debug_request_id(const char* line) {
  NumberToken t;
  int32_t id;
  return number_token(line, "id", &t) && int_word(t, &id) ? id : 0;
}

void debug_request_name(const char* line, char out[64]) {
  if (debug_arg_text(line, "cmd", 64, out)) return;
  size_t n = 0;
  while (n < 63 && line[n]) ++n;
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ')) --n;
  memcpy(out, line, n);
  out[n] = '\0';
}

void debug_arg_seq_window(const char* line, uint64_t total, DebugSeqWindow* out) {
  constexpr uint64_t kDefaultSpan = 1048576;
  out->seq_lo = total >= kDefaultSpan ? total - kDefaultSpan : 0;
  out->seq_hi = total;
  out->addr_lo = 0;
  out->addr_hi = 0xFFFFFFFFu;
  debug_arg_num(line, "seq_lo", &out->seq_lo);
  debug_arg_num(line, "seq_hi", &out->seq_hi);
  debug_arg_hex(line, "addr_lo", &out->addr_lo);
  debug_arg_hex(line, "addr_hi", &out->addr_hi);
  int32_t count = debug_arg_int(line, "count", 256);
  if (count <= 0) count = 1;
  if (count > 2048) count = 2048;
  out->count = count;
}
