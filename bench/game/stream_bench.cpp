// The native stream's road for one frame of 4,096 commands: stage a draw
// per command, activate the visual, reserve every command in the GPU's
// order and consume it at the cursor (goal: at most 150 ns a command); and
// a render transaction of 4,096 commands, each with a bound draw, through
// the recording backend to its commit (goal: at most 1.5 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/render_transaction.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "tests/runtime/gpu/recording_backend.h"

namespace {

constexpr uint32_t kCommands = 4096;

GpuSemanticDraw triangle(int x) {
  const uint32_t words[] = {0x20336699u, uint32_t(x & 0x3FF), uint32_t((x + 8) & 0x3FF), 8u << 16 | uint32_t(x & 0x3FF)};
  GpuNativeEnvironment env{};
  env.draw_right = 1023;
  env.draw_bottom = 511;
  GpuSemanticDraw d{};
  gpu_native_semantic_from_gp0(words, 4, &env, &d);
  return d;
}

void BM_StreamStageActivateReserveConsume(benchmark::State& state) {
  guest_render_native_stream_set_enabled(true);
  std::vector<GpuSemanticDraw> draws(kCommands);
  for (uint32_t i = 0; i < kCommands; ++i) draws[i] = triangle(int(i % 1000));
  GuestRenderNativeStreamCommand command{};
  command.gp0_source_kind = 2;
  command.opcode = 0x20;
  command.word_count = 4;
  uint64_t scene = 1, token = 1;
  GpuSemanticDraw reserved, consumed;
  for (auto _ : state) {
    uint32_t failures = 0;
    for (uint32_t i = 0; i < kCommands; ++i)
      failures += guest_render_native_stream_stage_exact(scene, 0, 0x10000 + 16 * i, &draws[i]) != 0;
    failures += guest_render_native_stream_activate_visual(scene, 0) != 0;
    GuestRenderNativeStreamVisualId visual{};
    for (uint32_t i = 0; i < kCommands; ++i) {
      command.command_id = 0x10000 + 16 * i;
      failures += guest_render_native_stream_reserve_exact(token, &command, &draws[i], &visual, &reserved) != 0;
    }
    for (uint32_t i = 0; i < kCommands; ++i) {
      const uint64_t id = 0x10000 + 16 * i;
      failures += guest_render_native_stream_consume_reserved(token, &id, &visual, &draws[i], &consumed) != 0;
    }
    guest_render_native_stream_abandon_visual(visual);
    if (failures) {
      state.SkipWithError("a stream operation was refused");
      break;
    }
    ++scene;
    ++token;
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  guest_render_native_stream_set_enabled(false);
}
BENCHMARK(BM_StreamStageActivateReserveConsume);

bool native_command(const GuestRenderTransactionCommand*, const uint32_t*, uint64_t, void*) { return true; }
void material(const GuestRenderTransactionCommand*, const uint8_t*, void*) {}
bool checkpoint_begin(uint64_t, uint64_t, uint64_t, void*, bool) { return true; }
bool checkpoint(uint64_t, uint64_t, uint64_t, void*) { return true; }
bool replay(const GuestRenderTransactionReplay*, void*) { return true; }

void BM_TransactionOf4096Commands(benchmark::State& state) {
  // The recording table, with the per-command slots counting instead of
  // logging text, so that the figure is the transaction's own.
  GrBackendOps table = gpu_test::recording_table();
  static uint64_t s_calls;
  table.ordering_barrier = [](uint64_t, uint64_t) { return int(++s_calls & 0); };
  table.draw_semantic = [](uint64_t, uint64_t, const GpuSemanticDraw*) { return int(++s_calls & 0); };
  gpu_test::use(table);
  gpu_test::recorder().answers["commit_validate"] = 1;
  std::vector<GuestRenderTransactionCommand> commands(kCommands);
  std::vector<uint32_t> words(kCommands * 4);
  const GpuSemanticDraw draw = triangle(0);
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint64_t id = 0x10000 + 16 * i;
    commands[i] = GuestRenderTransactionCommand{1, 0x10000, id, 0x10000, i ? id - 16 : ~0ull,
                                                i + 1 < kCommands ? id + 16 : ~0ull, i, 4ull * i, 4};
  }
  uint64_t scene = 1;
  const GrPresentRequest* present = reinterpret_cast<const GrPresentRequest*>(words.data());
  for (auto _ : state) {
    for (uint32_t i = 0; i < kCommands; ++i) guest_render_transaction_stage_exact(scene, 0, commands[i].command_id, &draw);
    const GuestRenderTransactionCommandList list{scene, 0, 7, 0x10000, commands.data(), kCommands,
                                                 words.data(), words.size(), 1};
    const GuestRenderTransactionPendingRequest request{
        &list, scene, 0, 7,
        {nullptr, nullptr, native_command, nullptr, material, nullptr, checkpoint_begin, checkpoint, checkpoint,
         nullptr, replay, nullptr}};
    uint32_t r = guest_render_transaction_execute_pending(&request);
    if (r == 0) r = guest_render_transaction_present(scene, 0, 7, present) == 1 ? 0 : 1;
    if (r == 0) r = guest_render_transaction_post_swap_success();
    if (r != 0) {
      state.SkipWithError("the transaction did not commit");
      break;
    }
    gpu_test::clear();
    ++scene;
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  gpu_test::use_software();
}
BENCHMARK(BM_TransactionOf4096Commands)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
