// In-place translation: glyph labels, messages and separators written into
// guest RAM once their expected bytes are there (polled from the dispatch
// hook), and VRAM glyph pictures replaced after the uploads that bring
// their expected pixels. Every code is written low byte first. Each RAM
// write is blessed, so translated text inside the program's code pages is
// not taken for changed code.
#include <mutex>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

inline bool in_window(uint32_t a) { return (a & 0x1F800000u) == 0; }
inline uint8_t* ram_at(uint8_t* ram, uint32_t a) { return ram + ((a & 0x1FFFFFFFu) & g_psx_ram_mask); }
inline uint8_t read_byte(uint8_t* ram, uint32_t a) { return in_window(a) ? *ram_at(ram, a) : 0; }
// Tests the two ends. n must be at least 1, as 0 would test a - 1; the passes drop zero widths and
// empty sources beforehand.
inline bool range_in_window(uint32_t a, uint32_t n) { return in_window(a) && in_window(a + n - 1); }

void write_bytes(uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (in_window(a + uint32_t(i))) *ram_at(ram, a + uint32_t(i)) = bytes[i];
}

// Called after the bytes are written, so the pointer handed over already shows the new text.
void bless(uint8_t* ram, uint32_t a, uint32_t n) { dirty_ram_text_bless(a & 0x1FFFFFFFu, ram_at(ram, a), n); }

// An empty list equals anything, which is why the loader drops labels without expected bytes.
bool ram_equals(uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (read_byte(ram, a + uint32_t(i)) != bytes[i]) return false;
  return true;
}

// 0x8140 is stored as 40 81, the order the separator pass looks for.
void push_code(std::vector<uint8_t>& out, uint16_t code) {
  out.push_back(uint8_t(code));
  out.push_back(uint8_t(code >> 8));
}

// A message's characters: line feed, form feed and carriage return become
// the game's control codes.
std::vector<uint8_t> message_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = text_xlate_next_char(text, i);
    // The stored bytes, FE FF, 30 FC and 10 FC, match those apply() puts into a copy.
    if (c == 0x0A) push_code(out, 0xFFFE);
    else if (c == 0x0C) push_code(out, 0xFC30);
    else if (c == 0x0D) push_code(out, 0xFC10);
    else push_code(out, text_xlate_char_code(c));
  }
  return out;
}

}  // namespace

void text_xlate_glyph_pass(uint8_t* ram) {
  TextXlateTable& t = text_xlate_table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Counted afresh on each pass. Once it reaches zero the dispatch hook stops calling the pass.
  int32_t pending = 0;
  for (TextXlateGlyphLabel& g : t.glyph_labels) {
    if (g.patched || g.text.empty() || g.width == 0) continue;
    // The label's data may not be in RAM yet, so a mismatch leaves it pending for a later pass
    // instead of dropping it.
    if (!range_in_window(g.addr, g.width) || g.expect.size() > g.width || !ram_equals(ram, g.addr, g.expect)) {
      ++pending;
      continue;
    }
    // Codes take two bytes, so an odd width loses its last byte. Width 8 holds four codes: "Start"
    // is cut to "Star", and "Go" is followed by two blanks that cover the old label.
    const uint32_t limit = g.width & ~1u;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < g.text.size() && out.size() + 2 <= limit;)
      push_code(out, text_xlate_char_code(text_xlate_next_char(g.text, i)));
    while (out.size() + 2 <= limit) push_code(out, 0x8140);
    if (out.empty()) {
      ++pending;
      continue;
    }
    write_bytes(ram, g.addr, out);
    bless(ram, g.addr, uint32_t(out.size()));
    // Final until a load rebuilds the tables; a patched label is not compared again.
    g.patched = true;
  }
  t.glyph_pending = pending;
}

void text_xlate_message_pass(uint8_t* ram) {
  TextXlateTable& t = text_xlate_table();
  std::lock_guard<std::mutex> lock(t.mutex);
  int32_t pending = 0;
  for (TextXlateMessage& m : t.messages) {
    if (m.patched || m.text.empty() || m.source.empty()) continue;
    const uint32_t length = uint32_t(m.source.size());
    if (!range_in_window(m.addr, length) || !ram_equals(ram, m.addr, m.source)) {
      ++pending;
      continue;
    }
    std::vector<uint8_t> out = message_bytes(m.text);
    while (out.size() > length) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
    // A one-byte source has no room for a code. Marking the message done without a write keeps it
    // from being polled forever.
    if (out.empty()) {
      m.patched = true;
      continue;
    }
    // Blanks fill the source's length so that none of it shows behind a shorter text. With a
    // six-byte source, "Go" takes four bytes, one blank follows and the terminator lands at offset
    // 6. Under NONE neither blanks nor terminator are written, and the rest of the source stays.
    if (m.term != TEXT_XLATE_TERM_NONE)
      while (out.size() + 2 <= length) push_code(out, 0x8140);
    write_bytes(ram, m.addr, out);
    const uint32_t end = m.addr + uint32_t(out.size());
    if (m.term == TEXT_XLATE_TERM_FFFF) write_bytes(ram, end, {0xFF, 0xFF});
    else if (m.term == TEXT_XLATE_TERM_NUL) write_bytes(ram, end, {0x00});
    if (in_window(m.addr)) bless(ram, m.addr, uint32_t(out.size()) + 2);
    m.patched = true;
  }
  t.message_pending = pending;
}

void text_xlate_separator_pass(uint8_t* ram) {
  TextXlateTable& t = text_xlate_table();
  std::lock_guard<std::mutex> lock(t.mutex);
  int32_t pending = 0;
  for (TextXlateSeparator& s : t.separators) {
    if (s.done) continue;
    // The window test comes first because ram_at() makes none. The bytes sought are the blank
    // 0x8140, low byte first; FF FF in its place ends the string there.
    if (!range_in_window(s.addr, 2) || *ram_at(ram, s.addr) != 0x40 || *ram_at(ram, s.addr + 1) != 0x81) {
      ++pending;
      continue;
    }
    write_bytes(ram, s.addr, {0xFF, 0xFF});
    bless(ram, s.addr, 2);
    s.done = true;
  }
  t.separator_pending = pending;
}

int32_t text_xlate_apply_vram_patches(int32_t x, int32_t y, int32_t w, int32_t h, bool force) {
  int32_t count = 0;
  for (TextXlateVramPatch& p : text_xlate_table().vram_patches) {
    // Without force the whole patch must lie inside the uploaded rectangle. The sums are 64-bit so
    // that large sizes cannot overflow them.
    if (!force && (p.x < x || p.y < y || int64_t(p.x) + p.w > int64_t(x) + w || int64_t(p.y) + p.h > int64_t(y) + h))
      continue;
    // All pixels are compared before the first is written, so a partial match changes nothing.
    // There is no done flag: a later upload that restores the expected pixels gets the patch
    // again.
    bool present = true;
    for (int32_t i = 0; i < p.h && present; ++i)
      for (int32_t j = 0; j < p.w && present; ++j)
        present = gr_vram_read(p.x + j, p.y + i) == p.expect[size_t(i) * size_t(p.w) + size_t(j)];
    if (!present) continue;
    for (int32_t i = 0; i < p.h; ++i)
      for (int32_t j = 0; j < p.w; ++j) gr_vram_write(p.x + j, p.y + i, p.pixels[size_t(i) * size_t(p.w) + size_t(j)]);
    ++p.applied;
    ++count;
  }
  return count;
}

void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  TextXlateTable& t = text_xlate_table();
  // Both tests run without the mutex, so uploads cost two loads at most while there is nothing to
  // patch.
  if (t.vram_patch_count.load(std::memory_order_relaxed) <= 0 || !t.apply.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(t.mutex);
  text_xlate_apply_vram_patches(int32_t(x), int32_t(y), int32_t(w), int32_t(h), false);
}
