// The launcher's digests over memory buffers: CRC-32 and SHA-256 are the
// program's own (runtime/core/util/checksum.h) under the launcher's names, SHA-1
// (FIPS 180-4) is the launcher's, used to name and check patched images.
// They keep no state apart from the CRC table, which is built once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

PSX_API uint32_t valethui_crc32_compute(const void* data, size_t length);
PSX_API void valethui_sha256_compute(const void* data, size_t length, uint8_t out[32]);
PSX_API void valethui_sha1_compute(const void* data, size_t length, uint8_t out[20]);
// 40 lower-case hex digits and a NUL, high nibble first.
PSX_API void valethui_sha1_hex(const uint8_t digest[20], char out[41]);
