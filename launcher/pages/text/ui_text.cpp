/*
 * Turns text, colours and controller codes into what the pages show. The searches and the decoder
 * work on bytes alone, while shortening measures with the current ImGui font. Icon expansion
 * decodes four-byte characters and looks them up in the emoji glyph table, and prompt names depend
 * on the current glyph style. Pad bindings are built from SDL's button and axis names, with
 * buttons passing through the short-name routine first. Longer results go into the caller's
 * buffer, cut to its size and terminated.
 */
#include "launcher/pages/text/ui_text.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/views/frontend/frontend_globals.h"

// The text must not be at its end: a NUL decodes as character 0 and the returned position lies
// past it. Following bytes are tested in order, so a NUL stops the test before anything beyond it
// is read.
const char* launcher_ui_utf8_next(const char* text, uint32_t* cp) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned b = p[0];
  if (b < 0x80) {
    *cp = b;
    return text + 1;
  }
  if ((b & 0xE0) == 0xC0 && p[1]) {
    *cp = (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return text + 2;
  }
  // For example E2 80 A6 gives 2 << 12 | 0 << 6 | 0x26 = U+2026.
  if ((b & 0xF0) == 0xE0 && p[1] && p[2]) {
    *cp = (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return text + 3;
  }
  if ((b & 0xF8) == 0xF0 && p[1] && p[2] && p[3]) {
    *cp = (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return text + 4;
  }
  *cp = '?';
  return text + 1;
}

uint32_t launcher_ui_lerp_colour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
    // Adding 0.5 rounds to nearest: 0 to 200 at t 0.25 gives 50. t must stay within 0 to 1, or a
    // channel could spill into its neighbour.
    out |= uint32_t(ca * (1.0f - t) + cb * t + 0.5f) << shift;
  }
  return out;
}

namespace {

// True when word occurs in text with both sides mapped by fold; a match may
// end exactly at the end of the text.
template <typename Fold>
bool search(const char* text, const char* word, Fold fold) {
  if (!text || !word) return false;
  for (const char* start = text; *start; ++start) {
    size_t i = 0;
    while (word[i] && start[i] && fold(start[i]) == fold(word[i])) ++i;
    // An empty word matches at the first position, but empty text never enters the loop and gives
    // false.
    if (!word[i]) return true;
  }
  return false;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool launcher_ui_contains_nocase(const char* text, const char* word) {
  // Setting the bit also makes some other pairs equal, such as '[' and '{'.
  return search(text, word, [](char c) { return char(c | 0x20); });
}

bool launcher_ui_find_nocase(const char* text, const char* word) {
  return search(text, word, [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
}

void launcher_ui_ellipsize_left(const char* text, char* out, size_t out_size, float max_width) {
  if (!out || out_size == 0) return;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= max_width) {
    snprintf(out, out_size, "%s", text);
    return;
  }
  static const char kEllipsis[] = "\xE2\x80\xA6";
  const size_t length = strlen(text);
  char candidate[320];
  // Starts at 1 because the whole text did not fit. Each step drops one more leading character, so
  // the first candidate that fits keeps the most of the end.
  for (size_t n = 1; n < length; ++n) {
    // Cutting inside a character would leave a broken sequence after "…".
    if (continuation(static_cast<unsigned char>(text[n]))) continue;
    snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, text + n);
    if (ImGui::CalcTextSize(candidate).x <= max_width) {
      snprintf(out, out_size, "%s", candidate);
      return;
    }
  }
  // Even one character behind the ellipsis is too wide, so it stands alone, whether or not it fits
  // itself.
  snprintf(out, out_size, "%s", kEllipsis);
}

void launcher_ui_expand_icon_glyphs(const char* text, char out[1024]) {
  constexpr size_t kLimit = 1023;
  size_t written = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  size_t left = strlen(reinterpret_cast<const char*>(p));
  while (left > 0 && written < kLimit) {
    const unsigned b = p[0];
    size_t piece = 1;
    // The lead byte sets the length only when enough bytes remain; otherwise the byte is copied
    // alone, so left cannot wrap below zero.
    if ((b & 0xE0) == 0xC0 && left >= 2) piece = 2;
    else if ((b & 0xF0) == 0xE0 && left >= 3) piece = 3;
    else if ((b & 0xF8) == 0xF0 && left >= 4) piece = 4;
    const char* bytes = reinterpret_cast<const char*>(p);
    size_t bytes_len = piece;
    if (piece == 4) {
      uint32_t cp;
      launcher_ui_utf8_next(bytes, &cp);
      // The subtraction wraps for smaller code points, so the range test below needs both of its
      // halves.
      const uint32_t row = cp - kLauncherEmojiGlyphBase;
      if (cp >= kLauncherEmojiGlyphBase && row < g_emoji_glyphs.size()) {
        bytes = g_emoji_glyphs[row].text.data();
        bytes_len = g_emoji_glyphs[row].text.size();
      }
    }
    // Stops at the first piece that does not fit: after 1020 bytes a four-byte emoji is left out
    // whole, along with the rest of the text.
    if (bytes_len > kLimit - written) break;
    memcpy(out + written, bytes, bytes_len);
    written += bytes_len;
    p += piece;
    left -= piece;
  }
  out[written] = '\0';
}

const char* launcher_ui_pad_button_name(int kind) {
  static const char* const kNames[4][7] = {
      {"Enter", "Esc", "Tab", "Del", "Space", "Q", "E"},
      {"A", "B", "Y", "X", "Menu", "LB", "RB"},
      {"B", "A", "X", "Y", "+", "L", "R"},
      {"Cross", "Circle", "Triangle", "Square", "START", "L1", "R1"},
  };
  if (kind < 0 || kind > 6) return "";
  // Styles 0, 2 and 3 have rows of their own; any other value takes the Cross and Circle names.
  const int row = g_glyph_style == 0 ? 0 : g_glyph_style == 2 ? 1 : g_glyph_style == 3 ? 2 : 3;
  return kNames[row][kind];
}

const char* launcher_ui_gamepad_button_short_name(int button) {
  const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(button));
  if (!name || !name[0]) return "button";
  static const char* const kRenames[][2] = {
      {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto& r : kRenames)
    if (strcmp(name, r[0]) == 0) return r[1];
  return name;
}

void launcher_ui_pad_binding_text(int code, char* out) {
  char work[96] = "(unbound)";
  if (code >= 1 && code <= 99) {
    snprintf(work, sizeof work, "%s", launcher_ui_gamepad_button_short_name(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Two codes share an axis, even for minus and odd for plus: 103 is axis 1, plus.
    const char* axis = SDL_GetGamepadStringForAxis(SDL_GamepadAxis((code - 100) / 2));
    snprintf(work, sizeof work, "%s%s", axis && axis[0] ? axis : "axis", code % 2 ? "+" : "-");
  } else if (code >= 1000) {
    const unsigned mask = unsigned(code - 1000);
    size_t used = 0;
    // One name per set bit, lowest first: 1003 has mask 3 and joins buttons 0 and 1 with " + ".
    // Code 1000 has an empty mask and keeps "(unbound)".
    for (int bit = 0; bit < 32 && mask; ++bit) {
      if (!(mask & (1u << bit))) continue;
      const int n = snprintf(work + used, sizeof work - used, "%s%s", used ? " + " : "",
                             launcher_ui_gamepad_button_short_name(bit));
      // snprintf returns the length it wanted, so this catches a name that was cut; going on would
      // push used past the buffer.
      if (n < 0 || size_t(n) >= sizeof work - used) {
        used = sizeof work - 1;
        break;
      }
      used += size_t(n);
    }
  }
  snprintf(out, 48, "%s", work);
}

uint32_t launcher_ui_theme_u32(const LauncherColor& c, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}
