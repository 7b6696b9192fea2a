/*
 * Breaks text into lines, measures it and draws it character by character. The drawing entry
 * points all end in draw_text, which reports to the observer, wraps the text and hands the lines
 * to draw_lines; the size functions run the same wrapping, so a caller can measure first and draw
 * later with the same breaks. A line is a pair of pointers into the caller's text, not a copy, so
 * that text must stay alive and unchanged while the line list is in use. The fit functions shrink
 * a label and then cut it, measuring after each step.
 */
#include "launcher/views/themed/themed_text.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "launcher/pages/text/ui_display_text.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

bool g_dark_outline = false;

namespace {

constexpr ImU32 k_light = IM_COL32(239, 240, 249, 255);
constexpr ImU32 k_dim = IM_COL32(158, 158, 164, 255);
constexpr float k_line_step = 1.32f;

float size_or_default(float size) { return size > 0.0f ? size : g_ui_text_px; }
ImFont* display_font() { return g_font_title ? g_font_title : ImGui::GetFont(); }
float width_of(const char* b, const char* e, float size) { return b == e ? 0.0f : launcher_ui_text_width(b, e, size); }

// Only the low eight bits of a are kept, so an alpha of 256 would wrap to 0.
ImU32 with_alpha(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | (ImU32(a & 0xFF) << IM_COL32_A_SHIFT); }

// g_dark_outline wins over the other cases. The dim outline needs fill to equal k_dim in all four
// channels, alpha included. The outline's own alpha comes from the text's alpha alone, not from
// the one inside fill.
ImU32 outline_colour(ImU32 fill, bool dim_case, float alpha) {
  const int a = int(alpha * 255.0f);
  if (g_dark_outline) return IM_COL32(8, 8, 8, a);
  if (dim_case && fill == k_dim) return IM_COL32(34, 32, 44, a);
  return IM_COL32(49, 33, 132, a);
}

ImVec2 measure_lines(const LauncherLineList& lines, float size) {
  if (lines.empty()) return ImVec2(0, 0);
  float w = 0.0f;
  for (const auto& l : lines) w = std::max(w, width_of(l.first, l.second, size));
  // The last line adds its bare size, not a full step: three lines at size 20 are 20 + 2 * 26.4 =
  // 72.8 high.
  return ImVec2(w, size + float(lines.size() - 1) * k_line_step * size);
}

void draw_lines(ImDrawList* dl, const LauncherLineList& lines, ImVec2 pos, float size, ImU32 fill, ImU32 outline) {
  ImFont* font = display_font();
  if (!dl || !font) return;
  // Advances are read at the font's LegacySize and scaled to the wanted size.
  ImFontBaked* baked = font->GetFontBaked(font->LegacySize);
  const float scale = size / font->LegacySize;
  const float spacing = 0.1f * size;
  const int r = launcher_ui_outline_radius(size);
  float y = float(int(pos.y + 0.5f));
  for (const auto& line : lines) {
    float x = pos.x;
    for (const char* p = line.first; p < line.second;) {
      uint32_t cp;
      const char* next = launcher_ui_utf8_next(p, &cp);
      if (cp != ' ') {
        // Only the drawing position is rounded to a whole pixel; x keeps its fraction, so rounding
        // errors do not add up along the line.
        const ImVec2 at(float(int(x + 0.5f)), y);
        // Stamps the character over a disc of offsets before the fill covers the middle. At r = 1
        // all eight neighbours pass; at r = 2 the limit is 6, which drops the four corners (4 + 4
        // = 8).
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= r * (r + 1))
              dl->AddText(font, size, ImVec2(at.x + float(dx), at.y + float(dy)), outline, p, next);
        dl->AddText(font, size, at, fill, p, next);
      }
      // Spaces draw nothing but still advance. Code points above 0xFFFF, the emoji ones included,
      // take the advance of '?', since ImWchar may be only 16 bits wide.
      x += baked->GetCharAdvance(ImWchar(cp > 0xFFFF ? '?' : cp)) * scale + spacing;
      p = next;
    }
    y += k_line_step * size;
  }
}

LauncherThemedTextObserver s_observer = nullptr;

void draw_text(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 pos, float size, float wrap, float alpha,
               bool dim_case) {
  if (!text || !*text) return;
  size = size_or_default(size);
  if (s_observer) s_observer(text, pos, size, colour, alpha, dl->GetClipRectMin(), dl->GetClipRectMax());
  LauncherLineList lines;
  launcher_ui_wrap_lines(text, size, wrap, &lines);
  const int fill_a = int(alpha * float((colour >> IM_COL32_A_SHIFT) & 0xFF));
  // The outline is chosen from the unfaded colour; the faded one would no longer match k_dim.
  draw_lines(dl, lines, pos, size, with_alpha(colour, fill_a), outline_colour(colour, dim_case, alpha));
}

}  // namespace

int launcher_ui_outline_radius(float size) { return std::max(1, int(size / 12.0f + 0.5f)); }

void launcher_ui_wrap_lines(const char* text, float size, float wrap_width, LauncherLineList* out) {
  out->clear();
  if (!text || !*text) return;
  size = size_or_default(size);
  const char* para = text;
  for (;;) {
    const char* end = strchr(para, '\n');
    if (!end) end = para + strlen(para);
    // A paragraph that fits is kept whole, with its leading and trailing spaces. An empty one has
    // width 0 and becomes an empty line.
    if (wrap_width <= 0.0f || width_of(para, end, size) <= wrap_width) {
      out->emplace_back(para, end);
    } else {
      const char* p = para;
      while (p < end) {
        const char* line = p;
        const char* line_end = p;
        bool first = true;
        for (;;) {
          const char* w = line_end;
          while (w < end && *w == ' ') ++w;
          if (w >= end) break;
          const char* we = w;
          while (we < end && *we != ' ') ++we;
          // The first word is taken whatever its width, so each pass moves p forward and the loop
          // ends. The width runs from the line's start to the word's end, spaces between included.
          if (!first && width_of(line, we, size) > wrap_width) break;
          line_end = we;
          first = false;
        }
        out->emplace_back(line, line_end);
        // Spaces at a break belong to neither line.
        p = line_end;
        while (p < end && *p == ' ') ++p;
      }
    }
    if (!*end) break;
    para = end + 1;
    if (!*para) {  // a closing newline leaves an empty last line
      out->emplace_back(para, para);
      break;
    }
  }
}

ImVec2 launcher_ui_themed_text_size(const char* text, float size) {
  return launcher_ui_themed_text_size_wrapped(text, size, 0.0f);
}

ImVec2 launcher_ui_themed_text_size_wrapped(const char* text, float size, float wrap_width) {
  if (!text || !*text) return ImVec2(0, 0);
  size = size_or_default(size);
  LauncherLineList lines;
  launcher_ui_wrap_lines(text, size, wrap_width, &lines);
  return measure_lines(lines, size);
}

void launcher_ui_set_themed_text_observer(LauncherThemedTextObserver observer) { s_observer = observer; }

void launcher_ui_themed_text(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 pos, float size, float alpha) {
  draw_text(dl, colour, text, pos, size, 0.0f, alpha, true);
}

void launcher_ui_themed_text_wrapped(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 pos, float size,
                                     float wrap_width, float alpha) {
  draw_text(dl, colour, text, pos, size, wrap_width, alpha, true);
}

void launcher_ui_themed_text_light(ImDrawList* dl, const char* text, ImVec2 pos, float size, float wrap_width,
                                   float alpha) {
  draw_text(dl, k_light, text, pos, size, wrap_width, alpha, false);
}

void launcher_ui_themed_text_right(ImDrawList* dl, ImU32 colour, const char* text, float right_x, float top_y,
                                   float size, float alpha) {
  const float w = launcher_ui_themed_text_size(text, size).x;
  launcher_ui_themed_text(dl, colour, text, ImVec2(right_x - w, top_y), size, alpha);
}

std::string launcher_ui_fit_label(const char* text, float base, float max_w, float* out_size) {
  base = size_or_default(base);
  float size = base;
  std::string shown = text ? text : "";
  const float w = launcher_ui_themed_text_size(text, size).x;
  if (w > max_w) {
    // With base 20 and a limit of 100, a width of 110 gives size 18.2; a width of 200 would need
    // 10, stops at 16 and goes on to the cut.
    size = std::max(base * max_w / w, 0.8f * base);
    // Rounding of the scaled width is no reason to cut.
    if (launcher_ui_themed_text_size(text, size).x > max_w + 0.01f) {
      // Drop whole characters from the end until the rest and "…" fit.
      while (shown.size() > 1 && launcher_ui_themed_text_size((shown + "…").c_str(), size).x > max_w) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so resize drops
        // the whole character.
        size_t n = shown.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(shown[n]) & 0xC0) == 0x80) --n;
        if (n == 0) break;  // the first character stays whole
        shown.resize(n);
      }
      shown += "…";
    }
  }
  if (out_size) *out_size = size;
  return shown;
}

void launcher_ui_fit_text(const LauncherTextContext& ctx, const char* text, ImVec2 pos) {
  if (!text || !*text) return;
  const float base = size_or_default(ctx.size);
  float size = base;
  const std::string shown = launcher_ui_fit_label(text, base, ctx.wrap_width, &size);
  // A shrunk label moves down by 0.7 of the size it lost: from 20 to 16 that is 2.8 pixels. It
  // already fits, so no wrap width is passed.
  launcher_ui_themed_text_light(ctx.dl, shown.c_str(), ImVec2(pos.x, pos.y + (base - size) * 0.7f), size, 0.0f,
                                ctx.alpha);
}

ImVec2 launcher_ui_paragraph(LauncherTextContext* ctx, const char* text, ImU32 colour, float factor) {
  const float size = factor * size_or_default(ctx->size);
  launcher_ui_themed_text_wrapped(ctx->dl, colour, text, ctx->cursor, size, ctx->wrap_width, 1.0f);
  // Must use the size and wrap width of the drawing above, or the cursor would not land below the
  // text. An empty text still moves the cursor by the gap.
  const ImVec2 measured = launcher_ui_themed_text_size_wrapped(text, size, ctx->wrap_width);
  ctx->cursor.y += measured.y + 8.0f * g_ui_scale;
  return measured;
}
