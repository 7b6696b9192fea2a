// The registry of BIOS images compiled into the program. Each translated
// image contributes one backend; a program built without translated BIOS
// code has an empty registry and can only run its first-run setup.
//
// The active backend's image record and kernel tables are copied into the
// psx_bios_* globals below when it is activated; until then they are zero
// and empty.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Description of one translated ROM image (read-only).
typedef struct PsxBiosImage {
  uint32_t kbless_ram_lo;      // first RAM address of the kernel the BIOS copies from ROM
  uint32_t kbless_ram_hi;      // end (exclusive) of that copy
  uint32_t kbless_rom_off;     // ROM offset of the copy's source bytes
  uint32_t shell_entry_phys;   // RAM address the BIOS shell runs at; 0 = no boot skip
  uint32_t deliver_event_ret;  // guest address for HLE event delivery; 0 = no BIOS HLE
  uint32_t size;               // ROM size in bytes
  uint32_t crc32;              // of the dump the image was translated from
  uint32_t image_wordsum;      // 32-bit sum of the dump's little-endian words
  const char* sha256;          // 64 lower-case hex digits
  const char* image_id;        // "OPENBIOS", "SCPH-1001"
  int32_t bundled;             // 1 = ships with the program
} PsxBiosImage;

// The RAM code [start, end) that the generated function for a kernel entry
// was translated from.
typedef struct PsxKernelBodyRow {
  uint32_t entry;
  uint32_t start;
  uint32_t end;
} PsxKernelBodyRow;

// A RAM range of the kernel that the BIOS patches itself at run time.
typedef struct PsxKernelPatchRange {
  uint32_t start;
  uint32_t end;
} PsxKernelPatchRange;

// Number of BIOS backends compiled into the program.
PSX_DATA const uint32_t psx_bios_registry_count;

// The active backend's image and kernel tables (bodies sorted by entry,
// patch ranges ascending).
PSX_DATA PsxBiosImage psx_bios_image;
PSX_DATA const PsxKernelBodyRow* psx_bios_kernel_bodies;
PSX_DATA uint32_t psx_bios_kernel_body_count;
PSX_DATA const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
PSX_DATA uint32_t psx_bios_kernel_patch_range_count;
