// The translation tables (see text_xlate.h): where the files are, how they
// are read, and the language choice. A load rebuilds every table from the
// files; the captures, the counters and the recent copies live for the run.
#include "mods/runtime/xlate/text_xlate.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "config/toml_file.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/memory/mod_memory.h"

namespace fs = std::filesystem;
using CorvaneV4::TomlValue;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Callers test for a negative value to detect a character that is no hex digit.
  return -1;
}

// A key of another type than wanted reads as the default.
std::string string_key(const TomlValue& t, const char* key) {
  if (!t.contains(key)) return std::string();
  const TomlValue& v = t.at(key);
  return v.is_string() ? v.as_string() : std::string();
}

int64_t integer_key(const TomlValue& t, const char* key, int64_t fallback) {
  if (!t.contains(key)) return fallback;
  const TomlValue& v = t.at(key);
  return v.is_integer() ? int64_t(v.as_integer()) : fallback;
}

// The text of the active language, else of "en".
std::string language_text(const TomlValue& t, const std::string& lang, const char* suffix) {
  // With language "fr", suffix "" reads key "fr" and suffix "_hex" reads "fr_hex".
  const std::string own = lang + suffix;
  // The key's presence decides: one that is empty or not a string gives empty text and does not
  // fall back to "en".
  if (t.contains(own)) return string_key(t, own.c_str());
  return string_key(t, (std::string("en") + suffix).c_str());
}

TextXlateTerm term_of(const std::string& text) {
  if (text == "ffff" || text == "FFFF") return TEXT_XLATE_TERM_FFFF;
  if (text == "none") return TEXT_XLATE_TERM_NONE;
  // Other spellings, the empty string included, count as NUL, which at dispatch means the source's
  // own terminator.
  return TEXT_XLATE_TERM_NUL;
}

// The elements of a top-level array of tables; a non-table element throws
// the reader's type error.
const std::vector<TomlValue>* array_of(const TomlValue& doc, const char* key) {
  if (!doc.contains(key) || !doc.at(key).is_array()) return nullptr;
  const std::vector<TomlValue>& list = doc.at(key).as_array();
  // Called for its throw alone. The whole array is checked before an element is used, so a bad one
  // adds nothing from this array. The returned pointer lives as long as doc.
  for (const TomlValue& item : list) (void)item.as_table();
  return &list;
}

// Totals for the log line. Entries with the same source are each counted here though the table
// keeps one.
struct Counts {
  size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entries(TextXlateTable& t, const TomlValue& doc, Counts& n) {
  const std::vector<TomlValue>* list = array_of(doc, "entry");
  if (!list) return;
  for (const TomlValue& e : *list) {
    std::vector<uint8_t> bytes = text_xlate_hex_bytes(string_key(e, "src_hex"));
    if (bytes.empty()) continue;
    std::string text = language_text(e, t.lang, "");
    if (text.empty()) continue;
    const TextXlateTerm term = term_of(e.contains("term") ? string_key(e, "term") : "nul");
    const uint32_t ram = uint32_t(integer_key(e, "ram_addr", 0));
    // An entry with an address is also written in place by the message pass. This must come before
    // the next statement, which moves the text away.
    if (ram) t.messages.push_back({ram, bytes, text, term, false});
    // A later entry with the same source replaces the earlier one. Directory order is unspecified,
    // so across files the winner is not fixed.
    t.entries[text_xlate_hash(bytes.data(), bytes.size())] = {std::move(text), term};
    ++n.entries;
  }
}

void read_sections(TextXlateTable& t, const TomlValue& doc, Counts& n) {
  if (const std::vector<TomlValue>* list = array_of(doc, "glyph_label")) {
    for (const TomlValue& e : *list) {
      TextXlateGlyphLabel g;
      g.addr = uint32_t(integer_key(e, "addr", 0));
      g.expect = text_xlate_hex_bytes(string_key(e, "src_hex"));
      g.text = language_text(e, t.lang, "");
      // Without a width the label occupies as many bytes as its source.
      g.width = uint32_t(integer_key(e, "width", int64_t(g.expect.size())));
      // The glyph pass relies on these tests: the source must fit the width, and neither may be
      // empty.
      if (!g.addr || g.expect.empty() || g.text.empty() || g.width == 0 || g.width < g.expect.size()) continue;
      t.glyph_labels.push_back(std::move(g));
      ++n.labels;
    }
  }
  if (const std::vector<TomlValue>* list = array_of(doc, "vram_patch")) {
    for (const TomlValue& e : *list) {
      TextXlateVramPatch p;
      // A missing coordinate reads as -1 and a missing size as 0, which the test below rejects.
      p.x = int32_t(uint32_t(integer_key(e, "x", -1)));
      p.y = int32_t(uint32_t(integer_key(e, "y", -1)));
      p.w = int32_t(uint32_t(integer_key(e, "w", 0)));
      p.h = int32_t(uint32_t(integer_key(e, "h", 0)));
      if (p.x < 0 || p.y < 0 || p.w <= 0 || p.h <= 0 || p.x + p.w > 1024 || p.y + p.h > 512) continue;
      p.expect = text_xlate_hex_halfwords(string_key(e, "src_hex"));
      p.pixels = text_xlate_hex_halfwords(language_text(e, t.lang, "_hex"));
      const size_t count = size_t(p.w) * size_t(p.h);
      // The VRAM pass indexes both lists by row * w + column, so each must hold exactly w * h
      // values. A 16 by 8 patch needs 128 halfwords, or 512 hex digits.
      if (p.expect.size() != count || p.pixels.size() != count) continue;
      t.vram_patches.push_back(std::move(p));
      ++n.patches;
    }
  }
  if (const std::vector<TomlValue>* list = array_of(doc, "msg_sep")) {
    for (const TomlValue& e : *list) {
      const uint32_t addr = uint32_t(integer_key(e, "addr", 0));
      if (addr) t.separators.push_back({addr, false});
    }
  }
}

void clear_tables(TextXlateTable& t) {
  t.entries.clear();
  t.glyph_labels.clear();
  t.messages.clear();
  t.separators.clear();
  t.vram_patches.clear();
  // Zero counts stop the hooks from starting a pass over the emptied tables.
  t.glyph_pending = t.message_pending = t.separator_pending = t.vram_patch_count = 0;
  // Captures outlive a load, so just their mark is reset; a completed load sets it again from the
  // new entries.
  for (auto& [hash, capture] : t.captures) capture.translated = false;
}

std::string env_text(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

}  // namespace

// Built on the first call and shared by all three sources; callers lock its mutex themselves.
TextXlateTable& text_xlate_table() {
  static TextXlateTable t;
  return t;
}

uint64_t text_xlate_hash(const uint8_t* bytes, size_t size) {
  uint64_t h = 0x14650FB0739D0383ull;
  // The exclusive-or comes before the multiplication, which wraps at 64 bits. The loader hashes
  // src_hex and the dispatch hook the bytes before a terminator, so src_hex must leave the
  // terminator out to match.
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

std::vector<uint8_t> text_xlate_hex_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  // Separators are not skipped: "8140" gives 81 40, while "81 40" meets the space and gives
  // nothing.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return out;
}

std::vector<uint16_t> text_xlate_hex_halfwords(const std::string& text) {
  const std::vector<uint8_t> bytes = text_xlate_hex_bytes(text);
  if (bytes.size() % 2) return {};
  std::vector<uint16_t> out(bytes.size() / 2);
  // "4081" becomes 0x8140.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

void text_xlate_load_tables() {
  TextXlateTable& t = text_xlate_table();
  clear_tables(t);
  std::error_code ec;
  // Without a folder the tables stay empty and apply goes off; capture may still keep the hook bit
  // set.
  if (t.folder.empty() || !fs::exists(t.folder, ec) || ec) {
    t.apply.exchange(0);
    text_xlate_update_hook();
    return;
  }
  // Under these languages entries are still read, so captures can be marked as translated, but
  // apply stays off and the sections are skipped.
  const bool sections_off = t.lang.empty() || t.lang == "jp" || t.lang == "off";
  Counts n;
  // An error while listing ends the loop quietly and keeps what was read so far.
  for (fs::directory_iterator it(t.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->path().extension() != ".toml") continue;
    TomlValue doc;
    // Covers parsing alone. A type error from the readers below leaves the function, to be caught
    // by text_xlate_reload_locked() or passed on by text_xlate_init().
    try {
      doc = CorvaneV4::parse_toml_file(it->path());
    } catch (const std::exception&) {
      continue;  // not TOML, or unreadable: skipped quietly
    }
    ++n.files;
    read_entries(t, doc, n);
    if (!sections_off) read_sections(t, doc, n);
  }
  // Every item starts as pending; the passes lower these counts as they write.
  t.glyph_pending = int32_t(t.glyph_labels.size());
  t.message_pending = int32_t(t.messages.size());
  t.separator_pending = int32_t(t.separators.size());
  t.vram_patch_count = int32_t(t.vram_patches.size());
  const bool any = !t.entries.empty() || !t.glyph_labels.empty() || !t.messages.empty() || !t.separators.empty() ||
                   !t.vram_patches.empty();
  t.apply = !sections_off && any;
  for (auto& [hash, capture] : t.captures) capture.translated = t.entries.count(hash) != 0;
  // Must follow the change of apply, since the hook bit is computed from the flags.
  text_xlate_update_hook();
  fprintf(stderr,
          "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in %s "
          "(lang=%s apply=%s)\n",
          n.entries, n.labels, n.patches, t.messages.size(), n.files, t.folder.c_str(), t.lang.c_str(),
          t.apply ? "on" : "off");
}

// A load that throws (a non-table element) leaves nothing half-read.
void text_xlate_reload_locked() {
  TextXlateTable& t = text_xlate_table();
  try {
    text_xlate_load_tables();
  } catch (const std::exception& e) {
    // The throw may come after some files were read, so their items are dropped too.
    clear_tables(t);
    t.apply = 0;
    text_xlate_update_hook();
    const std::string what = e.what();  // the reader's text runs over several lines
    fprintf(stderr, "[xlate] translations not loaded: %s\n", what.substr(0, what.find('\n')).c_str());
  }
}

void text_xlate_reload() {
  // The mutex is not recursive; code that already holds it must call the locked variant.
  std::lock_guard<std::mutex> lock(text_xlate_table().mutex);
  text_xlate_reload_locked();
}

void text_xlate_init(const char* base_folder, const char* language) {
  TextXlateTable& t = text_xlate_table();
  const std::string env_lang = env_text("PSX_LANG");
  std::lock_guard<std::mutex> lock(t.mutex);
  // PSX_LANG wins over the argument, and with neither the table keeps its language, "en" at the
  // start.
  if (!env_lang.empty()) t.lang = env_lang;
  else if (language && *language) t.lang = language;
  if (base_folder && *base_folder) t.folder = (fs::path(base_folder) / "translations").string();
  const std::string capture = env_text("PSX_XLATE_CAPTURE");
  // On for any value that does not begin with 0, so "yes" counts, unlike the switches that need a
  // 1.
  t.capture = !capture.empty() && capture[0] != '0';
  text_xlate_load_tables();  // a non-table element fails the game's load
}

void text_xlate_set_language(const char* language) {
  TextXlateTable& t = text_xlate_table();
  std::string wanted = env_text("PSX_LANG");
  if (wanted.empty()) wanted = language ? language : "";
  std::lock_guard<std::mutex> lock(t.mutex);
  // Taken before the comparison, so the ring is also obtained when the language stays the same.
  text_xlate_take_copy_ring();
  // An unchanged language skips the reload, which would make every in-place item pending again.
  if (wanted == t.lang) return;
  t.lang = wanted;
  text_xlate_reload_locked();
}

void text_xlate_take_copy_ring() {
  TextXlateTable& t = text_xlate_table();
  std::error_code ec;
  // A refusal is remembered, so allocation is tried and reported once. A missing folder is not,
  // and a later call looks again.
  if (t.copy_ring || t.ring_refused || t.folder.empty() || !fs::exists(t.folder, ec)) return;
  t.copy_ring = psx_mod_memory_alloc(kTextXlateCopySlots * kTextXlateCopySlotBytes, 8);
  if (t.copy_ring) return;
  t.ring_refused = true;
  fprintf(stderr, "[xlate] no room in mod memory for the translated copies; strings handed to functions stay untranslated\n");
}

void text_xlate_update_hook() {
  const TextXlateTable& t = text_xlate_table();
  // Changes one bit and leaves those of other hooks as they are.
  if (t.apply || t.capture) g_mod_dispatch_hooks |= MOD_DISPATCH_HOOK_XLATE;
  else g_mod_dispatch_hooks &= ~MOD_DISPATCH_HOOK_XLATE;
}

// The pointer refers to the table's own string and may dangle once the language is assigned again.
const char* text_xlate_language(void) { return text_xlate_table().lang.c_str(); }
int text_xlate_capture_enabled(void) { return text_xlate_table().capture; }
