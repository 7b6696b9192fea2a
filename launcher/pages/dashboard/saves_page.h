// The SAVES page and its widgets: the memory-card slots of the PlayStation
// (picture, Enabled switch, name, used blocks, Browse and New), the game
// password and battery-save rows of cartridge hosts, and the two card
// actions the dashboard's rows bind. Browse and New ask the desktop pickers
// directly; the built-in browser does not stand in for them.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Set by the dashboard's game page while it draws the save panel in a
// fixed-height column; the SAVES page clears it.
extern bool launcher_ui_memcard_fill;
// The password widget's edit state, shared by every password widget.
extern bool launcher_ui_password_editing;
extern char launcher_ui_password_edit[128];

PSX_API void launcher_ui_saves_page(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_memcard_slot(LauncherModel* model, const LauncherTheme* theme, int slot);
PSX_API void launcher_ui_password_sram_widget(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_pick_memcard(LauncherModel* model, int slot);
PSX_API void launcher_ui_new_memcard(LauncherModel* model, int slot);
// The used-block count of a mask: bits 0..14 only.
PSX_API int launcher_ui_memcard_used_count(uint16_t mask);
// The slot's shown name: the card path's file-name part (at most 39
// bytes), or "Memory Card N".
PSX_API void launcher_ui_memcard_name(const LauncherModel* model, int slot, char out[40]);
