// Small helpers every binding store of the launcher shares: key codes and
// their names in files and labels, fixed-size text copies, and whole-file
// reads and writes. Key codes are SDL scancodes; 0 is unbound and 513..517
// stand for mouse buttons 1..5. SDL's scancode names need no video
// subsystem. Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#define LAUNCHER_BIND_MOUSE_FIRST 513
#define LAUNCHER_BIND_MOUSE_LAST 517

// Copies src (null reads as empty) into dst, cut to size - 1 and terminated.
void launcher_bind_copy(char* dst, size_t size, const char* src);

// The name a binding file writes for a code: "None" for 0, for codes SDL
// cannot name and, unless mouse is set, for the mouse codes; "Mouse1" ..
// "Mouse5" for the mouse codes; otherwise SDL's scancode name.
const char* launcher_bind_key_file_name(int32_t code, bool mouse);
// The label of a key binding (32 bytes): "(unbound)" for 0 and for codes
// SDL cannot name, "Mouse1" .. "Mouse5", else SDL's scancode name.
void launcher_bind_key_label(int32_t code, char* out, size_t size);

// The code of a key name read from a file: 0 for an empty text, else SDL's
// scancode for the name (any case), else the alias of the lower-cased text
// (its first 31 characters): enter, return, tab, space, lshift, rshift,
// lctrl, rctrl, backslash, escape, esc, backspace; with extended also lalt,
// ralt, none, mouse1..mouse5, lmb, mmb and rmb. Anything else is 0.
int32_t launcher_bind_key_from_name(const char* text, bool extended);

// The whole file, or false when it is missing or cannot be read.
bool launcher_bind_read_file(const char* path, std::string& out);
// Replaces the file through a temporary sibling and a rename; a file that
// cannot be written is left as it was, in silence.
void launcher_bind_write_file(const char* path, const std::string& text);
// Removes the temporaries that killed writes of the file left beside it.
void launcher_bind_sweep_file(const char* path);
// The file's lines split at '\n', a '\r' that ends a line dropped; a last
// piece after the final '\n' only when it is not empty.
std::vector<std::string> launcher_bind_split_lines(const std::string& text);

// The text from its first character that is neither a space nor a tab.
const char* launcher_bind_skip_blanks(const char* s);
// Whether line (after its leading blanks) is key, optional blanks and '=';
// the key compared ignoring case when nocase is set.
bool launcher_bind_line_is_entry(const std::string& line, const char* key, bool nocase);
