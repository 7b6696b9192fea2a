// Checksums shared by the whole program: the standard CRC-32 (IEEE 802.3, as
// zlib and PNG use it) and SHA-256 (FIPS 180-4). Neither keeps state between
// calls apart from the CRC table, which is built once.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Caller-owned SHA-256 state; the field order is part of the runtime's interface.
typedef struct PsxSha256Context {
  uint32_t state[8];
  uint64_t total_len;     // message bytes so far
  uint64_t buffered_len;  // bytes waiting in block (0..63)
  uint8_t block[64];
} PsxSha256Context;

// Advances a raw CRC-32 register: no initial or final inversion. Callers that
// hash in pieces start at 0xFFFFFFFF and invert the result themselves.
PSX_API uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length);
// The finished CRC-32 of a buffer.
PSX_API uint32_t crc32_compute(const void* data, uint64_t length);

PSX_API void psx_sha256_init(PsxSha256Context* ctx);
PSX_API void psx_sha256_update(PsxSha256Context* ctx, const void* data, uint64_t length);
PSX_API void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]);
PSX_API void psx_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);
// 1 when SHA-256 blocks go through the CPU's SHA extensions (chosen at start
// when the CPU has them), else 0 for the portable rounds. Setting asks for
// them (1) or for the portable rounds (0) and answers what is in use, so
// tests and benchmarks can reach both; digests never differ.
PSX_API int psx_sha256_accelerated(void);
PSX_API int psx_sha256_set_accelerated(int on);
