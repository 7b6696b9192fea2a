// The launcher's entry as the host calls it: a window that runs before the
// game in the same process, given the game's host record and the player's
// settings block, and that answers with what the player chose.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct ValethLauncherCHost ValethLauncherCHost;

#define VALETH_LAUNCHER_PLAYERS 8

/* The player's settings as the launcher shows and edits them: filled by the
 * host with the settings in effect before the window runs, read back after
 * PLAY. Texts are NUL-terminated; int32 unless noted. */
typedef struct ValethLauncherCSettings {
  int32_t fullscreen;        /* 0 windowed */
  int32_t volume;            /* 0..100 */
  int32_t output_frequency;  /* Hz */
  int32_t input_source[VALETH_LAUNCHER_PLAYERS];  /* 0 none, 1 keyboard, 2 gamepad */
  char device_name[VALETH_LAUNCHER_PLAYERS][64];  /* the gamepad picked, "" for any */
  int32_t deadzone_percent[VALETH_LAUNCHER_PLAYERS];  /* stick dead zone, 0..100 */
  int32_t pad_mode[VALETH_LAUNCHER_PLAYERS];      /* 1 analog, 2 digital */
  int32_t aspect_choice;     /* index into the host's aspect choices */
  int32_t aspect_num, aspect_den;
  int32_t window_width;
  int32_t renderer;          /* 0 software, 1 OpenGL, 2 Vulkan */
  int32_t supersampling;
  int32_t antialiasing;      /* 0 off, 1 FXAA, 2 SMAA, 3 TAA, 4 MSAA, 5 SSAA */
  int32_t texture_filter;
  int32_t screen_kind;       /* 0 raw, 1 CRT, 2 composite, 3 Trinitron */
  int32_t scanlines_set;     /* the player touched the scanline settings */
  int32_t scanlines;
  float scanline_strength;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t fast_map_load;
  int32_t language;          /* index into the host's language codes */
  char bios_path[512];       /* "" for the default BIOS */
  char memcard_dir[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  int32_t disc_picked;       /* the image path buffer holds the player's pick */
  int32_t selected_disc;     /* 1-based */
  char player_name[64];
  int32_t net_session;       /* the launcher set up a netplay session */
  int32_t net_slot, net_slots, net_mask, net_delay, net_flags;
  uint32_t net_session_id;
  char net_bind[64];
  char net_peer[64];
  int32_t geometry_correction, perspective_texturing, dithering;
  int32_t multitap, multitap_analog;
  int32_t hotkey_buttons[2]; /* fast-forward hold chord and lock code */
  int32_t rewind_pad;
  int32_t vsync_mode;
  int32_t frame_rate;
  int32_t frame_interpolation, frame_interpolation_fps;
  int32_t antialiasing_factor;
  int32_t sprite_filter;
  int32_t anisotropic_filtering;
} ValethLauncherCSettings;

// Results of valeth_launcher_run_window.
enum {
  VALETH_LAUNCHER_PLAY = 0,
  VALETH_LAUNCHER_CLOSED = 1,
  VALETH_LAUNCHER_WINDOW_FAILED = 2,
  VALETH_LAUNCHER_RELAUNCH = 3,
};

// Runs the launcher window. settings and host may be null. On PLAY the chosen
// image path is written into out_path; when the window cannot be opened the
// settings block and out_path are left as they were.
PSX_API int valeth_launcher_run_window(const char* title, ValethLauncherCSettings* settings,
                                       const ValethLauncherCHost* host, const char* reserved,
                                       const char* initial_image, char* out_path, size_t out_size);
// With a non-zero flag SDL stays initialised when the launcher window closes.
PSX_API void valeth_launcher_set_preserve_sdl(int preserve);
