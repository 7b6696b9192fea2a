// The VRAM journal: what the native layer knows of the guest's VRAM without
// reading the GPU's. A shadow of the 1024 x 512 texels, a written bit per
// texel (the shadow holds its current value) and an authoritative bit (the
// value came from a verified source or matched a committed VRAM resource;
// only ever set where written). Every VRAM change the render authority
// learns of enters as a transfer (with its texels, written into one of four
// slots and completed) or a published digest (without them), leaves a
// VramMutationRecord in a ring of the last 8,192 and, when it changed VRAM,
// a new content generation. Rectangles wrap at column 1024 and row 512, as
// the GPU's do.
//
// Texel index = y * 1024 + x; bitmaps are 65,536 bytes, bit (index % 8) of
// byte (index / 8). Serials and generations skip 0 when they wrap.
//
// Module state of fixed size (the slots' buffers aside), saved and restored
// as the "ODVJ" section of the native savestate chunk (two phases: prepare a
// staged image, then commit or cancel). Guest thread only, under the render
// authority's lock; no lock of its own.
//
// Results of the transfer calls: 0 done, 1 bad argument, 2 all four slots
// busy, 3 out of memory, 4 bad or stale handle, 5 data incomplete, 6 bytes
// written twice, 7 generation conflict. A refusal changes nothing, except
// that a refused write leaves the transfer's earlier writes in place.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define OD_RENDER_VRAM_JOURNAL_RING 8192u
#define OD_RENDER_VRAM_TRANSFER_SLOTS 4u

// Transfer kinds.
#define OD_RENDER_VRAM_UPLOAD 0u        // CPU to VRAM
#define OD_RENDER_VRAM_READBACK 1u      // VRAM to CPU; changes nothing
#define OD_RENDER_VRAM_MOVE 2u          // VRAM to VRAM
#define OD_RENDER_VRAM_FILL 3u
#define OD_RENDER_VRAM_WRITE_4 4u       // another write, classed as a fill
#define OD_RENDER_VRAM_OTHER_WRITE 5u
#define OD_RENDER_VRAM_REPLACEMENT 6u   // the whole VRAM
#define OD_RENDER_VRAM_MOVIE_FRAME 7u   // a completed movie frame; changes nothing

// Result codes.
#define OD_RENDER_VRAM_OK 0
#define OD_RENDER_VRAM_BAD_ARGUMENT 1
#define OD_RENDER_VRAM_SLOTS_BUSY 2
#define OD_RENDER_VRAM_NO_MEMORY 3
#define OD_RENDER_VRAM_BAD_HANDLE 4
#define OD_RENDER_VRAM_INCOMPLETE 5
#define OD_RENDER_VRAM_WRITTEN_TWICE 6
#define OD_RENDER_VRAM_GENERATION_CONFLICT 7

typedef struct VramTransferDescriptor {
  uint32_t kind;  // 0..7
  uint64_t cycle_count;
  uint64_t vblank_count;
  uint64_t source_ref;
  uint64_t expected_generation;  // 0 for any
  uint16_t source_x, source_y;   // moves
  uint16_t x, y;                 // destination corner
  uint16_t width, height;        // nonzero
  uint64_t size;                 // bytes of the transfer's data; nonzero
  uint64_t upload_serial;
  uint32_t upload_origin;  // 1 the MDEC
  uint32_t upload_depth;   // 2 24-bit, 3 15-bit
  uint32_t source_address;  // GP0 source address
  uint32_t store_pc;
  uint32_t function;
  uint32_t return_address;
  uint32_t producer;
  uint32_t params[4];  // the event's GP0 command words
  uint8_t opcode;
  uint8_t param_count;
  uint8_t attributed;
  uint8_t authoritative;  // the authority verified the texels
} VramTransferDescriptor;

typedef struct VramMutationRecord {
  uint64_t serial;  // never 0
  uint64_t generation_after;
  uint64_t generation_before;
  uint64_t cycle_count;
  uint64_t vblank_count;
  uint64_t source_ref;
  uint64_t payload_digest;  // of the transfer's data, or the published digest
  uint32_t kind;
  uint32_t mutation_class;  // 0 upload or replacement, 1 readback, 2 move, 3 fill or write, 4 movie frame
  uint16_t source_x, source_y, x, y;
  uint16_t width, height;
  uint64_t size;
  uint64_t upload_serial;
  uint32_t upload_origin;
  uint32_t upload_depth;
  uint32_t source_address;
  uint32_t store_pc;
  uint32_t function;
  uint32_t return_address;
  uint32_t producer;
  uint32_t params[4];
  uint8_t opcode;
  uint8_t param_count;
  uint8_t attributed;
  uint8_t authoritative;
} VramMutationRecord;

typedef struct VramJournalSnapshot {
  uint64_t mutation_serial;
  uint64_t content_generation;
  uint64_t records_appended;
  uint64_t readbacks;
  uint64_t movie_frames;
  uint64_t replacements;
  uint64_t transfers_cancelled;
  uint64_t incomplete_completions;
  uint64_t generation_conflicts;
  uint64_t written_texels;        // counted when the snapshot is taken
  uint64_t authoritative_texels;  // likewise
  uint32_t open_transfers;
} VramJournalSnapshot;

PSX_STATIC_ASSERT(sizeof(VramTransferDescriptor) == 120, "VramTransferDescriptor layout");
PSX_STATIC_ASSERT(sizeof(VramMutationRecord) == 144, "VramMutationRecord layout");

// Closes every slot, zeroes the counters (serial and generation kept), the
// shadow and both bitmaps; the ring stays.
PSX_API void od_render_vram_journal_reset(void);
PSX_API void od_render_vram_journal_cancel_transfers(void);

PSX_API int od_render_vram_transfer_begin(const VramTransferDescriptor* descriptor, uint64_t* out_handle);
PSX_API int od_render_vram_transfer_write(uint64_t handle, uint64_t offset, const void* data, uint64_t length);
PSX_API int od_render_vram_transfer_complete(uint64_t handle, VramMutationRecord* out_record);
PSX_API int od_render_vram_transfer_cancel(uint64_t handle);
// A mutation whose texels the journal does not get: a mutating kind makes
// its rectangle unknown.
PSX_API int od_render_vram_publish_digest(const VramTransferDescriptor* descriptor, uint64_t payload_digest,
                                          VramMutationRecord* out_record);

PSX_API void od_render_vram_journal_snapshot(VramJournalSnapshot* out);
// The last min(total, 8192, capacity) records, oldest first; *out_total
// (optional) gets the mutation serial.
PSX_API uint32_t od_render_vram_journal_copy_mutations(VramMutationRecord* out, uint32_t capacity,
                                                       uint64_t* out_total);
// 1 with the texels (row by row) and the content generation when every
// texel of the wrap-aware rectangle is authoritative.
PSX_API int od_render_vram_journal_copy_authoritative_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                           uint16_t* out_texels, uint64_t capacity,
                                                           uint64_t* out_generation);
// 1 and the rectangle made authoritative when every texel is written and
// equals the little-endian bytes; else 0 and nothing changes.
PSX_API int od_render_vram_journal_authenticate_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                     const void* bytes, uint64_t size);

// ---- "ODVJ" ------------------------------------------------------------------
// magic, version 1, length, generation, W written and A authoritative texel
// counts, the digests of both bitmaps and of the texels, both bitmaps, then
// the shadow texel of every written texel in index order.
#define OD_RENDER_VRAM_JOURNAL_SECTION_HEAD 131136u

typedef struct VramJournalStaging VramJournalStaging;

// 0 while a transfer is open; else the section's length.
PSX_API uint64_t od_render_vram_journal_checkpoint_size(void);
PSX_API int od_render_vram_journal_checkpoint_write(void* destination, uint64_t length);
// 1 with a staged image and the section's generation when it validates.
PSX_API int od_render_vram_journal_checkpoint_prepare(const void* section, uint64_t length,
                                                      VramJournalStaging** out_staged, uint64_t* out_generation);
// Installs a staged image as a whole-VRAM replacement at new_generation
// (the caller passes the current generation + 1); frees it.
PSX_API void od_render_vram_journal_checkpoint_commit(VramJournalStaging* staged, uint64_t new_generation);
PSX_API void od_render_vram_journal_checkpoint_cancel(VramJournalStaging* staged);
