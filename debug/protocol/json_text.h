// Helpers for command replies: text made safe inside a JSON string, and a
// JSON array of guest words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DEBUG_JSON_ESCAPE_BYTES 1024

// Copies text into out for use between JSON quotes: bytes 0 to 31 become
// \u00XX, '"' and '\' get a backslash, other bytes are copied. At most 1,023
// characters; an escape that would not fit whole ends the text. The length.
size_t debug_json_escape(char out[DEBUG_JSON_ESCAPE_BYTES], const char* text);

// Appends to the NUL-terminated text in out (size bytes): "[", each value as
// "0x%08X" separated by commas, stopping once the text reaches size - 16
// characters, then "]". Nothing is appended when out is too small to close.
void debug_json_hex_array(char* out, size_t size, const uint32_t* values, size_t count);
