// The launcher model: the one state record of the launcher. Everything the
// front-end shows and every choice the player makes lives in it; pages and
// views read and change it through the launcher_model_* functions and a few
// fields named for them. launcher_model_init builds it from the host
// record, the host's settings block and the image the host would boot; it
// keeps copies of what it needs, never the host record itself. The model
// lives in the entry's frame for one launcher run and belongs to the
// front-end thread.
#pragma once

#include <stdint.h>
#include <string.h>

#include "launcher/core/launcher_host.h"
#include "launcher/core/launcher_settings.h"
#include "runtime/core/export.h"

// One button of a platform profile.
struct LauncherButton {
  const char* name;
  int32_t id;
};

// A pad mode of a platform's player card.
struct LauncherPadMode {
  int32_t id;
  const char* label;
  int32_t buttons;
};

// The built-in description of one console, chosen by the host's platform
// name. The pages read the words after the file patterns.
struct LauncherPlatformProfile {
  const char* code;        // "psx", "snes", ...
  const char* name;        // upper-case platform name
  const char* binds_section;
  const char* media_noun;  // "Disc" or "ROM"
  const LauncherButton* buttons;
  int64_t button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;
  const LauncherPadMode* pad_modes;  // null: 1 "Analog", 2 "D-Pad"
  int32_t pad_mode_count;
  int32_t save_kind;       // 2: memory cards
  int32_t memcard_slots;
  uint32_t hotkey_mask;    // hotkeys 0..15 the hotkeys page shows
  int32_t key_slots;       // key bindings per button
  int32_t fixed_sample_rate;
  int32_t widescreen_cells;
  int32_t media_kind;      // 1: discs the host verifies; 0: cartridges hashed here
  int (*image_hook)(struct LauncherModel* model, ValethLauncherCDiscCheck* verdict,
                    const LauncherPlatformProfile* profile);
  int32_t page_word;
  const char* const* game_pages;      // null-terminated
  const char* const* settings_tabs;   // null-terminated
  const char* const* extra_panels;    // null-terminated
  const char* const* screen_kind_names;  // null: the built-in four
  int32_t screen_kind_count;
  const char* const* file_patterns;
  int32_t pattern_count;
  const char* filter_text;
  const char* const* renderer_pair;
  int32_t profile_flag;
  const char* brand_image;
  const char* brand_image_alt;
};

// The eleven built-in profiles, in matching order.
#define LAUNCHER_PROFILE_COUNT 11
const LauncherPlatformProfile* launcher_profiles(void);
// The profile whose name equals name in any letter case, or null.
const LauncherPlatformProfile* launcher_profile_by_name(const char* name);

#define LAUNCHER_LABEL 32
#define LAUNCHER_NET_SESSION_BYTES 236
#define LAUNCHER_VIEW_COUNT 10

enum {
  LAUNCHER_VIEW_DASHBOARD = 0,
  LAUNCHER_VIEW_SETTINGS = 1,
  LAUNCHER_VIEW_CONTROLLER = 2,
  LAUNCHER_VIEW_NETPLAY = 3,
  LAUNCHER_VIEW_MODS = 4,
  LAUNCHER_VIEW_ASSIST = 5,
  LAUNCHER_VIEW_CREDITS = 6,
  LAUNCHER_VIEW_LOBBY = 7,
  LAUNCHER_VIEW_NETPLAY_MODE = 8,
  LAUNCHER_VIEW_SIGN_IN = 9,
};

// The model's exit request: what ends the front-end loop.
enum {
  LAUNCHER_EXIT_NONE = 0,
  LAUNCHER_EXIT_PLAY = 1,
  LAUNCHER_EXIT_CLOSED = 2,
  LAUNCHER_EXIT_RELAUNCH = 3,
};

// A lobby server or advertised address of this machine, and its label.
struct LauncherNetAddress {
  char address[64];
  char label[64];
};

struct LauncherModel {
  // 1. Host copy: texts and flags.
  const char* title;        // "Unknown Game" when the host gives none
  const char* subtitle;     // "" when none
  const char* platform_name;
  uint8_t widescreen_capable;
  uint8_t has_msu1;
  uint64_t msu1_reserved;
  const char* msu1_patch_path;
  uint8_t has_sram_import;  // the host gives a battery save path
  const char* battery_save_path;
  uint8_t has_solar, has_integer_scale, has_hd_textures;
  ValethLauncherCFilePair password_files, password_files2;
  uint64_t password_extra;
  uint8_t has_light_gun;
  // Memory-card summaries of the two slots.
  uint16_t memcard_used_mask[2];
  uint8_t memcard_created[2];
  uint8_t memcard_formatted[2];
  uint8_t memcard_summary_ok[2];

  // 2. Host callbacks and user data.
  ValethLauncherDiscCheckFn disc_check;
  ValethLauncherSbiImportFn sbi_import;
  ValethLauncherMemcardSummaryFn memcard_summary;
  ValethLauncherBiosCheckFn bios_check;
  ValethLauncherSaveSelectionFn save_selection;
  ValethLauncherSaveDiscSetFn save_disc_set;
  void* save_selection_user;
  // The build-job block: copied only when the host's build jobs are
  // available, except the two optimisation jobs and their texts, which no
  // gate holds back. The text pairs are (running, done) texts; null or
  // empty means the launcher's own.
  struct {
    ValethLauncherPrepareFn prepare_disc;
    ValethLauncherCJobPair prepare_texts;
    int32_t rebuild_after_prepare;
    ValethLauncherCJobPair build_texts;
    ValethLauncherJobFn prepare_disc_progress;
    ValethLauncherJobFn rebuild;
    int32_t relaunch_after_build;
    int32_t mandatory_prepare;  // the setup wizard must prepare the disc
    ValethLauncherJobFn pgo_optimize;
    ValethLauncherCJobPair pgo_texts;
    ValethLauncherJobFn fmv_timing;
    ValethLauncherCJobPair fmv_texts;
    // The setup wizard's preparation step: its texts (null or empty: the
    // wizard's own), whether it works on the chosen disc (else it asks for
    // its own file), and whether finishing needs the disc's mount and
    // track layout accepted.
    const char* setup_step_name;
    const char* setup_step_help;
    const char* setup_step_button;
    uint8_t setup_prepare_uses_disc;
    uint8_t disc_mount_check;
    int32_t toolchain_step_offered;
    ValethLauncherToolchainPresentFn toolchain_present;
    ValethLauncherEnsureToolchainFn ensure_toolchain;
    ValethLauncherToolchainVersionFn toolchain_versions;
    ValethLauncherToolchainTextFn toolchain_status_text;
    int32_t setup_required;
  } jobs;

  // 3. Built-game state; the built-game path is also the relaunch path.
  uint8_t disc_prepared;
  char built_game_path[512];

  // 4. Box art and Transfer Pak ports (other consoles).
  const char* box_art_path;
  int32_t transfer_pak_ports;
  ValethLauncherTpakCheckFn tpak_check;
  ValethLauncherCTpakInfo tpak_info[4];
  uint8_t tpak_checked[4];

  // 5. Lists and flags of the host.
  const char* const* audio_devices;
  int64_t audio_device_count;
  const char* const* renderer_names;
  int32_t renderer_count;
  uint8_t reserved_flag2, mouse_available, gyro_offered, has_scaling_filter, has_affine_filter,
      has_frame_blend, has_run_ahead, has_shader_presets, netplay_enabled, setup_jobs_available;
  const void* netplay_ops;  // opaque: this host leaves it null
  const ValethLauncherCModProvider* mod_provider;
  const void* reserved_ptr[2];

  // 6. ROM patching.
  uint8_t rom_patch_supported;
  uint64_t rom_patch_reserved;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;

  // 7. View modes, hotkeys and the other host lists.
  const char* const* aspect_choices;  // the host's view-mode names
  int32_t aspect_choice_count;
  // Texts replacing the aspect row's "Aspect ratio" label and giving its
  // help; the host record has no fields for them, so they stay null.
  const char* aspect_label_text;
  const char* aspect_help_text;
  uint8_t host_view_flag;
  ValethLauncherCJobPair extra_pair;
  uint8_t has_adaptive_view;
  const char* const* display_layouts;
  int32_t display_layout_count;
  uint8_t assist_available;
  const void* assist_data;
  uint8_t virtual_stylus_offered;
  uint8_t hotkeys_offered;
  const char* const* assist_names;  // the host's shortcut names
  int32_t assist_count;             // 0..8
  const char* credits_text;
  // The identity page's note under the name; the host record has no field
  // for it, so it stays null.
  const char* identity_note;
  int32_t ff_speed_min, ff_speed_max;
  int32_t default_assist_keys[VALETH_LAUNCHER_HOTKEYS];
  int32_t default_assist_pads[VALETH_LAUNCHER_HOTKEYS];

  // 8. Players and the image expectations.
  int32_t game_players;  // 1..8, capped by the profile
  uint32_t expected_crc;
  uint32_t expected_crc_present;
  const uint8_t (*known_sha256)[32];
  uint64_t known_sha256_count;
  const char* const* known_sha1;
  uint64_t known_sha1_count;

  // 9. Row flags.
  uint8_t input_sources_offered;
  uint8_t pad_mode_selectable;
  int32_t fixed_pad_mode;  // 0..2
  uint8_t hide_bindings;   // the host's controller page flag
  uint32_t aspect_flags;
  uint8_t has_window_size, has_renderer, has_supersampling, has_antialiasing, has_texture_filter,
      has_sprite_filter, has_anisotropic, has_fmv_filter, has_screen_model, has_fps, has_spu_hq, has_rewind,
      has_vsync, has_skip_fmv, reserved_flag, has_fast_map_load, has_perspective_textures, has_dithering,
      has_bios_select, has_deadzone, page_flag;
  const void* page_data;
  const char* media_noun;  // "ROM" when the host gives none
  const char* const* language_names;
  int32_t language_count;

  // 10. The platform profile.
  const LauncherPlatformProfile* platform_info;

  // 11. The game image.
  uint8_t disc_loaded;  // an image is chosen
  char disc_path[513];
  char disc_file_name[128];  // "(none)" without an image
  char size_text[48];        // "--" when the image cannot be opened or is empty
  char image_sha1[41];       // of the last hashed cartridge image
  uint8_t crc_matched, sha256_matched, sha1_matched;
  char patched_rom_path[512];  // "" while no patched image is in force
  char patched_rom_sha1[41];
  char rom_patch_status[256];
  uint8_t msu1_prompt_pending, msu1_prompt_handled;

  // 12. The disc set.
  const ValethLauncherCDisc* discs;
  int32_t disc_count;     // 0..8
  int32_t disc_selected;  // -1 without a set
  char disc_paths[8][512];
  char disc_labels[8][32];

  // 13. The verdict on the current disc.
  ValethLauncherCDiscCheck verdict;

  // 14. The settings.
  ValethLauncherCSettings settings_block;

  // 15. The host's defaults.
  ValethLauncherCSettings default_settings;
  uint8_t defaults_available;

  // 16. View state.
  uint32_t view;       // 0..9
  uint32_t exit_code;  // LAUNCHER_EXIT_*
  int32_t capture_player;  // the controller page's player, 0..7
  uint8_t restore_pending, skip_confirm_pending;
  uint8_t pgo_confirm_pending, fmv_timing_confirm_pending;
  // The first-run setup wizard: shown while setup_requested is set; step 0
  // is the toolchain step, 1 the BIOS-and-disc step.
  uint8_t setup_requested;
  int32_t toolchain_step_done;
  uint8_t toolchain_auto_download;  // 1 at start
  uint8_t toolchain_ready, toolchain_update_known, toolchain_update_available, toolchain_update_skipped;
  char toolchain_installed[64];
  char toolchain_latest[64];
  char toolchain_zip_path[512];  // "" downloads the toolchain

  // 17. BIOS, job, netplay, capture and media state.
  // The verdict on the settings' BIOS and the switch-BIOS bookkeeping.
  uint8_t bios_ok;             // usable now
  uint8_t bios_warning;        // its CRC-32 differs from the reference image
  uint8_t bios_needs_rebuild;  // valid, but the build does not contain it
  uint8_t bios_invalid, use_openbios;
  char bios_status_text[256];
  uint8_t bios_confirm_pending;  // the switch-BIOS confirmation is open
  char bios_pending_path[512];   // the BIOS it asks about
  uint8_t bios_return_to_setup;  // a regeneration started from the wizard
  uint8_t bios_previous_saved;
  char bios_previous_path[512];  // the BIOS before an unbuilt one was tried
  uint8_t bios_play_prompt_pending;
  // The background job (see launcher_jobs.h).
  uint8_t job_running;
  float job_spinner;   // 0..1
  float job_progress;  // -1 while unknown
  char job_title[128];
  // The job's status line, also the setup wizard's notice.
  char setup_notice[256];
  // The last failure of a setup step: the image chooser's message, a job's
  // result message.
  char setup_error[256];
  char password_text[128];
  uint8_t lobby_connect_requested, lan_lobby, netplay_in_lobby;
  char host_port_text[16];
  char public_ip_text[64];
  char direct_host[64];
  char direct_port[16];
  char host_lobby_name[96];
  int32_t input_delay_frames, input_prediction_frames;
  int32_t lobby_max_players;
  char netplay_status[160];
  // The started session as the lobby service gave it, whole. PLAY hands
  // the game its first 232 bytes through the settings' netplay connection
  // fields; the settings block has no room for the last four.
  uint8_t netplay_session[LAUNCHER_NET_SESSION_BYTES];
  // The netplay views' state. The committed guest name is the settings'
  // player_name; the dialog edits a copy.
  char player_name_edit[64];
  char player_name_error[160];
  uint8_t player_name_open, player_name_prompted;
  char host_lobby_name_error[128];
  uint8_t host_lobby_name_rejected;
  // The lobby servers (candidate advertised addresses) and the chosen one.
  LauncherNetAddress local_addresses[8];
  int32_t local_address_count;  // 0..8
  char host_ip_text[64];        // "Unavailable" when none
  char preferred_ip[64];
  int32_t lobby_selected;  // the lobby list's row, -1 none
  uint8_t join_lobby_open, join_direct_open, host_lobby_open, network_settings_open, moderation_list_open;
  char join_password[64];
  char lobby_server_url[256];
  // The Host Lobby dialog: the password, the seats chosen, the rollback
  // choice sent with the lobby and why the disc cannot be used online.
  char host_lobby_password[64];
  int32_t host_max_players;
  uint8_t rollback_enabled;
  char netplay_disc_reason[160];
  char lobby_address[96];  // of a LAN or direct lobby
  int32_t net_mode;        // 1 LAN / Direct IP, 2 online
  uint8_t lobby_settings_open, lobby_mods_open;
  // The public address asked of the service once; the lobby's two flags
  // as the service last gave them.
  uint8_t public_ip_queried;
  uint8_t lobby_flag_a_value, lobby_flag_b_value;
  // The slot-1 memory card file was examined, and found usable.
  uint8_t memcard1_examined, memcard1_ok;
  uint8_t automatch_picker_open, match_found_shown;
  // The lobby match settings the host types instead of the automatic ones.
  uint8_t manual_input_delay, manual_input_prediction;
  // The chat input lines of the lobby and of the server, the sequence
  // number each log last scrolled to and whether its input takes the
  // keyboard focus next frame.
  char lobby_chat_edit[256], server_chat_edit[256];
  int32_t lobby_chat_seen, server_chat_seen;
  uint8_t lobby_chat_refocus, server_chat_refocus;
  // The Report Message dialog: the reported chat line and its sender, the
  // reason (a row of the reason table), the note and the error line.
  uint8_t report_open;
  char report_message_id[40];
  char report_sender_name[64];
  int32_t report_reason;
  char report_note[512];
  char report_error[160];
  // The secondary mods view shows the installed packages (else features).
  uint8_t mod_view_installed;
  // A note of the host under the ROM patch controls (null: none).
  const char* rom_patch_note;
  // The mods pages' status line: the last mod operation's result or error.
  char mod_status_text[256];
  // The provider index of the feature selected on the mods pages.
  int32_t mod_selected_feature;
  // The plain mods pages' search text, and the provider index of the
  // package the installed-packages page shows.
  char mod_search_text[96];
  int32_t mod_selected_package;
  // The running capture.
  uint8_t capture_active;
  int32_t capture_button;
  int32_t capture_slot;
  uint8_t capture_is_pad, capture_map_all, capture_map_all_pad;
  int32_t capture_map_all_step;
  uint8_t capture_mouse_ok;
  uint8_t camera_capture_active;
  int32_t camera_capture_action;
  uint8_t capture_assist;
  uint8_t hk_capture_active;
  int32_t hk_capture_index;
  uint8_t capture_wait_release;
  uint8_t gyro_enabled;
  // The input sources of the players that live only in the model.
  char pad_name[VALETH_LAUNCHER_PLAYERS][64];
  uint32_t pad_instance[VALETH_LAUNCHER_PLAYERS];

  // 18. Button labels of the bind store.
  char key_labels[VALETH_LAUNCHER_PLAYERS][VALETH_LAUNCHER_BUTTONS][LAUNCHER_LABEL];
  char key_alt_labels[VALETH_LAUNCHER_PLAYERS][VALETH_LAUNCHER_BUTTONS][LAUNCHER_LABEL];
  char pad_labels[VALETH_LAUNCHER_PLAYERS][VALETH_LAUNCHER_BUTTONS][LAUNCHER_LABEL];
  char camera_labels[12][LAUNCHER_LABEL];
  char hotkey_labels[16][LAUNCHER_LABEL];
  // The NES light gun: the mouse aims and fires, a crosshair is drawn.
  uint8_t zapper_mouse, zapper_crosshair;
  char device_slots[VALETH_LAUNCHER_PLAYERS][LAUNCHER_LABEL];
};

// True when the model runs the PlayStation platform (null-safe).
inline bool launcher_model_is_psx(const LauncherModel* m) {
  return m && m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, "psx") == 0;
}
// A player number clamped to the launcher's players.
inline int launcher_player_slot(int player) {
  return player < 0 ? 0 : player >= VALETH_LAUNCHER_PLAYERS ? VALETH_LAUNCHER_PLAYERS - 1 : player;
}

// Builds the model; settings, host and initial_image may be null.
PSX_API void launcher_model_init(LauncherModel* model, const ValethLauncherCSettings* settings,
                                 const ValethLauncherCHost* host, const char* initial_image);
// Copies the model's settings into settings (nothing for null); marks the
// block's disc-picked flag from the image-chosen flag.
PSX_API void launcher_model_commit(const LauncherModel* model, ValethLauncherCSettings* settings);
// Views above 9 are ignored; leaving the netplay view clears the lobby
// connection request.
PSX_API void launcher_model_set_view(LauncherModel* model, int view);
// The controller view for player (clamped to 0..7).
PSX_API void launcher_model_open_config(LauncherModel* model, int player);
PSX_API int launcher_model_can_restore_defaults(const LauncherModel* model);
PSX_API void launcher_model_request_restore_defaults(LauncherModel* model);
PSX_API void launcher_model_restore_defaults(LauncherModel* model);
PSX_API void launcher_model_cancel_restore_defaults(LauncherModel* model);
// "Dashboard", "Settings", ... for 0..7; "?" otherwise.
PSX_API const char* launcher_view_name(int index);
