// The registry of BIOS images compiled into the program. Each translated
// image contributes one backend: its description, its dispatcher loop (run
// plainly or as a call) and the tables the kernel verification uses. The
// registry itself is generated with the images; exactly one backend is
// active during a run.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// One ROM image as translated. The first eleven fields describe the image;
// the rest place its code for the dispatcher loop. Kernel code is copied by
// the BIOS from ROM into low RAM and dispatched under its RAM address; shell
// code is copied into RAM too but dispatched under its ROM address.
typedef struct PsxBiosImage {
  uint32_t kbless_ram_lo;      // first RAM address of the kernel copy
  uint32_t kbless_ram_hi;      // end (exclusive) of the kernel copy
  uint32_t kbless_rom_off;     // ROM offset of the kernel's source bytes
  uint32_t shell_entry_phys;   // RAM address the shell runs at; 0 = no shell
  uint32_t deliver_event_ret;  // event handlers return here; 0 = no event HLE
  uint32_t size;               // ROM bytes
  uint32_t crc32;              // of the exact dump translated
  uint32_t image_wordsum;      // 32-bit sum of its little-endian words
  const char* sha256;          // 64 lower-case hex digits
  const char* image_id;        // name used to find a backend
  int32_t bundled;             // 1 = ships with the program
  uint32_t kernel_rom_lo;      // physical ROM range of the kernel's source,
  uint32_t kernel_rom_end;     //   end exclusive
  uint32_t kernel_key_delta;   // physical ROM address - kernel RAM key
  uint32_t shell_lo;           // RAM window the shell runs in,
  uint32_t shell_end;          //   end exclusive (equal: no shell)
  uint32_t shell_key_delta;    // ROM key - shell RAM address
} PsxBiosImage;

typedef struct PsxKernelBodyRow {
  uint32_t entry;  // RAM address of a dispatch row's function
  uint32_t start;  // RAM code it was translated from, [start, end)
  uint32_t end;
} PsxKernelBodyRow;

typedef struct PsxKernelPatchRange {
  uint32_t start;  // RAM range the BIOS patches itself, [start, end)
  uint32_t end;
} PsxKernelPatchRange;

typedef void (*PsxGuestFn)(PsxCpuContext* ctx);

// One row of an image's dispatch table (16 bytes), sorted by unique key.
typedef struct PsxBiosDispatchRow {
  uint32_t key;   // physical: ROM code and shell by ROM address, kernel by RAM address
  uint32_t zero;
  PsxGuestFn fn;
} PsxBiosDispatchRow;

PSX_STATIC_ASSERT(sizeof(PsxBiosDispatchRow) == 16, "dispatch row is 16 bytes");

typedef struct PsxBiosBackend {
  const PsxBiosImage* image;
  void (*dispatch)(PsxCpuContext* ctx, uint32_t pc);
  void (*dispatch_call)(PsxCpuContext* ctx, uint32_t pc, uint32_t return_address);
  const PsxKernelBodyRow* kernel_bodies;
  uint32_t kernel_body_count;
  const PsxKernelPatchRange* kernel_patch_ranges;
  uint32_t kernel_patch_range_count;
} PsxBiosBackend;

// The generated registry: every translated image, in build order.
PSX_DATA const PsxBiosBackend* const psx_bios_registry[];
PSX_DATA const uint32_t psx_bios_registry_count;

// The active backend and copies of its description and tables (zero and
// null before activation).
PSX_DATA const PsxBiosBackend* psx_bios_active;
PSX_DATA PsxBiosImage psx_bios_image;
PSX_DATA const PsxKernelBodyRow* psx_bios_kernel_bodies;
PSX_DATA uint32_t psx_bios_kernel_body_count;
PSX_DATA const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
PSX_DATA uint32_t psx_bios_kernel_patch_range_count;

typedef struct PsxBiosBundled {
  const PsxBiosBackend* backend;
  int32_t bundled;
} PsxBiosBundled;

// The first backend whose image_id equals name exactly, or null.
PSX_API const PsxBiosBackend* psx_bios_find(const char* name);
// The image that ships with the program: {backend, 1}, or {null, 0}.
PSX_API PsxBiosBundled psx_bios_bundled(void);
// Makes backend active and turns BIOS HLE off; 0 (nothing changed) for a
// null backend or one without image.
PSX_API int psx_bios_activate(const PsxBiosBackend* backend);
// 1 when some registered image must be supplied by the user.
PSX_API int psx_bios_has_selectable(void);
