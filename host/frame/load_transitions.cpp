/*
 * Stores records at their sequence number modulo the ring size, so a full ring overwrites its
 * oldest.
 */
#include "host/frame/load_transitions.h"

namespace {

LoadTransition s_ring[LOAD_TRANSITION_RING];
uint64_t s_total = 0;

}  // namespace

void load_transition_push(const LoadTransition& record) { s_ring[s_total++ % LOAD_TRANSITION_RING] = record; }

uint64_t load_transition_total(void) { return s_total; }

int load_transition_get(uint64_t seq, LoadTransition* out) {
  // With 600 pushed, 88 to 599 remain readable.
  if (seq >= s_total || s_total - seq > LOAD_TRANSITION_RING) return 0;
  if (out) *out = s_ring[seq % LOAD_TRANSITION_RING];
  return 1;
}

void load_transition_reset(void) { s_total = 0; }
