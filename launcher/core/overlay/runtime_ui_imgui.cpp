// The settings overlay as one Dear ImGui window inside the caller's current
// ImGui frame. Besides drawing it feeds the mouse back into the overlay:
// hovering selects, clicking acts, "-" and "+" step ranges, a text field
// edits text items and "Resume" closes. Keyboard and pad navigation stay with
// valeth_runtime_ui_handle_input. A desktop layout and a touch layout (bit 0
// of render_flags) with larger rows; either is wide (sections beside items)
// when the window is wide enough, else narrow (one list at a time). The
// renderer keeps no state; ImGui keeps its own under the window's names.
#include <imgui.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/core/overlay/runtime_ui.h"
#include "launcher/core/overlay/runtime_ui_shared.h"

namespace {

struct Rgb {
  float r, g, b;
};
// Colours by role, for each theme.
struct Colours {
  // kColours fills these by position, so their order must match the order of the values in each
  // row there.
  Rgb window, panel, border, text, muted, row, row_hovered, pressed, button, accent;
  float border_alpha;
};
// Indexed directly by RuntimeUiTheme, so the rows must follow the order of its enumerators. A row
// left out would not fail to compile: the last entries would be zero, black with an invisible
// border.
constexpr Colours kColours[RUNTIME_UI_THEME_COUNT] = {
    {{0.039f, 0.051f, 0.086f}, {0.078f, 0.102f, 0.157f}, {0.169f, 0.208f, 0.314f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}, {0.145f, 0.188f, 0.278f}, {0.125f, 0.165f, 0.243f}, {0.431f, 0.247f, 0.812f},
     {0.106f, 0.137f, 0.208f}, {0.604f, 0.361f, 1.0f}, 1.0f},
    {{0, 0, 0}, {0.204f, 0.204f, 0.212f}, {0.937f, 0.941f, 0.976f}, {0.937f, 0.941f, 0.976f},
     {0.553f, 0.549f, 0.596f}, {0.231f, 0.227f, 0.357f}, {0.255f, 0.255f, 0.275f}, {0.620f, 0, 0},
     {0.133f, 0.133f, 0.165f}, {0.937f, 0.941f, 0.976f}, 0.85f},
    {{0.047f, 0.043f, 0.090f}, {0.094f, 0.086f, 0.165f}, {0.204f, 0.188f, 0.325f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.510f, 0.647f}, {0.161f, 0.149f, 0.271f}, {0.145f, 0.133f, 0.247f}, {0.325f, 0.290f, 0.741f},
     {0.118f, 0.110f, 0.200f}, {0.463f, 0.427f, 0.945f}, 1.0f},
    {{0.055f, 0.039f, 0.063f}, {0.102f, 0.071f, 0.114f}, {0.235f, 0.161f, 0.263f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.620f}, {0.180f, 0.125f, 0.204f}, {0.157f, 0.106f, 0.176f}, {0.643f, 0.157f, 0.451f},
     {0.129f, 0.090f, 0.145f}, {0.604f, 0.361f, 1.0f}, 1.0f},
    {{0.043f, 0.055f, 0.031f}, {0.082f, 0.102f, 0.059f}, {0.180f, 0.220f, 0.125f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}, {0.141f, 0.176f, 0.098f}, {0.122f, 0.153f, 0.086f}, {0.376f, 0.510f, 0.098f},
     {0.098f, 0.125f, 0.071f}, {0.604f, 0.361f, 1.0f}, 1.0f},
    {{0.035f, 0.047f, 0.075f}, {0.067f, 0.094f, 0.149f}, {0.149f, 0.204f, 0.298f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}, {0.122f, 0.173f, 0.263f}, {0.106f, 0.153f, 0.235f}, {0.055f, 0.451f, 0.702f},
     {0.082f, 0.114f, 0.176f}, {0.090f, 0.635f, 0.902f}, 1.0f},
    {{0.035f, 0.043f, 0.055f}, {0.075f, 0.086f, 0.102f}, {0.204f, 0.235f, 0.267f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}, {0.133f, 0.165f, 0.192f}, {0.114f, 0.133f, 0.157f}, {0.047f, 0.553f, 0.667f},
     {0.094f, 0.110f, 0.129f}, {0.329f, 0.573f, 0.929f}, 1.0f},
    {{0.075f, 0.078f, 0.086f}, {0.098f, 0.102f, 0.114f}, {0.204f, 0.212f, 0.235f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}, {0.176f, 0.184f, 0.204f}, {0.145f, 0.153f, 0.169f}, {0.686f, 0.145f, 0.114f},
     {0.125f, 0.129f, 0.145f}, {0.204f, 0.451f, 0.878f}, 1.0f},
    {{0.051f, 0.055f, 0.063f}, {0.098f, 0.106f, 0.118f}, {0.200f, 0.216f, 0.239f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}, {0.173f, 0.188f, 0.212f}, {0.149f, 0.161f, 0.180f}, {0.659f, 0.118f, 0.090f},
     {0.125f, 0.137f, 0.153f}, {0.898f, 0.196f, 0.153f}, 1.0f},
};

ImVec4 colour(Rgb c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, alpha); }

// The window's metrics, scaled by k in the touch layout.
struct Metrics {
  bool touch;
  float row, spacing, inset, padding, rounding, window_rounding;
};

// Setting in_section matters as much as the index: afterwards up, down and accept work on the
// items and no longer on the section list, even in the wide layout where both are visible.
void select_row(ValethRuntimeUi* ui, uint64_t i) {
  ui->current_item = i;
  ui->in_section = 1;
}

// Each row is one Selectable covering its full area, with the texts painted over it through the
// draw list and real widgets placed on top by moving the cursor. The cursor is then put back, so
// the extra widgets don't disturb the layout of the next row.
void item_rows(ValethRuntimeUi* ui, const Metrics& mt, const Colours& c) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const uint64_t count = valeth_runtime_ui_section_item_count(ui, ui->current_section);
  for (uint64_t i = 0; i < count; ++i) {
    const ValethRuntimeUiItem* item = valeth_runtime_ui_section_item(ui, ui->current_section, i);
    const bool enabled = valeth_runtime_ui_item_enabled(ui, item);
    // Every row uses the same labels such as "##setting" and "+", so the row index is what keeps
    // their ImGui ids apart.
    ImGui::PushID(int(i));
    // Disabled rows take no clicks, and ImGui reports them as not hovered by default, so the mouse
    // can't select them.
    ImGui::BeginDisabled(!enabled);
    char value[128];
    runtime_ui_value_text(ui, item, RUNTIME_UI_VALUES_IMGUI, value, sizeof value);
    const bool has_help = item->help_text && *item->help_text;
    // Rows with a help line are taller by one spacing: 44 + 8 = 52 in the desktop layout.
    const float h = mt.row + (has_help ? mt.spacing : 0.0f);
    const float w = mt.touch ? std::max(0.9f * h, 76.0f) : 38.0f, gap = mt.touch ? 12.0f : 6.0f;
    const bool range = item->kind == VALETH_RUNTIME_UI_RANGE, text = item->kind == VALETH_RUNTIME_UI_TEXT;
    const bool selected = ui->in_section && ui->current_item == i;
    // Range and text rows allow overlap, because otherwise the Selectable would take the mouse
    // from the buttons or the field drawn over it. A width of 0 stretches the row across the list.
    if (ImGui::Selectable("##setting", selected, range || text ? ImGuiSelectableFlags_AllowOverlap : 0,
                          ImVec2(0, h))) {
      // adjust_current works on the selected item, so the row has to be selected first.
      select_row(ui, i);
      // A click flips a toggle, moves a choice forward, runs an action or starts editing a text.
      // On a range it only selects, leaving the steps to the "-" and "+" buttons.
      if (!range) valeth_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
      select_row(ui, i);
    }
    // The rectangle and cursor belong to the last submitted item, so they are read here, before a
    // button or field replaces it.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Evaluated again because the click or hover above may just have selected this row; the value
    // colour and the text field then follow in the same frame.
    const bool shown_selected = ui->in_section && ui->current_item == i;
    const ImU32 label = ImGui::GetColorU32(enabled ? colour(c.text) : colour(c.muted, 0.65f));
    const ImU32 muted = ImGui::GetColorU32(colour(c.muted));
    // Draw list text is not an item, so it neither moves the cursor nor catches the mouse.
    if (item->display_name) draw->AddText(ImVec2(lo.x + mt.inset, lo.y + mt.spacing), label, item->display_name);
    if (has_help)
      draw->AddText(ImVec2(lo.x + mt.inset, lo.y + mt.spacing + ImGui::GetTextLineHeight() + 2), muted,
                    item->help_text);
    const float button_h = mt.touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    const float button_y = lo.y + (h - button_h) * 0.5f;
    // text_entry is one flag for the whole overlay; the selected row decides which item shows the
    // field.
    const bool editing = text && ui->text_entry && shown_selected;
    if (editing) {
      const float row_w = hi.x - lo.x;
      // In the touch layout the field takes 42% of the row within limits: a row 1000 wide gives
      // 420.
      const float field_w = mt.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
      ImGui::SetCursorScreenPos(ImVec2(hi.x - mt.inset - field_w, button_y));
      ImGui::SetNextItemWidth(field_w);
      // Focus is requested only while nothing is active. This puts the caret in the field as soon
      // as it appears, without taking the focus back from another widget the user has pressed.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      // The field edits text_buffer in place, and only Enter makes the call return true.
      if (ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
        valeth_runtime_ui_commit_text(ui, item, ui->text_buffer);
        // Editing ends whether or not the host accepted the text.
        ui->text_entry = 0;
      } else if (ImGui::IsKeyPressed(ImGuiKey_Escape) || (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
        // Escape, or another widget becoming active, drops the edit without a commit. The next
        // start of editing fills the buffer again.
        ui->text_entry = 0;
      }
    } else {
      // The value is right-aligned to this edge. On a desktop range row, 2 * 38 + 6 + 8 = 90 more
      // is kept free for the two buttons, and a disabled range keeps that gap although its buttons
      // are not drawn.
      const float end = hi.x - mt.inset - (range ? 2 * w + gap + mt.spacing : 0.0f);
      const ImU32 value_colour = ImGui::GetColorU32(shown_selected && enabled ? colour(c.accent) : colour(c.muted));
      draw->AddText(ImVec2(end - ImGui::CalcTextSize(value).x, lo.y + mt.spacing), value_colour, value);
    }
    if (range && enabled) {
      // On the desktop "-" starts 90 left of the row's edge and "+" 46 left of it, so "+" ends one
      // spacing of 8 before the edge.
      const float minus_x = hi.x - mt.spacing - 2 * w - gap;
      ImGui::SetCursorScreenPos(ImVec2(minus_x, button_y));
      if (ImGui::Button("-", ImVec2(w, button_h))) {
        select_row(ui, i);
        valeth_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SetCursorScreenPos(ImVec2(minus_x + w + gap, button_y));
      if (ImGui::Button("+", ImVec2(w, button_h))) {
        select_row(ui, i);
        valeth_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
    }
    // Back to where the Selectable left the cursor, so the next row starts below this one.
    ImGui::SetCursorScreenPos(after);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 0));  // ends the last row's cursor moves with an item
}

// The section list: a click or a hover selects; in the narrow layout a
// click also enters the section.
void section_rows(ValethRuntimeUi* ui, const Metrics& mt, bool click_enters) {
  for (uint64_t s = 0; s < ui->section_count; ++s) {
    ImGui::PushID(int(s));
    if (ImGui::Selectable(ui->section_names[s], ui->current_section == s, 0, ImVec2(0, mt.row))) {
      // With click_enters false the click only changes the marked section, as its items are
      // already shown beside the list.
      ui->current_section = s;
      if (click_enters) valeth_runtime_ui_enter_section(ui, s);
    } else if (ImGui::IsItemHovered()) {
      ui->current_section = s;
    }
    ImGui::PopID();
  }
}

}  // namespace

void valeth_runtime_ui_render_imgui(ValethRuntimeUi* ui) {
  if (!ui || !ui->is_open || !ImGui::GetCurrentContext()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A window without area, for instance a minimised one, would give negative sizes below.
  if (display.x <= 0 || display.y <= 0) return;
  const RuntimeUiTheme theme = runtime_ui_theme(ui->config.theme);
  const Colours& c = kColours[theme];
  const bool ps = theme == RUNTIME_UI_THEME_PS;
  // Touch sizes follow the shorter side, so turning the screen doesn't change them.
  const float m = std::min(display.x, display.y);

  Metrics mt{false, 44, 8, 16, 24, ps ? 4.0f : 6.0f, ps ? 5.0f : 14.0f};
  // A 1280 x 720 display gives 780 x 672, which is wide; one 640 across gives 592, which is
  // narrow.
  ImVec2 size(std::min(display.x - 48, 780.0f), std::min(display.y - 48, 680.0f));
  float wide_from = 640;
  if (ui->config.render_flags & VALETH_RUNTIME_UI_RENDER_TOUCH) {
    // For a shorter side of 1200 the row is 102 and k about 2.32; from 1080 down it stays at the
    // minimum of 92.
    const float row = std::clamp(m * 0.085f, 92.0f, 124.0f), k = row / 44.0f;
    // The new record is complete before it is assigned, so every product still reads the unscaled
    // desktop values.
    mt = Metrics{true, row, mt.spacing * k, mt.inset * k, mt.padding * k, mt.rounding * k, mt.window_rounding * k};
    // 2.5% of the shorter side on each edge, but at least 20: 1200 gives 60 in total, 720 gives
    // 40.
    const float margin = m * 0.025f > 20 ? 2 * m * 0.025f : 40.0f;
    size = ImVec2(display.x - margin, display.y - margin);
    wide_from = 900;
  }
  const bool wide = size.x >= wide_from;

  // The background list is drawn behind all ImGui windows, so this darkens the game but not the
  // overlay.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, 150));

  const ImGuiStyle& style = ImGui::GetStyle();
  // Read before the pushes below, because style refers to the live style that they change.
  const float bar = mt.touch ? std::max(1.5f * mt.padding, 30.0f) : style.ScrollbarSize;
  const float grab = mt.touch ? std::max(1.5f * mt.padding, 30.0f) : style.GrabMinSize;
  // The seven variables and eleven colours pushed here must match the counts popped at the end; a
  // push added here needs its count raised there, or the change leaks into the caller's frame.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, mt.rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, mt.rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.padding, mt.padding));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(mt.spacing, mt.spacing));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(c.window, 0.98f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(c.panel, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(c.border, c.border_alpha));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(c.muted));
  ImGui::PushStyleColor(ImGuiCol_Header, colour(c.row));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(c.row));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(c.row_hovered));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(c.pressed));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(c.pressed));
  ImGui::PushStyleColor(ImGuiCol_Button, colour(c.button));

  // Position and size are set on every frame, so the window stays centred when the display
  // changes.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::Begin("##valeth-runtime-ui", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  if (mt.touch) {
    const float base = ImGui::GetFontSize();
    // With a shorter side of 1200 and a base size of 13, the target is 43.2 and the scale about
    // 3.3. It never goes below 1, so a font that is already large is not shrunk.
    const float scale = std::clamp(std::clamp(m * 0.036f, 34.0f, 48.0f) / base, 1.0f, 4.0f);
    ImGui::PushFont(nullptr, base * scale);
  }

  const ImVec4 accent = colour(c.accent);
  // Host strings go through "%s", so a percent sign in them is printed as it is.
  ImGui::TextColored(accent, "%s", ui->config.title ? ui->config.title : "Settings");
  if (ui->config.subtitle && *ui->config.subtitle) {
    const float w = ImGui::CalcTextSize(ui->config.subtitle).x;
    ImGui::SameLine();
    // Moves the subtitle to the right edge, or leaves it next to the title when the space is too
    // small.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - w));
    ImGui::TextDisabled("%s", ui->config.subtitle);
  }
  ImGui::Separator();

  const float footer = mt.touch ? 2 * mt.spacing + std::max(0.82f * mt.row, ImGui::GetFrameHeight())
                                : ImGui::GetTextLineHeightWithSpacing() + mt.padding + 2;
  // The footer's height is reserved before the lists are laid out. The minimum of 1 is needed
  // because ImGui reads a child height of 0 or less as relative to the remaining space.
  const float content = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer);
  const char* section = ui->current_section < ui->section_count ? ui->section_names[ui->current_section] : "";
  if (wide) {
    const float list_w = mt.touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f;
    ImGui::BeginChild("##sections", ImVec2(list_w, content));
    section_rows(ui, mt, false);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0, content));
    ImGui::TextColored(accent, "%s", section);
    ImGui::Separator();
    item_rows(ui, mt, c);
    ImGui::EndChild();
  } else {
    ImGui::BeginChild("##content", ImVec2(0, content));
    if (!ui->in_section) {
      section_rows(ui, mt, true);
    } else {
      if (ImGui::SmallButton("< Back")) valeth_runtime_ui_leave_section(ui);
      ImGui::SameLine();
      ImGui::TextColored(accent, "%s", section);
      ImGui::Separator();
      // Tested again because "Back" may have just left the section. Drawing the rows then could
      // put in_section back to 1 through a hover.
      if (ui->in_section) item_rows(ui, mt, c);
    }
    ImGui::EndChild();
  }

  ImGui::Separator();
  if (mt.touch) {
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                        ui->config.select_label ? ui->config.select_label : "Select",
                        ui->config.back_label ? ui->config.back_label : "Back");
  }
  if (ui->notice_frames) {
    ImGui::SameLine();
    ImGui::TextColored(accent, "%s", ui->notice);
    // The count runs in drawn frames, so the notice lasts about 1.5 seconds at 60 frames per
    // second and waits while the overlay is closed.
    --ui->notice_frames;
  }
  float resume_w = ImGui::CalcTextSize("Resume").x + 2 * mt.padding;
  // A height of 0 lets ImGui use its normal button height.
  float resume_h = 0;
  if (mt.touch) {
    resume_w = std::max(resume_w, 320.0f);
    resume_h = std::max(0.82f * mt.row, ImGui::GetFrameHeight());
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - resume_w));
  // Closing doesn't return early, since the font, window and style stacks must still be unwound
  // below.
  if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) valeth_runtime_ui_close(ui);

  // The font was pushed inside the window, so it is popped before End.
  if (mt.touch) ImGui::PopFont();
  ImGui::End();
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(7);
}
