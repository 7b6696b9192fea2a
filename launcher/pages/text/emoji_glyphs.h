// The front-end's emoji glyph table: row i stands for the private-use code
// point U+F0000 + i, so texts can carry an emoji as one glyph of the main
// font. Rows are added by the text registry; the font set-up renders their
// bitmaps and serves them to the font atlas at every baked size.
// Front-end thread only.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/core/export.h"

constexpr uint32_t kLauncherEmojiGlyphBase = 0xF0000;
// The bitmap bytes the glyph table may hold in all.
constexpr uint64_t kLauncherEmojiByteLimit = 8u << 20;

struct LauncherEmojiGlyph {
  std::string text;               // the emoji's own UTF-8 text
  uint32_t codepoint = 0;         // U+F0000 + row
  int32_t width = 0, height = 0;  // of the rendered bitmap
  std::vector<uint32_t> pixels;   // RGBA, row after row
  bool ready = false;             // the bitmap is rendered
  int32_t rect_id = -1;           // the glyph the main font serves, -1 none
};

extern std::vector<LauncherEmojiGlyph> g_emoji_glyphs;
// The pixel size the bitmaps were rendered at (0: never).
extern int g_emoji_px;
