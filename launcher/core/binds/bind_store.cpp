// The bind store's dispatch by platform code (see launcher_binds.h): which
// store holds a player's keys and gamepad inputs, and the labels the pages
// draw.
#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/gb_binds.h"
#include "launcher/core/binds/generic_keybinds.h"
#include "launcher/core/binds/genesis_binds.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/n64_binds.h"
#include "launcher/core/binds/nes_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"

// Routes the launcher's binding calls to the store of the platform that the model's platform code
// names, and turns stored bindings into label text. A change goes to the store first, and the
// labels it can affect are then redrawn from the store or from the new key. launcher_binds_load
// has to come first, since it sets the two paths below and initialises the platform's store.
// Players count from 1 in these calls, while the label arrays and many store calls count from 0,
// hence the player - 1 throughout.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

// The hotkey labels' defaults and the [KeyMap] reader (bind_hotkeys.cpp).
void launcher_binds_load_hotkeys(LauncherModel* model);

namespace {

enum Family { kPsx, kN64, kNes, kGenesis, kGb, kGeneric };

// The family picks the store; the flags mark variations within a family. SNES and GBA stay
// kGeneric, with their flag changing the pad labels or the row map.
struct Platform {
  Family family;
  bool snes, gba, gbc;
};

// A missing platform, a null code and an unknown code all give kGeneric with no flag set. The
// model itself must not be null.
Platform platform_of(const LauncherModel* m) {
  const char* code = m->platform_info ? m->platform_info->code : nullptr;
  Platform p{kGeneric, false, false, false};
  if (!code) return p;
  if (strcmp(code, "psx") == 0) p.family = kPsx;
  else if (strcmp(code, "n64") == 0) p.family = kN64;
  else if (strcmp(code, "nes") == 0) p.family = kNes;
  else if (strcmp(code, "genesis") == 0) p.family = kGenesis;
  else if (strcmp(code, "gb") == 0) p.family = kGb;
  else if (strcmp(code, "gbc") == 0) p.family = kGb, p.gbc = true;
  else if (strcmp(code, "snes") == 0) p.snes = true;
  else if (strcmp(code, "gba") == 0) p.gba = true;
  return p;
}

// The key-binding file, with the platform's default name.
const char* keybinds_path(Family f) {
  // A path given at load overrides the default name for every family; null and empty both count as
  // not given.
  if (g_launcher_keybinds_path && *g_launcher_keybinds_path) return g_launcher_keybinds_path;
  switch (f) {
    case kN64: return "input.cfg";
    case kGenesis: return "settings.ini";
    case kGb: return "runtime_prefs.ini";
    default: return "keybinds.ini";
  }
}

// input.ini beside the key-binding file, in a scratch buffer.
const char* input_ini(Family f) {
  // One buffer serves every call, so a returned path holds only until the next call and must not
  // be shared between threads.
  static char path[1024];
  vui_pad_binds_sibling_path(keybinds_path(f), "input.ini", path, sizeof path);
  return path;
}

// Launcher row to generic button number: 12 rows, and the 10 rows of gba.
const int kGenericMap[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// GBA leaves out buttons 2 and 3, so row 6 is button 4 here but button 2 in the 12-row map.
const int kGbaMap[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

int generic_rows(const Platform& p) { return p.gba ? 10 : 12; }
// The row is not checked here; callers keep it from 0 to below generic_rows.
int generic_button(const Platform& p, int row) { return p.gba ? kGbaMap[row] : kGenericMap[row]; }

// Must pass before player - 1 is used as an index into the model's arrays.
bool valid_player(int player) { return player >= 1 && player <= VALETH_LAUNCHER_PLAYERS; }

const char* guid_of(const LauncherModel* m, int player) { return m->settings_block.pad_guid[player - 1]; }

void key_label(LauncherModel* m, int player, int row, int32_t key) {
  launcher_bind_key_label(key, m->key_labels[player - 1][row], LAUNCHER_LABEL);
}

// PSX keeps two keys per row: slot 0 feeds the main label and slot 1 the alternative one.
void psx_row_labels(LauncherModel* m, int player, int row) {
  const char* kb = keybinds_path(kPsx);
  key_label(m, player, row, vui_psx_binds_get_slot(kb, player - 1, row, 0));
  launcher_bind_key_label(vui_psx_binds_get_slot(kb, player - 1, row, 1), m->key_alt_labels[player - 1][row],
                          LAUNCHER_LABEL);
}

void n64_pad_label(LauncherModel* m, int player, int row) {
  vui_n64_pad_binds_source(input_ini(kN64), guid_of(m, player), row, m->pad_labels[player - 1][row], LAUNCHER_LABEL);
}

// Genesis keeps keys and pad inputs in the same file, so both labels are read from there.
void genesis_labels(LauncherModel* m, int player, int row) {
  const char* path = keybinds_path(kGenesis);
  key_label(m, player, row, vui_genesis_binds_get_key(path, player - 1, row));
  int32_t kind = 0, index = 0, direction = 0;
  vui_genesis_binds_get_pad(path, player - 1, row, &kind, &index, &direction);
  launcher_binds_pad_input_label(kind, index, direction, m->pad_labels[player - 1][row], LAUNCHER_LABEL);
}

// Players a platform does not support are skipped inside launcher_binds_refresh_player, so their
// labels stay untouched.
void refresh_all(LauncherModel* m) {
  for (int p = 1; p <= VALETH_LAUNCHER_PLAYERS; ++p) launcher_binds_refresh_player(m, p);
}

}  // namespace

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds) {
  // The pointers are kept, not the text, so the caller's strings must outlive later binding calls.
  // This happens even when the model is null.
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds;
  if (!m) return;
  const Platform p = platform_of(m);
  // The generic store is started with a null path below, so the files named here are swept only
  // for the other families.
  if (p.family != kGeneric) {
    launcher_bind_sweep_file(keybinds_path(p.family));
    launcher_bind_sweep_file(input_ini(p.family));
  }
  switch (p.family) {
    case kPsx:
      vui_psx_binds_init(keybinds_path(kPsx));
      vui_psx_pad_binds_init(input_ini(kPsx));
      launcher_binds_hydrate_psx_pad_names(m);
      break;
    case kN64:
      vui_n64_binds_init(keybinds_path(kN64));
      vui_n64_pad_binds_init(input_ini(kN64));
      break;
    case kNes: {
      vui_nes_binds_init(keybinds_path(kNes));
      // Both start switched on, which holds unless the getter changes them.
      int mouse = 1, crosshair = 1;
      vui_nes_zapper_get(keybinds_path(kNes), &mouse, &crosshair);
      m->zapper_mouse = mouse != 0;
      m->zapper_crosshair = crosshair != 0;
      break;
    }
    case kGenesis: vui_genesis_binds_init(keybinds_path(kGenesis)); break;
    case kGb: vui_gb_binds_init(keybinds_path(kGb)); break;
    case kGeneric: valethui_keybinds_init(nullptr); break;
  }
  // Labels are read back from the store, so this has to follow the initialisation above.
  refresh_all(m);
  launcher_binds_refresh_camera(m);
  launcher_binds_load_hotkeys(m);
}

void launcher_binds_refresh(LauncherModel* m) {
  if (m) refresh_all(m);
}

void launcher_binds_refresh_player(LauncherModel* m, int player) {
  if (!m || !valid_player(player)) return;
  const Platform p = platform_of(m);
  switch (p.family) {
    case kPsx:
      for (int r = 0; r < VUI_PSX_BIND_ROWS; ++r) {
        psx_row_labels(m, player, r);
        vui_psx_pad_binds_label(input_ini(kPsx), guid_of(m, player), r, m->pad_labels[player - 1][r], LAUNCHER_LABEL);
      }
      break;
    case kNes:
      // Rows of players above 2 keep their old labels, as this store is used for two players only.
      if (player > 2) return;
      for (int r = 0; r < VUI_NES_ROWS; ++r) key_label(m, player, r, vui_nes_binds_get(keybinds_path(kNes), player - 1, r));
      break;
    case kGenesis:
      if (player > 2) return;
      for (int r = 0; r < VUI_GENESIS_ROWS; ++r) genesis_labels(m, player, r);
      break;
    case kGb:
      if (player != 1) return;
      for (int r = 0; r < VUI_GB_ROWS; ++r) key_label(m, 1, r, vui_gb_binds_get(keybinds_path(kGb), r));
      break;
    case kN64:
      for (int r = 0; r < VUI_N64_INPUTS; ++r) {
        int32_t kind = 0, value = -1;
        // Device 0 is read whichever player is asked for, so all players show the same N64 key
        // labels. The pad labels differ, as they follow each player's own gamepad GUID.
        vui_n64_binds_get(keybinds_path(kN64), 0, r, 0, &kind, &value);
        vui_n64_binds_label(kind, value, m->key_labels[player - 1][r], LAUNCHER_LABEL);
        n64_pad_label(m, player, r);
      }
      break;
    case kGeneric:
      if (player > 2) return;
      for (int r = 0; r < generic_rows(p); ++r) {
        key_label(m, player, r, valethui_keybinds_get_button(player, generic_button(p, r)));
        // The SNES pad labels come from the player's GamepadMap list.
        if (p.snes) launcher_binds_snes_pad_label(m, player, r);
      }
      break;
  }
}

// Binds a key to one row of a player. PSX goes through the slot variant as slot 0, N64 writes the
// shared keyboard device, and the rest write their store and relabel just this row from the key
// passed in.
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t key) {
  if (!m || !valid_player(player) || row < 0) return;
  const Platform p = platform_of(m);
  if (p.family == kPsx) return launcher_binds_set_button_slot(m, player, row, 0, key);
  if (p.family == kN64) {
    if (row >= VUI_N64_INPUTS) return;
    // The numbers are device 0, slot 0 and kind 1, the same device and slot that the label refresh
    // reads.
    vui_n64_binds_set(keybinds_path(kN64), 0, row, 0, 1, key);
    // The binding is shared, so every player's labels change with it.
    return refresh_all(m);
  }
  if (player > 2) return;
  switch (p.family) {
    case kNes:
      if (row >= VUI_NES_ROWS) return;
      vui_nes_binds_set(keybinds_path(kNes), player - 1, row, key);
      break;
    case kGenesis:
      if (row >= VUI_GENESIS_ROWS) return;
      vui_genesis_binds_set_key(keybinds_path(kGenesis), player - 1, row, key);
      break;
    case kGb:
      if (row >= VUI_GB_ROWS || player != 1) return;
      vui_gb_binds_set(keybinds_path(kGb), row, key);
      break;
    default:
      if (row >= generic_rows(p)) return;
      valethui_keybinds_set_button(player, generic_button(p, row), key);
      // This store takes no path per call; the change needs an explicit save.
      valethui_keybinds_save();
      break;
  }
  key_label(m, player, row, key);
}

// Does nothing outside PSX. Slot 0 is the main key and slot 1 the alternative, and every row of
// the player is redrawn afterwards.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t key) {
  if (!m || !valid_player(player) || row < 0 || row >= VUI_PSX_BIND_ROWS || platform_of(m).family != kPsx) return;
  vui_psx_binds_set_slot(keybinds_path(kPsx), player - 1, row, slot, key);
  // The key may have left the player's other rows.
  for (int r = 0; r < VUI_PSX_BIND_ROWS; ++r) psx_row_labels(m, player, r);
}

// PSX and N64 file the input under the gamepad's GUID, so a player without one is ignored. Genesis
// files it under the player number and SNES in the GamepadMap list; other platforms ignore the
// call.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int index, int direction) {
  if (!m || !valid_player(player) || row < 0) return;
  const Platform p = platform_of(m);
  const char* guid = guid_of(m, player);
  if (p.family == kPsx) {
    if (row >= VUI_PSX_BIND_ROWS || !guid[0]) return;
    const char* ini = input_ini(kPsx);
    vui_psx_pad_binds_set(ini, guid, row, kind, index, direction);
    vui_psx_pad_binds_remember(ini, guid, m->pad_name[player - 1], -1);
    vui_psx_pad_binds_label(ini, guid, row, m->pad_labels[player - 1][row], LAUNCHER_LABEL);
  } else if (p.family == kN64) {
    if (row >= VUI_N64_INPUTS || !guid[0]) return;
    const char* ini = input_ini(kN64);
    vui_n64_pad_binds_set(ini, guid, row, kind, index, direction);
    vui_n64_pad_binds_remember(ini, guid, m->pad_name[player - 1], -1);
    // Mirrored into input.cfg's shared pad device.
    const int field = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
    vui_n64_binds_set(keybinds_path(kN64), 1, row, 0, field, kind == 1 || kind == 2 ? index : -1);
    n64_pad_label(m, player, row);
  } else if (p.family == kGenesis) {
    if (player > 2 || row >= VUI_GENESIS_ROWS) return;
    vui_genesis_binds_set_pad(keybinds_path(kGenesis), player - 1, row, kind, index, direction);
    int32_t k = 0, i = 0, d = 0;
    // Read back so that the label shows what the store holds, not what was asked for.
    vui_genesis_binds_get_pad(keybinds_path(kGenesis), player - 1, row, &k, &i, &d);
    launcher_binds_pad_input_label(k, i, d, m->pad_labels[player - 1][row], LAUNCHER_LABEL);
  } else if (p.snes) {
    if (player > 2) return;
    launcher_binds_set_gamepad_map_entry(m, player - 1, row, kind, index, direction);
  }
}

void launcher_binds_set_field(LauncherModel* m, int player, int row, int slot, int kind, int value) {
  if (!m || !valid_player(player) || row < 0 || row >= VUI_N64_INPUTS || platform_of(m).family != kN64) return;
  // Kind 1 goes to device 0 even for a gamepad player. Other kinds go to device 1 only when the
  // player's source kind is 2.
  const int device = kind == 1 ? 0 : m->settings_block.source_kind[player - 1] == 2 ? 1 : 0;
  vui_n64_binds_set(keybinds_path(kN64), device, row, slot, kind, value);
  refresh_all(m);
}

// Restores one player's bindings, then redraws the labels. N64 returns early with a full refresh
// because its devices are shared between players; the others redraw just this player.
void launcher_binds_reset_player(LauncherModel* m, int player) {
  if (!m || !valid_player(player)) return;
  const Platform p = platform_of(m);
  const char* guid = guid_of(m, player);
  switch (p.family) {
    case kN64:
      if (m->settings_block.source_kind[player - 1] == 2 && guid[0]) {
        vui_n64_pad_binds_reset(input_ini(kN64), guid);
        // The mirror that launcher_binds_set_pad_button keeps in device 1 has to be reset along
        // with the gamepad's profile, or the two would disagree.
        vui_n64_binds_reset_device(keybinds_path(kN64), 1);
      } else {
        vui_n64_binds_reset_device(keybinds_path(kN64), 0);
      }
      return refresh_all(m);
    case kPsx:
      // A gamepad player resets only that gamepad's profile.
      if (guid[0])
        vui_psx_pad_binds_reset(input_ini(kPsx), guid);
      else
        vui_psx_binds_reset(keybinds_path(kPsx), player - 1);
      break;
    case kNes:
      if (player > 2) return;
      vui_nes_binds_reset(keybinds_path(kNes), player - 1);
      break;
    case kGenesis:
      if (player > 2) return;
      vui_genesis_binds_reset(keybinds_path(kGenesis), player - 1);
      break;
    case kGb:
      if (player != 1) return;
      vui_gb_binds_reset(keybinds_path(kGb));
      break;
    case kGeneric:
      if (player > 2) return;
      valethui_keybinds_reset_player(player);
      valethui_keybinds_save();
      // SNES pad inputs live outside the generic key store, so they need their own reset, before
      // the refresh below reads them.
      if (p.snes) launcher_binds_reset_gamepad_map(player - 1);
      break;
  }
  launcher_binds_refresh_player(m, player);
}

// Works on the file alone, with no platform check; the zapper flags in a model are not updated
// here.
void launcher_binds_set_zapper(int mouse, int crosshair) { vui_nes_zapper_set(keybinds_path(kNes), mouse, crosshair); }

void launcher_binds_set_camera(LauncherModel* m, int row, int32_t key) {
  if (!m || row < 0 || row >= VUI_NES_CAMERA_KEYS || platform_of(m).family != kNes) return;
  vui_nes_camera_bind_set(keybinds_path(kNes), row, key);
  // The label comes straight from the key, without reading the store again.
  launcher_bind_key_label(key, m->camera_labels[row], LAUNCHER_LABEL);
}

void launcher_binds_reset_camera(LauncherModel* m) {
  if (!m || platform_of(m).family != kNes) return;
  vui_nes_camera_bind_reset(keybinds_path(kNes));
  launcher_binds_refresh_camera(m);
}

// Acts only for NES, so launcher_binds_load can call it whatever the platform is.
void launcher_binds_refresh_camera(LauncherModel* m) {
  if (!m || platform_of(m).family != kNes) return;
  for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
    launcher_bind_key_label(vui_nes_camera_bind_get(keybinds_path(kNes), i), m->camera_labels[i], LAUNCHER_LABEL);
}

// Kind 1 gives SDL's button name and kind 2 the axis name with a sign, so axis 0 with direction -1
// reads "leftx-". Direction 0 counts as plus. Other kinds and nameless buttons read "(unbound)".
void launcher_binds_pad_input_label(int kind, int index, int direction, char* buf, size_t size) {
  if (!buf || size == 0) return;
  const char* name = nullptr;
  if (kind == 1) {
    name = SDL_GetGamepadStringForButton((SDL_GamepadButton)index);
  } else if (kind == 2) {
    const char* axis = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)index);
    // The text is held to LAUNCHER_LABEL even in a larger buffer, and an axis without a name still
    // shows as "axis" with its sign.
    snprintf(buf, size < LAUNCHER_LABEL ? size : LAUNCHER_LABEL, "%s%c", axis ? axis : "axis", direction < 0 ? '-' : '+');
    return;
  }
  launcher_bind_copy(buf, size < LAUNCHER_LABEL ? size : LAUNCHER_LABEL, name && *name ? name : "(unbound)");
}
