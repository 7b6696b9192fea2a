// The presentation timeline and source queue (least form): the epoch and
// the boundaries of the guest's VBlanks, the identities handed to source
// frames, and the queue of sealed commits. Every operation first performs
// the full reset once (lazy initialisation), so the epoch is 1 from the
// start.
#include <cstring>

#include "game/native_render/presentation/presentation_timeline.h"
#include "game/native_render/resources/spin_lock.h"

namespace {

// One static record behind lock. The live counters sit in d, but its source_queue_count,
// source_pending, publication_open and epoch_terminal members are filled in when the diagnostics
// are copied out; count, open and terminal here are what the operations decide by.
struct Timeline {
  od_render::SpinLock lock;
  bool initialised;
  PresentationDiagnostics d;  // the live record
  uint64_t last_queued_cycle;
  bool open, terminal;
  uint64_t queue[OD_RENDER_SOURCE_QUEUE_CAPACITY];  // oldest first
  uint32_t count;
};

Timeline g_timeline;

// The queued commits are retired: nobody will present them.
void drop_queue(Timeline& t) {
  for (uint32_t i = 0; i < t.count; ++i) od_render_source_commit_retire(t.queue[i]);
  t.d.invalidated_sources += t.count;
  t.count = 0;
}

// Dropping the queue comes first because it retires the handles still counted; what it adds to
// invalidated_sources is then wiped with the rest of d. This is also what leaves the terminal
// state, since invalidate has no way back from it.
void full_reset(Timeline& t) {
  drop_queue(t);
  t.d = PresentationDiagnostics{};
  t.d.epoch = 1;
  t.d.invalidations = 1;
  t.last_queued_cycle = 0;
  t.open = t.terminal = false;
  t.initialised = true;
}

// Holds the presentation lock (yielding) for a scope, after the lazy
// initialisation.
class Locked {
 public:
  Locked() {
    od_render::spin_lock_acquire_yielding(g_timeline.lock);
    // The test sits under the lock so that two first callers cannot both reset.
    if (!g_timeline.initialised) full_reset(g_timeline);
  }
  ~Locked() { od_render::spin_lock_release(g_timeline.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

uint64_t invalidate(Timeline& t, uint32_t reason) {
  drop_queue(t);
  ++t.d.invalidations;
  t.d.last_invalidation_reason = reason;
  // All ones is reserved as the terminal epoch: from UINT64_MAX - 2 the next epoch is UINT64_MAX -
  // 1 and still usable, and the one after that is terminal.
  if (t.d.epoch >= UINT64_MAX - 1) {
    t.d.epoch = UINT64_MAX;
    t.terminal = true;
  } else {
    ++t.d.epoch;
  }
  // A guest_vblank of 0 means no boundary yet, so next_identity refuses until one arrives in the
  // new epoch, and the first commit then gets sequence 1. open and owner are kept.
  t.d.source_sequence = t.d.guest_vblank = t.d.guest_cycle = 0;
  t.d.scene_generation = 0;
  t.d.publication_blocked = 0;
  t.last_queued_cycle = 0;
  return t.d.epoch;
}

}  // namespace

uint8_t od_render_timeline_source_boundary(uint64_t vblank, uint64_t cycle) {
  Locked l;
  Timeline& t = g_timeline;
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (!vblank) return 1;
  if (t.d.guest_vblank && t.d.guest_vblank >= vblank) {
    ++t.d.duplicate_boundaries;
    return 2;
  }
  // After VBlank 10, a boundary for 13 adds 2 missed ones; the first boundary of an epoch may have
  // any nonzero number and adds none.
  if (t.d.guest_vblank && vblank != t.d.guest_vblank + 1) t.d.missed_boundaries += vblank - t.d.guest_vblank - 1;
  t.d.guest_vblank = vblank;
  t.d.guest_cycle = cycle;
  ++t.d.boundaries;
  return 0;
}

// Hands out the next identity without reserving it: source_sequence advances in publish, so two
// calls with no publish between them give the same sequence.
uint8_t od_render_timeline_next_identity(uint32_t scene_generation, SourceCommitIdentity* out) {
  Locked l;
  Timeline& t = g_timeline;
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (t.d.publication_blocked) return 10;
  if (t.d.source_sequence == UINT64_MAX) return 11;
  if (!out || !scene_generation || !t.d.guest_vblank || t.d.guest_cycle < t.last_queued_cycle) return 1;
  if (t.d.scene_generation && t.d.scene_generation != scene_generation) return 7;
  *out = SourceCommitIdentity{t.d.epoch, t.d.source_sequence + 1, t.d.guest_vblank, t.d.guest_cycle,
                              scene_generation};
  return 0;
}

uint64_t od_render_timeline_invalidate(uint32_t reason) {
  Locked l;
  if (g_timeline.terminal) return UINT64_MAX;
  return invalidate(g_timeline, reason);
}

uint8_t od_render_source_queue_has_capacity(void) {
  Locked l;
  const Timeline& t = g_timeline;
  return t.open && !t.terminal && !t.d.publication_blocked && t.d.source_sequence != UINT64_MAX &&
         t.count < OD_RENDER_SOURCE_QUEUE_CAPACITY;
}

uint8_t od_render_source_queue_publish(uint64_t handle) {
  Locked l;
  Timeline& t = g_timeline;
  if (t.terminal) return 8;
  if (!t.open) return 6;
  if (t.d.publication_blocked) return 10;
  if (t.count == OD_RENDER_SOURCE_QUEUE_CAPACITY) {
    ++t.d.queue_full_rejections;
    return 9;
  }
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(handle, &h)) return 1;
  const SourceCommitIdentity& id = h.identity;
  // An older VBlank is accepted, since boundaries may pass before a commit is published; one ahead
  // of the last boundary, or a cycle before the last queued commit's, is refused.
  if (id.epoch != t.d.epoch || id.guest_vblank > t.d.guest_vblank || id.guest_cycle < t.last_queued_cycle) {
    ++t.d.stale_commits;
    return 3;
  }
  if (t.d.scene_generation && t.d.scene_generation != id.scene_generation) return 7;
  if (t.d.source_sequence == UINT64_MAX) return 11;
  if (id.source_sequence != t.d.source_sequence + 1) return 4;
  // Marking comes after the other checks and before any change here, so a refusal leaves queue and
  // sequence as they were.
  if (od_render_source_commit_mark_queued(handle)) return 5;
  t.queue[t.count++] = handle;
  t.d.source_sequence = id.source_sequence;
  t.d.scene_generation = id.scene_generation;
  t.last_queued_cycle = id.guest_cycle;
  ++t.d.published;
  return 0;
}

uint64_t od_render_source_queue_peek(uint32_t index) {
  Locked l;
  return index < g_timeline.count ? g_timeline.queue[index] : 0;
}

uint8_t od_render_presentation_lifecycle_claim_open(uint64_t owner) {
  Locked l;
  Timeline& t = g_timeline;
  if (!owner) return 1;
  // The same owner may claim again with no effect.
  if (t.open && t.d.owner != owner) return 2;
  t.open = true;
  t.d.owner = owner;
  return 0;
}

uint8_t od_render_presentation_lifecycle_close(uint64_t owner, uint32_t reason, uint64_t* out_epoch) {
  Locked l;
  Timeline& t = g_timeline;
  if (!t.open || t.d.owner != owner) return 1;
  t.open = false;
  t.d.owner = 0;
  // A terminal timeline has already dropped its queue and refuses new commits, so there is nothing
  // left to invalidate.
  const uint64_t epoch = t.terminal ? UINT64_MAX : invalidate(t, reason);
  if (out_epoch) *out_epoch = epoch;
  return 0;
}

void od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out) {
  if (!out) return;
  Locked l;
  const Timeline& t = g_timeline;
  *out = t.d;
  out->source_queue_count = t.count;
  out->source_pending = t.count != 0;
  out->publication_open = t.open;
  out->epoch_terminal = t.terminal;
}

void od_render_semantic_presentation_reset(void) {
  Locked l;
  full_reset(g_timeline);
}
