// The launcher's BIOS check (see launcher_checks.h). It keeps no state:
// every call reads the picked file again. Its verdict names the retail image
// the build supports, SCPH-1001, and compares the file with that image's
// CRC-32 as the registry records it; a build without that image knows no
// retail checksum, so no file is "CRC OK" there. Acceptance is decided by the
// registry alone: the bundled image is accepted while its message tells the
// CRC difference from the retail one.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/util/checksum.h"
#include "runtime/disc/bios/bios_resolve.h"
#include "runtime/disc/bios/bios_verify.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/launcher_checks.h"

namespace {

constexpr int64_t kBiosSize = 524288;
constexpr const char* kRetailModel = "SCPH-1001";
constexpr const char* kRetailFile = "SCPH1001.BIN";

__attribute__((format(printf, 2, 3))) void say(ValethLauncherCBiosCheck* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(out->message, sizeof out->message, format, args);
  va_end(args);
}

void judge_no_choice(ValethLauncherCBiosCheck* out) {
  if (!CorvaneV4::boot_media_facts().prefers_openbios) {
    say(out, "PlayStation BIOS required (%s).", kRetailFile);
  } else if (psx_bios_bundled().backend) {
    out->ok = 1;
    say(out, "Using bundled OpenBIOS.");
  } else if (psx_bios_registry_count == 0) {
    out->ok = 1;
    say(out, "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ after rebuild.",
        kRetailFile);
  } else {
    say(out, "PlayStation BIOS required (%s).", kRetailFile);
  }
}

}  // namespace

int psx_launcher_bios_check(const char* bios_path, ValethLauncherCBiosCheck* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!bios_path || !*bios_path) {
    judge_no_choice(out);
    return 1;
  }
  std::string path = psx_resolve_bios_selection(bios_path, CorvaneV4::boot_media_facts().program_path.c_str());
  if (path.empty()) path = bios_path;

  std::vector<uint8_t> bytes;
  {
    CorvaneV4::BiosFile file(path.c_str());
    if (!file.is_open()) {
      say(out, "BIOS file not found.");
      return 1;
    }
    if (file.size() != kBiosSize) {
      say(out, "BIOS must be exactly %lld bytes (got %lld). Use %s.", static_cast<long long>(kBiosSize),
          static_cast<long long>(file.size()), kRetailFile);
      return 1;
    }
    if (!file.read_all(bytes)) {
      say(out, "Failed to read BIOS file.");
      return 1;
    }
  }
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  const PsxBiosBackend* retail = psx_bios_find(kRetailModel);
  const uint32_t retail_crc = retail ? retail->image->crc32 : 0;
  if (retail && crc == retail_crc) {
    say(out, "%s (CRC OK).", kRetailFile);
  } else {
    out->crc_mismatch = 1;
    say(out, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, kRetailModel, retail_crc);
  }
  if (psx_bios_registry_count == 0) {
    out->ok = 1;  // a build without compiled-in images takes any 512 KiB file
    return 1;
  }
  if (psx_bios_identify_file(path.c_str(), nullptr, nullptr)) {
    out->ok = 1;
  } else {
    out->needs_regen = 1;
    say(out, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
  }
  return 1;
}
