// What the input replay asks of the render authority and of the game-specific
// code for the render baseline: the cold path and producer family switches,
// the authenticated producer entry, the arm request built from the game
// identity, and the camera/actor digest over guest RAM.
#pragma once

#include <stdint.h>

#include "game/authority/proofs/proof_sequence.h"
#include "runtime/core/export.h"
#include "state/replay/render_baseline.h"

PSX_API void psx_od_render_auth_cold_enable(int enable);
PSX_API void psx_od_render_auth_producer_family_enable(int enable);
PSX_API int psx_od_render_auth_cold_enabled(void);
PSX_API int psx_od_render_auth_producer_family_enabled(void);

// Result of the two baseline functions: on failure ok is 0, error the code
// and digest 0.
typedef struct OdNativeRenderBaselineResult {
  uint8_t ok;
  uint32_t error;  // 1 bad arguments, 2 identity, 3 budget, 4 actor count, 5 actor pointer, 6 actor table past RAM
  uint64_t digest;
} OdNativeRenderBaselineResult;

// Clears the request, then fills the budget and the fold of the 64 identity
// bytes (which must be the compiled-in game identity) as the game digest.
PSX_API OdNativeRenderBaselineResult od_native_render_baseline_configure(const uint8_t* identity64,
                                                                          uint32_t vblank_budget,
                                                                          NativeRenderBaselineRequest* out);
// The fold of the camera blocks and the actor table of the 2 MiB RAM image.
PSX_API OdNativeRenderBaselineResult od_native_render_baseline_sample(const uint8_t* ram, uint64_t size);
