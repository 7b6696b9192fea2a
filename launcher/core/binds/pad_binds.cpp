// The gamepad profile store's engine (see pad_binds.h): obtaining the store
// of a spec, reading and writing input.ini, finding or adding profiles, the
// d-pad repair and the queries.
#include "launcher/core/binds/pad_binds.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "config/config_helpers.h"
#include "launcher/core/binds/bind_text.h"

namespace {

// Keeps gamepad profiles in a fixed table of stores, one per spec, each mirroring one ini file.
// Public calls that need a profile go through store_for, which finds or claims the store and reads
// the file unless that same path is already loaded. Changing calls then find or add a profile,
// edit it in memory and rewrite the file through write_file. Loading starts from the spec's
// default sources, overlays the file, repairs colliding d-pad rows and writes the result back if
// anything had to be mended or added. Rows are indexes into the spec's tables, and an empty string
// in a row means unbound.
PadBindsStore s_stores[VUI_PAD_MAX_STORES];

void copy(char* dst, size_t size, const char* src) { launcher_bind_copy(dst, size, src); }

// Limits the count to 0..24, so loops over rows stay inside the fixed mapping and bindings arrays
// even if a spec states more.
int row_count(const PadBindsSpec* spec) {
  return spec->row_count < 0 ? 0 : spec->row_count > VUI_PAD_MAX_ROWS ? VUI_PAD_MAX_ROWS : spec->row_count;
}

// A null table or a null entry both come out as "", which the rest of the code treats as unbound.
const char* default_source(const PadBindsSpec* spec, int row) {
  const char* s = spec->default_sources ? spec->default_sources[row] : nullptr;
  return s ? s : "";
}

// Takes a long so that strtol results are limited before they are narrowed to int: -5 gives 0, 250
// gives 100.
int clamp_percent(long v) { return v < 0 ? 0 : v > 100 ? 100 : (int)v; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The lower-cased name of a section line, cut at ']' and to 95 characters.
std::string section_name(const char* line) {
  std::string name = line + 1;
  const size_t close = name.find(']');
  if (close != std::string::npos) name.resize(close);
  if (name.size() > 95) name.resize(95);
  return CorvaneV4::ascii_lower(name);
}

// The comparison is exact, while ids read from the file are lower-cased, so callers must pass
// lower-case ids to find those profiles. A null or empty id finds nothing.
PadBindsProfile* find_used(PadBindsStore* st, const char* id) {
  if (!id || !*id) return nullptr;
  for (PadBindsProfile& p : st->profiles)
    if (p.used && strcmp(p.id, id) == 0) return &p;
  return nullptr;
}

// Returns null when all 16 entries are in use, so callers have to check. A new profile is only in
// memory until write_file runs.
PadBindsProfile* find_or_add(PadBindsStore* st, const char* id) {
  if (PadBindsProfile* p = find_used(st, id)) return p;
  for (PadBindsProfile& p : st->profiles) {
    if (p.used) continue;
    memset(&p, 0, sizeof p);
    p.used = 1;
    p.deadzone = st->spec->default_deadzone;
    copy(p.id, sizeof p.id, id);
    // The rows are copied at this moment: later changes to the global mapping don't reach the
    // profile. An empty mapping row is seeded from the spec's default.
    for (int r = 0; r < row_count(st->spec); ++r)
      copy(p.bindings[r], sizeof p.bindings[r], st->mapping[r][0] ? st->mapping[r] : default_source(st->spec, r));
    return &p;
  }
  return nullptr;
}

// Stores one entry into a row array: the first listed source, lower-cased,
// "none" and "disabled" as unbound. Unknown keys are ignored.
void parse_entry(const PadBindsSpec* spec, char (*rows)[48], const std::string& key_text, const std::string& value_text) {
  const std::string key = CorvaneV4::ascii_lower(key_text.substr(0, 31));
  int row = -1;
  for (int r = 0; r < row_count(spec); ++r)
    if (key == spec->key_names[r]) row = r;
  if (row < 0) return;
  // 47 characters plus the terminator fill a 48-byte row. The cut comes before the comma search,
  // so "dpup, a" is stored as "dpup".
  std::string value = value_text.substr(0, 47);
  const size_t comma = value.find(',');
  if (comma != std::string::npos) value.resize(comma);
  value = CorvaneV4::ascii_lower(CorvaneV4::trim_space(value));
  if (value == "none" || value == "disabled") value.clear();
  copy(rows[row], 48, value.c_str());
}

// Works on a store that load has already filled with defaults; entries that are absent from the
// file leave those in place.
void read_file(PadBindsStore* st, const std::string& text) {
  const PadBindsSpec* spec = st->spec;
  std::string section;
  PadBindsProfile* profile = nullptr;
  for (std::string line : launcher_bind_split_lines(text)) {
    while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    const char* s = launcher_bind_skip_blanks(line.c_str());
    if (!*s || *s == '#' || *s == ';') continue;
    if (*s == '[') {
      section = section_name(s);
      profile = nullptr;
      // The size test demands an id after the dot: "[mapping.]" adds no profile and its entries
      // are ignored.
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8)
        profile = find_or_add(st, section.substr(8).c_str());
      continue;
    }
    const char* eq = strchr(s, '=');
    if (!eq) continue;
    std::string key(s, (size_t)(eq - s));
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    const std::string value = launcher_bind_skip_blanks(eq + 1);
    if (section == "mapping") {
      parse_entry(spec, st->mapping, key, value);
    } else if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
      if (!profile) continue;  // the profile table was full
      const std::string k = CorvaneV4::ascii_lower(key.substr(0, 31));
      // Text that isn't a number makes strtol return 0, so the dead zone becomes 0 rather than the
      // spec's default.
      if (k == "deadzone")
        profile->deadzone = clamp_percent(strtol(value.c_str(), nullptr, 10));
      else if (k == "name_custom")
        profile->name_custom = strtol(value.c_str(), nullptr, 10) != 0;
      else if (k == "name") {
        // A name here only fills a gap, while a [gamepads] entry overwrites. The [gamepads] name
        // therefore wins whichever section comes first.
        if (!profile->name[0]) copy(profile->name, sizeof profile->name, value.c_str());
      } else
        parse_entry(spec, profile->bindings, key, value);
    } else if (section == "gamepads") {
      // Cut to 39 characters to fit id with its terminator. A device listed only here still gets a
      // full profile.
      if (PadBindsProfile* p = find_or_add(st, CorvaneV4::ascii_lower(key.substr(0, 39)).c_str()))
        copy(p->name, sizeof p->name, value.c_str());
    }
  }
}

// Puts rows of the d-pad range back to their defaults where two rows
// collide on one of the range's defaults ("up" and "down" both "dpdown").
bool repair_range(const PadBindsSpec* spec, char (*rows)[48]) {
  const int first = spec->repair_first < 0 ? 0 : spec->repair_first;
  int end = first + spec->repair_length;
  if (end > row_count(spec)) end = row_count(spec);
  bool changed = false;
  for (int i = first; i < end; ++i) {
    const char* def_i = default_source(spec, i);
    // Unbound rows and rows already at their default are left alone.
    if (!rows[i][0] || strcmp(rows[i], def_i) == 0) continue;
    for (int j = first; j < end; ++j) {
      if (j == i) continue;
      const char* def_j = default_source(spec, j);
      // Row j must hold its own default for this to count as a collision. With up and down both
      // "dpdown", up goes back to "dpup". With the two swapped, down holds "dpup" rather than its
      // default, so neither row changes and the user's swap survives.
      if (strcmp(rows[j], def_j) == 0 && strcmp(rows[i], def_j) == 0) {
        copy(rows[i], 48, def_i);
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// The minimum of 11 is the length of "name_custom", which shares the column with the row names.
int key_width(const PadBindsSpec* spec) {
  if (spec->key_width > 0) return spec->key_width;
  int w = 11;
  for (int r = 0; r < row_count(spec); ++r) w = std::max(w, (int)strlen(spec->key_names[r]));
  return w;
}

void append_entry(std::string& out, int width, const char* key, const char* value) {
  char line[256];
  // The width is a minimum, so a longer key is written in full and merely pushes its " = " to the
  // right.
  snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
  out += line;
}

// Rewrites the file: the lines outside the managed sections as they stood
// (or the layout's own header when none is left), then the store's sections.
void write_file(const PadBindsStore* st) {
  const PadBindsSpec* spec = st->spec;
  std::string old, out;
  bool managed = false, kept = false;
  // Reads the file as it is now, not as it was at load time, so outside edits to unmanaged lines
  // made in between are kept.
  launcher_bind_read_file(st->path, old);
  for (const std::string& line : launcher_bind_split_lines(old)) {
    // Empty lines are not carried over; the managed sections get fresh ones below.
    if (line.empty()) continue;
    const char* s = launcher_bind_skip_blanks(line.c_str());
    if (*s == '[') {
      const std::string name = section_name(s);
      // The flag lasts until the next section line, so comments inside a managed section are
      // dropped with it. It starts false, which keeps the lines above the first section.
      managed = name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
      if (managed) continue;
    } else if (managed) {
      continue;
    }
    out += line + "\n";
    kept = true;
  }
  if (!kept) out = spec->header ? spec->header : "";
  char line[256];
  bool any_name = false;
  // Without any named profile the [gamepads] section is left out altogether.
  for (const PadBindsProfile& p : st->profiles) any_name |= p.used && p.name[0];
  if (any_name) {
    out += "[gamepads]\n";
    for (const PadBindsProfile& p : st->profiles) {
      if (!p.used || !p.name[0]) continue;
      snprintf(line, sizeof line, "%s = %s\n", p.id, p.name);
      out += line;
    }
    out += "\n";
  }
  const int width = key_width(spec);
  out += "[mapping]\n";
  // Unbound rows must be written as "none": load starts from the defaults, so leaving the line out
  // would bring the default source back.
  for (int r = 0; r < row_count(spec); ++r)
    append_entry(out, width, spec->key_names[r], st->mapping[r][0] ? st->mapping[r] : "none");
  out += "\n";
  for (const PadBindsProfile& p : st->profiles) {
    if (!p.used) continue;
    out += std::string("[mapping.") + p.id + "]\n";
    snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone", clamp_percent(p.deadzone));
    out += line;
    snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", p.name_custom ? 1 : 0);
    out += line;
    for (int r = 0; r < row_count(spec); ++r)
      append_entry(out, width, spec->key_names[r], p.bindings[r][0] ? p.bindings[r] : "none");
    out += "\n";
  }
  launcher_bind_write_file(st->path, out);
}

// One line that starts with one of the prefixes, after leading blanks, is enough. The caller makes
// sure current_markers isn't null.
bool has_current_marker(const PadBindsSpec* spec, const std::string& text) {
  for (const std::string& line : launcher_bind_split_lines(text)) {
    const char* s = launcher_bind_skip_blanks(line.c_str());
    for (const char* const* m = spec->current_markers; *m; ++m)
      if (strncmp(s, *m, strlen(*m)) == 0) return true;
  }
  return false;
}

// Replaces everything in the store except its spec. The mapping gets its defaults before the file
// is read, because profiles added during reading copy their first rows from it.
void load(PadBindsStore* st, const char* path) {
  const PadBindsSpec* spec = st->spec;
  copy(st->path, sizeof st->path, path ? path : "input.ini");
  for (int r = 0; r < VUI_PAD_MAX_ROWS; ++r) copy(st->mapping[r], 48, r < row_count(spec) ? default_source(spec, r) : "");
  memset(st->profiles, 0, sizeof st->profiles);
  std::string text;
  const bool present = launcher_bind_read_file(st->path, text);
  if (present) read_file(st, text);
  bool rewrite = !present;
  // The |= always evaluates its right side, so every range is repaired even when a rewrite is
  // already due; || would skip the later ones.
  rewrite |= repair_range(spec, st->mapping);
  for (PadBindsProfile& p : st->profiles)
    if (p.used) rewrite |= repair_range(spec, p.bindings);
  // A file with no marker line lacks rows the spec now has. The store already holds their
  // defaults, so rewriting adds them.
  if (spec->current_markers && !has_current_marker(spec, text)) rewrite = true;
  if (rewrite) write_file(st);
  st->loaded = 1;
}

// Returns null for a null spec or a full table. Each spec has one store holding one path at a
// time, so a call with another path reloads it.
PadBindsStore* store_for(const PadBindsSpec* spec, const char* path) {
  if (!spec) return nullptr;
  PadBindsStore* st = nullptr;
  for (PadBindsStore& s : s_stores)
    if (s.spec == spec) st = &s;
  if (!st) {
    // An entry is claimed by setting its spec; only vui_pad_binds_forget_all frees it again.
    for (PadBindsStore& s : s_stores) {
      if (s.spec) continue;
      memset(&s, 0, sizeof s);
      s.spec = spec;
      st = &s;
      break;
    }
  }
  if (!st) {
    fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise VUI_PAD_MAX_STORES\n", (const void*)spec);
    return nullptr;
  }
  // A null path never matches here, so such calls read "input.ini" afresh each time.
  if (st->loaded && path && st->path[0] && strcmp(path, st->path) == 0) return st;
  load(st, path);
  return st;
}

bool has_id(const char* id) { return id && *id; }

}  // namespace

// Clearing loaded makes store_for read the file again even when the path is unchanged.
void vui_pad_binds_init(const PadBindsSpec* spec, const char* path) {
  // store_for loads a store that is not marked loaded.
  for (PadBindsStore& s : s_stores)
    if (spec && s.spec == spec) s.loaded = 0;
  store_for(spec, path);
}

void vui_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* id, const char* display_name,
                            int deadzone) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || !has_id(id)) return;
  PadBindsProfile* p = find_or_add(st, id);
  if (!p) return;
  // The generic name "Gamepad" is treated as no name, so it can't replace a better one.
  const bool usable = display_name && *display_name && strcmp(display_name, "Gamepad") != 0;
  // A name the user chose is kept unless it is empty; otherwise the device's own name is
  // refreshed.
  if (usable && (!p->name_custom || !p->name[0])) copy(p->name, sizeof p->name, display_name);
  // A negative value keeps the current dead zone, unlike in vui_pad_binds_save_profile, where it
  // selects the spec's default.
  if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
  write_file(st);
}

void vui_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* id, const char* name,
                                int name_custom, int deadzone) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || !has_id(id)) return;
  PadBindsProfile* p = find_or_add(st, id);
  if (!p) return;
  // An empty name leaves the stored one in place, but the custom flag and dead zone below are set
  // regardless.
  if (name && *name) copy(p->name, sizeof p->name, name);
  p->name_custom = name_custom != 0;
  p->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
  write_file(st);
}

void vui_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* id, const char* name) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || !has_id(id) || !name || !*name) return;
  PadBindsProfile* p = find_or_add(st, id);
  if (!p) return;
  copy(p->name, sizeof p->name, name);
  // The flag stops vui_pad_binds_remember from overwriting this name when the device is seen
  // again.
  p->name_custom = 1;
  write_file(st);
}

void vui_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* id) {
  PadBindsStore* st = store_for(spec, path);
  // Uses find_used so that an unknown id neither adds a profile nor causes a write.
  PadBindsProfile* p = st ? find_used(st, id) : nullptr;
  if (!p) return;
  // Zeroing clears used as well, which frees the entry for another device; the rewrite then leaves
  // its section out.
  memset(p, 0, sizeof *p);
  write_file(st);
}

// Takes the first non-empty source of profile, global mapping and spec default. "(unbound)"
// remains when all three are empty, the row is out of range or there is no store.
void vui_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* id, int row, char* buf, int size) {
  if (!buf || size <= 0) return;
  PadBindsStore* st = store_for(spec, path);
  const char* text = "(unbound)";
  if (st && row >= 0 && row < row_count(spec)) {
    const PadBindsProfile* p = find_used(st, id);
    if (p && p->bindings[row][0])
      text = p->bindings[row];
    else if (st->mapping[row][0])
      text = st->mapping[row];
    else if (default_source(spec, row)[0])
      text = default_source(spec, row);
  }
  copy(buf, (size_t)size, text);
}

void vui_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* id, int row, int kind, int code,
                       int direction) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || !has_id(id) || row < 0 || row >= row_count(spec)) return;
  PadBindsProfile* p = find_or_add(st, id);
  if (!p) return;
  std::string token;
  if (kind == 1) {
    // SDL gives null for a code it doesn't know; the token then stays empty and the row is
    // unbound.
    const char* n = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
    if (n) token = n;
  } else if (kind == 2) {
    const char* n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
    // The left stick's Y axis with direction -1 gives "lefty-"; a direction of 0 counts as
    // positive.
    token = std::string(n ? n : "axis") + (direction < 0 ? "-" : "+");
  }
  copy(p->bindings[row], sizeof p->bindings[row], CorvaneV4::ascii_lower(token).c_str());
  write_file(st);
}

// Goes back to the spec's defaults, not to the global mapping a new profile is seeded from. Name
// and dead zone stay as they are.
void vui_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* id) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || !has_id(id)) return;
  PadBindsProfile* p = find_or_add(st, id);
  if (!p) return;
  for (int r = 0; r < row_count(spec); ++r) copy(p->bindings[r], sizeof p->bindings[r], default_source(spec, r));
  write_file(st);
}

int vui_pad_binds_known_count(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* st = store_for(spec, path);
  int n = 0;
  if (st)
    for (const PadBindsProfile& p : st->profiles) n += p.used != 0;
  return n;
}

int vui_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* id_buf, int id_size,
                           char* name_buf, int name_size) {
  PadBindsStore* st = store_for(spec, path);
  if (!st || index < 0) return 0;
  for (const PadBindsProfile& p : st->profiles) {
    // The index only counts down on used entries, because || stops at a free one. With entries 0
    // and 2 in use, index 1 passes over 0, ignores 1 and returns entry 2.
    if (!p.used || index-- > 0) continue;
    if (id_buf && id_size > 0) copy(id_buf, (size_t)id_size, p.id);
    if (name_buf && name_size > 0) {
      const size_t n = strlen(p.id);
      if (p.name[0] && strcmp(p.name, "Gamepad") != 0)
        copy(name_buf, (size_t)name_size, p.name);
      else if (n >= 8)
        snprintf(name_buf, (size_t)name_size, "Controller \xE2\x80\xA6%s", p.id + n - 8);
      else
        copy(name_buf, (size_t)name_size, "Controller");
    }
    return 1;
  }
  return 0;
}

void vui_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* id, char* buf, int size) {
  if (!buf || size <= 0) return;
  PadBindsStore* st = store_for(spec, path);
  const PadBindsProfile* p = st ? find_used(st, id) : nullptr;
  copy(buf, (size_t)size, p ? p->name : "");
}

int vui_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* id) {
  PadBindsStore* st = store_for(spec, path);
  const PadBindsProfile* p = st ? find_used(st, id) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

int vui_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* id) {
  PadBindsStore* st = store_for(spec, path);
  const PadBindsProfile* p = st ? find_used(st, id) : nullptr;
  // An unknown device reports the spec's default, and a null spec gives 0.
  if (!p) return spec ? spec->default_deadzone : 0;
  return clamp_percent(p->deadzone);
}

void vui_pad_binds_sibling_path(const char* base_path, const char* file_name, char* buf, int size) {
  if (!buf || size <= 0) return;
  buf[0] = 0;
  if (!file_name || !*file_name) return;
  const char* slash = base_path ? strrchr(base_path, '/') : nullptr;
  if (!slash) {
    copy(buf, (size_t)size, file_name);
    return;
  }
  // The + 1 keeps the slash: "/data/game.cfg" with "input.ini" gives "/data/input.ini".
  std::string out(base_path, (size_t)(slash - base_path) + 1);
  out += file_name;
  copy(buf, (size_t)size, out.c_str());
}

// Clears the spec pointers too, so all entries are free and the next call for a spec loads from
// its file.
void vui_pad_binds_forget_all(void) { memset(s_stores, 0, sizeof s_stores); }
