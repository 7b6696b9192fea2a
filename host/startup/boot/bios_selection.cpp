// BIOS selection (see bios_selection.h). Explanations go to standard error
// as one "title: text" message.
//
// The shipped image is looked for at its place, "bios/openbios.bin" beside
// the program, or at the BIOS text given when nothing else could be meant
// (no image may be supplied by the player); it is taken only when its size
// and CRC-32 are the shipped image's.
#include "host/startup/boot/bios_selection.h"

#include <filesystem>
#include <system_error>

#include "host/startup/boot/bios_accepted.h"
#include "host/startup/settings/paths.h"
#include "runtime/core/bios_registry.h"
#include "runtime/disc/bios/bios_resolve.h"
#include "runtime/disc/bios/bios_verify.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/path_files.h"

namespace fs = std::filesystem;
using CorvaneV4::boot_media_report;

namespace {

constexpr const char* kSetupHostTitle = "Setup host \u2014 finish Generate & rebuild";
constexpr const char* kSetupHostText =
    "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
    "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut again "
    "\u2014 it starts the game from build-release/ (where bios/, mods/, and settings live).\n\n"
    "Or run build-release/<game>.exe directly.";
constexpr const char* kShippedDefault = "bios/openbios.bin";
constexpr const char* kUsualFileName = "SCPH1001.BIN";

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

std::string shipped_image(const HostBiosRequest& r, const PsxBiosBackend* shipped, bool take_given) {
  const std::string configured = take_given && r.given ? r.value : std::string();
  const fs::path file =
      psx_resolve_bios_selection(configured.empty() ? kShippedDefault : configured.c_str(), r.program_path);
  if (file_exists(file) && psx_bios_identify_file(file.c_str(), nullptr, nullptr) == shipped && psx_bios_activate(shipped))
    return file.string();
  const char* name = shipped->image->image_id ? shipped->image->image_id : "";
  // A path found nowhere comes back as given: the place it was expected is
  // beside the program.
  const fs::path tried = file.is_relative() ? psx_executable_dir(r.program_path) / file : file;
  boot_media_report("Bundled BIOS Missing",
                    std::string("This build ships its own BIOS (") + name +
                        "), but the bundled image is missing or does not match.\n\nExpected at:\n" + tried.string() +
                        "\n\nReinstall or rebuild.");
  return {};
}

void prompt() {
  const std::string game = CorvaneV4::boot_media_display_name();
  const std::string accepted = psx_bios_accepted_list();
  boot_media_report((game + " \u2014 PlayStation BIOS needed").c_str(),
                    game +
                        " requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 PlayStation BIOS\n\nIn the next window, "
                        "select your PlayStation BIOS dump. This build requires the exact image it was compiled "
                        "from: " +
                        accepted + ". Usually named " + kUsualFileName +
                        " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is "
                        "NOT the game disc \u2014 that is asked for next.)");
  CorvaneV4::boot_media_report_no_picker(game + " \u2014 Step 1 of 2: select PlayStation BIOS (" + accepted + ")",
                                         "--bios");
}

}  // namespace

std::string host_select_bios_file(const HostBiosRequest& r) {
  if (psx_bios_registry_count == 0) {
    boot_media_report(kSetupHostTitle, kSetupHostText);
    return {};
  }
  const PsxBiosBackend* shipped = psx_bios_bundled().backend;
  const bool shipped_allowed = r.prefer_builtin && shipped && shipped->image;
  if (!psx_bios_has_selectable() && shipped_allowed) return shipped_image(r, shipped, true);

  fs::path candidate;
  if (r.given && !r.value.empty()) candidate = psx_resolve_bios_selection(r.value.c_str(), r.program_path);
  else candidate = psx_read_path_cfg(r.program_path, "bios.cfg");
  if (file_exists(candidate)) {
    if (psx_bios_verify_and_activate(candidate.c_str())) return candidate.string();
    return shipped_allowed ? shipped_image(r, shipped, false) : std::string();
  }
  if (shipped_allowed) return shipped_image(r, shipped, false);
  prompt();
  return {};
}
