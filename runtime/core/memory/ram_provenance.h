// RAM provenance: for every 32-bit word of guest RAM, who wrote it last and
// when. CPU stores leave their bytes and a revision number, stores of GPU
// command words the PC and return address of the storing code, and DMA
// producers a source lane and sequence. The GPU's native submission uses
// the receipts to prove that a packet's words are exactly what a known store
// or producer wrote; savestates and rewind keep the table as a snapshot.
//
// Almost every operation does nothing until CPU tracking is switched on;
// recording CPU stores and byte-exact invalidation need preflight tracking
// too. While a speculative section is open nothing is recorded or answered
// and requests to clear the table wait for its end. Guest thread only; a
// cloned snapshot object may be encoded on another thread.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// (Re)sizes the table for a RAM of ram_bytes (a multiple of 4, at most
// 0xFFFFFFFF) and clears it; 0 when the size is refused or allocation fails.
PSX_API int ram_provenance_init(uint64_t ram_bytes);
// Clears the table and moves the revision on (deferred while speculating).
PSX_API void ram_provenance_reset(void);
// A change of either switch of CPU tracking clears the table as reset does.
PSX_API void ram_provenance_set_cpu_tracking(int on);
PSX_API void ram_provenance_set_preflight_tracking(int on);
// 1 while preflight tracking (and CPU tracking) is on.
PSX_API int ram_provenance_preflight_tracking(void);

// Bus stores, before the bytes change. The bus makes this call (and the
// command-word note) only while MEMORY_OBSERVE_RAM_PROVENANCE is registered
// with memory_set_store_observer, i.e. while CPU tracking is on.
PSX_API void ram_provenance_invalidate_range(uint32_t address, uint32_t length);
// After every generated store (SB, SH, SW, SWC2; others record nothing): the
// store's revision, or 0 when nothing is recorded.
PSX_API uint64_t ram_provenance_note_cpu_store(uint32_t insn, uint32_t address, uint32_t value);
// A GPU drawing command word (top byte 0x20-0x7F) stored at an aligned word.
PSX_API void ram_provenance_note_command_word(uint32_t word_address, uint32_t value, uint32_t store_pc,
                                             uint32_t return_address);

// The producer that wrote a RAM word, as a word query reports it: bits 0-31
// of lane_flag are the source flag (1), bits 32-63 the source lane (0-3).
typedef struct RamProvenanceSource {
  uint64_t lane_flag;
  uint64_t sequence;
} RamProvenanceSource;
// 1 with *out filled when the aligned RAM word came wholly from a recorded
// source; 0, writing nothing, otherwise.
PSX_API int ram_provenance_source_word(uint32_t address, RamProvenanceSource* out);

// The source of a word that DMA wrote into RAM: kind 1 is MDEC output, with
// its lane (the output depth, 0..3) and the publication event of its
// transfer as sequence.
typedef struct RamProvenanceWordSource {
  uint32_t kind;
  uint32_t depth;
  uint64_t event;
} RamProvenanceWordSource;
// A new publication event for a DMA or GPU consumer; 0 while provenance is
// off or speculating.
PSX_API uint64_t ram_provenance_publish_event(void);
// Records the source of one DMA-written word (kind 1 with a depth of 0..3
// and a published event, at a word-aligned RAM address; others are ignored).
PSX_API void ram_provenance_note_source_word(uint32_t address, const RamProvenanceWordSource* source);

// 1 with the revision when the aligned word holds exactly the expected value
// and every byte of it was put there by CPU stores.
PSX_API int ram_provenance_cpu_word_receipt(uint32_t address, uint32_t expected, uint64_t* revision);
PSX_API int ram_provenance_word_revision(uint32_t address, uint64_t* revision);

// The code that last stored a GPU command word into a RAM word.
typedef struct RamProvenanceWriter {
  uint64_t writer;  // the storing PC
  uint64_t detail;  // its return address (r31)
} RamProvenanceWriter;
// 1 with *out filled when the last writer of the aligned word is known;
// answers whatever the switches.
PSX_API int ram_provenance_last_writer(uint32_t address, RamProvenanceWriter* out);

// Speculative sections nest; end returns the new depth.
PSX_API void ram_provenance_speculative_begin(void);
PSX_API uint32_t ram_provenance_speculative_end(void);
PSX_API uint64_t ram_provenance_revision(void);

// Snapshots (the savestate section): a 32-byte header "RPRV" and 40 bytes
// per non-empty record in ascending word order, little-endian.
typedef struct RamProvenanceSnapshot RamProvenanceSnapshot;
#define RAM_PROVENANCE_SNAPSHOT_MAGIC 0x56525052u
#define RAM_PROVENANCE_HEADER_BYTES 32u
#define RAM_PROVENANCE_RECORD_BYTES 40u

// Exact size of the live table's snapshot; 0 when there is none (revision 0,
// speculating, a reset waiting, or an invalid record).
PSX_API uint32_t ram_provenance_snapshot_bytes(void);
// The largest snapshot the table can give (0 beyond 107,374,181 words).
PSX_API uint32_t ram_provenance_snapshot_capacity(void);
// Writes the live snapshot when it is exactly size bytes.
PSX_API int ram_provenance_snapshot_write(uint8_t* buffer, uint32_t size);
PSX_API int ram_provenance_snapshot_capture(uint8_t* buffer, uint32_t capacity, uint32_t* length);
PSX_API RamProvenanceSnapshot* ram_provenance_snapshot_prepare(void);
// Copies the live table into the object (allocated or resized as needed);
// frees it and returns null when the table cannot be copied.
PSX_API RamProvenanceSnapshot* ram_provenance_snapshot_clone(RamProvenanceSnapshot* snapshot);
PSX_API int ram_provenance_snapshot_encode(const RamProvenanceSnapshot* snapshot, uint8_t* buffer,
                                           uint32_t capacity, uint32_t* length);
// Validates the bytes against a RAM of ram_bytes and the live table's size.
PSX_API int ram_provenance_snapshot_decode(const uint8_t* bytes, uint32_t size, uint64_t ram_bytes,
                                           RamProvenanceSnapshot** out);
// Installs the object as the live table (when its size matches) and frees it.
PSX_API void ram_provenance_snapshot_commit(RamProvenanceSnapshot* snapshot);
PSX_API void ram_provenance_snapshot_free(RamProvenanceSnapshot* snapshot);
