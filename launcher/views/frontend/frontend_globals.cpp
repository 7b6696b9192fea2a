/*
 * Holds the front-end's shared state with its values before the first run, and sets the status
 * message. Each start writes some of these again in frontend_session.cpp (scale 1, text size 21,
 * auto-map step -1), so a changed default must be changed there too. Both status functions end in
 * one buffer and one expiry time, so a new message replaces the old one.
 */
#include "launcher/views/frontend/frontend_globals.h"

#include <imgui.h>
#include <stdio.h>

#include "launcher/core/launcher_entry.h"

const LauncherTheme* g_th = nullptr;
LauncherTexture g_tex_boxart, g_tex_pad, g_tex_pad_analog, g_tex_pad_digital, g_tex_brand, g_tex_brand_alt,
    g_tex_verdict_ok, g_tex_verdict_warn, g_tex_verdict_bad, g_tex_verdict_none, g_tex_memcard;
LauncherTexture g_tex_carts[5];
LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
int g_pad_count = 0;
bool g_pad_nav_active = false;
int g_pad_nav_first_frame = 0;
bool g_fonts_dirty = false;
ImFont* g_font_title = nullptr;
float g_ui_scale = 1.0f, g_ui_text_px = 21.0f;
int g_auto_map_step = -1;
int g_glyph_style = 1;
bool g_pad_glyphs = false;
bool g_row_alt_hovered = false, g_row_alt_hovered_prev = false;
bool g_rename_open = false, g_edit_value_open = false, g_uninstall_pending = false;
char g_edit_value_buf[128], g_edit_value_package[96], g_edit_value_feature[96], g_edit_value_option[96],
    g_edit_value_prompt[128];
char g_rename_buf[64];
int g_rename_player = 0;
char g_uninstall_package[96], g_uninstall_version[32], g_uninstall_name[128];
char g_status_text[256];
double g_status_until = 0.0;
double g_play_flash_until = 0.0;
int g_home_card = 0;
int g_settings_tab = 0, g_settings_row = 0, g_settings_scroll = 0;
int g_mods_row = 0;

void launcher_ui_show_status(const char* text) { launcher_ui_show_status_text(launcher_i18n_text(text ? text : "")); }

void launcher_ui_show_status_text(const char* text) {
  snprintf(g_status_text, sizeof g_status_text, "%s", text ? text : "");
  // Measured on ImGui's clock, so a context must exist: a message set at 12.0 lasts until 17.0.
  g_status_until = ImGui::GetTime() + 5.0;
}
