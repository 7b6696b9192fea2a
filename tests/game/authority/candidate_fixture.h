// The authority state under test for the artifact candidates and the
// producer code capabilities: synthetic guest RAM behind the host services
// (reads counted), the authority state reset to its start values, and
// recording doubles (linked with --wrap) for the collaborators whose answers
// the tests choose: native work, the presentation diagnostics, the no-gates
// switch, the static metadata, the cutover contracts, the invalidation
// fan-out, the motion notes and the end of a completed proof.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/proofs/runtime_variant.h"

namespace candidate_fixture {

struct Doubles {
  bool native_work = true;
  bool no_gates = false;
  bool metadata_valid = true;
  bool identity_bound = true;
  bool text_ok = true;
  uint64_t presentation_epoch = 7, guest_vblank = 41;
  // The contract for (pc, word); false: none.
  std::function<bool(uint32_t, uint32_t, RuntimeVariantCutoverContract*)> contract;
  std::vector<uint32_t> notices;      // invalidation kinds handed on
  std::vector<uint32_t> motion_notes;  // codes, in order
  int proofs_ended = 0;
};

Doubles& doubles();

// Guest RAM (2 MiB, physical addresses).
extern std::vector<uint8_t> g_ram;
extern uint64_t g_reads;
void store32(uint32_t address, uint32_t value);
uint32_t load32(uint32_t address);

// Installs host services over g_ram; with_text_check false leaves the text
// check out.
void install_host(bool with_text_check = true);

struct Fixture : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
};

// A captured candidate of the fixture build's variant descriptor d.
OdRenderArtifactCandidate variant_candidate(const RuntimeVariantDescriptor& d);
// The static field image dispatched at the producer entry, as the overlay
// loader's static note builds it.
OdRenderArtifactCandidate field_image_dispatch();

}  // namespace candidate_fixture
