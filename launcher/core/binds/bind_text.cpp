// Helpers shared by the binding stores (see bind_text.h).
#include "launcher/core/binds/bind_text.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "config/text_file.h"

// Turns key codes into names and back, and does the plain text work on binding files: whole reads
// and writes, splitting into lines, spotting an entry's line. Code to name uses the mouse table or
// SDL; name to code asks SDL first and an alias table second. No state is kept between calls. Text
// for a caller's buffer goes through launcher_bind_copy, which does nothing when the buffer is
// null or has size 0.
void launcher_bind_copy(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  snprintf(dst, size, "%s", src ? src : "");
}

namespace {

const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// SDL's name of a scancode, or null when it has none.
const char* sdl_key_name(int32_t code) {
  // The mouse codes lie beyond SDL's range and give null here, which is how
  // launcher_bind_key_file_name reaches "None" for them when mouse is false.
  if (code <= 0 || code >= SDL_SCANCODE_COUNT) return nullptr;
  const char* name = SDL_GetScancodeName((SDL_Scancode)code);
  // SDL answers an empty string for a scancode without a name; folding it into null leaves callers
  // one case to test.
  return name && *name ? name : nullptr;
}

bool is_mouse(int32_t code) { return code >= LAUNCHER_BIND_MOUSE_FIRST && code <= LAUNCHER_BIND_MOUSE_LAST; }

int32_t alias_code(const char* text, bool extended) {
  char low[32];
  size_t n = 0;
  // The cast is needed because tolower is undefined for negative char values, and stopping at 31
  // leaves room for the terminator.
  for (; text[n] && n < 31; ++n) low[n] = (char)tolower((unsigned char)text[n]);
  low[n] = 0;
  static const struct {
    const char* text;
    int32_t code;
    bool extended;
  } kAliases[] = {
      {"enter", 40, false},  {"return", 40, false}, {"tab", 43, false},       {"space", 44, false},
      {"lshift", 225, false}, {"rshift", 229, false}, {"lctrl", 224, false},  {"rctrl", 228, false},
      {"backslash", 49, false}, {"escape", 41, false}, {"esc", 41, false},    {"backspace", 42, false},
      {"lalt", 226, true},   {"ralt", 230, true},   {"lmb", 513, true},       {"mmb", 514, true},
      {"rmb", 515, true},
  };
  for (const auto& a : kAliases)
    if ((extended || !a.extended) && strcmp(low, a.text) == 0) return a.code;
  // "mouse3" gives 513 + 2 = 515, the same code as "rmb"; the test of low[6] turns away "mouse10".
  if (extended && strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5' && low[6] == 0)
    return LAUNCHER_BIND_MOUSE_FIRST + (low[5] - '1');
  return 0;  // "none", the empty text and everything unknown
}

}  // namespace

const char* launcher_bind_key_file_name(int32_t code, bool mouse) {
  if (mouse && is_mouse(code)) return kMouseNames[code - LAUNCHER_BIND_MOUSE_FIRST];
  const char* name = sdl_key_name(code);
  return name ? name : "None";
}

void launcher_bind_key_label(int32_t code, char* out, size_t size) {
  const char* name = is_mouse(code) ? kMouseNames[code - LAUNCHER_BIND_MOUSE_FIRST] : sdl_key_name(code);
  launcher_bind_copy(out, size, name ? name : "(unbound)");
}

int32_t launcher_bind_key_from_name(const char* text, bool extended) {
  if (!text || !*text) return 0;
  const int32_t code = (int32_t)SDL_GetScancodeFromName(text);
  // SDL knows "Return" itself, while "enter" gets 0 from it and is then found among the aliases as
  // 40.
  return code != 0 ? code : alias_code(text, extended);
}

bool launcher_bind_read_file(const char* path, std::string& out) {
  return path && CorvaneV4::read_text_file(path, out) == CorvaneV4::TextFileRead::ok;
}

void launcher_bind_write_file(const char* path, const std::string& text) {
  if (path && *path) CorvaneV4::write_text_file_atomic(path, text);
}

void launcher_bind_sweep_file(const char* path) {
  if (!path || !*path) return;
  CorvaneV4::remove_stale_temporaries_of(path);
}

std::vector<std::string> launcher_bind_split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    // Without another '\n', end becomes the text size, so start moves past it and the loop stops.
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "a\r\n\nb" gives "a", "" and "b": blank lines inside the text are kept, so a rewritten file
    // keeps its layout.
    if (!last || !line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

const char* launcher_bind_skip_blanks(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return s;
}

bool launcher_bind_line_is_entry(const std::string& line, const char* key, bool nocase) {
  const char* s = launcher_bind_skip_blanks(line.c_str());
  const size_t n = strlen(key);
  // An empty key is refused, since it would match a line that starts with '='.
  if (n == 0 || (nocase ? strncasecmp(s, key, n) : strncmp(s, key, n)) != 0) return false;
  // Requiring '=' after the key stops "Controls" from matching a "ControlsP2" line.
  return *launcher_bind_skip_blanks(s + n) == '=';
}
