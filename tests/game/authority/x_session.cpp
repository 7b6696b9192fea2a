// The tests' real window and its person at the keyboard (see x_session.h).
#include "game/authority/x_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>

#include "support/xvfb.h"

namespace x_session {
namespace {

// Keeps one session in file-wide state: the X server, the input connection and the event handler.
// An input goes out through s_input, is pushed to the server with XSync, and then SDL is pumped on
// the calling thread until the matching event arrives or three seconds pass. The input functions
// need a start that succeeded. SDL and the input client are separate connections, so an input is
// known to have arrived only by its SDL event.
constexpr Uint64 kWaitMs = 3000;

std::unique_ptr<test_support::Xvfb> s_server;
Display* s_input = nullptr;
std::function<void(const SDL_Event&)> s_handler;

Window x_window(SDL_Window* window) {
  // The property defaults to 0, which is no X window, if SDL has none to give.
  return Window(SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

// Pumps SDL until an event satisfies `want` (handing every event on), or
// the wait runs out.
bool wait_for(const std::function<bool(const SDL_Event&)>& want) {
  const Uint64 end = SDL_GetTicks() + kWaitMs;
  while (SDL_GetTicks() < end) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // The handler comes first, so it also gets the event that ends the wait. Events behind that
      // one stay queued for the next wait or drain.
      if (s_handler) s_handler(e);
      if (want(e)) return true;
    }
    SDL_Delay(1);
  }
  return false;
}

}  // namespace

bool start(const char* screen, std::string* why) {
  // The comma operator stores the reason and then yields false. After a later failure, whatever
  // was already started stays until stop().
  if (!test_support::Xvfb::available()) return *why = std::string("no X server at ") + test_support::Xvfb::program(), false;
  s_server = std::make_unique<test_support::Xvfb>();
  if (!s_server->start(screen)) return *why = "the X server did not start", false;
  // Has to precede SDL_Init, as the X11 driver finds its server through DISPLAY; the 1 replaces a
  // value already set.
  setenv("DISPLAY", s_server->display().c_str(), 1);
  s_input = XOpenDisplay(s_server->display().c_str());
  int event, error, major, minor;
  if (!s_input || !XTestQueryExtension(s_input, &event, &error, &major, &minor))
    return *why = "the X server has no XTest", false;
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
  // SDL drops a click that comes within a few milliseconds of the focus
  // (taking it for the click that focused the window); the tests click
  // at once.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (!SDL_Init(SDL_INIT_VIDEO)) return *why = std::string("SDL video: ") + SDL_GetError(), false;
  return true;
}

void stop() {
  s_handler = nullptr;
  SDL_Quit();
  // The connection is closed while its server still runs; the server goes last.
  if (s_input) XCloseDisplay(s_input);
  s_input = nullptr;
  s_server.reset();
}

SDL_Window* open_window(const char* title, int x, int y, int w, int h, SDL_WindowFlags flags) {
  SDL_PropertiesID p = SDL_CreateProperties();
  SDL_SetStringProperty(p, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title);
  SDL_SetNumberProperty(p, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
  SDL_SetNumberProperty(p, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
  SDL_SetNumberProperty(p, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
  SDL_SetNumberProperty(p, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
  SDL_SetNumberProperty(p, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, Sint64(flags));
  SDL_Window* window = SDL_CreateWindowWithProperties(p);
  SDL_DestroyProperties(p);
  if (window) SDL_SyncWindow(window);
  // Passes the events of the window's creation to the handler now, so a later wait does not meet
  // them.
  drain();
  return window;
}

bool focus(SDL_Window* window) {
  // X refuses the focus to a window that is not viewable, so the window must be mapped by now.
  XSetInputFocus(s_input, x_window(window), RevertToPointerRoot, CurrentTime);
  XSync(s_input, False);
  const Uint64 end = SDL_GetTicks() + kWaitMs;
  while (SDL_GetTicks() < end) {
    drain();
    if (SDL_GetKeyboardFocus() == window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) return true;
    SDL_Delay(1);
  }
  return false;
}

void set_event_handler(std::function<void(const SDL_Event&)> handler) { s_handler = std::move(handler); }

void drain() {
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (s_handler) s_handler(e);
}

bool key(unsigned long keysym, SDL_Scancode expected, bool down) {
  // Keysyms name symbols while XTest presses physical keys, so the server's keyboard map supplies
  // the keycode.
  XTestFakeKeyEvent(s_input, XKeysymToKeycode(s_input, KeySym(keysym)), down, CurrentTime);
  XSync(s_input, False);
  const Uint32 type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  return wait_for([&](const SDL_Event& e) { return e.type == type && e.key.scancode == expected; });
}

bool move(SDL_Window* window, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  // XTest moves the pointer in root coordinates, so the window's position is added first.
  XTranslateCoordinates(s_input, x_window(window), DefaultRootWindow(s_input), x, y, &rx, &ry, &child);
  // A pointer already there moves nowhere and makes no event.
  Window root;
  int px = 0, py = 0, wx, wy;
  unsigned mask;
  XQueryPointer(s_input, DefaultRootWindow(s_input), &root, &child, &px, &py, &wx, &wy, &mask);
  // Waiting here would run into the timeout, so this returns true at once after handing on what is
  // queued.
  if (px == rx && py == ry) return drain(), true;
  XTestFakeMotionEvent(s_input, -1, rx, ry, CurrentTime);
  XSync(s_input, False);
  const SDL_WindowID id = SDL_GetWindowID(window);
  return wait_for([&](const SDL_Event& e) {
    return e.type == SDL_EVENT_MOUSE_MOTION && e.motion.windowID == id && int(e.motion.x) == x && int(e.motion.y) == y;
  });
}

bool button(int number, bool down) {
  XTestFakeButtonEvent(s_input, unsigned(number), down, CurrentTime);
  XSync(s_input, False);
  const Uint32 type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  // X and SDL both number left, middle and right 1, 2 and 3, so no conversion is needed.
  return wait_for([&](const SDL_Event& e) { return e.type == type && e.button.button == number; });
}

bool wheel_notch(bool up) {
  // X reports a wheel as buttons, and one press with its release makes one notch.
  const unsigned number = up ? 4 : 5;
  XTestFakeButtonEvent(s_input, number, True, CurrentTime);
  XTestFakeButtonEvent(s_input, number, False, CurrentTime);
  XSync(s_input, False);
  return wait_for([&](const SDL_Event& e) { return e.type == SDL_EVENT_MOUSE_WHEEL && (e.wheel.y > 0) == up; });
}

}  // namespace x_session
