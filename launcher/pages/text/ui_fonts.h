// The front-end's font atlas and ImGui style, rebuilt from the theme when
// the front-end starts, when the scale changes and when a view asks: the
// main font with the Japanese, symbol and emoji fonts and the emoji glyph
// table merged into it, the 56-pixel title font (g_font_title), and the
// theme's colours and metrics as the ImGui style. Front-end thread, between
// frames, with the launcher window's GL context current.
#pragma once

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Paths may be null or empty (that font is left out). scale is the display
// scale the atlas is built for: ImGui bakes at the framebuffer scale the
// front-end sets to it, so the fonts take it from there. Without a loadable
// main font the atlas holds ImGui's built-in font and no title font.
PSX_API void launcher_ui_init_emoji(const LauncherTheme* theme, const char* main_font, const char* japanese_font,
                                    const char* symbol_font, const char* emoji_font, float scale);
