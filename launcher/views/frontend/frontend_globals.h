// State the launcher's front-end shares between its loop, its view drivers
// and the pages they draw. All of it lives for one launcher_backend_run on
// the main thread; textures and the theme pointer keep stale values after
// it (texture ids zeroed).
#pragma once

#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

struct ImFont;

// The active theme, set before the ImGui backends start.
extern const LauncherTheme* g_th;

// Images of the views, loaded at start-up (id 0 when missing).
extern LauncherTexture g_tex_boxart, g_tex_pad, g_tex_pad_analog, g_tex_pad_digital, g_tex_brand,
    g_tex_brand_alt, g_tex_verdict_ok, g_tex_verdict_warn, g_tex_verdict_bad, g_tex_verdict_none, g_tex_memcard;
extern LauncherTexture g_tex_carts[5];  // empty, red, blue, yellow, green

// The connected gamepads of this frame's poll.
extern LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
extern int g_pad_count;

// A joystick or gamepad button went down outside a capture: gamepad
// navigation is allowed from then on.
extern bool g_pad_nav_active;
// The ImGui frame that saw that first press: it navigates nothing.
extern int g_pad_nav_first_frame;
// A view asks for the font atlas to be rebuilt on the next frame.
extern bool g_fonts_dirty;
// The 56-pixel title and display font (null without a main font file).
extern ImFont* g_font_title;
// Layout scale and base text size of the themed views.
extern float g_ui_scale, g_ui_text_px;
// Step of the controller page's "Auto Map All" run, -1 when none runs.
extern int g_auto_map_step;
// Button labels of the prompts: 0 keyboard, 2 and 3 the two letter-labelled
// gamepad families, anything else PlayStation symbols.
extern int g_glyph_style;

// The active theme, or the PlayStation theme outside a run.
inline const LauncherTheme* launcher_ui_theme() { return g_th ? g_th : launcher_theme_psx(); }

// The last navigation input of a frame came from the gamepad alone: the
// prompts show pad buttons.
extern bool g_pad_glyphs;
// The pointer is over a row with a secondary action (its right click is
// that action); the frame start keeps the previous frame's value in
// g_row_alt_hovered_prev and clears it.
extern bool g_row_alt_hovered, g_row_alt_hovered_prev;
// Pop-ups and prompts that hold the navigation input while open (beside the
// built-in file browser's own open flag): the profile rename and option
// edit fields and the uninstall confirmation.
extern bool g_rename_open, g_edit_value_open, g_uninstall_pending;
// What the three requests carry. "Edit value" of a mod option: its package,
// feature and option ids, the prompt (the option's name) and the text being
// edited. "Rename gamepad": the name being edited and the player (0-based)
// whose gamepad it names. "Uninstall": the package's id, version and name.
extern char g_edit_value_buf[128], g_edit_value_package[96], g_edit_value_feature[96], g_edit_value_option[96],
    g_edit_value_prompt[128];
extern char g_rename_buf[64];
extern int g_rename_player;
extern char g_uninstall_package[96], g_uninstall_version[32], g_uninstall_name[128];

// The themed views' short status message and the ImGui time until which
// the description box shows it instead of the focused item's text.
extern char g_status_text[256];
extern double g_status_until;
// Shows text (translated) as the status message for five seconds.
PSX_API void launcher_ui_show_status(const char* text);
// The same for a text shown as it stands (a provider's error).
PSX_API void launcher_ui_show_status_text(const char* text);
// ImGui time until which the Start button shows the PLAY press flash.
extern double g_play_flash_until;

// Selections of the dashboard's pages, kept between frames and reset to the
// first entry when the command column opens the page: the home summary's
// card, the settings content's section, row and first visible row, the
// mods view's row.
extern int g_home_card;
extern int g_settings_tab, g_settings_row, g_settings_scroll;
extern int g_mods_row;
