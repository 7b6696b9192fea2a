// The configuration page's binding sections: the PlayStation player's 24
// buttons as a keyboard or gamepad table of 8 rows by 3 (read column by
// column, the order Map All follows), another platform's generic table with
// its "Auto Map All" run, and the host's shortcut table. They start
// captures and call the bind store; the capture runs in the model and the
// front-end loop delivers its input.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/pages/config/controller_config.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

// Draws the binding sections afresh from the model each time and turns clicks into capture, reset
// and save calls. One of three tables is picked for the player being configured. A click hands a
// button index to a capture action; later frames find it again in the model's capture fields,
// which light the cell and word the prompt. The generic table also drives a run over its buttons,
// held in g_auto_map_step and g_auto_map_player and advanced before its widgets are drawn. Player
// indices are zero-based here, while the bind store's reset and save calls take p + 1.
double g_pad_saved_until = 0.0, g_keys_saved_until = 0.0;
// The zero-based player the run was started for; it has a meaning only while g_auto_map_step is 0
// or more.
int g_auto_map_player = 0;

namespace {

// The dash is spelled as UTF-8 bytes, the encoding ImGui draws. The space after it ends the last
// hex escape; a hex digit there would be read as part of the number.
const char kMapAllSuffix[] = " \xe2\x80\x94 Map All";
constexpr float kCellButton = 140.0f;

int button_count(const LauncherModel* m) { return launcher_ui_platform_button_count(m); }
const char* button_name(const LauncherModel* m, int b) { return launcher_ui_platform_button_name(m, b); }

const char* or_unbound(const char* text) { return text[0] ? text : "(unbound)"; }

// Both an empty label and the placeholder text count as no alternate.
bool alternate_bound(const char* text) { return text[0] && strcmp(text, "(unbound)") != 0; }

// capture_button is shared by the kinds of capture, and for a shortcut it holds a row number.
// Without the capture_assist test, listening for shortcut row 3 would also light button 3. The
// slot is left to the caller.
bool key_capture_of(const LauncherModel* m, int b) {
  return m->capture_active && !m->capture_is_pad && !m->capture_assist && m->capture_button == b;
}

bool pad_capture_of(const LauncherModel* m, int b) {
  return m->capture_active && m->capture_is_pad && !m->capture_assist && m->capture_button == b;
}

// The label column: wide enough for the longest button name.
float label_column(const LauncherModel* m) {
  float widest = 0.0f;
  for (int b = 0; b < button_count(m); ++b) widest = std::max(widest, ImGui::CalcTextSize(button_name(m, b)).x);
  // A longest name of 60 pixels gives max(90, 80) = 90; one of 100 gives 120.
  return std::max(90.0f, widest + 20.0f);
}

// The button name, then the cell's button; true when it was clicked.
bool cell_button(const LauncherModel* m, const LauncherTheme* th, int b, float label_w, const char* text,
                 bool capturing) {
  const char* name = button_name(m, b);
  ImGui::AlignTextToFramePadding();
  launcher_ui_text_in(th->text_dim, name);
  // The spacing fills the rest of the label column so that the buttons line up: in a 120 pixel
  // column, a 45 pixel name is followed by 75 pixels.
  ImGui::SameLine(0.0f, std::max(label_w - ImGui::CalcTextSize(name).x, 6.0f));
  if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, launcher_ui_theme_u32(th->accent));
  const bool clicked = ImGui::Button(text, ImVec2(kCellButton, 0.0f));
  if (capturing) ImGui::PopStyleColor();
  return clicked;
}

void key_cell(LauncherModel* m, const LauncherTheme* th, int p, int b, float label_w) {
  const bool capturing = key_capture_of(m, b);
  const char* text = capturing ? (m->capture_slot == 1 ? "[ press an alt... ]" : "[ press a key... ]")
                               : or_unbound(m->key_labels[p][b]);
  // The action functions return a callable, and the trailing () runs it at once.
  if (cell_button(m, th, b, label_w, text, capturing)) launcher_ui_key_capture_action(m, b, 0)();
  // ImGui::Button answers to the left button, so the right click is tested on the item just drawn.
  // No other item may be submitted in between, because IsItemHovered asks about the last one.
  if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    launcher_ui_key_capture_action(m, b, 1)();
  const char* alt = m->key_alt_labels[p][b];
  const bool bound = alternate_bound(alt);
  if (bound && !capturing) {
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    // The dot goes straight to the draw list and submits no item, so the tooltip test below still
    // refers to the button.
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(hi.x - 6.0f, lo.y + 6.0f), 2.5f,
                                                launcher_ui_theme_u32(th->heading));
  }
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) return;
  if (bound)
    ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
  else
    ImGui::SetTooltip("No alternate bound\nRight-click to set one (key or mouse button)");
}

void pad_cell(LauncherModel* m, const LauncherTheme* th, int p, int b, float label_w) {
  const bool capturing = pad_capture_of(m, b);
  const char* text = capturing ? (m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                               : or_unbound(m->pad_labels[p][b]);
  if (cell_button(m, th, b, label_w, text, capturing)) launcher_ui_pad_capture_action(m, p, b)();
}

// The 24 buttons in 8 rows of 3, column by column in map-all order.
template <typename Cell>
void psx_table(LauncherModel* m, const char* id, Cell cell) {
  const float label_w = label_column(m);
  // EndTable may be called only after BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  for (int c = 0; c < 3; ++c)
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + kCellButton + 16.0f);
  for (int row = 0; row < 8; ++row) {
    ImGui::TableNextRow();
    for (int c = 0; c < 3; ++c) {
      ImGui::TableNextColumn();
      // ImGui fills the table row by row while the order runs down the columns, so column 1, row 2
      // shows entry 1 * 8 + 2 = 10. Entries 0 to 23 are read.
      const int b = kLauncherMapAllRows[c * 8 + row];
      // Several cells can show the same text, such as "(unbound)"; the button index keeps their
      // ImGui IDs apart.
      ImGui::PushID(b);
      cell(b, label_w);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// format must take exactly one int; a title over 63 bytes is cut short.
void title_line(const LauncherTheme* th, const char* format, int player) {
  char title[64];
  snprintf(title, sizeof title, format, player);
  launcher_ui_text_in(th->heading, title);
}

// until is a moment on ImGui's clock. Its starting value of 0 is never later than GetTime, so no
// note shows before a save.
void saved_note(const LauncherTheme* th, double until) {
  if (ImGui::GetTime() < until) launcher_ui_text_in(th->heading, "Input Profile Saved!");
}

void gamepad_bindings(LauncherModel* m, const LauncherTheme* th, int p) {
  title_line(th, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  psx_table(m, "psx_pad_binds", [&](int b, float label_w) { pad_cell(m, th, p, b, label_w); });
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) launcher_ui_map_all_action(m, p, true)();
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
  launcher_ui_same_line_right(120.0f);
  if (ImGui::Button("Save Profile", ImVec2(120.0f, 0.0f))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    // Saving at 10.0 seconds shows the note until 12.5; another save moves the end on.
    g_pad_saved_until = ImGui::GetTime() + 2.5;
  }
  // No button index is tested, so the prompt shows whichever cell is listening. Shortcut captures
  // are left out because their section has its own line.
  if (m->capture_active && m->capture_is_pad && !m->capture_assist) {
    const char* suffix = m->capture_map_all ? kMapAllSuffix : "";
    char prompt[160];
    if (m->capture_wait_release)
      snprintf(prompt, sizeof prompt, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
    else
      snprintf(prompt, sizeof prompt, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
               button_name(m, m->capture_button), suffix);
    launcher_ui_text_in(th->warning, prompt);
  }
  saved_note(th, g_pad_saved_until);
}

void keyboard_bindings(LauncherModel* m, const LauncherTheme* th, int p) {
  title_line(th, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::SameLine();
  launcher_ui_text_in(th->text_dim, "  (right-click a bind for an alternate)");
  ImGui::Spacing();
  psx_table(m, "psx_key_binds", [&](int b, float label_w) { key_cell(m, th, p, b, label_w); });
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
  launcher_ui_same_line_right(120.0f);
  if (ImGui::Button("Save Profile", ImVec2(120.0f, 0.0f))) {
    launcher_binds_save_psx_keyboard(m, p + 1);
    g_keys_saved_until = ImGui::GetTime() + 2.5;
  }
  if (m->capture_active && !m->capture_is_pad && !m->capture_assist) {
    char prompt[160];
    // snprintf cuts a prompt that is too long for the buffer, so a long button name can cost the
    // suffix but cannot overrun.
    snprintf(prompt, sizeof prompt, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
             m->capture_slot == 1 ? "an alternate key / mouse button" : "a key", button_name(m, m->capture_button),
             m->capture_map_all ? kMapAllSuffix : "");
    launcher_ui_text_in(th->warning, prompt);
  }
  saved_note(th, g_keys_saved_until);
}

// Another platform's table: the buttons in as many columns as fit (1 to
// 4), one capture button per key slot, and the "Auto Map All" run that
// captures every button in turn.
void start_auto_map_capture(LauncherModel* m, int p, bool pad) {
  // g_auto_map_step must already hold a button index. For keys the run fills slot 0 alone;
  // alternates are set from the table.
  if (pad)
    launcher_ui_pad_capture_action(m, p, g_auto_map_step)();
  else
    launcher_ui_key_capture_action(m, g_auto_map_step, 0)();
}

void step_auto_map(LauncherModel* m, int p, bool pad, int count) {
  if (g_auto_map_step < 0) return;
  // Tested before the wait below: the previous player's capture may still be active, and waiting
  // on it would let it go on under another player's table.
  if (g_auto_map_player != p) {  // the page moved to another player
    launcher_model_cancel_capture(m);
    g_auto_map_step = -1;
    return;
  }
  if (m->capture_active) return;
  // Raised first, then compared: with 16 buttons, leaving step 15 gives 16 and ends the run, so no
  // capture starts past the last button.
  if (++g_auto_map_step >= count) {
    g_auto_map_step = -1;
    return;
  }
  start_auto_map_capture(m, p, pad);
}

void generic_bindings(LauncherModel* m, const LauncherTheme* th, int p) {
  const bool pad = m->settings_block.source_kind[p] >= 2;
  const int count = button_count(m);
  // Without platform info one slot is shown. Two is the upper limit because labels come from two
  // arrays, key_labels and key_alt_labels.
  const int slots = std::clamp(m->platform_info ? m->platform_info->key_slots : 1, 1, 2);
  // Runs before the widgets read g_auto_map_step, so the table and the prompt start from the same
  // step.
  step_auto_map(m, p, pad, count);
  title_line(th, pad ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  const float label_w = label_column(m);
  // Per slot, 110 pixels for the button and 8 for spacing: a 90 pixel label with two slots needs
  // 90 + 236 + 16 = 342, so 1100 pixels hold 3 columns.
  const float cell_w = label_w + float(slots) * (110.0f + 8.0f) + 16.0f;
  const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
  if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int b = 0; b < count; ++b) {
      // TableNextColumn wraps to a new row after the last column, so buttons run row by row here,
      // unlike in psx_table.
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      const char* name = button_name(m, b);
      ImGui::AlignTextToFramePadding();
      launcher_ui_text_in(th->text_dim, name);
      ImGui::SameLine(0.0f, std::max(label_w - ImGui::CalcTextSize(name).x, 6.0f));
      for (int slot = 0; slot < slots; ++slot) {
        ImGui::PushID(slot);
        // Fixed before the button is drawn. The click below may start a capture, and asking the
        // model again at the pop could then pop a colour that was never pushed.
        const bool capturing = pad ? pad_capture_of(m, b) : key_capture_of(m, b) && m->capture_slot == slot;
        const char* label = pad ? m->pad_labels[p][b] : slot == 0 ? m->key_labels[p][b] : m->key_alt_labels[p][b];
        if (slot > 0) ImGui::SameLine();
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, launcher_ui_theme_u32(th->accent));
        if (ImGui::Button(capturing ? "[ ... ]" : or_unbound(label), ImVec2(110.0f, 0.0f))) {
          // A click on one cell takes over from the run. With the step left set, step_auto_map
          // would move on to another button once this capture ended.
          g_auto_map_step = -1;
          if (pad)
            launcher_ui_pad_capture_action(m, p, b)();
          else
            launcher_ui_key_capture_action(m, b, slot)();
        }
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (g_auto_map_step < 0) {
    // The button is drawn before count is tested, so with no buttons it stays visible and a click
    // starts nothing.
    if (ImGui::Button("Auto Map All") && count > 0) {
      // The step is set before the capture starts because start_auto_map_capture reads it as the
      // button index.
      g_auto_map_step = 0;
      g_auto_map_player = p;
      start_auto_map_capture(m, p, pad);
    }
  } else if (ImGui::Button("Cancel Auto Map")) {
    launcher_model_cancel_capture(m);
    // Cleared along with the capture: an idle capture with the step still set would make the next
    // frame start the next button.
    g_auto_map_step = -1;
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
  // Read again because the buttons above may have started or ended the run in this frame.
  if (g_auto_map_step < 0) return;
  if (m->capture_wait_release) {
    launcher_ui_text_in(th->warning, "Auto Map - release the controller to continue");
  } else {
    char prompt[160];
    snprintf(prompt, sizeof prompt, "Auto Map %d/%d - press %s%s", g_auto_map_step + 1, count,
             button_name(m, g_auto_map_step), pad ? " on the controller" : "");
    launcher_ui_text_in(th->warning, prompt);
  }
}

// Here capture_button is a shortcut row. The pad flag is reduced to a bool first, so any nonzero
// value matches pad.
bool shortcut_capture_of(const LauncherModel* m, int i, bool pad) {
  return m->capture_active && m->capture_assist && (m->capture_is_pad != 0) == pad && m->capture_button == i;
}

}  // namespace

// Without platform info the count is 0 and loops over the buttons draw nothing. The minimum is
// taken in 64 bits before the cast, so a huge count is cut to the limit and not wrapped.
int launcher_ui_platform_button_count(const LauncherModel* m) {
  return m->platform_info ? int(std::min<int64_t>(m->platform_info->button_count, VALETH_LAUNCHER_BUTTONS)) : 0;
}

const char* launcher_ui_platform_button_name(const LauncherModel* m, int b) {
  // The order matters: without platform info the count is 0, so the range test returns before
  // buttons is read. Callers get "?" and never null.
  if (b < 0 || b >= launcher_ui_platform_button_count(m) || !m->platform_info->buttons[b].name) return "?";
  return m->platform_info->buttons[b].name;
}

void launcher_ui_config_binding_section(LauncherModel* m, const LauncherTheme* th) {
  const int p = launcher_player_slot(m->capture_player);
  if (launcher_ui_begin_config_section("cfg_binds")) {
    if (!launcher_model_is_psx(m))
      generic_bindings(m, th, p);
    else if (launcher_model_gamepad_player(m, p))
      gamepad_bindings(m, th, p);
    else
      keyboard_bindings(m, th, p);
  }
  // ImGui wants EndChild whatever the begin call returned, so it stands outside the if.
  ImGui::EndChild();
}

void launcher_ui_config_shortcut_section(LauncherModel* m, const LauncherTheme* th) {
  if (launcher_ui_begin_config_section("cfg_assist_binds")) {
    // This changes the wording alone; the table and its captures are the same either way.
    const bool assist = m->assist_available != 0;
    launcher_ui_text_in(th->heading, assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    launcher_ui_text_in(th->text_dim, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
      ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableHeadersRow();
      // The cut keeps i below VALETH_LAUNCHER_HOTKEYS where it indexes the per-shortcut arrays.
      const int count = std::min(m->assist_count, int(VALETH_LAUNCHER_HOTKEYS));
      for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        // A null name leaves the cell empty but keeps the row, so its shortcut can still be bound.
        ImGui::TextUnformatted(m->assist_names[i] ? m->assist_names[i] : "");
        ImGui::TableNextColumn();
        char key_name[LAUNCHER_LABEL];
        launcher_bind_key_label(m->settings_block.assist_keys[i], key_name, sizeof key_name);
        // The two buttons of a row may show the same text; separate ID scopes keep ImGui from
        // taking them for one.
        ImGui::PushID("key");
        if (ImGui::Button(shortcut_capture_of(m, i, false) ? "[ key... ]" : key_name, ImVec2(-1.0f, 0.0f)))
          launcher_model_begin_assist_capture(m, i, 0);
        ImGui::PopID();
        ImGui::TableNextColumn();
        char pad_text[48];
        launcher_ui_pad_binding_text(m->settings_block.assist_pads[i], pad_text);
        ImGui::PushID("pad");
        if (ImGui::Button(shortcut_capture_of(m, i, true) ? "[ button... ]" : pad_text, ImVec2(-1.0f, 0.0f)))
          launcher_model_begin_assist_capture(m, i, 1);
        ImGui::PopID();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (m->capture_active && m->capture_assist)
      launcher_ui_text_in(th->warning, "Listening... (Esc cancels, Backspace unbinds)");
  }
  ImGui::EndChild();
}
