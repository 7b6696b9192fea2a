// The themed mods view (see mods_view.h). The list, the bars and every
// copy in them are rebuilt from the provider on every frame; only the tab,
// row and scroll position survive. The mode the frame started in (m below:
// 0 pointer, 1 keys, 2 details pop-up) decides who takes this frame's input.
#include "launcher/views/mods/mods_view.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_feature_details.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mod_install_modal.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/mods/mods_toolbar.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/views/themed/themed_text.h"

// g_mods_first is the entry drawn at the top and counts headings, whereas g_mods_row counts only
// selectable rows. The two are not interchangeable; selectable and row_of in the view convert
// between them.
int g_mods_tab = 0, g_mods_first = 0;

namespace {

constexpr ImU32 k_light = IM_COL32(0xEF, 0xF0, 0xF9, 255);
constexpr ImU32 k_grey = IM_COL32(0x9E, 0x9E, 0xA4, 255);
constexpr ImU32 k_amber = IM_COL32(0xF5, 0xB2, 0x3C, 255);
constexpr ImU32 k_green = IM_COL32(0x7A, 0xE0, 0x8C, 255);
constexpr int k_hint_cross = 0, k_hint_circle = 1, k_hint_start = 4, k_hint_section = 7, k_hint_left_right = 9,
              k_hint_up_down = 10;
// Opacity of a feature that cannot be switched on at present.
constexpr float k_locked_alpha = 0.42f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A blocked feature that is already on does not count as locked, so it can still be switched off.
bool locked(const LauncherModListEntry& e) { return e.feature.blocked && !e.feature.enabled; }

// Scrolling, row drawing and the end-of-list correction all measure with this, so that they agree
// on what fits. The row rectangle repeats the 40 and the heading text the 28, and they have to
// change together.
float entry_height(const LauncherModListEntry& e, float s) {
  return (e.kind == LauncherModListEntry::kind_heading ? 28.0f : 40.0f) * s;
}

// Left/Right or a click on the label: the switch, with the copy flipped at
// once when the provider takes it.
void toggle(LauncherModel* m, LauncherModListEntry& e) {
  if (launcher_ui_toggle_feature_action(m, e.feature.package_id, e.feature.id, e.feature.enabled != 0))
    e.feature.enabled = e.feature.enabled ? 0 : 1;
}

// Switches to the pop-up mode with the first row selected and notes the frame. The view draws the
// pop-up in frames that started in mode 2, so the press that opens it here does not reach its
// rows.
void open_details() {
  g_nav_mode = 2;
  g_popup_index = g_popup_first = 0;
  g_popup_open_frame = ImGui::GetFrameCount();
}

std::string feature_name(const LauncherModListEntry& e) {
  std::string name = e.text;
  if (e.feature.channel == 1) name += " [EXP]";
  else if (e.feature.channel == 2) name += " [DEV]";
  return name;
}

// Fills the right-hand panel for the selected entry, by kind. All paragraphs go through one text
// context with a margin of 22 units on both sides, and gaps are made by moving its cursor down.
void preview(LauncherModel* m, ImDrawList* dl, const LauncherModListEntry& e, ImVec2 p0, ImVec2 p1) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const ValethLauncherCModProvider* p = m->mod_provider;
  LauncherTextContext ctx;
  ctx.dl = dl;
  ctx.cursor = ImVec2(p0.x + 22.0f * s, p0.y + 18.0f * s);
  ctx.size = t;
  ctx.wrap_width = p1.x - p0.x - 44.0f * s;
  char text[1200];
  const auto para = [&](const char* line, ImU32 colour, float factor) {
    // Null and empty lines are skipped, so optional fields can be passed in without a check.
    if (line && *line) launcher_ui_paragraph(&ctx, line, colour, factor);
  };
  // Cuts off text that runs past the panel. The matching pop is at the end, so a return in between
  // would leave the clip stack unbalanced.
  dl->PushClipRect(p0, p1, true);
  if (e.kind == LauncherModListEntry::kind_feature) {
    const ValethLauncherCModFeature& f = e.feature;
    para(f.name, k_light, 1.05f);
    snprintf(text, sizeof text, "%s %s", f.package_name, f.version);
    para(text, k_grey, 0.78f);
    if (f.author[0]) {
      snprintf(text, sizeof text, "by %s", f.author);
      para(text, k_grey, 0.78f);
    }
    if (const char* channel = launcher_ui_mod_channel_label(f.channel)) para(tr(channel), k_amber, 0.78f);
    ctx.cursor.y += 6.0f * s;
    para(f.description, k_light, 0.8f);
    if (f.texture_pack) {
      snprintf(text, sizeof text, "%u %s", f.image_count, tr("replacement images"));
      para(text, k_green, 0.78f);
      para(f.pack_path, k_grey, 0.72f);
    }
    if (locked(e)) {
      snprintf(text, sizeof text, "%s %s", tr("Unavailable while enabled:"), f.blocked_by);
      para(text, k_amber, 0.78f);
    }
    para(f.note, f.note_is_warning ? k_amber : k_grey, 0.78f);
    if (f.option_count > 0 && p->feature_option_at) {
      ctx.cursor.y += 6.0f * s;
      const float line = 0.78f * t + 10.0f * s;
      for (int i = 0; i < int(f.option_count); ++i) {
        // Stops before a line would come within 8 units of the bottom edge; the remaining options
        // are then not fetched either.
        if (ctx.cursor.y + line >= p1.y - 8.0f * s) break;
        ValethLauncherCModOption o{};
        if (!p->feature_option_at(p->user, f.package_id, f.id, i, &o)) continue;
        const std::string value = launcher_ui_option_value_text(p, &f, &o);
        // The value is measured first so that a long name can be cut before it. With a right edge
        // of 600, scale 1 and a value 50 wide, the value spans 528 to 578 and the name is clipped
        // at 520.
        const float vw = launcher_ui_themed_text_size(value.c_str(), 0.78f * t).x;
        dl->PushClipRect(p0, ImVec2(p1.x - 30.0f * s - vw, p1.y), true);
        launcher_ui_themed_text(dl, k_grey, o.name[0] ? o.name : o.id, ctx.cursor, 0.78f * t, 1.0f);
        dl->PopClipRect();
        launcher_ui_themed_text_right(dl, k_light, value.c_str(), p1.x - 22.0f * s, ctx.cursor.y, 0.78f * t, 1.0f);
        ctx.cursor.y += line;
      }
    }
  } else if (e.kind == LauncherModListEntry::kind_package) {
    const ValethLauncherCModPackage& k = e.package;
    para(k.name[0] ? k.name : k.id, k_light, 1.05f);
    snprintf(text, sizeof text, "%s %s", tr("Version"), k.version);
    para(text, k_grey, 0.78f);
    if (k.author[0]) {
      snprintf(text, sizeof text, "by %s", k.author);
      para(text, k_grey, 0.78f);
    }
    ctx.cursor.y += 6.0f * s;
    para(k.description, k_light, 0.8f);
    if (k.has_note) para(k.note, k_amber, 0.78f);
  } else if (e.kind == LauncherModListEntry::kind_load_failures) {
    if (p->failed_package_at && p->failed_package_count) {
      const int n = p->failed_package_count(p->user);
      for (int i = 0; i < n; ++i) {
        ValethLauncherCModLoadFailure row{};
        if (!p->failed_package_at(p->user, i, &row)) continue;
        // Ends both fixed arrays by force, so a text that fills its array still stops inside it.
        row.title[sizeof row.title - 1] = row.message[sizeof row.message - 1] = 0;
        para(row.message, k_amber, 0.78f);
        para(row.title, k_grey, 0.72f);
      }
    }
  } else {
    para(e.text.c_str(), k_light, 1.05f);
    para(e.hint.c_str(), k_grey, 0.8f);
  }
  dl->PopClipRect();
}

// Sets the help line and the key hints for the selected entry. Features get their own set because
// Left/Right switches them; packages share one fixed text, and the other kinds bring theirs in the
// entry's hint.
void focus_and_hints(const LauncherModListEntry& e) {
  if (e.kind == LauncherModListEntry::kind_feature) {
    g_focus_text = e.text + "  \xC2\xB7  " + tr(e.feature.enabled ? "On" : "Off") + "\n" +
                   tr("Left/Right turns it on or off. {OK} opens its options. Changes apply when you press Start.");
    g_hints = {{k_hint_up_down, "Move"},     {k_hint_left_right, "On/Off"}, {k_hint_cross, "Options"},
               {k_hint_section, "Tab"},      {k_hint_circle, "Back"},       {k_hint_start, "Play"}};
    return;
  }
  g_focus_text = e.kind == LauncherModListEntry::kind_package
                     ? tr("Installed package. {OK} for its version and to uninstall it.")
                     : e.hint;
  g_hints = {{k_hint_up_down, "Move"},
             {k_hint_cross, "Select"},
             {k_hint_section, "Tab"},
             {k_hint_circle, "Back"},
             {k_hint_start, "Play"}};
}

}  // namespace

// Handles input and draws in one pass, so the order of the steps matters: tabs settle which list
// is built, keys and wheel move the selection, scrolling follows it, and the rows, preview and
// help text then show the result. mode stays what it was at the start, while g_nav_mode may change
// on the way; tests on mode keep one press from acting twice, and tests on g_nav_mode see the
// change at once.
void launcher_ui_mods_view(LauncherModel* m, const LauncherTheme* theme, ImDrawList* dl, const LauncherDashLayout& L,
                           const LauncherNavInput& nav) {
  if (!m) return;
  const float s = g_ui_scale, t = g_ui_text_px;

  // 1. The install job moves on every frame, under any pop-up.
  launcher_ui_mod_install_progress(m);

  // 2. Tabs by what the provider offers.
  const ValethLauncherCModProvider* p = m->mod_provider;
  // With no provider nothing is drawn, though the install job has already moved on.
  if (!p) return;
  const bool features = launcher_ui_mod_has_feature_ops(p);
  const bool packages = p->package_count && p->package_at;
  std::vector<std::string> tabs;
  if (features) {
    tabs.push_back(tr("Features"));
    if (packages) tabs.push_back(tr("Installed"));
  } else {
    // With neither feature nor package operations there is no tab to show.
    if (!packages) return;
    tabs.push_back(tr("Installed"));
  }
  const int tab_count = int(tabs.size());
  // The tab outlives the frame, so it may point past the end when the provider now offers fewer
  // tabs.
  if (g_mods_tab < 0 || g_mods_tab >= tab_count) g_mods_tab = 0;

  // 3. Tab keys.
  const int mode = g_nav_mode;
  bool tab_changed = false;
  // Tab keys count only in key mode; the pop-up has its own use for the input.
  if (mode == 1) {
    if (nav.previous) {
      // Adding tab_count - 1 steps back without going negative: from tab 0 of 2 it gives 1. With
      // both keys down the step goes forward.
      g_mods_tab = (g_mods_tab + (nav.next ? 1 : tab_count - 1)) % tab_count;
      tab_changed = true;
    } else if (nav.next) {
      g_mods_tab = (g_mods_tab + 1) % tab_count;
      tab_changed = true;
    }
    if (tab_changed) {
      // Row and scroll position belong to the old tab's list and mean nothing in the new one.
      g_mods_row = g_mods_first = 0;
      g_bar_focus = false;
    } else if (nav.back) {
      g_nav_mode = 0;
    }
  }

  // 4. The list and its selectable entries.
  std::vector<LauncherModListEntry> list = launcher_ui_mod_list_build(p, features ? g_mods_tab : 1);
  std::vector<int> selectable;  // entry index of each selectable row
  // The reverse of selectable, with -1 for headings. Heading, A, heading, B gives selectable {1,
  // 3} and row_of {-1, 0, -1, 1}.
  std::vector<int> row_of(list.size(), -1);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].kind != LauncherModListEntry::kind_heading) {
      row_of[i] = int(selectable.size());
      selectable.push_back(int(i));
    }
  const int R = int(selectable.size());
  // The list may have shrunk since the last frame. An empty list gives row 0, which is no valid
  // index, so later uses test R first.
  g_mods_row = std::clamp(g_mods_row, 0, std::max(R - 1, 0));

  // 5. Caption: how many features are on.
  char caption[64] = "";
  // Counted before this frame's input, so a switch turned now shows in the caption one frame
  // later.
  if (features && g_mods_tab == 0) {
    int total = 0, on = 0;
    for (const LauncherModListEntry& e : list)
      if (e.kind == LauncherModListEntry::kind_feature) {
        ++total;
        on += e.feature.enabled ? 1 : 0;
      }
    snprintf(caption, sizeof caption, "%d / %d %s", on, total, tr("on"));
  }

  // 6. Tab strip.
  const float x0 = L.content_min.x, y0 = L.content_min.y, x1 = L.content_max.x, y1 = L.content_max.y;
  launcher_ui_themed_tabs(dl, tabs, g_mods_tab, caption,
                          [](int i) {
                            // Runs on a list already built for the old tab; the new tab's entries
                            // follow in the next frame.
                            g_mods_tab = i;
                            g_mods_row = g_mods_first = 0;
                            g_nav_mode = 1;
                          },
                          ImVec2(x0, y0), ImVec2(x1, y0 + 58.0f * s));

  // 7. Layout.
  const float g = 14.0f * s;
  // The list takes 54% of the width, and the bottom 60 units are kept for the bars. Between 0 and
  // 1000 at scale 1 the list ends at 540 and the preview starts at 554.
  const ImVec2 l0(x0, y0 + 58.0f * s + g), l1(x0 + 0.54f * (x1 - x0), y1 - 60.0f * s - g);
  const ImVec2 v0(l1.x + g, l0.y), v1(x1, l1.y);
  launcher_ui_draw_frame_light(dl, l0, l1);

  // 8. Input routing: the bars first, the list by the focus the frame
  // started with.
  const bool bars_had_focus = g_bar_focus;
  // A tab change uses up the keys of its frame.
  const bool keys = !tab_changed && mode == 1;
  std::vector<LauncherModListEntry> toolbar = launcher_ui_mods_toolbar(m);
  std::vector<LauncherBarItem> bars;
  for (LauncherModListEntry& e : toolbar) bars.push_back({e.text, e.hint, e.action, false});
  // An empty list has no last row to step down from: the bars are all the
  // keys can reach, so they hold the focus (Install on a first run).
  if (keys && R == 0 && !bars.empty()) g_bar_focus = true;
  // Outside key mode the bars get blank key input.
  launcher_ui_themed_bars(dl, bars, keys ? nav : LauncherNavInput{}, ImVec2(x0, l1.y + g), ImVec2(x1, y1));
  const bool list_keys = keys && R > 0 && !bars_had_focus;

  // 9. List keys.
  if (list_keys) {
    // Stays bound to the row selected before Up or Down moves it, so the keys below act on that
    // row even if one arrives together with a move.
    LauncherModListEntry& e = list[size_t(selectable[size_t(g_mods_row)])];
    if (nav.up) g_mods_row = std::max(g_mods_row - 1, 0);
    if (nav.down) {
      if (g_mods_row < R - 1) {
        ++g_mods_row;
      } else if (!bars.empty()) {
        g_bar_focus = true;
        g_bar_index = 0;
      }
    }
    if ((nav.left || nav.right) && e.kind == LauncherModListEntry::kind_feature && !locked(e)) toggle(m, e);
    // Down may just have moved the focus to the bars, in which case confirm no longer belongs to
    // the list.
    if (nav.confirm && !g_bar_focus) {
      if (e.kind == LauncherModListEntry::kind_action) {
        if (e.action) e.action();
      } else if (e.kind == LauncherModListEntry::kind_feature || e.kind == LauncherModListEntry::kind_package) {
        open_details();
      }
    }
  }

  // 10. Wheel.
  const float list_h = l1.y - l0.y;
  const int entries = int(list.size());
  bool wheeled = false;
  const float wheel = ImGui::GetIO().MouseWheel;
  // Tests the live mode, so details opened by a key in this frame already stop the wheel.
  if (g_nav_mode != 2 && wheel != 0.0f && ImGui::IsMouseHoveringRect(l0, l1, false) && entries > 0) {
    g_mods_first = std::clamp(g_mods_first + launcher_ui_wheel_rows(wheel), 0, entries - 1);
    wheeled = true;
  }

  // 11. Keep the selected row in view.
  if (!wheeled) {
    // From here on k is an entry index with headings counted, like g_mods_first.
    const int k = R > 0 ? selectable[size_t(g_mods_row)] : 0;
    if (g_mods_first > k) g_mods_first = k;
    // Height of the entries from one index to another, both included. The loop below drops entries
    // from the top until the selected one fits: with 264 units of height, 240 are usable, so
    // selecting the seventh 40-unit row (span 280) moves the top from 0 to 1. The 24 units held
    // back exceed the 20 the drawing needs, so a row that fits here is also drawn.
    const auto span = [&](int from, int to) {
      float h = 0.0f;
      for (int i = from; i <= to && i < entries; ++i) h += entry_height(list[size_t(i)], s);
      return h;
    };
    while (g_mods_first < k && span(g_mods_first, k) > list_h - 24.0f * s) ++g_mods_first;
  }
  g_mods_first = std::clamp(g_mods_first, 0, std::max(entries - 1, 0));

  // 12. Rows.
  dl->PushClipRect(l0, l1, true);
  float y = l0.y + 12.0f * s;
  bool below = false;
  int first_drawn_row = -1, last_drawn_row = -1;
  const ImGuiIO& io = ImGui::GetIO();
  for (int i = g_mods_first; i < entries; ++i) {
    LauncherModListEntry& e = list[size_t(i)];
    const float h = entry_height(e, s);
    // Entries are drawn whole or not at all, and the first that does not fit ends the list.
    if (y + h > l1.y - 8.0f * s) {
      below = true;
      break;
    }
    if (e.kind == LauncherModListEntry::kind_heading) {
      // A heading without text serves as a gap.
      if (!e.text.empty())
        launcher_ui_themed_text(dl, k_grey, e.text.c_str(), ImVec2(l0.x + 24.0f * s, y + 0.6f * (28.0f * s - 0.78f * t)),
                                0.78f * t, 1.0f);
      y += h;
      continue;
    }
    const int row = row_of[size_t(i)];
    if (first_drawn_row < 0) first_drawn_row = row;
    last_drawn_row = row;
    const ImVec2 r0(l0.x + 14.0f * s, y), r1(l1.x - 16.0f * s, y + 40.0f * s);
    LauncherHit hit{};
    // Under the pop-up no hit areas are made, so hit stays blank and the rows ignore the pointer.
    if (mode != 2) {
      char id[32];
      snprintf(id, sizeof id, "##odmod%d", i);
      hit = launcher_ui_hit_area(id, r0, r1);
      // A pointer at rest must not take the selection back from the keys when the list scrolls
      // beneath it.
      if (hit.hovered && launcher_ui_pointer_moved()) {
        g_bar_focus = false;
        g_nav_mode = 1;
        g_mods_row = row;
      }
    }
    const bool lit = g_nav_mode != 0 && !g_bar_focus && row == g_mods_row;
    if (lit) {
      dl->AddRectFilled(ImVec2(r0.x, y + 2.0f * s), ImVec2(r1.x, y + 38.0f * s), IM_COL32(255, 255, 255, 24), 3.0f * s);
      launcher_ui_draw_play_arrow(dl, ImVec2(r0.x + 4.0f * s, y + 20.0f * s));
    }
    const float text_top = y + (40.0f * s - t) * 0.5f;
    const bool is_feature = e.kind == LauncherModListEntry::kind_feature;
    const float alpha = is_feature && locked(e) ? k_locked_alpha : 1.0f;

    // The right-hand label: the switch of a feature, a package's version.
    float label_left = r1.x;
    if (is_feature) {
      std::string label = tr(e.feature.enabled ? "On" : "Off");
      // The arrows appear only where Left/Right would work, and they widen the label, which is why
      // its left edge is measured afterwards.
      if (lit && mode != 2 && !locked(e)) label = "\xE2\x97\x80 " + label + " \xE2\x96\xB6";
      label_left = r1.x - 10.0f * s - launcher_ui_themed_text_size(label.c_str(), t).x;
      launcher_ui_themed_text_right(dl, e.feature.enabled ? k_light : k_grey, label.c_str(), r1.x - 10.0f * s, text_top,
                                    t, alpha);
    } else if (e.kind == LauncherModListEntry::kind_package) {
      const float size = 0.85f * t;
      label_left = r1.x - 10.0f * s - launcher_ui_themed_text_size(e.package.version, size).x;
      launcher_ui_themed_text_right(dl, k_grey, e.package.version, r1.x - 10.0f * s, y + (40.0f * s - size) * 0.5f,
                                    size, 1.0f);
    }

    if (hit.clicked) {
      g_mods_row = row;
      // The click area of the switch runs from 8 units left of the label to the row's right end; a
      // click further left opens the details. On a locked feature the whole row opens them.
      if (is_feature && io.MousePos.x >= label_left - 8.0f * s && !locked(e)) toggle(m, e);
      else if (is_feature || e.kind == LauncherModListEntry::kind_package) open_details();
      else if (e.kind == LauncherModListEntry::kind_action && e.action) e.action();
    }

    // The name ends 14 units before the label, but keeps at least 40 units when the label is very
    // wide.
    const float clip_right = std::max(label_left - 14.0f * s, r0.x + 40.0f * s);
    const std::string name = is_feature ? feature_name(e) : e.text;
    dl->PushClipRect(r0, ImVec2(clip_right, r1.y), true);
    launcher_ui_themed_text(dl, e.kind == LauncherModListEntry::kind_load_failures ? k_amber : k_light, name.c_str(),
                            ImVec2(r0.x + 24.0f * s, text_top), t, alpha);
    dl->PopClipRect();
    if (is_feature && e.feature.note_is_warning)
      launcher_ui_themed_text(dl, k_amber, "!", ImVec2(r0.x + 8.0f * s, text_top), t, alpha);
    y += h;
  }

  // 13. A wheel step keeps the selection among the drawn rows and shows no
  // empty space under the last entry.
  bool marks = true;
  if (wheeled) {
    // Without this, the next frame without a wheel step would scroll straight back to the old
    // selection.
    if (first_drawn_row >= 0) g_mods_row = std::clamp(g_mods_row, first_drawn_row, last_drawn_row);
    if (!below) {
      marks = false;
      float rest = 0.0f;
      for (int i = g_mods_first; i < entries; ++i) rest += entry_height(list[size_t(i)], s);
      // Moves the top back while one more entry still fits. With 40-unit entries, 10 of them and a
      // height of 260, a top of 7 leaves 120 units filled and goes back to 4, where 240 are. The
      // rows are already drawn, so this shows in the next frame, and the scroll marks are left out
      // until then.
      while (g_mods_first > 0 && rest + entry_height(list[size_t(g_mods_first - 1)], s) <= list_h - 20.0f * s) {
        --g_mods_first;
        rest += entry_height(list[size_t(g_mods_first)], s);
      }
    }
  }

  // 14. Scroll marks.
  if (marks) {
    const float mt = 0.7f * t;
    if (g_mods_first > 0)
      launcher_ui_themed_text_right(dl, k_grey, "\xE2\x96\xB2", l1.x - 20.0f * s, l0.y + 6.0f * s, mt, 1.0f);
    if (below)
      launcher_ui_themed_text_right(dl, k_grey, "\xE2\x96\xBC", l1.x - 20.0f * s, l1.y - 8.0f * s - mt, mt, 1.0f);
  }
  dl->PopClipRect();

  // 15.-16. Preview.
  launcher_ui_draw_focus_frame(dl, false, v0, v1, mode == 2 ? 0.45f : 1.0f);
  // Taken after keys, pointer and wheel, so preview and help text follow this frame's selection.
  // The pointer leads into list, which must not change from here on.
  const LauncherModListEntry* selected = R > 0 ? &list[size_t(selectable[size_t(g_mods_row)])] : nullptr;
  if (mode != 2 && selected) preview(m, dl, *selected, v0, v1);

  // 17. Focus text and hints.
  if (mode == 1 && selected && !g_bar_focus) {
    focus_and_hints(*selected);
    // A status message replaces the help text for as long as it is set.
    if (m->mod_status_text[0]) g_focus_text = m->mod_status_text;
  }

  // 18. Details pop-up.
  if (mode == 2) {
    std::vector<LauncherSettingRow> rows;
    if (selected) rows = launcher_ui_mod_feature_details(m, *selected);
    // Nothing to show, because no entry is selected or it has no details, so the view returns to
    // key mode.
    if (rows.empty()) {
      g_nav_mode = 1;
    } else {
      // If the pop-up was opened in this very frame it gets blank input, so the opening press
      // cannot also act on a row.
      const bool just_opened = g_popup_open_frame == ImGui::GetFrameCount();
      const bool open = launcher_ui_themed_popup_list(dl, selected->text.c_str(), rows,
                                                      just_opened ? LauncherNavInput{} : nav, L, v0, v1.x - v0.x);
      if (!open) g_nav_mode = 1;
      else if (g_popup_index >= 0 && g_popup_index < int(rows.size()))
        g_focus_text = rows[size_t(g_popup_index)].help;
      g_hints = {{k_hint_up_down, "Move"},
                 {k_hint_left_right, "Change"},
                 {k_hint_cross, "Confirm"},
                 {k_hint_circle, "Close"},
                 {k_hint_start, "Play"}};
    }
  }

  // 19. The install modal over everything.
  launcher_ui_mod_install_modal(m, theme);
}
