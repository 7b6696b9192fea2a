/*
 * Replaces emoji in text with single code points that stand for rows of a glyph table, for drawn
 * text, country flags and input fields. launcher_ui_emoji_substitute scans for sequences, and
 * row_for finds or renders the row of each; the row's index gives its code point. The table, its
 * lookup and the byte count are shared globals that must change together. A new bitmap marks the
 * fonts dirty, and a sequence without a usable bitmap stays in the text as it was.
 */
#include "launcher/views/themed/emoji_text.h"

#include <ctype.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/util/emoji.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

// Maps a sequence to its index in g_emoji_glyphs. An entry is only a hint: row_for checks it
// against the row's own text before use.
std::unordered_map<std::string, int> g_emoji_lookup;
uint64_t g_emoji_bytes = 0;

namespace {

// Length of the UTF-8 character that starts with byte b (1 for a stray
// continuation byte, so the copy always moves on).
size_t char_length(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

struct Output {
  char* out;
  size_t capacity, used = 0;
  // One byte is held back for the terminator. The capacity must be at least 1, or the subtraction
  // wraps round to a huge value.
  size_t room() const { return capacity - 1 - used; }
  // Whole characters of src while they fit; false once one did not.
  bool copy(const char* src, size_t n) {
    size_t i = 0;
    while (i < n) {
      size_t c = char_length(static_cast<unsigned char>(src[i]));
      // A character cut off at the end of src is copied as far as it goes, so the read stays
      // within n bytes.
      if (c > n - i) c = n - i;
      if (c > room()) {
        out[used] = '\0';
        return false;
      }
      memcpy(out + used, src + i, c);
      used += c;
      i += c;
    }
    out[used] = '\0';
    return true;
  }
  bool code_point(uint32_t cp) {
    // Builds the four-byte UTF-8 form without checking the range, so cp must be U+10000 or higher:
    // U+F0000 becomes F3 B0 80 80.
    const char bytes[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                           char(0x80 | (cp & 0x3F))};
    if (room() < 4) return false;
    return copy(bytes, 4);
  }
};

// The row of a sequence, made (and rendered) on first sight; -1 when the
// table is full.
int row_for(const std::string& sequence) {
  const auto found = g_emoji_lookup.find(sequence);
  if (found != g_emoji_lookup.end()) {
    // The table may have been emptied behind the lookup's back.
    const size_t at = size_t(found->second);
    if (at < g_emoji_glyphs.size() && g_emoji_glyphs[at].text == sequence) return found->second;
    g_emoji_lookup.erase(found);
  }
  // Tested before rendering, so the last bitmap let in may carry the total past the byte limit.
  if (g_emoji_glyphs.size() >= kLauncherEmojiRowLimit || g_emoji_bytes >= kLauncherEmojiByteLimit) return -1;
  LauncherEmojiGlyph row;
  row.text = sequence;
  row.codepoint = kLauncherEmojiGlyphBase + uint32_t(g_emoji_glyphs.size());
  ValethEmojiBitmap bitmap{};
  if (valeth_emoji_render(sequence.data(), sequence.size(), g_emoji_px, &bitmap) && bitmap.pixels &&
      bitmap.width > 0 && bitmap.height > 0) {
    row.width = bitmap.width;
    row.height = bitmap.height;
    row.pixels.assign(bitmap.pixels, bitmap.pixels + size_t(bitmap.width) * size_t(bitmap.height));
    row.ready = true;
    g_fonts_dirty = true;
    g_emoji_bytes += row.pixels.size() * sizeof(uint32_t);
  }
  // The pixels were copied into the row above, so the bitmap can go. A failed render is still
  // stored, with ready unset, which saves trying it again each frame.
  valeth_emoji_free(&bitmap);
  const int index = int(g_emoji_glyphs.size());
  g_emoji_glyphs.push_back(std::move(row));
  g_emoji_lookup.emplace(sequence, index);
  return index;
}

// False when the plain text may have been cut: the expansion stops short
// of 1023 bytes only by less than one four-byte character.
bool expand_and_substitute(const char* text, char out[1024]) {
  char plain[1024];
  launcher_ui_expand_icon_glyphs(text, plain);
  launcher_ui_emoji_substitute(plain, out, 1024);
  return strlen(plain) < 1020;
}

}  // namespace

void launcher_ui_emoji_substitute(const char* text, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  out[0] = '\0';
  if (!text || !text[0]) return;
  Output o{out, capacity};
  const size_t length = strlen(text);
  size_t pos = 0;
  while (pos < length && o.room() > 0) {
    size_t at = 0, n = 0;
    if (!valeth_emoji_scan(text, length, pos, &at, &n)) {
      o.copy(text + pos, length - pos);
      return;
    }
    // Stops at the first piece that does not fit, so the output is cut at the end and never has a
    // gap in the middle.
    if (!o.copy(text + pos, at - pos) || at >= length) return;
    pos = at + n;
    const int row = g_emoji_px >= 1 ? row_for(std::string(text + at, n)) : -1;
    const bool glyph = row >= 0 && g_emoji_glyphs[size_t(row)].ready;
    if (!(glyph ? o.code_point(kLauncherEmojiGlyphBase + uint32_t(row)) : o.copy(text + at, n))) return;
  }
}

void launcher_ui_country_flag(const LauncherTheme* theme, const char* code) {
  if (!code) return;
  const char a = char(toupper(static_cast<unsigned char>(code[0])));
  // The second letter is read only if the first is not the terminator, so an empty code is not
  // read past its end.
  const char b = a ? char(toupper(static_cast<unsigned char>(code[1]))) : 0;
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  // With the DirectWrite back end the flag sheet must hold this pair; otherwise the code appears
  // as bracketed letters.
  const bool emoji = (valeth_emoji_backend_available() && strcmp(valeth_emoji_backend_name(), "directwrite") != 0) ||
                     valeth_emoji_flags_has(a, b);
  if (emoji) {
    // Two regional indicator symbols, U+1F1E6 + letter.
    const char pair[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')), '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')),
                          0};
    char text[32];
    launcher_ui_emoji_substitute(pair, text, sizeof text);
    ImGui::TextUnformatted(text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    char text[8];
    snprintf(text, sizeof text, "[%c%c]", a, b);
    launcher_ui_text_in(theme->text_dim, text);
  }
  ImGui::SameLine(0.0f, 6.0f);
}

int launcher_ui_emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (data && data->EventFlag == ImGuiInputTextFlags_CallbackEdit) launcher_ui_emoji_input_rewrite(data);
  return 0;
}

void launcher_ui_emoji_input_rewrite(ImGuiInputTextCallbackData* data) {
  char result[1024];
  if (!expand_and_substitute(data->Buf, result)) return;  // rewriting would drop the rest
  const int length = int(strlen(result));
  // Unchanged text is left alone, and so is a result that would not fit in the field with its
  // terminator.
  if (strcmp(result, data->Buf) == 0 || length >= data->BufSize) return;
  int cursor = data->CursorPos;
  if (cursor < 0) cursor = 0;
  if (cursor > data->BufTextLen) cursor = data->BufTextLen;
  if (cursor > 1023) cursor = 1023;
  char prefix[1024];
  memcpy(prefix, data->Buf, size_t(cursor));
  prefix[cursor] = '\0';
  char converted[1024];
  // Converting only the text before the cursor gives its new place: after one letter and an 8-byte
  // flag it moves from 9 to 5.
  expand_and_substitute(prefix, converted);
  const int at = int(strlen(converted));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, result);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
}

// Row numbers start again from 0 after this, so code points handed out earlier no longer name
// their old rows.
void launcher_ui_emoji_forget() {
  g_emoji_glyphs.clear();
  g_emoji_lookup.clear();
  g_emoji_bytes = 0;
}
