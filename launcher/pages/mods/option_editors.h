// The editors of one mod option: the text a row shows for the option's
// value, the ImGui control that edits it and writes the change through the
// provider, and the integer field they share. Front-end thread.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// "On"/"Off" for a boolean, the matching choice's label (else its value,
// else the stored value) for a choice, the stored value otherwise.
PSX_API std::string launcher_ui_option_value_text(const ValethLauncherCModProvider* provider,
                                                  const ValethLauncherCModFeature* feature,
                                                  const ValethLauncherCModOption* option);
// Draws the option's control at the cursor; a change of an enabled option
// is written at once.
PSX_API void launcher_ui_mod_option_editor(LauncherModel* model, const ValethLauncherCModFeature* feature,
                                           const ValethLauncherCModOption* option);
// The same control for any owner of the option: its choices, and write,
// which stores a committed value and answers whether the provider took it.
// A disabled option is drawn dimmed and never written.
PSX_API void launcher_ui_mod_option_control(LauncherModel* model, const ValethLauncherCModOption* option,
                                            const std::vector<ValethLauncherCModChoice>& choices,
                                            const std::function<bool(const char*)>& write);
// The option's name and a 64-bit integer field with +/- buttons of its
// step. True, with the committed value as decimal text in out, when an edit
// was committed: clamped into [min, max] and moved down onto min plus a
// whole number of steps.
PSX_API bool launcher_ui_integer_option_input(const ValethLauncherCModOption* option, char out[128]);
// The value clamped into [minimum, maximum] (minimum when the range is
// empty) and moved down onto minimum plus a whole number of steps (a step
// below 1 counts as 1): the only values the mod runtime takes for an
// integer option.
PSX_API int64_t launcher_ui_mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// The option's name and a combo of the choices by label, its preview the
// label of the choice whose value is the option's (its value when the label
// is empty, the stored value when none matches). True, with the chosen
// value in buf, when the player picks one.
PSX_API bool launcher_ui_choice_combo(const std::vector<ValethLauncherCModChoice>& choices,
                                      const ValethLauncherCModOption* option, char* buf, size_t size);
