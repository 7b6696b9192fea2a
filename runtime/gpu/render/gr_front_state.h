// The front layer's module state, shared by its two source files
// (gr_front.cpp: selection, suppression, observer and forwarders;
// gr_transaction.cpp: the render-transaction state machine).
#pragma once

#include <stdint.h>

#include "runtime/gpu/render/gr_backend.h"

namespace psx_gr {

enum : uint32_t { kTxNone = 0, kTxOpen = 1, kTxPoisoned = 2 };

struct GrTransaction {
  uint64_t id_a, id_b;
  uint32_t state;              // kTx*
  uint32_t barrier_seen;
  uint32_t draw_since_barrier;
};

struct GrFront {
  const GrBackendOps* ops;     // null until the first gr_ call takes the software table
  int kind;                    // GrBackendKind
  uint32_t suppress_depth;     // 0..64
  uint32_t suppress_fault;     // sticky
  GrVramObserver observer;
  GrTransaction tx;
};

extern GrFront g_front;

const GrBackendOps* select_default();

// gr_draw_suppression_active without the call, for the GPU's per-command tests.
inline bool suppression_active() { return (g_front.suppress_depth | g_front.suppress_fault) != 0; }

// The current table; the software table until gr_set_backend picks another.
inline const GrBackendOps* ops() {
  return PSX_LIKELY(g_front.ops != nullptr) ? g_front.ops : select_default();
}

}  // namespace psx_gr
