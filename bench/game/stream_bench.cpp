// The native stream's road for one frame of 4,096 commands: stage a draw
// per command, activate the visual, reserve every command in the GPU's
// order and consume it at the cursor (goal: at most 150 ns a command), on
// each chunk width the kept draws move in that this host has (argument
// chunk_bytes, in one binary); the
// memory floor of that road (the same bytes touched in the same layout,
// with next to no work on them); and a render transaction of 4,096
// commands, each with a bound draw, through the recording backend to its
// commit (goal: at most 1.5 ms).
#include <benchmark/benchmark.h>

#include <stddef.h>
#include <string.h>

#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/bridge/native_stream_seam.h"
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
  if (!guest_render_native_stream_seam_set_chunk_bytes(uint32_t(state.range(0)))) {
    state.SkipWithError("this host lacks the chunk width");
    return;
  }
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
  guest_render_native_stream_seam_set_chunk_bytes(guest_render_native_stream_seam_host_chunk_bytes());
}
BENCHMARK(BM_StreamStageActivateReserveConsume)->ArgName("chunk_bytes")->Arg(16)->Arg(32);

// ---- the memory floor of the stream's road ----
//
// What the stream's answers force it to touch for each command, in the
// stream's own layout, with no more work than folding what is read into a
// register and storing what is written: the road's time less this is the
// time of its instructions.
// - stage: the caller's draw, all of it (its validity and whether the span
//   left out of the kept draw is zero both depend on every byte); the map
//   slot and the index slot of the command; the entry's line; the kept
//   draw (192 bytes for a one-triangle draw).
// - activation: the entry's line and the command's map slot.
// - reserve: the entry and index slot; the caller's rule fields (the
//   header and each vertex's leading 32 bytes) and the kept draw's; the
//   whole out draw written; the reservation list.
// - consume: the reservation list at the cursor; the entry; the caller's
//   expected draw, all of it (it must equal the kept one byte for byte),
//   and the kept draw; the whole out draw and the ring's record (which
//   takes the kept draw's slot) written; the removal's index slot, the last
//   entry moved into the hole and its index slot.
// The vector chunks are used only inside the functions built for AVX2 and
// AVX-512, where every helper is inlined; none crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace memory_floor {

constexpr size_t kEntryBytes = 64;
constexpr size_t kKeptSlot = 320;   // a slot's short record, where a compact polygon lies
constexpr size_t kKept = 192;       // a one-triangle draw kept compact
constexpr size_t kIndexSlot = 16, kIndexSlots = GUEST_RENDER_NATIVE_STREAM_INDEX_SLOTS;
constexpr size_t kMapSlot = 32, kMapSlots = 8192;  // 4,096 commands at a load of at most 3/4
constexpr size_t kRingRecord = 32, kRing = GUEST_RENDER_NATIVE_STREAM_CONSUMED_RING;
constexpr size_t kDraw = sizeof(GpuSemanticDraw);
// Where a one-triangle draw's rule fields lie: the header with the
// triangle's index and count, and each vertex's leading 32 bytes.
constexpr size_t kFirstVertex = offsetof(GpuSemanticDraw, triangles) + offsetof(GpuSemanticTriangle, v);
constexpr size_t kVertexAt[3] = {kFirstVertex, kFirstVertex + sizeof(GpuSemanticVertex),
                                 kFirstVertex + 2 * sizeof(GpuSemanticVertex)};

struct alignas(64) Tables {
  uint8_t entries[kCommands * kEntryBytes];
  uint8_t kept[kCommands * kKeptSlot];
  uint8_t index[kIndexSlots * kIndexSlot];
  uint8_t map[kMapSlots * kMapSlot];
  uint8_t ring[kRing * kRingRecord];
  uint32_t reserved[kCommands];
};
Tables* s_tables = new Tables{};

template <class V>
[[gnu::always_inline]] inline V load(const uint8_t* p) {
  V v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
[[gnu::always_inline]] inline void put(uint8_t* p, V v) {
  memcpy(p, &v, sizeof v);
}
// Folds n bytes into acc, a chunk at a time with the last one overlapping;
// fewer bytes than a chunk (a whole number of words) go a word at a time.
template <class V>
[[gnu::always_inline]] inline void read(V& acc, const uint8_t* p, size_t n) {
  if (n < sizeof(V)) {
    for (size_t i = 0; i < n; i += 8) acc[0] |= load<uint64_t>(p + i);
    return;
  }
  size_t i = 0;
  for (; i + sizeof(V) <= n; i += sizeof(V)) acc |= load<V>(p + i);
  if (i < n) acc |= load<V>(p + n - sizeof(V));
}
template <class V>
[[gnu::always_inline]] inline void write(uint8_t* p, size_t n, V v) {
  if (n < sizeof(V)) {
    for (size_t i = 0; i < n; i += 8) put(p + i, v[0]);
    return;
  }
  size_t i = 0;
  for (; i + sizeof(V) <= n; i += sizeof(V)) put(p + i, v);
  if (i < n) put(p + n - sizeof(V), v);
}

template <class V>
[[gnu::always_inline]] inline void read_rule_fields(V& acc, const uint8_t* draw, const uint8_t* kept) {
  read(acc, draw, offsetof(GpuSemanticDraw, triangles) + 2);
  read(acc, kept, offsetof(GpuSemanticDraw, triangles) + 2);
  for (size_t at : kVertexAt) read(acc, draw + at, 32);
  read(acc, kept + offsetof(GpuSemanticDraw, triangles), kKept - offsetof(GpuSemanticDraw, triangles));
}

// One frame; the answer keeps every read alive.
template <class V>
[[gnu::always_inline]] inline uint64_t frame(const GpuSemanticDraw* draws, uint8_t* out) {
  Tables& t = *s_tables;
  const uint8_t* caller = reinterpret_cast<const uint8_t*>(draws);
  V acc{};
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint64_t h = native_stream::hash_command(0x10000 + 16 * i);
    V d{};
    read(d, caller + i * kDraw, kDraw);
    read(d, t.map + (h & (kMapSlots - 1)) * kMapSlot, kMapSlot);
    uint8_t* slot = t.index + (h & (kIndexSlots - 1)) * kIndexSlot;
    slot[10] = uint8_t(slot[10] + 1);
    write(t.entries + i * kEntryBytes, kEntryBytes, d);
    write(t.kept + i * kKeptSlot, kKept, d);
    acc |= d;
  }
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint64_t h = native_stream::hash_command(0x10000 + 16 * i);
    uint8_t* e = t.entries + i * kEntryBytes;
    e[63] = 1;
    put(t.map + (h & (kMapSlots - 1)) * kMapSlot + 16, load<uint64_t>(e));
  }
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint64_t h = native_stream::hash_command(0x10000 + 16 * i);
    uint8_t* e = t.entries + i * kEntryBytes;
    V d = load<V>(e);
    read(d, t.index + (h & (kIndexSlots - 1)) * kIndexSlot, kIndexSlot);
    read_rule_fields(d, caller + i * kDraw, t.kept + i * kKeptSlot);
    write(out, kDraw, d);
    put(e + 24, uint64_t(i));
    t.reserved[i] = i;
    acc |= d;
  }
  uint32_t count = kCommands;
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint32_t k = t.reserved[i];
    uint8_t* e = t.entries + k * kEntryBytes;
    V d = load<V>(e);
    read(d, caller + i * kDraw, kDraw);
    read(d, t.kept + i * kKeptSlot, kKept);
    write(out, kDraw, d);
    write(t.ring + (i % kRing) * kRingRecord, kRingRecord, d);
    const uint64_t h = native_stream::hash_command(0x10000 + 16 * i);
    t.index[(h & (kIndexSlots - 1)) * kIndexSlot + 11] = 2;
    const uint32_t last = --count;
    if (k != last) {
      uint8_t* moved = t.entries + last * kEntryBytes;
      put(e, load<V>(moved));
      t.reserved[last] = k;  // the moved entry's list element
      const uint64_t hm = native_stream::hash_command(load<uint64_t>(moved + 16));
      t.index[(hm & (kIndexSlots - 1)) * kIndexSlot + 8] = uint8_t(k);
      write(moved, kEntryBytes, V{});
    }
    acc |= d;
  }
  uint64_t folded = 0;
  for (size_t i = 0; i < sizeof(V) / 8; ++i) folded |= acc[i];
  return folded;
}

typedef uint64_t Wide __attribute__((vector_size(32)));
typedef uint64_t Widest __attribute__((vector_size(64)));

[[gnu::target("avx512f")]] uint64_t frame_widest(const GpuSemanticDraw* draws, uint8_t* out) {
  return frame<Widest>(draws, out);
}
[[gnu::target("avx2")]] uint64_t frame_wide(const GpuSemanticDraw* draws, uint8_t* out) {
  return frame<Wide>(draws, out);
}

}  // namespace memory_floor

// The floor of BM_StreamStageActivateReserveConsume over the same draws, in
// 64-byte chunks on hosts with AVX-512 and 32-byte ones otherwise.
void BM_StreamMemoryFloor(benchmark::State& state) {
  __builtin_cpu_init();
  const bool widest = __builtin_cpu_supports("avx512f");
  std::vector<GpuSemanticDraw> draws(kCommands);
  for (uint32_t i = 0; i < kCommands; ++i) draws[i] = triangle(int(i % 1000));
  alignas(64) static uint8_t out[sizeof(GpuSemanticDraw)];
  for (auto _ : state) {
    const uint64_t folded = widest ? memory_floor::frame_widest(draws.data(), out)
                                   : memory_floor::frame_wide(draws.data(), out);
    benchmark::DoNotOptimize(folded);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_StreamMemoryFloor);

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
