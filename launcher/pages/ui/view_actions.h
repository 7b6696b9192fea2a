// The actions of the rows and editors that reach the views' state: the
// pop-up requests (rename a gamepad, edit a mod option's text, uninstall a
// package), the status message of the profile actions and the section
// openers that give a page the focus. Front-end thread.
#pragma once

#include "launcher/pages/ui/row_actions.h"

// Opens "Rename gamepad" on the player's gamepad name.
PSX_API LauncherPressAction launcher_ui_rename_gamepad_action(LauncherModel* model, int player);
PSX_API LauncherPressAction launcher_ui_delete_gamepad_action(LauncherModel* model, int player);
PSX_API LauncherPressAction launcher_ui_reset_buttons_action(LauncherModel* model, int player);
// gamepad: save the player's gamepad profile, else its keyboard keys.
PSX_API LauncherPressAction launcher_ui_save_profile_action(LauncherModel* model, int player, bool gamepad);
// A view's section index with the focus on its first row: the Settings
// view, the mods view, the controller view.
PSX_API LauncherPressAction launcher_ui_open_settings_section_action(int index);
PSX_API LauncherPressAction launcher_ui_open_mods_section_action(int index);
PSX_API LauncherPressAction launcher_ui_open_controller_section_action(int index);
// Opens the controller view on the player's first section and row, with
// the focus in the content.
PSX_API LauncherPressAction launcher_ui_row_open_config(LauncherModel* model, int player);
// The same for player 1, whose mapping holds the camera bindings.
PSX_API LauncherPressAction launcher_ui_review_camera_action(LauncherModel* model);
// Opens "Edit value" for a mod option: its package, feature and option
// ids, the prompt and the current value (the texts are copied now).
PSX_API LauncherPressAction launcher_ui_edit_option_value_action(const char* package, const char* feature,
                                                                 const char* option, const char* prompt,
                                                                 const char* value);
// Asks "Uninstall this mod package?" for a package's id, version and name.
PSX_API LauncherPressAction launcher_ui_uninstall_package_action(const char* package, const char* version,
                                                                 const char* name);
