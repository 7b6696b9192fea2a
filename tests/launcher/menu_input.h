// The player's input to the in-game menu as SDL events of one window: the
// mouse moved, a left button pressed or released, a key pressed. Tests push
// them through SDL's queue.
#pragma once

#include <SDL3/SDL.h>

namespace menu_input {

inline SDL_Event motion(SDL_WindowID window, float x, float y) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

inline SDL_Event left_button(SDL_WindowID window, float x, float y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.down = down;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event key_down(SDL_WindowID window, SDL_Keycode key, SDL_Scancode scancode) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = window;
  e.key.key = key;
  e.key.scancode = scancode;
  e.key.down = true;
  return e;
}

}  // namespace menu_input
