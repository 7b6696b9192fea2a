// RAM provenance (who wrote each RAM word last) as guest stores feed it.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Bus stores, before the bytes change. The bus makes this call (and the
// command-word note) only while MEMORY_OBSERVE_RAM_PROVENANCE is registered
// with memory_set_store_observer, i.e. while CPU tracking is on.
PSX_API void ram_provenance_invalidate_range(uint32_t address, uint32_t length);
// 1 while preflight tracking (and CPU tracking) is on.
PSX_API int ram_provenance_preflight_tracking(void);
PSX_API void ram_provenance_note_command_word(uint32_t word_address, uint32_t value, uint32_t store_pc, uint32_t return_address);
// After every generated store; the store's revision, or 0 when nothing is recorded.
PSX_API uint64_t ram_provenance_note_cpu_store(uint32_t insn, uint32_t address, uint32_t value);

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
// the output depth (0..3) and the publication event of its transfer.
typedef struct RamProvenanceWordSource {
  uint32_t kind;
  uint32_t depth;
  uint64_t event;
} RamProvenanceWordSource;
// A new publication event for a DMA or GPU consumer; 0 while provenance is off.
PSX_API uint64_t ram_provenance_publish_event(void);
// Records the source of one DMA-written word (kind 1 with a depth of 0..3
// and a published event, at a word-aligned RAM address; others are ignored).
PSX_API void ram_provenance_note_source_word(uint32_t address, const RamProvenanceWordSource* source);

// The last writer of a RAM word, as the native render stream asks for it.
typedef struct RamProvenanceWriter {
  uint64_t writer;  // the writing store's revision
  uint64_t detail;
} RamProvenanceWriter;
// 1 with *out filled when the last writer of the aligned word is known.
PSX_API int ram_provenance_last_writer(uint32_t address, RamProvenanceWriter* out);
