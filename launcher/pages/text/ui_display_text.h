// Display text of the themed views: letter-spaced width, the ink box of a
// text, text centred on its ink, key caps and gamepad face-button glyphs.
// They draw with the display font (g_font_title, else the current ImGui
// font) on a given draw list and keep no state. Front-end thread, inside
// an ImGui frame.
#pragma once

#include <imgui.h>

#include "runtime/core/export.h"

// Width of [begin, end) at size, up to a newline or NUL, with 0.1 × size
// between letters; 0 for no letters.
PSX_API float launcher_ui_text_width(const char* begin, const char* end, float size);
// The ink box of the text at size; (0, 0) to (0, 0) when nothing is visible.
PSX_API void launcher_ui_text_bounds(const char* text, ImVec2* min, ImVec2* max, float size);
PSX_API void launcher_ui_draw_text_centered(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 centre, float size);
// A key cap with the text at its top-left point; returns its width (and
// draws nothing without a draw list).
PSX_API float launcher_ui_draw_keycap(ImDrawList* dl, const char* text, ImVec2 at);
// Face button kind 0 Cross, 1 Circle, 2 Triangle, 3 Square in the current
// prompt style; returns its width (nothing drawn without a draw list).
PSX_API float launcher_ui_draw_pad_button(ImDrawList* dl, int kind, ImVec2 at);
