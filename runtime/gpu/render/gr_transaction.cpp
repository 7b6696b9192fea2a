// Render transactions over the backend table, and the semantic operations
// that may only run outside one.
//
// The front layer checks call order and identity before the backend sees a
// call: none -> open (begin or deferred begin accepted by the backend) ->
// none (commit answered 1, or rollback answered 0). Any error inside an open
// transaction poisons it, and from poisoned only gr_rollback leads back to
// none. Backend answers are normalised: 0..9 stand, except that 1 is valid
// only from commit_validate; anything else becomes 8.
#include "runtime/gpu/render/gr_front_state.h"

using namespace psx_gr;

namespace {

// Guards the backend's transaction slots with one shared record, g_front.tx, that holds two ids, a
// state and two flags about barriers and draws. A begin fills the record, later calls check it
// before they reach the backend, and a commit or rollback that the backend accepts resets it. The
// usual order is begin, barrier, draws, barrier, commit. The operations for use outside a
// transaction only read the state and refuse to run unless it is none.
GrTransaction& tx() { return g_front.tx; }

// Keeps a stray 1 from passing as a commit: by default 1 becomes GR_TX_INVALID_RESULT, as do -1
// and 12, while 5 stays 5.
int normalise(int r, bool one_allowed = false) {
  if (r < 0 || r > 9) return GR_TX_INVALID_RESULT;
  if (r == 1 && !one_allowed) return GR_TX_INVALID_RESULT;
  return r;
}

// The ids stay in the record, because gr_rollback still has to match them.
int poison(int status) {
  tx().state = kTxPoisoned;
  return status;
}

bool same_id(uint64_t a, uint64_t b) { return tx().id_a == a && tx().id_b == b; }

void open(uint64_t a, uint64_t b, uint32_t barrier_seen) {
  tx() = GrTransaction{a, b, kTxOpen, barrier_seen, 0};
}

bool has_core_slots(const GrBackendOps* t) {
  return t->transaction_begin && t->ordering_barrier && t->draw_semantic && t->commit_validate && t->rollback;
}

// A deferred transaction continues through the same barrier, draw, commit and rollback calls, so
// it needs the core slots too.
bool has_deferred_slots(const GrBackendOps* t) {
  return has_core_slots(t) && t->deferred_candidate_capture && t->deferred_candidate_discard &&
         t->deferred_transaction_begin;
}

// The checks every in-transaction call but begin and rollback start with:
// 0 to go on, else the status to return.
int check_open(uint64_t a, uint64_t b) {
  if (tx().state == kTxNone) return GR_TX_WRONG_STATE;
  // Compared before the poisoned test, so a foreign id gets GR_TX_ID_MISMATCH even when the
  // transaction is already poisoned.
  if (!same_id(a, b)) return poison(GR_TX_ID_MISMATCH);
  if (tx().state == kTxPoisoned) return GR_TX_WRONG_STATE;
  return GR_TX_OK;
}

}  // namespace

int gr_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial) {
  // A second begin also poisons the transaction already running, which can then only be rolled
  // back.
  if (tx().state != kTxNone) return poison(GR_TX_WRONG_STATE);
  const GrBackendOps* t = ops();
  if (!has_core_slots(t)) return GR_TX_UNSUPPORTED;
  int r = t->transaction_begin(id_a, id_b, vram_serial);
  if (r == GR_TX_OK) {
    open(id_a, id_b, 0);
    return GR_TX_OK;
  }
  // A refused begin leaves the state at none, so there is nothing to roll back.
  return normalise(r);
}

int gr_ordering_barrier(uint64_t id_a, uint64_t id_b) {
  if (int s = check_open(id_a, id_b)) return s;
  const GrBackendOps* t = ops();
  if (!t->ordering_barrier) return poison(GR_TX_UNSUPPORTED);
  int r = t->ordering_barrier(id_a, id_b);
  if (r != GR_TX_OK) return poison(normalise(r));
  tx().barrier_seen = 1;
  tx().draw_since_barrier = 0;
  return GR_TX_OK;
}

int gr_draw_semantic(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw) {
  if (int s = check_open(id_a, id_b)) return s;
  if (!draw) return poison(GR_TX_BAD_ARGUMENT);
  // One barrier is enough for several draws, since a draw leaves barrier_seen set.
  if (!tx().barrier_seen) return poison(GR_TX_ORDER);
  const GrBackendOps* t = ops();
  if (!t->draw_semantic) return poison(GR_TX_UNSUPPORTED);
  int r = t->draw_semantic(id_a, id_b, draw);
  if (r != GR_TX_OK) return poison(normalise(r));
  tx().draw_since_barrier = 1;
  return GR_TX_OK;
}

int gr_commit_validate(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, const GrPresentRequest* request) {
  if (int s = check_open(id_a, id_b)) return s;
  if (!request) return poison(GR_TX_BAD_ARGUMENT);
  // A barrier must follow the last draw: begin, barrier, draw, commit ends in GR_TX_ORDER, while a
  // commit without draws passes this test.
  if (tx().draw_since_barrier) return poison(GR_TX_ORDER);
  const GrBackendOps* t = ops();
  if (!t->commit_validate) return poison(GR_TX_UNSUPPORTED);
  int r = t->commit_validate(id_a, id_b, vram_serial, request);
  if (r == GR_TX_COMMITTED) {
    tx() = GrTransaction{};
    return GR_TX_COMMITTED;
  }
  // Zero means success elsewhere but not here; passed on, it would read as OK although nothing was
  // committed.
  return poison(r == GR_TX_OK ? GR_TX_INVALID_RESULT : normalise(r, true));
}

// Does without check_open because it must accept a poisoned transaction as well. When the backend
// fails, the ids are kept, so the call can be repeated.
int gr_rollback(uint64_t id_a, uint64_t id_b) {
  if (tx().state == kTxNone) return GR_TX_WRONG_STATE;
  if (!same_id(id_a, id_b)) return poison(GR_TX_ID_MISMATCH);
  const GrBackendOps* t = ops();
  if (!t->rollback) return poison(GR_TX_UNSUPPORTED);
  int r = t->rollback(id_a, id_b);
  if (r == GR_TX_OK) {
    tx() = GrTransaction{};
    return GR_TX_OK;
  }
  return poison(normalise(r));
}

int gr_deferred_candidate_capture(uint64_t id_a, uint64_t id_b, uint64_t* out_handle) {
  if (int s = check_open(id_a, id_b)) return s;
  if (!out_handle) return GR_TX_BAD_ARGUMENT;
  *out_handle = 0;
  const GrBackendOps* t = ops();
  // From here on a failure returns without poisoning, so the transaction can continue without a
  // candidate.
  if (!has_deferred_slots(t)) return GR_TX_UNSUPPORTED;
  int r = t->deferred_candidate_capture(id_a, id_b, out_handle);
  if (r == GR_TX_OK) return GR_TX_OK;
  *out_handle = 0;
  return normalise(r);
}

int gr_deferred_candidate_discard(uint64_t handle) {
  if (handle == 0) return GR_TX_BAD_ARGUMENT;
  const GrBackendOps* t = ops();
  if (!has_deferred_slots(t)) return GR_TX_UNSUPPORTED;
  return normalise(t->deferred_candidate_discard(handle));
}

int gr_deferred_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, uint64_t handle) {
  // Capture needs an open transaction and this call needs none, so the capturing one must be
  // committed or rolled back in between.
  if (tx().state != kTxNone) return poison(GR_TX_WRONG_STATE);
  if (handle == 0) return GR_TX_BAD_ARGUMENT;
  const GrBackendOps* t = ops();
  if (!has_deferred_slots(t)) return GR_TX_UNSUPPORTED;
  int r = t->deferred_transaction_begin(id_a, id_b, vram_serial, handle);
  if (r == GR_TX_OK) {
    open(id_a, id_b, 1);  // the candidate stands for everything drawn before it
    return GR_TX_OK;
  }
  return normalise(r);
}

// Outside transactions.
int gr_stream_barrier(void) {
  if (tx().state != kTxNone) return GR_TX_WRONG_STATE;
  const GrBackendOps* t = ops();
  return t->stream_barrier ? normalise(t->stream_barrier()) : GR_TX_UNSUPPORTED;
}

int gr_draw_semantic_immediate(const GpuSemanticDraw* draw) {
  if (!draw) return GR_TX_BAD_ARGUMENT;
  if (tx().state != kTxNone) return GR_TX_WRONG_STATE;
  const GrBackendOps* t = ops();
  return t->draw_semantic_immediate ? normalise(t->draw_semantic_immediate(draw)) : GR_TX_UNSUPPORTED;
}

int gr_draw_semantic_temporal_candidate(const GpuSemanticDraw* draw, const GlSemanticTemporalCandidate* temporal) {
  // The unsigned cast rejects negative shifts too: -1 becomes 4294967295, which is above 31.
  if (!draw || !temporal || uint32_t(temporal->depth_shift) > 31) return GR_TX_BAD_ARGUMENT;
  if (tx().state != kTxNone) return GR_TX_WRONG_STATE;
  const GrBackendOps* t = ops();
  // A backend without this slot counts as success, unlike in gr_draw_semantic_immediate.
  return t->draw_semantic_temporal_candidate ? normalise(t->draw_semantic_temporal_candidate(draw, temporal))
                                             : GR_TX_OK;
}

int gr_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count) {
  // A null array is accepted when count is 0, and the backend is still called.
  if (!anchors && count) return GR_TX_BAD_ARGUMENT;
  if (tx().state != kTxNone) return GR_TX_WRONG_STATE;
  const GrBackendOps* t = ops();
  return t->record_interpolation_anchors ? normalise(t->record_interpolation_anchors(anchors, count)) : GR_TX_OK;
}
