// The pieces of the front-end loop (launcher_backend.h) that the loop and
// the front-end test harness share: bringing ImGui up on the launcher
// window and down again, the font rebuild, routing one SDL event, starting
// and finishing one frame, and dispatching to the view drivers.
#pragma once

#include <SDL3/SDL.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/ui_assets.h"
#include "runtime/core/export.h"

// Fonts of one run and the scale they were last built at (0: never).
struct LauncherFrontendFonts {
  LauncherFontPaths paths;
  float built_scale = 0.0f;
  bool built_once = false;
};

// Start-up: the ImGui context (keyboard navigation, no ini file, the
// navigation cursor always shown under DUD_NAV_ALWAYS=1), the SDL3 and
// OpenGL3 backends on the window, the front-end globals reset, the view
// images and the flag sheet, and the font paths; with the boot-timing
// marks "vui:imgui_gl_ready" and "vui:textures_loaded".
PSX_API void launcher_frontend_start(LauncherPlatform* platform, const LauncherModel* model, const LauncherTheme* theme,
                                     LauncherFrontendFonts* fonts);
// Shutdown: gamepads closed, images freed, backends and context destroyed.
PSX_API void launcher_frontend_stop();
// Rebuilds the fonts on the first call, a scale change or g_fonts_dirty;
// true when it rebuilt.
PSX_API bool launcher_frontend_update_fonts(LauncherFrontendFonts* fonts, const LauncherPlatform* platform,
                                            const LauncherTheme* theme);
// One event: scaled to front-end units, a close request noted, then handed
// to a running capture or to ImGui.
PSX_API void launcher_frontend_route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* event);
// The backends' new frame, gamepad navigation switched for this frame, the
// display and pointer fixed for a scaled window, then ImGui::NewFrame. A
// positive delta_time replaces the measured frame time (tests).
PSX_API void launcher_frontend_new_frame(LauncherPlatform* platform, const LauncherModel* model, float delta_time = 0.0f);
// The view of the model through its driver.
PSX_API void launcher_frontend_draw_view(LauncherModel* model, const LauncherTheme* theme, const LauncherPlatform* platform);
// ImGui::Render, then the draw data over the theme's backdrop colour.
PSX_API void launcher_frontend_render(const LauncherPlatform* platform, const LauncherTheme* theme);
// The two halves of it: ImGui::Render, returning a digest of the frame's
// draw data (equal digests: the same picture); then the drawing.
PSX_API uint64_t launcher_frontend_finish_frame();
PSX_API void launcher_frontend_draw(const LauncherPlatform* platform, const LauncherTheme* theme);
