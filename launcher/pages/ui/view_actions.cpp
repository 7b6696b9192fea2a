/*
 * Each function here returns a closure that does nothing until its row or bar is pressed. Some
 * closures call the binding functions and show a status message; the others only write front-end
 * globals, which the views and dialogs read when they are next drawn. The model is held as a bare
 * pointer and must still exist at the press.
 */
#include "launcher/pages/ui/view_actions.h"

#include <stdio.h>

#include <string>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/mods/mods_view.h"
#include "launcher/views/themed/themed_widgets.h"

namespace {

// N comes from the array itself, so a plain pointer doesn't compile here. A longer text is cut and
// still terminated: a 4-byte array keeps "abc" of "abcdef".
template <size_t N>
void copy_into(char (&out)[N], const std::string& text) {
  snprintf(out, N, "%s", text.c_str());
}

}  // namespace

LauncherPressAction launcher_ui_rename_gamepad_action(LauncherModel* m, int player) {
  return [m, player] {
    if (!m) return;
    // The slot is stored first because the name lookup uses it, and the dialog later renames that
    // same slot.
    g_rename_player = launcher_player_slot(player);
    copy_into(g_rename_buf, m->pad_name[g_rename_player]);
    g_rename_open = true;
  };
}

LauncherPressAction launcher_ui_delete_gamepad_action(LauncherModel* m, int player) {
  return [m, player] {
    // The binding functions count players from 1, the slots from 0: slot 0 is passed as 1.
    launcher_binds_delete_psx_gamepad(m, launcher_player_slot(player) + 1);
    launcher_ui_show_status("Gamepad profile deleted.");
  };
}

LauncherPressAction launcher_ui_reset_buttons_action(LauncherModel* m, int player) {
  return [m, player] {
    launcher_binds_reset_player(m, launcher_player_slot(player) + 1);
    launcher_ui_show_status("Buttons reset to the defaults.");
  };
}

LauncherPressAction launcher_ui_save_profile_action(LauncherModel* m, int player, bool gamepad) {
  return [m, player, gamepad] {
    if (gamepad) launcher_binds_save_psx_gamepad(m, launcher_player_slot(player) + 1);
    else launcher_binds_save_psx_keyboard(m, launcher_player_slot(player) + 1);
    launcher_ui_show_status("Input profile saved.");
  };
}

LauncherPressAction launcher_ui_open_settings_section_action(int index) {
  return [index] {
    // Mode 1 gives the page's content the input. Row and scroll go back to 0 because the old
    // values belong to another section's list.
    g_nav_mode = 1;
    g_settings_tab = index;
    g_settings_row = 0;
    g_settings_scroll = 0;
  };
}

LauncherPressAction launcher_ui_open_mods_section_action(int index) {
  return [index] {
    g_nav_mode = 1;
    g_mods_tab = index;
    g_mods_row = 0;
    g_mods_first = 0;
  };
}

LauncherPressAction launcher_ui_open_controller_section_action(int index) {
  return [index] {
    g_nav_mode = 1;
    // Without this the controller view's bars would keep the focus and the list would ignore the
    // input. The index isn't checked here; the view turns one out of range into 0.
    g_bar_focus = false;
    g_controller_section = index;
    g_controller_row = 0;
    g_controller_scroll = 0;
  };
}

LauncherPressAction launcher_ui_row_open_config(LauncherModel* m, int player) {
  return [m, player] {
    launcher_model_open_config(m, player);
    // The second pair of parentheses runs the opener at once, after the model has been told which
    // player to show.
    launcher_ui_open_controller_section_action(0)();
  };
}

LauncherPressAction launcher_ui_review_camera_action(LauncherModel* m) { return launcher_ui_row_open_config(m, 0); }

LauncherPressAction launcher_ui_edit_option_value_action(const char* package, const char* feature, const char* option,
                                                         const char* prompt, const char* value) {
  // The texts are the caller's rows of this frame: keep copies.
  return [package = std::string(package ? package : ""), feature = std::string(feature ? feature : ""),
          option = std::string(option ? option : ""), prompt = std::string(prompt ? prompt : ""),
          value = std::string(value ? value : "")] {
    // Second copy, made at the press: the dialog edits g_edit_value_buf in place and passes the
    // three ids back to the mod provider.
    copy_into(g_edit_value_package, package);
    copy_into(g_edit_value_feature, feature);
    copy_into(g_edit_value_option, option);
    copy_into(g_edit_value_prompt, prompt);
    copy_into(g_edit_value_buf, value);
    g_edit_value_open = true;
  };
}

LauncherPressAction launcher_ui_uninstall_package_action(const char* package, const char* version, const char* name) {
  return [package = std::string(package ? package : ""), version = std::string(version ? version : ""),
          name = std::string(name ? name : "")] {
    copy_into(g_uninstall_package, package);
    copy_into(g_uninstall_version, version);
    copy_into(g_uninstall_name, name);
    // Only a request: the package is removed once the confirmation panel is answered with yes.
    g_uninstall_pending = true;
  };
}
