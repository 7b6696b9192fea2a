// Render transactions (see gl_transaction.h): every operation reports that
// the backend does not offer them yet.
#include "render/gl/gl_transaction.h"

// Gives the transaction slots fixed answers that use no GL and keep no state, so the order of
// calls makes no difference to the result.
int gl_transaction_begin(uint64_t, uint64_t, uint64_t) { return GR_TX_UNSUPPORTED; }
int gl_ordering_barrier(uint64_t, uint64_t) { return GR_TX_UNSUPPORTED; }
int gl_draw_semantic(uint64_t, uint64_t, const GpuSemanticDraw*) { return GR_TX_UNSUPPORTED; }
int gl_commit_validate(uint64_t, uint64_t, uint64_t, const GrPresentRequest*) { return GR_TX_UNSUPPORTED; }
int gl_rollback(uint64_t, uint64_t) { return GR_TX_UNSUPPORTED; }
int gl_deferred_candidate_capture(uint64_t, uint64_t, uint64_t* out_handle) {
  // Zeroed so that the caller is not left with an uninitialised handle; a null pointer is
  // accepted.
  if (out_handle) *out_handle = 0;
  return GR_TX_UNSUPPORTED;
}
int gl_deferred_candidate_discard(uint64_t) { return GR_TX_UNSUPPORTED; }
int gl_deferred_transaction_begin(uint64_t, uint64_t, uint64_t, uint64_t) { return GR_TX_UNSUPPORTED; }
