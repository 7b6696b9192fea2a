// The active BIOS backend (see bios_registry.h). Activation copies the
// backend's description and tables into the globals the dispatcher, the
// kernel verification and the BIOS HLE read.
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu/call_memo.h"

PSX_DEFINE const PsxBiosBackend* psx_bios_active = nullptr;
PSX_DEFINE PsxBiosImage psx_bios_image = {};
PSX_DEFINE const PsxKernelBodyRow* psx_bios_kernel_bodies = nullptr;
PSX_DEFINE uint32_t psx_bios_kernel_body_count = 0;
PSX_DEFINE const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
PSX_DEFINE uint32_t psx_bios_kernel_patch_range_count = 0;

int psx_bios_activate(const PsxBiosBackend* backend) {
  if (!backend || !backend->image) return 0;
  psx_bios_active = backend;
  psx_bios_image = *backend->image;
  psx_bios_kernel_bodies = backend->kernel_bodies;
  psx_bios_kernel_body_count = backend->kernel_body_count;
  psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
  psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
  psx_bios_hle_configure(0, 0);
  psx_call_memo_forget();  // the routing follows the active image
  return 1;
}
