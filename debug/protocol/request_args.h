// The debug server's request grammar. A request is one line of text that is
// never parsed as JSON: each argument is found by searching the line for its
// key in double quotes, skipping the spaces and colons after it, and reading
// the value in the form the command asks for:
//   int  - an integer in strtol's base-0 spellings (decimal, "0x"
//          hexadecimal, octal after a leading 0), an optional '-' first,
//          bare or inside quotes, from -2^31 to 2^32 - 1, kept as its low
//          32 bits;
//   text - a quoted value up to the next quote (no escapes; paths have a
//          reader of their own that decodes them), or a bare token
//          up to ',', '}', a space or the end; a bare token of decimal digits
//          becomes "0x" and its uppercase hexadecimal form, so hexadecimal
//          readers keep its value;
//   hex  - hexadecimal digits, an optional "0x" or "0X" first, up to 32
//          bits; a bare run of decimal digits is that decimal number instead;
//   num  - an unsigned integer in base 0, up to 64 bits; a bare run of
//          decimal digits is decimal.
// A bare JSON number is therefore decimal in every form, while a quoted
// string is hexadecimal in the hex form with or without "0x".
//
// A numeric value that is present but not of its form (a word, an empty
// value, a fraction or an exponent, a sign where none belongs, trailing
// characters, a number beyond the form's range) is never read as some
// value: the numeric readers throw DebugArgRefusal naming the key, and the
// executor answers the request with that refusal. A handler therefore reads
// every argument before it changes anything.
//
// Pure functions over the line: no state, and nothing allocated but a
// refusal thrown.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The text just after "key" and the spaces and colons that follow it, or
// null when the quoted key does not occur (its first occurrence counts, even
// as another key's value). Keys longer than 127 characters are cut.
const char* debug_arg_find(const char* line, const char* key);

// The value of a hexadecimal digit of either case, or -1.
int debug_hex_digit(char c);

// A numeric argument present with a value not of its form.
struct DebugArgRefusal {
  char key[128];  // cut to 127 characters, as lookups cut it
};
// The refusal's message, "invalid number for KEY", into out.
void debug_arg_refusal_text(const DebugArgRefusal& refusal, char out[160]);

int32_t debug_arg_int(const char* line, const char* key, int32_t fallback);
// The int form without the cut to 32 bits (any signed 64-bit value), for
// keys whose values must be told apart from what they wrap to: true when
// the key is present.
bool debug_arg_int64(const char* line, const char* key, int64_t* out);
// True when the key occurs; out (capacity bytes, terminator included, at
// least 1) then holds the value, cut to capacity - 1 characters.
bool debug_arg_text(const char* line, const char* key, size_t capacity, char* out);
// The numeric readers leave out untouched unless they return true.
bool debug_arg_hex(const char* line, const char* key, uint32_t* out);

// A file or folder name. A quoted value is read as the JSON string it is:
// its escapes (\" \\ \/ \b \f \n \r \t and \uXXXX, a surrogate pair as one
// character) are decoded into UTF-8, so that the name is judged by what it
// spells; a bare value is the text form's. Invalid: a broken escape, an
// escaped NUL, or a name longer than capacity - 1 (never cut, which would
// name another file). `out` is empty unless the value is ok.
enum DebugPathArg { DEBUG_PATH_ABSENT, DEBUG_PATH_OK, DEBUG_PATH_INVALID };
DebugPathArg debug_arg_path(const char* line, const char* key, size_t capacity, char* out);
bool debug_arg_num(const char* line, const char* key, uint64_t* out);
// A decimal number with an optional fraction and exponent, bare or quoted,
// finite: true when the key is present.
bool debug_arg_decimal(const char* line, const char* key, double* out);

// The request id ("id", int, default 0, and 0 when it is not a number: the
// id only labels the reply) and the command name: "cmd" as text
// of capacity 64, or without that key the first 63 characters of the line
// with trailing carriage returns and spaces removed.
int32_t debug_request_id(const char* line);
void debug_request_name(const char* line, char out[64]);

// The window of a sequence-ring dump over a ring of `total` records.
struct DebugSeqWindow {
  uint64_t seq_lo;   // num; default total - 1,048,576 (0 below that)
  uint64_t seq_hi;   // num; default total
  uint32_t addr_lo;  // hex; default 0
  uint32_t addr_hi;  // hex; default 0xFFFFFFFF
  int32_t count;     // int; default 256, clamped to 1..2,048
};
void debug_arg_seq_window(const char* line, uint64_t total, DebugSeqWindow* out);
