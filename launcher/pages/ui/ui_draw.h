// Drawing primitives of the launcher's pages and themed views, on the
// current ImGui window's draw list (or the one given): check marks, a
// read-only themed field, the start arrow, two frames, the tile button,
// fitted images, a pointer marker and a shaded disc. Front-end thread,
// inside an ImGui frame; no state. Sizes scale with g_ui_scale (s).
#pragma once

#include <imgui.h>
#include <stddef.h>

#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// A green tick (true) or a warning-coloured cross, one line high.
PSX_API void launcher_ui_draw_check_mark(bool state, const LauncherTheme* theme);
// A read-only text field (select and copy only) in the theme's colours.
PSX_API bool launcher_ui_input_text_themed(const char* label, char* buffer, size_t size, const LauncherTheme* theme);
PSX_API void launcher_ui_draw_play_arrow(ImDrawList* dl, ImVec2 left_centre);
PSX_API void launcher_ui_draw_play_arrow_alpha(ImDrawList* dl, ImVec2 left_centre, float alpha);
PSX_API void launcher_ui_draw_frame_light(ImDrawList* dl, ImVec2 min, ImVec2 max);
PSX_API void launcher_ui_draw_focus_frame(ImDrawList* dl, bool selected, ImVec2 min, ImVec2 max, float alpha);
// An accent tile with a centred label (and start arrow); true when clicked
// while enabled. Reachable by keyboard and gamepad navigation.
PSX_API bool launcher_ui_tile_button(const char* id, const char* label, bool enabled, bool with_arrow, ImVec2 size);
// The texture scaled to fit and centred in the box; nothing for no texture.
PSX_API void launcher_ui_draw_image_fit(ImDrawList* dl, const LauncherTexture& texture, bool highlighted, ImVec2 box_min,
                                        ImVec2 box_size, float alpha);
// An image item scaled to fit (max_w, max_h), centred in avail_w; an
// invisible item of the full size for no texture.
PSX_API void launcher_ui_image_centered(const LauncherTexture& texture, float max_w, float max_h, float avail_w);
PSX_API void launcher_ui_draw_pointer(ImDrawList* dl, ImVec2 tip, float size);
// A shaded sphere-like disc (dark grey, or red) with a highlight.
PSX_API void launcher_ui_draw_gradient_disc(ImDrawList* dl, bool red, ImVec2 centre, float radius, float alpha);

// The ImGui texture reference of a GL texture name.
// Puts the cursor at p (screen coordinates) through an empty item, so the
// window grows to it and the next item starts exactly there.
inline void launcher_ui_cursor_to(ImVec2 p) {
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y - ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 0));
}
inline ImTextureRef launcher_ui_texture_ref(uint32_t gl_id) { return ImTextureRef(ImTextureID(gl_id)); }
