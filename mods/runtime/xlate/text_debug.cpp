// The translation module's state as JSON for the debug server: counts,
// the VRAM patches and glyph labels, the captured strings (the material for
// writing translation files), and the reload and forced-patch actions.
#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>

#include "mods/runtime/xlate/text_xlate.h"

namespace {

// Appends formatted pieces into a fixed buffer, each cut to the room left;
// `length` is what the text would have reached uncut.
struct JsonOut {
  char* buf;
  // Signed, so the lists' limits such as cap - 159 go negative for a small buffer and simply admit
  // no entries.
  int64_t cap;
  int64_t length = 0;

  __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
    // With cap 8 and length 6, adding "abcd" has room for "a" and the NUL, yet length becomes 10.
    // Later calls then get room 0 and a null pointer, with which vsnprintf only counts.
    const int64_t room = length < cap ? cap - length : 0;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(room ? buf + length : nullptr, size_t(room), fmt, ap);
    va_end(ap);
    if (n > 0) length += n;
  }
};

std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control
    // characters without this cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char u[8];
      snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += ch;
    }
  }
  return out;
}

// The patched counts are added up from the tables on each request; the caller holds the table's
// mutex meanwhile.
void stats(const TextXlateTable& t, JsonOut& o) {
  size_t glyph_patched = 0, msg_patched = 0;
  unsigned long long vram_applied = 0;
  for (const TextXlateGlyphLabel& g : t.glyph_labels) glyph_patched += g.patched;
  for (const TextXlateMessage& m : t.messages) msg_patched += m.patched;
  for (const TextXlateVramPatch& p : t.vram_patches) vram_applied += p.applied;
  o.add("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
        "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
        "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
        "\"msg_inplace_pending\":%d}",
        escaped(t.lang).c_str(), t.apply ? "true" : "false", t.capture ? "true" : "false", t.entries.size(),
        t.captures.size(), (unsigned long long)t.calls.load(), (unsigned long long)t.hits.load(),
        t.glyph_labels.size(), glyph_patched, int(t.glyph_pending), t.vram_patches.size(), vram_applied,
        t.messages.size(), msg_patched, int(t.message_pending));
}

void vpatch(const TextXlateTable& t, JsonOut& o) {
  // Forces the patches only while translation is applied; otherwise applied_now is 0. It runs
  // before the list, so the counters printed are those after the forced pass.
  const int32_t now = t.apply ? text_xlate_apply_vram_patches(0, 0, 0, 0, true) : 0;
  o.add("{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const TextXlateVramPatch& p : t.vram_patches) {
    // An entry starts only with at least 160 bytes left. Its longest form is 97 characters, so
    // entries are left out whole and the closing brackets still fit.
    if (o.length >= o.cap - 159) break;
    o.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
          (unsigned long long)p.applied);
    first = false;
  }
  o.add("]}");
}

void glyphs(const TextXlateTable& t, JsonOut& o) {
  o.add("[");
  bool first = true;
  for (const TextXlateGlyphLabel& g : t.glyph_labels) {
    // Entries left out here are not counted in length, so the returned length covers only what was
    // attempted.
    if (o.length >= o.cap - 255) break;
    o.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",", g.addr, g.width,
          g.patched ? "true" : "false", escaped(g.text).c_str());
    first = false;
  }
  o.add("]");
}

void captures(const TextXlateTable& t, JsonOut& o, bool todo_only) {
  o.add("[");
  bool first = true;
  for (const auto& [hash, c] : t.captures) {
    // Strings that already have a translation are dropped, which leaves the ones still to be
    // written.
    if (todo_only && c.translated) continue;
    if (o.length >= o.cap - 511) break;
    o.add("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
          "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
          first ? "" : ",", (unsigned long long)hash, c.addr, c.pc, c.ra, unsigned(c.length),
          (unsigned long long)c.count, c.term == 2 ? "ffff" : "nul", c.translated ? "true" : "false");
    // Two hex digits per stored sample byte. The sample has its own length, so the hex need not
    // cover the whole "len" reported above.
    for (uint32_t i = 0; i < c.sample_length && o.length < o.cap - 4; ++i) o.add("%02x", c.sample[i]);
    o.add("\"}");
    first = false;
  }
  o.add("]");
}

}  // namespace

// Runs one command and returns the uncut length, as snprintf does: a result of cap or more means
// that the text was cut. A null command means "stats", and any name not listed below gives the
// captured strings.
int32_t text_xlate_debug_json(const char* sub, char* buf, int32_t cap) {
  if (!buf || cap < 1) return 0;
  TextXlateTable& t = text_xlate_table();
  const std::string command = sub ? sub : "stats";
  // Held until the return, so a reload and the count reported after it belong to the same table
  // state.
  std::lock_guard<std::mutex> lock(t.mutex);
  buf[0] = '\0';
  JsonOut o{buf, cap};
  if (command == "reload") {
    text_xlate_reload_locked();
    o.add("{\"reloaded\":true,\"entries\":%zu}", t.entries.size());
  } else if (command == "stats") {
    stats(t, o);
  } else if (command == "vpatch") {
    vpatch(t, o);
  } else if (command == "glyph") {
    glyphs(t, o);
  } else {
    captures(t, o, command == "todo");
  }
  return int32_t(o.length);
}
