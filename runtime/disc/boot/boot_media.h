// What the boot-media checks know about the run: the facts start-up hands
// over once game.toml is read (the program path, the game's name, id and disc
// checksum, whether it prefers the bundled BIOS, whether the run is
// headless), the disc fingerprint the host remembers for the netplay lobby,
// and the one way those checks report a problem at start-up: a heading and a
// text on standard error. Main thread only; set before the launcher runs.
#pragma once

#include <cstdint>
#include <string>

namespace CorvaneV4 {

struct BootMediaFacts {
  std::string program_path;      // argv[0] as given; empty when there was none
  std::string game_name;         // game.toml `name`; empty when not configured
  std::string game_id;           // game.toml `id`: the disc serial expected by default
  bool has_disc_crc = false;     // game.toml `disc_crc` is configured ...
  uint32_t disc_crc = 0;         // ... with this CRC-32 of the disc image
  bool prefers_openbios = true;  // game.toml [runtime] openbios
  bool headless = false;         // no window: nothing can be picked interactively
};

// Replaces the facts; until the first call they are the defaults above.
void boot_media_set_facts(const BootMediaFacts& facts);
const BootMediaFacts& boot_media_facts();

// The game's name for messages: game.toml's, else "Corvane".
std::string boot_media_display_name();

// The disc fingerprint the host remembers for the netplay lobby. A new pick
// in the launcher forgets it, since the picked disc may be another one.
struct LobbyDiscFingerprint {
  std::string toc_sha256;
  bool valid = false;
};
LobbyDiscFingerprint& boot_media_lobby_fingerprint();

// Prints "heading: text" as one message on standard error.
void boot_media_report(const char* heading, const std::string& text);

// The host has no file picker: tells on standard error that what the picker
// titled picker_title must come from the command-line option (the headless
// form when the run is headless).
void boot_media_report_no_picker(const std::string& picker_title, const char* option);

}  // namespace CorvaneV4
