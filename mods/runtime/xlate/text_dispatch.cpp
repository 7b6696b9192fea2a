// Translation of strings handed to guest functions. At every dispatch the
// four argument registers are read as string candidates: Japanese-looking
// sources are recorded under capture, and a source with an entry is
// converted and copied into the next slot of the copy ring in mod memory,
// the register pointing at the copy. The source in RAM never changes.
//
// The common path reads two flags, then rejects most registers on the
// window and first-byte tests; nothing is allocated unless a string is
// captured or translated.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/memory/memory.h"

namespace {

// Bounds the distinct strings kept; at the limit, known ones are still counted but new ones are
// dropped.
constexpr size_t kMaxCaptures = 60000;
// A copy takes at most 514 bytes, 512 of text and two of terminator, so a span of 516 covers it
// and stays inside a slot.
constexpr uint32_t kRecentSpan = 0x204;

// Bits 23 to 28 must be clear and the top three are ignored: 0x80010000 and 0xA0010000 pass,
// 0x1F800000 does not.
inline bool in_window(uint32_t a) { return (a & 0x1F800000u) == 0; }
inline uint8_t ram_byte(const uint8_t* ram, uint32_t a) { return ram[(a & 0x1FFFFFFFu) & g_psx_ram_mask]; }
inline bool is_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// 0xFF is neither a lead nor a trail, so an FF FF terminator cannot be swallowed as part of a
// pair.
inline bool is_trail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

bool env_switch(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '1';
}

bool allow_nul() {
  // Read once, at the first call; later changes to the environment have no effect.
  static const bool on = env_switch("PSX_XLATE_ALLOW_NUL");
  return on;
}

bool little_endian_codes() {
  static const bool on = env_switch("PSX_XLATE_LE");
  return on;
}

uint16_t punctuation(uint32_t c) {
  switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    // The space and characters without a case land here, so each character still yields one
    // two-byte code.
    default: return 0x8140;
  }
}

// Keeps a pointer into the middle of a string from being recorded as a string of its own: what
// precedes it must be a terminator or lie outside the window.
bool starts_string(const uint8_t* ram, uint32_t a) {
  const uint32_t before = a - 1;
  if (!in_window(before) || ram_byte(ram, before) == 0) return true;
  return ram_byte(ram, before) == 0xFF && in_window(a - 2) && ram_byte(ram, a - 2) == 0xFF;
}

void capture(TextXlateTable& t, const TextXlateString& s, uint64_t h, uint32_t a, uint32_t pc, uint32_t ra) {
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.captures.find(h);
  if (it != t.captures.end()) {
    TextXlateCapture& c = it->second;
    ++c.count;
    c.addr = a;
    c.pc = pc;
    c.ra = ra;
    return;
  }
  if (t.captures.size() >= kMaxCaptures) return;
  TextXlateCapture c;
  c.sample_length = uint8_t(s.length < sizeof c.sample ? s.length : sizeof c.sample);
  memcpy(c.sample, s.bytes, c.sample_length);
  c.length = uint16_t(s.length);
  c.addr = a;
  c.pc = pc;
  c.ra = ra;
  c.count = 1;
  c.term = s.term;
  c.translated = t.entries.count(h) != 0;
  t.captures.emplace(h, c);
}

bool has_control_bytes(const TextXlateString& s) {
  for (uint32_t i = 0; i < s.length; ++i)
    if (s.bytes[i] < 0x20 && s.bytes[i] != 0x0A && s.bytes[i] != 0x10) return true;
  return false;
}

// The converted copy for reg, or nothing when it does not fit or the
// source is left alone.
void apply(TextXlateTable& t, const TextXlateString& s, uint64_t h, PsxCpuContext* ctx, int reg) {
  std::string text;
  TextXlateTerm term;
  {
    // The lock covers just the lookup. Text and terminator are copied out, so nothing refers to
    // the table once it is released.
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.entries.find(h);
    if (it == t.entries.end()) return;
    text = it->second.text;
    term = it->second.term;
  }
  if (!t.copy_ring) return;
  if (s.term == 1 && !allow_nul() && has_control_bytes(s)) return;
  std::vector<uint8_t> out;
  text_xlate_encode_sjis(text, out);
  if (out.empty()) return;
  // An entry marked NUL, the default, takes over the source's own terminator: a source ended by FF
  // FF gets a copy ended by FF FF. The other two marks override the source.
  const int32_t effective = term == TEXT_XLATE_TERM_NUL ? s.term : term;
  uint8_t copy[kTextXlateCopySlotBytes] = {};
  uint32_t n = 0;
  for (const uint8_t b : out) {
    // Tested before each step, which adds at most two bytes: n can reach 514, within the 520-byte
    // buffer, and the test after the loop refuses whatever passed 512.
    if (n > 512) return;  // too long for a slot
    // Both bytes of every code the encoder gives are 0x40 or higher, so 0x0A, 0x0C and 0x0D here
    // are control characters in either byte order.
    if (b == 0x0A) {
      if (effective != TEXT_XLATE_TERM_FFFF) continue;
      copy[n++] = 0xFE;
      copy[n++] = 0xFF;
    } else if (b == 0x0C) {
      copy[n++] = 0x30;
      copy[n++] = 0xFC;
    } else if (b == 0x0D) {
      copy[n++] = 0x10;
      copy[n++] = 0xFC;
    } else {
      copy[n++] = b;
    }
  }
  if (n == 0 || n > 512 || ctx->gpr[29] <= 0x80000FFFu) return;
  if (effective == TEXT_XLATE_TERM_FFFF) copy[n] = copy[n + 1] = 0xFF;  // else the 00 already there
  // Slots are reused in turn: copy 35 goes to slot 3, at offset 0x618, over copy 3. A guest that
  // keeps the pointer sees other text after 32 more copies.
  const uint32_t k = t.recent_counter.fetch_add(1, std::memory_order_relaxed);
  const uint32_t dest = t.copy_ring + (k % kTextXlateCopySlots) * kTextXlateCopySlotBytes;
  // Whole words, through the bus like any guest store; a slot holds them.
  for (uint32_t i = 0; i < n + 2; i += 4) {
    uint32_t w;
    memcpy(&w, copy + i, 4);
    psx_write_word(dest + i, w);
  }
  t.recent[k % kTextXlateCopySlots].store(dest, std::memory_order_relaxed);
  ctx->gpr[reg] = dest;
  t.hits.fetch_add(1, std::memory_order_relaxed);
}

// A guest function often passes its string on to another one. A pointer into a recent copy is
// therefore left alone, or the translation would itself be captured or looked up. Testing e <= a
// first keeps the subtraction from wrapping.
bool in_recent_copy(const TextXlateTable& t, uint32_t a) {
  for (const std::atomic<uint32_t>& r : t.recent) {
    const uint32_t e = r.load(std::memory_order_relaxed);
    if (e && e <= a && a - e < kRecentSpan) return true;
  }
  return false;
}

// A register whose first byte reads as text: out of line, so that the
// common path of the hook keeps a small frame.
__attribute__((noinline)) void candidate(TextXlateTable& t, PsxCpuContext* ctx, int reg, uint32_t pc, bool capturing,
                                         bool applying) {
  const uint32_t a = ctx->gpr[reg];
  const uint8_t* ram = memory_get_ram_ptr();
  if (in_recent_copy(t, a)) return;
  TextXlateString s;
  if (!text_xlate_extract_string(ram, a, s)) return;
  const uint64_t h = text_xlate_hash(s.bytes, s.length);
  // Recording has stricter tests than translating: a pointer into the middle of a string is still
  // looked up, by the hash of the bytes from there on. gpr[31] holds the MIPS return address.
  if (capturing && starts_string(ram, a) && text_xlate_looks_japanese(s.bytes, s.length))
    capture(t, s, h, a, pc, ctx->gpr[31]);
  if (applying) apply(t, s, h, ctx, reg);
}

}  // namespace

bool text_xlate_is_text_byte(uint8_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF) || is_lead(c);
}

bool text_xlate_extract_string(const uint8_t* ram, uint32_t a, TextXlateString& out) {
  uint32_t d = 0, v = 0, n = 0, consumed = 0;
  out.term = 1;
  for (uint32_t p = a;;) {
    // A terminator must follow within 511 bytes. At 511 a single byte still fits the 512-byte
    // array, but a pair would write past it, hence the second test below.
    if (consumed >= 512) return false;
    if (!in_window(p)) break;
    const uint8_t c = ram_byte(ram, p);
    if (c == 0) break;
    const bool next_in = in_window(p + 1);
    if (c == 0xFF && next_in && ram_byte(ram, p + 1) == 0xFF) {
      out.term = 2;
      break;
    }
    // A pair is stepped over whole, so its trail is not examined by itself. A lead without a valid
    // trail is stored as a single byte and does not count as visible.
    if (is_lead(c) && next_in && is_trail(ram_byte(ram, p + 1))) {
      if (consumed + 2 > 512) return false;  // the pair would pass the last byte a terminator may follow
      out.bytes[n++] = c;
      out.bytes[n++] = ram_byte(ram, p + 1);
      ++d;
      ++v;
      p += 2;
      consumed += 2;
      continue;
    }
    out.bytes[n++] = c;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF)) ++v;
    ++p;
    ++consumed;
  }
  out.length = n;
  // Two pairs pass, as do one pair with two ASCII letters (v = 3) and "Yes"; "OK" fails with v =
  // 2.
  return d >= 2 || v >= 3;
}

bool text_xlate_looks_japanese(const uint8_t* b, uint32_t length) {
  if (length <= 3) return false;
  uint32_t pairs = 0, common = 0, common_bytes = 0, kana = 0;
  for (uint32_t i = 0; i + 1 < length;) {
    const uint8_t lead = b[i], trail = b[i + 1];
    // Moves one byte on a mismatch, so pairs after ASCII or stray bytes are still found.
    if (!is_lead(lead) || !is_trail(trail)) {
      ++i;
      continue;
    }
    ++pairs;
    if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) {
      ++common;
      common_bytes += 2;
      // Judged by range alone: lead 0x82 with a trail from 0x4F also covers full-width digits and
      // letters, which count here too.
      if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) ++kana;
    }
    i += 2;
  }
  // At least four fifths of the pairs must be common, and these must fill half the bytes. Three
  // common pairs with four ASCII bytes pass (15 >= 12, 10 <= 12); three common out of four pairs
  // fail (15 < 16).
  return kana >= 2 && pairs >= 1 && common * 5 >= pairs * 4 && length <= common_bytes * 2;
}

// The caller keeps i below the size; each path advances it, so decoding loops end.
uint32_t text_xlate_next_char(const std::string& text, size_t& i) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
  const size_t left = text.size() - i;
  const uint8_t b0 = b[i];
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 >= 0xC0 && b0 <= 0xDF && left >= 2) {
    i += 2;
    return uint32_t(b0 & 0x1F) << 6 | (b[i - 1] & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3) {
    i += 3;
    // E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042.
    return uint32_t(b0 & 0x0F) << 12 | uint32_t(b[i - 2] & 0x3F) << 6 | (b[i - 1] & 0x3F);
  }
  // Stray continuation bytes, cut-off sequences and four-byte leads cost one byte and give a
  // space, so a four-byte character becomes four spaces.
  i += 1;
  return ' ';
}

uint16_t text_xlate_char_code(uint32_t c) {
  // Full-width forms fold to ASCII first: 0xFF21 becomes 'A' and then 0x8260. Other characters
  // beyond ASCII end as the blank 0x8140.
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c >= 'A' && c <= 'Z') return uint16_t(0x8260 + (c - 'A'));
  if (c >= 'a' && c <= 'z') return uint16_t(0x8281 + (c - 'a'));
  if (c >= '0' && c <= '9') return uint16_t(0x824F + (c - '0'));
  return punctuation(c);
}

void text_xlate_encode_sjis(const std::string& text, std::vector<uint8_t>& out) {
  const bool le = little_endian_codes();
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = text_xlate_next_char(text, i);
    if (c == 0x0A || c == 0x0C || c == 0x0D) {
      out.push_back(uint8_t(c));
      continue;
    }
    const uint16_t code = text_xlate_char_code(c);
    out.push_back(uint8_t(le ? code : code >> 8));
    out.push_back(uint8_t(le ? code >> 8 : code));
  }
}

void text_xlate_on_dispatch(PsxCpuContext* ctx, uint32_t pc) {
  TextXlateTable& t = text_xlate_table();
  const bool applying = t.apply.load(std::memory_order_relaxed);
  const bool capturing = t.capture.load(std::memory_order_relaxed);
  if (!applying && !capturing) return;
  const uint8_t* ram = memory_get_ram_ptr();
  if (!ram) return;
  const uint64_t n = t.calls.fetch_add(1, std::memory_order_relaxed);
  // The in-place passes are polled on the first counted call and every 512th after it. Each takes
  // the table mutex itself, so none may be held here.
  if (applying && n % 512 == 0) {
    uint8_t* writable = memory_get_ram_ptr();
    if (t.glyph_pending.load(std::memory_order_relaxed) > 0) text_xlate_glyph_pass(writable);
    if (t.message_pending.load(std::memory_order_relaxed) > 0) text_xlate_message_pass(writable);
    if (t.separator_pending.load(std::memory_order_relaxed) > 0) text_xlate_separator_pass(writable);
  }
  // Registers 4 to 7 carry the first four arguments in the MIPS calling convention.
  for (int reg = 4; reg <= 7; ++reg) {
    const uint32_t a = ctx->gpr[reg];
    if (in_window(a) && text_xlate_is_text_byte(ram_byte(ram, a))) candidate(t, ctx, reg, pc, capturing, applying);
  }
}
