// The list is a fixed array in insertion order; a removal moves the last
// entry into the freed place. Lookups take the first entry whose id matches
// exactly. The file is replaced through a temporary sibling, so a failed
// write keeps the previous list on disk.
#include "launcher/core/util/moderation.h"

#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>

#include "config/text_file.h"

namespace {

constexpr size_t kIdMax = 39;
constexpr size_t kNameMax = 63;
constexpr size_t kLineMax = 511;

constexpr char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof kHeader - 1 == 561, "the moderation.ini header is 561 characters");

struct Entry {
  char id[kIdMax + 1];
  char name[kNameMax + 1];
  int32_t level;
};

struct ModerationState {
  Entry entries[VALETH_MODERATION_MAX];
  int count;
  std::string path;
  bool loaded;  // nothing is written before a load
};

ModerationState g_mod;

void copy_cut(char* out, size_t cap, const char* text) {
  size_t n = strnlen(text, cap - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

int find(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_mod.count; i++)
    if (!strcmp(g_mod.entries[i].id, id)) return i;
  return -1;
}

// Ids and names come from the lobby server. An id is written as the key of
// a line, so anything the reader would take as a line end, a separator, a
// section or a comment makes it unusable as one.
bool id_is_writable(const char* id) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(id); *c; c++)
    if (*c <= ' ' || *c == 0x7f || strchr("=[];#", *c)) return false;
  return true;
}

// A name is only a label, so line ends and other control characters become
// spaces instead of refusing the player. The blanks that leaves at either
// end go too: the next read trims them off the line, and the list must read
// back as it was saved.
void copy_name(char* out, size_t cap, const char* name) {
  copy_cut(out, cap, name);
  for (char* c = out; *c; c++)
    if (static_cast<unsigned char>(*c) < ' ' || *c == 0x7f) *c = ' ';
  const char* kept = valeth_moderation_trim(out);
  memmove(out, kept, strlen(kept) + 1);
}

void append(const char* id, const char* name, int32_t level) {
  Entry& e = g_mod.entries[g_mod.count++];
  copy_cut(e.id, sizeof e.id, id);
  copy_name(e.name, sizeof e.name, name);
  e.level = level;
}

void read_file() {
  // A FIFO or a device in the list's place reads as no list, at once.
  std::string text;
  if (CorvaneV4::read_text_file(g_mod.path, text) != CorvaneV4::TextFileRead::ok) return;
  std::istringstream in(text);
  std::string raw;
  int level = 0;
  // Lines are taken whole (and cut), so the tail of a long one never reads
  // as an entry of its own.
  while (std::getline(in, raw)) {
    if (raw.size() > kLineMax) raw.resize(kLineMax);
    char* line = valeth_moderation_trim(raw.data());
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      level = !strcmp(line, "[ignored]") ? 1 : !strcmp(line, "[blocked]") ? 2 : 0;
      continue;
    }
    if (!level) continue;
    if (g_mod.count >= VALETH_MODERATION_MAX) return;
    char* eq = strchr(line, '=');
    const char* name = "";
    if (eq) {
      *eq = '\0';
      name = valeth_moderation_trim(eq + 1);
    }
    const char* id = valeth_moderation_trim(line);
    size_t id_len = strlen(id);
    // An id that could not be written back as a key (a blank, a control
    // character, a separator) is no lobby id; the blocked list would also
    // split one holding ';' into two.
    if (id_len == 0 || id_len > kIdMax || !id_is_writable(id)) continue;
    append(id, name, level);
  }
}

void write_section(std::string& out, const char* section, int32_t level) {
  bool any = false;
  for (int i = 0; i < g_mod.count; i++) {
    const Entry& e = g_mod.entries[i];
    if (e.level != level) continue;
    if (!any) out += std::string("\n[") + section + "]\n";
    any = true;
    out += std::string(e.id) + " = " + e.name + "\n";
  }
}

}  // namespace

char* valeth_moderation_trim(char* text) {
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 && strchr(" \t\r\n", text[n - 1])) text[--n] = '\0';
  return text;
}

void valeth_moderation_load(const char* directory) {
  g_mod.count = 0;
  g_mod.loaded = true;
  g_mod.path = std::string(directory && *directory ? directory : ".") + "/moderation.ini";
  read_file();
}

int valeth_moderation_save() {
  if (!g_mod.loaded) return -1;
  std::string out = kHeader;
  write_section(out, "ignored", 1);
  write_section(out, "blocked", 2);
  return CorvaneV4::write_text_file_atomic(g_mod.path, out) ? 0 : -1;
}

int valeth_moderation_level(const char* account_id) {
  int i = find(account_id);
  return i < 0 ? 0 : g_mod.entries[i].level;
}

int valeth_moderation_is_ignored(const char* account_id) { return find(account_id) >= 0 ? 1 : 0; }

int valeth_moderation_is_blocked(const char* account_id) { return valeth_moderation_level(account_id) == 2; }

void valeth_moderation_set(const char* account_id, const char* name, int32_t level) {
  if (!account_id || !*account_id) return;
  bool has_name = name && *name;
  int i = find(account_id);
  if (i >= 0) {
    if (level == 0) {
      g_mod.entries[i] = g_mod.entries[--g_mod.count];
    } else {
      g_mod.entries[i].level = level;
      if (has_name) copy_name(g_mod.entries[i].name, sizeof g_mod.entries[i].name, name);
    }
  } else {
    if (level == 0 || g_mod.count >= VALETH_MODERATION_MAX || !id_is_writable(account_id)) return;
    append(account_id, has_name ? name : "", level);
  }
  valeth_moderation_save();
}

int valeth_moderation_count() { return g_mod.count; }

int valeth_moderation_get(int index, char* id, size_t id_size, char* name, size_t name_size,
                          int32_t* level) {
  if (index < 0 || index >= g_mod.count) return 0;
  const Entry& e = g_mod.entries[index];
  if (id && id_size) copy_cut(id, id_size, e.id);
  if (name && name_size) copy_cut(name, name_size, e.name);
  if (level) *level = e.level;
  return 1;
}

int valeth_moderation_blocked_list(char* buffer, size_t size) {
  bool writing = buffer && size > 0;
  if (writing) buffer[0] = '\0';
  size_t total = 0, written = 0;
  for (int i = 0; i < g_mod.count; i++) {
    const Entry& e = g_mod.entries[i];
    if (e.level != 2) continue;
    size_t sep = total ? 1 : 0;
    size_t len = strlen(e.id);
    if (writing && written == total && written + sep + len + 1 <= size) {
      if (sep) buffer[written] = ';';
      memcpy(buffer + written + sep, e.id, len + 1);
      written += sep + len;
    } else {
      writing = false;
    }
    total += sep + len;
  }
  return static_cast<int>(total);
}

void valeth_moderation_forget() {
  g_mod.count = 0;
  g_mod.loaded = false;
  g_mod.path.clear();
}
