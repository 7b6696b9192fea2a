// Memory cards and the other media extras of the launcher model: the
// multitap, Transfer Pak cartridges, battery saves, MSU-1, the solar sensor,
// integer scaling, HD packs, the light gun, the virtual stylus, the audio
// device and the game password. Every setter does nothing when the host
// does not offer its feature; slots and ports are 0-based and an index out
// of range does nothing (or reads 0).
#pragma once

#include "launcher/core/launcher_model.h"

// Memory cards (slots 0 and 1).
// Stores the card path (null: empty) and summarises the card through the
// host's callback.
PSX_API void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
// The used-block mask of a slot (bit n: block n + 1 in use).
PSX_API uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
PSX_API void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// Writes a freshly formatted card at path and takes it for the slot; a card
// that cannot be written leaves the slot as it was.
PSX_API void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);

// The multitap of the PlayStation (more than two players).
PSX_API int launcher_model_multitap_available(const LauncherModel* model);
PSX_API int launcher_model_multitap_enabled(const LauncherModel* model);
// Flips the multitap and keeps the controller page's player visible.
PSX_API void launcher_model_toggle_multitap(LauncherModel* model);
// The players the controller pages show: 2 on a PlayStation without the
// multitap, else the maximum (1..8); 1 without a model.
PSX_API int launcher_model_visible_player_count(const LauncherModel* model);
PSX_API int launcher_model_multitap_analog_available(const LauncherModel* model);
PSX_API int launcher_model_multitap_analog_enabled(const LauncherModel* model);
PSX_API void launcher_model_toggle_multitap_analog(LauncherModel* model);

PSX_API int launcher_model_virtual_stylus_available(const LauncherModel* model);
PSX_API int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
PSX_API void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// Transfer Pak ports (below the host's port count).
PSX_API void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
PSX_API void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
PSX_API void launcher_model_clear_tpak(LauncherModel* model, int port);
PSX_API int launcher_model_tpak_enabled(const LauncherModel* model, int port);
PSX_API void launcher_model_toggle_tpak(LauncherModel* model, int port);
// Asks the host about the cartridges of ports 0..ports-1 again; a port
// without a cartridge or an answer keeps no record.
void launcher_media_check_tpaks(LauncherModel* model, int ports);

PSX_API void launcher_model_set_audio_device(LauncherModel* model, const char* name);
// The device name, or "(system default)".
PSX_API const char* launcher_model_audio_device_label(const LauncherModel* model);

// The host's battery save: an import or a clear keeps the old file as
// "<save>.bak" first.
PSX_API void launcher_model_import_sram(LauncherModel* model, const char* path);
PSX_API void launcher_model_clear_sram(LauncherModel* model);

PSX_API void launcher_model_toggle_msu1(LauncherModel* model);
PSX_API void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
PSX_API void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
PSX_API void launcher_model_set_solar_country(LauncherModel* model, const char* text);
PSX_API void launcher_model_set_solar_source(LauncherModel* model, int value);
PSX_API void launcher_model_set_solar_manual_step(LauncherModel* model, int value);
PSX_API void launcher_model_set_solar_full_sun(LauncherModel* model, int value);
PSX_API void launcher_model_toggle_integer_scale(LauncherModel* model);
PSX_API void launcher_model_toggle_hdpack(LauncherModel* model);
PSX_API void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);

// The light gun: mouse aim and crosshair, stored in the NES key file.
PSX_API void launcher_model_toggle_zapper_mouse(LauncherModel* model);
PSX_API void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// The game password (see launcher_password.cpp). The host's first file
// pair names the text file (path) and its label (path2); the second the
// binary file (path) with its size (value), its label (path2) and the
// record's offset (value2).
// Reads the password again from the host's files.
PSX_API void launcher_model_password_reload(LauncherModel* model);
// Writes text as the new password, then reads it back; a binary file takes
// only twelve digits 1..8.
PSX_API void launcher_model_password_commit(LauncherModel* model, const char* text);

// Writes an empty formatted memory card at path: 0 when written, -1
// otherwise.
PSX_API int valethui_memcard_format_file(const char* path);
