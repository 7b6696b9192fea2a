// Boot-media facts and reports (see boot_media.h).
#include "runtime/disc/boot_media.h"

#include <cstdio>

namespace CorvaneV4 {
namespace {

// Holds one process-wide record of boot facts and the lobby fingerprint. boot_media_set_facts
// copies into it, while boot_media_facts returns a reference to the stored object, so a later set
// shows through references already held.
struct BootMediaState {
  BootMediaFacts facts;
  LobbyDiscFingerprint lobby;
};

BootMediaState s_boot;

}  // namespace

void boot_media_set_facts(const BootMediaFacts& facts) { s_boot.facts = facts; }

const BootMediaFacts& boot_media_facts() { return s_boot.facts; }

std::string boot_media_display_name() {
  return s_boot.facts.game_name.empty() ? std::string("Corvane") : s_boot.facts.game_name;
}

LobbyDiscFingerprint& boot_media_lobby_fingerprint() { return s_boot.lobby; }

void boot_media_report(const char* heading, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", heading, text.c_str());
}

}  // namespace CorvaneV4
