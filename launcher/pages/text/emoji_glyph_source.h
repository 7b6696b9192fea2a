// The font loader behind the emoji glyph table (emoji_glyphs.h): it serves
// code point U+F0000 + i from row i when the row is ready and registered
// (rect_id set), at every baked size. For the font set-up only.
#pragma once

struct ImFontLoader;

const ImFontLoader* launcher_emoji_glyph_loader();
