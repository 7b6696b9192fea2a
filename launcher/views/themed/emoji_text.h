// Colour emoji in the front-end's text. Names, chat lines and lobby labels
// pass through launcher_ui_emoji_substitute, which turns each emoji
// sequence into one private-use code point (U+F0000 + its row of the glyph
// table) whose bitmap the font builder places in the atlas. A sequence is
// rendered once per font size and remembered, rendered or not; the table
// is bounded in rows and pixel bytes. On this platform only flags of the
// flag sheet render: every other emoji stays as its own text.
// Front-end thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>

#include "launcher/core/launcher_theme.h"
#include "launcher/pages/text/emoji_glyphs.h"
#include "runtime/core/export.h"

struct ImGuiInputTextCallbackData;

// Emoji text to its row of g_emoji_glyphs (emoji_glyphs.h).
extern std::unordered_map<std::string, int> g_emoji_lookup;
// Bytes of all rendered bitmaps of the table.
extern uint64_t g_emoji_bytes;

constexpr size_t kLauncherEmojiRowLimit = 1024;

// Copies text into out (at most capacity - 1 bytes, whole UTF-8 characters,
// always terminated) with each emoji sequence replaced by its code point
// once the fonts are built and its bitmap rendered.
PSX_API void launcher_ui_emoji_substitute(const char* text, char* out, size_t capacity);
// The country's flag for a two-letter code (either case), continuing on
// the same line; "[XY]" in the dim colour when no flag can be drawn;
// nothing when the code is not two letters.
PSX_API void launcher_ui_country_flag(const LauncherTheme* theme, const char* code);
// ImGui input callback keeping a field's emoji substituted as it is edited.
PSX_API int launcher_ui_emoji_input_callback(ImGuiInputTextCallbackData* data);
// Re-substitutes the field's text, the cursor kept after the same
// characters and nothing selected.
PSX_API void launcher_ui_emoji_input_rewrite(ImGuiInputTextCallbackData* data);
// Empties the glyph table and its lookup (the font builder re-renders
// nothing afterwards).
PSX_API void launcher_ui_emoji_forget();
