// The GTE precision timeline (see gte.h and gte_precision.h): the
// provenance record store with its epochs, the projection counter, the
// whole-timeline invalidation, the speculative windows and the SWC2 and
// precise-word hooks.
//
// Store: up to 8,192 pages of 256 RAM-word records (2,097,152 words, 8 MiB
// of RAM), allocated zeroed on first use and freed all at once; 32 CPU
// register records; 4 screen-FIFO slot records. Epoch advance from
// 0xFFFFFFFF restarts at 1 and zeroes the register and slot records; pages
// are always freed before an advance, so no stale record is read as live.
// Guest thread only.
#include <stdlib.h>
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"
#include "runtime/devices/gte/pgxp.h"

namespace Corvane::GTE {
namespace {

struct Timeline {
  GteProvenanceRecord* pages[kPagePointers];
  uint32_t words;  // tracked RAM words
  uint64_t projection_counter;
  bool pending_invalidation;
};
Timeline s_tl;

// Steps 5-7 of an invalidation: every record and cell stale at once.
void advance_epochs() {
  gte_geometry_advance_epoch();
  free_pages();
  advance_provenance_epoch();
}

}  // namespace

uint32_t g_precision_speculative_depth = 0;
GteRegisterRecords g_provenance_registers = {{}, {}, 1};

GteProvenanceRecord* word_record(uint32_t w, bool allocate) {
  if (w >= s_tl.words) return nullptr;
  GteProvenanceRecord*& page = s_tl.pages[w / kRecordsPerPage];
  if (!page) {
    if (!allocate) return nullptr;
    page = static_cast<GteProvenanceRecord*>(calloc(kRecordsPerPage, sizeof(GteProvenanceRecord)));
    if (!page) return nullptr;  // the word stays untracked
  }
  return &page[w % kRecordsPerPage];
}

bool tracked_word(uint32_t address, uint32_t* w) {
  if (address & 0x1F800000u) return false;  // bits 23-28: outside RAM
  const uint32_t index = (address & memory_get_ram_mask()) >> 2;
  if (index >= s_tl.words) return false;
  *w = index;
  return true;
}

uint32_t tracked_words() { return s_tl.words; }

void set_tracked_words(uint32_t words) {
  if (words == s_tl.words) return;
  free_pages();
  s_tl.words = words > kPagePointers * kRecordsPerPage ? kPagePointers * kRecordsPerPage : words;
}

void free_pages() {
  for (GteProvenanceRecord*& p : s_tl.pages) {
    free(p);
    p = nullptr;
  }
}

void advance_provenance_epoch() {
  GteRegisterRecords& r = g_provenance_registers;
  if (r.epoch == 0xFFFFFFFFu) {
    memset(r.cpu, 0, sizeof r.cpu);
    memset(r.slots, 0, sizeof r.slots);
    r.epoch = 1;
  } else {
    ++r.epoch;
  }
}

uint64_t next_projection_id() {
  if (++s_tl.projection_counter == 0) s_tl.projection_counter = 1;
  return s_tl.projection_counter;
}

bool gte_precision_speculating() { return g_precision_speculative_depth != 0; }

// What section 19 saves and restores of the timeline itself.
uint64_t precision_projection_counter() { return s_tl.projection_counter; }
void precision_set_projection_counter(uint64_t counter) { s_tl.projection_counter = counter; }
GteProvenanceRecord** precision_pages() { return s_tl.pages; }

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  gte_nclip_precise_forget();
  ram_provenance_reset();
  if (g_precision_speculative_depth) {
    s_tl.pending_invalidation = true;
    return;
  }
  advance_epochs();
}

void gte_precision_speculative_begin(void) {
  if (g_precision_speculative_depth++ == 0) s_tl.pending_invalidation = false;
  pgxp_suppress_begin();
  ram_provenance_speculative_begin();
}

void gte_precision_speculative_end(void) {
  if (g_precision_speculative_depth == 0) return;
  pgxp_suppress_end();
  ram_provenance_speculative_end();
  if (--g_precision_speculative_depth == 0 && s_tl.pending_invalidation) {
    advance_epochs();
    s_tl.pending_invalidation = false;
  }
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (gte_replaying() || reg < 12 || reg > 15) return;
  pgxp_store_gte_reg(address, reg);
  if (!g_gte_native_provenance_active || (address & 0x1F800003u) || g_precision_speculative_depth) return;
  const uint32_t w = (address & memory_get_ram_mask()) >> 2;
  if (w >= s_tl.words) return;
  const GteProvenanceRecord& slot = slot_record(reg - 12);
  if (slot.epoch == provenance_epoch()) {
    if (GteProvenanceRecord* r = word_record(w, true)) *r = slot;
  } else if (GteProvenanceRecord* r = word_record(w, false)) {
    r->epoch = 0;
  }
}

void gte_precision_invalidate_word(void) {}

int gte_precision_load_word(uint32_t address, uint32_t expected, int32_t* x, int32_t* y, uint16_t* depth) {
  if (g_precision_speculative_depth) return 0;
  return pgxp_load_precise_word(address, expected, x, y, depth);
}
