// The BIOS state of the launcher model and the gates of the setup wizard
// and of PLAY. Next to the player's BIOS choice (the settings' BIOS path,
// empty for the default BIOS) the model keeps the host check's verdict on
// it: usable, a CRC-32 other than the reference image's, a valid image the
// build does not contain (usable only after a regeneration), and one status
// line. A request for a BIOS that needs a regeneration opens a confirmation
// outside the setup wizard; without the host's build jobs, accepting it
// keeps the BIOS in force. Front-end thread only; a null model does
// nothing and answers 0.
#pragma once

#include "launcher/core/launcher_model.h"

// Asks the host's check about the settings' BIOS and keeps the verdict.
PSX_API void launcher_model_refresh_bios_status(LauncherModel* model);
// Sets the BIOS without a check (resolved to an absolute path), refreshes
// and saves the selection; the selection save's result.
PSX_API int launcher_model_set_bios_path(LauncherModel* model, const char* path);
// The player's BIOS choice; null or "" asks for the default BIOS.
PSX_API void launcher_model_request_bios_path(LauncherModel* model, const char* path);
PSX_API void launcher_model_bios_confirm_accept(LauncherModel* model);
PSX_API void launcher_model_bios_confirm_cancel(LauncherModel* model);
// 1 when a chosen BIOS that is not usable (or not built) stops PLAY of an
// image that could otherwise start; the default BIOS never does.
PSX_API int launcher_model_bios_blocks_play(const LauncherModel* model);
// The prompt PLAY opens when launcher_model_bios_blocks_play is 1.
PSX_API void launcher_model_bios_play_prompt(LauncherModel* model);
PSX_API void launcher_model_bios_play_use_openbios(LauncherModel* model);
PSX_API void launcher_model_bios_play_cancel(LauncherModel* model);
PSX_API void launcher_model_bios_play_generate(LauncherModel* model);
PSX_API int launcher_model_setup_media_confirm_only(const LauncherModel* model);
PSX_API int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
// Why a regeneration for the chosen BIOS cannot start; null when it can
// (or none is needed).
PSX_API const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
PSX_API int launcher_model_can_start_bios_regen(const LauncherModel* model);
PSX_API void launcher_model_setup_start_bios_regen(LauncherModel* model);
PSX_API int launcher_model_can_finish_setup(const LauncherModel* model);
// 1 when the host asks the setup for the disc's mount check, the platform
// verifies discs and the disc check did not find the chosen disc's volume
// or did not accept its track layout (its ISO header and netplay-ready
// values); finishing the setup waits for it.
PSX_API int launcher_model_disc_mount_refused(const LauncherModel* model);
PSX_API void launcher_model_finish_setup(LauncherModel* model);
// 1 when PLAY may start the chosen image with the chosen BIOS.
PSX_API int launcher_model_can_launch(const LauncherModel* model);
// 1 when the disc may be used for netplay (never in this build's host).
PSX_API int launcher_model_netplay_disc_ok(const LauncherModel* model);

// Puts the BIOS in force before an unbuilt one was tried back, when one
// was saved (used by the background jobs).
PSX_API void launcher_model_bios_restore_previous(LauncherModel* model);
// Forgets the saved previous BIOS, keeping the new one.
PSX_API void launcher_model_bios_drop_previous(LauncherModel* model, int save);
