// Memory cards and the media extras of the launcher model (see
// launcher_media.h). The host summarises a card; the model keeps which of
// its fifteen blocks are in use.
#include "launcher/core/launcher_media.h"

#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_files.h"
#include "runtime/devices/sio/memcard.h"

namespace {

bool valid_slot(int slot) { return slot == 0 || slot == 1; }


// Accepts null, so callers can use it as their only check of the model.
bool multitap_offered(const LauncherModel* m) { return m && launcher_model_is_psx(m) && m->game_players > 2; }

// Ports count from 0 up to the number the model offers; with two ports, 0 and 1 pass and 2 is
// refused.
bool valid_port(const LauncherModel* m, int port) { return m && port >= 0 && port < m->transfer_pak_ports; }

// Limits the game's player count to 1 to 8, then to 2 on PSX while the multitap is off. A
// four-player PSX game shows 2 players without it and 4 with it; on other platforms it shows 4
// either way.
int visible_players(const LauncherModel* m) {
  int n = m->game_players < 1 ? 1 : m->game_players > 8 ? 8 : m->game_players;
  if (n > 2 && launcher_model_is_psx(m) && !m->settings_block.multitap) n = 2;
  return n;
}

// Copies text with spaces and tabs trimmed at both ends, at most size - 1
// characters kept.
void copy_trimmed(char* out, size_t size, const char* text) {
  // The output is emptied first, so null text gives "". For the same reason text must not point
  // into out.
  out[0] = '\0';
  if (!text) return;
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  // The limit applies after trimming, so leading blanks do not use up room: "  ab " becomes "ab"
  // even with a size of 3.
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The backup of the battery save: "<save>.bak", at most 599 characters.
void backup_sram(const char* save) {
  // Without an existing save there is nothing to back up, and no backup file is made.
  if (!launcher_file_opens(save)) return;
  char backup[600];
  snprintf(backup, sizeof backup, "%s.bak", save);
  launcher_copy_file(save, backup);
}

}  // namespace

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot)) return;
  launcher_copy_text(m->settings_block.memcard_paths[slot], sizeof m->settings_block.memcard_paths[slot], path);
  // Everything known about the previous card is forgotten before the new path is examined, so a
  // failed or impossible summary cannot leave old blocks on display.
  m->memcard_created[slot] = m->memcard_formatted[slot] = m->memcard_summary_ok[slot] = 0;
  m->memcard_used_mask[slot] = 0;
  if (!m->memcard_summary || !m->settings_block.memcard_paths[slot][0]) return;
  ValethLauncherCMemcardSummary summary;
  memset(&summary, 0, sizeof summary);
  if (!m->memcard_summary(m->settings_block.memcard_paths[slot], &summary)) return;
  uint16_t mask = 0;
  // Bit n stands for block n: with blocks 0 and 3 in use the mask is 1 + 8 = 0x0009. Bit 15 stays
  // clear.
  for (int n = 0; n < 15; ++n)
    if (summary.used[n]) mask = uint16_t(mask | (1u << n));
  m->memcard_used_mask[slot] = mask;
  m->memcard_formatted[slot] = summary.formatted != 0;
  m->memcard_summary_ok[slot] = 1;
}

// A successful summary decides. Otherwise a newly created card, or a host that can summarise but
// did not, reports no blocks. The remaining case returns sample masks: blocks 0, 2 and 5 for slot
// 0, blocks 0 and 3 for slot 1.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
  if (!m || !valid_slot(slot)) return 0;
  if (m->memcard_summary_ok[slot]) return m->memcard_used_mask[slot];
  if (m->memcard_created[slot] || m->memcard_summary) return 0;
  // No profile in this launcher summarises cards itself; with no way to
  // know, a sample for the page.
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (!m || !valid_slot(slot)) return;
  m->settings_block.memcard_enabled[slot] = !m->settings_block.memcard_enabled[slot];
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot) || !path || !path[0]) return;
  // Any result but 0 is a failure and returns before the slot changes, so the player keeps the
  // card chosen before.
  if (valethui_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(m, slot, path);
  // Has to follow the path change, which clears this flag.
  m->memcard_created[slot] = 1;
}

// The memory-card device's own builder and writer: the new image replaces
// the file whole through a synced temporary sibling, so a failed write
// leaves the old card in place.
int valethui_memcard_format_file(const char* path) { return memcard_format_file(path); }

int launcher_model_multitap_available(const LauncherModel* m) { return multitap_offered(m) ? 1 : 0; }

int launcher_model_multitap_enabled(const LauncherModel* m) {
  return multitap_offered(m) && m->settings_block.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!multitap_offered(m)) return;
  m->settings_block.multitap = !m->settings_block.multitap;
  const int visible = visible_players(m);
  // Turning the multitap off can hide the player whose controls are being captured. With four
  // players and index 3 selected, 2 remain visible and the selection moves to index 1.
  if (m->capture_player >= visible) m->capture_player = visible - 1;
}

int launcher_model_visible_player_count(const LauncherModel* m) { return m ? visible_players(m) : 1; }

int launcher_model_multitap_analog_available(const LauncherModel* m) {
  // Unavailable without the multitap, or when the pad mode cannot be selected and is fixed at 2.
  return multitap_offered(m) && !(!m->pad_mode_selectable && m->fixed_pad_mode == 2) ? 1 : 0;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings_block.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (!launcher_model_multitap_analog_available(m)) return;
  m->settings_block.multitap_analog = !m->settings_block.multitap_analog;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) {
  return m && m->virtual_stylus_offered ? 1 : 0;
}

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  // Zero is the untouched setting and counts as on; only a negative value is off.
  return launcher_model_virtual_stylus_available(m) && m->settings_block.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (!launcher_model_virtual_stylus_available(m)) return;
  int32_t& v = m->settings_block.virtual_stylus;
  // Moves between 1 and -1 and never back to 0, so the first toggle of an untouched setting turns
  // it off.
  v = v < 0 ? 1 : -1;
}

// Asks the host again about each port below both ports and 4. Every port is cleared first, so one
// without a ROM or with a failed check ends up unchecked. An empty save path is passed as null,
// and the result is stored only when the callback succeeds.
void launcher_media_check_tpaks(LauncherModel* m, int ports) {
  const ValethLauncherCSettings& s = m->settings_block;
  for (int port = 0; port < ports && port < 4; ++port) {
    memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_checked[port] = 0;
    if (!s.tpak_rom[port][0] || !m->tpak_check) continue;
    ValethLauncherCTpakInfo info;
    memset(&info, 0, sizeof info);
    if (m->tpak_check(s.tpak_rom[port], s.tpak_save[port][0] ? s.tpak_save[port] : nullptr, &info)) {
      m->tpak_info[port] = info;
      m->tpak_checked[port] = 1;
    }
  }
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
  if (!valid_port(m, port)) return;
  ValethLauncherCSettings& s = m->settings_block;
  launcher_copy_text(s.tpak_rom[port], sizeof s.tpak_rom[port], path);
  // Choosing a ROM also switches the port on, overriding an earlier off. An empty path leaves the
  // switch as it was.
  if (s.tpak_rom[port][0]) s.tpak_enabled[port] = 1;
  launcher_media_check_tpaks(m, 4);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
  if (!valid_port(m, port)) return;
  launcher_copy_text(m->settings_block.tpak_save[port], sizeof m->settings_block.tpak_save[port], path);
  launcher_media_check_tpaks(m, 4);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
  if (!valid_port(m, port)) return;
  ValethLauncherCSettings& s = m->settings_block;
  s.tpak_rom[port][0] = s.tpak_save[port][0] = '\0';
  // Zero means no explicit choice. With the ROM path now empty the port reads as off, and a ROM
  // chosen later turns it on.
  s.tpak_enabled[port] = 0;
  memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
  m->tpak_checked[port] = 0;
}

// The setting has three states: positive is on, negative is off, and 0 follows the ROM path. So 0
// with a ROM chosen gives 1, while -1 with the same ROM gives 0.
int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
  if (!valid_port(m, port)) return 0;
  const int32_t v = m->settings_block.tpak_enabled[port];
  return v > 0 || (v == 0 && m->settings_block.tpak_rom[port][0]) ? 1 : 0;
}

// Reverses what launcher_model_tpak_enabled reports and makes the choice explicit: 0 with a ROM
// counts as on and becomes -1, 0 without one becomes 1.
void launcher_model_toggle_tpak(LauncherModel* m, int port) {
  if (!valid_port(m, port)) return;
  int32_t& v = m->settings_block.tpak_enabled[port];
  if (v > 0) v = -1;
  else if (v < 0) v = 1;
  else v = m->settings_block.tpak_rom[port][0] ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) launcher_copy_text(m->settings_block.audio_device, sizeof m->settings_block.audio_device, name);
}

// The bracketed text is for display; the setting itself stays empty for the default device.
const char* launcher_model_audio_device_label(const LauncherModel* m) {
  if (!m || !m->settings_block.audio_device[0]) return "(system default)";
  return m->settings_block.audio_device;
}

void launcher_model_import_sram(LauncherModel* m, const char* path) {
  if (!m || !m->battery_save_path || !path) return;
  // The current save is copied aside before the import overwrites it.
  backup_sram(m->battery_save_path);
  launcher_copy_file(path, m->battery_save_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m || !m->battery_save_path || !launcher_file_opens(m->battery_save_path)) return;
  // The backup must come before the removal, which takes away the file it reads.
  backup_sram(m->battery_save_path);
  remove(m->battery_save_path);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->has_msu1) m->settings_block.msu1_enabled = !m->settings_block.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
  // Stored without looking at has_msu1, unlike the toggle above.
  if (m) launcher_copy_text(m->settings_block.msu1_dir, sizeof m->settings_block.msu1_dir, path);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->has_solar) copy_trimmed(m->settings_block.solar_zip, sizeof m->settings_block.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->has_solar)
    copy_trimmed(m->settings_block.solar_country, sizeof m->settings_block.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int value) {
  // Any non-zero value is stored as 1.
  if (m && m->has_solar) m->settings_block.solar_source = value != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int value) {
  // Out-of-range steps move to the nearest end: -1 becomes 0 and 12 becomes 8.
  if (m && m->has_solar) m->settings_block.solar_manual_step = clamp(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
  // Held between 300 and 1200, so 250 is stored as 300 and 1500 as 1200.
  if (m && m->has_solar) m->settings_block.solar_full_sun = clamp(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->has_integer_scale) m->settings_block.integer_scale = !m->settings_block.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->has_hd_textures) m->settings_block.hdpack_on = !m->settings_block.hdpack_on;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
  if (m) launcher_copy_text(m->settings_block.hdpack_dir, sizeof m->settings_block.hdpack_dir, path);
}

// This flag lives in the model rather than its settings block, and the change is passed on to the
// binds at once. The call takes both zapper flags, so the unchanged crosshair value is sent along.
void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->has_light_gun) return;
  m->zapper_mouse = !m->zapper_mouse;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->has_light_gun) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
