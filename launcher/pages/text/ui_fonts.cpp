#include "launcher/pages/text/ui_fonts.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "launcher/core/launcher_files.h"
#include "launcher/core/util/emoji.h"
#include "launcher/pages/text/emoji_glyph_source.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

constexpr ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x25B2, 0x25C0, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                     0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
constexpr ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
constexpr ImWchar kTitleSymbolRanges[] = {0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2700, 0x27BF, 0};

bool in_ranges(const ImWchar* ranges, ImWchar cp) {
  if (!ranges) return true;
  for (; ranges[0]; ranges += 2)
    if (cp >= ranges[0] && cp <= ranges[1]) return true;
  return false;
}

// ImGui 1.92 loads any glyph a font file holds, whatever the source's
// ranges say: this loader is the TrueType one limited to the ranges, so a
// merged font only supplies the code points it was merged for.
const ImFontLoader* ranged_loader() {
  static const ImFontLoader loader = [] {
    ImFontLoader l = *ImFontAtlasGetFontLoaderForStbTruetype();
    l.Name = "stb_truetype in ranges";
    l.FontSrcContainsGlyph = [](ImFontAtlas* atlas, ImFontConfig* src, ImWchar cp) {
      return in_ranges(src->GlyphRanges, cp) &&
             ImFontAtlasGetFontLoaderForStbTruetype()->FontSrcContainsGlyph(atlas, src, cp);
    };
    l.FontBakedLoadGlyph = [](ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* data, ImWchar cp,
                              ImFontGlyph* glyph, float* advance) {
      return in_ranges(src->GlyphRanges, cp) && ImFontAtlasGetFontLoaderForStbTruetype()->FontBakedLoadGlyph(
                                                    atlas, src, baked, data, cp, glyph, advance);
    };
    return l;
  }();
  return &loader;
}

// The font file's bytes in a buffer of ImGui's, which the atlas takes over;
// null when the path names no readable file. Read through the launcher's
// file reader, so a FIFO or a device in a font's place is no font, at once.
void* read_font(const char* path, int* size) {
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!path || !path[0] || !launcher_read_whole_file(path, &bytes, &length)) return nullptr;
  // Fewer bytes than any font file holds are none (and ImGui asserts on them).
  void* data = length > 100 && length <= size_t(INT_MAX) ? IM_ALLOC(length) : nullptr;
  if (data) memcpy(data, bytes, length);
  free(bytes);
  *size = int(length);
  return data;
}

// Null when the file cannot be read or holds no font.
ImFont* add_font(ImFontAtlas* atlas, const char* path, float size, int oversample, bool merge, bool snap,
                 const ImWchar* ranges) {
  int bytes = 0;
  void* data = read_font(path, &bytes);
  if (!data) return nullptr;
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = ImS8(oversample);
  cfg.MergeMode = merge;
  cfg.PixelSnapH = snap;
  cfg.Flags |= ImFontFlags_NoLoadError;
  cfg.FontLoader = ranged_loader();
  // The file's name, as ImGui gives a font loaded from a file.
  snprintf(cfg.Name, sizeof cfg.Name, "%s", launcher_file_name(path));
  return atlas->AddFontFromMemoryTTF(data, bytes, size, &cfg, ranges);
}

// Renders every row's bitmap for pixel size px (once per size), up to the
// byte limit.
void render_glyph_rows(int px) {
  if (px == g_emoji_px) return;
  g_emoji_px = px;
  uint64_t total = 0;
  for (LauncherEmojiGlyph& row : g_emoji_glyphs) {
    row.ready = false;
    row.pixels.clear();
    row.width = row.height = 0;
    if (total >= kLauncherEmojiByteLimit) continue;
    ValethEmojiBitmap bitmap{};
    if (!valeth_emoji_render(row.text.data(), row.text.size(), px, &bitmap)) continue;
    if (bitmap.pixels && bitmap.width > 0 && bitmap.height > 0) {
      row.width = bitmap.width;
      row.height = bitmap.height;
      row.pixels.assign(bitmap.pixels, bitmap.pixels + size_t(bitmap.width) * size_t(bitmap.height));
      row.ready = true;
      total += uint64_t(row.pixels.size() * sizeof(uint32_t));
    }
    valeth_emoji_free(&bitmap);
  }
  g_emoji_bytes = total;
}

// The glyph rows become one more source merged into the main font.
void add_glyph_source(ImFontAtlas* atlas, float size) {
  bool any = false;
  for (size_t i = 0; i < g_emoji_glyphs.size(); ++i) {
    LauncherEmojiGlyph& row = g_emoji_glyphs[i];
    row.codepoint = kLauncherEmojiGlyphBase + uint32_t(i);
    row.rect_id = row.ready ? int32_t(i) : -1;
    any |= row.ready;
  }
  if (!any) return;
  ImFontConfig cfg;
  cfg.MergeMode = true;
  cfg.SizePixels = size;
  cfg.FontLoader = launcher_emoji_glyph_loader();
  snprintf(cfg.Name, sizeof cfg.Name, "emoji glyphs");
  atlas->AddFont(&cfg);
}

ImVec4 v4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void apply_style(const LauncherTheme* th) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.FontSizeBase = th->font_size;
  style.WindowPadding = ImVec2(th->label_spacing, th->label_spacing);
  style.WindowRounding = style.ChildRounding = th->size_a;
  style.WindowBorderSize = style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  style.FramePadding = style.ItemSpacing = ImVec2(th->label_gap, th->item_gap);
  style.FrameRounding = style.GrabRounding = th->rounding;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = v4(th->info);
  c[ImGuiCol_TextDisabled] = v4(th->text_dim);
  c[ImGuiCol_WindowBg] = v4(th->backdrop);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = v4(th->card_fill);
  c[ImGuiCol_Border] = v4(th->border);
  c[ImGuiCol_FrameBg] = v4(th->frame);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = v4(th->frame_hover);
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.224f, 0.224f, 0.388f, 1.0f);
  c[ImGuiCol_ScrollbarBg] = v4(th->card_fill);
  c[ImGuiCol_ScrollbarGrab] = v4(th->border);
  c[ImGuiCol_ScrollbarGrabHovered] = v4(th->frame_hover);
  c[ImGuiCol_CheckMark] = v4(th->accent);
  c[ImGuiCol_Button] = v4(th->frame);
  c[ImGuiCol_ButtonHovered] = v4(th->frame_hover);
  c[ImGuiCol_ButtonActive] = v4(th->accent);
  c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = v4(th->frame_hover);
  c[ImGuiCol_HeaderActive] = v4(th->accent);
  c[ImGuiCol_Separator] = v4(th->border);
  c[ImGuiCol_TextLink] = v4(th->heading);
  c[ImGuiCol_NavCursor] = v4(th->focus);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.55f);
  ImGui::GetStyle() = style;
}

}  // namespace

void launcher_ui_init_emoji(const LauncherTheme* theme, const char* main_font, const char* japanese_font,
                            const char* symbol_font, const char* emoji_font, float scale) {
  (void)scale;  // baked at the framebuffer scale ImGui takes from the viewport
  const float S = theme->font_size;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();

  ImFont* main = add_font(atlas, main_font, S, 2, false, false, kMainRanges);
  if (!main) {
    ImFontConfig cfg;
    cfg.SizePixels = S;
    main = atlas->AddFontDefault(&cfg);
  }
  add_font(atlas, japanese_font, S, 2, true, false, atlas->GetGlyphRangesJapanese());
  add_font(atlas, symbol_font, S, 2, true, true, kSymbolRanges);
  add_font(atlas, emoji_font, S, 2, true, true, kEmojiRanges);

  render_glyph_rows(int(S + 0.5f));
  add_glyph_source(atlas, S);

  g_font_title = add_font(atlas, main_font, 56.0f, 1, false, false, kMainRanges);
  if (g_font_title) add_font(atlas, symbol_font, 56.0f, 1, true, false, kTitleSymbolRanges);
  ImGui::GetIO().FontDefault = main;

  g_fonts_dirty = false;
  static bool logged = false;
  if (!logged) {
    logged = true;
    fprintf(stderr, "[vui] color emoji backend: %s; flags: %s\n", valeth_emoji_backend_name(),
            valeth_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  apply_style(theme);
}
