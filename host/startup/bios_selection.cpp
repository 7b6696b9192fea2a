// BIOS selection (see bios_selection.h). Explanations go to standard error
// as one "title: text" message.
#include "host/startup/bios_selection.h"

#include <cstdio>

#include "runtime/core/bios_registry.h"

namespace {

constexpr const char* kSetupHostTitle = "Setup host \u2014 finish Generate & rebuild";
constexpr const char* kSetupHostText =
    "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
    "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut again "
    "\u2014 it starts the game from build-release/ (where bios/, mods/, and settings live).\n\n"
    "Or run build-release/<game>.exe directly.";

}  // namespace

std::string host_select_bios_file() {
  // An empty registry means the program carries no BIOS or game code.
  if (psx_bios_registry_count == 0) std::fprintf(stderr, "%s: %s\n", kSetupHostTitle, kSetupHostText);
  return {};
}
