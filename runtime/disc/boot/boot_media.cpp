// Boot-media facts and reports (see boot_media.h).
#include "runtime/disc/boot/boot_media.h"

#include <cstdio>

namespace CorvaneV4 {
namespace {

struct BootMediaState {
  BootMediaFacts facts;
  LobbyDiscFingerprint lobby;
};

BootMediaState s_boot;

}  // namespace

// Copies the whole record and leaves the lobby fingerprint alone. References from boot_media_facts
// stay valid and show the new values, but c_str pointers taken from the old strings may not
// survive the assignment.
void boot_media_set_facts(const BootMediaFacts& facts) { s_boot.facts = facts; }

const BootMediaFacts& boot_media_facts() { return s_boot.facts; }

std::string boot_media_display_name() {
  return s_boot.facts.game_name.empty() ? std::string("Corvane") : s_boot.facts.game_name;
}

// Hands out the stored record itself, so a caller's write is what later calls see.
LobbyDiscFingerprint& boot_media_lobby_fingerprint() { return s_boot.lobby; }

void boot_media_report(const char* heading, const std::string& text) {
  // The text is an argument, not the format, so a percent sign in a path prints literally.
  std::fprintf(stderr, "%s: %s\n", heading, text.c_str());
}

void boot_media_report_no_picker(const std::string& picker_title, const char* option) {
  // Until boot_media_set_facts has run, headless is false and the file-picker wording is used.
  if (s_boot.facts.headless) {
    std::fprintf(stderr,
                 "corvane: headless \u2014 cannot prompt for '%s'.\n"
                 "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                 picker_title.c_str(), option);
  } else {
    std::fprintf(stderr,
                 "corvane: no graphical file picker on this platform \u2014 '%s'\n"
                 "  must be supplied on the command line:  %s <path>\n"
                 "  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc /path/to/game.cue\n"
                 "  (or set the path in game.toml). See the game's README, \"Building From Source\".\n",
                 picker_title.c_str(), option);
  }
}

}  // namespace CorvaneV4
