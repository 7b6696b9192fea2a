// The hotkey map (see keymap.h): config.ini's [KeyMap] section read line by
// line, key names looked up through SDL, and the matches the host frame asks.
#include "host/run/keymap.h"

#include <SDL3/SDL_keyboard.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_helpers.h"
#include "config/input_file.h"

namespace {

// Turns text such as "Ctrl+F8, R" into up to four bindings per hotkey, then tells whether a key
// event or the held keys hit one of them. host_keymap_load must run first: it clears the shared
// s_map, parses the file into it and fills in the defaults. Until then no hotkey has a binding, so
// nothing matches. The match, held-key and label functions only read s_map, which has no lock. The
// masks below join SDL's left and right bits of each modifier.
constexpr int32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;
constexpr int kMaxBindings = 4;

// A scancode of 0 means SDL knows none for the name; such a binding matches by key code alone and
// host_keymap_down skips it.
struct Binding {
  int32_t key, scancode, mods;
};
struct Hotkey {
  Binding bind[kMaxBindings];
  int32_t count;
  // Set when the file names the hotkey but yields no binding, so that host_keymap_load does not
  // put the default back.
  int32_t unbound;
};

struct Default {
  const char* name;
  int32_t key, scancode;
};
// Indexed by HostHotkey, so the rows must stay in the enum's order. Keys without a character carry
// their scancode with bit 30 set: 68 is 0x44, giving 0x40000044.
constexpr Default kDefaults[HOST_HOTKEY_COUNT] = {
    {"Fullscreen", 0x40000044, 68}, {"Turbo", 0x09, 43},          {"VolumeUp", 0x40000057, 87},
    {"VolumeDown", 0x40000056, 86}, {"DisplayPerf", 0x66, 9},     {"Rewind", 0x40000041, 65},
    {"Scanlines", 0x4000003F, 63},  {"TurboToggle", 0x40000042, 66},
};

struct KeymapState {
  Hotkey keys[HOST_HOTKEY_COUNT];
  bool loaded;
};
KeymapState s_map;

bool valid(int32_t index) { return index >= 0 && index < HOST_HOTKEY_COUNT; }

bool iequals(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool istarts(const std::string& a, const char* prefix) {
  size_t n = std::strlen(prefix);
  return a.size() >= n && iequals(a.substr(0, n), prefix);
}

// Each of Shift, Ctrl and Alt is held exactly when the binding names it.
bool mods_match(int32_t want, int32_t have) {
  // Either side satisfies a group: want 0x00C0 accepts have 0x0040, but 0x0041 fails because a
  // Shift bit is held too. Bits outside the three groups, such as Caps Lock, are ignored.
  for (int32_t group : {kShift, kCtrl, kAlt})
    if (((want & group) != 0) != ((have & group) != 0)) return false;
  return true;
}

void add_token(Hotkey& h, std::string token) {
  token = CorvaneV4::trim_space(token);
  if (token.empty() || iequals(token, "(unbound)") || iequals(token, "None")) return;
  int32_t mods = 0;
  // Repeats until a pass strips nothing, so prefixes may come in any order. "Ctrl++" loses "Ctrl+"
  // and leaves "+" as the key name.
  for (bool more = true; more;) {
    more = false;
    const struct { const char* text; int32_t group; } prefixes[] = {{"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
    for (const auto& p : prefixes)
      if (istarts(token, p.text)) {
        mods |= p.group;
        token = token.substr(std::strlen(p.text));
        more = true;
      }
  }
  const std::string name = CorvaneV4::trim_space(token);
  const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
    return;
  }
  // Bindings past the fourth are dropped without a message.
  if (h.count >= kMaxBindings) return;
  h.bind[h.count++] = {int32_t(key), int32_t(SDL_GetScancodeFromName(name.c_str())), mods};
}

void read_file(const char* path) {
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return;
  char line[512];
  bool in_section = false;
  while (std::fgets(line, sizeof line, f)) {
    // A line longer than the buffer continues as further lines, as a reader
    // of 511 characters per line sees it.
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') continue;
    if (*p == '[') {
      std::string name(p + 1);
      size_t close = name.find(']');
      // An unclosed header still holds its line ending, hence the trim in the other branch.
      if (close != std::string::npos) name.resize(close);
      else name = CorvaneV4::trim_space(name);
      in_section = !name.empty() && iequals(name, "KeyMap");
      continue;
    }
    if (!in_section) continue;
    const char* eq = std::strchr(p, '=');
    if (!eq) continue;
    const std::string key = CorvaneV4::trim_space(std::string(p, size_t(eq - p)));
    std::string value = CorvaneV4::trim_space(std::string(eq + 1));
    if (value.size() > 255) value.resize(255);
    for (int i = 0; i < HOST_HOTKEY_COUNT; ++i) {
      if (!iequals(key, kDefaults[i].name)) continue;
      Hotkey& h = s_map.keys[i];
      // A repeated hotkey line replaces the earlier one instead of adding to it.
      h = Hotkey{};
      size_t start = 0;
      // With "F8,R" the tokens start at 0 and 3, and start then becomes 5 and ends the loop. An
      // empty value gives one empty token, which add_token ignores.
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        add_token(h, value.substr(start, comma - start));
        start = comma + 1;
      }
      if (h.count == 0) h.unbound = 1;
      break;
    }
  }
  std::fclose(f);
}

const char* punctuation_name(char c) {
  switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

void host_keymap_load(const char* path) {
  s_map = KeymapState{};
  s_map.loaded = true;
  if (path) read_file(path);
  for (int i = 0; i < HOST_HOTKEY_COUNT; ++i) {
    Hotkey& h = s_map.keys[i];
    // A missing file or an unmentioned hotkey ends up here; "None" or only unknown key names do
    // not.
    if (h.count == 0 && !h.unbound) {
      h.bind[0] = {kDefaults[i].key, kDefaults[i].scancode, 0};
      h.count = 1;
    }
  }
}

int host_keymap_match_event(int32_t index, int32_t key, int32_t scancode, int32_t mods) {
  if (!valid(index)) return 0;
  const Hotkey& h = s_map.keys[index];
  for (int i = 0; i < h.count; ++i) {
    const Binding& b = h.bind[i];
    if (!mods_match(b.mods, mods)) continue;
    // Either code is enough. The scancode test needs a positive value, so the 0 from
    // host_keymap_match cannot match a binding without a scancode.
    if (b.key == key || (scancode > 0 && b.scancode == scancode)) return 1;
  }
  return 0;
}

int host_keymap_match(int32_t index, int32_t key, int32_t mods) {
  return host_keymap_match_event(index, key, 0, mods);
}

int host_keymap_down(int32_t index, const uint8_t* keys, int32_t mods) {
  if (!valid(index) || !keys) return 0;
  const Hotkey& h = s_map.keys[index];
  for (int i = 0; i < h.count; ++i) {
    const Binding& b = h.bind[i];
    // The bounds keep the index inside a key state array of 512 entries, which the caller must
    // supply.
    if (b.scancode >= 1 && b.scancode <= 511 && keys[b.scancode] && mods_match(b.mods, mods)) return 1;
  }
  return 0;
}

char* host_keymap_label(int32_t index, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  if (!valid(index)) return buffer;
  std::string label;
  const Hotkey& h = s_map.keys[index];
  if (h.count == 0) {
    if (!s_map.loaded && index == HOST_HOTKEY_REWIND) label = "F8";
  } else {
    const Binding& b = h.bind[0];
    // Modifiers come out in this fixed order, whatever order the file used.
    if (b.mods & kCtrl) label += "Ctrl+";
    if (b.mods & kAlt) label += "Alt+";
    if (b.mods & kShift) label += "Shift+";
    const char* name = SDL_GetKeyName(SDL_Keycode(b.key));
    std::string key = name && *name ? name : "?";
    if (key.size() == 1)
      if (const char* word = punctuation_name(key[0])) key = word;
    // The key's name goes in upper case; characters outside blank..Z
    // become '?'.
    for (char& ch : key) {
      const unsigned char c = static_cast<unsigned char>(ch);
      ch = c >= 'a' && c <= 'z' ? char(c - 32) : c >= ' ' && c <= 'Z' ? char(c) : '?';
    }
    label += key;
  }
  size_t n = 0;
  // Keeps one byte for the terminator: "Ctrl+F8" in a buffer of 5 becomes "Ctrl".
  for (; n < label.size() && n + 1 < size; ++n) buffer[n] = label[n];
  buffer[n] = '\0';
  return buffer;
}
