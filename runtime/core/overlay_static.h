// Static overlay dispatch: for a guest address in an overlay region, finds
// which translated overlay image (if any) is the code present in RAM now, by
// the SHA-256 of each candidate function's code, and runs the matching
// generated function. The generated glue owns the tables (images, functions,
// the 64 shards and their bands); the runtime side here owns the counters
// and the logic every shard shares.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/code_range.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/disc/game_identity.h"

#define PSX_OVERLAY_SHARDS 64

typedef struct PsxOverlayImageRecord {
  uint64_t digest[4];  // SHA-256 of the whole image
  uint32_t load;       // physical load address
  uint32_t size;       // bytes of the image window
} PsxOverlayImageRecord;

typedef struct PsxOverlayStaticImage {
  PsxOverlayImageRecord record;
  uint64_t constant;           // non-zero; passed on to the render authority
  const PsxCodeRange* code;    // merged ranges of its compiled code (physical)
  uint32_t code_count;
  const char* name;
} PsxOverlayStaticImage;

typedef struct PsxOverlayStaticFunction {
  uint32_t entry;              // KSEG0
  uint32_t range_count;
  const PsxCodeRange* ranges;  // the code it was translated from
  const uint8_t* digest;       // SHA-256 of those bytes
  const PsxOverlayStaticImage* image;
  PsxGuestFn fn;
} PsxOverlayStaticFunction;

// Counters (only grow).
PSX_DATA uint64_t psx_ov_static_checks;
PSX_DATA uint64_t psx_ov_static_hits;
PSX_DATA uint64_t psx_ov_static_variant_misses;
PSX_DATA uint64_t psx_ov_static_address_misses;
PSX_DATA uint64_t psx_ov_static_image_checks;
PSX_DATA uint64_t psx_ov_static_image_hits;
PSX_DATA uint64_t psx_ov_static_image_misses;

// Exported by the generated glue.
PSX_DATA const PsxGameIdentity psx_overlay_static_identity;
PSX_API int psx_overlay_dispatch(PsxCpuContext* ctx, uint32_t address);
PSX_API int psx_overlay_static_can_dispatch(uint32_t address);
PSX_API int psx_overlay_static_image_known(uint32_t address);
// 1 if the address lies in the compiled code of a translated image,
// whatever RAM holds there now (a position test: nothing is compared).
PSX_API int psx_overlay_static_code_at(uint32_t address);
// 1 overlap, 0 none (or length 0), 0xFFFFFFFF when the image is not translated.
PSX_API uint32_t psx_overlay_static_artifact_code_write_overlaps(const uint64_t digest[4], uint32_t load,
                                                                 uint32_t size, uint32_t address, uint32_t length);

PSX_API void psx_overlay_static_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* variant_misses,
                                          uint64_t* address_misses);
PSX_API void psx_overlay_static_image_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* misses);

// Shared by the generated shards. run_case tests every candidate of one
// case (k is the KSEG0 form of address; a null ctx asks without running);
// address_miss counts a miss and returns 0; known_in, code_in and
// write_overlaps_in answer the three image queries over the glue's tables.
PSX_API int psx_overlay_static_run_case(PsxCpuContext* ctx, uint32_t k, uint32_t address,
                                        const PsxGameIdentity* identity,
                                        const PsxOverlayStaticFunction* const* candidates, uint32_t count);
PSX_API int psx_overlay_static_address_miss(void);
PSX_API int psx_overlay_static_known_in(const PsxOverlayStaticFunction* functions, uint32_t count, uint32_t phys);
PSX_API int psx_overlay_static_code_in(const PsxOverlayStaticImage* images, uint32_t count, uint32_t phys);
PSX_API uint32_t psx_overlay_static_write_overlaps_in(const PsxOverlayStaticImage* images, uint32_t count,
                                                      const uint64_t digest[4], uint32_t load, uint32_t size,
                                                      uint32_t address, uint32_t length);
