/*
 * Carries out the launcher's main commands: starting the game, switching the view and leaving. A
 * play request passes a chain of checks, each of which stops it and shows the player why or where
 * to go next. Only a request that passes them all sets the exit code for play. The command bar
 * uses the same path for its start entry, so both ways of starting obey the same checks.
 */
#include "launcher/pages/dashboard/play_action.h"

#include <imgui.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/patching/launcher_rom_patch.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"

namespace {

constexpr double kPlayFlashSeconds = 0.6;

// The provider's commit, or 1 when there is nothing to commit.
int commit_mod_plan(LauncherModel* m) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  // Having no provider is not a failure: 1 lets play go on, while a 0 from the provider stops it.
  if (!p || !p->commit_selection) return 1;
  return p->commit_selection(p->user, launcher_model_effective_rom_path(m));
}

}  // namespace

void launcher_ui_play(LauncherModel* m) {
  if (!m) return;
  const bool can = launcher_model_can_launch(m) != 0;
  const bool blocked = launcher_model_bios_blocks_play(m) != 0;
  // Set before any check, so the flash also answers a press that ends up blocked.
  g_play_flash_until = ImGui::GetTime() + kPlayFlashSeconds;
  // A BIOS that cannot boot the game wins over every other reason.
  if (blocked) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!can) {
    // Where the setup wizard is available, it is requested instead of showing a reason.
    if (m->setup_jobs_available) {
      m->setup_requested = 1;
      return;
    }
    const char* reason = launcher_ui_play_block_reason(m);
    launcher_ui_show_status(reason ? reason : "");
    return;
  }
  // The preparation writes its own error text into the model.
  if (!launcher_model_prepare_rom_patch(m)) {
    // Opens the mods view only when patching is supported and switched on; otherwise the view
    // stays as it is.
    if (m->rom_patch_supported && m->settings_block.rom_patch_enabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    return;
  }
  // Comes after the patch step, so that the ROM path passed to the provider is read once the
  // preparation has succeeded.
  if (!commit_mod_plan(m)) {
    // Fills the status text that the next line shows, so the order matters.
    launcher_ui_mod_error_status(m);
    launcher_ui_show_status_text(m->mod_status_text);
    return;
  }
  // The last step, reached only when nothing above has returned.
  m->exit_code = LAUNCHER_EXIT_PLAY;
}

// Entries that open a page also reset its position, where it has one, so it starts at the top. An
// unknown entry does nothing.
void launcher_ui_command_bar_action(LauncherModel* m, int entry) {
  if (!m) return;
  switch (entry) {
    case LAUNCHER_COMMAND_GAME:
      launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
      g_home_card = 0;
      g_nav_mode = 1;
      break;
    case LAUNCHER_COMMAND_CONFIG:
      launcher_model_set_view(m, LAUNCHER_VIEW_SETTINGS);
      g_settings_tab = g_settings_row = g_settings_scroll = 0;
      g_nav_mode = 1;
      break;
    case LAUNCHER_COMMAND_MODS:
      launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
      g_mods_row = 0;
      g_nav_mode = 1;
      break;
    case LAUNCHER_COMMAND_NETPLAY:
      // Unlike the other view entries, this one leaves g_nav_mode as it was.
      launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
      break;
    case LAUNCHER_COMMAND_ASSIST:
      launcher_model_set_view(m, LAUNCHER_VIEW_ASSIST);
      g_nav_mode = 1;
      break;
    case LAUNCHER_COMMAND_CREDITS:
      launcher_model_set_view(m, LAUNCHER_VIEW_CREDITS);
      g_nav_mode = 1;
      break;
    case LAUNCHER_COMMAND_EXIT:
      m->exit_code = LAUNCHER_EXIT_CLOSED;
      break;
    case LAUNCHER_COMMAND_START:
      launcher_ui_play(m);
      break;
    default:
      break;
  }
}
