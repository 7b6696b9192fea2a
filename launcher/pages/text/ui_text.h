// Text routines the launcher's pages and themed views share: UTF-8
// decoding, case-insensitive search, shortening to a width, the emoji text
// behind private-use glyphs, names of controller buttons and pad bindings,
// and row labels and section headers. Front-end thread, inside an ImGui
// frame where a width or a draw is involved; no state of their own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Decodes one character at p into *cp and returns the position after it.
// A bad lead byte or a sequence cut by the NUL gives '?' and one byte.
PSX_API const char* launcher_ui_utf8_next(const char* p, uint32_t* cp);
// Per channel a × (1 − t) + b × t, rounded; alpha always 0xFF. Colours are
// packed ImGui colours (red in the low byte).
PSX_API uint32_t launcher_ui_lerp_colour(uint32_t a, uint32_t b, float t);
// word occurs in text, bytes compared with bit 0x20 set (null text: false).
PSX_API bool launcher_ui_contains_nocase(const char* text, const char* word);
// word occurs in text, only A-Z folded to a-z.
PSX_API bool launcher_ui_find_nocase(const char* text, const char* word);
// The text, or "…" and its shortest tail that fits max_width in the current
// font; a tail always starts on a character boundary.
PSX_API void launcher_ui_ellipsize_left(const char* text, char* out, size_t out_size, float max_width);
// Copies text (at most 1023 bytes, never splitting a character) with every
// private-use glyph U+F0000 + i of the emoji table replaced by its emoji.
PSX_API void launcher_ui_expand_icon_glyphs(const char* text, char out[1024]);

// Prompt kinds: 0 Cross (confirm), 1 Circle (back), 2 Triangle, 3 Square,
// 4 START, 5 L1, 6 R1; the name follows the prompt style. Other kinds: "".
PSX_API const char* launcher_ui_pad_button_name(int kind);
// SDL's name of a gamepad button in the launcher's words ("select", "l3",
// "r3", "l1", "r1" for back and the sticks and shoulders; "button" unnamed).
PSX_API const char* launcher_ui_gamepad_button_short_name(int button);
// The text of a pad binding code (1..99 button + 1, 100..999 axis
// direction, 1000 + a chord's mask; otherwise "(unbound)"); out holds 48.
PSX_API void launcher_ui_pad_binding_text(int code, char* out);

// A settings row's label in the label colour; the cursor ends at the value
// column, value_width from the right edge (at least the theme's gap).
PSX_API void launcher_ui_row_label(const char* label, const LauncherTheme* theme, float value_width);
// A label followed on the same line by the theme's label gap.
PSX_API void launcher_ui_row_label_inline(const char* label, const LauncherTheme* theme);
// A heading bar and a letter-spaced title in the heading colour.
PSX_API void launcher_ui_section_header(const char* title);

// A theme colour as an ImGui packed colour, its alpha scaled by alpha.
PSX_API uint32_t launcher_ui_theme_u32(const LauncherColor& colour, float alpha = 1.0f);
