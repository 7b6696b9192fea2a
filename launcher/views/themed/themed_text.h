// Outlined text of the themed views: the display font, letter spacing of
// 0.1 × size, a round outline of repeated glyphs and line breaking of its
// own, measured the same way it is drawn. A size of 0 or less means
// g_ui_text_px; null or empty texts draw nothing and measure (0, 0).
// Front-end thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/export.h"

using LauncherLineList = std::vector<std::pair<const char*, const char*>>;

// While set, every text gets the dark outline.
extern bool g_dark_outline;

// The display lines of text: newlines cut paragraphs, wider paragraphs
// break greedily between words (spaces only), a word wider than the width
// standing alone. A wrap width of 0 or less keeps paragraphs whole.
PSX_API void launcher_ui_wrap_lines(const char* text, float size, float wrap_width, LauncherLineList* out);
PSX_API ImVec2 launcher_ui_themed_text_size(const char* text, float size);
PSX_API ImVec2 launcher_ui_themed_text_size_wrapped(const char* text, float size, float wrap_width);
PSX_API void launcher_ui_themed_text(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 pos, float size,
                                     float alpha);
PSX_API void launcher_ui_themed_text_wrapped(ImDrawList* dl, ImU32 colour, const char* text, ImVec2 pos, float size,
                                             float wrap_width, float alpha);
PSX_API void launcher_ui_themed_text_light(ImDrawList* dl, const char* text, ImVec2 pos, float size,
                                           float wrap_width, float alpha);
// Drawn so the widest line ends at right_x.
PSX_API void launcher_ui_themed_text_right(ImDrawList* dl, ImU32 colour, const char* text, float right_x, float top_y,
                                           float size, float alpha);
// A seam for tests: while set, every themed text drawn is reported with
// its position, size, colour, alpha and the clip rectangle it is drawn in.
using LauncherThemedTextObserver = void (*)(const char* text, ImVec2 pos, float size, ImU32 colour, float alpha,
                                            ImVec2 clip_min, ImVec2 clip_max);
PSX_API void launcher_ui_set_themed_text_observer(LauncherThemedTextObserver observer);
// The outline radius at a size: max(1, round(size / 12)).
PSX_API int launcher_ui_outline_radius(float size);

struct LauncherTextContext {
  ImDrawList* dl = nullptr;
  ImVec2 cursor{0, 0};  // advanced by launcher_ui_paragraph
  float size = 0.0f;
  float wrap_width = 0.0f;
  float alpha = 1.0f;
};
// One line in light text within ctx.wrap_width (the maximum width): it
// shrinks to no less than 80 % of ctx.size, then loses whole characters
// before "…".
// The text and size launcher_ui_fit_text draws: size shrunk to fit (at
// least 0.8 × size), then the text cut after a whole character with "…".
PSX_API std::string launcher_ui_fit_label(const char* text, float size, float max_width, float* out_size);
PSX_API void launcher_ui_fit_text(const LauncherTextContext& ctx, const char* text, ImVec2 pos);
// Wrapped text at the cursor at factor × ctx.size; the cursor moves below
// it by 8 × g_ui_scale. Returns the measured size.
PSX_API ImVec2 launcher_ui_paragraph(LauncherTextContext* ctx, const char* text, ImU32 colour, float factor);
