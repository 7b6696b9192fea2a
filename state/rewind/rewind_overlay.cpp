// The rewind browser's overlay canvas: 640 x 176 pixels (0xAARRGGBB,
// row-major) with the title and position line at the top, the button hints
// at the bottom and the strip of thumbnails between, the selected one
// larger and framed. Characters 32 to 90 are drawn with the 8 x 8 console
// glyphs of the on-screen display (bit 0 the leftmost pixel), lower-case
// letters as upper-case and anything else as '?'; pixels beyond the
// canvas are not drawn.
#include <stdio.h>
#include <string.h>

#include "host/osd/osd_font.h"  // generated: kOsdGlyphs, 95 glyphs for 32 … 126
#include "state/rewind/rewind_internal.h"

extern "C" {
// The host's label of a hotkey; empty (or absent) when unbound.
char* host_keymap_label(int32_t index, char* buffer, size_t size) __attribute__((weak));
}

namespace {

constexpr int kW = PSX_REWIND_OVERLAY_W, kH = PSX_REWIND_OVERLAY_H;
constexpr uint32_t kBackground = 0xE0101218u;
constexpr uint32_t kTitle = 0xFFFFD24Du, kPosition = 0xFFE8E8E8u, kEmpty = 0xFF888888u;
constexpr uint32_t kLabel = 0xFFE2E5EBu, kPad = 0xFFD7DCE6u, kCross = 0xFF5FA8FFu, kCircle = 0xFFFF6B6Bu;
constexpr uint32_t kMenu = 0xFFAAAAAAu, kFrame = 0xFFFFD24Du, kOtherFrame = 0xFF3A3A3Au;
constexpr int kTopLine = 8, kBottomLine = 159;
constexpr int kRewindHotkey = 5;

struct Canvas {
  uint32_t* px;
  void put(int x, int y, uint32_t c) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) px[y * kW + x] = c;
  }
  void fill(int x, int y, int w, int h, uint32_t c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) put(x + i, y + j, c);
  }
  void disc(int cx, int cy, int r, uint32_t c) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (dx * dx + dy * dy <= r * r) put(cx + dx, cy + dy, c);
  }
  void text(int x, int y, const char* s, uint32_t c) {
    for (; *s; ++s, x += 8) {
      int ch = static_cast<unsigned char>(*s);
      if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
      if (ch < 32 || ch > 90) ch = '?';
      const uint8_t* glyph = kOsdGlyphs[ch - 32];
      for (int row = 0; row < 8; ++row)
        for (int b = 0; b < 8; ++b)
          if (glyph[row] >> b & 1) put(x + b, y + row, c);
    }
  }
  // A thumbnail scaled into w x h by nearest sampling, framed by border
  // pixels of colour c around it.
  void thumb(int x, int y, int w, int h, int border, uint32_t c, const uint32_t* pixels) {
    fill(x - border, y - border, w + 2 * border, h + 2 * border, c);
    for (int dy = 0; dy < h; ++dy)
      for (int dx = 0; dx < w; ++dx)
        put(x + dx, y + dy, pixels[(dy * PSX_REWIND_THUMB_H / h) * PSX_REWIND_THUMB_W + dx * PSX_REWIND_THUMB_W / w]);
  }
};

// The direction pad: a plus in the 24 pixels left of its label.
void pad_icon(Canvas& c, int x) {
  c.fill(x + 7, 155, 6, 17, kPad);
  c.fill(x, 160, 20, 6, kPad);
}

// The cross: two diagonal strokes, two pixels thick.
void cross_icon(Canvas& c, int x) {
  for (int i = 0; i < 16; ++i) {
    c.fill(x + 2 + i, 155 + i, 2, 1, kCross);
    c.fill(x + 17 - i, 155 + i, 2, 1, kCross);
  }
}

}  // namespace

void rewind_overlay_draw(uint32_t* pixels) {
  RewindStrip& s = g_rewind_strip;
  Canvas c{pixels};
  for (int i = 0; i < kW * kH; ++i) pixels[i] = kBackground;

  c.text(12, kTopLine, "REWIND", kTitle);
  if (s.retained) {
    char line[64];
    snprintf(line, sizeof line, "%u / %u   F%u", s.selected + 1, s.retained, s.ticks[s.selected]);
    c.text(120, kTopLine, line, kPosition);
  } else {
    c.text(120, kTopLine, "NO SNAPSHOTS YET", kEmpty);
  }

  pad_icon(c, 12);
  c.text(36, kBottomLine, "SEEK", kLabel);
  cross_icon(c, 116);
  c.text(140, kBottomLine, "LOAD", kLabel);
  c.disc(225, 163, 8, kCircle);
  c.disc(225, 163, 5, kBackground);
  c.text(240, kBottomLine, "CLOSE", kLabel);
  char key[48] = "";
  if (&host_keymap_label) host_keymap_label(kRewindHotkey, key, sizeof key);
  char menu[64];
  snprintf(menu, sizeof menu, "%s MENU", key[0] ? key : "F8");
  c.text(512, kBottomLine, menu, kMenu);

  for (uint32_t i = 0; i < s.retained; ++i) {
    const int x = 260 + (int(i) - int(s.selected)) * 106 + (i > s.selected ? 24 : 0);
    if (x > kW || x < -130) continue;
    if (i == s.selected) c.thumb(x, 20, 120, 90, 3, kFrame, s.entries[i].pixels);
    else c.thumb(x, 28, 96, 72, 1, kOtherFrame, s.entries[i].pixels);
  }
  s.redraw = false;
}
