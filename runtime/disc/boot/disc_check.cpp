// The host's disc check and disc prompt (see disc_check.h).
#include "runtime/disc/boot/disc_check.h"

#include <cstdio>
#include <system_error>

#include "host/startup/settings/paths.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/disc_identity.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/boot/path_files.h"
#include "runtime/disc/boot/sbi_setup.h"

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The image a candidate mounts as. A cue sheet mounted as its raw image
// loses its audio tracks: the player is told.
fs::path resolved(const fs::path& candidate) {
  const DiscPathResolution r = resolve_disc_path(candidate);
  if (r.raw_fallback) boot_media_report("Disc Image Warning", r.message);
  return r.image;
}

// The candidate as resolved, when it names an existing entry and passes the check.
fs::path accept(const fs::path& candidate, const std::string& expected_id) {
  const fs::path image = resolved(candidate);
  if (!entry_exists(image) || !psx_check_disc_image(image, expected_id)) return {};
  return image;
}

void print_prompt(const std::string& expected_id) {
  const std::string name = boot_media_display_name();
  std::string body = "Step 2 of 2 \u2014 game disc image\n\nIn the next window, select your " + name;
  if (!expected_id.empty()) body += " (" + expected_id + ")";
  body +=
      " disc image ripped from your own disc.\n\n"
      "Accepted formats: .cue (preferred, with its .bin next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n"
      "(This is NOT the BIOS \u2014 the BIOS was already chosen.)";
  boot_media_report((name + " \u2014 game disc image needed").c_str(), body);

  const std::string picker = name + " \u2014 Step 2 of 2: select " + name +
                             " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  boot_media_report_no_picker(picker, "--disc");
}

}  // namespace

bool psx_check_disc_image(const fs::path& image, const std::string& default_id) {
  const std::string expected = psx_disc_serial_for_path(image, default_id);
  DiscIdentity id = identify_disc(image, expected, 0, false, false, nullptr);
  const bool serial_ok = !id.expected_serial_given || id.serial_match;
  if (id.readable && id.iso_header && !serial_ok && id.message.empty()) {
    id.message = "The disc header is readable, but it does not contain the expected game ID " +
                 ascii_upper(expected) + " in the early disc metadata.";
  }
  // A file that is missing, or cannot be read at all, is not found; one that
  // is there but that the drive could not mount says why.
  const bool chd = path_has_extension_ci(image, ".chd");
  if (!entry_exists(image) || (!id.readable && !chd)) {
    boot_media_report("Disc Image Not Found", id.message + "\n\nSelected path:\n" + image.string());
    return false;
  }
  if (!id.toc_opened) {
    boot_media_report("Disc Could Not Be Mounted", id.mount_error + ".\n\nSelected path:\n" + image.string());
    return false;
  }
  if (!id.iso_header || !serial_ok) {
    boot_media_report("Disc Image Warning",
                      id.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run "
                                   "it anyway.");
  }
  const SbiCheckResult sbi = sbi_revision_check(resolve_disc_path(image));
  if (!sbi.ok) boot_media_report("SBI file required", sbi.message);
  return sbi.ok;
}

fs::path psx_prompt_disc_image(const fs::path& configured_disc, const char* command_line_disc,
                               const std::string& expected_id, const char* program_path) {
  if (command_line_disc && *command_line_disc) {
    // Named on purpose: a missing file is reported by the check itself.
    const fs::path image = resolved(command_line_disc);
    return psx_check_disc_image(image, expected_id) ? image : fs::path();
  }
  if (!configured_disc.empty()) {
    fs::path candidate = configured_disc;
    if (!candidate.has_root_directory()) {
      if (fs::path found = psx_resolve_user_path(candidate, program_path); !found.empty()) candidate = found;
    }
    if (fs::path image = accept(candidate, expected_id); !image.empty()) return image;
  }
  if (fs::path remembered = psx_read_path_cfg(program_path, "disc.cfg"); !remembered.empty()) {
    if (fs::path image = accept(remembered, expected_id); !image.empty()) return image;
  }
  print_prompt(expected_id);
  return {};
}
