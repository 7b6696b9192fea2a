// BIOS registry (see bios_registry.h): the program links no translated BIOS
// image, so the registry holds no backend and none is ever active.
#include "runtime/core/bios_registry.h"

const uint32_t psx_bios_registry_count = 0;  // C linkage and visibility from the header

PSX_DEFINE PsxBiosImage psx_bios_image = {};
PSX_DEFINE const PsxKernelBodyRow* psx_bios_kernel_bodies = nullptr;
PSX_DEFINE uint32_t psx_bios_kernel_body_count = 0;
PSX_DEFINE const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
PSX_DEFINE uint32_t psx_bios_kernel_patch_range_count = 0;
