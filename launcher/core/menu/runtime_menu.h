// The in-game menu bar over the running game: the nine functions the host,
// the presenters and the save-state front end call. One menu per process;
// every call comes from the thread that owns the game window's OpenGL
// context.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct SDL_Window SDL_Window;
typedef union SDL_Event SDL_Event;

// Resets the menu for the window and, with an OpenGL context current,
// creates its ImGui context.
PSX_API void psx_runtime_menu_init(SDL_Window* window);
// Saves what is pending and destroys the menu's context.
PSX_API void psx_runtime_menu_shutdown(void);
// True when the event is the menu's and must reach neither the free camera
// nor the game.
PSX_API bool psx_runtime_menu_process_event(const SDL_Event* event);
// True while the menu holds keyboard and mouse and the window has focus: the
// game then gets no keyboard, mouse or pad input.
PSX_API bool psx_runtime_menu_capture_input(void);
// True while a present must not be skipped: the bar is shown, or it was just
// hidden and one more present removes it.
PSX_API bool psx_runtime_menu_needs_present(void);
// Draws the menu into a framebuffer (0: the window's) just before a swap.
PSX_API void psx_runtime_menu_pre_swap_target(uint32_t framebuffer);
// Draws the menu into the native presenter's UI layer.
PSX_API void psx_runtime_menu_service_layer(void);
// The save-state slots changed on disk: read them again.
PSX_API void psx_runtime_menu_note_savestates_changed(void);
// The save-state status line: the text (null is empty, at most 191
// characters kept) and its kind (0 information, else an error).
PSX_API void psx_runtime_menu_savestate_status(const char* text, int32_t kind);
