/*
 * Shows the dialogs that request flags ask for, and carries out their answers. An action elsewhere
 * fills in the texts and sets a flag; the functions here read it in each frame, draw the dialog
 * and act on the button pressed. "Edit value" and "Rename gamepad" are ImGui pop-ups, whose open
 * state ImGui keeps, while the skip, restore and uninstall questions are panels drawn again as
 * long as their flag is set. The three shown flags remember the previous frame for those panels.
 */
#include "launcher/views/dashboard/dashboard_dialogs.h"

#include <imgui.h>
#include <stdio.h>

#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/setup/setup_wizard.h"

namespace {

// Whether each themed confirmation was shown in the previous frame: the
// panel is told the frame it opens.
bool g_skip_shown = false, g_restore_shown = false, g_uninstall_shown = false;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Has to run just before the window begins, as ImGui applies the position to the next window. The
// pivot of 0.5 puts the window's own middle on the point: a 1280 x 720 viewport at 0, 0 gives 640,
// 360. The position is set only on appearing, so the window can be moved afterwards.
void centre_next_window() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

// A text input that takes the keyboard focus when its modal appears; true
// when Enter was pressed in it.
bool modal_text_input(const char* id, char* buf, size_t size, float width) {
  // The focus request goes to the next widget, so it has to stand before InputText, and it must
  // run inside the modal, whose appearing is tested.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(width);
  return ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
}

void edit_value_dialog(LauncherModel* m) {
  constexpr const char* kName = "Edit value##od";
  const float s = g_ui_scale;
  // The flag is dropped as soon as the pop-up is opened; from then on ImGui alone knows that it is
  // open.
  if (g_edit_value_open) {
    ImGui::OpenPopup(kName);
    g_edit_value_open = false;
  }
  centre_next_window();
  if (!ImGui::BeginPopupModal(kName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(g_edit_value_prompt);
  const bool enter = modal_text_input("##odtext", g_edit_value_buf, sizeof g_edit_value_buf, 420.0f * s);
  const bool ok = ImGui::Button(tr("OK"), ImVec2(120.0f * s, 0.0f));
  ImGui::SameLine();
  const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(120.0f * s, 0.0f));
  // An empty text is accepted here, unlike in the rename dialog. The pop-up closes even when the
  // provider refuses the value; the refusal is reported as a status message.
  if (ok || enter) {
    const ValethLauncherCModProvider* p = m->mod_provider;
    if (p && p->set_feature_option_value &&
        !p->set_feature_option_value(p->user, g_edit_value_package, g_edit_value_feature, g_edit_value_option,
                                     g_edit_value_buf))
      launcher_ui_mod_error_status(m);
    ImGui::CloseCurrentPopup();
  } else if (cancel) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void rename_dialog(LauncherModel* m) {
  constexpr const char* kName = "Rename gamepad##od";
  const float s = g_ui_scale;
  // Here the flag stays set while the dialog is open, so OpenPopup is called only if the pop-up
  // isn't there yet.
  if (g_rename_open && !ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
  centre_next_window();
  if (!ImGui::BeginPopupModal(kName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The pop-up is no longer shown, so the flag must go too, or the dialog would open again in
    // the next frame.
    g_rename_open = false;
    return;
  }
  ImGui::TextUnformatted(tr("Display name for this gamepad:"));
  const bool enter = modal_text_input("##odrename", g_rename_buf, sizeof g_rename_buf, 360.0f * s);
  const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(120.0f * s, 0.0f));
  ImGui::SameLine();
  const bool ok = ImGui::Button(tr("OK"), ImVec2(120.0f * s, 0.0f));
  if (cancel) {
    g_rename_open = false;
  } else if ((ok || enter) && g_rename_buf[0]) {
    // g_rename_player is a slot from 0; the binding function counts from 1.
    launcher_binds_rename_psx_gamepad(m, g_rename_player + 1, g_rename_buf);
    g_rename_open = false;
  }
  // Must come before EndPopup, because it closes the pop-up being drawn.
  if (!g_rename_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Escape, or the gamepad's Circle once gamepad navigation is on, cancels the
// first open BIOS or FMV prompt. The skip and restore panels answer it
// themselves, and a text field that has the keyboard keeps it.
void escape_routing(LauncherModel* m) {
  if (ImGui::GetIO().WantTextInput) return;
  // The false turns key repeat off: holding Escape cancels one prompt and doesn't run on into the
  // next.
  const bool back = ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
                    (g_pad_nav_active && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false));
  if (!back || m->skip_confirm_pending || m->restore_pending) return;
  // One press cancels one prompt, the first in this order.
  if (m->bios_play_prompt_pending) launcher_model_bios_play_cancel(m);
  else if (m->bios_confirm_pending) launcher_model_bios_confirm_cancel(m);
  else if (m->pgo_confirm_pending) launcher_model_pgo_confirm_cancel(m);
  else if (m->fmv_timing_confirm_pending) launcher_model_fmv_timing_confirm_cancel(m);
}

// One themed confirmation while pending is set: 1 confirmed, -1 cancelled,
// 0 still open or not shown. shown remembers this frame for the next.
int themed_confirm(bool pending, bool& shown, const LauncherDashLayout& layout, const char* title, const char* text,
                   const char* confirm) {
  // Also covers a flag cleared from elsewhere, so that the next request counts as a new opening.
  if (!pending) {
    shown = false;
    return 0;
  }
  // The last argument is true only in the opening frame. First frame: shown is false, so true is
  // passed, and answer 0 sets shown. Second frame: false is passed; an answer of 1 or -1 clears
  // shown again. title and confirm are translated here, but text has to arrive translated, as it
  // may contain names.
  const int answer = launcher_ui_themed_confirm_modal(layout, tr(title), text, tr(confirm), !shown);
  shown = answer == 0;  // an answer closes the panel
  return answer;
}

void skip_confirmation(LauncherModel* m, const LauncherDashLayout& layout) {
  const int answer = themed_confirm(m->skip_confirm_pending, g_skip_shown, layout, "Skip the launcher on boot?",
                                    tr("The game will start directly from now on. Run it with --launcher, or set "
                                       "SkipLauncher = 0 in config.ini, to see this menu again."),
                                    "Skip on boot");
  // The pending flag belongs to the model, so both answers go there; 0 leaves the question open.
  if (answer == 1) launcher_model_skip_confirm(m);
  else if (answer == -1) launcher_model_skip_cancel(m);
}

void restore_confirmation(LauncherModel* m, const LauncherDashLayout& layout) {
  const int answer = themed_confirm(m->restore_pending, g_restore_shown, layout, "Restore default settings?",
                                    tr("Display, audio, controller and launcher choices go back to their defaults. "
                                       "Your disc, memory cards and saves are not changed."),
                                    "Restore");
  if (answer == 1) launcher_model_restore_defaults(m);
  else if (answer == -1) launcher_model_cancel_restore_defaults(m);
}

void uninstall_confirmation(LauncherModel* m, const LauncherDashLayout& layout) {
  char text[512];
  // The name and version come first, then the explanation on a line of its own; text beyond 511
  // bytes is cut.
  snprintf(text, sizeof text, "%s %s\n%s", g_uninstall_name, g_uninstall_version,
           tr("The package is removed from the launcher. You can install it again later."));
  const int answer =
      themed_confirm(g_uninstall_pending, g_uninstall_shown, layout, "Uninstall this mod package?", text, "Uninstall");
  if (answer == 0) return;
  // This flag is a front-end global, so it is cleared here for either answer, before the removal
  // runs.
  g_uninstall_pending = false;
  if (answer != 1) return;
  g_nav_mode = 1;
  // Uses the ids copied when the question was asked, so the package removed is the one named in
  // the panel.
  if (launcher_ui_remove_version_action(m, g_uninstall_package, g_uninstall_version)) {
    launcher_ui_show_status("Package uninstalled.");
    // The removed row is gone: step back so the focus stays on a row.
    if (g_mods_row > 0) --g_mods_row;
  } else {
    launcher_ui_show_status_text(m->mod_status_text);
  }
}

// A host with setup jobs: the progress panel while a job runs (it also
// closes itself once the job is over), else the first-run wizard.
void setup_pages(LauncherModel* m, const LauncherTheme* th) {
  if (!m->setup_jobs_available) return;
  // The test for the open pop-up keeps the progress panel running after the job has ended, so that
  // it gets the chance to close itself.
  if (!m->setup_requested && !m->job_running && !ImGui::IsPopupOpen("Setup progress")) return;
  launcher_model_poll_prepare_disc(m);
  launcher_ui_setup_progress_modal(m, th);
  // Reads job_running again, since the poll and the panel both have the model and may have changed
  // it.
  if (!m->job_running && m->setup_requested) launcher_ui_setup_wizard(m, th);
}

}  // namespace

void launcher_ui_dashboard_dialogs(LauncherModel* m, const LauncherTheme* th, const LauncherDashLayout& layout) {
  if (!m || !th) return;
  edit_value_dialog(m);
  rename_dialog(m);
  escape_routing(m);
  skip_confirmation(m, layout);
  restore_confirmation(m, layout);
  uninstall_confirmation(m, layout);
  launcher_ui_setup_and_picker_modals(m, th);
  if (m->transfer_pak_ports > 0) launcher_ui_tpak_page(m, th);
}

void launcher_ui_setup_and_picker_modals(LauncherModel* m, const LauncherTheme* th) {
  setup_pages(m, th);
  launcher_ui_bios_switch_modal(m, th);
  launcher_ui_bios_play_modal(m, th);
  launcher_ui_pgo_confirm_modal(m, th);
  launcher_ui_fmv_timing_confirm_modal(m, th);
  // An embedded picker isn't a pop-up and is left out here.
  if (g_builtin_picker.open && !g_builtin_picker.embedded) launcher_ui_builtin_picker_modal(m, th);
}

bool launcher_ui_themed_confirm_pending(const LauncherModel* m) {
  // Goes by the request flags and not by the shown flags, so it is already true before the panel
  // is first drawn. The uninstall flag is global and counts even without a model.
  return g_uninstall_pending || (m && (m->skip_confirm_pending || m->restore_pending));
}

// Needed when drawing stops with a panel still up: its flag would stay true, and the panel
// wouldn't be told that it opens the next time.
void launcher_ui_dashboard_dialogs_reset(void) { g_skip_shown = g_restore_shown = g_uninstall_shown = false; }
