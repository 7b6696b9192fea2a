/*
 * Measures and draws text in the display font at a size the caller picks. The width and ink box
 * routines walk the text through the same decoder, so they agree on what counts as a letter.
 * Centring takes the ink box and passes a shifted origin to the draw list; key caps and lettered
 * gamepad buttons place their text through it. Caps and buttons know their width before drawing,
 * so a layout pass can ask for it first.
 */
#include "launcher/pages/text/ui_display_text.h"

#include <float.h>

#include <algorithm>

#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// Measuring and drawing both take the font from here; with different fonts the ink boxes would not
// match what is drawn.
ImFont* display_font() { return g_font_title ? g_font_title : ImGui::GetFont(); }

// One code point for measuring: four-byte characters (beyond the fonts'
// planes) read as '?', a broken sequence as '?' for one byte.
const char* next_code_point(const char* p, uint32_t* cp) {
  const char* next = launcher_ui_utf8_next(p, cp);
  if (*cp > 0xFFFF) *cp = '?';
  return next;
}

}  // namespace

float launcher_ui_text_width(const char* begin, const char* end, float size) {
  ImFont* font = display_font();
  if (!font || !begin) return 0.0f;
  // Advances come from the bake at the font's own size and scale linearly: a 56-pixel font at size
  // 28 has each advance halved.
  ImFontBaked* baked = font->GetFontBaked(font->LegacySize);
  const float scale = size / font->LegacySize;
  float sum = 0.0f;
  int n = 0;
  for (const char* p = begin; (!end || p < end) && *p && *p != '\n';) {
    uint32_t cp;
    p = next_code_point(p, &cp);
    sum += baked->GetCharAdvance(ImWchar(cp)) * scale;
    ++n;
  }
  // Gaps lie between letters only: three letters at size 20 add 2 × 2 = 4 pixels.
  return n ? sum + 0.1f * size * float(n - 1) : 0.0f;
}

void launcher_ui_text_bounds(const char* text, ImVec2* out_min, ImVec2* out_max, float size) {
  // The box starts inside out, so the first visible glyph sets all four sides; with none, hi.x
  // stays below lo.x and the box becomes zero.
  ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
  ImFont* font = display_font();
  if (font && text) {
    // The glyphs as drawing at this size places them: each size has its own
    // bake, whose boxes are not the font's own size scaled.
    ImFontBaked* baked = font->GetFontBaked(size);
    const float scale = baked && baked->Size > 0 ? size / baked->Size : 1.0f;
    float pen = 0.0f;
    for (const char* p = text; baked && *p;) {
      uint32_t cp;
      p = next_code_point(p, &cp);
      const ImFontGlyph* g = baked->FindGlyph(ImWchar(cp));
      if (!g) continue;
      // A glyph without ink, such as a space, moves the pen but leaves the box alone.
      if (g->Visible) {
        lo.x = std::min(lo.x, pen + g->X0 * scale);
        hi.x = std::max(hi.x, pen + g->X1 * scale);
        lo.y = std::min(lo.y, g->Y0 * scale);
        hi.y = std::max(hi.y, g->Y1 * scale);
      }
      pen += g->AdvanceX * scale;
    }
  }
  if (hi.x < lo.x) lo = hi = ImVec2(0, 0);
  if (out_min) *out_min = lo;
  if (out_max) *out_max = hi;
}

void launcher_ui_draw_text_centered(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 c, float size) {
  ImVec2 lo, hi;
  launcher_ui_text_bounds(text, &lo, &hi, size);
  // Puts the ink's middle on c, rounded to a whole pixel: c.x 100 with ink from 1 to 20 gives 100
  // - 10.5 + 0.5 = 90.
  const ImVec2 origin(float(int(c.x - (lo.x + hi.x) * 0.5f + 0.5f)), float(int(c.y - (lo.y + hi.y) * 0.5f + 0.5f)));
  dl->AddText(display_font(), size, origin, colour, text);
}

float launcher_ui_draw_keycap(ImDrawList* dl, const char* text, ImVec2 at) {
  const float s = g_ui_scale, k = 0.66f * g_ui_text_px;
  ImVec2 lo, hi;
  launcher_ui_text_bounds(text, &lo, &hi, k);
  // At scale 1, ink 20 wide gives a cap of 34, while ink 6 wide gets the minimum of 24, a square.
  const float w = std::max(hi.x - lo.x + 14 * s, 24 * s);
  if (!dl) return w;
  const ImVec2 end(at.x + w, at.y + 24 * s);
  dl->AddRectFilled(at, end, 0xFF221A1Au, 4 * s);
  dl->AddRect(at, end, 0xFFA49E9Eu, 4 * s, 0, std::max(s, 1.0f));
  launcher_ui_draw_text_centered(dl, 0xFFF9F0EFu, text, ImVec2(at.x + w * 0.5f, at.y + 12 * s), k);
  return w;
}

float launcher_ui_draw_pad_button(ImDrawList* dl, int kind, ImVec2 at) {
  const float s = g_ui_scale, d = 24 * s, r = 12 * s;
  if (!dl) return d;
  const ImVec2 c(at.x + r, at.y + r);
  const float line = std::max(s, 1.0f);
  const int style = g_glyph_style;
  if (style == 2 || style == 3) {
    ImU32 fill = 0xFF443C3Cu;
    // Red is the low byte here, so kind 0 is green, 1 red, 3 blue and the rest yellow; style 3
    // keeps the grey.
    if (style == 2) fill = kind == 0 ? 0xFF3CAA50u : kind == 1 ? 0xFF3232D2u : kind == 3 ? 0xFFD26E32u : 0xFF1EB4E6u;
    dl->AddCircleFilled(c, r, fill, 24);
    dl->AddCircle(c, r, 0xFF1A1414u, 24, line);
    const ImU32 text = style == 3 ? 0xFFF9F0EFu : kind == 2 ? 0xFF1E1E1Eu : 0xFFFFFFFFu;
    launcher_ui_draw_text_centered(dl, text, launcher_ui_pad_button_name(kind), c, 0.7f * g_ui_text_px);
    return d;
  }
  dl->AddCircleFilled(c, r, 0xFF221A1Au, 24);
  dl->AddCircle(c, r, 0xFFA49E9Eu, 24, line);
  const float m = 0.22f * d, t = std::max(2 * s, 1.5f);
  switch (kind) {
    case 0:
      dl->AddLine(ImVec2(c.x - m, c.y - m), ImVec2(c.x + m, c.y + m), 0xFFFFB08Fu, t);
      dl->AddLine(ImVec2(c.x + m, c.y - m), ImVec2(c.x - m, c.y + m), 0xFFFFB08Fu, t);
      break;
    case 1:
      dl->AddCircle(c, 1.15f * m, 0xFF7A7AFFu, 20, t);
      break;
    case 2:
      dl->AddTriangle(ImVec2(c.x, c.y - 1.2f * m), ImVec2(c.x + 1.2f * m, c.y + m), ImVec2(c.x - 1.2f * m, c.y + m),
                      0xFFA0E05Fu, t);
      break;
    default:
      dl->AddRect(ImVec2(c.x - m, c.y - m), ImVec2(c.x + m, c.y + m), 0xFFDCA0F3u, 0, 0, t);
      break;
  }
  return d;
}
