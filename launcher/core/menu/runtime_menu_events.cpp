// Event routing: the toggle key, a running binding capture, and what of the
// rest the menu keeps from the game.
#include <imgui.h>
#include <imgui_impl_sdl3.h>

#include <SDL3/SDL.h>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "launcher/core/menu/runtime_menu_state.h"

namespace {

// Decides for one SDL event whether the menu takes it (true) or the game may still have it
// (false). Keyboard and mouse events of other windows are passed on first; then come the F10
// toggle, a running capture and at last ImGui, while a hidden bar ends the path right after the
// toggle. A capture works on the fields the Controls menu filled and stores its result through the
// keybind or gamepad functions. The order matters: a key taken by a capture must not reach ImGui,
// where it could also act on the open menu.
constexpr SDL_Keymod kToggleBlockingMods = 0x0FC3;  // Shift, Ctrl, Alt, GUI; lock keys ignored
constexpr int16_t kAxisBindThreshold = 16384;         // strictly beyond binds

bool keyboard_or_mouse(uint32_t type, SDL_WindowID* id, const SDL_Event& e) {
  switch (type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: *id = e.key.windowID; return true;
    case SDL_EVENT_TEXT_INPUT: *id = e.text.windowID; return true;
    case SDL_EVENT_MOUSE_MOTION: *id = e.motion.windowID; return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: *id = e.button.windowID; return true;
    case SDL_EVENT_MOUSE_WHEEL: *id = e.wheel.windowID; return true;
    default: return false;
  }
}

void store_key(int32_t code) {
  const RuntimeMenuState& s = g_runtime_menu;
  if (s.capture_mode == 1)
    psx_keybinds_set_button_alt(s.capture_player, s.capture_button, code);
  else
    psx_keybinds_set_button(s.capture_player, s.capture_button, code);
  psx_keybinds_save();
}

// A running binding capture; true when it took the event. A gamepad capture
// first checks that its pad still belongs to the player.
bool capture_event(const SDL_Event& e) {
  RuntimeMenuState& s = g_runtime_menu;
  // Filled by the ownership check below in gamepad mode; the button and axis branches compare it
  // with the event's device, so other pads cannot supply the binding.
  uint32_t id = 0;
  if (s.capture_mode == 2 &&
      (!psx_input_binding_gamepad(s.capture_player, &id, nullptr, 0) || id != s.capture_gamepad_id)) {
    s.capture_button = -1;
    return false;
  }
  if (e.type == SDL_EVENT_KEY_DOWN) {
    // Repeats are taken but not bound, so a key already held when the capture began does not
    // become the binding.
    if (e.key.repeat) return true;
    if (e.key.key == SDLK_ESCAPE) {
      s.capture_button = -1;
    } else if (s.capture_mode == 2) {
      // In gamepad mode the keyboard can only cancel or clear; other keys are swallowed and the
      // capture goes on.
      if (e.key.key == SDLK_BACKSPACE) {
        psx_input_set_gamepad_binding(s.capture_player, s.capture_button, 0, 0, 0);
        s.capture_button = -1;
      }
    } else {
      // Control keys are recognised by key code, but the binding stores the scancode, the physical
      // key. Backspace stores 0, which the menu shows as "None".
      store_key(e.key.key == SDLK_BACKSPACE ? 0 : static_cast<int32_t>(e.key.scancode));
      s.capture_button = -1;
    }
    return true;
  }
  // Mouse buttons belong to the alternate binding only. Buttons 1 to 5 become codes 513 to 517,
  // the range runtime_menu_binding_text names.
  if (s.capture_mode == 1 && e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.button >= 1 && e.button.button <= 5) {
    store_key(512 + e.button.button);
    s.capture_button = -1;
    return true;
  }
  if (s.capture_mode != 2) return false;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.which == id) {
    psx_input_set_gamepad_binding(s.capture_player, s.capture_button, 1, e.gbutton.button, 0);
    s.capture_button = -1;
    return true;
  }
  // The threshold keeps the small motions of a resting stick from binding. A value of 16384 is
  // ignored, while -20000 passes and is stored with direction -1.
  if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && e.gaxis.which == id &&
      (e.gaxis.value > kAxisBindThreshold || e.gaxis.value < -kAxisBindThreshold)) {
    psx_input_set_gamepad_binding(s.capture_player, s.capture_button, 2, e.gaxis.axis, e.gaxis.value < 0 ? -1 : 1);
    s.capture_button = -1;
    return true;
  }
  return false;
}

bool over_bar(float y) { return y < g_runtime_menu.bar_height; }

}  // namespace

bool psx_runtime_menu_process_event(const SDL_Event* event) {
  RuntimeMenuState& s = g_runtime_menu;
  if (!event || !s.window) return false;
  runtime_menu_track_fullscreen();
  const SDL_Event& e = *event;
  SDL_WindowID id = 0;
  if (keyboard_or_mouse(e.type, &id, e) && id != SDL_GetWindowID(s.window)) return false;

  if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_F10 && !(e.key.mod & kToggleBlockingMods)) {
    // A held F10 must not flip the bar again with each repeat, but the game should not see the
    // repeats either.
    if (e.key.repeat) return true;
    s.bar_visible = !s.bar_visible;
    runtime_menu_note_visibility();
    // In fullscreen the toggle is not marked for saving, because runtime_menu_save writes the
    // windowed visibility there.
    if (!s.fullscreen) runtime_menu_mark(kMenuChangedBarVisible);
    runtime_menu_release_input();
    return true;
  }
  if (!s.bar_visible) return false;
  if (s.capture_button >= 0 && capture_event(e)) return true;

  if (s.imgui_context) {
    RuntimeMenuContextScope scope;
    ImGui_ImplSDL3_ProcessEvent(&e);
  }
  // Lifts the idle throttle, so the next render builds a new frame instead of redrawing the old
  // one.
  s.event_since_frame = true;

  const bool captured = psx_runtime_menu_capture_input();
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT: return captured;
    case SDL_EVENT_MOUSE_MOTION: return captured || over_bar(e.motion.y);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (captured) return true;
      if (!over_bar(e.button.y)) return false;
      // Claims input with the press itself; the next rebuilt frame then recomputes the flag from
      // open popups and active items.
      s.input_captured = true;
      return true;
    case SDL_EVENT_MOUSE_BUTTON_UP: return captured || over_bar(e.button.y);
    case SDL_EVENT_MOUSE_WHEEL: return captured;
    default: return false;
  }
}
