/*
 * Paints the launcher's shapes by layering ImGui draw-list calls from back to front, so the order
 * of the calls is part of each picture. The check mark, text field, tile button and centred image
 * are laid out as items and move the window's cursor; the other functions paint at the coordinates
 * they are given and leave the layout alone. The light and focus frames share one body, and most
 * fading goes through one helper that replaces a colour's alpha byte. Colour literals hold alpha
 * in the top byte and red in the lowest.
 */
#include "launcher/pages/ui/ui_draw.h"

#include <imgui_internal.h>

#include <algorithm>

#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// A packed colour's RGB with alpha byte truncate(a × k).
ImU32 with_alpha(ImU32 rgb, float a, float k) { return (rgb & 0x00FFFFFFu) | (ImU32(a * k) & 0xFF) << 24; }

// Moves both coordinates the same way, so a rectangle grows by d on every side with grow(min, -d)
// and grow(max, d), and shrinks with the signs swapped.
ImVec2 grow(ImVec2 v, float d) { return ImVec2(v.x + d, v.y + d); }

struct FrameMetrics {
  // Corner radius, width of the outer outline and base width of the thin lines, in pixels after
  // scaling.
  float r, w, t;
};

FrameMetrics frame_metrics() {
  const float s = g_ui_scale;
  // The floors keep lines visible at small scales: scale 1 gives 6, 6 and 1.8, while 0.4 gives a
  // radius of 2.4 but widths held at 3 and 1.
  return {6.0f * s, std::max(3.0f, 6.0f * s), std::max(1.0f, 1.8f * s)};
}

// The light frame's fill and three outlines, each with its own colour.
void frame_body(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 fill, ImU32 outer, ImU32 glow, ImU32 inner) {
  const FrameMetrics m = frame_metrics();
  dl->AddRectFilled(min, max, fill, m.r);
  // Strokes are centred on their path, so moving it in by half the outer width keeps the whole
  // outline within min..max.
  const ImVec2 a = grow(min, m.w * 0.5f), b = grow(max, -m.w * 0.5f);
  dl->AddRect(a, b, outer, m.r, 0, m.w);
  // The three outlines share one path and get narrower, 6, 3.96 and 1.8 pixels at scale 1, so each
  // leaves the edges of the one before showing. In the reverse order the widest would cover the
  // others.
  dl->AddRect(a, b, glow, m.r, 0, 2.2f * m.t);
  dl->AddRect(a, b, inner, m.r, 0, m.t);
}

}  // namespace

void launcher_ui_draw_check_mark(bool state, const LauncherTheme* theme) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float m = p.y + 0.5f * h;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (state) {
    const ImU32 c = launcher_ui_theme_u32(theme->success);
    // Points are fractions of the line height, and y grows downwards. For a 20-pixel line the tick
    // starts 3.2 in at mid-height, turns at 8 across and 5.2 below the middle, and ends at 16.8
    // across and 5.2 above it.
    const ImVec2 knee(p.x + 0.40f * h, m + 0.26f * h);
    dl->AddLine(ImVec2(p.x + 0.16f * h, m), knee, c, 2.0f);
    dl->AddLine(knee, ImVec2(p.x + 0.84f * h, m - 0.26f * h), c, 2.0f);
  } else {
    const ImU32 c = launcher_ui_theme_u32(theme->warning);
    dl->AddLine(ImVec2(p.x + 0.22f * h, m - 0.24f * h), ImVec2(p.x + 0.78f * h, m + 0.24f * h), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.22f * h, m + 0.24f * h), ImVec2(p.x + 0.78f * h, m - 0.24f * h), c, 2.0f);
  }
  // Draw-list calls take no layout space, so this reserves the square; without it the next item
  // would overlap the mark.
  ImGui::Dummy(ImVec2(h, h));
}

bool launcher_ui_input_text_themed(const char* label, char* buffer, size_t size, const LauncherTheme* theme) {
  const LauncherColor f = theme->frame;
  // One dimmed colour serves the normal, hovered and active states, so the field does not light up
  // like an editable one.
  const ImVec4 dim(f.r * 0.65f, f.g * 0.65f, f.b * 0.65f, f.a);
  const LauncherColor l = theme->text_dim;
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(l.r, l.g, l.b, l.a));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
  const bool result = ImGui::InputText(label, buffer, size, ImGuiInputTextFlags_ReadOnly);
  // Must match the four pushes above, or the colours would leak into later widgets.
  ImGui::PopStyleColor(4);
  return result;
}

void launcher_ui_draw_play_arrow_alpha(ImDrawList* dl, ImVec2 c, float alpha) {
  // The rim is a larger triangle painted first. At scale 1, f is 1.2: the inner arrow reaches 11
  // right of c and 7 above and below it, the rim 12.8 and 8.2. c is the middle of the arrow's left
  // edge.
  const float s = g_ui_scale, f = std::max(1.0f, 1.2f * s);
  dl->AddTriangleFilled(ImVec2(c.x - f, c.y - 7 * s - f), ImVec2(c.x + 11 * s + 1.5f * f, c.y),
                        ImVec2(c.x - f, c.y + 7 * s + f), with_alpha(0xFF842131u, alpha, 255.0f));
  dl->AddTriangleFilled(ImVec2(c.x, c.y - 7 * s), ImVec2(c.x + 11 * s, c.y), ImVec2(c.x, c.y + 7 * s),
                        with_alpha(0xFF0001FDu, alpha, 255.0f));
}

// Same geometry and colours as the alpha form at alpha 1, so a change of shape has to be made in
// both.
void launcher_ui_draw_play_arrow(ImDrawList* dl, ImVec2 c) {
  const float s = g_ui_scale, f = std::max(1.0f, 1.2f * s);
  dl->AddTriangleFilled(ImVec2(c.x - f, c.y - 7 * s - f), ImVec2(c.x + 11 * s + 1.5f * f, c.y),
                        ImVec2(c.x - f, c.y + 7 * s + f), 0xFF842131u);
  dl->AddTriangleFilled(ImVec2(c.x, c.y - 7 * s), ImVec2(c.x + 11 * s, c.y), ImVec2(c.x, c.y + 7 * s), 0xFF0001FDu);
}

void launcher_ui_draw_frame_light(ImDrawList* dl, ImVec2 min, ImVec2 max) {
  // These alpha bytes, 240, 255, 110 and 255, are the ones the focus frame uses, so this equals an
  // unselected focus frame at alpha 1.
  frame_body(dl, min, max, 0xF0313131u, 0xFF633939u, 0x6ED6C8C8u, 0xFFEFEFEFu);
}

void launcher_ui_draw_focus_frame(ImDrawList* dl, bool selected, ImVec2 min, ImVec2 max, float a) {
  const FrameMetrics m = frame_metrics();
  const float s = g_ui_scale;
  if (selected) {
    // The glow lies outside the frame. At scale 1 this stroke covers 2 to 8 pixels beyond the
    // edge, and the next, brighter one 2 to 4 on top of it. Corner radii grow with the distance,
    // so the curves stay parallel to the frame's. With a = 0.5 the alpha byte here is 40.
    dl->AddRect(grow(min, -5 * s), grow(max, 5 * s), with_alpha(0x0001FDu, a, 80.0f), 5 * s + m.r, 0, m.r);
    dl->AddRect(grow(min, -3 * s), grow(max, 3 * s), with_alpha(0x141EFDu, a, 220.0f), 3 * s + m.r, 0,
                std::max(2 * s, 1.5f));
  }
  frame_body(dl, min, max, with_alpha(0x313131u, a, 240.0f), with_alpha(0x633939u, a, 255.0f),
             with_alpha(0xD6C8C8u, a, 110.0f), with_alpha(0xEFEFEFu, a, 255.0f));
}

bool launcher_ui_tile_button(const char* id, const char* label, bool enabled, bool with_arrow, ImVec2 size) {
  const LauncherTheme* th = launcher_ui_theme();
  const float R = th->rounding;
  const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + size.x, min.y + size.y);
  if (!enabled) ImGui::BeginDisabled();
  // An invisible button is skipped by keyboard and gamepad navigation unless EnableNav is given.
  // The hover and focus queries below refer to the last item, so they must come before any other
  // item is submitted.
  const bool clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_EnableNav);
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float g = hovered ? 0.16f : 0.1f;
  // Paints the largest and faintest layer first. At g = 0.1 the layers run from 12 pixels out at
  // alpha 0.017 to 2 pixels out at 0.1, and their overlap makes the glow build up towards the
  // tile.
  for (int n = 6; n >= 1; --n)
    dl->AddRectFilled(grow(min, -2.0f * n), grow(max, 2.0f * n),
                      launcher_ui_theme_u32(th->accent, float(7 - n) * g / 6.0f), R + 2.0f * n);
  dl->AddRectFilled(min, max, launcher_ui_theme_u32(th->accent_dim), R);
  dl->PushClipRect(min, max, true);
  const ImU32 top = launcher_ui_theme_u32(th->accent), bottom = launcher_ui_theme_u32(th->accent_dim);
  // Corner colours go clockwise from the upper left, so this order makes a vertical gradient from
  // accent to accent_dim.
  dl->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
  dl->PopClipRect();
  dl->AddRect(min, max, launcher_ui_theme_u32(th->accent, hovered ? 0.9f : 0.5f), R, 0, 1.0f);
  if (focused) dl->AddRect(grow(min, -2), grow(max, 2), launcher_ui_theme_u32(th->focus), R + 2, 0, th->focus_width);
  // Leaves out any part of the label after "##", as the drawing below does with
  // FindRenderedTextEnd, so the measured and the drawn text agree.
  const float tw = ImGui::CalcTextSize(label, nullptr, true).x, h = ImGui::GetTextLineHeight();
  // The arrow takes 11 pixels plus a gap of 10. On a 200-pixel tile with 79-pixel text the group
  // is 100 wide, so the arrow starts at 50 and the text at 71.
  const float group = with_arrow ? 21.0f + tw : tw;
  const float x = min.x + (size.x - group) * 0.5f, cy = min.y + size.y * 0.5f;
  const ImU32 text = launcher_ui_theme_u32(th->tile_text);
  if (with_arrow) dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), text);
  dl->AddText(ImVec2(with_arrow ? x + 21 : x, cy - 0.5f * h), text, label, ImGui::FindRenderedTextEnd(label));
  if (!enabled) ImGui::EndDisabled();
  return enabled && clicked;
}

void launcher_ui_draw_image_fit(ImDrawList* dl, const LauncherTexture& t, bool highlighted, ImVec2 box_min,
                                ImVec2 box_size, float alpha) {
  // Also keeps the divisions below from a zero width or height.
  if (t.id == 0 || t.width < 1 || t.height < 1) return;
  // The smaller ratio fits both sides, and it may enlarge as well as shrink. A 400x300 texture in
  // a 200x200 box gets 0.5, becoming 200x150 with 25 pixels free above and below.
  const float k = std::min(box_size.y / float(t.height), box_size.x / float(t.width));
  const ImVec2 size(float(t.width) * k, float(t.height) * k);
  const ImVec2 min(box_min.x + (box_size.x - size.x) * 0.5f, box_min.y + (box_size.y - size.y) * 0.5f);
  const ImVec2 max(min.x + size.x, min.y + size.y);
  // White leaves the texture's colours unchanged, so only the alpha has an effect.
  dl->AddImage(launcher_ui_texture_ref(t.id), min, max, ImVec2(0, 0), ImVec2(1, 1), with_alpha(0xFFFFFFu, alpha, 255.0f));
  if (highlighted) {
    dl->AddRect(grow(min, -1), grow(max, 1), with_alpha(0xF9F0EFu, alpha, 255.0f), 0, 0, std::max(g_ui_scale, 1.0f));
    dl->AddRect(grow(min, -2), grow(max, 2), with_alpha(0x842131u, alpha, 255.0f), 0, 0, 1.0f);
  }
}

void launcher_ui_image_centered(const LauncherTexture& t, float max_w, float max_h, float avail_w) {
  const bool drawable = t.id != 0 && t.width >= 1 && t.height >= 1;
  const float k = drawable ? std::min(max_w / float(t.width), max_h / float(t.height)) : 0.0f;
  const float dw = drawable ? float(t.width) * k : max_w;
  // Moves only to the right: an image wider than avail_w starts at the current cursor instead of
  // left of it.
  if ((avail_w - dw) * 0.5f > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - dw) * 0.5f);
  if (!drawable) {
    ImGui::Dummy(ImVec2(max_w, max_h));
    return;
  }
  ImGui::Image(launcher_ui_texture_ref(t.id), ImVec2(dw, float(t.height) * k), ImVec2(0, 0), ImVec2(1, 1));
}

void launcher_ui_draw_pointer(ImDrawList* dl, ImVec2 tip, float z) {
  const float y0 = tip.y - 0.85f * z, u = 0.68f * z;
  // The lowest point sits 0.85 z above the tip, leaving a gap, and the other three lie up and to
  // the right of it.
  const ImVec2 points[4] = {ImVec2(tip.x, y0), ImVec2(tip.x + 2.6f * u, y0 - 4.85f * u),
                            ImVec2(tip.x + 2.94f * u, y0 - 3.1f * u), ImVec2(tip.x + 4.3f * u, y0 - 2.85f * u)};
  // The third point bends inwards, so the convex fill would not paint this outline correctly.
  dl->AddConcavePolyFilled(points, 4, 0xFF0000FFu);
}

namespace {

// The disc's colour at g in 0..1: three segments of two end colours each.
ImU32 disc_colour(bool red, float g) {
  // The first segment ends in the colour the second starts with (178, 20, 16 is 0xFF1014B2), and
  // the second ends where the third starts, so there is no visible step at 0.25 or 0.72. Changing
  // one of a pair means changing the other.
  const ImU32 first_a = red ? IM_COL32(74, 0, 0, 255) : IM_COL32(24, 16, 8, 255);
  const ImU32 first_b = red ? IM_COL32(178, 20, 16, 255) : IM_COL32(70, 52, 44, 255);
  const ImU32 mid_a = red ? 0xFF1014B2u : 0xFF2C3446u, mid_b = red ? 0xFF4A54F5u : 0xFF646C84u;
  const ImU32 end_b = red ? 0xFFCEC6FFu : 0xFFD0C8D0u;
  if (g <= 0.25f) return launcher_ui_lerp_colour(first_a, first_b, g / 0.25f);
  if (g <= 0.72f) return launcher_ui_lerp_colour(mid_a, mid_b, (g - 0.25f) / 0.47f);
  return launcher_ui_lerp_colour(mid_b, end_b, (g - 0.72f) / 0.28f);
}

}  // namespace

void launcher_ui_draw_gradient_disc(ImDrawList* dl, bool red, ImVec2 c, float b, float a) {
  // More circles for a larger disc, within 8 to 22: a radius of 10 gives n = 9 and so ten circles.
  // The lower limit also keeps n from being zero in the division below.
  const int n = std::clamp(int(0.9f * b), 8, 22);
  const int segments = b > 14 ? 40 : 28;
  for (int i = 0; i <= n; ++i) {
    const float g = float(i) / float(n);
    const ImU32 col = disc_colour(red, g);
    const ImU32 alpha = ImU32(float(col >> 24) * a) & 0xFF;
    // Circles shrink from b to 0.2 b while their centres drift up and left. The drift stays
    // smaller than the loss of radius, so each later circle lies inside the first and the disc
    // keeps its outline.
    dl->AddCircleFilled(ImVec2(c.x - 0.28f * b * g, c.y - 0.36f * b * g), (1.0f - 0.8f * g) * b,
                        (col & 0x00FFFFFFu) | alpha << 24, segments);
  }
  dl->AddCircleFilled(ImVec2(c.x - 0.38f * b, c.y - 0.46f * b), std::max(0.12f * b, 1.0f),
                      with_alpha(0xFFFFFFu, a, 230.0f), 12);
}
