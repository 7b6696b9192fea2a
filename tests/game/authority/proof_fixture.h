// The proof sequence's fixture: the real authority scene, guest render
// bridge and render IR with the fixture build's static authority, the
// authority configured in shadow mode over a fresh guest memory, and the
// hook sequence of the static field routine.
#pragma once

#include <gtest/gtest.h>

#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority_state.h"
#include "runtime/disc/game_identity.h"

namespace proof_fixture {

constexpr uint32_t kEntry = 0x80075B44, kCall = 0x800781BC, kContinuation = 0x800781C4;
constexpr uint32_t kJalVsync = 0x0C012D53;  // jal 0x8004B54C
constexpr uint32_t kCold = 1, kWarm = 2;

// The fixture build's identity, which the running game is taken to have.
const PsxGameIdentity& build_identity();

// The authority reset, configured in shadow mode with host services over
// guest memory.
void reset_authority();
// The static field image dispatched at the producer entry, pending.
void pend_field_image();
void hook(uint32_t source, uint32_t kind, uint32_t pc, uint32_t a = 0, uint32_t b = 0, uint32_t ret = 0);
// Entry, the VSync call and the continuation.
void prove(uint32_t source);
OdRenderRejection rejection();
OdRenderCompletedProof completed();

}  // namespace proof_fixture

struct Proofs : ::testing::Test {
  void SetUp() override { proof_fixture::reset_authority(); }
};
