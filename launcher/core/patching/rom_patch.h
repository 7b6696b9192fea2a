// IPS, IPS32 and BPS patch appliers. They take the source image and the
// patch in memory and return a new malloc'd buffer the caller frees; they
// never change their inputs. Patches are outside input: every offset,
// length and size is computed in 64 bits with overflow checks, and an
// output above ROM_PATCH_MAX_OUTPUT (the largest cartridge of the supported
// platforms) is refused. A refusal leaves nothing allocated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define ROM_PATCH_MAX_OUTPUT (512ull * 1024 * 1024)

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

// 1 "PATCH", 2 "IPS32" (both at least 5 bytes), 3 "BPS1", else 0.
PSX_API int ips_detect_format(const uint8_t* patch, size_t size);
// IPS and IPS32: 1 with the output, 0 refused.
PSX_API int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                      uint8_t** out, size_t* out_size);
// BPS: the footer's patch and source CRC-32 are checked before anything
// else, the target's after the actions.
PSX_API int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                      uint8_t** out, size_t* out_size);
// By the patch's magic: IPS or IPS32, BPS, else refused.
PSX_API int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                            uint8_t** out, size_t* out_size);
