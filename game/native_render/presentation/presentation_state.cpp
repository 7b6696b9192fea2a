// The presentation timeline and source queue over the shared presentation
// state (presentation_state_internal.h): boundaries, identities,
// invalidation, the lifecycle and publishing with deadlines, and the slot
// and trace helpers the worker and the presenter share. Every operation
// first performs the full reset once (lazy initialisation), so the epoch is
// 1 from the start.
#include <cstring>

#include "game/native_render/presentation/presentation_state_internal.h"

namespace od_render::presentation {

namespace {

State g_state;

constexpr uint64_t kAllOnes = UINT64_MAX;
constexpr uint64_t kDefaultMargin = 66666667;
constexpr uint64_t kLargestDistance = 624769085659622400ull;

// Both callers hold the lock. Slot generations outlive the reset so that a reference made before
// it cannot match a slot reused afterwards; a generation still 0 becomes 1.
void full_reset() {
  State& s = g_state;
  uint32_t generations[kSlots];
  for (uint32_t i = 0; i < kSlots; ++i) generations[i] = s.slots[i].generation ? s.slots[i].generation : 1;
  // The clearing starts just past the lock, which must therefore stay the first member. Zeroing it
  // here would release a lock the caller still holds.
  std::memset(reinterpret_cast<unsigned char*>(&s) + sizeof s.lock, 0, sizeof s - sizeof s.lock);
  for (uint32_t i = 0; i < kSlots; ++i) s.slots[i].generation = generations[i];
  s.d.epoch = 1;
  s.d.invalidations = 1;
  s.clock_locked = true;
  od_render_source_commit_reset();
  s.initialised = true;
}

bool identity_equal(const SourceCommitIdentity& a, const SourceCommitIdentity& b) {
  return a.epoch == b.epoch && a.source_sequence == b.source_sequence && a.guest_vblank == b.guest_vblank &&
         a.guest_cycle == b.guest_cycle && a.scene_generation == b.scene_generation;
}

// Turns a commit's guest cycle into a time on the source clock, then adds the clock lag and a
// margin. A result of 0 means no deadline: the clock is not set, the display does not qualify, or
// the arithmetic would overflow.
uint64_t deadline_of(const State& s, const SourceCommitHeader& h) {
  const SemanticDisplayDescriptor& disp = h.display;
  if (!s.clock_locked || !s.clock_valid || !disp.frames_per_second || disp.is_24bit || disp.display_disabled ||
      h.source_key.kind == 6)
    return 0;
  const uint64_t cycle = h.identity.guest_cycle;
  // The distance is taken as an absolute value because a commit may lie before the clock's base
  // cycle; the sign is applied again further down.
  const uint64_t d = cycle >= s.base_cycle ? cycle - s.base_cycle : s.base_cycle - cycle;
  if (d >= kLargestDistance) return 0;
  const uint64_t ns = cycles_to_ns(d);
  uint64_t margin = kDefaultMargin;
  // The measured interval counts only for the epoch and scene generation it was taken in, since an
  // invalidation does not clear it. At 60 frames per second with a longest interval of 17000000 ns
  // the margin is 16666667 + 34000000 = 50666667 ns.
  if (s.max_interval && s.interval_identity.epoch == s.d.epoch &&
      s.interval_identity.scene_generation == h.identity.scene_generation)
    margin = (kNsPerSecond + disp.frames_per_second - 1) / disp.frames_per_second + 2 * s.max_interval;
  uint64_t t;
  if (cycle >= s.base_cycle) {
    if (__builtin_add_overflow(s.base_time, ns, &t)) return 0;
  } else {
    // A commit from before the clock's zero is clamped to 0 rather than wrapping to a huge time.
    t = ns >= s.base_time ? 0 : s.base_time - ns;
  }
  uint64_t out;
  if (__builtin_add_overflow(t, s.clock_lag, &out) || __builtin_add_overflow(out, margin, &out)) return 0;
  return out;
}

// The lifecycle has nothing in flight.
bool idle(const State& s) {
  if (s.candidate_ref || s.presented_ref || s.compiling_ref || s.count || s.retirement_count || s.pending_releases ||
      s.worker_busy || s.drain_active)
    return false;
  // The slots are checked as well as the references, because a slot can be occupied without being
  // the candidate, presented or compiling one.
  for (const PresentationSlot& slot : s.slots)
    if (slot.state != kFree) return false;
  return true;
}

}  // namespace

State& state() { return g_state; }

Guard::Guard() { lock(); }

// Takes the lock without the first-use reset, so the caller may find the state uninitialised.
Guard::Guard(NoInit) {
  spin_lock_acquire_yielding(g_state.lock);
  held_ = true;
}

void Guard::lock() {
  spin_lock_acquire_yielding(g_state.lock);
  held_ = true;
  if (!g_state.initialised) full_reset();
}

void Guard::unlock() {
  held_ = false;
  spin_lock_release(g_state.lock);
}

// Gives back what a retired slot or queue entry owned: handles first, then the endpoint, then the
// commit. It calls out to service callbacks, so the item must be a copy that is run after the
// presentation lock is released.
void run_retirement(const RetirementItem& item) {
  for (uint32_t i = 0; i < item.handle_count && i < 2; ++i)
    if (item.handles[i].fn) item.handles[i].fn(item.handles[i].handle, item.handles[i].user);
  if (item.endpoint.armed && item.endpoint.fn) item.endpoint.fn(&item.endpoint.endpoint, item.endpoint.user);
  if (item.retire_commit) od_render_source_commit_retire(item.commit);
}

void ReleaseList::run() {
  for (uint32_t i = 0; i < count; ++i) run_retirement(items[i]);
  count = 0;
}

// Packs the generation into the high half and index + 1 into the low half, so 0 can stand for no
// slot. Index 2 at generation 5 gives 0x0000000500000003.
uint64_t slot_ref(uint32_t index) { return (uint64_t(g_state.slots[index].generation) << 32) | (index + 1); }

// Resolves a reference, or gives null when it is 0, out of range, or names a slot that has since
// been freed or reused. The pointer holds only while the lock is held.
PresentationSlot* usable_slot(uint64_t ref) {
  const uint32_t low = uint32_t(ref);
  if (!low || low > kSlots) return nullptr;
  PresentationSlot& s = g_state.slots[low - 1];
  return s.state != kFree && s.generation == uint32_t(ref >> 32) ? &s : nullptr;
}

bool slot_current(const PresentationSlot& s) {
  return !g_state.terminal && s.identity.epoch == g_state.d.epoch &&
         s.identity.scene_generation == g_state.d.scene_generation;
}

// The flag makes each batch count as stale once, however many paths notice it.
void note_stale(PresentationSlot& s) {
  if (s.stale_noted) return;
  s.stale_noted = 1;
  ++g_state.d.stale_batches;
}

namespace {

// Skips a release already in the item. The compile and completion fences can be the same handle,
// which would otherwise be released twice.
void add_handle(RetirementItem& item, const HandleRelease& r) {
  if (!r.handle || !r.fn || item.handle_count >= 2) return;
  for (uint32_t i = 0; i < item.handle_count; ++i)
    if (item.handles[i].handle == r.handle && item.handles[i].fn == r.fn && item.handles[i].user == r.user) return;
  item.handles[item.handle_count++] = r;
}

}  // namespace

// Moves ownership of the slot's fences, endpoint and commit into the item and frees the slot. The
// commit goes along only if the slot owns its queue entry. The caller must see that the item is
// eventually run, since nothing else remembers these handles.
void retire_slot(PresentationSlot& s, RetirementItem& item) {
  State& st = g_state;
  add_handle(item, s.compile_fence);
  add_handle(item, s.completion_fence);
  if (s.endpoint_valid && s.endpoint_release.endpoint.endpoint && s.endpoint_release.fn && !item.endpoint.armed) {
    item.endpoint = s.endpoint_release;
    item.endpoint.armed = 1;
  }
  if (s.owns_queue_entry && s.commit) {
    item.commit = s.commit;
    item.retire_commit = 1;
  }
  const uint32_t index = uint32_t(&s - st.slots);
  // The reference has to be formed before the slot is cleared, while the old generation is still
  // there to compare with.
  const uint64_t ref = slot_ref(index);
  if (st.compiling_ref == ref) st.compiling_ref = 0;
  if (st.presented_ref == ref) st.presented_ref = 0;
  if (st.candidate_ref == ref) st.candidate_ref = 0;
  // The new generation makes outstanding references to this slot fail. It skips 0 on wrapping, so
  // 0xFFFFFFFF is followed by 1.
  uint32_t generation = s.generation + 1;
  if (!generation) generation = 1;
  s = PresentationSlot{};
  s.generation = generation;
}

// False means the retirement queue is full and the slot still owns everything, so the caller can
// try again later. True means the slot is free.
bool move_to_retirement(PresentationSlot& s) {
  State& st = g_state;
  if (s.state == kFree) return true;
  // Room is checked before retire_slot, which empties the slot and could not be undone.
  if (st.retirement_count >= kRetirements) {
    ++st.d.retirement_overflows;
    return false;
  }
  RetirementItem item{};
  retire_slot(s, item);
  // A slot that owned nothing is freed without using up a retirement entry.
  if (!item.handle_count && !item.endpoint.armed && !item.retire_commit) return true;
  st.retirements[st.retirement_count++] = item;
  if (item.handle_count && item.retire_commit) ++st.pending_releases;
  return true;
}

// Picks the ready slot with the lowest source sequence, so batches are offered oldest first. It
// does not check the epoch; callers that care use slot_current.
void recompute_candidate() {
  State& st = g_state;
  st.candidate_ref = 0;
  uint64_t best = kAllOnes;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const PresentationSlot& s = st.slots[i];
    if (s.state != kReady || s.identity.source_sequence == kAllOnes) continue;
    if (s.identity.source_sequence < best) {
      best = s.identity.source_sequence;
      st.candidate_ref = slot_ref(i);
    }
  }
}

// Searches from the newest event back, at most one ring's length. With 1030 events written it
// tries sequences 1029 down to 6, the first at position 1029 & 1023 = 5. Null means the event was
// overwritten or cleared, which callers must allow for.
PresentationTraceEvent* trace_find(const SourceCommitIdentity& id) {
  State& st = g_state;
  const uint64_t n = st.trace_count < OD_RENDER_TRACE_CAPACITY ? st.trace_count : OD_RENDER_TRACE_CAPACITY;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t sequence = st.trace_count - 1 - i;
    PresentationTraceEvent& e = st.trace[sequence & (OD_RENDER_TRACE_CAPACITY - 1)];
    if (e.sequence != sequence) continue;
    const SourceCommitIdentity ei{e.source.epoch, e.source.source_sequence, e.source.guest_vblank,
                                  e.source.guest_cycle, e.source.scene_generation};
    if (identity_equal(ei, id)) return &e;
  }
  return nullptr;
}

void trace_mark(const SourceCommitIdentity& id, uint64_t flags) {
  if (PresentationTraceEvent* e = trace_find(id)) e->flags |= flags;
}

void trace_presenter_result(const SourceCommitIdentity& id, uint32_t result) {
  if (PresentationTraceEvent* e = trace_find(id)) e->presenter_result = result;
}

PresentationStageRecord stage_from_header(const SourceCommitHeader& h) {
  PresentationStageRecord r{};
  r.epoch = h.identity.epoch;
  r.source_sequence = h.identity.source_sequence;
  r.guest_vblank = h.identity.guest_vblank;
  r.guest_cycle = h.identity.guest_cycle;
  r.scene_generation = h.identity.scene_generation;
  r.semantic_digest = h.semantic_digest;
  r.width = h.display.width;
  r.height = h.display.height;
  r.valid = 1;
  return r;
}

PresentationStageRecord stage_from_endpoint(const GlNativeCompileResult& e) {
  PresentationStageRecord r{};
  r.epoch = e.epoch;
  r.source_sequence = e.source_sequence;
  r.guest_vblank = e.guest_vblank;
  r.guest_cycle = e.guest_cycle;
  r.scene_generation = e.scene_generation;
  r.semantic_digest = e.semantic_digest;
  r.endpoint_handle = e.endpoint;
  r.backend_generation = e.backend_generation;
  r.width = e.width;
  r.height = e.height;
  r.format = e.format;
  r.phase_count = e.phase_count;
  r.phase_interval_ns = e.phase_interval_ns;
  r.temporal_id = e.temporal_id;
  r.predecessor_temporal_id = e.predecessor_temporal_id;
  // Phase data is kept only when complete. If one of the four values is missing the endpoint is
  // treated as having no phases, though its temporal_id is kept.
  if (!r.phase_count || !r.temporal_id || !r.phase_interval_ns || !r.predecessor_temporal_id) {
    r.phase_count = 0;
    r.phase_interval_ns = 0;
    r.predecessor_temporal_id = 0;
  }
  r.valid = 1;
  return r;
}

// Entries store handle + 1 so that a blank entry can be told from handle 0. On false the outputs
// are left untouched.
bool queue_head(uint64_t* handle, uint64_t* deadline) {
  const State& st = g_state;
  if (!st.count || !st.queue[st.head].handle_plus_one) return false;
  const QueueEntry& e = st.queue[st.head];
  if (handle) *handle = e.handle_plus_one - 1;
  if (deadline) *deadline = e.deadline;
  return true;
}

// Only drops the entry. The commit is not retired here, so the caller must already have passed it
// to a slot or to the retirement queue.
void queue_pop() {
  State& st = g_state;
  if (!st.count) return;
  st.queue[st.head] = QueueEntry{};
  st.head = (st.head + 1) & (kQueue - 1);
  --st.count;
}

// Starts a new epoch under the caller's lock: queued commits and finished batches move to the
// retirement queue, and work in progress is marked stale for its own thread to finish. A full
// invalidation also clears the diagnostics and the trace, but the epoch still counts on from its
// old value.
void invalidate(uint32_t reason, bool full) {
  State& st = g_state;
  PresentationDiagnostics& d = st.d;
  const uint64_t old = d.epoch;
  if (full) {
    d = PresentationDiagnostics{};
    d.epoch = old;
    std::memset(st.trace, 0, sizeof st.trace);
    st.trace_count = 0;
    d.invalidations = 1;
  } else {
    ++d.invalidations;
  }
  uint64_t epoch = old + 1;
  // The last epoch is a dead end: publication closes for good, and the value stays at all ones
  // instead of wrapping to 0.
  if (old >= kAllOnes - 1) {
    st.terminal = true;
    st.open = false;
    epoch = kAllOnes;
  }
  d.publication_blocked = 0;
  d.blocked = PresentationStageRecord{};
  st.presented_ref = 0;

  uint64_t remembered = 0;
  // The commit being compiled may still be at the queue's head while its slot already owns it. It
  // is popped below but not retired, because the slot's own retirement does that; doing both would
  // retire it twice.
  if (PresentationSlot* c = usable_slot(st.compiling_ref); c && c->owns_queue_entry) remembered = c->commit + 1;
  while (st.count) {
    const uint64_t entry = st.queue[st.head].handle_plus_one;
    // With no retirement entry left the remaining commits stay queued, so none is dropped without
    // being retired. A later claim is refused while they remain.
    if (entry && entry != remembered && st.retirement_count >= kRetirements) {
      ++d.retirement_overflows;
      break;
    }
    if (entry) {
      SourceCommitHeader h{};
      if (od_render_source_commit_header_copy(entry - 1, &h) == 0)
        trace_mark(h.identity, OD_TRACE_STALE | OD_TRACE_INVALIDATED);
      if (entry != remembered) {
        RetirementItem item{};
        item.commit = entry - 1;
        item.retire_commit = 1;
        st.retirements[st.retirement_count++] = item;
      }
      ++d.invalidated_sources;
      ++d.stale_commits;
    }
    queue_pop();
  }

  for (PresentationSlot& s : st.slots) {
    if (s.state == kFree) continue;
    PresentationTraceEvent* e = trace_find(s.identity);
    if (e) {
      e->flags |= OD_TRACE_STALE | OD_TRACE_INVALIDATED;
      if (s.endpoint_valid && !(e->flags & OD_TRACE_SWAP_CALLBACK_RETURNED)) e->flags |= OD_TRACE_RETIRED_BEFORE_SWAP;
    }
    // A slot in the middle of a swap is left to the presenter; only its trace event is marked.
    if (s.state == kSwapping) continue;
    note_stale(s);
    // Slots in the other states are merely noted as stale. If the retirement queue is full the
    // slot keeps its state and resources.
    if (s.state == kReady || s.state == kFencePending || s.state == kPresented || s.state == kCurrent)
      move_to_retirement(s);
  }
  if (st.candidate_ref && !usable_slot(st.candidate_ref)) st.candidate_ref = 0;

  d.epoch = epoch;
  // A reason above 5 still invalidates but is not recorded, which keeps the index inside the six
  // counters.
  if (reason <= 5) {
    d.last_invalidation_reason = reason;
    ++d.invalidations_by_reason[reason];
  }
  // With these at 0 the new epoch's first commit gets sequence 1, its first boundary may have any
  // nonzero VBlank, and any scene generation can bind it.
  d.source_sequence = d.guest_vblank = d.guest_cycle = 0;
  d.scene_generation = 0;
  st.last_queued_cycle = 0;
  st.last_present_time = 0;
  st.present_user = nullptr;
  st.present_tick = nullptr;
  st.present_latched = false;
  // Commits published from here on get deadline 0 until the source clock is synchronised again.
  st.clock_valid = false;
  od_render_source_commit_cancel_builders();
}

}  // namespace od_render::presentation

using namespace od_render;
using namespace od_render::presentation;

uint8_t od_render_timeline_source_boundary(uint64_t vblank, uint64_t cycle) {
  Guard g;
  State& t = state();
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (!vblank) return 1;
  if (t.d.guest_vblank && t.d.guest_vblank >= vblank) {
    ++t.d.duplicate_boundaries;
    return 2;
  }
  // Going from VBlank 100 to 103 counts two missed boundaries. The first boundary of an epoch
  // counts none.
  if (t.d.guest_vblank && vblank != t.d.guest_vblank + 1) t.d.missed_boundaries += vblank - t.d.guest_vblank - 1;
  t.d.guest_vblank = vblank;
  t.d.guest_cycle = cycle;
  ++t.d.boundaries;
  return 0;
}

namespace {

// Proposes the next identity without reserving it: the sequence advances on publishing, so
// repeated calls return the same number until then.
uint8_t identity_for(uint32_t scene_generation, bool work, uint64_t cycle, SourceCommitIdentity* out) {
  Guard g;
  State& t = state();
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (t.d.publication_blocked) return 10;
  if (t.d.source_sequence == UINT64_MAX) return 11;
  if (!out || !scene_generation) return 1;
  // Work identities carry the caller's cycle, which may not precede the last boundary or the last
  // queued commit. Boundary identities reuse the boundary's cycle and so need one accepted in this
  // epoch.
  if (work ? cycle < t.last_queued_cycle || cycle < t.d.guest_cycle
           : !t.d.guest_vblank || t.d.guest_cycle < t.last_queued_cycle)
    return 1;
  if (t.d.scene_generation && t.d.scene_generation != scene_generation) return 7;
  *out = SourceCommitIdentity{t.d.epoch, t.d.source_sequence + 1, t.d.guest_vblank, work ? cycle : t.d.guest_cycle,
                              scene_generation};
  return 0;
}

}  // namespace

uint8_t od_render_timeline_next_identity(uint32_t scene_generation, SourceCommitIdentity* out) {
  return identity_for(scene_generation, false, 0, out);
}

uint8_t od_render_timeline_next_work_identity(uint32_t scene_generation, uint64_t cycle, SourceCommitIdentity* out) {
  return identity_for(scene_generation, true, cycle, out);
}

void od_render_timeline_note_hold(void) {
  Guard g;
  ++state().d.holds;
}

void od_render_timeline_note_rejection(void) {
  Guard g;
  ++state().d.rejected;
}

uint64_t od_render_timeline_invalidate(uint32_t reason) {
  Guard g;
  invalidate(reason, false);
  return state().d.epoch;
}

// The answer can be outdated once the lock is released; publishing checks everything again.
uint8_t od_render_source_queue_has_capacity(void) {
  Guard g;
  const State& t = state();
  return t.open && !t.terminal && !t.d.publication_blocked && t.d.source_sequence != UINT64_MAX && t.count < kQueue;
}

// All checks come before the commit is marked queued, the last step that can fail, so a refusal
// leaves the queue and the sequence unchanged.
uint8_t od_render_source_queue_publish(uint64_t handle) {
  Guard g;
  State& t = state();
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (t.d.publication_blocked) return 10;
  if (t.count == kQueue) {
    ++t.d.queue_full_rejections;
    return 9;
  }
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(handle, &h)) return 1;
  const SourceCommitIdentity& id = h.identity;
  if (id.epoch != t.d.epoch || id.guest_vblank > t.d.guest_vblank || id.guest_cycle < t.last_queued_cycle) {
    ++t.d.stale_commits;
    return 3;
  }
  if (t.d.scene_generation && t.d.scene_generation != id.scene_generation) return 7;
  if (t.d.source_sequence == UINT64_MAX) return 11;
  // Sequences must be consecutive: after 7 only 8 is accepted. If two producers were given the
  // same identity, the second to publish is refused here.
  if (id.source_sequence != t.d.source_sequence + 1) return 4;
  if (od_render_source_commit_mark_queued(handle)) return 5;
  const uint64_t deadline = deadline_of(t, h);
  t.queue[(t.head + t.count) & (kQueue - 1)] = QueueEntry{handle + 1, deadline};
  ++t.count;
  uint64_t* log = t.publication_log[t.publication_count++ & (OD_RENDER_PRESENTATION_LOG_CAPACITY - 1)];
  // Eight words are filled and the other five are zero.
  const uint64_t words[13] = {id.epoch, id.source_sequence, id.guest_vblank, id.guest_cycle, id.scene_generation,
                              t.last_present_time, deadline, t.last_interval};
  std::memcpy(log, words, sizeof words);
  t.d.source_sequence = id.source_sequence;
  t.d.scene_generation = id.scene_generation;
  t.last_queued_cycle = id.guest_cycle;
  ++t.d.published;
  t.d.published_record = stage_from_header(h);
  PresentationTraceEvent& e = t.trace[t.trace_count & (OD_RENDER_TRACE_CAPACITY - 1)];
  e = PresentationTraceEvent{};
  // The stored sequence must equal the count that chose the ring position, because trace_find uses
  // it to recognise the event.
  e.sequence = t.trace_count++;
  e.flags = OD_TRACE_PUBLISHED;
  e.source = t.d.published_record;
  e.worker_result = 1;
  e.presenter_result = 1;
  return 0;
}

uint64_t od_render_source_queue_peek(uint32_t index) {
  Guard g;
  const State& t = state();
  if (index >= t.count) return 0;
  const uint64_t entry = t.queue[(t.head + index) & (kQueue - 1)].handle_plus_one;
  return entry ? entry - 1 : 0;
}

uint8_t od_render_presentation_lifecycle_claim_open(uint64_t owner) {
  Guard g;
  State& t = state();
  uint8_t r = 0;
  if (!owner)
    r = 1;
  else if (t.terminal)
    r = 6;
  else if (t.open)
    r = t.owner == owner ? 2 : 4;
  else if (!idle(t))
    r = 5;
  if (r) {
    ++t.d.lifecycle_rejections;
    return r;
  }
  t.owner = owner;
  t.open = true;
  t.clock_locked = true;
  ++t.d.lifecycle_claims;
  return 0;
}

// The owner stays recorded after closing, so a second close by the same owner answers 3, not 4.
uint8_t od_render_presentation_lifecycle_close(uint64_t owner, uint32_t reason, uint64_t* out_epoch) {
  Guard g;
  State& t = state();
  // Set before the checks so that a refused call also reports the current epoch.
  if (out_epoch) *out_epoch = t.d.epoch;
  uint8_t r = 0;
  if (!owner || reason > 5)
    r = 1;
  else if (t.owner != owner)
    r = 4;
  else if (!t.open)
    r = 3;
  if (r) {
    ++t.d.lifecycle_rejections;
    return r;
  }
  t.open = false;
  invalidate(reason, false);
  ++t.d.lifecycle_closes;
  if (out_epoch) *out_epoch = t.d.epoch;
  return t.terminal ? 6 : 0;
}

void od_render_semantic_presentation_reset(void) {
  RetirementItem pending[kRetirements];
  State& t = state();
  // Locks directly instead of through Guard, whose first-use reset would be followed by an
  // invalidation and leave the epoch at 2 instead of 1.
  spin_lock_acquire_yielding(t.lock);
  if (!t.initialised) {
    full_reset();
    spin_lock_release(t.lock);
    return;
  }
  t.open = false;
  invalidate(0, true);
  // Nobody else drains after a reset: what the retirement queue holds is
  // run here, after the lock.
  const uint32_t n = t.retirement_count;
  // The items are copied out so that their callbacks run without the lock.
  for (uint32_t i = 0; i < n; ++i) pending[i] = t.retirements[i];
  t.retirement_count = 0;
  t.pending_releases = 0;
  spin_lock_release(t.lock);
  for (uint32_t i = 0; i < n; ++i) run_retirement(pending[i]);
}
