// The stand-in BIOS registry (see bios_registry_double.h). The images' CRCs
// are those of the ROM bytes of bios_roms.cpp.
#include "bios_registry_double.h"

#include "runtime/core/util/checksum.h"

namespace bios_double {
namespace {

PsxBiosImage image(const std::vector<uint8_t>& rom, const char* id, int32_t bundled) {
  PsxBiosImage i{};
  i.size = uint32_t(rom.size());
  i.crc32 = crc32_compute(rom.data(), rom.size());
  i.image_id = id;
  i.bundled = bundled;
  return i;
}

// Each image is built on first use, so the order of static initialisation
// does not matter.
const PsxBiosImage& open_image() {
  static const PsxBiosImage i = image(open_rom(), "OPENBIOS", 1);
  return i;
}
const PsxBiosImage& retail_image() {
  static const PsxBiosImage i = image(retail_rom(), "SCPH-1001", 0);
  return i;
}

const PsxBiosBackend no_image_backend = {nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0};

}  // namespace

const PsxBiosBackend open_backend = {&open_image(), nullptr, nullptr, nullptr, 0, nullptr, 0};
const PsxBiosBackend retail_backend = {&retail_image(), nullptr, nullptr, nullptr, 0, nullptr, 0};

}  // namespace bios_double

// C linkage and visibility come from the header.
const PsxBiosBackend* const psx_bios_registry[] = {
    nullptr, &bios_double::no_image_backend, &bios_double::open_backend, &bios_double::retail_backend};
const uint32_t psx_bios_registry_count = 4;
