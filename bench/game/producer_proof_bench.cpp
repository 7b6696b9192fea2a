// Producer proofs through the composition configured with the test
// authority services: one issue plus one validate of an authority proof
// (kind 1, slot 8 answering for the PC both times) and of a resident proof
// (kind 0, no authority call). Goal: at most 100 ns for the pair.
#include <benchmark/benchmark.h>

#include "game/authority/route_authority_double.h"
#include "game/authority/composition/runtime_composition.h"

namespace {

bool configure_with_proof(uint32_t pc) {
  route_double::reset();
  route_double::authority().status.mode = 2;
  route_double::authority().status.scene_serial = 1;
  route_double::authority().status.boundary_generation = 1;
  od_render_authority_proof_record proof{};
  proof.handle = 0x5150;
  route_double::authority().proofs[pc & 0x1FFFFFFFu] = proof;
  return route_double::configure();
}

void issue_and_validate(benchmark::State& state, uint32_t pc) {
  if (!configure_with_proof(0x80100000u)) {
    state.SkipWithError("configuration failed");
    return;
  }
  for (auto _ : state) {
    od_render_producer_proof proof{};
    benchmark::DoNotOptimize(od_render_producer_proof_issue(pc, &proof));
    benchmark::DoNotOptimize(od_render_producer_proof_validate(&proof));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProofIssueValidateAuthority(benchmark::State& state) { issue_and_validate(state, 0x80100000u); }
BENCHMARK(BM_ProofIssueValidateAuthority);

void BM_ProofIssueValidateResident(benchmark::State& state) { issue_and_validate(state, 0x8002675Cu); }
BENCHMARK(BM_ProofIssueValidateResident);

}  // namespace
