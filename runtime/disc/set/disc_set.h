// The disc set: the process-wide list of a game's disc images, one slot per
// disc, with the number of the disc in the emulated drive. Built at start-up
// from the game configuration and disc.cfg, used to change discs while the game
// runs (psx_disc_swap, exported by name for native modules and compiled code),
// and to look up per disc the expected boot serial and netplay expectation by
// the image's file stem. Main (guest) thread only; no locks.
#pragma once

#include <stddef.h>

#include "runtime/core/export.h"

PSX_API int psx_disc_count(void);
PSX_API int psx_disc_mounted(void);
// The path of disc n (1-based); valid until the next call. "" when out of range.
PSX_API const char* psx_disc_path(int n);
// 1 when disc n is now in the drive; 0 when refused, with the reason in message.
PSX_API int psx_disc_swap(int n, char* message, size_t message_size);
// Which of the game's discs (0-based) an image is, by its boot serial; -1
// for a null or empty path, a game with fewer than two serials (the file is
// not opened then) or an image that names none of them.
PSX_API int psx_disc_index_for_path(const char* path);

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/image/disc_identity.h"

namespace CorvaneV4 {

// What start-up hands over from the game configuration.
struct DiscSetConfig {
  std::vector<std::filesystem::path> discs;  // `discs`, or the single `disc`, resolved
  std::vector<std::string> disc_serials;
  std::vector<std::string> required_disc_fps;  // [netplay], one per disc
  NetplayDiscExpect netplay;                   // [netplay] disc expectation
};

// Builds the set. disc_cfg: the lines of disc.cfg, used when there are two or
// more slots (line k names disc k+1 unless identification places it elsewhere).
void disc_set_build(const DiscSetConfig& config, const std::vector<std::filesystem::path>& disc_cfg);
// Replaces the slots with the game's disc list as start-up settled it (the
// settings and the launcher may have placed images since the set was built),
// keeping the serials. A game with two or more serials keeps one slot each.
void disc_set_refresh(const std::vector<std::filesystem::path>& discs);
// The default disc offered for this run: the first slot; empty when none.
std::filesystem::path disc_set_default_disc();
// Settles the disc in the drive once the run's image is chosen. start_disc is
// the remembered or launcher-selected number (clamped to the slots; below 1
// means disc 1). Returns the slot whose disc.cfg line is to be rewritten with
// the chosen path, or -1.
int disc_set_choose(const std::filesystem::path& chosen, int start_disc);
// The slot of an image among the configured serials by its boot serial; -1
// when the game has fewer than two serials or nothing matches.
int disc_set_index_for_path(const std::filesystem::path& image);

std::string psx_disc_serial_for_path(const std::filesystem::path& image, const std::string& default_serial);
NetplayDiscExpect psx_netplay_disc_expect_for_path(const std::filesystem::path& image);

// The calls a disc change makes into the rest of the runtime. Start-up runs
// with the real ones; a table can stand in for them.
struct DiscSetServices {
  int (*netplay_active)();
  bool (*mod_commit)(const std::filesystem::path& image, std::string* error);
  const std::filesystem::path& (*mod_effective_disc_path)();
  int (*cdrom_swap_disc)(const char* image);
  void (*savestate_set_disc_scope)(int disc);
  void (*osd_push)(const char* text, int duration_ms);
};
// Null restores the real services.
void disc_set_set_services(const DiscSetServices* services);

}  // namespace CorvaneV4
#endif
