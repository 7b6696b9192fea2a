// The small mod actions of the mods pages: adding a texture-pack folder,
// the feature-details actions (each a plain function the page binds into a
// closure with copies of its ids), and a package's author line with its
// links. A failed provider call leaves the provider's error, or "The mod
// operation failed.", in the model's mod status line. Front-end thread.
#pragma once

#include <stdint.h>

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Asks for a folder and registers it as a texture pack; the pack's row
// becomes the selected feature when the feature count grew past
// count_before.
PSX_API void launcher_ui_add_texture_pack(LauncherModel* model, int count_before);

PSX_API void launcher_ui_toggle_package_action(LauncherModel* model, const char* package_id, bool enabled);
// True when the provider took the switch.
PSX_API bool launcher_ui_toggle_feature_action(LauncherModel* model, const char* package_id, const char* feature_id,
                                               bool enabled);
// Forgets the pack (its folder stays); true when the provider took it.
PSX_API bool launcher_ui_forget_texture_pack(LauncherModel* model, const char* package_id, const char* feature_id);
// Forgets the pack, moves the focus into the page and says so.
PSX_API void launcher_ui_remove_texture_pack_action(LauncherModel* model, const char* package_id,
                                                    const char* feature_id);
// Selects, or removes, one installed version of a package; true when the
// provider took it.
PSX_API bool launcher_ui_select_version_action(LauncherModel* model, const char* package_id, const char* version);
PSX_API bool launcher_ui_remove_version_action(LauncherModel* model, const char* package_id, const char* version);
// Writes "true" when value_is_true is false, else "false".
PSX_API void launcher_ui_toggle_bool_option_action(LauncherModel* model, const char* package_id,
                                                   const char* feature_id, const char* option_id, bool value_is_true);
// Writes position x step + base, the sum saturated at the 64-bit limits,
// then clamped and snapped onto the option's grid as the plain page's
// editor does (launcher_ui_mod_integer_snap), so the runtime takes it.
PSX_API void launcher_ui_set_int_option_action(LauncherModel* model, const char* package_id, const char* feature_id,
                                               const char* option_id, int64_t base, int64_t step, int64_t minimum,
                                               int64_t maximum, int64_t position);

// base + position x step, standing at INT64_MIN or INT64_MAX where the
// exact result lies beyond them.
PSX_API int64_t launcher_ui_saturating_step(int64_t base, int64_t step, int64_t position);

// "by: " and the author text with every link label in it drawn as a link.
// Only http:// and https:// addresses open; any other link is plain text.
PSX_API void launcher_ui_mod_author_line(const char* author, const ValethLauncherCModLink* links, int link_count,
                                         const LauncherTheme* theme);
// "Source: " and a link labelled with the name ("Project page" when it
// is empty) that opens the address, drawn as plain text unless it is a web
// link.
PSX_API void launcher_ui_mod_source_link(const char* url, const char* name, const LauncherTheme* theme);
// The address opens through the desktop's URL handler: only web links.
PSX_API bool launcher_ui_mod_link_opens(const char* url);
