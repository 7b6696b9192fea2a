// The actions the launcher's rows and editors bind to their entries: small
// callables over the model (and a player, slot, button or index), called
// with a signed step (negative back, zero or positive forward) or with no
// argument. The row builders take one action per row from here, so every
// caller of a row shares its rule. Front-end thread.
#pragma once

#include <functional>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/controller/input_source_choice.h"
#include "runtime/core/export.h"

using LauncherStepAction = std::function<void(int)>;
using LauncherPressAction = std::function<void()>;

// The settings-row action of the row labelled label (the untranslated
// label: "Window size", "FPS", "AA multiplier", ...), null for a label
// without one. The step form passes the step to rows with a step rule and
// ignores it on rows that only activate; the press form activates (rows
// with only a step rule step forward). "Antialiasing" steps the mode as
// the stepped row does and, pressed, cycles it as the plain row does.
PSX_API LauncherStepAction launcher_ui_settings_step_action(const char* label, LauncherModel* model);
PSX_API LauncherPressAction launcher_ui_settings_press_action(const char* label, LauncherModel* model);
// The press of hotkey row index: starts capturing its key.
PSX_API LauncherPressAction launcher_ui_hotkey_row_action(LauncherModel* model, int index);

// The factor the antialiasing mode stepping set aside on entering TAA
// (which takes at most 4x), 0 when none: it comes back on leaving TAA.
extern int launcher_ui_aa_factor_saved;
// The factor choices of the current mode: 1, 2, 4 under TAA, else also 8
// and 16. Returns the count.
PSX_API int launcher_ui_aa_factor_choices(const LauncherModel* model, int out[5]);

// Binding editor and controller page.
PSX_API LauncherPressAction launcher_ui_invert_mouse_action(LauncherModel* model, bool y_axis);
PSX_API LauncherPressAction launcher_ui_camera_capture_action(LauncherModel* model, int control);
PSX_API LauncherPressAction launcher_ui_reset_camera_action(LauncherModel* model);
// slot 0 the primary key, 1 the alternate.
PSX_API LauncherPressAction launcher_ui_key_capture_action(LauncherModel* model, int button, int slot);
PSX_API LauncherPressAction launcher_ui_pad_capture_action(LauncherModel* model, int player, int button);
PSX_API LauncherPressAction launcher_ui_map_all_action(LauncherModel* model, int player, bool pad);
PSX_API LauncherPressAction launcher_ui_shortcut_capture_action(LauncherModel* model, int shortcut, bool pad);
PSX_API LauncherStepAction launcher_ui_mouse_sensitivity_action(LauncherModel* model);
PSX_API LauncherStepAction launcher_ui_deadzone_action(LauncherModel* model, int player);
// Steps the player's pad mode through the profile's modes, or "Analog" and
// "D-Pad" ("D-Pad" alone for a keyboard player).
PSX_API LauncherStepAction launcher_ui_row_step_pad_mode(LauncherModel* model, int player);
// The pad modes row_step_pad_mode steps through for player (at most 8).
PSX_API int launcher_ui_pad_mode_choices(const LauncherModel* model, int player, int out_modes[8],
                                         const char* out_labels[8]);

// Dashboard game card.
PSX_API LauncherPressAction launcher_ui_row_open_setup(LauncherModel* model);
PSX_API LauncherStepAction launcher_ui_row_toggle_memcard(LauncherModel* model, int slot);
PSX_API LauncherPressAction launcher_ui_browse_memcard_action(LauncherModel* model, int slot);
PSX_API LauncherPressAction launcher_ui_create_memcard_action(LauncherModel* model, int slot);
PSX_API LauncherStepAction launcher_ui_row_step_disc(LauncherModel* model);

// Choosing an entry of player's input-source list.
PSX_API void launcher_ui_apply_source_choice(LauncherModel* model, int player, const LauncherInputSourceChoice* choice);
