/*
 * Turns a home card into a list of setting rows, each a label, a value, a help text and a callback
 * that acts on the model. launcher_ui_card_options checks the card's kind and index and hands over
 * to one builder per kind, which relies on that check and appends its rows in display order. The
 * values are read when the rows are built, so a change shows once the list is built again. The
 * callbacks hold the model pointer, so the model must outlive the rows. The disc row's picker and
 * the pad mode's name are also offered as functions of their own.
 */
#include "launcher/pages/dashboard/card_options.h"

#include <stdio.h>

#include <string>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/controller/input_sources.h"
#include "launcher/pages/dashboard/dashboard_layout.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/ui/view_actions.h"
#include "launcher/views/frontend/file_picker_dispatch.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Fills the common fields only. The builders then attach adjust to a row of kind 0, which steps a
// value, and press to a row of kind 1, which starts an action.
LauncherSettingRow row(const char* label, std::string value, const char* help, int kind) {
  LauncherSettingRow r;
  r.label = label;
  r.value = std::move(value);
  r.help = help;
  r.kind = kind;
  return r;
}

void game_rows(LauncherModel* m, std::vector<LauncherSettingRow>& out) {
  // With a single disc there is nothing to step through, so the row is left out.
  if (launcher_model_disc_count(m) > 1) {
    LauncherSettingRow disc = row(tr("Disc"), launcher_ui_disc_combo(m), tr("Which disc of the set to boot."), 0);
    disc.adjust = launcher_ui_row_step_disc(m);
    out.push_back(std::move(disc));
  }
  // The label is put together from parts, so the row is created with an empty one and gets it
  // afterwards. With SBI import it reads "Browse for disc / SBI…"; the escaped bytes are the UTF-8
  // ellipsis.
  std::string label = tr("Browse for disc");
  if (m->sbi_import) label += " / SBI";
  label += "\xE2\x80\xA6";
  LauncherSettingRow browse = row("", "",
                                  tr("Point this disc at an image on this computer (.cue / .bin). An .sbi file is "
                                     "imported for the selected disc."),
                                  1);
  browse.label = label;
  browse.press = [m] { launcher_ui_pick_disc_image(m); };
  out.push_back(std::move(browse));
  if (m->setup_jobs_available) {
    LauncherSettingRow setup = row(tr("Setup wizard…"), "", tr("Locate the discs and BIOS step by step."), 1);
    setup.press = launcher_ui_row_open_setup(m);
    out.push_back(std::move(setup));
  }
}

// The pad mode and device rows depend on what the host offers, while the mapping row is always
// added, so a player card never has an empty list.
void player_rows(LauncherModel* m, int p, std::vector<LauncherSettingRow>& out) {
  if (launcher_ui_pad_mode_shown(m) && m->pad_mode_selectable) {
    LauncherSettingRow pad = row(tr("Pad"), launcher_ui_pad_mode_name(m, p),
                                 tr("Analog uses the sticks (DualShock); D-Pad is the original digital pad."), 0);
    pad.adjust = launcher_ui_row_step_pad_mode(m, p);
    out.push_back(std::move(pad));
  }
  if (!launcher_ui_players_hidden(m)) {
    LauncherSettingRow device = row(tr("Device"), launcher_model_player_src_label(m, p),
                                    tr("Which keyboard or controller plays as this player."), 0);
    // The player index is captured by value, since p is gone by the time the row is used.
    device.adjust = [m, p](int step) { launcher_ui_input_source_step(m, p, step); };
    out.push_back(std::move(device));
  }
  LauncherSettingRow mapping = row(tr("Configure buttons…"), "", tr("Open the button mapping for this player."), 1);
  mapping.press = launcher_ui_row_open_config(m, p);
  out.push_back(std::move(mapping));
}

// Indexes memcard_enabled with j unchecked; launcher_ui_card_options lets only 0 and 1 through.
void memcard_rows(LauncherModel* m, int j, std::vector<LauncherSettingRow>& out) {
  LauncherSettingRow enabled = row(tr("Enabled"), tr(m->settings_block.memcard_enabled[j] ? "On" : "Off"),
                                   tr("A disabled slot is empty in the game, like pulling the card out."), 0);
  enabled.adjust = launcher_ui_row_toggle_memcard(m, j);
  out.push_back(std::move(enabled));
  LauncherSettingRow browse = row(tr("Browse for card…"), "", tr("Use an existing memory card image (.mcd .mcr .mc)."), 1);
  browse.press = launcher_ui_browse_memcard_action(m, j);
  out.push_back(std::move(browse));
  LauncherSettingRow fresh = row(tr("New card…"), "", tr("Create a freshly formatted blank card and use it."), 1);
  fresh.press = launcher_ui_create_memcard_action(m, j);
  out.push_back(std::move(fresh));
}

}  // namespace

int launcher_ui_player_pad_mode(const LauncherModel* m, int player) {
  // Player 0 and negative values read entry 0, and every other player shares entry 1, so player 3
  // reads pad_mode[1]. A null model gives mode 0.
  return m ? m->settings_block.pad_mode[player <= 0 ? 0 : 1] : 0;
}

const char* launcher_ui_pad_mode_name(const LauncherModel* m, int player) {
  const int mode = launcher_ui_player_pad_mode(m, player);
  const LauncherPlatformProfile* info = m ? m->platform_info : nullptr;
  // A platform table takes full precedence: a mode missing from it gives an empty name and does
  // not fall through to the built-in ones.
  if (info && info->pad_modes && info->pad_mode_count > 0) {
    for (int i = 0; i < info->pad_mode_count; ++i)
      if (info->pad_modes[i].id == mode) return tr(info->pad_modes[i].label ? info->pad_modes[i].label : "");
    return "";
  }
  // Any mode other than 1 and 2 counts as "Hybrid", which is also the answer for a null model.
  return tr(mode == 1 ? "Analog" : mode == 2 ? "D-Pad" : "Hybrid");
}

// A null model, an unknown kind or an index out of range gives an empty list.
std::vector<LauncherSettingRow> launcher_ui_card_options(LauncherModel* m, const LauncherHomeCard& card) {
  std::vector<LauncherSettingRow> out;
  if (!m) return out;
  if (card.kind == 0) game_rows(m, out);
  else if (card.kind == 1 && card.index >= 0 && card.index < VALETH_LAUNCHER_PLAYERS) player_rows(m, card.index, out);
  else if (card.kind == 2 && card.index >= 0 && card.index < 2) memcard_rows(m, card.index, out);
  return out;
}

void launcher_ui_pick_disc_image(LauncherModel* m) {
  if (!m) return;
  const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "Disc";
  const int count = launcher_model_disc_count(m);
  // 0 means that the title carries no number. The second disc of a set gives "Select Disc 2",
  // while a single disc with SBI import gives "Select Disc / SBI".
  const int number = count > 1 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  char title[64];
  if (number > 0) snprintf(title, sizeof title, "Select %s %d", noun, number);
  else snprintf(title, sizeof title, "Select %s%s", noun, m->sbi_import ? " / SBI" : "");
  const LauncherPlatformProfile* info = m->platform_info;
  // Patterns, count and filter text are passed together or not at all, so the picker never gets a
  // count without its array.
  const bool listed = info && info->file_patterns && info->pattern_count > 0;
  launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_GAME_FILE, title, listed ? info->file_patterns : nullptr,
                                   listed ? info->pattern_count : 0, listed ? info->filter_text : nullptr, false);
}
