/* The player's settings block: filled by the host with the settings in
 * effect before the launcher runs, copied into the launcher's model at
 * start and back once when the player leaves with PLAY or a relaunch. It
 * travels only between the host and the launcher inside one process, so its
 * layout is the launcher's own; its size is fixed at 11,060 bytes. Texts are
 * NUL-terminated within their arrays; int32 unless noted.
 *
 * Valid C and C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define VALETH_LAUNCHER_PLAYERS 8
#define VALETH_LAUNCHER_BUTTONS 24
#define VALETH_LAUNCHER_HOTKEYS 8
/* The netplay connection fields, net_session up to gyro_sensitivity. */
#define VALETH_LAUNCHER_NET_CONNECTION_BYTES 232

typedef struct ValethLauncherCSettings {
  int32_t output_mode;        /* 2 after a shader preset is chosen */
  int32_t ff_factor;          /* fast-forward factor 1..6 */
  int32_t fullscreen_mode;    /* 0 windowed, 1 borderless, 2 exclusive */
  int32_t disc_picked;        /* the player picked the image handed back */
  int32_t linear_filter;      /* output filter: 0 "Nearest", 1 "Linear" */
  int32_t widescreen_on;
  int32_t mouse_invert_y;
  int32_t skip_launcher;      /* start the game without the launcher next time */
  int32_t output_frequency;   /* 32000, 32040, 44100 or 48000 Hz */
  int32_t volume;             /* 0..100 */
  int32_t source_kind[VALETH_LAUNCHER_PLAYERS]; /* 0 none, 1 keyboard, 2 and above gamepad */
  int32_t stick_deadzone[2];  /* left and right stick, percent 0..50 in steps of 5 */

  /* Input sources and bindings. */
  int32_t pad_deadzone[VALETH_LAUNCHER_PLAYERS]; /* per player, percent 0..100 */
  int32_t mouse_enabled;
  float mouse_sensitivity;    /* 0.01..0.5 */
  int32_t mouse_invert_x;
  int32_t mouse_binds[3];     /* pad button of mouse buttons 1..3, -1 none */
  char pad_guid[VALETH_LAUNCHER_PLAYERS][40]; /* the gamepad a player uses; "" any */
  int32_t key_binds[VALETH_LAUNCHER_PLAYERS][VALETH_LAUNCHER_BUTTONS];
  int32_t pad_binds[VALETH_LAUNCHER_PLAYERS][VALETH_LAUNCHER_BUTTONS];

  int32_t pad_mode[VALETH_LAUNCHER_PLAYERS]; /* 1 analog, 2 digital */
  int32_t view_mode;          /* index into the host's view modes, or aspect choice 0..2 */
  int32_t window_width;       /* 960, 1280, 1600 or 1920 */
  int32_t renderer_index;     /* index into the renderer names */
  int32_t supersampling;      /* 1..8 */
  int32_t aa_mode;            /* 0 Off, 1 FXAA, 2 SMAA, 3 TAA, 4 MSAA, 5 SSAA */
  int32_t texture_filter;     /* 0 nearest, 1 bilinear */
  int32_t screen_kind;        /* index into the profile's screen kinds */
  int32_t scanlines_set;      /* the scanline values below are the player's */
  int32_t scanlines;
  float scanline_strength;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t fast_map_load;
  int32_t language;           /* index into the host's language list */
  char bios_path[512];        /* "" for the default BIOS */
  char memcard_paths[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];     /* "" the system default */
  char tpak_rom[4][512];
  char tpak_save[4][512];

  /* Media extras and the host's take-back. */
  int32_t tpak_enabled[4];
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t integer_scale;
  int32_t hdpack_on;
  char hdpack_dir[512];
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source, solar_manual_step, solar_full_sun;
  int32_t virtual_stylus;

  int32_t widescreen_cells;   /* 0 means 8; 1..16 */
  int32_t adaptive_view;
  char player_name[64];
  /* The netplay connection: 232 bytes, cleared at every init. */
  int32_t net_session;        /* the launcher set up a netplay session */
  int32_t net_slot, net_slots, net_mask, net_delay, net_flags;
  uint32_t net_session_id;
  char net_bind[64];
  char net_peer[64];
  uint8_t net_reserved[76];
  float gyro_sensitivity;     /* 0.25..4 */
  int32_t sharp_fractional;
  int32_t affine_filter;
  int32_t display_layout;
  int32_t geometry_correction, perspective_textures;
  int32_t multitap, multitap_analog;
  int32_t ff_speed;
  int32_t assist_keys[VALETH_LAUNCHER_HOTKEYS]; /* host shortcut keys */
  int32_t assist_pads[VALETH_LAUNCHER_HOTKEYS]; /* host shortcut pad codes */
  int32_t rewind_depth;       /* 50, 100, 150 or 200 */
  int32_t rewind_interval;    /* 1, 4, 8, 12, 15 or 30 */
  uint8_t video_reserved[64];
  char shader_path[512];
  int32_t fmv_filter;         /* 1 bicubic, 2 bilinear, 3 sharp, 4 */
  int32_t vsync_mode;         /* 1 on, 2 off, 3 adaptive */
  int32_t frame_rate;         /* 30 ("Original"), 60, 75, 120, 144, 165 or 240 */
  int32_t dithering;
  int32_t rom_patch_enabled, rom_patch_present;
  char rom_patch_path[512];
  char rom_patch_source[512]; /* the image the patch was applied to */
  char rom_patch_sha1[41];
  char rom_patch_crc[9];
  int32_t selected_disc;      /* 1-based; 0 or less means the first */
  int32_t mouse_device_id;
  int32_t frame_blend;
  int32_t run_ahead;          /* 0..4 frames */
  int32_t aa_factor;          /* 1, 2, 4, 8 or 16 */
  int32_t sprite_filter;
  int32_t anisotropic;        /* 0, 2, 4, 8 or 16 */
  int32_t rewind_enabled;
} ValethLauncherCSettings;

#ifdef __cplusplus
static_assert(sizeof(ValethLauncherCSettings) == 11060, "the settings block is 11,060 bytes");
static_assert(offsetof(ValethLauncherCSettings, gyro_sensitivity) - offsetof(ValethLauncherCSettings, net_session) ==
                  VALETH_LAUNCHER_NET_CONNECTION_BYTES,
              "the netplay connection fields are 232 bytes");
#endif
