/*
 * Measures the cursor and the free width once, draws the gradient line, then hands one row
 * rectangle to the drawer that m->view selects. The drawers place their widgets at absolute
 * positions from the row's left or right edge, so none depends on what another drew before it.
 * Clicks become model requests or a call to launcher_ui_play. The hint function repeats the
 * enabled test of play_row, so a reason exists just when PLAY is greyed; the two must change
 * together.
 */
#include "launcher/views/drivers/footer_bar.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/dashboard/play_action.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/netplay/footer_rows.h"

namespace {

constexpr float kLineHeight = 1.5f, kRowGap = 22.25f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

void gradient_line(const LauncherTheme* th, ImVec2 origin, float width) {
  const ImU32 left = launcher_ui_theme_u32(th->border, 0.2f), right = launcher_ui_theme_u32(th->heading, 0.7f);
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(origin, ImVec2(origin.x + width, origin.y + kLineHeight), left,
                                                      right, right, left);
}

void skip_checkbox(LauncherModel* m, const LauncherFooterRow& row) {
  ImGui::SetCursorScreenPos(ImVec2(row.left, row.top + (kLauncherFooterRowHeight - ImGui::GetFrameHeight()) * 0.5f));
  // The box edits this local copy, so next frame the tick follows the stored setting again,
  // whatever became of the request.
  bool on = m->settings_block.skip_launcher != 0;
  if (ImGui::Checkbox(tr("Skip launcher on boot"), &on)) launcher_model_request_skip_toggle(m);
}

void restore_button(LauncherModel* m, const LauncherFooterRow& row) {
  if (!launcher_model_can_restore_defaults(m)) return;
  ImGui::SetCursorScreenPos(ImVec2(row.left, row.top + 6.0f));
  if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
}

// Backspace or the gamepad's right face or Start button reaches the
// footer's first button while nothing else takes the keys.
void focus_on_request() {
  // Backspace must still delete in a text field, and an open pop-up at any level keeps its own
  // keys.
  if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
      ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    return;
  if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
      ImGui::IsKeyPressed(ImGuiKey_Backspace, false))
    ImGui::SetKeyboardFocusHere();
}

// NETPLAY where it is offered, then PLAY (not on the netplay mode view).
void play_row(LauncherModel* m, const LauncherFooterRow& row) {
  // The focus request applies to the next widget submitted, so it has to come before NETPLAY and
  // PLAY.
  focus_on_request();
  // The view is read once: a NETPLAY click changes the model's view, but PLAY is still drawn for
  // the rest of this frame.
  const uint32_t v = m->view;
  if (m->netplay_enabled && v <= LAUNCHER_VIEW_CONTROLLER) {
    // Leaves room for PLAY (210) and a gap of 12: with row.right at 1280, NETPLAY spans 888 to
    // 1058 and PLAY starts at 1070.
    ImGui::SetCursorScreenPos(ImVec2(row.right - 210.0f - 170.0f - 12.0f, row.top));
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170, kLauncherFooterRowHeight)))
      launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
  }
  if (v == LAUNCHER_VIEW_NETPLAY_MODE) return;
  // A BIOS block keeps the tile live, because the click has to reach launcher_ui_play for its
  // prompt.
  const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  ImGui::SetCursorScreenPos(ImVec2(row.right - 210.0f, row.top));
  const bool clicked =
      launcher_ui_tile_button("##play", tr("PLAY"), enabled, true, ImVec2(210, kLauncherFooterRowHeight));
  if (enabled) {
    ImGui::SetItemDefaultFocus();
    if (clicked) launcher_ui_play(m);  // the one PLAY path: BIOS prompt, ROM patch, mod commit
    return;
  }
  // ImGui reports a disabled item as not hovered unless this flag is given, and the hint is wanted
  // just then.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (const char* hint = launcher_ui_footer_play_hint(m)) ImGui::SetTooltip("%s", hint);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_jobs_available) m->setup_requested = 1;
  }
}

}  // namespace

const char* launcher_ui_footer_play_hint(const LauncherModel* m) {
  if (!m || launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return nullptr;
  // Shared by every call: the returned text holds until the next call overwrites it, so a caller
  // that keeps it must copy it.
  static char text[96];
  const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
  const bool verifies = m->platform_info && m->platform_info->media_kind == 1;
  if (m->bios_invalid && !m->use_openbios)
    return tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  // A size text of "--" counts as no disc even when disc_loaded is set. With an empty media_noun
  // the hint reads "Select a valid ROM first".
  if (!m->disc_loaded || strcmp(m->size_text, "--") == 0)
    snprintf(text, sizeof text, tr("Select a valid %s first"), noun);
  else if (verifies && (m->verdict.verdict == 0 || m->verdict.verdict == VALETH_DISC_FAILED))
    snprintf(text, sizeof text, tr("Select a verified %s first"), noun);
  else if (m->job_running)
    return tr("Wait for the current setup job to finish");
  else
    snprintf(text, sizeof text, tr("Select a valid %s first"), noun);
  return text;
}

void launcher_ui_footer_bar(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  gradient_line(th, origin, width);
  const LauncherFooterRow row{origin.x, origin.x + width, origin.y + kLineHeight + kRowGap};
  switch (m->view) {
    case LAUNCHER_VIEW_LOBBY: launcher_ui_footer_lobby_row(m, th, row); break;
    case LAUNCHER_VIEW_NETPLAY: launcher_ui_footer_lobby_list_row(m, th, row); break;
    default:
      if (m->view == LAUNCHER_VIEW_DASHBOARD) skip_checkbox(m, row);
      if (m->view == LAUNCHER_VIEW_SETTINGS) restore_button(m, row);
      play_row(m, row);
      break;
  }
  // The window reaches the row's bottom.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, row.top + kLauncherFooterRowHeight));
  // Moving the cursor alone does not extend the window's content; the empty item does.
  ImGui::Dummy(ImVec2(0, 0));
}
