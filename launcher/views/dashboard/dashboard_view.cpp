/*
 * Draws the launcher's main window once per frame and routes keys and pointer between the command
 * column, the Start button and the page beside them. launcher_ui_dashboard_view first counts the
 * commands, because the layout depends on their number, and the layout call sets the scale and
 * text size that the drawing code reads. g_nav_mode decides who gets the keys: 0 the column, 1 the
 * content, 2 an open panel or pop-up. One nav value passes down the frame and is blanked once
 * used, so a press does not act twice. g_focus_text and g_hints are filled along the way, which is
 * why the description box and the footer come after the content.
 */
#include "launcher/views/dashboard/dashboard_view.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/window/launcher_debug.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/dashboard/dashboard_layout.h"
#include "launcher/pages/dashboard/play_action.h"
#include "launcher/pages/settings/settings_sections.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/text/ui_display_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/settings/ui_panels.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/dashboard/dashboard_dialogs.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/dashboard/home_summary.h"
#include "launcher/views/mods/mods_view.h"
#include "launcher/views/themed/themed_text.h"

// Runs from 0 to the command count, where the top value means Start. The list can shrink between
// frames, so the view puts an out-of-range index back to 0 before using it.
int g_cmd_index = 0;
int g_last_view = -1;

namespace {

constexpr ImU32 k_light = IM_COL32(239, 240, 249, 255);
constexpr ImU32 k_grey = IM_COL32(158, 158, 164, 255);
constexpr ImU32 k_green = IM_COL32(122, 224, 140, 255);
constexpr ImU32 k_amber = IM_COL32(245, 178, 60, 255);
constexpr ImU32 k_red = IM_COL32(255, 92, 80, 255);

// Start has no entry in the LauncherCommand array. This id exists so that the key handling can
// treat Start like a command without indexing the array past its filled part.
constexpr int k_start_id = 7;
constexpr int k_exit_id = 6;

// Hint kinds beyond the pad buttons 0..6: both section buttons, and the
// three arrow key caps.
constexpr int k_hint_section = 7, k_hint_arrows = 8, k_hint_left_right = 9, k_hint_up_down = 10;

// Guards a one-time choice of pad glyphs or key names from the pad count. Cleared by the reset, so
// a new run chooses again.
bool g_first_frame_done = false;

const char* command_description(int id) {
  switch (id) {
    case 0: return "Disc, controller and memory cards.";
    case 1: return "Display, image, audio, system, hotkeys and launcher options.";
    case 2: return "Turn mods on or off and adjust them.";
    case 3: return "Play online or over LAN.";
    case 4: return "Assist tools and cheats.";
    case 5: return "Credits.";
    case 6: return "Close the launcher.";
    default: return "";
  }
}

// The command whose page the view shows.
int content_index(uint32_t view) {
  // View numbers and command ids are separate numberings: view 4 is the Mods page, whose command
  // id is 2. Views 0 and 2 both give 0, so the Game entry stays lit while the controller page is
  // open.
  switch (view) {
    case 1: return 1;
    case 4: return 2;
    case 5: return 4;
    case 6: return 5;
    default: return 0;
  }
}

// These pages are drawn with ordinary ImGui widgets and keep ImGui's own navigation. View 2 counts
// as plain only when the platform is not PSX; otherwise it has a themed controller page.
bool plain_view(const LauncherModel* m) { return m->view == 5 || m->view == 6 || (m->view == 2 && !launcher_model_is_psx(m)); }

const char* style_cap(const char* const (&caps)[4]) {
  // A style outside 0 to 3 falls back to entry 1, so the four-entry tables are never read out of
  // bounds.
  return caps[g_glyph_style >= 0 && g_glyph_style <= 3 ? g_glyph_style : 1];
}

void default_hints() {
  // The first number is a hint kind for draw_hint_glyph, not a command id. The footer draws the
  // hints in list order.
  g_hints = {{k_hint_up_down, launcher_i18n_text("Move")},
             {0, launcher_i18n_text("Enter")},
             {4, launcher_i18n_text("Play")}};
}

}  // namespace

const char* launcher_ui_dashboard_verdict(const LauncherModel* m, ImU32* colour, bool* lit) {
  *lit = false;
  *colour = k_grey;
  // Tested before the verdict, so a result left in the model is not shown when no disc is loaded.
  // Both outputs are already written by now, so callers may pass uninitialised variables.
  if (!m->disc_loaded) return "No disc selected";
  switch (m->verdict.verdict) {
    case VALETH_DISC_VERIFIED: *colour = k_green; *lit = true; return "Disc verified";
    case VALETH_DISC_VERIFIED_WITH_WARNINGS: *colour = k_amber; *lit = true; return "Disc verified (warnings)";
    case VALETH_DISC_FAILED: *colour = k_red; return "Disc verification failed";
    default: *colour = k_amber; return "Disc not recognized";
  }
}

namespace {

void draw_header(ImDrawList* dl, LauncherModel* m, const LauncherDashLayout& L) {
  const float s = g_ui_scale, t = g_ui_text_px;
  launcher_ui_draw_frame_light(dl, L.header_min, L.header_max);
  const float mid = (L.header_min.y + L.header_max.y) * 0.5f;
  const char* title = m->title ? m->title : "Orvandale";
  const float title_px = 1.25f * t;
  // x is a running pen position. Serial and region add their gap only when they have text, so with
  // no serial the region moves left and leaves no hole.
  float x = L.header_min.x + 24.0f * s;
  launcher_ui_themed_text_light(dl, title, ImVec2(x, mid - title_px * 0.5f), title_px, 0.0f, 1.0f);
  x += launcher_ui_themed_text_size(title, title_px).x + 32.0f * s;
  const char* disc = launcher_ui_disc_combo(m);
  launcher_ui_themed_text(dl, k_grey, disc, ImVec2(x, mid - t * 0.5f), t, 1.0f);
  x += launcher_ui_themed_text_size(disc, t).x;
  if (m->verdict.serial[0]) {
    x += 24.0f * s;
    launcher_ui_themed_text_light(dl, m->verdict.serial, ImVec2(x, mid - t * 0.5f), t, 0.0f, 1.0f);
    x += launcher_ui_themed_text_size(m->verdict.serial, t).x;
  }
  if (m->verdict.region[0]) {
    x += 24.0f * s;
    launcher_ui_themed_text(dl, k_grey, m->verdict.region, ImVec2(x, mid - t * 0.5f), t, 1.0f);
  }
  ImU32 colour;
  bool lit;
  const char* verdict = launcher_i18n_text(launcher_ui_dashboard_verdict(m, &colour, &lit));
  const float right = L.header_max.x - 24.0f * s;
  // The verdict is right-aligned, so its width is needed to find its left edge. The status disc's
  // centre lies 24 scaled pixels left of that edge: 16 of gap plus its radius of 8.
  const float vw = launcher_ui_themed_text_size(verdict, t).x;
  launcher_ui_themed_text_right(dl, colour, verdict, right, mid - t * 0.5f, t, 1.0f);
  launcher_ui_draw_gradient_disc(dl, lit, ImVec2(right - vw - 16.0f * s - 8.0f * s, mid), 8.0f * s, lit ? 1.0f : 0.6f);
}

// The slanted command column; returns the index whose hit area was
// clicked this frame (-1 none). Without hits the entries are only drawn.
int draw_commands(ImDrawList* dl, const LauncherCommand* cmds, int count, int current,
                  const LauncherDashLayout& L, bool pointer, bool hits) {
  // u is the column's unit and must match the formula in launcher_ui_dash_layout, which reserves
  // the column height with it. At scale 1 it is 20 * 1.22 * 0.7 = 17.08, giving a row step of 2.8
  // * u, about 48 pixels.
  const float s = g_ui_scale, u = g_ui_text_px * 1.22f * 0.7f;
  const int n = count + 1;
  const ImVec2 c0 = L.command_min, c1 = L.command_max;
  launcher_ui_draw_frame_light(dl, c0, c1);
  const float label_px = u;
  float widest = 0.0f;
  // Each entry starts 0.55 * u further right than the one above, so a short label low in the
  // column can reach further than a long one at the top. The slant is therefore part of the
  // measured width.
  for (int i = 0; i < count; ++i)
    widest = std::max(widest, launcher_ui_themed_text_size(launcher_i18n_text(cmds[i].label), label_px).x +
                                  float(i) * 0.55f * u + 1.2f * u);
  const float left = c0.x + u + std::max((c1.x - c0.x - widest) * 0.3f, 16.0f * s);
  // Centres the entries vertically. n counts Start too, so n - 2 is the number of steps between
  // the entries. The lower limit keeps the first row 1.6 * u below the frame's top edge.
  const float top =
      c0.y + std::max((c1.y - c0.y - (float(n - 2) * 2.8f * u + 2.0f * u)) / 2.0f + u, 1.6f * u);
  int clicked = -1;
  // A global drawing flag. It is cleared after the loop, so the loop must not return early or the
  // rest of the frame would be drawn with it set.
  g_dark_outline = true;
  for (int i = 0; i < count; ++i) {
    const ImVec2 at(left + float(i) * 0.55f * u, top + float(i) * 2.8f * u);
    // While the column has the keys the pointer mark follows g_cmd_index; otherwise it rests on
    // the open page's command. With Start focused the index equals count, so no entry is marked.
    const bool focused = g_nav_mode == 0 ? g_cmd_index == i : cmds[i].id == current;
    launcher_ui_draw_gradient_disc(dl, cmds[i].id == current, at, 0.32f * u, 1.0f);
    const char* label = launcher_i18n_text(cmds[i].label);
    launcher_ui_themed_text_light(dl, label, ImVec2(at.x + 0.32f * u + 0.2f * u, at.y - label_px * 0.5f), label_px,
                                  0.0f, 1.0f);
    if (focused) launcher_ui_draw_pointer(dl, ImVec2(at.x - 1.2f * u, at.y + 0.45f * u), 0.25f * u);
    if (!hits) continue;
    char id[24];
    snprintf(id, sizeof id, "##odcmd%d", i);
    // Each area reaches 1.4 * u above and below its row, half the row step, so neighbouring areas
    // meet without a dead strip between them.
    const LauncherHit hit =
        launcher_ui_hit_area(id, ImVec2(c0.x + 6.0f * s, at.y - 1.4f * u), ImVec2(c1.x - 6.0f * s, at.y + 1.4f * u));
    // Hovering takes the focus only if the pointer moved. A mouse resting on an entry would
    // otherwise pull the focus back each frame while the user moves with keys.
    if (hit.hovered && pointer) {
      g_nav_mode = 0;
      g_cmd_index = i;
    }
    if (hit.clicked) clicked = i;
  }
  g_dark_outline = false;
  return clicked;
}

// The Start button; returns true when it was clicked. Without hits it is
// only drawn.
bool draw_start(ImDrawList* dl, const LauncherModel* m, const LauncherDashLayout& L, int start_index, bool themed,
                bool pointer, bool hits) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const ImVec2 b0 = L.start_min, b1 = L.start_max;
  // Zeroed, so with hits off nothing is hovered and the function returns false.
  LauncherHit hit{};
  if (hits) hit = launcher_ui_hit_area("##odstart", b0, b1);
  if (hit.hovered && pointer && themed) {
    g_nav_mode = 0;
    g_cmd_index = start_index;
  }
  // Hover alone is enough for the bright look, even if the pointer did not move or the view is
  // plain. Those two conditions limit only the change of g_cmd_index above.
  const bool focused = (g_nav_mode == 0 && g_cmd_index == start_index) || hit.hovered;
  // Null means the game can start. A reason removes the red fill and changes the caption, but the
  // click is still returned to the caller.
  const char* blocked = launcher_ui_play_block_reason(m);
  launcher_ui_draw_frame_light(dl, b0, b1);
  if (!blocked) {
    const ImVec2 f0(b0.x + 6.0f * s, b0.y + 6.0f * s), f1(b1.x - 6.0f * s, b1.y - 6.0f * s);
    const ImU32 top = focused ? IM_COL32(92, 8, 12, 255) : IM_COL32(58, 6, 10, 255);
    const ImU32 bottom = focused ? IM_COL32(200, 24, 16, 255) : IM_COL32(150, 16, 12, 255);
    dl->AddRectFilledMultiColor(f0, f1, top, top, bottom, bottom);
    const ImVec2 centre((f0.x + f1.x) * 0.5f, (f0.y + f1.y) * 0.5f);
    const float shorter = std::min(f1.x - f0.x, f1.y - f0.y);
    // Six faint circles share one centre, with radii falling from 100% to 30% of the first. Their
    // low alphas add up towards the middle, which gives a soft glow without a texture.
    for (int i = 0; i < 6; ++i)
      dl->AddCircleFilled(centre, (1.0f - 0.14f * float(i)) * 0.55f * shorter, IM_COL32(255, 60, 40, focused ? 10 : 7),
                          40);
    dl->AddRectFilled(f0, ImVec2(f1.x, f0.y + std::max(1.5f * s, 1.0f)), IM_COL32(255, 110, 90, focused ? 150 : 90));
    dl->AddRectFilled(ImVec2(f0.x, f1.y - std::max(2.0f * s, 1.0f)), f1, IM_COL32(40, 0, 0, 200));
    if (g_play_flash_until > ImGui::GetTime()) dl->AddRectFilled(f0, f1, IM_COL32(255, 80, 60, 90), 3.0f * s);
  }
  const float mid_x = (b0.x + b1.x) * 0.5f, mid_y = (b0.y + b1.y) * 0.5f;
  const char* start = launcher_i18n_text("Start");
  const float sw = launcher_ui_themed_text_size(start, t).x;
  const float r = 0.3f * t;
  // Centres disc, gap and word as one group: 2 * r for the disc, 0.3 * t for the gap and sw for
  // the text.
  const float line_x = mid_x - (sw + 2.0f * r + 0.3f * t) * 0.5f;
  launcher_ui_draw_gradient_disc(dl, focused, ImVec2(line_x + r, mid_y - 0.6f * t), r, 1.0f);
  launcher_ui_themed_text_light(dl, start, ImVec2(line_x + 2.0f * r + 0.3f * t, mid_y - 1.1f * t), t, 0.0f, 1.0f);
  static const char* const k_caps[4] = {"Space", "START", "Menu", "+"};
  const char* cap = style_cap(k_caps);
  const char* play = launcher_i18n_text(blocked ? "Not ready" : "Play");
  const float small = 0.8f * t;
  // Called with no draw list just to get the cap's width, which is needed to centre the row before
  // the cap is drawn below.
  const float cw = launcher_ui_draw_keycap(nullptr, cap, ImVec2(0, 0));
  const float pw = launcher_ui_themed_text_size(play, small).x;
  const float row_x = mid_x - (cw + 8.0f * s + pw) * 0.5f, row_y = mid_y + 0.3f * t;
  launcher_ui_draw_keycap(dl, cap, ImVec2(row_x, row_y));
  launcher_ui_themed_text(dl, blocked ? k_amber : k_light, play, ImVec2(row_x + cw + 8.0f * s, row_y), small, 1.0f);
  return hit.clicked;
}

void draw_description(ImDrawList* dl, int content, const LauncherDashLayout& L) {
  const float s = g_ui_scale, t = g_ui_text_px;
  launcher_ui_draw_frame_light(dl, L.desc_min, L.desc_max);
  // A status message replaces the focus help until its time runs out. The help text is rebuilt
  // each frame, so it returns without any further step.
  std::string text = g_status_until > ImGui::GetTime() ? std::string(g_status_text) : g_focus_text;
  // Covers the frame in which a card hands the keys back to the column. The column's key step has
  // already been passed over then, so nothing has set g_focus_text.
  if (text.empty() && g_nav_mode == 0 && content == 0) text = launcher_i18n_text(command_description(0));
  // Done here, after translation, so translated strings can keep tokens such as {OK} and follow
  // the current glyph style.
  text = launcher_ui_replace_button_tokens(text);
  dl->PushClipRect(L.desc_min, L.desc_max, true);
  launcher_ui_themed_text_light(dl, text.c_str(), ImVec2(L.desc_min.x + 24.0f * s, L.desc_min.y + 18.0f * s), 0.9f * t,
                                L.desc_max.x - L.desc_min.x - 48.0f * s, 1.0f);
  dl->PopClipRect();
}

// One hint glyph at x; returns its width.
float draw_hint_glyph(ImDrawList* dl, int kind, ImVec2 at) {
  const float s = g_ui_scale;
  // Kinds 4 to 6 are drawn as a named cap in every style. The other pad buttons get a cap for the
  // keyboard style and a button symbol for the rest.
  switch (kind) {
    case 4:
    case 5:
    case 6: return launcher_ui_draw_keycap(dl, launcher_ui_pad_button_name(kind), at);
    case k_hint_section: {
      static const char* const k_left[4] = {"Q", "L1", "LB", "L"};
      static const char* const k_right[4] = {"E", "R1", "RB", "R"};
      // The second cap starts where the first ends, so its width must be known first. The returned
      // width covers both caps and the gap, because the footer advances by it.
      const float w = launcher_ui_draw_keycap(dl, style_cap(k_left), at);
      return w + 4.0f * s + launcher_ui_draw_keycap(dl, style_cap(k_right), ImVec2(at.x + w + 4.0f * s, at.y));
    }
    case k_hint_arrows: return launcher_ui_draw_keycap(dl, "\xE2\x86\x91\xE2\x86\x93\xE2\x86\x90\xE2\x86\x92", at);
    case k_hint_left_right: return launcher_ui_draw_keycap(dl, "\xE2\x86\x90\xE2\x86\x92", at);
    case k_hint_up_down: return launcher_ui_draw_keycap(dl, "\xE2\x86\x91\xE2\x86\x93", at);
    default:
      if (g_glyph_style == 0) return launcher_ui_draw_keycap(dl, launcher_ui_pad_button_name(kind), at);
      return launcher_ui_draw_pad_button(dl, kind, at);
  }
}

void draw_footer(ImDrawList* dl, int content, bool themed, const LauncherDashLayout& L) {
  const float s = g_ui_scale, t = g_ui_text_px;
  launcher_ui_draw_frame_light(dl, L.footer_min, L.footer_max);
  const float mid = (L.footer_min.y + L.footer_max.y) * 0.5f;
  float x = L.footer_min.x + 20.0f * s;
  for (const LauncherHint& h : g_hints) {
    x += draw_hint_glyph(dl, h.button, ImVec2(x, mid - 12.0f * s)) + 8.0f * s;
    const char* label = launcher_i18n_text(h.label);
    launcher_ui_themed_text_light(dl, label, ImVec2(x, mid - 0.5f * t), t, 0.0f, 1.0f);
    x += launcher_ui_themed_text_size(label, t).x + 28.0f * s;
  }
  // Plain views do not use the column and content focus modes shown here, so they get no caption.
  if (!themed) return;
  // The mode is tested before the page: an open panel says Options on any page, and the page names
  // appear only while the content has the keys.
  const char* caption = g_nav_mode == 0   ? "Menu"
                        : g_nav_mode == 2 ? "Options"
                        : content == 1    ? "Settings"
                        : content == 2    ? "Mod list"
                                          : "Windows";
  launcher_ui_themed_text_right(dl, k_grey, launcher_i18n_text(caption), L.footer_max.x - 22.0f * s, mid - 0.5f * t, t,
                                1.0f);
}

void draw_settings(ImDrawList* dl, LauncherModel* m, const LauncherDashLayout& L, LauncherNavInput nav) {
  const float s = g_ui_scale;
  // The sections are rebuilt each frame and their number can change, so the saved tab is checked
  // against the new count before it is used as an index.
  std::vector<LauncherSettingSection> sections = launcher_ui_settings_rows(m);
  const int n = int(sections.size());
  if (n == 0) return;
  if (g_settings_tab < 0 || g_settings_tab >= n) g_settings_tab = 0;
  bool changed = false;
  if (g_nav_mode == 1) {
    if (nav.previous || nav.next) {
      // Adding n before the second remainder keeps the result from going negative. With 6
      // sections, previous from tab 0 gives (-1 % 6 + 6) % 6 = 5. If both keys arrive together,
      // next wins.
      g_settings_tab = ((g_settings_tab + (nav.next ? 1 : -1)) % n + n) % n;
      g_settings_row = g_settings_scroll = 0;
      changed = true;
    } else if (nav.back) {
      g_nav_mode = 0;
    }
  }
  std::vector<std::string> names;
  names.reserve(sections.size());
  for (const LauncherSettingSection& sec : sections) names.push_back(sec.title);
  const ImVec2 tabs_max(L.content_max.x, L.content_min.y + 58.0f * s);
  launcher_ui_themed_tabs(dl, names, g_settings_tab, nullptr,
                          [&](int i) {
                            // A tab click also moves the focus into the content. Row and scroll go
                            // back to 0 because the old values belong to another section's rows.
                            g_settings_tab = i;
                            g_settings_row = g_settings_scroll = 0;
                            g_nav_mode = 1;
                            changed = true;
                          },
                          L.content_min, tabs_max);
  // Taken only after the tabs are drawn, since the click callback may have changed g_settings_tab.
  std::vector<LauncherSettingRow>& rows = sections[size_t(g_settings_tab)].rows;
  // In the frame of a section change the list gets no focus and an empty input, so the press that
  // switched the section cannot also change a row in the new one.
  const bool focused = g_nav_mode == 1 && !changed;
  launcher_ui_themed_row_list(dl, rows, &g_settings_row, &g_settings_scroll, focused,
                              focused ? nav : LauncherNavInput{}, ImVec2(L.content_min.x, tabs_max.y + 14.0f * s),
                              L.content_max);
  // Checked again because the list was given pointers to the row and scroll and may have changed
  // them. An empty section also stops here, before the row is indexed.
  if (g_nav_mode != 1 || g_settings_row < 0 || g_settings_row >= int(rows.size())) return;
  const LauncherSettingRow& row = rows[size_t(g_settings_row)];
  g_focus_text = row.label;
  if (!row.value.empty()) g_focus_text += "  \xC2\xB7  " + row.value;
  g_focus_text += "\n" + row.help;
  g_hints = {{k_hint_up_down, launcher_i18n_text("Move")},   {k_hint_left_right, launcher_i18n_text("Change")},
             {0, launcher_i18n_text("Select")},               {k_hint_section, launcher_i18n_text("Section")},
             {1, launcher_i18n_text("Back")},                 {4, launcher_i18n_text("Play")}};
}

// The platform page of a plain view inside the content and description
// areas.
void draw_plain(LauncherModel* m, const LauncherTheme* th, ImDrawList* dl, const LauncherDashLayout& L) {
  const float s = g_ui_scale;
  // One frame covers both the content and the description area, since the view draws no
  // description box for a plain page.
  launcher_ui_draw_frame_light(dl, L.content_min, ImVec2(L.content_max.x, L.desc_max.y));
  ImGui::SetCursorScreenPos(ImVec2(L.content_min.x + 16.0f * s, L.content_min.y + 14.0f * s));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const ImVec2 size(L.content_max.x - L.content_min.x - 32.0f * s, L.desc_max.y - L.content_min.y - 28.0f * s);
  // ImGui requires EndChild whatever BeginChild returns, so only the contents are inside the
  // condition and EndChild follows it. The font push and pop test the same pointer and must stay
  // paired.
  if (ImGui::BeginChild("##odlegacy", size)) {
    if (g_font_title) ImGui::PushFont(g_font_title, std::min(18.0f * s, 23.4f));
    if (m->view == 2) {
      // The controller page comes from the platform's own panel list. Without platform info, a
      // matching panel or a draw function, the frame stays empty.
      const LauncherPanel* panel =
          m->platform_info ? launcher_ui_find_available_panel(m->platform_info->extra_panels, "controller_config", m)
                           : nullptr;
      if (panel && panel->draw) panel->draw(m, th);
    } else if (m->view == 5) {
      ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders);
      launcher_ui_assist_tools_page(m, th);  // ends the child
    } else {
      launcher_ui_credits_page(m, th);
    }
    if (g_font_title) ImGui::PopFont();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  g_hints = {{k_hint_arrows, launcher_i18n_text("Move")},
             {0, launcher_i18n_text("Select")},
             {1, launcher_i18n_text("Back")},
             {4, launcher_i18n_text("Play")}};
}

}  // namespace

int launcher_ui_dashboard_commands(const LauncherModel* m, LauncherCommand out[7]) {
  // Writes between three and seven entries, so out needs room for all seven. Ids are fixed but
  // positions are not: with only Assist available it sits at index 2 with id 4, and Exit follows
  // at index 3. Look entries up by id, not by position.
  int n = 0;
  out[n++] = {0, "Game"};
  out[n++] = {1, "Config"};
  if (m->mod_provider) out[n++] = {2, "Mods"};
  if (m->netplay_enabled) out[n++] = {3, "Netplay"};
  if (m->assist_available) out[n++] = {4, "Assist"};
  if (m->credits_text && m->credits_text[0]) out[n++] = {5, "Credits"};
  out[n++] = {k_exit_id, "Exit"};
  return n;
}

float launcher_ui_layout_scale(float width, float height) {
  // A 1920 x 1080 window gives min(1.42, 1.71) = 1.42, so height decides. At 640 x 480 the result
  // 0.57 is raised to 0.7.
  return std::clamp(std::min(height / 760.0f, width / 1120.0f), 0.7f, 3.0f);
}

LauncherDashLayout launcher_ui_dash_layout(float x0, float y0, float w, float h, int n) {
  const float s = launcher_ui_layout_scale(w, h);
  // The drawing functions read these two globals, so the layout must be computed before anything
  // is drawn in the frame.
  g_ui_scale = s;
  g_ui_text_px = 20.0f * s;
  // Height beyond 790 scaled pixels is split above and below. A 1120 x 1000 window has scale 1, so
  // the dashboard keeps 790 and moves down by 105.
  if (h > 790.0f * s) {
    y0 += (h - 790.0f * s) * 0.5f;
    h = 790.0f * s;
  }
  LauncherDashLayout L{};
  const float left = x0 + 20.0f * s, right = x0 + w - 20.0f * s;
  L.header_min = ImVec2(left, y0 + 20.0f * s);
  L.header_max = ImVec2(right, y0 + 82.0f * s);
  L.footer_min = ImVec2(left, y0 + h - 64.0f * s);
  L.footer_max = ImVec2(right, y0 + h - 20.0f * s);
  // Leaves room above the footer for the 104-pixel description box with a 14-pixel gap on each
  // side, all scaled.
  const float body_bottom = L.footer_min.y - 14.0f * s - 104.0f * s - 14.0f * s;
  const float top = L.header_max.y + 14.0f * s;
  const float u = g_ui_text_px * 1.22f * 0.7f;
  // The column takes 56% of the body, but never less than 120 or what its entries need. At scale 1
  // and height 790 the share is about 272. Eight entries need about 358 and win, leaving Start
  // about 126 pixels; four need about 167, so the share is used.
  const float column_h = std::max(std::max((body_bottom - top) * 0.56f - 7.0f * s, 120.0f * s),
                                  3.0f * u + float(n - 2) * 2.8f * u + 20.0f * s);
  L.command_min = ImVec2(left, top);
  L.command_max = ImVec2(left + 178.0f * s, top + column_h);
  L.start_min = ImVec2(left, L.command_max.y + 14.0f * s);
  L.start_max = ImVec2(left + 178.0f * s, body_bottom);
  L.content_min = ImVec2(L.command_max.x + 14.0f * s, top);
  L.content_max = ImVec2(right, body_bottom);
  L.desc_min = ImVec2(left, body_bottom + 14.0f * s);
  L.desc_max = ImVec2(right, L.footer_min.y - 14.0f * s);
  return L;
}

int launcher_ui_dashboard_glyph_style(const LauncherModel* m) {
  if (g_pad_count <= 0 || !g_pad_glyphs) return 0;
  const char* name = g_pads[0].name;
  const ValethLauncherCSettings& st = m->settings_block;
  // The first player's chosen pad decides the look when its guid is among the connected pads. If
  // it is not found, the name of the first pad is kept.
  if (st.source_kind[0] == 2) {
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i)
      if (strcmp(g_pads[i].guid, st.pad_guid[0]) == 0) name = g_pads[i].name;
  }
  static const char* const k_sony[] = {"dualsense", "dualshock", "playstation", "ps3", "ps4", "ps5", "sony"};
  static const char* const k_nintendo[] = {"nintendo", "switch", "joy-con", "pro controller"};
  // Matching is by part of the name, ignoring case, and the first list wins over the second. A
  // name found in neither list gives style 2.
  for (const char* w : k_sony)
    if (launcher_ui_contains_nocase(name, w)) return 1;
  for (const char* w : k_nintendo)
    if (launcher_ui_contains_nocase(name, w)) return 3;
  return 2;
}

std::string launcher_ui_replace_button_tokens(const std::string& text) {
  static const struct {
    const char* token;
    int kind;
  } k_tokens[] = {{"{OK}", 0}, {"{BACK}", 1}, {"{ALT}", 2}, {"{START}", 4}, {"{L1}", 5}, {"{R1}", 6}};
  std::string out = text;
  for (const auto& tk : k_tokens) {
    const std::string name = launcher_ui_pad_button_name(tk.kind);
    const size_t len = strlen(tk.token);
    // The search goes on after the inserted name, so inserted text is not scanned again for the
    // same token. In "Press {OK}" with the name "Enter", the token at 6 is replaced and the search
    // resumes at 11.
    for (size_t at = out.find(tk.token); at != std::string::npos; at = out.find(tk.token, at + name.size()))
      out.replace(at, len, name);
  }
  return out;
}

void launcher_ui_dashboard_view(LauncherModel* m, const LauncherTheme* th) {
  // 1. Commands first: the column's height depends on their number.
  LauncherCommand cmds[7];
  const int count = launcher_ui_dashboard_commands(m, cmds);
  // Start is not in cmds, so its index is one past the last command, and n is the number of stops
  // for up and down.
  const int n = count + 1, start_index = count;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const LauncherDashLayout L = launcher_ui_dash_layout(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, n);

  // 2. The window.
  const bool themed = !plain_view(m);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  // ImGui takes the window padding when the window begins. Both pushes are undone right after
  // Begin so that the pages inside keep their normal style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                           ImGuiWindowFlags_NoSavedSettings;
  // Themed views handle the keys themselves. With ImGui's navigation also on, one press could move
  // two different focuses.
  if (themed) flags |= ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("##launcher", nullptr, flags);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // 3. Command index and the view-change step.
  if (g_cmd_index >= n || g_cmd_index < 0) g_cmd_index = 0;
  if (int(m->view) != g_last_view) {
    // A pop-up belongs to the view that opened it, so after a view change mode 2 falls back to the
    // content. The -1 test skips this on the first frame, when there is no earlier view.
    if (g_last_view != -1 && g_nav_mode == 2) g_nav_mode = 1;
    g_bar_focus = false;
    g_last_view = int(m->view);
  }
  const int content = content_index(m->view);
  int current_index = 0;  // the column entry of the current view's command
  for (int i = 0; i < count; ++i)
    if (cmds[i].id == content) current_index = i;

  // 4. Per-frame resets and the input. A themed confirmation drawn over
  // the dashboard keeps the pointer off everything under it.
  launcher_ui_hit_areas_hold(launcher_ui_themed_confirm_pending(m));
  g_focus_text.clear();
  default_hints();
  if (!g_first_frame_done) {
    g_pad_glyphs = g_pad_count > 0;
    g_first_frame_done = true;
  }
  LauncherNavInput nav = launcher_ui_nav_input(m);

  // 5. Glyph style.
  g_glyph_style = launcher_ui_dashboard_glyph_style(m);

  // 6. Plain views go back by themselves; themed views start on start.
  if (!themed) {
    if (nav.back) {
      // Leaving the controller page keeps the focus in the content, on the card it belongs to;
      // leaving the other plain pages returns it to the column.
      g_nav_mode = m->view == 2 ? 1 : 0;
      launcher_model_set_view(m, 0);
    }
    // Blanked so that the steps below do not also react to keys meant for the ImGui page.
    nav = LauncherNavInput{};
  } else if (nav.start) {
    launcher_ui_play(m);
  }

  // 7. Header.
  draw_header(dl, m, L);

  // 8. Command column.
  // A panel's mode 2 keeps the pointer off the column and the Start button.
  const bool pointer = launcher_ui_pointer_moved() && ImGui::IsMousePosValid();
  const bool hits = g_nav_mode != 2;
  const int clicked = draw_commands(dl, cmds, count, content, L, pointer, hits);
  if (clicked >= 0) {
    g_cmd_index = clicked;
    const int id = cmds[clicked].id;
    launcher_ui_command_bar_action(m, id);
    // Exit leaves the focus mode as it is. For the other commands the focus goes to the column, on
    // the entry just clicked.
    if (id != k_exit_id) g_nav_mode = 0;
  }

  // 9. Start button.
  if (draw_start(dl, m, L, start_index, themed, pointer, hits)) launcher_ui_play(m);

  // 10. The column's keys.
  if (themed && g_nav_mode == 0) {
    // Adding n - 1 steps back without going below zero. With n = 6, up from 0 gives 5, which is
    // Start, and down from 5 gives 0.
    if (nav.up) g_cmd_index = (g_cmd_index + n - 1) % n;
    if (nav.down) g_cmd_index = (g_cmd_index + 1) % n;
    const int id = g_cmd_index == start_index ? k_start_id : cmds[g_cmd_index].id;
    // Right enters a page just as confirm does, but is ignored on Exit and Start, so a sideways
    // press can neither close the launcher nor start the game.
    if (nav.confirm || (nav.right && id != k_exit_id && id != k_start_id)) launcher_ui_command_bar_action(m, id);
    if (id == k_start_id) {
      const char* reason = launcher_ui_play_block_reason(m);
      g_focus_text = launcher_i18n_text(reason ? reason : "Start the game with these settings.");
    } else {
      g_focus_text = launcher_i18n_text(command_description(id));
    }
    default_hints();
    // The action may have moved the focus into the content. Without this, the same press would act
    // a second time there.
    nav = LauncherNavInput{};
  } else if (g_nav_mode != 0) {
    // While the content has the keys, the column index follows the open page, so going back lands
    // on that page's entry.
    g_cmd_index = current_index;
  }

  // 11. Content.
  if (themed) {
    // Read again because a click or key above may have changed the view after content was
    // computed.
    const int shown = content_index(m->view);
    // Tested first: content_index gives 0 for view 2, so the later branches would draw the home
    // cards instead.
    if (m->view == 2) launcher_ui_controller_view(m, dl, L, nav);
    else if (shown == 1) draw_settings(dl, m, L, nav);
    else if (shown == 2) launcher_ui_mods_view(m, th, dl, L, nav);
    else launcher_ui_home_summary(m, dl, L, nav);
    // 12. Description box.
    draw_description(dl, shown, L);
  } else {
    draw_plain(m, th, dl, L);
  }

  // 13. Hint footer.
  draw_footer(dl, content_index(m->view), themed, L);

  // 14. Dialogs, then the window ends.
  launcher_ui_hit_areas_hold(false);
  launcher_ui_dashboard_dialogs(m, th, L);
  ImGui::End();
}

void launcher_ui_dashboard_reset() {
  // Also clears state kept by the home, settings, mods, controller and dialog code, so a new field
  // that must not outlive a run belongs here. Setting g_last_view to -1 makes the next frame count
  // as the first.
  g_cmd_index = 0;
  g_last_view = -1;
  g_play_flash_until = 0.0;
  g_status_text[0] = 0;
  g_status_until = 0.0;
  g_home_card = g_settings_tab = g_settings_row = g_settings_scroll = g_mods_row = 0;
  g_mods_tab = g_mods_first = 0;
  // 1 and not 0, because 0 is the game card and this value names a card in the row under it.
  g_home_lower_card = 1;
  g_controller_section = g_controller_row = g_controller_scroll = 0;
  g_nav_mode = 0;
  g_first_frame_done = false;
  // A dialog asked for in an earlier run must not open in this one.
  g_rename_open = g_edit_value_open = g_uninstall_pending = false;
  g_rename_player = 0;
  g_rename_buf[0] = g_edit_value_buf[0] = g_edit_value_package[0] = g_edit_value_feature[0] =
      g_edit_value_option[0] = g_edit_value_prompt[0] = 0;
  g_uninstall_package[0] = g_uninstall_version[0] = g_uninstall_name[0] = 0;
}
