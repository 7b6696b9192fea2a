/*
 * Draws the themed controls and handles their input in the same call: a bar of actions, a tab
 * strip, setting rows alone or in lists, a popup list and a confirm dialog. Nothing is retained as
 * objects; positions live in the globals below or in indices the caller owns, and callbacks run at
 * once, in the middle of drawing. The row list and the popup first move the selection, then pass
 * the input to the selected row, settle the scroll window and draw the visible rows through
 * launcher_ui_themed_row. g_nav_mode is shared by most of them and decides whether the pointer
 * counts and whether a selection shows.
 */
#include "launcher/views/themed/themed_widgets.h"

#include <stdio.h>

#include <algorithm>

#include "launcher/core/window/launcher_debug.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/text/ui_display_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_text.h"

// At 2 the bar, tabs and row list make no hit areas and the row list ignores the wheel. At 0 the
// row list shows no selection until the pointer moves over a row, which sets 1. The bar takes
// navigation input only at 1.
int g_nav_mode = 0;
std::vector<LauncherHint> g_hints;
std::string g_focus_text;
bool g_bar_focus = false;
int g_bar_index = 0;
// g_popup_first is the top visible row. g_popup_open_frame is compared with ImGui's frame count,
// so the click that opens the popup does not also close it.
int g_popup_index = 0, g_popup_first = 0, g_popup_open_frame = 0;
// 0 is Cancel, 1 is the confirming button.
int g_confirm_focus = 0;

namespace {

constexpr ImU32 k_light = IM_COL32(239, 240, 249, 255);
constexpr ImU32 k_dim = IM_COL32(158, 158, 164, 255);
constexpr ImU32 k_accent = IM_COL32(253, 1, 0, 255);
constexpr ImU32 white(int a) { return IM_COL32(255, 255, 255, a); }

const char* k_arrow_right = "\xE2\x96\xB6";  // ▶
const char* k_arrow_left = "\xE2\x97\x80";   // ◀
const char* k_scroll_up = "\xE2\x96\xB2";    // ▲
const char* k_scroll_down = "\xE2\x96\xBC";  // ▼

float text_w(const char* text, float size) { return launcher_ui_themed_text_size(text, size).x; }

// The false tests the rectangle as given, without cutting it to the current clip rectangle.
bool mouse_in(ImVec2 min, ImVec2 max) { return ImGui::IsMouseHoveringRect(min, max, false); }

// first follows selected so that it stays among the v visible rows.
void follow(int selected, int v, int n, int* first) {
  // With v = 7 and n = 20, selecting row 9 while first is 0 gives first = 3, so rows 3 to 9 show.
  // The final clamp leaves no blank rows at the end and gives 0 when all rows fit.
  if (selected < *first) *first = selected;
  if (selected >= *first + v) *first = selected - v + 1;
  *first = std::clamp(*first, 0, std::max(n - v, 0));
}

void scroll_arrows(ImDrawList* dl, float right_x, float up_y, float down_y, bool up, bool down) {
  const float size = 0.7f * g_ui_text_px;
  if (up) launcher_ui_themed_text_right(dl, k_dim, k_scroll_up, right_x, up_y, size, 1.0f);
  if (down) launcher_ui_themed_text_right(dl, k_dim, k_scroll_down, right_x, down_y, size, 1.0f);
}

// Glyph labels by prompt style: keyboard, PlayStation, Xbox, Nintendo.
const char* style_label(const char* const (&labels)[4]) {
  // A style outside 0 to 3 falls back to the PlayStation labels.
  return labels[g_glyph_style >= 0 && g_glyph_style <= 3 ? g_glyph_style : 1];
}

}  // namespace

int launcher_ui_wheel_rows(float wheel) {
  // Wheel up is positive and gives negative rows. Any turn moves at least one row: 0.2 gives -1,
  // 2.0 gives -2, -3.0 gives 3. A wheel of 0 would give 1, so callers test for zero first.
  return wheel > 0 ? -std::max(1, int(wheel + 0.5f)) : std::max(1, int(0.5f - wheel));
}

// Lets hovering take the focus only when the mouse really moves; a pointer resting on a control
// would otherwise pull the selection back after each key press. It stays false while
// launcher_debug_active() holds, for the first 0.75 seconds of ImGui time and on a huge negative
// horizontal jump.
bool launcher_ui_pointer_moved(void) {
  const ImGuiIO& io = ImGui::GetIO();
  return !launcher_debug_active() && ImGui::GetTime() >= 0.75 && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) &&
         io.MouseDelta.x > -100000.0f;
}

void launcher_ui_themed_bars(ImDrawList* dl, std::vector<LauncherBarItem>& items, const LauncherNavInput& nav,
                             ImVec2 min, ImVec2 max) {
  const float s = g_ui_scale, t2 = 0.92f * g_ui_text_px;
  const int n = int(items.size());
  // The item count can differ from the last call, so the kept index is brought into range first;
  // with no items it becomes 0.
  if (g_bar_index >= n) g_bar_index = std::max(n, 1) - 1;
  if (g_bar_index < 0) g_bar_index = 0;
  // Fixed before the input is read: after nav.up the bar is still drawn as focused in this call
  // and loses the look in the next.
  const bool active = g_nav_mode == 1 && n > 0 && g_bar_focus;
  if (active) {
    // Adding n before the modulo keeps the value from going negative: from 0 of 4 items, left
    // gives 3.
    if (nav.left) g_bar_index = (g_bar_index + n - 1) % n;
    if (nav.right) g_bar_index = (g_bar_index + 1) % n;
    if (nav.up) g_bar_focus = false;
    if (nav.confirm) {
      LauncherBarItem& it = items[size_t(g_bar_index)];
      // Drawing goes on afterwards with the n taken above, so an action must not shrink items.
      if (!it.disabled && it.action) it.action();
    }
  }
  launcher_ui_draw_focus_frame(dl, active, min, max, g_nav_mode == 2 ? 0.45f : 1.0f);
  if (n == 0) return;

  // The items share the width equally inside margins of 12 units: at scale 1, a bar 824 wide with
  // four items gives 200 each.
  const float w = (max.x - min.x - 24.0f * s) / float(n);
  const float top = min.y + 8.0f * s, bottom = max.y - 8.0f * s;
  for (int i = 0; i < n; ++i) {
    LauncherBarItem& it = items[size_t(i)];
    const ImVec2 b0(min.x + 12.0f * s + float(i) * w, top), b1(b0.x + w, bottom);
    LauncherHit hit{};
    // Without a hit area, hit stays zeroed, so the hover and click branches below do nothing.
    if (g_nav_mode != 2) {
      char id[32];
      snprintf(id, sizeof id, "##odbar%d", i);
      hit = launcher_ui_hit_area(id, b0, b1);
    }
    if (hit.hovered && launcher_ui_pointer_moved()) {
      g_bar_focus = true;
      g_nav_mode = 1;
      g_bar_index = i;
    }
    const float alpha = it.disabled ? 0.42f : 1.0f;
    const ImVec2 at(b0.x + (w - text_w(it.label.c_str(), t2)) * 0.5f, b0.y + (b1.y - b0.y - t2) * 0.5f);
    if (active && i == g_bar_index) {
      dl->AddRectFilled(b0, b1, white(26), 4.0f * s);
      launcher_ui_draw_play_arrow(dl, ImVec2(at.x - 20.0f * s, at.y + t2 * 0.5f));
      launcher_ui_themed_text_light(dl, it.label.c_str(), at, t2, 0.0f, alpha);
    } else if (hit.hovered) {
      dl->AddRectFilled(b0, b1, white(16), 4.0f * s);
      launcher_ui_themed_text_light(dl, it.label.c_str(), at, t2, 0.0f, alpha);
    } else {
      launcher_ui_themed_text(dl, k_dim, it.label.c_str(), at, t2, alpha);
    }
    // The focus is set before the action runs, so a change the action makes to it stands.
    if (hit.clicked && !it.disabled && it.action) {
      g_nav_mode = 1;
      g_bar_focus = true;
      g_bar_index = i;
      it.action();
    }
  }
  // When the bar was not active, the focus text and hints are left as others set them.
  if (active) {
    g_focus_text = items[size_t(g_bar_index)].description;
    g_hints = {{9, launcher_i18n_text("Move")},
               {0, launcher_i18n_text("Select")},
               {10, launcher_i18n_text("List")},
               {1, launcher_i18n_text("Back")},
               {4, launcher_i18n_text("Play")}};
  }
}

// sel is only read here. A click reports the new index through on_select, and the highlight moves
// once the caller passes that index back in.
void launcher_ui_themed_tabs(ImDrawList* dl, const std::vector<std::string>& labels, int sel, const char* caption,
                             const std::function<void(int)>& on_select, ImVec2 min, ImVec2 max) {
  static const char* const k_prev[4] = {"Q", "L1", "LB", "L"};
  static const char* const k_next[4] = {"E", "R1", "RB", "R"};
  const float s = g_ui_scale, t = g_ui_text_px, h = max.y - min.y;
  const int n = int(labels.size());
  launcher_ui_draw_frame_light(dl, min, max);
  const float text_y = min.y + (h - t) * 0.5f, glyph_y = min.y + (h - 24.0f * s) * 0.5f;

  // A page glyph with its hit area and hover outline; returns its width.
  auto page_glyph = [&](const char* id, const char* cap, float gx, int delta) {
    const float cw = launcher_ui_draw_keycap(dl, cap, ImVec2(gx, glyph_y));
    // The width is returned in this mode too, so the tabs keep their places whether or not the
    // pointer counts.
    if (g_nav_mode == 2) return cw;
    const LauncherHit hit =
        launcher_ui_hit_area(id, ImVec2(gx - 4.0f * s, glyph_y - 4.0f * s), ImVec2(gx + 40.0f * s, glyph_y + 28.0f * s));
    if (hit.hovered)
      dl->AddRect(ImVec2(gx - 2.0f * s, glyph_y - 2.0f * s), ImVec2(gx + cw + 2.0f * s, glyph_y + 26.0f * s), k_light,
                  5.0f * s, 0, std::max(1.0f, 1.5f * s));
    // The double modulo handles the step below zero: sel 0 with delta -1 and five tabs gives -1,
    // then 4. The test of n avoids a modulo by zero.
    if (hit.clicked && n > 0 && on_select) on_select(((sel + delta) % n + n) % n);
    return cw;
  };

  float x = min.x + 20.0f * s;
  x += page_glyph("##odtabl1", style_label(k_prev), x, -1) + 30.0f * s;
  for (int i = 0; i < n; ++i) {
    const char* label = labels[size_t(i)].c_str();
    const float w = text_w(label, t);
    const ImVec2 b0(x - 10.0f * s, min.y + 8.0f * s), b1(x + w + 10.0f * s, max.y - 8.0f * s);
    const ImVec2 at(x, text_y);
    const ImVec2 arrow(x - 18.0f * s, text_y + t * 0.5f);
    if (g_nav_mode == 2) {
      if (i == sel) {
        launcher_ui_draw_play_arrow(dl, arrow);
        launcher_ui_themed_text_light(dl, label, at, t, 0.0f, 1.0f);
      } else {
        launcher_ui_themed_text(dl, k_dim, label, at, t, 1.0f);
      }
    } else {
      char id[32];
      snprintf(id, sizeof id, "##odtab%d", i);
      const LauncherHit hit = launcher_ui_hit_area(id, b0, b1);
      if (hit.hovered) {
        // On the selected tab the hover tint is weaker and the underline red, which keeps it
        // distinct from a tab that a click would change to.
        dl->AddRectFilled(b0, b1, white(i == sel ? 20 : 34), 4.0f * s);
        dl->AddRectFilled(ImVec2(b0.x + 6.0f * s, b1.y - 4.0f * s), ImVec2(b1.x - 6.0f * s, b1.y - 2.0f * s),
                          i == sel ? k_accent : k_light, s);
      }
      if (i == sel) launcher_ui_draw_play_arrow(dl, arrow);
      if (i == sel || hit.hovered)
        launcher_ui_themed_text_light(dl, label, at, t, 0.0f, 1.0f);
      else
        launcher_ui_themed_text(dl, k_dim, label, at, t, 1.0f);
      if (hit.clicked && on_select) on_select(i);
    }
    // Hit boxes reach 10 units beyond the text on both sides, so a step of 36 leaves 16 between
    // neighbours, part of it used by the arrow.
    x += w + 36.0f * s;
  }
  page_glyph("##odtabr1", style_label(k_next), x - 8.0f * s, +1);
  if (caption && *caption) {
    const float cs = 0.85f * t;
    launcher_ui_themed_text_right(dl, k_dim, caption, max.x - 22.0f * s, min.y + (h - cs) * 0.5f, cs, 1.0f);
  }
}

// Kind 0 shows a value that clicks adjust; kind 1 runs press on a click; other kinds only take the
// focus. focus_index may be null, and is otherwise set to index when the pointer picks the row.
void launcher_ui_themed_row(ImDrawList* dl, const LauncherSettingRow& row, bool selected, bool interactive,
                            int* focus_index, int index, ImVec2 min, ImVec2 max, float size) {
  const float s = g_ui_scale, h = max.y - min.y;
  if (size <= 0.0f) size = g_ui_text_px;
  const float a = row.disabled ? 0.42f : 1.0f;
  auto focus = [&] {
    if (focus_index) *focus_index = index;
  };
  LauncherHit hit{};
  if (interactive) {
    char id[40];
    // The y position is part of the id because two lists on screen can hold the same index.
    snprintf(id, sizeof id, "##odr%d_%d", int(min.y), index);
    hit = launcher_ui_hit_area(id, min, max);
  }
  // Only ever raised here; a row without a secondary action does not clear it.
  if (hit.hovered && row.secondary) g_row_alt_hovered = true;
  if (hit.hovered && launcher_ui_pointer_moved()) {
    focus();
    if (g_nav_mode == 0) g_nav_mode = 1;
  }
  if (selected) {
    dl->AddRectFilled(ImVec2(min.x, min.y + 2.0f * s), ImVec2(max.x, max.y - 2.0f * s), white(24), 3.0f * s);
    launcher_ui_draw_play_arrow_alpha(dl, ImVec2(min.x + 4.0f * s, min.y + h * 0.5f), a);
  }
  const float right = max.x - 10.0f * s;
  float value_left = right;
  const char* value = row.value.c_str();
  if (row.kind == 0) {
    const float y = min.y + (h - size) * 0.5f;
    // Laid out from the right edge inwards. With right = 500, arrows 20 wide and a value 60 wide
    // at scale 1, the value starts at 410 and the left arrow at 380.
    if (selected && !row.disabled) {
      const float aw = text_w(k_arrow_right, size);
      launcher_ui_themed_text_light(dl, k_arrow_right, ImVec2(right - aw, y), size, 0.0f, a);
      const float vx = right - aw - 10.0f * s - text_w(value, size);
      launcher_ui_themed_text_light(dl, value, ImVec2(vx, y), size, 0.0f, a);
      const float lx = vx - 10.0f * s - aw;
      launcher_ui_themed_text_light(dl, k_arrow_left, ImVec2(lx, y), size, 0.0f, a);
      value_left = lx;
      if (hit.clicked && row.adjust) {
        const float mx = ImGui::GetIO().MousePos.x;
        // Only the left arrow, widened by 8 units on both sides, steps down; a click anywhere else
        // on the row steps up.
        row.adjust(mx >= lx - 8.0f * s && mx <= lx + aw + 8.0f * s ? -1 : 1);
      }
    } else {
      value_left = right - text_w(value, size);
      launcher_ui_themed_text_light(dl, value, ImVec2(value_left, y), size, 0.0f, a);
      // A row not yet selected, or disabled, only takes the focus from a click; its value does not
      // change.
      if (hit.clicked) focus();
    }
  } else {
    if (*value) {
      // An empty value leaves value_left at the right edge, so the label gets the whole width.
      const float vs = 0.88f * size;
      value_left = right - text_w(value, vs);
      launcher_ui_themed_text(dl, row.kind == 2 ? k_light : k_dim, value, ImVec2(value_left, min.y + (h - vs) * 0.5f),
                              vs, a);
    }
    if (hit.clicked && !row.disabled) {
      focus();
      // The row is read again below for its label, so a callback must not destroy or move it.
      if (row.kind == 1 && row.press) row.press();
    }
  }
  if (hit.right_clicked && !row.disabled && row.secondary) {
    focus();
    row.secondary();
  }
  // The label shrinks to at most 80 % for its space, then is clipped.
  const float lx = min.x + 24.0f * s;
  // With 200 units of space at size 20, a label 220 wide shrinks to 18.2. One 300 wide would need
  // 13.3, so it stops at 16 and the clip rectangle cuts the rest.
  const float space = std::max(value_left - 14.0f * s - lx, 40.0f * s);
  const float lw = text_w(row.label.c_str(), size);
  const float ls = lw > space ? std::max(size * space / lw, 0.8f * size) : size;
  dl->PushClipRect(min, ImVec2(std::max(value_left - 14.0f * s, min.x + 40.0f * s), max.y), true);
  launcher_ui_themed_text_light(dl, row.label.c_str(), ImVec2(lx, min.y + (h - ls) * 0.5f), ls, 0.0f, a);
  dl->PopClipRect();
}

void launcher_ui_themed_row_list(ImDrawList* dl, std::vector<LauncherSettingRow>& rows, int* selected, int* first,
                                 bool focused, const LauncherNavInput& nav, ImVec2 min, ImVec2 max) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const int n = int(rows.size());
  launcher_ui_draw_frame_light(dl, min, max);
  if (n == 0) return;
  int& sel = *selected;
  // Comes after the test for no rows: with n = 0 the upper bound would be -1, below the lower one.
  sel = std::clamp(sel, 0, n - 1);
  if (focused) {
    if (nav.up) sel = (sel + n - 1) % n;
    if (nav.down) sel = (sel + 1) % n;
    // Runs after the move, so the input reaches the row just selected.
    launcher_ui_row_apply_input(rows[size_t(sel)], nav);
  }
  // Rows are 46 units high inside a padding of 12 at top and bottom: at scale 1, a height of 400
  // gives 376 / 46, so 8 rows. A very low frame still shows one.
  const int v = std::max(1, int((max.y - min.y - 24.0f * s) / (46.0f * s)));
  const int m = n - v;
  const float wheel = ImGui::GetIO().MouseWheel;
  if (g_nav_mode != 2 && wheel != 0.0f && mouse_in(min, max)) {
    *first = std::clamp(*first + launcher_ui_wheel_rows(wheel), 0, std::max(m, 0));
    // Pulls the selection into the scrolled window; follow would otherwise scroll straight back to
    // it.
    sel = std::clamp(sel, *first, *first + v - 1);
  }
  follow(sel, v, n, first);
  const int end = std::min(*first + v, n);
  for (int k = *first; k < end; ++k) {
    const float y = min.y + 12.0f * s + float(k - *first) * 46.0f * s;
    // selected is passed on as the focus index, so hovering can change sel during this loop; the
    // new highlight is complete only on the next call.
    launcher_ui_themed_row(dl, rows[size_t(k)], g_nav_mode != 0 && k == sel, g_nav_mode != 2, selected, k,
                           ImVec2(min.x + 14.0f * s, y), ImVec2(max.x - 18.0f * s, y + 46.0f * s), t);
  }
  scroll_arrows(dl, max.x - 22.0f * s, min.y + 8.0f * s, max.y - 10.0f * s - 0.7f * t, *first > 0, *first + v < n);
}

// Returns true while the popup should stay open. It returns false with no rows, on back, and on a
// click that dismisses it; clearing the open state is left to the caller.
bool launcher_ui_themed_popup_list(ImDrawList* dl, const char* title, std::vector<LauncherSettingRow>& rows,
                                   const LauncherNavInput& nav, const LauncherDashLayout& layout, ImVec2 position,
                                   float width) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const int n = int(rows.size());
  if (n == 0) return false;
  g_popup_index = std::clamp(g_popup_index, 0, n - 1);
  if (nav.back) return false;
  if (nav.up) g_popup_index = (g_popup_index + n - 1) % n;
  if (nav.down) g_popup_index = (g_popup_index + 1) % n;
  launcher_ui_row_apply_input(rows[size_t(g_popup_index)], nav);
  const int v = std::min(n, 7);
  follow(g_popup_index, v, n, &g_popup_first);

  // Up to seven rows of 44 units, 14 of padding at both ends and 30 for the title: 366 for seven
  // rows at scale 1.
  const float panel_h = 44.0f * s * float(v) + 2.0f * 14.0f * s + 30.0f * s;
  ImVec2 p0 = position;
  if (p0.y + panel_h > layout.desc_max.y) p0.y = layout.desc_max.y - panel_h;
  if (p0.x + width > layout.content_max.x) p0.x = layout.content_max.x - width;
  // Tested after the right edge, so a popup wider than the content area keeps its left side in
  // view.
  if (p0.x < layout.content_min.x) p0.x = layout.content_min.x;
  const ImVec2 p1(p0.x + width, p0.y + panel_h);

  const float wheel = ImGui::GetIO().MouseWheel;
  if (v < n && wheel != 0.0f && mouse_in(p0, p1)) {
    g_popup_first = std::clamp(g_popup_first + launcher_ui_wheel_rows(wheel), 0, n - v);
    g_popup_index = std::clamp(g_popup_index, g_popup_first, g_popup_first + v - 1);
  }

  dl->AddRectFilled(ImVec2(p0.x + 8.0f * s, p0.y + 10.0f * s), ImVec2(p1.x + 12.0f * s, p1.y + 14.0f * s),
                    IM_COL32(0, 0, 0, 130), 8.0f * s);
  launcher_ui_draw_frame_light(dl, p0, p1);
  launcher_ui_themed_text(dl, k_dim, title, ImVec2(p0.x + 22.0f * s, p0.y + 14.0f * s), 0.8f * t, 1.0f);
  const int end = std::min(g_popup_first + v, n);
  for (int k = g_popup_first; k < end; ++k) {
    const float y = p0.y + 14.0f * s + 30.0f * s + float(k - g_popup_first) * 44.0f * s;
    // Rows take the pointer in every g_nav_mode here, unlike those of the row list.
    launcher_ui_themed_row(dl, rows[size_t(k)], k == g_popup_index, true, &g_popup_index, k,
                           ImVec2(p0.x + 14.0f * s, y), ImVec2(p1.x - 14.0f * s, y + 44.0f * s), t);
  }
  scroll_arrows(dl, p1.x - 18.0f * s, p0.y + 14.0f * s, p1.y - 14.0f * s - 0.7f * t, g_popup_first > 0,
                g_popup_first + v < n);

  // A right click closes the popup wherever it falls, a left click only outside the panel. The
  // rows were handled above, so their callbacks have already run.
  if (ImGui::GetFrameCount() != g_popup_open_frame) {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) return false;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !mouse_in(p0, p1)) return false;
  }
  return true;
}

// Draws the confirm button's glyph and then the label, together ending at right_x. The returned
// size is that of the label alone, without glyph and gap.
ImVec2 launcher_ui_confirm_hint(ImDrawList* dl, const char* label, float right_x, float y, float alpha) {
  const float s = g_ui_scale, ls = 0.8f * g_ui_text_px;
  float g = 24.0f * s;
  // The start is needed before the glyph is drawn, but its real width comes back only from the
  // drawing call, so the width of the "Enter" cap is worked out beforehand.
  if (g_glyph_style == 0) g = std::max(g, launcher_ui_text_width("Enter", nullptr, 0.66f * g_ui_text_px) + 14.0f * s);
  const ImVec2 size = launcher_ui_themed_text_size(label, ls);
  const float x = right_x - (size.x + 7.0f * s + g);
  const float glyph_w = g_glyph_style != 0 ? launcher_ui_draw_pad_button(dl, 0, ImVec2(x, y))
                                           : launcher_ui_draw_keycap(dl, "Enter", ImVec2(x, y));
  ImVec2 lo, hi;
  launcher_ui_text_bounds("H", &lo, &hi, ls);
  // Centres a capital H, not the label itself, on the middle of the glyph, so labels with and
  // without descenders share one height. With bounds 4 to 18 at scale 1, the text starts at y + 1.
  launcher_ui_themed_text(dl, k_dim, label, ImVec2(x + glyph_w + 7.0f * s, y + 12.0f * s - (lo.y + hi.y) * 0.5f), ls,
                          alpha);
  return size;
}

// Returns 0 while undecided, 1 for confirm and -1 for cancel. On the opening frame keys and clicks
// are ignored, so the press that opened the dialog cannot answer it, and the focus starts on
// Cancel.
int launcher_ui_themed_confirm_modal(const LauncherDashLayout& layout, const char* title, const char* message,
                                     const char* confirm_label, bool just_opened) {
  const float s = g_ui_scale, t = g_ui_text_px;
  int result = 0;
  // The false turns key repeat off: a key held down counts once.
  auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(k, false); };
  const bool pad = g_pad_nav_active;
  if (just_opened) {
    g_confirm_focus = 0;
  } else {
    // With two buttons, left and right do the same: either one flips the focus. Enter is read
    // afterwards and answers for the button just reached.
    if (key(ImGuiKey_LeftArrow) || key(ImGuiKey_RightArrow) ||
        (pad && (key(ImGuiKey_GamepadDpadLeft) || key(ImGuiKey_GamepadDpadRight))))
      g_confirm_focus ^= 1;
    if (key(ImGuiKey_Escape) || key(ImGuiKey_Backspace) || (pad && key(ImGuiKey_GamepadFaceRight)))
      result = -1;
    else if (key(ImGuiKey_Enter) || key(ImGuiKey_KeypadEnter) || (pad && key(ImGuiKey_GamepadFaceDown)))
      result = g_confirm_focus == 1 ? 1 : -1;
  }

  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(0, 0, 0, 140));
  const float w = std::min(layout.desc_max.x - layout.desc_min.x - 40.0f * s, 560.0f * s);
  const float ms = 0.9f * t;
  // Measured with the size and width used to draw the message below; the panel height and button
  // position depend on it.
  const float mh = launcher_ui_themed_text_size_wrapped(message, ms, w - 48.0f * s).y;
  // From the terms: bottom margin 20, top margin 22, title, gap 16, message, gap 26, buttons 44.
  // At scale 1 with t = 20 and a message 54 high, that is 202.
  const float h = 20.0f * s + 22.0f * s + t + 16.0f * s + mh + 26.0f * s + 44.0f * s;
  const float cx = (layout.content_min.x + layout.content_max.x) * 0.5f;
  const float cy = (layout.header_max.y + layout.desc_max.y) * 0.5f;
  const ImVec2 p0(cx - w * 0.5f, cy - h * 0.5f), p1(p0.x + w, p0.y + h);
  launcher_ui_draw_frame_light(dl, p0, p1);
  const float left = p0.x + 24.0f * s, message_y = p0.y + 22.0f * s + t + 16.0f * s;
  launcher_ui_themed_text_light(dl, title, ImVec2(left, p0.y + 22.0f * s), t, 0.0f, 1.0f);
  launcher_ui_themed_text_wrapped(dl, k_dim, message, ImVec2(left, message_y), ms, w - 48.0f * s, 1.0f);

  const float by = message_y + mh + 26.0f * s, bh = 44.0f * s;
  // A panel 560 wide at scale 1 gives two buttons of 248 with 16 between them, filling the 512
  // inside the margins.
  const float bw = (w - 48.0f * s - 16.0f * s) * 0.5f;
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  const char* labels[2] = {launcher_i18n_text("Cancel"), confirm_label};
  for (int i = 0; i < 2; ++i) {
    const ImVec2 b0(left + float(i) * (bw + 16.0f * s), by), b1(b0.x + bw, by + bh);
    const bool hovered = mouse_in(b0, b1);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // Needs real mouse movement, so a resting pointer does not undo a focus change made by key.
      if (delta.x != 0.0f || delta.y != 0.0f) g_confirm_focus = i;
    }
    const bool focused = g_confirm_focus == i;
    const float thick = std::max(1.0f, 1.5f * s);
    if (focused) {
      dl->AddRectFilled(b0, b1, white(28), 4.0f * s);
      dl->AddRect(b0, b1, IM_COL32(253, 30, 20, 220), 4.0f * s, 0, thick);
    } else {
      dl->AddRectFilled(b0, b1, IM_COL32(0, 0, 0, 60), 4.0f * s);
      dl->AddRect(b0, b1, IM_COL32(60, 59, 91, 255), 4.0f * s, 0, thick);
    }
    const char* label = labels[i] ? labels[i] : "";
    const ImVec2 at(b0.x + (bw - text_w(label, t)) * 0.5f, b0.y + (bh - t) * 0.5f);
    if (focused) {
      launcher_ui_draw_play_arrow(dl, ImVec2(at.x - 22.0f * s, b0.y + bh * 0.5f));
      launcher_ui_themed_text_light(dl, label, at, t, 0.0f, 1.0f);
    } else {
      launcher_ui_themed_text(dl, k_dim, label, at, t, 1.0f);
    }
    // A click replaces whatever the keys decided in this frame, and it counts for the button under
    // the pointer, not the focused one.
    if (!just_opened && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) result = i == 0 ? -1 : 1;
  }
  // Tested last, so a right click cancels even when another input confirmed in the same frame.
  if (!just_opened && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) result = -1;
  return result;
}
