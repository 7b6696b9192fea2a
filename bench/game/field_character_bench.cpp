// One field actor through the field character producer, from arming to
// staged: in shadow mode (call pre phase with the capture, the resident
// routine's two GTE store steps, the call's commit, the shift site's
// commit with the compare against the guest's packet) and in cutover (the
// actor cutover: capture, candidate, packet words, link, push and stage).
// Goal: at most 10 us per actor in either mode, so 40 actors stay under
// 0.5 ms of a guest frame with the digest computed twice per actor.
#include <benchmark/benchmark.h>

#include "field_character_actor.h"

namespace {

using namespace field_character_actor;

void BM_FieldCharacterShadowActor(benchmark::State& state) {
  Fixture f(1);
  f.guest_draws();
  for (auto _ : state) {
    bool ok = f.call_pre() && f.resident_steps() && f.call_commit() && f.shift(f.oracle.index);
    if (!ok || f.family().rejected) {
      state.SkipWithError("the shadow path refused the actor");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldCharacterShadowActor);

void BM_FieldCharacterCutoverActor(benchmark::State& state) {
  Fixture f(2);
  ot_clear(f.image, kOt, 256);
  const uint32_t entry = f.image.get32(kOt + 4 * f.oracle.index);
  const uint32_t tag = f.image.get32(kPacket);
  for (auto _ : state) {
    if (!od_render_field_character_native_actor_cutover(&f.ctx(), kResumePc, 2, &kServices) ||
        f.family().rejected) {
      state.SkipWithError("the actor cutover refused the actor");
      return;
    }
    // Put the packet's tag and the entry back (two plain stores, no
    // journal): the next actor links afresh.
    fakes.staged.clear();
    f.image.clear_records();
    f.image.put32(kOt + 4 * f.oracle.index, entry);
    f.image.put32(kPacket, tag);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldCharacterCutoverActor);

}  // namespace

BENCHMARK_MAIN();
