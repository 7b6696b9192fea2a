// The GTE precision timeline as its layers share it: the provenance record
// store (one record per tracked RAM word, per CPU register and per
// screen-FIFO slot), the provenance and projection epochs, the projection
// counter and the speculative windows. The native provenance data flow
// (gte_provenance.cpp), the projection tap, the SWC2 hook and section 19
// work on it.
//
// A record is live while its epoch is the current provenance epoch and its
// halves byte is not 0; records of a projected vertex have halves 3, low
// kind 1 (X) and high kind 2 (Y). RAM-word records live in pages of 256,
// allocated zeroed on first use and freed all at once by an invalidation,
// so a wrapped epoch never meets an old record.
//
// C++ only, internal to the GTE; guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/devices/gte/gte.h"

namespace Corvane::GTE {

struct GteProvenanceRecord {
  int32_t precise_x, precise_y;   // 16.16 screen position of the projection
  int32_t view_x, view_y, view_z;  // the MAC sums >> 12
  int32_t ofx, ofy;
  uint64_t projection_id;
  uint32_t value;  // the word the record describes
  int16_t h;
  uint16_t sz;
  uint8_t in_range;
  int32_t low_precise, high_precise;  // 16.16 coordinates of bits 0-15 and 16-31
  uint64_t low_id, high_id;
  uint32_t epoch;
  uint8_t halves;  // bit 0 low valid, bit 1 high valid
  uint8_t low_kind, high_kind;  // 0 nothing, 1 X, 2 Y
};

constexpr uint32_t kRecordsPerPage = 256, kPagePointers = 8192;
constexpr int kCpuRecords = 32, kSlotRecords = 4;

// Open speculative windows (gte_precision_speculative_begin/_end).
extern uint32_t g_precision_speculative_depth;

// The records the taps touch on every instruction, and the epoch, where
// they can be reached inline.
struct GteRegisterRecords {
  GteProvenanceRecord cpu[kCpuRecords];
  GteProvenanceRecord slots[kSlotRecords];
  uint32_t epoch;
};
extern GteRegisterRecords g_provenance_registers;

inline uint32_t provenance_epoch() { return g_provenance_registers.epoch; }
inline bool record_live(const GteProvenanceRecord& r) { return r.epoch == provenance_epoch() && r.halves != 0; }
inline bool record_current(const GteProvenanceRecord& r) { return r.epoch == provenance_epoch(); }
inline GteProvenanceRecord& cpu_record(uint32_t r) { return g_provenance_registers.cpu[r & 31]; }
inline GteProvenanceRecord& slot_record(uint32_t s) { return g_provenance_registers.slots[s & 3]; }

// RAM word w's record: null when w is not tracked, or when its page is
// missing and allocate is false (or the allocation failed).
GteProvenanceRecord* word_record(uint32_t w, bool allocate);
// The word index of a guest address in RAM (bits 23-28 clear), when tracked.
bool tracked_word(uint32_t address, uint32_t* w);

// The number of RAM words tracked (RAM size / 4 when provenance was enabled,
// else 0); changing it frees every page.
uint32_t tracked_words();
void set_tracked_words(uint32_t words);
void free_pages();
void advance_provenance_epoch();
uint64_t next_projection_id();

// What section 19 saves and restores of the store: the projection counter
// and the page pointers (kPagePointers of them, null where no page exists).
uint64_t precision_projection_counter();
void precision_set_projection_counter(uint64_t counter);
GteProvenanceRecord** precision_pages();

// Provenance (gte_provenance.cpp): enabled, and the record a projection
// writes into the screen-FIFO slots.
bool provenance_enabled();
void provenance_projected(const struct GteProjection* p);
// The projection tap (gte_projection_tap.cpp): the record entered when the
// command's PC lies in a tapped range.
void projection_tap_enter(const GteProvenanceRecord& r);
void projection_tap_set_frame(uint32_t frame);  // for tests

}  // namespace Corvane::GTE
