// The savestate image: one self-contained byte image of the whole emulated
// machine, used by slot files, rewind, the determinism self-check and the
// one-time boot-state file.
//
// Layout (little-endian): a 108-byte BootStateHeader naming the build, the
// BIOS, the game and the memory layout, then 22 to 24 sections back to back,
// each a 16-byte BootStateSectionHeader and its payload, with nothing after
// the last. Flags bit 0 marks a compressed payload: a u32 raw length and a
// zlib stream, the 4 bytes counted in the payload length. No image exceeds
// 128 MiB. Sections are written in this order (the ids of
// BootStateSectionId): 1, 24, 19, 2, 18, 3, [21], 4, 5, 6, 7, 8, 17, 9, 10,
// 23, 11, 12, 13, 15, 16, 14, [20], 22; 21 only while mod memory exists, 20
// only while all four HD texture hooks are installed.
//
// Versions: 11 is written. It holds section 24, the CPU's pipeline timing,
// and section 23, the CD audio the SPU has been given and not yet mixed,
// and ends with section 22, the image check: the CRC-32 of every byte
// before that section's header, so a damaged uncompressed section is found
// before anything is applied. Version 10 images, which have none of the
// three (a load of one starts with nothing under way in the pipeline and no
// CD audio waiting), still load.
//
// Writers run on the emulation thread at a guest safe point, except
// boot_state_encode_raw, which may run on another thread on a capture the
// emulation thread has handed over. The loader is all-or-nothing: it checks
// and inflates everything, stages what can still fail, backs up the
// devices, applies the device sections in image order and rolls them back
// at the first refusal; RAM, the CPU record and the staged parts change only
// once every device has accepted its section.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/core/memory/ram_provenance.h"

#define BOOT_STATE_MAGIC 0x50535842u  // the bytes "BXSP"
#define BOOT_STATE_VERSION 11u         // the version written
#define BOOT_STATE_VERSION_OLDEST 10u  // the oldest version loaded (no image check)
#define BOOT_STATE_VERSION_CHECKED 11u // the first version that ends in its image check
#define BOOT_STATE_ABI_TAG 26u
#define BOOT_STATE_CODEGEN_VERSION 19u
#define BOOT_STATE_HEADER_BYTES 108u
#define BOOT_STATE_SECTION_HEADER_BYTES 16u
#define BOOT_STATE_CHECK_SECTION_BYTES (BOOT_STATE_SECTION_HEADER_BYTES + 4u)  // the image check, last
#define BOOT_STATE_MAX_BYTES 134217728u
#define BOOT_STATE_MAX_SECTIONS 32u
#define BOOT_STATE_FLAG_COMPRESSED 1u

#pragma pack(push, 1)
typedef struct BootStateHeader {
  uint32_t magic;            // BOOT_STATE_MAGIC
  uint32_t version;          // BOOT_STATE_VERSION
  uint32_t bios_id;          // the BIOS ROM's word sum
  uint32_t entry_pc;         // the game's entry as start-up knows it
  uint32_t codegen_hash;     // boot_state_codegen_hash of the writing build
  uint32_t abi_tag;          // BOOT_STATE_ABI_TAG
  uint32_t codegen_version;  // BOOT_STATE_CODEGEN_VERSION
  uint32_t section_count;    // 22, 23 or 24 (19 to 21 in version 10)
  uint32_t ram_size;         // guest RAM bytes
  uint32_t ram_profile;      // 1 with developer RAM
  uint8_t game_sha256[32];
  uint8_t manifest_sha256[32];
  uint32_t mod_memory_cookie;  // psx_mod_memory_layout_cookie
} BootStateHeader;

typedef struct BootStateSectionHeader {
  uint32_t id;
  uint32_t flags;   // 0 or BOOT_STATE_FLAG_COMPRESSED
  uint64_t length;  // payload bytes
} BootStateSectionHeader;
#pragma pack(pop)

PSX_STATIC_ASSERT(sizeof(BootStateHeader) == BOOT_STATE_HEADER_BYTES, "BootStateHeader is 108 bytes");
PSX_STATIC_ASSERT(sizeof(BootStateSectionHeader) == BOOT_STATE_SECTION_HEADER_BYTES,
                  "BootStateSectionHeader is 16 bytes");

typedef enum BootStateSectionId {
  BOOT_STATE_SECTION_CPU = 1,             // 524 bytes: the CPU record
  BOOT_STATE_SECTION_RAM = 2,             // the RAM size
  BOOT_STATE_SECTION_SCRATCHPAD = 3,      // 1,024 bytes
  BOOT_STATE_SECTION_INTERRUPTS = 4,      // I_STAT, I_MASK, cycles since VBlank (12; 8 read)
  BOOT_STATE_SECTION_TIMERS = 5,          // 48 bytes
  BOOT_STATE_SECTION_CYCLES = 6,          // the u64 cycle count
  BOOT_STATE_SECTION_GPU = 7,             // the GPU's own section
  BOOT_STATE_SECTION_VRAM = 8,            // 1,048,576 bytes
  BOOT_STATE_SECTION_SPU = 9,             // SPU registers and voices
  BOOT_STATE_SECTION_SPU_RAM = 10,        // SPU sound RAM
  BOOT_STATE_SECTION_CDROM = 11,
  BOOT_STATE_SECTION_DMA = 12,
  BOOT_STATE_SECTION_SIO = 13,            // serial port, pads, card protocol
  BOOT_STATE_SECTION_DIRTY_PAGES = 14,    // the dirty-page bitmap words
  BOOT_STATE_SECTION_MDEC = 15,
  BOOT_STATE_SECTION_ICACHE = 16,         // 1,024 tag words
  BOOT_STATE_SECTION_NATIVE_CHECKPOINT = 17,
  BOOT_STATE_SECTION_RAM_PROVENANCE = 18,
  BOOT_STATE_SECTION_GTE_PRECISION = 19,
  BOOT_STATE_SECTION_HD_TEXTURE = 20,
  BOOT_STATE_SECTION_MOD_MEMORY = 21,
  BOOT_STATE_SECTION_IMAGE_CHECK = 22,    // 4 bytes, the last section of version 11
  BOOT_STATE_SECTION_SPU_CD_INPUT = 23,   // the SPU's CD audio not yet mixed (version 11)
  BOOT_STATE_SECTION_CPU_PIPELINE = 24,   // 48 bytes: the CPU's pipeline timing (version 11)
} BootStateSectionId;

// The native renderer's checkpoint (section 17), installed by the host.
// size: payload bytes, 0 meaning not ready; write: 1 on success; stage: 1
// and a non-null token for a loaded payload; commit and discard consume a
// token; ready: non-zero once the renderer's resources are settled. With
// disabled set, section 17 is written empty, not required on load, and
// neither ready nor size is asked.
typedef struct BootStateNativeCheckpointHooks {
  uint32_t (*size)(void);
  int (*write)(uint8_t* buffer, uint32_t size);
  int (*stage)(const uint8_t* data, uint32_t size, void** token);
  void (*commit)(void* token);
  void (*discard)(void* token);
  int (*ready)(void);
  int disabled;
} BootStateNativeCheckpointHooks;

// The HD texture upload tracking (section 20): written and read only while
// all four are installed; reset runs just before a load replaces VRAM.
typedef struct BootStateHdTextureHooks {
  uint32_t (*state_bytes)(void);
  void (*state_write)(void* buffer);
  int (*state_read)(const void* data, uint64_t size);
  void (*reset)(void);
} BootStateHdTextureHooks;

// One rewind capture, kept from one capture to the next. The emulation
// thread fills it raw (section 18 left as a hole of hole_capacity bytes
// after its header at hole_offset), the encoder thread fills the hole and
// compresses it, and the emulation thread takes the image back out.
typedef struct BootStateRawCapture {
  uint8_t* image;             // the image to hand out (the capture buffer, or its compressed copy)
  size_t image_length;
  uint8_t* buffer;            // the reusable capture buffer
  size_t buffer_capacity;
  size_t hole_offset;         // where section 18's header belongs
  uint32_t hole_capacity;     // bytes reserved for its payload
  RamProvenanceSnapshot* provenance;  // cloned at each capture, encoded later
  int perf;                   // performance reporting was on at capture
  int encode_ok;              // set by boot_state_encode_raw
  double encode_ms;
} BootStateRawCapture;

// The 32-bit identity of the build's generated guest code that images carry
// and loaders require: the CRC-32 of the translation manifest's digest text
// that the generated glue carries (0 in a build without game code).
PSX_API uint32_t boot_state_codegen_hash(void);

// ---- Writing ----------------------------------------------------------------
// Every writer refuses (0 or null, nothing written) while the save-service
// hook runs, and while the native checkpoint is enabled and its ready gate
// or size says it cannot be captured now.

// Writes the image through a temporary sibling of its own (see
// config/text_file.h: created exclusively, synced, renamed onto path, the
// folder synced); only a successful rename succeeds, and on any failure the
// temporary file is removed and path left as it was. The checked form also
// gives the image check of what it wrote (its thumbnail names it).
PSX_API int boot_state_save(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, const char* path);
PSX_API int boot_state_save_checked(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, const char* path,
                                    uint32_t* out_check);
// 1 with a compressed image on the heap (the caller frees it). 0 without
// touching the out-values while the save-service hook runs or an out-pointer
// is null; 0 with null and 0 when the checkpoint refuses or writing fails.
PSX_API int boot_state_save_buffer(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, uint8_t** out_buffer,
                                   size_t* out_length);
// The same, uncompressed, with section 18 captured in place and VRAM taken
// from the VRAM mirror while the GPU tracks dirty rows.
PSX_API int boot_state_save_buffer_raw(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, uint8_t** out_buffer,
                                       size_t* out_length);

// Rewind captures. prepare: a new zeroed record with a prepared provenance
// object, or null. capture: fills the record (a new one for null) with a raw
// image whose section 18 is a hole; null on failure, the record then freed.
// encode (any thread, touches only the record): fills the hole and
// compresses. finish: the encode's result; on success the image goes to the
// caller; the record always comes back through out_capture.
PSX_API BootStateRawCapture* boot_state_prepare_raw(void);
PSX_API BootStateRawCapture* boot_state_capture_raw(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc,
                                                    BootStateRawCapture* capture);
PSX_API void boot_state_encode_raw(BootStateRawCapture* capture);
PSX_API int boot_state_finish_raw(BootStateRawCapture* capture, uint8_t** out_buffer, size_t* out_length,
                                  BootStateRawCapture** out_capture);
PSX_API void boot_state_free_raw(BootStateRawCapture* capture);  // null is ignored

// A new heap copy of an image with every uncompressed section re-encoded by
// the compression rule; 1, or 0 (null, 0) for a null argument or a
// malformed image. Uses no shared state.
PSX_API int boot_state_compress_buffer(const uint8_t* image, size_t length, uint8_t** out_buffer, size_t* out_length);

// ---- Hooks and queries ------------------------------------------------------
PSX_API void boot_state_set_native_checkpoint_hooks(const BootStateNativeCheckpointHooks* hooks);  // null clears
PSX_API void boot_state_set_hd_texture_hooks(const BootStateHdTextureHooks* hooks);                // null clears
// Called between the chunks of a long save; returning 0 aborts it. While it
// runs every save and load is refused.
typedef int (*BootStateSaveServiceHook)(void);
PSX_API void boot_state_set_save_service_hook(BootStateSaveServiceHook hook);
// 1 when the native checkpoint can be captured now (always while disabled).
PSX_API int boot_state_snapshot_ready(void);

// The one-time boot-state capture: armed with a path (cut at 511
// characters), tried once when the game's code starts.
PSX_API void boot_state_set_capture(const char* path, uint32_t bios_id, uint32_t entry_pc);
PSX_API void boot_state_trigger_capture(PsxCpuContext* ctx);

// The VRAM mirror that raw captures copy dirty rows into.
PSX_API uint32_t boot_state_last_vram_dirty_rows(void);  // rows taken at the last capture (512 = all)
PSX_API int boot_state_last_vram_incremental(void);      // 1 when only dirty rows were copied
PSX_API void boot_state_vram_mirror_reset(void);

// ---- Capture performance (PSX_SNAPSHOT_PERF beginning with "1") -----------
// The consumer's own JSON value for the report: writes into buffer and
// returns its length.
typedef size_t (*BootStateConsumerPerfHook)(char* buffer, size_t capacity);
PSX_API void boot_state_set_save_consumer_perf_hook(BootStateConsumerPerfHook hook);
// The one-line report; the length of the whole text (cut to fit size), 0
// for a null buffer, a size below 1 or a consumer text of another length
// than 1..1023.
PSX_API size_t boot_state_save_perf_json(char* buffer, size_t size);

// ---- Reading ----------------------------------------------------------------
// 1 when the header belongs to this build, BIOS, game and memory layout;
// else 0 with the comma-separated reasons in reason (required; cut to fit).
PSX_API int boot_state_check_buffer(const uint8_t* image, size_t length, uint32_t bios_id, uint32_t entry_pc,
                                    char* reason, size_t reason_size);
// 1 when the whole machine state, the CPU record included, was replaced; 0
// with the machine as it was and the reason in boot_state_last_load_error.
PSX_API int boot_state_load_buffer(const uint8_t* image, size_t length, uint32_t bios_id, uint32_t entry_pc,
                                   PsxCpuContext* ctx);
PSX_API int boot_state_load(const char* path, uint32_t bios_id, uint32_t entry_pc, PsxCpuContext* ctx);
PSX_API const char* boot_state_last_load_error(void);
