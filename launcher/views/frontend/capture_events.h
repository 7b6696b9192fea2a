// The front-end loop's routing of raw SDL events to a running binding
// capture: while a button, host-shortcut, hotkey or camera capture runs,
// the capture takes the key, mouse and gamepad events; ImGui sees only
// key-up and mouse-button-up events so that nothing stays held.
#pragma once

#include <SDL3/SDL.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"

// A key or pad, hotkey or camera capture runs.
bool launcher_capture_running(const LauncherModel* model);
// Hands one event to the running capture; pads are the gamepads of the
// last poll. Returns true when ImGui should see the event as well.
bool launcher_capture_route_event(LauncherModel* model, const SDL_Event& event, const LauncherPadInfo* pads,
                                  int pad_count);
// Once per frame while a player's pad capture runs: clears the
// wait-for-release flag at rest and binds a held D-pad direction ("psx").
void launcher_capture_poll(LauncherModel* model, const LauncherPadInfo* pads, int pad_count);
