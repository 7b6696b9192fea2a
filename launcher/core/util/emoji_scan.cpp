// Finding emoji sequences in UTF-8. A sequence starts with a flag (two
// regional indicators), a keycap, a presentation emoji or a text-default
// emoji followed by FE0F, and grows by parts joined with U+200D. Malformed
// UTF-8 decodes as one byte of U+FFFD, which is never an emoji.
#include <algorithm>

#include "launcher/core/util/emoji.h"

namespace {

// Finds the first emoji sequence in UTF-8 text and reports its byte span. valeth_emoji_scan steps
// through the code points and asks sequence_at whether an emoji starts there; that reads ahead
// through peek and decode and looks code points up in two sorted range tables. A match is then
// stretched over parts tied on by joiners. No state is kept between calls, so a caller finds the
// next sequence by starting again at offset plus length.
struct Range {
  uint32_t lo, hi;
};

// Both ends of a range are included. These code points count as emoji on their own, with no FE0F
// after them.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Checks at compile time that ranges ascend and do not share a code point; the lookup in the
// function in() relies on both.
template <size_t N>
constexpr bool sorted(const Range (&table)[N]) {
  for (size_t i = 1; i < N; i++)
    if (table[i].lo <= table[i - 1].hi) return false;
  return true;
}
static_assert(sorted(kPresentation) && sorted(kTextDefault), "the code-point tables are searched in order");

template <size_t N>
bool in(const Range (&table)[N], uint32_t cp) {
  // Finds the first range that starts above cp, so only the range before it can hold cp. For
  // 0x2616 that is 0x2614 to 0x2615, whose end is too low, so the answer is false. A cp below the
  // whole table yields the first entry, which has none before it.
  const Range* it = std::upper_bound(table, table + N, cp, [](uint32_t c, const Range& r) { return c < r.lo; });
  return it != table && cp <= (it - 1)->hi;
}

constexpr uint32_t kZwj = 0x200D, kVs16 = 0xFE0F, kKeycap = 0x20E3, kCancelTag = 0xE007F;

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops one short of kCancelTag, so a run of tags ends at the cancel tag instead of swallowing it.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_presentation(uint32_t cp) { return in(kPresentation, cp) || is_skin_tone(cp); }

// Decodes the code point at `pos` (which is < len); its byte length.
size_t decode(const unsigned char* s, size_t len, size_t pos, uint32_t* cp) {
  unsigned char b = s[pos];
  // The high bits of the first byte give the length; a stray continuation byte or one from 0xF8 up
  // gives 0.
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || pos + n > len) {
    *cp = 0xFFFD;
    return 1;
  }
  uint32_t value = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < n; i++) {
    // Only the first byte is used up, so decoding resumes at the byte that broke the sequence,
    // which may start a valid character.
    if ((s[pos + i] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    // Each continuation byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
    value = (value << 6) | (s[pos + i] & 0x3F);
  }
  *cp = value;
  return n;
}

// The code point at `pos`, or 0 past the end (0 is no part of any sequence).
uint32_t peek(const unsigned char* s, size_t len, size_t pos, size_t* n) {
  // Past the end the length is 0 as well, so adding it to a position moves nothing.
  uint32_t cp = 0;
  *n = pos < len ? decode(s, len, pos, &cp) : 0;
  return cp;
}

// The byte length of the emoji sequence (without joined parts) at `pos`, 0
// when none starts there.
size_t sequence_at(const unsigned char* s, size_t len, size_t pos) {
  size_t n;
  uint32_t cp = peek(s, len, pos, &n);
  size_t end = pos + n;
  size_t m;
  uint32_t next = peek(s, len, end, &m);
  // Tested first, as regional indicators are in neither table. A pair spans 8 bytes; a lone one is
  // still reported, with its own 4.
  if (is_regional(cp)) return is_regional(next) ? n + m : n;
  if (is_keycap_base(cp)) {
    // Here and below, end += m steps over the code point in next with its old length before peek
    // stores the new one in m. FE0F is optional: "1" FE0F 20E3 spans 1 + 3 + 3 = 7 bytes, "1" 20E3
    // spans 4, and a plain digit gives 0.
    if (next == kVs16) next = peek(s, len, end += m, &m);
    return next == kKeycap ? end + m - pos : 0;
  }
  bool presentation = is_presentation(cp);
  if (!presentation && !(in(kTextDefault, cp) && next == kVs16)) return 0;
  if (next == kVs16) next = peek(s, len, end += m, &m);
  // A skin tone belongs to the emoji before it, unless that is itself a skin tone; two tones in a
  // row are two sequences.
  if (is_skin_tone(next) && !is_skin_tone(cp)) next = peek(s, len, end += m, &m);
  if (presentation) {
    // A tag run counts only when it closes with the cancel tag.
    size_t tags = end;
    while (is_tag(next)) next = peek(s, len, tags += m, &m);
    // At least one tag is needed before the cancel tag; otherwise end stays in front of the tags.
    // A 4-byte base, five tags and the cancel tag span 4 + 20 + 4 = 28 bytes.
    if (tags > end && next == kCancelTag) end = tags + m;
  }
  return end - pos;
}

}  // namespace

// The out values are written only when a sequence is found. A start at or past length returns 0.
int valeth_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length) {
  if (!text || !out_offset || !out_length) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t pos = start; pos < length;) {
    size_t found = sequence_at(s, length, pos);
    if (!found) {
      uint32_t cp;
      // Moves by whole characters, and by at least one byte on malformed input, so the loop ends.
      pos += decode(s, length, pos, &cp);
      continue;
    }
    size_t end = pos + found;
    for (;;) {
      size_t n;
      // A joiner is taken only together with an emoji after it, so a trailing joiner stays outside
      // the span. Two 4-byte emoji joined by the 3-byte U+200D give 11 bytes.
      if (peek(s, length, end, &n) != kZwj) break;
      size_t part = sequence_at(s, length, end + n);
      if (!part) break;
      end += n + part;
    }
    *out_offset = pos;
    *out_length = end - pos;
    return 1;
  }
  return 0;
}
