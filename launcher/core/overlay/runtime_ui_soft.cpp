// The settings overlay drawn into a 32-bit pixel buffer (0xAARRGGBB, rows
// `stride` bytes apart), for hosts that present the game without a GPU user
// interface. A built-in 5x7 font, a palette per theme and a layout scaled by
// whole multiples s of the buffer height (s = H / 224, at least 1). No
// allocation; everything is clipped, so any size and position is safe; every
// pixel written is opaque. Changes nothing of the overlay but notice_frames.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/overlay/runtime_ui.h"
#include "launcher/core/overlay/runtime_ui_shared.h"

namespace {

// Glyphs of 0x20..0x5F: row r (0 = top) in bits 5r..5r+4, bit 4 of a row
// its leftmost column. Several punctuation characters hold the fallback.
constexpr uint64_t kFallbackGlyph = 0x100420A2Eull;
// A glyph needs 7 x 5 = 35 bits, hence 64-bit entries. The index is the character minus 0x20, so
// entries must stay in character order with none left out.
constexpr uint64_t kGlyphs[64] = {
    0x0,         0x100421084, 0x100420A2E, 0x15F52BEA,  0x100420A2E, 0x460821051, 0x100420A2E, 0x884,
    0x88842082,  0x208210888, 0x100420A2E, 0x84F9080,   0x10C600000, 0xF8000,     0x18C000000, 0x410820841,
    0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x85F928C2,  0x7821F421F, 0x3A31F420E, 0x21082083F,
    0x3A317462E, 0x38217C62E, 0x8401080,   0x100420A2E, 0x88882082,  0x1F07C00,   0x208208888, 0x10041062E,
    0x100420A2E, 0x4631FC62E, 0x7A31F463E, 0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E,
    0x4631FC631, 0x38842108E, 0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E,
    0x4210F463E, 0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E, 0x7C0000000,
};

// The table ends at 0x5F, so lower-case letters borrow the capitals: 'a' (0x61) becomes 0x41 and
// reads entry 33. Control characters and those from '{' up fall outside the table and get the
// fallback.
uint64_t glyph(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  return c >= 0x20 && c <= 0x5F ? kGlyphs[c - 0x20] : kFallbackGlyph;
}

// Colours are 0xRRGGBB without alpha; the fill call supplies the opacity.
struct Palette {
  uint32_t panel, accent, rule, highlight, muted, bright;
};
// Indexed directly by RuntimeUiTheme, so the rows must keep the order of that enum. A theme added
// there without a row here would be drawn all black, as missing entries are zero.
constexpr Palette kPalettes[RUNTIME_UI_THEME_COUNT] = {
    {0x131A28, 0x9A5CFF, 0x2B3550, 0x242F46, 0x8690A8, 0xEBEDF6},  // default
    {0x343436, 0xEEEFF8, 0xEEEFF8, 0x3A395B, 0x8D8B97, 0xEEEFF8},  // PS
    {0x17152A, 0x766CF0, 0x342F52, 0x292545, 0x8582A4, 0xEBEAF4},  // GBA
    {0x1A121D, 0x9A5CFF, 0x3B2943, 0x2D1F34, 0x97899E, 0xEEEAF0},  // GBC
    {0x141A0F, 0x9A5CFF, 0x2D381F, 0x232C18, 0x8A9279, 0xE9ECDF},  // GB
    {0x111725, 0x16A1E6, 0x25344B, 0x1F2C43, 0x7E8AA3, 0xE9ECF5},  // GE
    {0x13151A, 0x5392EC, 0x343B44, 0x212A30, 0x8E97A2, 0xEBEFF4},  // NDS
    {0x181A1D, 0x3473DF, 0x34363B, 0x2C2E34, 0x898E97, 0xECEDF0},  // N64
    {0x181B1E, 0xE43127, 0x33373C, 0x2C2F36, 0x898E95, 0xEBEBED},  // NES
};

// Layout width of a text: 6s per byte below 0x80.
int text_width(const char* text, int s) {
  // The count must skip the same bytes as runtime_ui_draw_text, or right-aligned text would drift.
  // The width includes the gap after the last glyph: "AB" at s = 2 gives 24, of which the final 2
  // pixels stay empty.
  int n = 0;
  for (const char* p = text; *p; ++p) n += static_cast<unsigned char>(*p) < 0x80;
  return n * 6 * s;
}

}  // namespace

// Blends a rectangle over what the buffer holds and clips it to the buffer. The other drawing here
// goes through this function, so its clipping protects the text and the layout too.
void runtime_ui_fill_rect(uint32_t* pixels, int width, int height, int stride, int x, int y, int w, int h,
                          uint32_t rgb, int alpha) {
  if (!pixels || w <= 0 || h <= 0) return;
  // The edges are computed in 64 bits because x + w may not fit an int. With x = -3, w = 10 and
  // width = 8 the columns drawn are 0 to 6.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, width), y1 = std::min<int64_t>(int64_t(y) + h, height);
  if (x0 >= x1 || y0 >= y1) return;
  alpha = std::clamp(alpha, 0, 255);
  const uint32_t a = uint32_t(alpha), keep = 255 - a;
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  for (int64_t row = y0; row < y1; ++row) {
    // The stride counts bytes, so the row is found through a byte pointer before columns are
    // counted in pixels.
    uint32_t* p = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + row * stride);
    // Full opacity gives the same colours as the blend below, where keep would be 0, without
    // reading the old pixels.
    if (alpha == 255) {
      std::fill(p + x0, p + x1, 0xFF000000u | (rgb & 0xFFFFFF));
      continue;
    }
    for (int64_t i = x0; i < x1; ++i) {
      // The two weights add up to 255, so each channel stays within 0..255 and cannot spill into
      // its neighbour when shifted. Black at alpha 130 over a channel of 255 leaves 125 * 255 /
      // 255 = 125.
      const uint32_t old = p[i];
      const uint32_t nr = (a * r + keep * (old >> 16 & 0xFF)) / 255;
      const uint32_t ng = (a * g + keep * (old >> 8 & 0xFF)) / 255;
      const uint32_t nb = (a * b + keep * (old & 0xFF)) / 255;
      p[i] = 0xFF000000u | nr << 16 | ng << 8 | nb;
    }
  }
}

// Draws one line of text with its top left corner at x, y. Each set bit becomes a square of scale
// x scale pixels, and a character advances the pen by six columns, the sixth being the gap.
void runtime_ui_draw_text(uint32_t* pixels, int width, int height, int stride, int x, int y, int scale,
                          uint32_t rgb, const char* text, int right) {
  if (!pixels || !text || scale < 1) return;
  int64_t pen = x;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Bytes of multi-byte characters draw nothing and do not move the pen.
    if (c >= 0x80) continue;
    // The text ends at the first glyph that would cross the limit, so no glyph is cut in half. The
    // gap need not fit: with x = 10, scale 1 and right = 22, glyphs start at 10 and 16, and the
    // one at 22 is refused.
    if (pen + 5 * scale > right) return;
    // Column 0 is the highest bit of its row, hence the 4 - col below: row 1, column 0 is bit 9.
    const uint64_t bits = glyph(c);
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (bits >> (5 * r + 4 - col) & 1)
          runtime_ui_fill_rect(pixels, width, height, stride, int(pen + col * scale), y + r * scale, scale, scale,
                               rgb, 255);
    pen += 6 * scale;
  }
}

// Blends into the frame already in the buffer, so the host must supply a fresh frame for each
// call. Drawing twice over the same one would dim it twice, a channel of 255 going to 125 and then
// 61.
void valeth_runtime_ui_render_argb8888(ValethRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride) {
  if (!ui || !ui->is_open || !pixels || width <= 0 || height <= 0 || int64_t(stride) < 4 * int64_t(width)) return;
  const Palette& c = kPalettes[runtime_ui_theme(ui->config.theme)];
  const int W = width, H = height, s = H < 224 ? 1 : H / 224;
  auto fill = [&](int x, int y, int w, int h, uint32_t rgb, int alpha) {
    runtime_ui_fill_rect(pixels, W, H, stride, x, y, w, h, rgb, alpha);
  };
  auto text = [&](int x, int y, uint32_t rgb, const char* t, int limit) {
    runtime_ui_draw_text(pixels, W, H, stride, x, y, s, rgb, t, limit);
  };

  fill(0, 0, W, H, 0x000000, 130);
  // At 320 x 224, s is 1, the panel is 244 wide from x = 38, and text ends at right = 274.
  const int pw = std::min(244 * s, W - 12 * s), x = (W - pw) / 2, right = x + pw - 8 * s;
  fill(x, 6 * s, pw, H - 12 * s, c.panel, 238);
  fill(x, 6 * s, pw, s, c.accent, 255);
  fill(x, H - 7 * s, pw, s, c.accent, 255);
  fill(x, 6 * s, s, H - 12 * s, c.accent, 255);
  fill(x + pw - s, 6 * s, s, H - 12 * s, c.accent, 255);

  // Title line; a subtitle that does not fit beside the title goes one line
  // lower and moves everything below down by 10s.
  const char* title = ui->config.title ? ui->config.title : "Settings";
  text(x + 8 * s, 14 * s, c.accent, title, right);
  int shift = 0;
  const char* subtitle = ui->config.subtitle;
  if (subtitle && *subtitle) {
    const int sw = text_width(subtitle, s);
    int sy = 14 * s;
    // The title and subtitle need a gap of 4s between them. At s = 1 and full panel width there
    // are 228 pixels inside, so beside "Settings" (48) a subtitle of 29 characters fits (226) and
    // one of 30 moves down (232).
    if (text_width(title, s) + sw + 4 * s > pw - 16 * s) {
      sy = 24 * s;
      shift = 10 * s;
    }
    text(std::max(right - sw, x + 8 * s), sy, c.muted, subtitle, right);
  }
  fill(x + 8 * s, 30 * s + shift, pw - 16 * s, s, c.rule, 255);

  const int first_y = 38 * s + shift, pitch = 15 * s;
  // The space kept at the bottom holds the rule, hint and notice. For H = 224 without a shift this
  // gives (224 - 34 - 38) / 15 = 10 rows; a shifted layout has 9. At least one row is tried even
  // in a tiny buffer.
  const int visible = std::max(1, (H - 34 * s - first_y) / pitch);
  const bool items = ui->in_section;
  const uint64_t rows = items ? valeth_runtime_ui_section_item_count(ui, ui->current_section) : ui->section_count;
  const uint64_t selected = items ? ui->current_item : ui->current_section;
  // No scroll position is stored; it follows from the selection, which sits on the last visible
  // row once the list scrolls. With 10 rows visible and item 12 selected, rows 3 to 12 are shown.
  const uint64_t first = selected >= uint64_t(visible) ? selected - uint64_t(visible) + 1 : 0;
  for (uint64_t row = first; row < rows && row < first + uint64_t(visible); ++row) {
    const int y = first_y + int(row - first) * pitch;
    const bool chosen = row == selected;
    if (chosen) fill(x + 4 * s, y - 3 * s, pw - 8 * s, pitch, c.highlight, 255);
    if (!items) {
      text(x + 8 * s, y, chosen ? c.bright : c.muted, ui->section_names[row], right - 12 * s);
      text(right - 5 * s, y, chosen ? c.accent : c.muted, ">", right);
      continue;
    }
    const ValethRuntimeUiItem* item = valeth_runtime_ui_section_item(ui, ui->current_section, row);
    const bool enabled = valeth_runtime_ui_item_enabled(ui, item);
    const uint32_t label = enabled && chosen ? c.bright : c.muted;
    char value[96];
    runtime_ui_value_text(ui, item, RUNTIME_UI_VALUES_SOFT, value, sizeof value);
    // The value is placed first because its left edge limits the label, which stops 8s before it.
    const int vx = right - text_width(value, s);
    text(vx, y, chosen && enabled ? c.accent : label, value, right);
    if (item->display_name) text(x + 8 * s, y, label, item->display_name, vx - 8 * s);
  }

  fill(x + 8 * s, H - 38 * s, pw - 16 * s, s, c.rule, 255);
  const char* hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  if (items) {
    // An empty section has no selected item, so the pointer is tested and the general hint stays.
    const ValethRuntimeUiItem* item = valeth_runtime_ui_section_item(ui, ui->current_section, selected);
    if (item && item->help_text && *item->help_text) hint = item->help_text;
  }
  text(x + 8 * s, H - 31 * s, c.muted, hint, right);

  // Each render of the open overlay uses up one frame of the notice. The test also keeps the
  // counter from going below zero.
  if (ui->notice_frames) {
    text(right - text_width(ui->notice, s), H - 18 * s, c.accent, ui->notice, right);
    --ui->notice_frames;
  }
}
