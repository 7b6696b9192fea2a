// The input-source combo of a player card: none, the keyboard (with or
// without the mouse for player 1) and the gamepads, stored profiles first
// so that a known pad can be chosen while unplugged. A pad another visible
// player uses is shown but cannot be chosen.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/controller/controller_panel.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// Exact, case-sensitive match. A model without platform info or a code matches nothing, so every
// platform branch below is then skipped.
bool code_is(const LauncherModel* m, const char* code) {
  return m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, code) == 0;
}

// Linear search over the live pads. The first match wins, so two pads with the same GUID resolve
// to the lower slot. The result points into g_pads and is not a copy, so use it at once.
const LauncherPadInfo* connected_pad(const char* guid) {
  // The count is capped at LAUNCHER_PAD_SLOTS as well, so a larger g_pad_count cannot read past
  // the array.
  for (int k = 0; k < g_pad_count && k < LAUNCHER_PAD_SLOTS; ++k)
    if (strcmp(g_pads[k].guid, guid) == 0) return &g_pads[k];
  return nullptr;
}

// A name that tells the player nothing: empty, or the generic "Gamepad". It never replaces a
// stored profile name, and add() shows "Controller" in its place.
bool weak(const char* name) { return !name[0] || strcmp(name, "Gamepad") == 0; }

// Writes into the caller's array, which needs room for LAUNCHER_SOURCE_CANDIDATES entries. The
// first add of a GUID wins, so the order of the calls decides both an entry's position and its
// name.
class CandidateList {
 public:
  explicit CandidateList(LauncherSourceCandidate* out) : out_(out) {}
  bool listed(const char* guid) const {
    for (int k = 0; k < count_; ++k)
      if (strcmp(out_[k].guid, guid) == 0) return true;
    return false;
  }
  // Nothing for an empty or listed GUID, or a full list.
  void add(const char* guid, const char* name, uint32_t instance, bool connected) {
    if (!guid[0] || listed(guid) || count_ >= LAUNCHER_SOURCE_CANDIDATES) return;
    LauncherSourceCandidate& c = out_[count_++];
    // The caller's array may be uninitialised, so the entry is cleared first. The later sweep only
    // ever sets in_use to true and relies on it starting false.
    c = LauncherSourceCandidate{};
    launcher_copy_text(c.guid, sizeof c.guid, guid);
    launcher_copy_text(c.name, sizeof c.name, weak(name) ? "Controller" : name);
    c.instance_id = instance;
    c.connected = connected;
  }
  int count() const { return count_; }

 private:
  LauncherSourceCandidate* out_;
  int count_ = 0;
};

// For the sources without a pad, 0 none and 1 keyboard, hence no instance, name or GUID. The
// refresh gets only the model, so it has to come after the change.
void choose_source(LauncherModel* m, int p, int kind, bool psx) {
  launcher_model_set_source(m, p, kind, 0, nullptr, nullptr);
  if (psx) launcher_binds_refresh(m);
}

}  // namespace

// Gathers in three passes (PSX profiles, this player's own pad, connected pads), then sets the
// flags in a second sweep once the list is complete. Returns the entry count, 0 for a null model
// or a player out of range.
int launcher_ui_source_candidates(const LauncherModel* m, int p, LauncherSourceCandidate out[]) {
  if (!m || p < 0 || p >= VALETH_LAUNCHER_PLAYERS) return 0;
  CandidateList list(out);
  if (code_is(m, "psx")) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; ++k) {
      char guid[40] = {}, name[64] = {};
      if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherPadInfo* pad = guid[0] ? connected_pad(guid) : nullptr;
      // A connected pad's own name replaces the profile's, unless the profile name is custom or
      // the live name is weak.
      if (pad && !launcher_binds_psx_name_is_custom(guid) && !weak(pad->name))
        launcher_copy_text(name, sizeof name, pad->name);
      list.add(guid, name, pad ? pad->instance_id : 0, pad != nullptr);
    }
  }
  const ValethLauncherCSettings& s = m->settings_block;
  // Keeps the player's chosen pad in the list while it is unplugged, even without a stored
  // profile. The instance then falls back to the one held in the model.
  if (s.source_kind[p] == 2 && s.pad_guid[p][0]) {
    const LauncherPadInfo* pad = connected_pad(s.pad_guid[p]);
    list.add(s.pad_guid[p], m->pad_name[p], pad ? pad->instance_id : m->pad_instance[p], pad != nullptr);
  }
  // Pads listed by the earlier passes are dropped by their GUID, so this appends only new ones.
  for (int k = 0; k < g_pad_count && k < LAUNCHER_PAD_SLOTS; ++k)
    list.add(g_pads[k].guid, g_pads[k].name, g_pads[k].instance_id, true);

  const int visible = launcher_model_visible_player_count(m);
  for (int k = 0; k < list.count(); ++k) {
    LauncherSourceCandidate& c = out[k];
    c.selected = s.source_kind[p] == 2 && strcmp(s.pad_guid[p], c.guid) == 0;
    // Hidden players do not reserve a pad: with two visible players, the list of player 0 checks
    // only player 1.
    for (int other = 0; other < visible && other < VALETH_LAUNCHER_PLAYERS; ++other)
      if (other != p && s.source_kind[other] == 2 && strcmp(s.pad_guid[other], c.guid) == 0) c.in_use = true;
  }
  return list.count();
}

void launcher_ui_source_list(LauncherModel* m, int p) {
  if (!m || p < 0 || p >= VALETH_LAUNCHER_PLAYERS) return;
  const bool psx = code_is(m, "psx"), snes = code_is(m, "snes"), n64 = code_is(m, "n64");
  // A reference, not a copy: a change that an upper row makes to the settings is seen by the
  // checks further down in the same frame.
  const ValethLauncherCSettings& s = m->settings_block;

  if (ImGui::Selectable(launcher_i18n_text("None"), s.source_kind[p] == 0)) choose_source(m, p, 0, psx);
  // Both rows stand for source kind 1 and differ only in mouse_enabled. The other players get the
  // plain keyboard row.
  if (m->mouse_available && p == 0) {
    const bool keyboard = s.source_kind[0] == 1;
    if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), keyboard && s.mouse_enabled))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard && !s.mouse_enabled))
      launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), s.source_kind[p] == 1)) {
    choose_source(m, p, 1, psx);
  }

  LauncherSourceCandidate candidates[LAUNCHER_SOURCE_CANDIDATES];
  const int count = launcher_ui_source_candidates(m, p, candidates);
  if (count == 0) {
    ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  for (int k = 0; k < count; ++k) {
    const LauncherSourceCandidate& c = candidates[k];
    char label[96];
    if (c.connected) snprintf(label, sizeof label, "%s", c.name);
    else snprintf(label, sizeof label, "%s %s", c.name, launcher_i18n_text("(disconnected)"));
    // Two pads can carry the same label, for example "Controller" twice, so the index keeps their
    // ImGui IDs apart.
    ImGui::PushID(k);
    const bool chosen =
        ImGui::Selectable(label, c.selected, c.in_use ? ImGuiSelectableFlags_Disabled : ImGuiSelectableFlags_None);
    ImGui::PopID();
    if (!chosen) continue;
    // The remaining rows are still drawn from the candidates gathered above, so their flags follow
    // this choice on the next frame.
    launcher_model_set_source(m, p, 2, int(c.instance_id), c.name, c.guid);
    if (psx) {
      launcher_binds_apply_psx_pad_profile(m, p);
      launcher_binds_refresh(m);
    } else if (n64) {
      launcher_binds_refresh(m);
    } else if (snes) {
      // This call takes a 1-based player, so player 0 is passed as 1; the PSX call above takes the
      // 0-based one. In both cases the profile is applied before the refresh.
      launcher_binds_apply_snes_pad_profile(m, p + 1);
      launcher_binds_refresh(m);
    }
  }
}
