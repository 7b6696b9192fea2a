// Fuzz targets of the patch appliers: the input is a source image and a
// patch (the source's length in its first 4 bytes, little-endian, then the
// source, then the patch). FUZZ_APPLIER names the applier; every successful
// apply must hold the appliers' invariants: an IPS output is never shorter
// than its source, a BPS output has the CRC-32 its footer names, and no
// output passes the size limit.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/core/patching/launcher_checksums.h"
#include "launcher/core/patching/rom_patch.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t source_size = le32(data);
  if (source_size > size - 4) source_size = size - 4;
  const uint8_t* source = data + 4;
  const uint8_t* patch = source + source_size;
  const size_t patch_size = size - 4 - source_size;
  // Copies of the inputs, to see that the applier leaves them alone.
  uint8_t* source_copy = static_cast<uint8_t*>(malloc(source_size + 1));
  uint8_t* patch_copy = static_cast<uint8_t*>(malloc(patch_size + 1));
  memcpy(source_copy, source, source_size);
  memcpy(patch_copy, patch, patch_size);

  uint8_t* out = nullptr;
  size_t out_size = 0;
  const int ok = FUZZ_APPLIER(source_copy, source_size, patch_copy, patch_size, &out, &out_size);
  if (memcmp(source_copy, source, source_size) != 0 || memcmp(patch_copy, patch, patch_size) != 0) abort();
  if (ok) {
    if (!out || out_size > ROM_PATCH_MAX_OUTPUT) abort();
    if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS) {
      if (valethui_crc32_compute(out, out_size) != le32(patch + patch_size - 8)) abort();
    } else if (out_size < source_size) {
      abort();
    }
    free(out);
  }
  free(source_copy);
  free(patch_copy);
  return 0;
}
