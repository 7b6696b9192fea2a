// What start-up hands the launcher: the host record describing the game,
// the console and the host's checks, its disc rows, and the settings block
// holding the settings in effect. One HostLauncherRun owns every text and
// array those records point into, so it must outlive the launcher call and
// the reading back of the player's choices.
#pragma once

#include <string>
#include <vector>

#include "config/user_settings.h"
#include "host/startup/startup_state.h"
#include "launcher/core/launcher_host.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_settings.h"
#include "runtime/core/export.h"

struct HostLauncherRun {
  std::string window_title;
  std::string title, subtitle;
  std::string config_ini_path, keybinds_path, icon_path, program_dir;
  std::vector<const char*> language_codes;
  std::vector<std::string> disc_texts;
  std::vector<ValethLauncherCDisc> discs;
  const char* aspect_labels[4] = {};
  // settings.toml read again and overlaid with the settings in effect; the
  // launcher's choices are written into it and saved from it.
  CorvaneV4::UserSettings settings;
  ValethLauncherCSettings block{};
  ValethLauncherCHost host{};
  char chosen_image[1024] = {};
  int result = VALETH_LAUNCHER_WINDOW_FAILED;
};

// Fills run from the start-up values: the overlaid settings record, the
// settings block, the disc rows and the host record.
void host_fill_launcher_run(const HostStartupState& state, const char* program_path, HostLauncherRun* run);

// The region a game id names: "(USA)" for SCUS, SLUS and LSP…, "(Europe)" for
// SCES and SLES, "(Japan)" for SCPS, SLPS and SLPM (any letter case); empty
// for anything else and for ids of two characters or fewer.
std::string host_region_from_id(const std::string& id);

// A stick dead zone (0..32767) as the launcher's whole percentage, rounded.
int32_t host_deadzone_percent(int32_t deadzone);

// The aspect offer bits of the host record: 3 for 16:9, plus 4 for 21:9; 5
// when only 21:9 is offered; 0 when neither.
int32_t host_aspect_offer_bits(bool widescreen, bool ultrawide);

// The launcher's memory-card summary: 0 for a null or empty path or record,
// or a file that cannot be read (the record is then left alone); 1 with the
// record filled: whether the file is a formatted card and which of its
// fifteen blocks are in use.
PSX_API int psx_memcard_summary(const char* card_path, ValethLauncherCMemcardSummary* out);
