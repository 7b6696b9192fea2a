// The PlayStation players' gamepad sources (see psx_pad_sources.h).
#include "launcher/core/binds/psx_pad_sources.h"

#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_binds.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"

namespace {

// Matches gamepad players in the model with connected pads and with the profiles stored in
// input.ini. The per-frame sync first picks a GUID for a player that has none and then settles its
// name and instance; the launch step does the same job for hidden players too and writes their
// profiles. The calls behind the pages act on one player and take its number from 1, while the
// arrays in the model count from 0. The store is addressed through the path built in this one
// buffer, which each call of launcher_binds_psx_input_ini fills again, so the code belongs to one
// thread.
char s_input_ini[1024];

constexpr int kPlayers = VALETH_LAUNCHER_PLAYERS;

bool weak_name(const char* name) { return launcher_binds_pad_name_is_weak(name); }
void fallback_name(const char* guid, char* out, size_t size) { launcher_binds_pad_fallback_name(guid, out, size); }

// Source kind 2 is a gamepad; 1 is the keyboard, which is where deleting a profile sends its
// players.
bool gamepad_player(const LauncherModel* m, int p) { return m->settings_block.source_kind[p] == 2; }
// Points into the model, not at a copy: changing the player's source changes the text under a
// caller that still holds the pointer.
const char* guid_of(const LauncherModel* m, int p) { return m->settings_block.pad_guid[p]; }

// A player other than skip (or, with below, one of the players before it)
// uses guid.
bool claimed(const LauncherModel* m, const char* guid, int skip, int below = kPlayers) {
  // Players without a GUID are passed over, so an empty guid is never claimed. With skip and below
  // both 2, just players 0 and 1 are looked at.
  for (int p = 0; p < below; ++p)
    if (p != skip && gamepad_player(m, p) && guid_of(m, p)[0] && strcmp(guid_of(m, p), guid) == 0) return true;
  return false;
}

// Null means the GUID is not connected. If two entries carry the same GUID, the first one wins.
const LauncherPadInfo* row_with_guid(const LauncherPadInfo* pads, int count, const char* guid) {
  for (int i = 0; i < count; ++i)
    if (strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

void take_row(LauncherModel* m, int p, const LauncherPadInfo& row) {
  launcher_model_set_source(m, p, 2, int(row.instance_id), row.name, row.guid);
}

// A gamepad player without a GUID: a free connected pad, else the first;
// with none connected, the first stored profile nobody uses.
void choose_gamepad(LauncherModel* m, int p, const LauncherPadInfo* pads, int count) {
  // Stored profiles matter only when no pad is connected; with a pad present both paths below
  // return.
  if (count > 0) {
    for (int i = 0; i < count; ++i)
      if (pads[i].guid[0] && !claimed(m, pads[i].guid, p)) return take_row(m, p, pads[i]);
    // With every usable pad taken, players share: a third player on two pads gets the first one.
    return take_row(m, p, pads[0]);
  }
  const char* ini = launcher_binds_psx_input_ini();
  const int known = vui_psx_pad_binds_known_count(ini);
  for (int i = 0; i < known; ++i) {
    char guid[40] = "", name[64] = "";
    // An entry the store cannot deliver is skipped, not treated as the end of the list.
    if (!vui_psx_pad_binds_known_at(ini, i, guid, sizeof guid, name, sizeof name)) continue;
    if (guid[0] && claimed(m, guid, p)) continue;
    if (weak_name(name)) fallback_name(guid, name, sizeof name);
    // Instance 0 goes with a profile whose pad is absent, as in name_player. If no profile is
    // free, the player keeps its empty GUID and the next sync tries again.
    launcher_model_set_source(m, p, 2, 0, name, guid);
    return;
  }
}

// Needs a player with a GUID. For a connected pad a custom name beats the device's name; for an
// absent one the order is stored name, name already in the model, fallback made from the GUID.
void name_player(LauncherModel* m, int p, const LauncherPadInfo* pads, int count) {
  const char* ini = launcher_binds_psx_input_ini();
  const char* guid = guid_of(m, p);
  char stored[64] = "";
  vui_psx_pad_binds_name(ini, guid, stored, sizeof stored);
  if (const LauncherPadInfo* row = row_with_guid(pads, count, guid)) {
    // Taken from the pad list on every call, so the player follows a pad that comes back under
    // another instance.
    m->pad_instance[p] = row->instance_id;
    if (vui_psx_pad_binds_name_is_custom(ini, guid)) {
      if (stored[0]) launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], stored);
    } else if (!weak_name(row->name)) {
      // Has to be compared before the copy below, which makes both names equal. Since sync runs
      // every frame, the store is told only when the name really differs.
      const bool changed = strcmp(m->pad_name[p], row->name) != 0;
      launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], row->name);
      if (changed) vui_psx_pad_binds_remember(ini, guid, row->name, -1);
    }
    return;
  }
  if (!weak_name(stored)) launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], stored);
  else if (weak_name(m->pad_name[p])) fallback_name(guid, m->pad_name[p], sizeof m->pad_name[p]);
  m->pad_instance[p] = 0;
}

// Limits the value written to the profile to 0..100 without touching the model: -5 is saved as 0
// and 130 as 100.
int clamped_deadzone(const LauncherModel* m, int p) {
  const int32_t d = m->settings_block.pad_deadzone[p];
  return d < 0 ? 0 : d > 100 ? 100 : d;
}


// Players 1..8 of the bind store; the index, or -1 outside.
int from_player(int player) { return player >= 1 && player <= kPlayers ? player - 1 : -1; }

}  // namespace

// Reads the first character, so name must not be null. The comparison is exact: "gamepad" in lower
// case counts as a real name.
bool launcher_binds_pad_name_is_weak(const char* name) { return !name[0] || strcmp(name, "Gamepad") == 0; }

// A GUID of 10 characters, "0123456789", gives the tail from index 2, "23456789". The escaped
// bytes are the UTF-8 ellipsis, so the longest result takes 22 bytes plus the terminator; a
// smaller buffer cuts the text.
void launcher_binds_pad_fallback_name(const char* guid, char* out, size_t size) {
  const size_t n = strlen(guid);
  if (n == 0)
    snprintf(out, size, "Controller");
  else if (n <= 7)
    snprintf(out, size, "Controller %s", guid);
  else
    snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// The result stays valid, but its text is rewritten by the next call. Callers here keep it across
// helpers that call this again, which works because an unchanged key-binding path gives the same
// text.
const char* launcher_binds_psx_input_ini(void) {
  const char* base = g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
  vui_pad_binds_sibling_path(base, "input.ini", s_input_ini, sizeof s_input_ini);
  return s_input_ini;
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  if (!launcher_model_is_psx(m)) return;
  // A null list counts as empty whatever pad_count says, so the loops over pads never index it.
  if (!pads) pad_count = 0;
  const int visible = launcher_model_visible_player_count(m);
  for (int p = 0; p < visible && p < kPlayers; ++p) {
    if (!gamepad_player(m, p)) continue;
    // Players go in order and each pick is stored at once, so it counts as claimed for the next:
    // with two free pads, players 0 and 1 get one each.
    if (!guid_of(m, p)[0]) choose_gamepad(m, p, pads, pad_count);
    // The GUID is tested again because the choice above may have filled it or found nothing.
    if (guid_of(m, p)[0]) name_player(m, p, pads, pad_count);
  }
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  if (!launcher_model_is_psx(m)) return;
  if (!pads) pad_count = 0;
  const char* ini = launcher_binds_psx_input_ini();
  for (int p = 0; p < kPlayers; ++p) {
    if (!gamepad_player(m, p)) continue;
    if (!guid_of(m, p)[0] && pad_count > 0) {
      // Player 0 skips the search and takes the first pad. A later player avoids only pads held by
      // players before it: with player 0 on the first pad, player 1 gets the second. If all are
      // held, the pick stays 0.
      int pick = 0;
      for (int i = 0; p > 0 && i < pad_count; ++i)
        if (!claimed(m, pads[i].guid, p, p)) {
          pick = i;
          break;
        }
      take_row(m, p, pads[pick]);
    }
    const char* guid = guid_of(m, p);
    // Profiles are keyed by GUID, so a player still without one gets no entry.
    if (!guid[0]) continue;
    // Read before saving and handed back below, so that a launch does not change whether the name
    // is custom.
    const int custom = vui_psx_pad_binds_name_is_custom(ini, guid);
    char name[64] = "";
    if (custom) {
      vui_psx_pad_binds_name(ini, guid, name, sizeof name);
      if (!name[0]) fallback_name(guid, name, sizeof name);
    } else {
      if (!weak_name(m->pad_name[p])) launcher_copy_text(name, sizeof name, m->pad_name[p]);
      else fallback_name(guid, name, sizeof name);
      // For a name that is not custom, the connected device has the last word and also updates the
      // model's name and instance. Without a match the name chosen above stands.
      for (int i = 0; i < pad_count; ++i)
        if (strcmp(pads[i].guid, guid) == 0 && pads[i].name[0]) {
          launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], pads[i].name);
          m->pad_instance[p] = pads[i].instance_id;
          launcher_copy_text(name, sizeof name, pads[i].name);
          break;
        }
    }
    vui_psx_pad_binds_save_profile(ini, guid, name, custom, clamped_deadzone(m, p));
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
  if (!launcher_model_is_psx(m)) return;
  for (int i = 0; i < kPlayers; ++i) {
    const char* guid = m->settings_block.pad_guid[i];
    if (!gamepad_player(m, i) || !guid[0] || !weak_name(m->pad_name[i])) continue;
    // The store writes straight into the model's field, so the second test judges what came back
    // and replaces an empty or "Gamepad" result.
    vui_psx_pad_binds_name(launcher_binds_psx_input_ini(), guid, m->pad_name[i], sizeof m->pad_name[i]);
    if (weak_name(m->pad_name[i])) fallback_name(guid, m->pad_name[i], sizeof m->pad_name[i]);
  }
}

// Takes an index from 0, but the refresh at the end wants the player number, hence p + 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index_arg) {
  if (!launcher_model_is_psx(m)) return;
  const int p = launcher_player_slot(player_index_arg);
  const char* guid = guid_of(m, p);
  if (!gamepad_player(m, p) || !guid[0]) return;
  const char* ini = launcher_binds_psx_input_ini();
  char stored[64] = {};
  vui_psx_pad_binds_name(ini, guid, stored, sizeof stored);
  if (!weak_name(stored)) launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], stored);
  // Replaced even when the stored name was too weak to be used.
  m->settings_block.pad_deadzone[p] = vui_psx_pad_binds_deadzone(ini, guid);
  launcher_binds_refresh_player(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
  const int p = from_player(player);
  if (!launcher_model_is_psx(m) || p < 0 || !gamepad_player(m, p) || !guid_of(m, p)[0]) return;
  const char* ini = launcher_binds_psx_input_ini();
  const char* guid = guid_of(m, p);
  char name[64];
  if (!weak_name(m->pad_name[p])) launcher_copy_text(name, sizeof name, m->pad_name[p]);
  else fallback_name(guid, name, sizeof name);
  vui_psx_pad_binds_save_profile(ini, guid, name, vui_psx_pad_binds_name_is_custom(ini, guid), clamped_deadzone(m, p));
  // The fallback may have been used, so the name goes back to the model and both show what was
  // saved.
  launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], name);
  launcher_binds_refresh_player(m, player);
}

// Asks for a GUID but not for the gamepad as current source.
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
  const int p = from_player(player);
  if (!launcher_model_is_psx(m) || p < 0 || !name || !name[0] || !guid_of(m, p)[0]) return;
  vui_psx_pad_binds_rename(launcher_binds_psx_input_ini(), guid_of(m, p), name);
  launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
  const int p = from_player(player);
  if (!launcher_model_is_psx(m) || p < 0 || !guid_of(m, p)[0]) return;
  char guid[40];
  launcher_copy_text(guid, sizeof guid, guid_of(m, p));  // switching clears the player's
  vui_psx_pad_binds_delete(launcher_binds_psx_input_ini(), guid);
  for (int q = 0; q < kPlayers; ++q)
    if (gamepad_player(m, q) && strcmp(guid_of(m, q), guid) == 0) launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
  // Several players may have shared the GUID, so all of them are refreshed, not just the one asked
  // for.
  for (int q = 1; q <= kPlayers; ++q) launcher_binds_refresh_player(m, q);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
  if (!launcher_model_is_psx(m) || from_player(player) < 0) return;
  // Saves the whole key table, not one player's part, under the same default path that places
  // input.ini.
  vui_psx_binds_save(g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini");
  launcher_binds_refresh_player(m, player);
}

int launcher_binds_psx_known_count(void) { return vui_psx_pad_binds_known_count(launcher_binds_psx_input_ini()); }

int launcher_binds_psx_known_at(int i, char* guid_out, int guid_size, char* name_out, int name_size) {
  return vui_psx_pad_binds_known_at(launcher_binds_psx_input_ini(), i, guid_out, guid_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
  if (!guid || !guid[0]) return 0;
  return vui_psx_pad_binds_name_is_custom(launcher_binds_psx_input_ini(), guid);
}
