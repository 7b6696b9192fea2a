// The Controls menu: per player the keyboard, alternate keyboard / mouse
// and gamepad bindings, each item starting a binding capture that event
// routing completes.
#include <imgui.h>

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "launcher/core/menu/runtime_menu_state.h"

namespace {

// Draws the binding menus anew on each rebuilt menu frame and keeps no bindings itself: the rows
// read them back from the keybind and gamepad input code. A click only writes player, button and
// mode into g_runtime_menu. A capture_button of 0 or above marks the capture as running, and event
// routing stores the binding and sets the field back to -1. The event code compares the mode with
// plain 1 and 2, so these numbers must not change.
enum Mode { kKeyboard = 0, kAlternate = 1, kGamepad = 2 };

// The same button index occurs in each player's three lists, so all three fields must match; the
// button alone would mark several rows as listening.
bool listening(int player, int button, int mode) {
  const RuntimeMenuState& s = g_runtime_menu;
  return s.capture_button == button && s.capture_player == player && s.capture_mode == mode;
}

void capture_prompt(const char* press) {
  const RuntimeMenuState& s = g_runtime_menu;
  if (s.capture_button < 0) return;
  ImGui::TextDisabled("Assign %s", psx_keybinds_button_label(s.capture_button));
  ImGui::TextDisabled("%s", press);
  ImGui::TextDisabled("Esc cancels; Backspace clears");
  ImGui::Separator();
}

void start_capture(int player, int button, int mode) {
  RuntimeMenuState& s = g_runtime_menu;
  s.capture_player = player;
  s.capture_button = button;
  s.capture_mode = mode;
}

void key_menu(const char* label, int player, int mode) {
  if (!ImGui::BeginMenu(label)) return;
  g_runtime_menu.binding_menu_open = true;
  capture_prompt(mode == kAlternate ? "Press a key or mouse button" : "Press a key");
  char text[128];
  for (int i = 0; i < psx_keybinds_button_count(); ++i) {
    const int32_t code = mode == kAlternate ? psx_keybinds_get_button_alt(player, i) : psx_keybinds_get_button(player, i);
    runtime_menu_binding_text(code, text, sizeof text);
    const bool on = listening(player, i, mode);
    if (ImGui::MenuItem(psx_keybinds_button_label(i), on ? "Listening..." : text, on, true))
      start_capture(player, i, mode);
  }
  ImGui::Separator();
  if (mode == kKeyboard && ImGui::MenuItem("Reset to defaults")) {
    // Ends a running capture first, so that the next key press is not stored over the restored
    // defaults.
    g_runtime_menu.capture_button = -1;
    psx_keybinds_reset_player(player);
    psx_keybinds_save();
  }
  ImGui::EndMenu();
}

void gamepad_menu(int player) {
  char name[128] = "";
  uint32_t id = 0;
  const bool pad = psx_input_binding_gamepad(player, &id, name, sizeof name) != 0;
  if (pad) ImGui::TextDisabled("%s", name);
  // Submitted even without a pad, only disabled, so that the entry stays visible and the hover
  // test below has an item to refer to.
  const bool open = ImGui::BeginMenu("Gamepad", pad);
  if (!pad && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Connect the controller assigned to this player to edit its bindings.");
  if (!open) return;
  g_runtime_menu.binding_menu_open = true;
  capture_prompt("Press a button or move an axis");
  char text[128];
  for (int i = 0; i < psx_keybinds_button_count(); ++i) {
    psx_input_gamepad_binding_label(player, i, text, sizeof text);
    const bool on = listening(player, i, kGamepad);
    if (ImGui::MenuItem(psx_keybinds_button_label(i), on ? "Listening..." : text, on, true)) {
      start_capture(player, i, kGamepad);
      // Records the pad the capture began on; capture_event gives up when the player's pad has a
      // different id by then.
      psx_input_binding_gamepad(player, &g_runtime_menu.capture_gamepad_id, nullptr, 0);
    }
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Reset to defaults")) {
    g_runtime_menu.capture_button = -1;
    psx_input_reset_gamepad_bindings(player);
  }
  ImGui::EndMenu();
}

}  // namespace

// SDL scancodes stay below 512, so a mouse button is kept as 512 plus its number: code 515 gives
// 515 - 512 = 3 and reads "Mouse3".
void runtime_menu_binding_text(int32_t code, char* text, size_t size) {
  const char* name = code >= 513 && code <= 517 ? nullptr : SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  if (code >= 513 && code <= 517)
    std::snprintf(text, size, "Mouse%d", code - 512);
  else
    std::snprintf(text, size, "%s", name && name[0] ? name : "None");
}

void runtime_menu_controls() {
  if (!ImGui::BeginMenu("Controls")) return;
  const bool available = psx_input_runtime_bindings_available() != 0;
  ImGui::TextDisabled("Bindings apply immediately and are saved");
  char label[16];
  for (int p = 1; p <= psx_input_binding_player_count(); ++p) {
    std::snprintf(label, sizeof label, "Player %d", p);
    // ImGui wants EndMenu only after a BeginMenu that returned true, so a closed player menu skips
    // the rest of the loop body.
    if (!ImGui::BeginMenu(label, available)) continue;
    key_menu("Keyboard", p, kKeyboard);
    key_menu("Alternate keyboard / mouse", p, kAlternate);
    gamepad_menu(p);
    ImGui::EndMenu();
  }
  ImGui::EndMenu();
}
