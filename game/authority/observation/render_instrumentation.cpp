/*
 * Keeps one block of counters and one sequence number behind a spin lock. The public calls take
 * the lock, then work through bump and the helpers ending in _locked, which expect it to be held.
 * Variant, reset and proof events draw from the same sequence, so their last numbers can be
 * compared to tell which came later.
 */
#include "game/authority/observation/render_instrumentation.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint64_t kMax = ~uint64_t{0};

RenderInstrumentation fresh_block() {
  RenderInstrumentation b{};
  b.version = OD_RENDER_INSTRUMENTATION_VERSION;
  return b;
}

RenderInstrumentation g_block = fresh_block();
uint64_t g_sequence = 1;
std::atomic<uint8_t> g_lock{0};

class Locked {
 public:
  Locked() {
    // The lock is not recursive: taking a second Locked on the same thread would spin forever.
    while (g_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
  }
  ~Locked() { g_lock.store(0, std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void bump(uint64_t& counter) {
  if (counter != kMax) {
    ++counter;
    return;
  }
  // A full counter stays at its maximum and the loss is recorded in the block. The sequence number
  // passes through here too, so it also stops instead of wrapping.
  g_block.saturated = 1;
  if (g_block.saturations != kMax) ++g_block.saturations;
}

// The current sequence number, then advanced.
uint64_t next_sequence() {
  // The first event after a reset gets 1, which leaves 0 in a last sequence field to mean that no
  // such event has happened.
  const uint64_t s = g_sequence;
  bump(g_sequence);
  return s;
}

void reset_locked() {
  g_block = fresh_block();
  g_sequence = 1;
}

void record_reset_locked(bool kind1) {
  bump(kind1 ? g_block.scene_resets : g_block.disarm_resets);
  g_block.last_reset_sequence = next_sequence();
}

}  // namespace

void od_render_instrumentation_reset(void) {
  Locked l;
  reset_locked();
}

void od_render_instrumentation_record_reset(bool kind1) {
  Locked l;
  record_reset_locked(kind1);
}

void od_render_instrumentation_handle_invalidation(const InvalidationEvent* event) {
  if (!event) return;
  Locked l;
  switch (event->kind) {
    case OD_INVALIDATION_SCENE_BOUNDARY: record_reset_locked(true); break;
    case OD_INVALIDATION_DISARM: record_reset_locked(false); break;
    case OD_INVALIDATION_RESET: reset_locked(); break;
    default: break;
  }
}

void od_render_instrumentation_record_variant_progress(uint32_t result, bool exact) {
  if (result < 1 || result > 4) return;
  Locked l;
  // Results count from 1, so result 3 lands in element 2; the range test above keeps the index
  // valid.
  RenderInstrumentationVariant& v = g_block.variants[result - 1];
  bump(v.count);
  if (exact) bump(v.exact);
  g_block.last_variant_sequence = next_sequence();
}

void od_render_instrumentation_record_completed_proof(void) {
  Locked l;
  bump(g_block.completed_proofs);
  g_block.last_proof_sequence = next_sequence();
}

void od_render_instrumentation_record_cold_hook(void) {
  Locked l;
  bump(g_block.cold_hooks);
}

void od_render_instrumentation_record_flush_attempt(void) {
  Locked l;
  bump(g_block.flush_attempts);
}

void od_render_instrumentation_record_flush_failure(uint32_t stage, uint64_t item, uint32_t address,
                                                    uint32_t detail) {
  Locked l;
  // This must be tested before the count goes up, or the first failure would never store its
  // details.
  if (g_block.flush_failures == 0) {
    g_block.first_failure_item = item;
    g_block.first_failure_stage = stage;
    g_block.first_failure_address = address;
    g_block.first_failure_detail = detail;
  }
  bump(g_block.flush_failures);
}

void od_render_instrumentation_snapshot(RenderInstrumentation* out) {
  if (!out) return;
  Locked l;
  std::memcpy(out, &g_block, sizeof *out);
}
