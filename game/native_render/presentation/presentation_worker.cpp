// The presentation worker's step, its two queries for the compile callback
// and the worker thread's loop (see presentation_worker.h). After every
// callback the step checks again the slot's generation and state, the
// epoch, the scene generation and the queue head, because an invalidation
// or the presenter may have moved on meanwhile.
#include "game/native_render/presentation/presentation_worker.h"

#include "game/native_render/presentation/presentation_state_internal.h"

using namespace od_render::presentation;

namespace {

constexpr uint64_t kIntervalLimit = 2257920;  // four guest frames of 564,480 cycles
// Once this many retirements are queued, step starts no new compile and supersede moves no more
// batches.
constexpr uint32_t kSupersedeRoom = 8;

// Compares what the compile service returned with the commit's header, one bit per field that
// disagrees; 0 means the endpoint is accepted. Width and height must also be nonzero, so a zero
// size fails even when the header says zero too.
uint32_t endpoint_mask(const GlNativeCompileResult& e, uint64_t fence, const SourceCommitHeader& h) {
  uint32_t m = 0;
  if (!fence) m |= OD_MISMATCH_COMPILE_FENCE;
  if (!e.endpoint) m |= OD_MISMATCH_HANDLE;
  if (e.epoch != h.identity.epoch) m |= OD_MISMATCH_EPOCH;
  if (e.source_sequence != h.identity.source_sequence) m |= OD_MISMATCH_SOURCE_SEQUENCE;
  if (e.guest_vblank != h.identity.guest_vblank) m |= OD_MISMATCH_GUEST_VBLANK;
  if (e.guest_cycle != h.identity.guest_cycle) m |= OD_MISMATCH_GUEST_CYCLE;
  if (e.scene_generation != h.identity.scene_generation) m |= OD_MISMATCH_SCENE_GENERATION;
  if (e.semantic_digest != h.semantic_digest) m |= OD_MISMATCH_SEMANTIC_DIGEST;
  if (!e.width || e.width != h.display.width) m |= OD_MISMATCH_WIDTH;
  if (!e.height || e.height != h.display.height) m |= OD_MISMATCH_HEIGHT;
  if (!e.format) m |= OD_MISMATCH_FORMAT;
  if (!e.backend_generation) m |= OD_MISMATCH_BACKEND_GENERATION;
  return m;
}

bool interpolates(const GlNativeCompileResult& e) {
  return e.phase_count && e.phase_interval_ns && e.temporal_id && e.predecessor_temporal_id;
}

bool head_is(const PresentationSlot& s) {
  uint64_t head = 0;
  return s.owns_queue_entry && queue_head(&head, nullptr) && head == s.commit;
}

// The interval runs from the last measured commit to this one: 1,128,960 cycles, two guest frames,
// give 33,333,333 ns.
void measure_interval(const SourceCommitHeader& h, const GlNativeCompileResult& e) {
  State& st = state();
  if (!h.native_work || !h.source_boundary) return;
  const SourceCommitIdentity& last = st.interval_identity;
  if (e.epoch == last.epoch && e.scene_generation == last.scene_generation && e.guest_cycle > last.guest_cycle) {
    const uint64_t d = e.guest_cycle - last.guest_cycle;
    // A longer gap leaves both intervals as they were, yet the identity below still moves on, so
    // the next distance is measured from this commit.
    if (d <= kIntervalLimit) {
      st.last_interval = d * kNsPerSecond / kCpuHz;
      if (st.last_interval > st.max_interval) st.max_interval = st.last_interval;
    }
  } else {
    st.last_interval = st.max_interval = 0;
  }
  st.interval_identity = SourceCommitIdentity{e.epoch, e.source_sequence, e.guest_vblank, e.guest_cycle,
                                              e.scene_generation};
}

// Retires the older ready batches that the new one makes pointless.
void supersede(PresentationSlot& fresh) {
  State& st = state();
  // A batch with phases to interpolate whose deadline is still ahead of the last present leaves
  // the older ready batches in place; any other batch replaces them.
  if (interpolates(fresh.endpoint) && !(fresh.deadline <= st.last_present_time)) return;
  for (PresentationSlot& s : st.slots) {
    if (&s == &fresh || s.state != kReady || s.identity.source_sequence >= fresh.identity.source_sequence) continue;
    if (st.retirement_count >= kSupersedeRoom) break;
    // The trace needs the slot's identity, so it is marked before the move frees the slot.
    trace_mark(s.identity, OD_TRACE_BATCH_COALESCED | OD_TRACE_RETIRED_BEFORE_SWAP);
    if (!move_to_retirement(s)) break;
    ++st.d.superseded_batches;
    ++st.d.batch_coalesces;
    ++st.d.batch_drops;
    ++st.d.dropped_phases;
  }
}

// One step after the choice of work; the caller set worker busy and ends it.
uint32_t step(Guard& g, const GlNativeCompileServices& sv, ReleaseList& releases, SourceCommitHeader& h) {
  // Results: 0 the batch is ready, 1 nothing queued, 2 the commit failed and publication is
  // blocked, 3 no room, 4 stale or overtaken, 5 cancelled, 6 deferred or fence still pending. The
  // worker loop chooses its next wait by them.
  State& st = state();
  // A batch left waiting on its compile fence is resumed before a new commit is taken from the
  // queue head.
  PresentationSlot* slot = usable_slot(st.compiling_ref);
  uint64_t commit = 0, deadline = 0;
  if (slot)
    commit = slot->commit;
  else if (!queue_head(&commit, &deadline))
    return 1;
  if (od_render_source_commit_header_copy(commit, &h)) {
    ++st.d.compile_failures;
    st.d.last_worker_result = 0;
    st.d.publication_blocked = 1;
    return 2;
  }
  // Set after the returns for an empty queue and an unreadable header, so the caller can tell by
  // the flag whether there is anything to finish.
  st.worker_busy = true;
  if (st.terminal || h.identity.epoch != st.d.epoch || h.identity.scene_generation != st.d.scene_generation) {
    if (!slot) {
      queue_pop();
      RetirementItem& item = releases.next();
      item.commit = commit;
      item.retire_commit = 1;
    } else {
      note_stale(*slot);
      retire_slot(*slot, releases.next());
    }
    ++st.d.stale_commits;
    trace_mark(h.identity, OD_TRACE_STALE);
    return 4;
  }

  uint32_t result = GL_NATIVE_COMPILE_DONE;
  bool failed = false;
  uint32_t fence_state = GL_NATIVE_FENCE_PENDING;
  if (!slot) {
    uint32_t used = 0, free_index = kSlots;
    for (uint32_t i = 0; i < kSlots; ++i) {
      if (st.slots[i].state != kFree)
        ++used;
      else if (free_index == kSlots)
        free_index = i;
    }
    if (st.retirement_count >= kSupersedeRoom || used == kSlots) {
      ++st.d.worker_backpressure;
      return 3;
    }
    slot = &st.slots[free_index];
    // The generation survives the clearing because references and the checks after callbacks use
    // it to notice that a slot was reused.
    const uint32_t generation = slot->generation;
    *slot = PresentationSlot{};
    slot->generation = generation;
    slot->state = kCompiling;
    slot->commit = commit;
    slot->identity = h.identity;
    slot->deadline = deadline;
    slot->owns_queue_entry = 1;
    st.compiling_ref = slot_ref(free_index);
    trace_mark(h.identity, OD_TRACE_COMPILE_STARTED);
    const uint32_t generation_at_call = slot->generation;
    // State, commit, queue ownership and compiling_ref must be set before the lock is dropped: the
    // compile callback may ask for the source deadline or the next source, and both queries look
    // for exactly this slot and take the lock themselves.
    g.unlock();

    GlNativeCompileResult endpoint{};
    uint64_t fence = 0;
    result = sv.compile(commit, &endpoint, &fence, sv.user);
    uint32_t mask = 0;
    if (result == GL_NATIVE_COMPILE_DONE) {
      mask = endpoint_mask(endpoint, fence, h);
      failed = mask != 0;
    } else if (result == GL_NATIVE_COMPILE_CANCELLED || result == GL_NATIVE_COMPILE_DEFERRED) {
      // A cancelled or deferred compile must hand out neither fence nor endpoint; if it does, it
      // counts as a failure and what it handed out is released.
      if (fence || endpoint.endpoint) mask = OD_MISMATCH_CALLBACK;
      failed = mask != 0;
    } else {
      mask = OD_MISMATCH_CALLBACK;
      failed = true;
    }

    g.lock();
    if (slot->generation != generation_at_call || slot->state != kCompiling) {
      // Not expected (only this thread frees a compiling slot); give back
      // whatever the services handed out.
      RetirementItem& item = releases.next();
      if (fence) item.handles[item.handle_count++] = HandleRelease{fence, sv.release_compiled, sv.user};
      if (endpoint.endpoint) item.endpoint = EndpointRelease{endpoint, sv.release_endpoint, sv.user, 1};
      return 4;
    }
    slot->endpoint = endpoint;
    slot->endpoint_release = EndpointRelease{endpoint, sv.release_endpoint, sv.user, uint8_t(endpoint.endpoint != 0)};
    slot->endpoint_valid = endpoint.endpoint != 0;
    slot->compile_fence = HandleRelease{fence, sv.release_compiled, sv.user};
    slot->compile_status = FenceStatus{sv.status, sv.user};
    st.d.compile_source = stage_from_header(h);
    st.d.compile_endpoint = stage_from_endpoint(endpoint);
    st.d.compile_endpoint.valid = result == GL_NATIVE_COMPILE_DONE && !mask;
    ++st.d.compile_attempts;
    st.d.last_worker_result = result;
    st.d.last_endpoint_mismatch_mask = mask;
    PresentationTraceEvent* e = trace_find(h.identity);
    const bool quiet_other = (result == GL_NATIVE_COMPILE_CANCELLED || result == GL_NATIVE_COMPILE_DEFERRED) && !mask;
    if (mask) {
      ++st.d.endpoint_validation_failures;
      for (uint32_t b = 0; b < OD_RENDER_ENDPOINT_MISMATCH_BITS; ++b)
        if (mask & (1u << b)) ++st.d.endpoint_mismatches[b];
    } else if (result == GL_NATIVE_COMPILE_DONE) {
      ++st.d.validated_endpoints;
    }
    if (e && (mask || quiet_other || result == GL_NATIVE_COMPILE_DONE)) {
      e->endpoint = stage_from_endpoint(endpoint);
      e->compile_fence = fence;
      e->endpoint_mismatch_mask = mask;
      if (mask)
        e->flags |= OD_TRACE_COMPILE_FAILED;
      else if (result == GL_NATIVE_COMPILE_CANCELLED)
        e->flags |= OD_TRACE_COMPILE_CALLBACK_OK;
      else if (result == GL_NATIVE_COMPILE_DONE)
        e->flags |= OD_TRACE_COMPILE_CALLBACK_OK | OD_TRACE_ENDPOINT_VALIDATED;
    }
    if (result == GL_NATIVE_COMPILE_DONE && !failed && slot_current(*slot)) {
      slot->state = kPollingFence;
      g.unlock();
      const uint32_t s = sv.status(fence, sv.user);
      failed = s >= 2;
      fence_state = s < 2 ? s : 2;
      g.lock();
    } else if (result == GL_NATIVE_COMPILE_DONE && !failed) {
      // This value is not acted on: slot_current is false and the lock is still held, so the stale
      // check below returns first.
      fence_state = GL_NATIVE_FENCE_COMPLETE;
    }
  } else {
    // A batch whose compile fence was pending: poll it again.
    slot->state = kPollingFence;
    // The callback and its arguments are copied while locked, as the slot may be retired during
    // the call. result keeps its initial done value, so a resumed batch goes on below like one
    // just compiled.
    const FenceStatus status = slot->compile_status;
    const uint64_t fence = slot->compile_fence.handle;
    const uint32_t generation_at_call = slot->generation;
    g.unlock();
    const uint32_t s = status.fn ? status.fn(fence, status.user) : 2;
    g.lock();
    if (slot->generation != generation_at_call) return 4;
    failed = s >= 2;
    fence_state = s < 2 ? s : 2;
  }

  PresentationSlot& s = *slot;
  const uint32_t generation = s.generation;
  // The queue may have changed while the lock was off. From this check to queue_pop the lock stays
  // held on the paths that do not fail, so the entry popped is this slot's own.
  if (st.terminal || !slot_current(s) || !head_is(s)) {
    note_stale(s);
    retire_slot(s, releases.next());
    return 4;
  }
  if (failed) {
    ++st.d.compile_failures;
    st.d.blocked = stage_from_header(h);
    st.d.publication_blocked = 1;
    uint64_t flags = OD_TRACE_COMPILE_FAILED;
    // Separates a failed fence from a rejected endpoint, which leaves fence_state pending.
    if (fence_state >= 2) {
      flags |= OD_TRACE_COMPILE_FENCE_FAILED;
      ++st.d.fence_failures;
    }
    trace_mark(h.identity, flags);
    RetirementItem& item = releases.next();
    if (s.compile_fence.handle && s.compile_fence.fn) item.handles[item.handle_count++] = s.compile_fence;
    if (s.endpoint_valid && s.endpoint_release.armed && s.endpoint_release.fn) item.endpoint = s.endpoint_release;
    // The slot gives up what the item now carries; otherwise retire_slot could collect the same
    // releases a second time.
    s.compile_fence = HandleRelease{};
    s.compile_status = FenceStatus{};
    s.endpoint_release.armed = 0;
    s.endpoint_valid = 0;
    s.state = kFinishing;
    g.unlock();
    releases.run();
    g.lock();
    uint32_t r;
    // The releases ran without the lock, so the slot must be proved again before the failure is
    // reported as 2 rather than 4.
    if (s.generation == generation && slot_current(s) && head_is(s)) {
      s.owns_queue_entry = 0;
      r = 2;
    } else {
      note_stale(s);
      r = 4;
    }
    retire_slot(s, releases.next());
    return r;
  }
  // A deferred commit gives up its slot without reaching queue_pop, and the loop comes back after
  // the short wait.
  if (result == GL_NATIVE_COMPILE_DEFERRED) {
    ++st.d.deferred_compiles;
    trace_mark(h.identity, OD_TRACE_COMPILE_DEFERRED);
    s.owns_queue_entry = 0;
    retire_slot(s, releases.next());
    return 6;
  }
  if (result == GL_NATIVE_COMPILE_DONE && fence_state == GL_NATIVE_FENCE_PENDING) {
    trace_mark(h.identity, OD_TRACE_COMPILE_FENCE_PENDING);
    // compiling_ref is left in place, so the next step finds this slot again and polls the fence.
    s.state = kFencePending;
    return 6;
  }
  queue_pop();
  ++st.d.compiled;
  st.d.compiled_record = result == GL_NATIVE_COMPILE_DONE ? stage_from_endpoint(s.endpoint) : stage_from_header(h);
  trace_mark(h.identity, OD_TRACE_BATCH_COMPILED);
  if (result == GL_NATIVE_COMPILE_CANCELLED) {
    ++st.d.cancelled_compiles;
    trace_mark(h.identity, OD_TRACE_COMPILE_CANCELLED);
    retire_slot(s, releases.next());
    return 5;
  }
  measure_interval(h, s.endpoint);
  // The compile fence and the commit are released now; the endpoint stays with the slot for
  // presenting.
  RetirementItem& item = releases.next();
  if (s.compile_fence.handle && s.compile_fence.fn) item.handles[item.handle_count++] = s.compile_fence;
  s.compile_fence = HandleRelease{};
  s.compile_status = FenceStatus{};
  if (s.owns_queue_entry) {
    item.commit = s.commit;
    item.retire_commit = 1;
    s.commit = 0;
    s.owns_queue_entry = 0;
  }
  // Not yet kReady, so that neither supersede nor the candidate search picks the slot while the
  // lock is off.
  s.state = kFinishing;
  g.unlock();
  releases.run();
  g.lock();
  if (s.generation != generation) return 4;
  if (!slot_current(s)) {
    note_stale(s);
    retire_slot(s, releases.next());
    return 4;
  }
  s.state = kReady;
  st.compiling_ref = 0;
  // Superseding comes first, so that the candidate is chosen from the batches that remain.
  supersede(s);
  recompute_candidate();
  return 0;
}

}  // namespace

uint32_t od_render_worker_compile_next(const GlNativeCompileServices* services) {
  if (!services || !services->compile || !services->status || !services->release_compiled ||
      !services->release_endpoint)
    return 2;
  Guard g;
  State& st = state();
  // Also met by a service callback that calls back into this function, since the flag stays set
  // while callbacks run.
  if (st.worker_busy) {
    ++st.d.worker_reentries;
    return 6;
  }
  if (st.pending_releases) {
    ++st.d.worker_backpressure;
    return 6;
  }
  if (st.d.publication_blocked) return 7;
  ReleaseList releases;
  SourceCommitHeader h{};
  const uint32_t r = step(g, *services, releases, h);
  if (!st.worker_busy) return r;  // nothing was taken
  if (PresentationTraceEvent* e = h.identity.epoch ? trace_find(h.identity) : nullptr) e->worker_result = r;
  g.unlock();
  releases.run();
  g.lock();
  st.worker_busy = false;
  return r;
}

namespace {

bool valid_commit_handle(uint64_t h) { return uint32_t(h) <= 15 && (h >> 32) != 0; }

// The compiling slot when it is current, compiling this very commit from
// the queue head.
PresentationSlot* compiling_from_head(uint64_t commit) {
  PresentationSlot* s = usable_slot(state().compiling_ref);
  if (!s || state().terminal || !slot_current(*s) || s->state != kCompiling || !s->owns_queue_entry ||
      s->commit != commit)
    return nullptr;
  uint64_t head = 0;
  return queue_head(&head, nullptr) && head == commit ? s : nullptr;
}

}  // namespace

// Answers during the compile callback; once the slot leaves kCompiling it returns 0 and out is
// untouched.
uint8_t od_render_worker_source_deadline(uint64_t commit, uint64_t* out) {
  if (!valid_commit_handle(commit) || !out) return 0;
  Guard g(Guard::kNoInit);
  if (!state().initialised) return 0;
  const PresentationSlot* s = compiling_from_head(commit);
  if (!s) return 0;
  *out = s->deadline;
  return 1;
}

// Finds the commit queued right after the one given as after, on behalf of the compile of current.
// With three queued, the oldest as after gives position 1; the newest finds no match and gives 0.
uint8_t od_render_worker_acquire_next_source(uint64_t current, uint64_t after, uint64_t* out_commit,
                                             SourceCommitHeader* out_header, uint64_t* out_deadline) {
  if (!out_commit || !out_header || !out_deadline) return 0;
  Guard g(Guard::kNoInit);
  State& st = state();
  if (!st.initialised || !st.worker_busy || st.count < 2) return 0;
  const PresentationSlot* s = compiling_from_head(current);
  if (!s) return 0;
  uint32_t position = st.count;
  // The mask wraps the ring index, so kQueue must be a power of two: with 16 entries, head 15 and
  // k 1 read entry 0. The last entry is left out, having no successor.
  for (uint32_t k = 0; k + 1 < st.count; ++k)
    if (st.queue[(st.head + k) & (kQueue - 1)].handle_plus_one == after + 1) {
      position = k + 1;
      break;
    }
  if (position >= st.count) return 0;
  const QueueEntry& e = st.queue[(st.head + position) & (kQueue - 1)];
  if (!e.handle_plus_one) return 0;
  const uint64_t next = e.handle_plus_one - 1;
  SourceCommitHeader h{};
  // The read acquisition is tested last, so a commit refused for another reason is never acquired;
  // on success the caller is left holding it.
  if (od_render_source_commit_header_copy(next, &h) || h.identity.epoch != s->identity.epoch ||
      h.identity.scene_generation != s->identity.scene_generation || od_render_source_commit_acquire_read(next))
    return 0;
  *out_commit = next;
  *out_header = h;
  *out_deadline = e.deadline;
  return 1;
}

namespace {

constexpr uint64_t kIdleWaitNs = 100000000;
constexpr uint64_t kRetryWaitNs = 2000000;

bool publication_blocked() {
  PresentationDiagnostics d;
  od_render_semantic_presentation_diagnostics(&d);
  return d.publication_blocked != 0;
}

}  // namespace

int od_render_presentation_worker_loop(PresentationWorkerContext* c) {
  namespace th = od_render::threads;
  c->running->store(1);
  uint64_t wait = kIdleWaitNs, seen = 0;
  bool retry = false, blocked = false;
  for (;;) {
    bool woken = false;
    timespec until{};
    const bool clock_ok = th::wall_deadline(wait, &until);
    th::mutex_lock(c->wake_mutex);
    for (;;) {
      // Comparing counters catches a wake posted before the wait began, including one from before
      // the loop started, since seen starts at 0.
      const uint64_t counter = c->wake_counter->load();
      if (counter != seen) {
        seen = counter;
        woken = true;
        break;
      }
      if (c->stop->load()) break;
      const th::Wait w = clock_ok ? th::cond_timedwait(c->wake_condition, c->wake_mutex, &until) : th::Wait::kError;
      if (w == th::Wait::kTimedOut) break;
      if (w == th::Wait::kError) {
        woken = true;
        break;
      }
    }
    th::mutex_unlock(c->wake_mutex);
    if (c->stop->load()) {
      c->running->store(0);
      c->exited->store(1);
      return 0;
    }
    // After a 2 or 7 no pass is made until the block is gone; each wake or idle timeout looks
    // again.
    if (blocked) {
      if (publication_blocked()) continue;
    } else if (!woken && !retry) {
      wait = kIdleWaitNs;
      continue;
    }
    uint32_t r;
    // 0 and 5 both finished a commit, so the next is taken at once; any other result goes back to
    // waiting.
    do {
      c->passes->fetch_add(1);
      r = od_render_worker_compile_next(c->services);
      c->last_result->store(r);
      if (r < 8) c->results[r].fetch_add(1);
    } while ((r == 0 || r == 5) && !c->stop->load());
    blocked = r == 2 || r == 7;
    // These may clear up without a new wake, so the loop tries again after 2 ms instead of waiting
    // 100 ms.
    retry = r == 3 || r == 4 || r == 6;
    wait = retry ? kRetryWaitNs : kIdleWaitNs;
  }
}
