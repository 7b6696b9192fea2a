/*
 * Draws the hotkeys, input, identity, credits and assist tools pages directly from the model, one
 * ImGui frame at a time. Clicking a binding button only starts a capture in the model; while that
 * capture is active the matching button shows a prompt, and the key itself is read elsewhere.
 * Switches call the model's toggle functions, while the player name, the fast-forward speed and
 * the assist switch are written in place. Four of the pages begin and end their own child window,
 * but the assist tools page only ends one.
 */
#include <imgui.h>

#include <stdio.h>

#include <algorithm>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/text/ui_text.h"

namespace {

// With a requested size of 0 by 0 the child takes the full width and grows to the height of its
// content.
constexpr ImGuiChildFlags kPageChild = ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY;

// Every hotkey but the solar ones, for a profile that names none.
constexpr uint32_t kDefaultHotkeys = 0x7FF;
// Bits 11 to 13, directly above the default bits 0 to 10, so the two masks never overlap.
constexpr uint32_t kSolarHotkeys = 0x3800;

// Works on the item drawn last, so it has to follow its control directly. The text is drawn
// unformatted, which lets it contain a percent sign, and wraps at 320 pixels.
void hover_tooltip(const char* text, ImGuiHoveredFlags flags) {
  if (!ImGui::IsItemHovered(flags)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// One switch of the input page; a click that disagrees with the model
// flips it.
void input_switch(LauncherModel* m, const LauncherTheme* th, bool& first, const char* label, int enabled,
                  void (*toggle)(LauncherModel*), const char* tooltip) {
  // The caller passes the same flag to each switch, so a gap goes between switches actually drawn
  // and an unavailable one leaves no hole.
  if (!first) ImGui::Dummy(ImVec2(0.0f, th->spacing));
  first = false;
  bool on = enabled != 0;
  if (ImGui::Checkbox(label, &on) && on != (enabled != 0)) toggle(m);
  if (tooltip) hover_tooltip(tooltip, ImGuiHoveredFlags_ForTooltip);
}

// The model holds a single capture, shared with the controller bindings, so the row index alone is
// not enough: the assist flag and the device must match as well.
bool assist_capturing(const LauncherModel* m, int i, bool pad) {
  return m->capture_active && m->capture_assist && (m->capture_is_pad != 0) == pad && m->capture_button == i;
}

void assist_bindings(LauncherModel* m, const LauncherTheme* th) {
  // The same table serves both uses; the mode changes just the headings and the reset button's
  // text.
  const bool assist_mode = m->assist_available != 0;
  launcher_ui_text_in(th->heading, assist_mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
  launcher_ui_text_in(th->text_dim, assist_mode ? "Global controls; they only operate while Assist Tools is enabled."
                                                : "Press a controller button or chord.");
  if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableHeadersRow();
    // Capped before the index reaches the name, key and pad arrays. A count of 0 draws the header
    // row alone.
    const int count = std::min(m->assist_count, int(VALETH_LAUNCHER_HOTKEYS));
    for (int i = 0; i < count; ++i) {
      // Buttons in different rows can carry the same text, and so can the two in one row. The row
      // index plus "key" or "pad" gives each its own ID.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->assist_names[i] ? m->assist_names[i] : "");

      ImGui::TableNextColumn();
      ImGui::PushID("key");
      char key_name[LAUNCHER_LABEL];
      launcher_bind_key_label(m->settings_block.assist_keys[i], key_name, sizeof key_name);
      const char* key_text = assist_capturing(m, i, false) ? "[ press a key... ]" : key_name;
      if (ImGui::Button(key_text, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 0);
      ImGui::PopID();

      ImGui::TableNextColumn();
      ImGui::PushID("pad");
      char pad_text[48];
      if (assist_capturing(m, i, true)) snprintf(pad_text, sizeof pad_text, "[ press a button... ]");
      else launcher_ui_pad_binding_text(m->settings_block.assist_pads[i], pad_text);
      if (ImGui::Button(pad_text, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(assist_mode ? "Reset Assist Controls" : "Reset Host Shortcuts"))
    launcher_model_reset_assist_bindings(m);
  if (m->capture_active && m->capture_assist)
    launcher_ui_text_in(th->warning, "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

void launcher_ui_hotkeys_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // A missing platform and a mask of 0 both fall back to the default set, so the page is not left
  // blank.
  uint32_t mask = m->platform_info && m->platform_info->hotkey_mask ? m->platform_info->hotkey_mask : kDefaultHotkeys;
  if (m->has_solar) mask |= kSolarHotkeys;
  if (ImGui::BeginChild("hotkeys", ImVec2(0.0f, 0.0f), kPageChild)) {
    launcher_ui_section_header("HOTKEYS");
    // The widest name among the offered hotkeys sets the label width, so a long name that is not
    // shown does not push the buttons out.
    float label_w = 0.0f;
    for (int i = 0; i < 16; ++i)
      if (mask & (1u << i)) label_w = std::max(label_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    label_w += 16.0f;
    // One column per 280 pixels, held between 1 and 3: 200 pixels give 1, 600 give 2 and 1200 give
    // 3, not 4.
    const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
      for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        const char* name = launcher_hotkey_name(i);
        ImGui::AlignTextToFramePadding();
        launcher_ui_text_in(th->text_dim, name);
        // Fills up the rest of the label width so the buttons line up. With a label width of 116,
        // a name 40 wide is followed by a gap of 76.
        ImGui::SameLine(0.0f, label_w - ImGui::CalcTextSize(name).x);
        // Read once before the button, because the click below can start a capture; testing again
        // afterwards could pop a colour that was never pushed.
        const bool capturing = m->hk_capture_active && m->hk_capture_index == i;
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, launcher_ui_theme_u32(th->accent));
        const char* key = capturing ? "[ press... ]" : m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)";
        if (ImGui::Button(key, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, i);
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }
  ImGui::EndChild();
}

void launcher_ui_input_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (ImGui::BeginChild("input", ImVec2(0.0f, 0.0f), kPageChild)) {
    launcher_ui_section_header("INPUT");
    bool first = true;
    if (launcher_model_multitap_available(m))
      input_switch(m, th, first, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap,
                   "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                   "ports. Netplay lobbies with 3 or more players always use multitap.");
    if (launcher_model_multitap_analog_available(m))
      input_switch(m, th, first, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                   launcher_model_toggle_multitap_analog,
                   "Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many titles expect "
                   "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    if (launcher_model_virtual_stylus_available(m))
      input_switch(m, th, first, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
                   launcher_model_toggle_virtual_stylus, nullptr);
  }
  ImGui::EndChild();
}

void launcher_ui_identity_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (ImGui::BeginChild("identity", ImVec2(0.0f, 0.0f), kPageChild)) {
    launcher_ui_section_header("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Edits the settings buffer itself, so there is no apply step. The buffer size includes the
    // terminator, and the hint shows while the name is empty.
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings_block.player_name,
                             sizeof m->settings_block.player_name);
    hover_tooltip("The name other players see online (the console nickname). Leave empty for the default.",
                  ImGuiHoveredFlags_None);
    if (m->identity_note && m->identity_note[0]) {
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      launcher_ui_wrapped_text_in(th->text_dim, m->identity_note);
    }
  }
  ImGui::EndChild();
}

void launcher_ui_credits_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (ImGui::BeginChild("credits_page", ImVec2(0.0f, 0.0f), kPageChild)) {
    launcher_ui_section_header("CREDITS");
    // A null text and an empty one are treated alike, so the page always has something to say.
    const char* text = m->credits_text && m->credits_text[0] ? m->credits_text
                                                             : "Credits have not been supplied for this title.";
    launcher_ui_wrapped_text_in(th->info, text);
  }
  ImGui::EndChild();
}

void launcher_ui_assist_tools_page(LauncherModel* m, const LauncherTheme* th) {
  if (m && th) {
    const auto* assist = static_cast<const ValethLauncherCAssist*>(m->assist_data);
    launcher_ui_section_header("ASSIST TOOLS / CHEATS");
    // Without assist data or its enabled pointer the box shows unticked, and a click has no effect
    // because the write below tests the same pointers.
    bool on = assist && assist->enabled && *assist->enabled;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on) && assist && assist->enabled) *assist->enabled = on;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    launcher_ui_wrapped_text_in(th->text_dim, assist && assist->description && assist->description[0]
                                                  ? assist->description
                                                  : "This optional host mode enables game-specific convenience "
                                                    "features. The game window should disclose when it is active.");
    // Equal limits leave nothing to choose, so the whole speed block is dropped.
    if (m->ff_speed_min < m->ff_speed_max) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      launcher_ui_text_in(th->heading, "FAST-FORWARD SPEED");
      launcher_ui_text_in(th->text_dim, "Target emulation speed while Fast-forward is held or latched.");
      // The clamp applies to a local copy. With limits 2 to 8 and a stored 12 the slider shows 8x,
      // yet 12 stays stored until the player moves it.
      int speed = std::clamp(m->settings_block.ff_speed, m->ff_speed_min, m->ff_speed_max);
      ImGui::SetNextItemWidth(360.0f);
      if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_speed_min, m->ff_speed_max, "%dx"))
        m->settings_block.ff_speed = speed;
    }
    if (m->hotkeys_offered) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      if (m->assist_count > 0 && m->assist_names) assist_bindings(m, th);
    }
  }
  // Runs even when the model or theme is null, and no child is begun in this function, so one must
  // already be open when it is called.
  ImGui::EndChild();
}
