// The debug server's request grammar. A request is one line of text that is
// never parsed as JSON: each argument is found by searching the line for its
// key in double quotes, skipping the spaces and colons after it, and reading
// the value in the form the command asks for:
//   int  - one opening quote skipped; a digit or '-' starts a strtol number
//          in base 0 (truncated to 32 bits), anything else gives the default;
//   text - a quoted value up to the next quote (no escapes; paths have a
//          reader of their own that decodes them), or a bare token
//          up to ',', '}', a space or the end; a bare token of decimal digits
//          becomes "0x" and its uppercase hexadecimal form, so hexadecimal
//          readers keep its value;
//   hex  - text of capacity 32, an optional "0x" skipped, read in base 16;
//   num  - text of capacity 32, read in base 0 (64 bits).
// A bare JSON number is therefore decimal in every form, while a quoted
// string is hexadecimal in the hex form with or without "0x".
//
// Pure functions over the line: no state, no allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The text just after "key" and the spaces and colons that follow it, or
// null when the quoted key does not occur (its first occurrence counts, even
// as another key's value). Keys longer than 127 characters are cut.
const char* debug_arg_find(const char* line, const char* key);

// The value of a hexadecimal digit of either case, or -1.
int debug_hex_digit(char c);

int32_t debug_arg_int(const char* line, const char* key, int32_t fallback);
// The int form without the cut to 32 bits (saturated at the 64-bit range),
// for keys whose values must be told apart from what they wrap to: true
// when the key holds a number.
bool debug_arg_int64(const char* line, const char* key, int64_t* out);
// True when the key occurs; out (capacity bytes, terminator included, at
// least 1) then holds the value, cut to capacity - 1 characters.
bool debug_arg_text(const char* line, const char* key, size_t capacity, char* out);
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

// The request id ("id", int, default 0) and the command name: "cmd" as text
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
