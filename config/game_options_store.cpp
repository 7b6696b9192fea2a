// The game option store. State lives in one static record, no heap: at most
// 32 options with names cut to 31 characters, and a values-file path cut to
// 1,023 characters.
//
// Values file: a comment line, "format_version=1", then "name=value" per
// option in arming order, the value as an unsigned decimal. Reading accepts
// any order, skips blank and "#" lines and lines without "=", and takes lines
// in pieces of at most 255 characters. A file that declares a newer format is
// ignored as a whole.
#include "config/game_options_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/input_file.h"
#include "config/text_escape.h"
#include "runtime/core/memory/memory.h"

namespace {

constexpr int kMaxOptions = 32;
constexpr int kFormatVersion = 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

struct Option {
  char name[32];
  uint32_t addr;
  int32_t size;  // 1 or 2
  int32_t min, max;
  bool valid;      // a value was taken from the values file
  int32_t loaded;  // that value
};

struct Store {
  char path[1024];
  int32_t count;
  Option options[kMaxOptions];
  bool have_file;  // at least one value was taken from the file
  bool fopen;      // the values file could be opened for reading
  int32_t matched;
  int32_t rejected;
  bool version_rejected;
  GameOptionsByteReader read_byte = psx_read_byte;  // the guest memory bus
};

Store g_store;

void copy_cut(char* dst, size_t capacity, const char* src) {
  size_t n = std::strlen(src);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// The option's current value in guest memory, least significant byte first.
uint32_t current_value(const Option& o) {
  uint32_t v = g_store.read_byte(o.addr) & 0xFF;
  if (o.size == 2) v |= (g_store.read_byte(o.addr + 1) & 0xFF) << 8;
  return v;
}

void load_values_file() {
  FILE* f = CorvaneV4::open_input_stream(g_store.path);
  if (!f) return;
  g_store.fopen = true;
  int32_t matches = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const long long value = std::strtoll(eq + 1, nullptr, 0);
    if (std::strcmp(line, "format_version") == 0) {
      if (value > kFormatVersion) {
        g_store.version_rejected = true;
        std::fclose(f);
        return;
      }
      continue;
    }
    for (int i = 0; i < g_store.count; ++i) {
      Option& o = g_store.options[i];
      if (std::strcmp(line, o.name) != 0) continue;
      if (value < o.min || value > o.max) {
        ++g_store.rejected;
      } else {
        o.valid = true;
        o.loaded = int32_t(uint32_t(uint64_t(value)));
        ++matches;
      }
      break;
    }
  }
  std::fclose(f);
  g_store.matched = matches;
  g_store.have_file = matches > 0;
}

}  // namespace

PSX_API void game_options_configure(const char* values_path, const uint32_t* addrs, const int32_t* sizes,
                                    const char* const* names, const int32_t* mins, const int32_t* maxs,
                                    int32_t count) {
  g_store.count = 0;
  if (!values_path || !addrs || !sizes || count <= 0) return;
  copy_cut(g_store.path, sizeof g_store.path, values_path);
  if (count > kMaxOptions) count = kMaxOptions;
  for (int i = 0; i < count; ++i) {
    Option& o = g_store.options[i];
    o.addr = addrs[i];
    o.size = sizes[i] == 2 ? 2 : 1;
    copy_cut(o.name, sizeof o.name, names && names[i] ? names[i] : "f");
    o.min = mins ? mins[i] : INT32_MIN;
    o.max = maxs ? maxs[i] : INT32_MAX;
    o.valid = false;
    o.loaded = 0;
  }
  g_store.have_file = g_store.fopen = g_store.version_rejected = false;
  g_store.matched = g_store.rejected = 0;
  g_store.count = count;
  load_values_file();
}

PSX_API int32_t psx_game_option_store(uint32_t addr, int32_t value) {
  if (!g_store.have_file) return value;
  for (int i = 0; i < g_store.count; ++i) {
    const Option& o = g_store.options[i];
    if ((o.addr & kPhysicalMask) != (addr & kPhysicalMask)) continue;
    return o.valid ? o.loaded : value;
  }
  return value;
}

PSX_API void game_options_save_now(void) {
  if (g_store.count == 0 || !g_store.read_byte) return;
  uint32_t values[kMaxOptions];
  bool any = false;
  for (int i = 0; i < g_store.count; ++i) {
    values[i] = current_value(g_store.options[i]);
    any = any || values[i] != 0;
  }
  if (!any && !g_store.have_file) return;
  FILE* f = std::fopen(g_store.path, "w");
  if (!f) return;
  std::fprintf(f, "# Persistent game options (issue #5). Written by the runtime on exit.\n");
  std::fprintf(f, "format_version=%d\n", kFormatVersion);
  for (int i = 0; i < g_store.count; ++i) std::fprintf(f, "%s=%u\n", g_store.options[i].name, values[i]);
  std::fclose(f);
}

PSX_API int game_options_debug_json(char* buffer, size_t size) {
  if (!buffer) size = 0;
  std::string path(g_store.path);
  for (char& c : path)
    if (c == '\\') c = '/';
  char head[160];
  std::snprintf(head, sizeof head,
                "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                g_store.count, int(g_store.have_file), int(g_store.fopen), g_store.matched, g_store.rejected,
                int(g_store.version_rejected), kFormatVersion);
  std::string text = head;
  CorvaneV4::append_escaped_text(text, path);
  text += "\",\"fields\":[";
  // Entries are added while the text still fits, as a cut report would be.
  for (int i = 0; i < g_store.count && text.size() < size; ++i) {
    const Option& o = g_store.options[i];
    if (i > 0) text += ',';
    text += "{\"name\":\"";
    CorvaneV4::append_escaped_text(text, o.name);
    char tail[192];
    std::snprintf(tail, sizeof tail,
                  "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                  o.addr, o.size, o.min, o.max, uint32_t(o.loaded), int(o.valid),
                  g_store.read_byte ? current_value(o) : 0u);
    text += tail;
  }
  const int result = int(text.size()) + 2;
  text += "]}";
  if (size > 0) {
    size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return result;
}

PSX_API void game_options_set_byte_reader(GameOptionsByteReader reader) { g_store.read_byte = reader; }
