// Frame presentation on the CPU and software roads: the display aspect that
// follows the window, the widescreen layer kept in step with the aspect and
// the game, and the present itself. The picture is read from VRAM into the
// CPU frame buffer (the staging buffer) and drawn with the SDL 2D renderer
// through its streaming texture, with the on-screen display on top and
// screenshots taken on request.
//
// The window code owns the objects in HostPresentTarget; it may create the
// renderer, texture and staging buffer itself or leave that to
// ensure_software_present. Everything here runs on the main thread inside
// the host frame. The OpenGL road joins when the OpenGL renderer exists.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Texture SDL_Texture;

typedef struct HostPresentTarget {
  SDL_Window* window;
  SDL_Renderer* renderer;  // the software road's SDL 2D renderer
  SDL_Texture* texture;    // streaming ARGB8888, the widest picture by 576 rows, per factor
  uint32_t* staging;       // the CPU frame buffer
  size_t staging_bytes;
  int32_t want_vsync;      // the presenter's swap interval asks for vsync
} HostPresentTarget;

PSX_DATA HostPresentTarget g_host_present_target;

// The widest picture the fill writes, in pixels per supersampling factor:
// the wide route widens a 640-pixel display by its aspect over 4:3, 8/3 of
// 640 at 32:9 (the widest the settings accept), rounded up. The staging
// buffer and the software road's streaming texture are this wide, so that
// a native-wide picture is neither cut nor stretched.
enum { HOST_PRESENT_WIDEST_PICTURE = (640 * 32 * 3 + 9 * 4 - 1) / (9 * 4) };

// The staging buffer's size for a supersampling factor: the widest picture
// by 576 rows.
PSX_API size_t host_present_staging_bytes(int32_t supersampling);

// Creates the SDL 2D renderer (with its letterboxed logical presentation),
// the streaming texture and the staging buffer when missing: 0, or -1 with
// a message on standard error (the next frame tries again).
PSX_API int ensure_software_present(void);

// Host frame step 31: with adaptive aspect on, the display aspect follows
// the window's shape between 4:3 and the adaptive maximum.
PSX_API void host_present_adaptive_aspect(void);
// The aspect a w x h window gives: 4:3 for a window no wider than 4:3, the
// window's own shape reduced up to max_num:max_den, else the maximum.
PSX_API void host_adaptive_aspect(int32_t w, int32_t h, int32_t max_num, int32_t max_den, int32_t* num,
                                  int32_t* den);
// Host frame step 33: the first frame after the game starts applies the
// widescreen configuration; every frame re-applies it when it changed.
PSX_API void host_present_widescreen_step(void);
// Applies the display aspect to the GTE and the widescreen layer when the
// mode or the aspect changed since it was last applied.
PSX_API void psx_widescreen_reapply(void);
// Forgets the applied widescreen mode, so the next reapply applies again.
PSX_API void host_present_forget_widescreen(void);
// Start-up: 0 while widescreen waits for the game's start (a game with a
// widescreen configuration at a non-4:3 aspect), 1 otherwise.
PSX_API void host_present_set_widescreen_live(int live);
PSX_API int host_present_widescreen_live(void);

// Host frame step 37: presents the guest picture, or a blank display once.
// Returns 1 when the frame counts as presented.
PSX_API int host_present_frame(void);
// 1 once a present has shown a guest picture (not a blank display).
PSX_API int host_present_picture_shown(void);
// The pause loop's hold present: the last picture again, with the on-screen
// display.
PSX_API void host_present_hold(void);
// Netplay's hold present while the session re-simulates or holds its tip:
// the last picture again, at most once per pacing period (8 ... 33 ms),
// with the present-gap note after each one shown. With OpenGL it also
// suspends frame interpolation.
PSX_API void netplay_hold_present(void);
PSX_API void netplay_hold_present_at(uint64_t now_ms);
PSX_API uint32_t netplay_hold_interval_ms(double period_ms);
// After a savestate load: the next present shows a blank display again and
// flushes pending uploads. Movie tracking restarts.
PSX_API void host_present_arm_after_load(void);
// Start-up's reset of the present state.
PSX_API void host_present_reset_for_boot(void);
// After a rewind snapshot outside a movie: forgets only whether a movie was
// showing, keeping the rest of the movie-start tracking.
PSX_API void host_present_forget_movie_shown(void);
// After any load: the renderers take VRAM from the loaded state again and
// the OpenGL present redraws everything.
PSX_API void host_present_restage_after_load(void);

// Diagnostics of the software road: vsync switched off after slow presents.
PSX_API int host_present_vsync_disabled(void);
