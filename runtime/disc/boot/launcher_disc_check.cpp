// The launcher's disc verdict (see launcher_checks.h): the host's own
// identification and SBI revision check, reported into the launcher's record.
// The launcher may repeat the check for every change of the picked path, so
// the SBI explanation goes to standard error only once per distinct text.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/image/disc_identity.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/boot/launcher_checks.h"
#include "runtime/disc/boot/sbi_setup.h"

using namespace CorvaneV4;

namespace {

// The SBI explanation printed last; cleared by a check that passes.
std::string s_last_sbi_report;

template <size_t N>
void copy_cut(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

int psx_launcher_disc_check(const char* image_path, ValethLauncherCDiscCheck* out, const LauncherPlatformProfile*,
                            int) {
  if (!image_path || !*image_path || !out) return 0;
  std::memset(out, 0, sizeof *out);
  const BootMediaFacts& facts = boot_media_facts();
  const std::string expected = psx_disc_serial_for_path(image_path, facts.game_id);
  const DiscIdentity id =
      identify_disc(image_path, expected, facts.disc_crc, facts.has_disc_crc, facts.has_disc_crc, nullptr);

  copy_cut(out->serial, id.boot_serial.empty() ? expected : id.boot_serial);
  copy_cut(out->region, id.region);
  out->iso_header = id.iso_header ? 1 : 0;
  out->netplay_match = 1;
  boot_media_lobby_fingerprint() = LobbyDiscFingerprint{};

  if (!id.readable || !id.iso_header || (id.expected_serial_given && !id.serial_match))
    out->verdict = VALETH_DISC_FAILED;
  else if (id.crc_check_requested && id.crc_computed && !id.crc_match)
    out->verdict = VALETH_DISC_VERIFIED_WITH_WARNINGS;
  else
    out->verdict = VALETH_DISC_VERIFIED;

  const SbiCheckResult sbi = sbi_revision_check(resolve_disc_path(image_path));
  out->sbi_status = !sbi.required ? VALETH_SBI_NOT_NEEDED : sbi.ok ? VALETH_SBI_NEEDED_MATCHING
                                                                   : VALETH_SBI_NEEDED_FAILING;
  if (sbi.ok) {
    s_last_sbi_report.clear();
  } else {
    out->verdict = VALETH_DISC_FAILED;
    if (sbi.message != s_last_sbi_report) {
      boot_media_report("SBI file required", sbi.message);
      s_last_sbi_report = sbi.message;
    }
  }
  return 1;
}
