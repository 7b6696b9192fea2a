// The menu bar's contents: File (the save-state slots and the status line),
// Video, Audio, Controls and View.
#include <imgui.h>

#include <cstdio>
#include <ctime>

#include "host/osd/osd.h"
#include "host/runtime/video_settings.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "state/netplay/netplay.h"
#include "state/savestate/savestate.h"

// The host's save-state front end: queues a save (1) or load (0) of a slot.
// Builds without it show the slots disabled.
extern "C" int psx_runtime_savestate_submit(int slot, int save) __attribute__((weak));

namespace {

// Draws the menu bar anew each frame and applies a choice at the moment its item is clicked.
// runtime_menu_draw_bar() runs the menus in order inside one main menu bar: File, Audio and View
// are built here, the others by functions declared elsewhere. File shows slot data cached in the
// shared menu state, so the disk is not read on every frame, and hands saves and loads to the
// host's queue. Settings changed here are applied at once and marked for a later save.
constexpr int kSlots = 12;

void read_slots() {
  RuntimeMenuState& s = g_runtime_menu;
  for (int i = 0; i < kSlots; ++i) {
    s.slot_exists[i] = savestate_slot_exists(i) != 0;
    // This text is the fallback: a used slot whose time cannot be read stays "Saved", otherwise
    // the line becomes something like "05/03 14:07".
    std::snprintf(s.slot_text[i], sizeof(s.slot_text[i]), "%s", s.slot_exists[i] ? "Saved" : "Empty");
    time_t t = 0;
    struct tm local = {};
    if (s.slot_exists[i] && savestate_slot_mtime(i, &t) && localtime_r(&t, &local))
      std::strftime(s.slot_text[i], sizeof(s.slot_text[i]), "%d/%m %H:%M", &local);
  }
  s.slot_cache_valid = true;
  s.savestates_stale = false;
}

void slot_menu(const char* label, int id, bool save, bool enabled, bool pending) {
  RuntimeMenuState& s = g_runtime_menu;
  ImGui::PushID(id);
  if (ImGui::BeginMenu(label, enabled)) {
    char name[24];
    for (int i = 0; i < kSlots; ++i) {
      std::snprintf(name, sizeof(name), "Slot %d", i + 1);
      // The weak function's address is null in builds without the front end. A disabled item never
      // reports a click, so the call below is not reached then. Empty slots can be saved to but
      // not loaded; "Slot 1" submits index 0.
      const bool on = !pending && psx_runtime_savestate_submit && (save || s.slot_exists[i]);
      if (ImGui::MenuItem(name, s.slot_text[i], false, on)) psx_runtime_savestate_submit(i, save ? 1 : 0);
    }
    ImGui::EndMenu();
  }
  ImGui::PopID();
}

}  // namespace

const char* runtime_menu_file_status(bool slots_enabled) {
  const RuntimeMenuState& s = g_runtime_menu;
  if (s.status_text[0]) return s.status_text;
  if (!psx_runtime_savestate_submit) return "Save states are not part of this build.";
  // Save states are set up only for a game whose entry address game.toml gives.
  if (!slots_enabled && !(savestate_dir() && savestate_dir()[0]))
    return "Save states are off: they need the game's game.toml, with its entry address.";
  return "Select a slot to save or load.";
}

namespace {

void file_menu() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!ImGui::BeginMenu("File")) {
    // Dropping the cache while the menu is closed makes the next opening read the slots afresh.
    // While it stays open they are read again only after savestates_stale is set.
    s.slot_cache_valid = false;
    return;
  }
  if (!s.slot_cache_valid || s.savestates_stale) read_slots();
  const char* dir = savestate_dir();
  bool enabled = dir && dir[0];
  const bool pending = savestate_pending() != 0;
  if (psx_netplay_active() && !psx_netplay_is_host()) {
    ImGui::TextDisabled("Save states are host-only in netplay");
    enabled = false;
  }
  slot_menu("Save state", 1, true, enabled, pending);
  slot_menu("Load state", 0, false, enabled, pending);
  ImGui::Separator();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260);
  const ImVec4 colour = s.status_kind ? ImVec4(1.0f, 0.5f, 0.3f, 1.0f) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::TextColored(colour, "%s", runtime_menu_file_status(enabled));
  ImGui::PopTextWrapPos();
  ImGui::EndMenu();
}

void audio_menu() {
  if (!ImGui::BeginMenu("Audio")) return;
  int volume = host_volume_get();
  ImGui::SetNextItemWidth(220);
  // True only on frames where the value changed, so an untouched slider neither sets the volume
  // nor delays the pending save.
  if (ImGui::SliderInt("Volume (%)", &volume, 0, 100, "%d")) {
    host_volume_set(volume);
    runtime_menu_mark(kMenuChangedVolume);
  }
  const bool hq = psx_audio_get_spu_hq() != 0;
  if (ImGui::MenuItem("High-quality SPU", nullptr, hq, true)) {
    psx_audio_set_spu_hq(hq ? 0 : 1);
    runtime_menu_mark(kMenuChangedSpuHq);
  }
  ImGui::EndMenu();
}

void view_menu() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!ImGui::BeginMenu("View")) return;
  if (ImGui::MenuItem("Hide menu bar", "F10", false, true)) {
    s.bar_visible = false;
    // Requests one more present, without which the hidden bar could stay on screen when presents
    // are being skipped.
    runtime_menu_note_visibility();
    runtime_menu_mark(kMenuChangedBarVisible);
  }
  ImGui::EndMenu();
}

}  // namespace

void runtime_menu_draw_bar() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!ImGui::BeginMainMenuBar()) return;
  // Keeps a menu open after a click, so several items can be changed in one visit.
  ImGui::PushItemFlag(ImGuiItemFlags_AutoClosePopups, false);
  s.bar_height = ImGui::GetWindowHeight();
  s.binding_menu_open = false;
  // Equal minimum and maximum fix the width at 280 and leave the height free. It applies to the
  // next window only, the File popup, whose status text wraps at 260.
  ImGui::SetNextWindowSizeConstraints(ImVec2(280, 0), ImVec2(280, 1000000));
  file_menu();
  runtime_menu_video();
  audio_menu();
  runtime_menu_controls();
  runtime_menu_camera();
  runtime_menu_mods();
  view_menu();
  // The flag was cleared before the menus ran. If none of them set it this frame, a button capture
  // still waiting is cancelled.
  if (!s.binding_menu_open) s.capture_button = -1;
  ImGui::PopItemFlag();
  ImGui::EndMainMenuBar();
}
