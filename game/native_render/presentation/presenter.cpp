// The presenter (see presenter.h): completion polling, selection, phase
// timing, compose and swap, the retirement drain, the source clock, the
// diagnostics copy and the trace read-out. Every service call is made
// without the presentation lock, and the slot is checked again after it:
// its generation, its state and whether it is still of the current epoch.
#include "game/native_render/presentation/presenter.h"

#include <cstring>

#include "game/native_render/presentation/presentation_state_internal.h"

using namespace od_render::presentation;

namespace {

// Each present call drains queued retirements, polls the presented batch's fence, selects a slot
// and carries it through clock reading, compose and swap. The shared state is guarded by one lock,
// which is dropped around each service call, so a slot is first moved to an in-progress state and
// its generation noted. Handles to give back gather in a release list that runs unlocked. The
// drain_active flag keeps a second presenter or drain out during those gaps. The clock and
// read-out functions take the same lock.
constexpr uint64_t kLagLimit = 250000000;
// An enabled clock sync refuses base times from here up, which leaves headroom above the base
// before 64 bits wrap.
constexpr uint64_t kBaseTimeLimit = UINT64_MAX - 66666667;

// Runs every queued retirement item, one at a time, without the lock.
void drain_all(Guard& g) {
  // The item is copied out and the queue shifted before unlocking, since other threads may change
  // the queue during the release. The count is read afresh on each pass for the same reason.
  State& st = state();
  for (;;) {
    if (!st.retirement_count) return;
    const RetirementItem item = st.retirements[0];
    std::memmove(st.retirements, st.retirements + 1, (st.retirement_count - 1) * sizeof item);
    st.retirements[--st.retirement_count] = RetirementItem{};
    const bool counted = item.handle_count && item.retire_commit;
    g.unlock();
    run_retirement(item);
    g.lock();
    // Counted down only after the release has run, so the diagnostics keep the worker active until
    // then.
    if (counted && st.pending_releases) --st.pending_releases;
  }
}

// An owner of 0 is refused even when the state also holds 0. Call it with the lock held.
bool owner_matches(const PresenterServices* sv) {
  return sv && sv->owner && sv->owner == state().owner;
}

bool interpolates(const GlNativeCompileResult& e) {
  return e.phase_count && e.phase_interval_ns && e.temporal_id && e.predecessor_temporal_id;
}

// S carries the interpolation from P.
bool successor(const PresentationSlot* s, const PresentationSlot* p) {
  // The candidate must name the presented batch's temporal id as its predecessor; blending from
  // another batch would mix unrelated frames. A slot marked whole_only has failed a partial
  // compose and is not interpolated again.
  if (!s || !p || state().terminal) return false;
  return slot_current(*s) && !s->whole_only && s->deadline && interpolates(s->endpoint) && slot_current(*p) &&
         p->endpoint_valid && s->endpoint.predecessor_temporal_id == p->endpoint.temporal_id;
}

// Time left before the deadline at which phase p of n starts: (n - p) * interval / n rounded down,
// split so that the large product is not formed. With n 4, interval 10 and p 1 it is 3 * 2 + (2 *
// 3) / 4 = 7. It falls to 0 at p = n.
uint64_t phase_offset(uint64_t n, uint64_t interval, uint64_t p) {
  return (n - p) * (interval / n) + ((interval % n) * (n - p)) / n;
}

void retire_into(PresentationSlot& s, ReleaseList& releases) { retire_slot(s, releases.next()); }

// Stale while being presented: counted, traced and retired.
uint8_t stale(PresentationSlot& s, ReleaseList& releases, bool before_swap) {
  note_stale(s);
  if (PresentationTraceEvent* e = trace_find(s.identity)) {
    e->presenter_result = 4;
    if (before_swap) e->flags |= OD_TRACE_RETIRED_BEFORE_SWAP;
  }
  retire_into(s, releases);
  return 4;
}

// For a fence that was not stored in a slot: it is queued here and released once the lock is
// dropped. A fence of 0 needs no release.
void release_fence(ReleaseList& releases, uint64_t fence, const PresenterServices& sv) {
  if (!fence || !sv.release) return;
  RetirementItem& item = releases.next();
  item.handles[item.handle_count++] = HandleRelease{fence, sv.release, sv.user};
}

// Polls the completion of the lowest presented slot: 3 when it failed,
// else 0 with pending set when it is not complete yet.
uint8_t poll_completion(Guard& g, ReleaseList& releases, bool* pending) {
  State& st = state();
  PresentationSlot* p = nullptr;
  for (PresentationSlot& s : st.slots)
    if (s.state == kPresented) {
      p = &s;
      break;
    }
  if (!p) return 0;
  const uint32_t generation = p->generation;
  const FenceStatus status = p->completion_status;
  const uint64_t fence = p->completion_fence.handle;
  // The polling state marks the slot as taken while the lock is dropped; if state or generation
  // differ afterwards, another thread has dealt with the slot and it is left alone.
  p->state = kPollingCompletion;
  g.unlock();
  // Status 0 is pending, 1 complete, and 2 or more failed. A slot without a status function counts
  // as failed, so it cannot wait forever.
  const uint32_t s = status.fn ? status.fn(fence, status.user) : 2;
  g.lock();
  if (p->generation != generation || p->state != kPollingCompletion) return 0;
  if (s >= 2) ++st.d.fence_failures;
  if (st.terminal || !slot_current(*p)) {
    note_stale(*p);
    if (s >= 2) trace_mark(p->identity, OD_TRACE_COMPLETION_FENCE_FAILED);
    retire_into(*p, releases);
  } else if (s == 0) {
    trace_mark(p->identity, OD_TRACE_COMPLETION_FENCE_PENDING);
    p->state = kPresented;
    *pending = true;
    return 0;
  } else {
    if (s >= 2) trace_mark(p->identity, OD_TRACE_COMPLETION_FENCE_FAILED);
    // The batch on screen stays as kCurrent even after a failed fence, because holds and later
    // phases still need it. Only its fence is given up; a slot that is no longer the presented one
    // is retired whole.
    if (usable_slot(st.presented_ref) == p) {
      RetirementItem& item = releases.next();
      if (p->completion_fence.handle && p->completion_fence.fn) item.handles[item.handle_count++] = p->completion_fence;
      p->completion_fence = HandleRelease{};
      p->completion_status = FenceStatus{};
      p->state = kCurrent;
    } else {
      retire_into(*p, releases);
    }
  }
  g.unlock();
  releases.run();
  g.lock();
  return s >= 2 ? 3 : 0;
}

uint8_t present_slot(Guard& g, PresenterServices& sv, PresentationSlot& s, bool repeat, ReleaseList& releases) {
  State& st = state();
  PresentationDiagnostics& d = st.d;
  if (st.terminal || !slot_current(s)) {
    st.candidate_ref = 0;
    return stale(s, releases, true);
  }
  PresentationSlot* presented = usable_slot(st.presented_ref);
  PresentationSlot* previous = presented != &s ? presented : nullptr;
  // A copy, because compose reads the endpoint without the lock, when the slot itself may be
  // retired.
  const GlNativeCompileResult e = s.endpoint;
  // The state to fall back to when a partial compose fails, so that the slot can be tried again.
  const uint32_t prior_state = repeat ? kCurrent : kReady;
  if (!repeat) {
    s.phase_count = s.phases_presented = s.phase_interval = 0;
    if (successor(&s, previous)) {
      // The whole image counts as the last phase: an endpoint with 3 in-between phases gives 4,
      // with alphas 1/4, 2/4, 3/4 and then the whole.
      s.phase_count = uint64_t(e.phase_count) + 1;
      s.phase_interval = e.phase_interval_ns;
      if (s.identity.guest_cycle > previous->identity.guest_cycle) {
        const uint64_t gap = uint64_t((unsigned __int128)(s.identity.guest_cycle - previous->identity.guest_cycle) *
                                      kNsPerSecond / kCpuHz);
        if (previous->deadline && s.deadline > previous->deadline) {
          const uint64_t span = s.deadline - previous->deadline;
          // Stretches the phase interval when the deadlines lie further apart than the guest time
          // between the batches, by up to half. With a gap of 16 ms, a span of 20 ms and an
          // interval of 8 ms it becomes 10 ms. Larger spans keep the plain interval. The 128-bit
          // product avoids overflow.
          if (gap && gap < span && span <= gap + gap / 2 && e.phase_interval_ns <= gap)
            s.phase_interval = uint64_t((unsigned __int128)span * e.phase_interval_ns / gap);
        }
      }
    }
  }

  bool timing = false;
  uint64_t t = 0, deadline = 0, n = 0, p = 0, num = 1, den = 1;
  // Present times are comparable only within one clock. If another tick function or user word was
  // latched before, this present runs untimed and shows the whole image.
  const bool latched_elsewhere = st.present_latched && (st.present_tick != sv.tick || st.present_user != sv.user);
  if (sv.tick && !latched_elsewhere) {
    st.candidate_ref = 0;
    const uint32_t generation = s.generation;
    s.state = kReadingClock;
    // The slot has left kReady, so the candidate is chosen again without it before other threads
    // can look.
    recompute_candidate();
    g.unlock();
    t = sv.present_time_valid ? sv.present_time : sv.tick(sv.user);
    g.lock();
    if (s.generation != generation || s.state != kReadingClock) return 4;
    if (st.terminal || !slot_current(s)) return stale(s, releases, false);
    // A time earlier than the last one latched is not used; the present then goes on untimed.
    if (!(st.present_latched && t < st.last_present_time)) {
      st.present_latched = true;
      st.last_present_time = t;
      st.present_tick = sv.tick;
      st.present_user = sv.user;
      deadline = s.deadline;
      timing = deadline != 0;
    }
  }
  if (timing) {
    n = s.phase_count;
    const uint64_t interval = s.phase_interval ? s.phase_interval : e.phase_interval_ns;
    const bool whole_repeat = repeat && s.whole_only;
    bool due;
    if (n && t < deadline) {
      // Finds the highest phase whose start has been reached; this works because phase_offset
      // falls as the phase rises. With n 4, interval 16 and 7 left, the offsets are 16, 12, 8, 4,
      // 0, so phase 2 is chosen and alpha is 2/4. More time left than one interval gives phase 0,
      // which is not due.
      uint64_t lo = 0, hi = n;
      while (lo < hi) {
        const uint64_t mid = lo + (hi + 1 - lo) / 2;
        if (deadline - t <= phase_offset(n, interval, mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      // After a failed partial compose, a repeat holds the phase already shown until the deadline
      // and then goes to the whole image.
      p = whole_repeat ? s.phases_presented : lo;
      due = lo != 0;
    } else if (n) {
      p = n;
      due = true;
    } else {
      due = deadline <= t;
      p = whole_repeat && !due ? s.phases_presented : 0;
    }
    // Too early, with a batch on screen to keep: the new one returns to kReady for a later call.
    // With nothing on screen it is shown ahead of its deadline.
    if (!repeat && !due && previous) {
      ++d.guard_empties;
      s.state = kReady;
      recompute_candidate();
      return 1;
    }
    // Phases do not run backwards; a repeat shows at least the phase already presented.
    if (!whole_repeat && p < s.phases_presented) p = s.phases_presented;
    d.last_phase_index = p;
    d.last_remaining_ms = (int64_t(deadline) - int64_t(t)) / 1000000;
    if (due && p >= n) {
      ++d.due_wholes;
    } else if (p < n) {
      if (p) ++d.phases;
      num = p;
      den = n;
    }
  } else {
    // Untimed presents drop interpolation altogether, and num and den stay 1/1.
    deadline = n = p = 0;
    s.phase_count = 0;
  }

  // A ring indexed by mask, so the capacity must be a power of two. The entry is written before
  // compose, so failed attempts appear in it too.
  uint64_t* log = st.present_log[st.present_count++ & (OD_RENDER_PRESENTATION_LOG_CAPACITY - 1)];
  const uint64_t words[13] = {e.epoch,
                              e.source_sequence,
                              e.guest_vblank,
                              e.guest_cycle,
                              uint64_t(e.width) | (uint64_t(e.height) << 32),
                              t,
                              deadline,
                              e.phase_interval_ns,
                              n,
                              p,
                              e.predecessor_temporal_id,
                              previous && previous->endpoint_valid ? previous->endpoint.temporal_id : 0,
                              e.phase_count};
  std::memcpy(log, words, sizeof words);
  st.candidate_ref = 0;
  const uint32_t generation = s.generation;
  s.state = kComposing;
  recompute_candidate();
  trace_mark(s.identity, OD_TRACE_COMPOSE_STARTED);
  ++d.compose_attempts;
  g.unlock();
  uint64_t fence = 0;
  const bool ok = sv.present(&e, num, den, &fence, sv.user) != 0;
  g.lock();

  // The slot now belongs to another batch and must not be touched. Only the new fence is still
  // this call's to release.
  if (s.generation != generation) {
    release_fence(releases, fence, sv);
    return 4;
  }
  PresentationTraceEvent* ev = trace_find(s.identity);
  if (ev) ev->completion_fence = fence;
  if (ok && fence) {
    if (ev) ev->flags |= OD_TRACE_COMPOSE_SUCCEEDED;
    if (!repeat) ++d.composed;
    d.composed_record = stage_from_endpoint(e);
  } else {
    if (ev) ev->flags |= OD_TRACE_COMPOSE_FAILED;
    ++d.compose_failures;
  }
  if (s.state != kComposing || !slot_current(s)) {
    release_fence(releases, fence, sv);
    // If the state is no longer kComposing, another thread has already handled the slot, so it is
    // not retired a second time.
    if (s.state == kComposing) stale(s, releases, true);
    return 4;
  }
  if (!ok || !fence) {
    release_fence(releases, fence, sv);
    if (ev) ev->presenter_result = 5;
    // A failed blend is not the end of the batch: it is marked whole_only and goes back to its
    // earlier state, so a later call can show it uninterpolated. A new batch that fails as a whole
    // image is retired.
    if (num < den) {
      s.whole_only = 1;
      if (!repeat) s.phase_count = 0;
      s.state = prior_state;
      recompute_candidate();
    } else if (repeat) {
      s.state = kCurrent;
    } else {
      if (ev) ev->flags |= OD_TRACE_RETIRED_BEFORE_SWAP;
      retire_into(s, releases);
    }
    return 5;
  }
  // From here the slot holds the fence, so the later exits no longer call release_fence.
  s.completion_fence = HandleRelease{fence, sv.release, sv.user};
  s.completion_status = FenceStatus{sv.status, sv.user};
  s.state = kSwapPending;
  // Opens the lock briefly so that a waiting invalidation can get in before the swap is
  // authorised; the checks that follow act on what it did.
  g.unlock();
  g.lock();
  if (s.generation != generation) return 4;
  if (st.terminal || !slot_current(s)) return stale(s, releases, true);
  s.state = kSwapping;
  trace_mark(s.identity, OD_TRACE_SWAP_AUTHORIZED);
  ++d.swap_authorizations;
  d.swap_authorized = stage_from_endpoint(e);
  d.last_alpha_numerator = num;
  d.last_alpha_denominator = den;
  g.unlock();
  sv.swap(sv.user);
  g.lock();
  if (s.generation != generation || s.state != kSwapping) return 4;
  if (PresentationTraceEvent* e2 = trace_find(s.identity)) {
    e2->flags |= OD_TRACE_SWAP_CALLBACK_RETURNED;
    e2->presenter_result = 0;
  }
  if (!repeat) {
    ++d.core_presented_callbacks;
  } else {
    if (p == s.phases_presented) ++d.duplicates;
    ++d.presented_holds;
  }
  // Recorded only after the swap, so a phase that failed to compose does not count as shown.
  s.phases_presented = p;
  if (num < den) ++d.visual_only_updates;
  if (slot_current(s)) {
    // The old batch is retired only now that its successor has been swapped in; until this point
    // it could still be held or blended from.
    PresentationSlot* old = usable_slot(st.presented_ref);
    if (old && old != &s) retire_into(*old, releases);
    st.presented_ref = slot_ref(uint32_t(&s - st.slots));
    s.state = kPresented;
  } else {
    // The epoch ended during the swap. The image did reach the screen, so the result stays 0, but
    // the slot is not kept as current.
    note_stale(s);
    retire_into(s, releases);
  }
  return 0;
}

uint8_t select_and_present(Guard& g, PresenterServices& sv, bool repeat, ReleaseList& releases) {
  State& st = state();
  bool pending = false;
  if (poll_completion(g, releases, &pending) == 3) return 3;
  recompute_candidate();
  PresentationSlot* presented = usable_slot(st.presented_ref);
  PresentationSlot* candidate = usable_slot(st.candidate_ref);
  if (repeat) {
    // A hold needs a current batch whose completion is back: 2 while its fence is pending, 1 when
    // there is nothing to repeat.
    if (!st.presented_ref) return pending ? 2 : 1;
    if (!presented) return 1;
    if (presented->state == kPresented) return 2;
    if (presented->state != kCurrent) return 1;
    return present_slot(g, sv, *presented, true, releases);
  }
  // The batch on screen still has phases to show, say 2 of 4. It continues while no candidate
  // waits or the candidate is its successor; an unrelated candidate cuts the sequence short.
  if (presented && presented->phase_count && presented->phase_count > presented->phases_presented) {
    if (!candidate || successor(candidate, presented)) {
      ++st.d.repeat_requests;
      if (presented->state == kPresented) return 2;
      if (presented->state != kCurrent) return 1;
      return present_slot(g, sv, *presented, true, releases);
    }
    if (candidate->state == kReady) return present_slot(g, sv, *candidate, false, releases);
    st.candidate_ref = 0;
    return 1;
  }
  if (candidate && candidate->state == kReady) return present_slot(g, sv, *candidate, false, releases);
  // The reference no longer leads to a ready slot, so it is dropped and the next call selects
  // afresh.
  if (st.candidate_ref) {
    st.candidate_ref = 0;
    return 1;
  }
  return pending ? 2 : 1;
}

uint8_t present(PresenterServices* sv, bool repeat) {
  if (!sv || !sv->status || !sv->present || !sv->swap || !sv->release) return 5;
  Guard g;
  State& st = state();
  if (!owner_matches(sv) || st.drain_active) return 6;
  // Stays set until the releases have run. The lock alone would not keep a second caller out, as
  // it is dropped many times in between.
  st.drain_active = true;
  if (repeat) ++st.d.repeat_requests;
  drain_all(g);
  ReleaseList releases;
  const uint8_t r = select_and_present(g, *sv, repeat, releases);
  g.unlock();
  releases.run();
  g.lock();
  st.drain_active = false;
  return r;
}

}  // namespace

uint8_t od_render_presenter_present_next(PresenterServices* services) { return present(services, false); }

uint8_t od_render_presenter_present_hold(PresenterServices* services) { return present(services, true) == 0; }

uint8_t od_render_presenter_drain_retirements(PresenterServices* services) {
  Guard g;
  State& st = state();
  if (!owner_matches(services) || st.drain_active) return 0;
  st.drain_active = true;
  drain_all(g);
  st.drain_active = false;
  return 1;
}

uint8_t od_render_presenter_sync_source_clock(PresenterServices* sv, uint64_t base_cycle, uint64_t base_time,
                                              uint64_t lag, uint8_t enabled, uint8_t reset) {
  Guard g;
  State& st = state();
  if (!owner_matches(sv) || !st.open || (enabled && base_time >= kBaseTimeLimit)) return 0;
  const bool on = enabled != 0;
  // Switching the lock mode or asking for a reset drops the anchor, and the next enabled sync sets
  // a new one from its own base values.
  if (on != st.clock_locked || reset) st.clock_valid = false;
  st.clock_locked = on;
  if (on) {
    if (st.clock_valid && base_time > st.last_sync) {
      // The lag fades by a sixteenth of the time since the last sync: 16 ms later it is 1 ms
      // smaller. It stops at 0.
      const uint64_t decay = (base_time - st.last_sync) / 16;
      st.clock_lag = st.clock_lag > decay ? st.clock_lag - decay : 0;
      st.last_sync = base_time;
    }
    if (!st.clock_valid) {
      if (!sv->tick) return st.open;
      st.base_cycle = base_cycle;
      st.base_time = base_time;
      st.last_sync = base_time;
      st.clock_lag = 0;
      st.clock_valid = true;
    }
  }
  // A larger lag is taken over at once, capped at 250 ms; a smaller one is ignored and left to the
  // decay.
  const uint64_t clamped = lag < kLagLimit ? lag : kLagLimit;
  if (clamped > st.clock_lag) st.clock_lag = clamped;
  st.d.visual_lag_ns = st.clock_lag;
  return st.open;
}

uint8_t od_render_presentation_phase_count(uint32_t a, uint32_t b, uint32_t c, uint64_t* out) {
  if (!a || !b || !c || !out) return 0;
  const uint64_t product = uint64_t(a) * b, divisor = 60ull * c;
  // Adding divisor - 1 rounds up: with a 144 and b and c 1, (144 + 59) / 60 = 3, while a 120 gives
  // 2.
  const uint64_t n = (product + divisor - 1) / divisor;
  *out = n ? n : 1;
  return 1;
}

uint8_t od_render_presentation_phase_alpha(uint64_t numerator, uint64_t denominator, uint64_t* out_numerator,
                                           uint64_t* out_denominator) {
  // Refuses alphas of 0 or above 1. The fraction is passed on unreduced, and one below 1 is
  // counted as a visual-only update.
  if (!numerator || !denominator || denominator < numerator || !out_numerator || !out_denominator) return 0;
  *out_numerator = numerator;
  *out_denominator = denominator;
  if (numerator < denominator) {
    Guard g;
    ++state().d.visual_only_updates;
  }
  return 1;
}

void od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out) {
  if (!out) return;
  Guard g;
  // The stored counters are copied and the live figures filled in under one lock, so the copy
  // describes a single moment.
  const State& st = state();
  *out = st.d;
  out->source_queue_count = st.count;
  out->source_queue_capacity = kQueue;
  uint32_t used = 0, not_current = 0;
  for (const PresentationSlot& s : st.slots) {
    if (s.state == kFree) continue;
    ++used;
    if (s.state != kCurrent) ++not_current;
  }
  out->slots_in_use = used;
  out->slots_not_current = not_current;
  out->slot_capacity = kSlots;
  // The batch on screen, its completion back, waits for nothing: counting
  // it would keep an idle pipeline pending for as long as it shows.
  out->batch_pending = not_current != 0;
  out->retirement_count = st.retirement_count;
  out->retirement_capacity = kRetirements;
  out->owner = st.owner;
  out->source_pending = st.count != 0;
  out->worker_active = st.worker_busy || st.pending_releases;
  out->presentation_active = usable_slot(st.presented_ref) != nullptr;
  out->publication_open = st.open;
  out->epoch_terminal = st.terminal;
}

uint64_t od_render_presentation_trace_total(void) {
  Guard g;
  return state().trace_count;
}

uint8_t od_render_presentation_trace_get(uint64_t sequence, PresentationTraceEvent* out) {
  if (!out) return 0;
  Guard g;
  const State& st = state();
  // Only the newest OD_RENDER_TRACE_CAPACITY events remain; older numbers have been overwritten
  // and numbers from trace_count up are not written yet.
  if (sequence >= st.trace_count || st.trace_count - sequence > OD_RENDER_TRACE_CAPACITY) return 0;
  const PresentationTraceEvent& e = st.trace[sequence & (OD_RENDER_TRACE_CAPACITY - 1)];
  // The entry must carry the number asked for, so an event that sits in the same ring place under
  // another number is not returned.
  if (e.sequence != sequence) return 0;
  *out = e;
  return 1;
}
