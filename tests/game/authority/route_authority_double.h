// The facade's authority services as the route router's tests fill them:
// a status the test sets, proof lookups (slots 8 and 10) answering from
// tables the test fills, the overlay artifact answer (slot 13), the native
// text answer (slot 12) and guest word reads (slot 18). The other slots
// answer nothing. configure() hands the table to the real
// composition.
#pragma once

#include <cstdint>
#include <map>

#include "game/authority/composition/runtime_composition.h"

namespace route_double {

struct Authority {
  od_render_authority_status status{};
  std::map<uint32_t, od_render_authority_proof_record> proofs;           // by physical PC (slot 8)
  std::map<uint64_t, od_render_authority_proof_record> contract_proofs;  // by (PC << 32 | word) (slot 10)
  bool overlay_artifact_current = false;
  bool has_candidate = false;
  OdRenderArtifactCandidate candidate{};
  bool native_text = false;              // slot 12's answer for every address
  uint32_t (*word)(uint32_t) = nullptr;  // slot 18's guest word read; 0 for every address when null
};

// The one instance the table's slots read; reset() zeroes it (mode 0).
Authority& authority();
void reset();

// Configures the composition once per process with the double's table.
bool configure();
// reset(), then configure() in cutover mode with scene serial 1 and
// boundary generation 1 (the benchmarks' authority).
bool configure_cutover();

}  // namespace route_double
