// Temporal submission (see temporal_submission.h). Covers live in an
// open-addressed hash of 8,192 slots (0 empty, else a cover record number
// plus 1) with a list of the slots used, so that clearing a frame touches
// only those. The state belongs to one presentation epoch: a change of the
// epoch discards everything collected under the previous one.
#include "game/native_render/submission/temporal_submission.h"

#include "game/native_render/presentation/presentation_state.h"

namespace {

constexpr uint32_t kCapacity = OD_RENDER_TEMPORAL_CAPACITY;
// Twice the 4,096 covers, so the table is at most half full and a probe finds either a match or an
// empty slot. A power of two lets the mask wrap the probe.
constexpr uint32_t kSlots = 8192;
constexpr uint32_t kSlotMask = kSlots - 1;

struct Candidate {
  GpuSemanticDraw draw;
  TemporalSubmissionItem item;
};

struct Cover {
  uint64_t value;
  uint32_t id, second_id;
  bool valid;
};

struct Temporal {
  Candidate candidates[kCapacity];
  uint32_t candidate_count;
  Cover covers[kCapacity];
  uint32_t cover_count;
  uint32_t slots[kSlots];
  uint16_t used[kCapacity];
  uint32_t used_count;
  uint64_t epoch;  // 0 after a reset
  bool overflow;
};

Temporal s_t;

// Only the counts and the used slots are zeroed. Old candidates and covers keep their bytes, but
// no slot or count reaches them any more.
void clear_collected() {
  for (uint32_t i = 0; i < s_t.used_count; ++i) s_t.slots[s_t.used[i]] = 0;
  s_t.candidate_count = s_t.cover_count = s_t.used_count = 0;
  s_t.overflow = false;
}

// Staging, covering and flushing run this first. An epoch of 0 adopts the current one without
// clearing; a real change also lifts an overflow.
void sync_epoch() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  if (s_t.epoch != 0 && s_t.epoch != d.epoch) clear_collected();
  s_t.epoch = d.epoch;
}

// Different identities may share a starting slot, so callers must still compare all three fields
// with same_identity.
uint32_t first_slot(const GpuSemanticDraw& d) {
  uint64_t k = d.interpolation_scene ^ d.interpolation_index ^ (uint64_t(d.interpolation_id) << 32);
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return uint32_t(k) & kSlotMask;
}

bool same_identity(const Cover& c, const GpuSemanticDraw& d) {
  return c.valid && c.value == d.interpolation_scene && c.id == d.interpolation_id &&
         c.second_id == d.interpolation_index;
}

// The first empty slot ends the search. That holds because covers are never removed singly, only
// all together. A draw without an identity counts as uncovered and so goes to the backend.
bool covered(const GpuSemanticDraw& d) {
  if (!d.interpolation_identity_set) return false;
  uint32_t slot = first_slot(d);
  for (uint32_t i = 0; i < kSlots; ++i, slot = (slot + 1) & kSlotMask) {
    if (s_t.slots[slot] == 0) return false;
    if (same_identity(s_t.covers[s_t.slots[slot] - 1], d)) return true;
  }
  return false;
}

}  // namespace

void od_render_temporal_submission_reset(void) {
  clear_collected();
  s_t.epoch = 0;
}

bool od_render_temporal_submission_stage(const GpuSemanticDraw* draw, const TemporalSubmissionItem* item) {
  sync_epoch();
  if (!draw || !item || s_t.overflow) return false;
  if (s_t.candidate_count >= kCapacity) {
    s_t.overflow = true;
    return false;
  }
  s_t.candidates[s_t.candidate_count++] = {*draw, *item};
  return true;
}

// A draw without an identity succeeds with nothing recorded, as no candidate could match it.
bool od_render_temporal_submission_cover_current(const GpuSemanticDraw* draw) {
  sync_epoch();
  if (!draw) {
    s_t.overflow = true;
    return false;
  }
  if (!draw->interpolation_identity_set) return true;
  uint32_t slot = first_slot(*draw);
  for (uint32_t i = 0; i < kSlots; ++i, slot = (slot + 1) & kSlotMask) {
    const uint32_t entry = s_t.slots[slot];
    if (entry != 0) {
      if (same_identity(s_t.covers[entry - 1], *draw)) return true;
      continue;
    }
    // Checked only once the probe has found no match, so repeating a known identity still succeeds
    // when the covers are full.
    if (s_t.cover_count >= kCapacity || s_t.used_count >= kCapacity) {
      s_t.overflow = true;
      return false;
    }
    s_t.covers[s_t.cover_count] = {draw->interpolation_scene, draw->interpolation_id, draw->interpolation_index,
                                   true};
    // The increment comes first, so the cover at index 0 is stored as 1 and 0 keeps meaning an
    // empty slot.
    s_t.slots[slot] = ++s_t.cover_count;
    s_t.used[s_t.used_count++] = uint16_t(slot);
    return true;
  }
  s_t.overflow = true;
  return false;
}

bool od_render_temporal_submission_flush(void) {
  sync_epoch();
  if (s_t.overflow) return false;
  for (uint32_t i = 0; i < s_t.candidate_count; ++i) {
    const Candidate& c = s_t.candidates[i];
    // Coverage is looked up here and not at staging, so a cover noted after its candidate still
    // drops it.
    if (covered(c.draw)) continue;
    if (gr_draw_semantic_temporal_candidate(&c.draw, &c.item) != 0) return false;
  }
  od_render_temporal_submission_reset();
  return true;
}
