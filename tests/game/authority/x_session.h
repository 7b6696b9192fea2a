// A real window for the free camera's tests: an X server of the test's own
// (Xvfb), SDL's video on it through SDL's X11 driver, and a second client
// of that server that plays the person at the keyboard and the mouse
// through the XTest extension. Every input waits until SDL has delivered
// the event it causes; each event SDL delivers meanwhile is handed to the
// session's handler, as a host frame hands its events on.
#pragma once

#include <SDL3/SDL.h>

#include <functional>
#include <string>

namespace x_session {

// Starts the server (a screen of `screen`, "1280x1024x24") and SDL's video
// on it; false with the reason when either fails.
bool start(const char* screen, std::string* why);
// Quits SDL, closes the input client and ends the server.
void stop();

// A shown window at (x, y) of the screen, once the server has mapped it.
SDL_Window* open_window(const char* title, int x, int y, int w, int h, SDL_WindowFlags flags = 0);
// Gives the window the keyboard focus, as a window manager would; true once
// SDL reports it focused.
bool focus(SDL_Window* window);

// What receives the events SDL delivers while the session waits (null: dropped).
void set_event_handler(std::function<void(const SDL_Event&)> handler);
// Hands every event SDL has queued to the handler.
void drain();

// A key of the X keyboard (an X keysym such as XK_w) pressed or released;
// true once SDL delivered it with the expected scancode.
bool key(unsigned long keysym, SDL_Scancode expected, bool down);
// The pointer moved to (x, y) of the window; true once SDL delivered the motion.
bool move(SDL_Window* window, int x, int y);
// Pointer button 1 (left), 2 (middle) or 3 (right) pressed or released, or
// a wheel notch (button 4 up, 5 down); true once SDL delivered it.
bool button(int number, bool down);
bool wheel_notch(bool up);

}  // namespace x_session
