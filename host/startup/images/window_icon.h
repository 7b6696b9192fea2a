// Where the program's window icon lies: "corvane.png" beside the program (or
// beside the AppImage that carries it).
#pragma once

#include <string>

// The first regular file of base/assets/corvane.png, base/corvane.png and
// base/../assets/corvane.png, base being the directory of $APPIMAGE, else of
// the program path, else SDL's base path; empty when none exists. Looked up
// on the first call and kept for the process.
const std::string& psx_window_icon_path(const char* program_path);

typedef struct SDL_Window SDL_Window;

// Sets the window's icon from the icon file when there is one; every
// failure leaves the system's default icon, silently.
void psx_apply_window_icon(SDL_Window* window, const char* program_path);
