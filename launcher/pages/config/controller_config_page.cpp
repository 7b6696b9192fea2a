// The configuration page's frame: the source section with the gamepad's
// rename and delete and the dead zone, then the other sections in page
// order. Only the rename modal's state lives here between frames.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/pages/config/controller_config.h"
#include "launcher/pages/controller/controller_panel.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/text/ui_text.h"

// Set by the Rename button and cleared by OK, Cancel or the modal's close box.
bool g_pad_rename_open = false;
// Holds the typed name between frames, 63 bytes plus the terminator. The Rename button fills it
// with the current pad name before the modal opens.
char g_pad_rename_buf[64] = {};

namespace {

void label(const char* text, const LauncherTheme* th) { launcher_ui_row_label_inline(text, th); }

// The gamepad-profile buttons of a platform and the operations behind
// them: the PlayStation renames and deletes its gamepad's profile; the
// cartridge consoles with gamepad profiles save one too.
struct PadProfileButtons {
  const char* code;
  const char* save;  // null: no Save Profile button
  const char* rename;
  const char* remove;
  const char* modal_title;
  const char* field_id;
  void (*save_op)(LauncherModel*, int);
  void (*rename_op)(LauncherModel*, int, const char*);
  void (*remove_op)(LauncherModel*, int);
  bool saved_note;  // "Input Profile Saved!" for 2.5 s after a save
};

// The button row tests only save before it calls save_op, so the two must be null together or set
// together, as in the psx row.
const PadProfileButtons kPadProfiles[] = {
    {"psx", nullptr, "Rename Gamepad", "Delete Gamepad", "Rename Gamepad", "##rename_pad", nullptr,
     launcher_binds_rename_psx_gamepad, launcher_binds_delete_psx_gamepad, false},
    {"snes", "Save Profile", "Rename", "Delete Profile", "Rename Controller", "##snes_rename_pad",
     launcher_binds_save_snes_gamepad, launcher_binds_rename_snes_gamepad, launcher_binds_delete_snes_gamepad, false},
    {"n64", "Save Profile", "Rename Gamepad", "Delete Gamepad", "Rename Gamepad", "##n64_rename_pad",
     launcher_binds_save_n64_gamepad, launcher_binds_rename_n64_gamepad, launcher_binds_delete_n64_gamepad, true},
};

// Finds the row by the platform code. A missing platform record or code becomes "", which matches
// no row, so the result is null and the source section then shows no profile buttons.
const PadProfileButtons* pad_profile_buttons(const LauncherModel* m) {
  const char* code = m->platform_info && m->platform_info->code ? m->platform_info->code : "";
  for (const PadProfileButtons& b : kPadProfiles)
    if (strcmp(b.code, code) == 0) return &b;
  return nullptr;
}

void rename_modal(LauncherModel* m, int p, const PadProfileButtons& ops) {
  const char* title = launcher_i18n_text(ops.modal_title);
  // The title doubles as the popup's ImGui id, so the same translated string has to reach
  // IsPopupOpen, OpenPopup and BeginPopupModal. The test keeps an open popup from being reopened
  // each frame.
  if (g_pad_rename_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Passing the flag's address gives the modal a close box that clears it. When this returns false
  // EndPopup must not be called, hence the early return.
  if (!ImGui::BeginPopupModal(title, &g_pad_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(launcher_i18n_text("Display name for this gamepad:"));
  ImGui::SetNextItemWidth(320.0f);
  const bool entered =
      ImGui::InputText(ops.field_id, g_pad_rename_buf, sizeof g_pad_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f))) {
    g_pad_rename_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Read after the text field, so it reflects what was typed this frame. Only a zero-length name
  // counts as empty; a name made of spaces is accepted.
  const bool empty = g_pad_rename_buf[0] == '\0';
  ImGui::BeginDisabled(empty);
  const bool ok = ImGui::Button("OK", ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // Enter in the text field is not stopped by the disabled OK button, so emptiness is tested here
  // as well.
  if ((entered || ok) && !empty) {
    // The profile operations number players from 1 while p starts at 0: the first player is passed
    // as 1.
    ops.rename_op(m, p + 1, g_pad_rename_buf);
    g_pad_rename_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Save (where the platform has it), rename and delete of the player's
// gamepad profile; enabled only for a gamepad with a GUID.
void pad_profile_buttons_row(LauncherModel* m, int p, const PadProfileButtons& ops, const LauncherTheme* th) {
  ImGui::BeginDisabled(!launcher_model_gamepad_player(m, p));
  if (ops.save) {
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text(ops.save))) {
      ops.save_op(m, p + 1);
      // Every save sets the time, but the note is drawn only on platforms whose row has
      // saved_note.
      g_pad_saved_until = ImGui::GetTime() + 2.5;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text(ops.rename))) {
    launcher_copy_text(g_pad_rename_buf, sizeof g_pad_rename_buf, m->pad_name[p]);
    g_pad_rename_open = true;
  }
  // The width given here must match the Delete button's width below, or the button no longer ends
  // at the right edge.
  launcher_ui_same_line_right(130.0f);
  if (ImGui::Button(launcher_i18n_text(ops.remove), ImVec2(130.0f, 0.0f))) ops.remove_op(m, p + 1);
  ImGui::EndDisabled();
  if (ops.saved_note && ImGui::GetTime() < g_pad_saved_until)
    launcher_ui_text_in(th->heading, launcher_i18n_text("Input Profile Saved!"));
  // Called after EndDisabled, so the modal's own items stay outside the disabled block, and on
  // every frame, because the modal has to be submitted each frame while it is open.
  rename_modal(m, p, ops);
}

void deadzone_row(LauncherModel* m, int p, const LauncherTheme* th) {
  label("Deadzone", th);
  // The slider edits a copy and the model's setter is called only on a change. The range normally
  // ends at 50 but widens to 100 while the stored value is above that: a stored 70 gets 0 to 100,
  // a stored 40 gets 0 to 50.
  int value = m->settings_block.pad_deadzone[p];
  ImGui::SetNextItemWidth(240.0f);
  if (ImGui::SliderInt("##dz", &value, 0, value > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, value);
}

void source_section(LauncherModel* m, int p, const LauncherTheme* th) {
  if (launcher_ui_begin_config_section("cfg_src")) {
    char title[96];
    snprintf(title, sizeof title, "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), p + 1);
    launcher_ui_text_in(th->heading, title);
    ImGui::Spacing();
    label("Input source", th);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", launcher_i18n_text(launcher_model_player_src_label(m, p)))) {
      launcher_ui_source_list(m, p);
      ImGui::EndCombo();
    }
    if (const PadProfileButtons* ops = pad_profile_buttons(m)) pad_profile_buttons_row(m, p, *ops, th);
    deadzone_row(m, p, th);
  }
  ImGui::EndChild();
}

}  // namespace

void launcher_ui_controller_config_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const int p = launcher_player_slot(m->capture_player);
  // Fills in missing pad names before the source section is drawn, since the Rename button there
  // copies pad_name into its edit buffer. It is asked again each frame while the name stays empty.
  if (launcher_model_gamepad_player(m, p) && !m->pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
  source_section(m, p, th);
  // The card appears for the first transfer_pak_ports players: with 2, players 0 and 1 get one;
  // with 0, nobody does.
  if (p < m->transfer_pak_ports) {
    if (launcher_ui_begin_config_section("cfg_tpak")) launcher_ui_tpak_card(m, th, p);
    ImGui::EndChild();
  }
  // Source kind 1 is the keyboard, so a gamepad player sees no mouse settings.
  if (m->mouse_available && m->settings_block.source_kind[p] == 1) launcher_ui_config_mouse_section(m, th);
  if (m->gyro_enabled && p == 0) launcher_ui_config_motion_section(m, th);
  if (p == 0 && launcher_ui_camera_mods_present(m)) launcher_ui_config_camera_section(m, th);
  // Ends the page before the button and shortcut tables; the source, mouse, motion and camera
  // sections above are unaffected by hide_bindings.
  if (m->hide_bindings) return;
  launcher_ui_config_binding_section(m, th);
  if (m->assist_count > 0 && m->assist_names) launcher_ui_config_shortcut_section(m, th);
}

void launcher_ui_controller_config_panel(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_controller_config_page(m, th);
}
