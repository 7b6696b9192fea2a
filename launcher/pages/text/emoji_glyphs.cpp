// The emoji glyph table and the font source that serves it. A glyph row's
// bitmap is rendered once per pixel size; the source hands it to the atlas
// scaled to whatever size ImGui bakes the main font at (the title size, the
// themed text size, any framebuffer density), so an emoji never goes
// missing at a size other than the font's own.
#include "launcher/pages/text/emoji_glyphs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "launcher/pages/text/emoji_glyph_source.h"

std::vector<LauncherEmojiGlyph> g_emoji_glyphs;
int g_emoji_px = 0;

namespace {

const LauncherEmojiGlyph* served_row(ImWchar cp) {
  if (cp < kLauncherEmojiGlyphBase) return nullptr;
  const size_t row = size_t(cp - kLauncherEmojiGlyphBase);
  if (row >= g_emoji_glyphs.size()) return nullptr;
  const LauncherEmojiGlyph& g = g_emoji_glyphs[row];
  return g.ready && g.rect_id >= 0 && g.width > 0 && g.height > 0 ? &g : nullptr;
}

bool contains_glyph(ImFontAtlas*, ImFontConfig*, ImWchar cp) { return served_row(cp) != nullptr; }

// At the source's own size S a glyph is the bitmap's size, advances its
// width + 1 and sits (S - height) / 2 below the line top; other baked sizes
// scale all of it. Pixels are sampled to the baked density.
bool load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void*, ImWchar cp, ImFontGlyph* out,
                float* out_advance) {
  const LauncherEmojiGlyph* row = served_row(cp);
  if (!row) return false;
  const float size = src->SizePixels > 0 ? src->SizePixels : baked->Size;
  const float f = baked->Size / size;
  const float advance = float(row->width + 1) * f;
  if (out_advance) {
    *out_advance = advance;
    return true;
  }
  const float density = src->RasterizerDensity * baked->RasterizerDensity;
  const int pw = std::max(1, int(std::lround(float(row->width) * f * density)));
  const int ph = std::max(1, int(std::lround(float(row->height) * f * density)));
  const ImFontAtlasRectId pack = ImFontAtlasPackAddRect(atlas, pw, ph);
  if (pack == ImFontAtlasRectId_Invalid) return false;
  ImTextureRect* r = ImFontAtlasPackGetRect(atlas, pack);
  std::vector<uint32_t> pixels(size_t(pw) * size_t(ph));
  for (int y = 0; y < ph; ++y) {
    const int sy = std::min(row->height - 1, y * row->height / ph);
    for (int x = 0; x < pw; ++x) {
      const int sx = std::min(row->width - 1, x * row->width / pw);
      pixels[size_t(y) * size_t(pw) + size_t(x)] = row->pixels[size_t(sy) * size_t(row->width) + size_t(sx)];
    }
  }
  out->Codepoint = cp;
  out->AdvanceX = advance;
  out->X0 = 0.0f;
  out->Y0 = (size - float(row->height)) * 0.5f * f;
  out->X1 = float(row->width) * f;
  out->Y1 = out->Y0 + float(row->height) * f;
  out->Visible = true;
  out->Colored = true;
  out->PackId = pack;
  ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out, r, reinterpret_cast<const unsigned char*>(pixels.data()),
                                     ImTextureFormat_RGBA32, pw * 4);
  return true;
}

}  // namespace

const ImFontLoader* launcher_emoji_glyph_loader() {
  static const ImFontLoader loader = [] {
    ImFontLoader l;
    l.Name = "launcher emoji glyphs";
    l.FontSrcContainsGlyph = contains_glyph;
    l.FontBakedLoadGlyph = load_glyph;
    return l;
  }();
  return &loader;
}
