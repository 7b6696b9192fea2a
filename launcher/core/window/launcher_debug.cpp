// Scripted automation (see launcher_debug.h). The script is copied into one
// buffer and split in place; its position belongs to the process, so a
// second launcher run in the same process goes on where the first stopped.
// Every command, also an ignored or unknown one, uses up its frame.
#include "launcher/core/window/launcher_debug.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "launcher/core/launcher_capture.h"
#include "launcher/core/window/launcher_gl.h"
#include "launcher/core/window/launcher_platform.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Drives the launcher from a script held in an environment variable and writes screenshots of what
// it drew. Init copies and splits the script; each step then runs one command, counts down a wait
// or, past the last command, sets the exit code that closes the launcher. Commands change the
// model, resize the window, take a picture or queue SDL events marked with the window id the step
// has just looked up. The script state is one static object, and steps do nothing until init has
// found a command in it.
constexpr int kScriptChars = 262144;
constexpr int kMaxCommands = 4096;

struct DebugScript {
  char text[kScriptChars];
  // The entries point into `text`, so they hold only until that buffer is filled again.
  char* commands[kMaxCommands];
  int32_t count;
  int32_t position;
  int32_t active;
  // Steps still to be skipped before the next command runs.
  int32_t wait;
  uint32_t window_id;
  char typed[256];  // the last "text:" command, alive for its queued event
};

DebugScript s_script;

bool starts(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Cuts the text at each ";" by writing a terminator over it. Leading spaces and empty pieces are
// dropped, so " view:settings;;quit" gives "view:settings" and "quit". Trailing spaces stay part
// of the command.
void split() {
  s_script.count = 0;
  char* p = s_script.text;
  while (*p && s_script.count < kMaxCommands) {
    char* end = strchr(p, ';');
    if (end) *end = '\0';
    while (*p == ' ') ++p;
    if (*p) s_script.commands[s_script.count++] = p;
    if (!end) break;
    p = end + 1;
  }
}

void view_command(LauncherModel* m, const char* name) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},
                {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}, {"netplay_mode", 8}};
  // A name that is not in the table leaves the view as it is and prints nothing.
  for (const auto& v : kViews) {
    if (strcmp(name, v.name) != 0) continue;
    if (v.view == LAUNCHER_VIEW_NETPLAY) m->lobby_connect_requested = 0;
    launcher_model_set_view(m, v.view);
    return;
  }
}

// Moves the real pointer as well as queueing a motion event, so code that asks SDL for the mouse
// position and code that follows events see the same point. The motion goes in before the press,
// which lets hover state settle on the target first.
void push_click(SDL_Window* window, float x, float y) {
  SDL_WarpMouseInWindow(window, x, y);
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = s_script.window_id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  // Press and release are queued in the same step, press first. SDL copies an event when it is
  // pushed, so one variable can serve for all of them.
  for (const bool down : {true, false}) {
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = s_script.window_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void push_key(const char* name) {
  const SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  // Both the scancode and the key code are filled in, so a handler can go by either. The modifiers
  // stay zero.
  const SDL_Scancode scancode = SDL_GetScancodeFromKey(key, nullptr);
  for (const bool down : {true, false}) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = s_script.window_id;
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.down = down;
    SDL_PushEvent(&e);
  }
}

void push_text(const char* text) {
  // A text event carries only a pointer, so the characters must outlive this call. The next
  // "text:" command overwrites them, and text over 255 bytes is cut.
  snprintf(s_script.typed, sizeof s_script.typed, "%s", text);
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = s_script.window_id;
  e.text.text = s_script.typed;
  SDL_PushEvent(&e);
}

// The number added to `c` is the length of the matched prefix and must change along with it.
void run(LauncherPlatform* p, LauncherModel* m, const char* c) {
  if (starts(c, "view:")) {
    view_command(m, c + 5);
  } else if (starts(c, "player:")) {
    const long n = strtol(c + 7, nullptr, 10);
    // Keeps the player within 0 to 7: "player:9" selects 7, and text that is no number selects 0.
    m->capture_player = int32_t(n < 0 ? 0 : n > 7 ? 7 : n);
  } else if (starts(c, "capbtn:")) {
    launcher_model_begin_capture(m, int(strtol(c + 7, nullptr, 10)));
  } else if (starts(c, "caphk:")) {
    launcher_model_begin_hk_capture(m, int(strtol(c + 6, nullptr, 10)));
  } else if (starts(c, "size:")) {
    int w = 0, h = 0;
    if (sscanf(c + 5, "%dx%d", &w, &h) == 2 && w >= 1 && h >= 1 && p && p->window) {
      SDL_SetWindowSize(p->window, w, h);
      // The "shot:" command takes its picture size from these metrics, so they are refreshed as
      // soon as the size changes.
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(c, "click:")) {
    float x = 0, y = 0;
    if (sscanf(c + 6, "%f,%f", &x, &y) == 2 && p) push_click(p->window, x, y);
  } else if (starts(c, "key:")) {
    push_key(c + 4);
  } else if (starts(c, "text:")) {
    push_text(c + 5);
  } else if (starts(c, "wait:")) {
    // The command uses its own step and the count is skipped after it: with "wait:3" the next
    // command runs on the fourth step from here. Zero or less skips nothing.
    s_script.wait = int32_t(strtol(c + 5, nullptr, 10));
  } else if (starts(c, "shot:")) {
    if (p && p->pixel_width >= 1 && p->pixel_height >= 1) launcher_capture_png(c + 5, p->pixel_width, p->pixel_height);
  } else if (strcmp(c, "quit") == 0) {
    m->exit_code = LAUNCHER_EXIT_CLOSED;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
}

}  // namespace

void launcher_debug_init(void) {
  const char* text = SDL_getenv("DUD_SCRIPT");
  if (!text || !*text) return;
  snprintf(s_script.text, sizeof s_script.text, "%s", text);
  split();
  s_script.position = 0;
  s_script.wait = 0;
  s_script.active = s_script.count > 0;
  if (s_script.active) fprintf(stderr, "[dbg] script: %d commands\n", s_script.count);
}

int launcher_debug_active(void) { return s_script.active; }

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
  if (!s_script.active || !m) return;
  s_script.window_id = p && p->window ? SDL_GetWindowID(p->window) : 0;
  // Once an exit code is set, by "quit" or by the launcher itself, the rest of the script is held
  // back.
  if (m->exit_code != LAUNCHER_EXIT_NONE) return;
  if (s_script.wait > 0) {
    --s_script.wait;
    return;
  }
  // The end is noticed one step after the last command, and after any wait it asked for, so that
  // command's effect can still be drawn.
  if (s_script.position >= s_script.count) {
    m->exit_code = LAUNCHER_EXIT_CLOSED;
    return;
  }
  run(p, m, s_script.commands[s_script.position++]);
}

// Reads the pixels, turns them the right way up, encodes the PNG in memory and then writes it in
// one go. Without usable GL entry points the picture is black but is still written.
int launcher_capture_png(const char* path, int width, int height) {
  if (!path || width <= 0 || height <= 0) return 0;
  const LauncherGl* gl = launcher_gl();
  const size_t row = size_t(width) * 3;
  unsigned char* px = static_cast<unsigned char*>(malloc(row * size_t(height)));
  if (!px) return 0;
  if (gl) {
    // With GL's default alignment of 4, rows would be padded: a width of 5 needs 15 bytes but
    // would take 16, running past the end of the buffer.
    gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px);
  } else {
    memset(px, 0, row * size_t(height));
  }
  // GL rows start at the bottom; the PNG's first row is the top.
  if (unsigned char* tmp = static_cast<unsigned char*>(malloc(row))) {
    // Swaps rows from the outside in; with an odd height the middle row stays where it is.
    for (int y = 0; y < height / 2; ++y) {
      unsigned char* a = px + size_t(y) * row;
      unsigned char* b = px + size_t(height - 1 - y) * row;
      memcpy(tmp, a, row);
      memcpy(a, b, row);
      memcpy(b, tmp, row);
    }
    free(tmp);
  }
  int png_size = 0;
  unsigned char* png = stbi_write_png_to_mem(px, int(row), width, height, 3, &png_size);
  free(px);
  FILE* f = png ? fopen(path, "wb") : nullptr;
  const bool ok = f && fwrite(png, 1, size_t(png_size), f) == size_t(png_size);
  // Buffered data may fail to reach the disk only at the close, so a failed close counts as a
  // failed shot.
  if (f && fclose(f) != 0) f = nullptr;
  STBIW_FREE(png);
  if (!ok || !f) {
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
  }
  fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
