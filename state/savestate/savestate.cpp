// Savestate slot configuration and files (see savestate.h): the per-BIOS
// folder with its one-time migration of older slot files and the removal of
// the partial files killed saves left in it, slot and thumbnail names,
// whole-file reads and atomic writes. Thumbnails are savestate_thumb.cpp's.
//
// Paths are kept in fixed buffers of 512 bytes (511 characters), as the
// slot names are formatted into them. Emulation thread only.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "config/input_file.h"
#include "config/text_file.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"

namespace {

constexpr size_t kPathMax = 511;
constexpr const char* kMarkerName = ".pst_bios_isolated";

// Copies at most kPathMax characters.
void copy_path(char (&dst)[512], const char* src) { snprintf(dst, sizeof dst, "%s", src ? src : ""); }

bool separator(char c) { return c == '/' || c == '\\'; }

void strip_trailing_separators(char* path) {
  size_t n = strlen(path);
  while (n > 1 && separator(path[n - 1])) path[--n] = '\0';
}

// Creates every prefix that ends before a separator (after the first
// character), then the whole path; errors, existing folders included, are
// ignored.
void make_dirs(const char* path) {
  char p[512];
  copy_path(p, path);
  strip_trailing_separators(p);
  if (!p[0]) return;
  for (size_t i = 1; p[i]; ++i) {
    if (!separator(p[i])) continue;
    const char c = p[i];
    p[i] = '\0';
    mkdir(p, 0755);
    p[i] = c;
  }
  mkdir(p, 0755);
}

bool is_regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "state_", 1..8 hex digits, "_slot", two digits, ".pst": the names written
// before per-BIOS folders and disc tokens existed.
bool legacy_slot_name(const char* name) {
  if (strncmp(name, "state_", 6) != 0) return false;
  const char* p = name + 6;
  int hex = 0;
  while (is_hex(p[hex])) ++hex;
  if (hex < 1 || hex > 8) return false;
  p += hex;
  return strncmp(p, "_slot", 5) == 0 && is_digit(p[5]) && is_digit(p[6]) && strcmp(p + 7, ".pst") == 0;
}

uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// The folder an older slot file belongs to: "openbios" when its header
// names the OpenBIOS word sum, "scph1001" in every other case.
const char* legacy_owner(const char* path, uint32_t openbios) {
  uint8_t head[12];
  FILE* f = CorvaneV4::open_input_stream(path);
  const bool ok = f && fread(head, 1, sizeof head, f) == sizeof head;
  if (f) fclose(f);
  const uint32_t version = ok ? le32(head + 4) : 0;
  if (ok && openbios != 0 && le32(head) == BOOT_STATE_MAGIC && version >= BOOT_STATE_VERSION_OLDEST &&
      version <= BOOT_STATE_VERSION && le32(head + 8) == openbios)
    return "openbios";
  return "scph1001";
}

void write_marker(const char* marker, int moved, int skipped) {
  if (FILE* f = fopen(marker, "wb")) {
    fprintf(f, "corvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    fclose(f);
  }
}

// Moves the root's older slot files into their BIOS folders, once per root.
void migrate_legacy(const char* root, uint32_t openbios) {
  const std::string marker = std::string(root) + "/" + kMarkerName;
  if (exists(marker.c_str())) return;
  make_dirs(root);
  int moved = 0, skipped = 0;
  if (DIR* dir = opendir(root)) {
    while (const dirent* e = readdir(dir)) {
      const std::string from = std::string(root) + "/" + e->d_name;
      if (!legacy_slot_name(e->d_name) || !is_regular_file(from.c_str())) continue;
      const std::string folder = std::string(root) + "/" + legacy_owner(from.c_str(), openbios);
      make_dirs(folder.c_str());
      const std::string to = folder + "/" + e->d_name;
      if (!exists(to.c_str()) && rename(from.c_str(), to.c_str()) == 0) ++moved;
      else ++skipped;
    }
    closedir(dir);
  }
  write_marker(marker.c_str(), moved, skipped);
  if (moved || skipped)
    printf("corvane: savestate BIOS isolate \u2014 migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped,
           root);
}

// "state_<entry>[_disc<n>]_slot<NN>.pst" or ".thumb": a slot file or a
// thumbnail this game's saves write (slot_file), for any disc.
bool own_slot_file(std::string_view name) {
  char entry[16];
  const size_t prefix = size_t(snprintf(entry, sizeof entry, "state_%08X", g_savestate_config.entry_value));
  if (name.substr(0, prefix) != entry) return false;
  name.remove_prefix(prefix);
  if (name.substr(0, 5) == "_disc") {
    size_t digits = 5;
    while (digits < name.size() && is_digit(name[digits])) ++digits;
    if (digits == 5 || name[5] == '0') return false;
    name.remove_prefix(digits);
  }
  if (name.size() < 7 || name.substr(0, 5) != "_slot" || !is_digit(name[5]) || !is_digit(name[6]) ||
      (name[5] - '0') * 10 + (name[6] - '0') >= SAVESTATE_SLOTS)
    return false;
  name.remove_prefix(7);
  return name == ".pst" || name == ".thumb";
}

// The temporaries of this game's saves that a kill cut short: those no
// writer holds, and the fixed "<name>.tmp" of the builds before. Files of
// other names, a player's among them, stay.
void remove_partial_files(const char* folder) {
  const char* dir_name = folder[0] ? folder : ".";
  size_t removed = CorvaneV4::remove_stale_temporaries(dir_name, own_slot_file);
  if (DIR* dir = opendir(dir_name)) {
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      const bool legacy = name.size() > 4 && name.substr(name.size() - 4) == ".tmp" &&
                          own_slot_file(name.substr(0, name.size() - 4));
      if (legacy && CorvaneV4::remove_unheld_file(std::string(dir_name) + "/" + e->d_name)) ++removed;
    }
    closedir(dir);
  }
  if (removed)
    printf("corvane: removed %zu partial savestate file(s) that interrupted saves left in %s\n", removed, dir_name);
}

// Slot files of the folder that carry no disc token: a multi-disc game
// cannot tell which disc they belong to.
void report_undiscked(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* e = readdir(dir)) {
      const size_t n = strlen(e->d_name);
      if (strncmp(e->d_name, "state_", 6) == 0 && n >= 4 && strcmp(e->d_name + n - 4, ".pst") == 0 &&
          !strstr(e->d_name, "_disc"))
        ++count;
    }
    closedir(dir);
  }
  if (count)
    printf("corvane: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says which "
           "disc they were taken on, so rename with the disc token to use one.\n",
           count, folder);
}

bool valid_slot(int slot) { return slot >= 0 && slot < SAVESTATE_SLOTS; }

int slot_file(int slot, const char* extension, char* buffer, size_t size) {
  const SavestateConfig& c = g_savestate_config;
  if (!c.configured || !buffer || size == 0 || !valid_slot(slot)) return 0;
  snprintf(buffer, size, "%s%sstate_%08X%s_slot%02d.%s", c.dir, c.dir[0] ? "/" : "", c.entry_value, c.disc_token,
           slot, extension);
  return 1;
}

}  // namespace

// ---- Configuration -------------------------------------------------------------

void savestate_configure(const char* root, uint32_t bios_id, uint32_t entry_value, const char* bios_token,
                         uint32_t openbios_word_sum) {
  SavestateConfig& c = g_savestate_config;
  c.bios_id = bios_id;
  c.entry_value = entry_value;
  c.configured = 1;
  if (!root || !root[0]) {
    c.dir[0] = '\0';
    remove_partial_files(c.dir);
    return;
  }
  char r[512];
  copy_path(r, root);
  strip_trailing_separators(r);
  if (bios_token && bios_token[0]) {
    copy_path(c.root, r);
    snprintf(c.token, sizeof c.token, "%s", bios_token);
    c.openbios_word_sum = openbios_word_sum;
    migrate_legacy(c.root, openbios_word_sum);
    const std::string joined = std::string(c.root) + "/" + c.token;
    copy_path(c.dir, joined.size() > kPathMax ? c.root : joined.c_str());
    make_dirs(c.dir);
    remove_partial_files(c.dir);
    if (c.disc_token[0]) report_undiscked(c.dir);
    return;
  }
  copy_path(c.dir, r);
  if (c.dir[0]) make_dirs(c.dir);
  remove_partial_files(c.dir);
}

// ---- Slot files -------------------------------------------------------------------

int savestate_slot_path(int slot, char* buffer, size_t size) { return slot_file(slot, "pst", buffer, size); }
int savestate_thumb_path(int slot, char* buffer, size_t size) { return slot_file(slot, "thumb", buffer, size); }

int savestate_slot_exists(int slot) {
  // The menu asks every frame: a look at the path, never an open.
  char path[1024];
  struct stat st;
  return savestate_slot_path(slot, path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size > 0;
}

int savestate_slot_mtime(int slot, time_t* out) {
  if (out) *out = 0;
  char path[1024];
  struct stat st;
  if (!savestate_slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || st.st_size <= 0) return 0;
  if (out) *out = st.st_mtime;
  return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
  char local[256];
  if (!reason || reason_size == 0) {
    reason = local;
    reason_size = sizeof local;
  }
  reason[0] = '\0';
  char path[1024];
  if (!savestate_slot_path(slot, path, sizeof path)) {
    snprintf(reason, reason_size, "not_configured");
    return 0;
  }
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path, &file);
  if (!f) {
    snprintf(reason, reason_size, "missing");
    return 0;
  }
  uint8_t header[BOOT_STATE_HEADER_BYTES];
  const uint64_t size = file.size;
  const bool ok = size >= BOOT_STATE_HEADER_BYTES && size <= BOOT_STATE_MAX_BYTES &&
                  fread(header, 1, sizeof header, f) == sizeof header;
  fclose(f);
  if (!ok) {
    snprintf(reason, reason_size, "missing_or_truncated");
    return 0;
  }
  const SavestateConfig& c = g_savestate_config;
  return boot_state_check_buffer(header, sizeof header, c.bios_id, c.entry_value, reason, reason_size);
}

int savestate_read_slot(int slot, uint8_t** out, size_t* out_size) {
  char path[1024];
  if (!out || !out_size || !savestate_slot_path(slot, path, sizeof path)) return 0;
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path, &file);
  if (!f) return 0;
  const uint64_t size = file.size;
  uint8_t* data = size >= 1 && size <= BOOT_STATE_MAX_BYTES ? static_cast<uint8_t*>(malloc(size_t(size))) : nullptr;
  const bool ok = data && fread(data, 1, size_t(size), f) == size_t(size);
  fclose(f);
  if (!ok) {
    free(data);
    return 0;
  }
  *out = data;
  *out_size = size_t(size);
  return 1;
}

int savestate_write_slot(int slot, const uint8_t* data, size_t size) {
  if (!data || size == 0) return 0;
  const SavestateConfig& c = g_savestate_config;
  char path[1024];
  if (!savestate_slot_path(slot, path, sizeof path)) {
    fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
            c.dir, c.configured);
    return 0;
  }
  if (c.dir[0]) make_dirs(c.dir);
  return savestate_write_file(path, data, size, "write_slot") ? 1 : 0;
}

bool savestate_write_file(const char* path, const void* data, size_t size, const char* who) {
  std::string error;
  if (CorvaneV4::write_text_file_atomic(path, std::string_view(static_cast<const char*>(data), size), &error))
    return true;
  fprintf(stderr, "savestate: %s failed: %s\n", who, error.c_str());
  return false;
}
