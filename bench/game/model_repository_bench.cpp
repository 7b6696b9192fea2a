// The model repository's hot paths: a warm FT4 resolve (goal 150 ns) and a
// warm FT3 resolve (200 ns), which the GPU's miss resolution runs for every
// replaced command; a 4-byte guest write on a page without sources (30 ns);
// and the replication of a copy of 64 packets (20 us).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
#include "model_source_fixture.h"

namespace {

// A proof passes with any nonzero serial, which is why the sources below set token_serial to 1.
bool validate(const od_render_producer_proof* p) { return p && p->token_serial; }
bool validate_binding(const od_render_producer_proof* p, const od_render_packet_binding* b) {
  return b && b->kind && validate(p);
}
bool binding_check(const od_render_packet_binding* b) { return b != nullptr; }
const od_render_producer_proof_services kProof = {nullptr, validate, validate_binding, binding_check, nullptr};
// The entries are positional, so their order must follow the struct. The callbacks without a
// result do nothing, the serial-like one returns a constant 3, each draw is accepted and the last
// query is always false; the timings therefore hold the repository's own work and almost nothing
// of its services.
const ModelRepositoryServices kServices = {
    &kProof, [](uint32_t) {}, [](uint32_t) {}, []() -> uint64_t { return 3; }, [](const GpuSemanticDraw*) { return true; },
    [](uint32_t, uint32_t) {}, [](uint32_t, uint32_t) {}, []() {}, [](uint32_t, uint32_t) { return false; }};

std::vector<uint8_t> g_ram(0x200000);
// The mask drops the segment bits and aligns to a word, so 0x80100006 reads offset 0x100004 and no
// address can leave the 2 MiB buffer.
uint32_t load32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFC], 4);
  return v;
}

// A quad, or its first triangle alone.
RenderPrimitive primitive(uint8_t triangles) {
  // The fixture always builds a quad; the count is then written in all three places so that the
  // primitive and its triangles agree.
  RenderPrimitive p = model_test::quad_primitive(8, 8);
  p.triangle_count = triangles;
  p.triangles[0].count = triangles;
  p.triangles[1].count = triangles;
  return p;
}

// The command starts one word after the packet's tag, so packet 0x100000 gives 0x100004. The
// stored sources use that same address, and a miss built for another packet would not meet them.
GuestRenderNativeStreamMissRequest miss(uint32_t packet, uint8_t command, uint64_t words) {
  GuestRenderNativeStreamMissRequest r{};
  r.command_id = packet + 4;
  r.source_base = packet + 4;
  r.gp0_source_kind = 1;
  r.opcode = command;
  r.word_count = words;
  return r;
}

void BM_WarmFt4Resolve(benchmark::State& state) {
  // The repository is global to the process, so each benchmark starts by dropping what the one
  // before it stored.
  model_repository::model_repository_reset_all();
  ModelFt4Source s{};
  s.primitive = primitive(2);
  s.proof.token_serial = 1;
  s.source_address = 0x100004;
  s.command = 0x2D;
  s.has_identity = 1;
  s.producer_identity = 7;
  s.valid = 1;
  // Opcode and address repeat those of the stored source; nine words are an FT4 command without
  // its tag.
  const auto r = miss(0x100000, 0x2D, 9);
  GpuSemanticDraw out;
  // The resolve here both warms the path and proves that it succeeds; without it the loop could
  // time a quick refusal and report a good figure.
  if (!od_render_model_repository_store_ft4_source(&s, nullptr, &kServices) ||
      od_render_model_repository_resolve_ft4(&r, 2, &out, &kServices) != OD_MODEL_RESOLVE_RESOLVED) {
    state.SkipWithError("the stored source does not resolve the miss");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_model_repository_resolve_ft4(&r, 2, &out, &kServices));
    // The draw is written through a pointer, so the clobber makes the compiler treat each
    // iteration's writes to it as observed.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WarmFt4Resolve);

void BM_WarmFt3Resolve(benchmark::State& state) {
  model_repository::model_repository_reset_all();
  ModelFt3Source s{};
  s.primitive = primitive(1);
  s.proof.token_serial = 1;
  s.source_address = 0x100004;
  s.native = 1;
  s.valid = 1;
  // An FT3 command has seven words after the tag, two fewer than FT4, since it lacks the fourth
  // corner's position and UV.
  const auto r = miss(0x100000, 0x24, 7);
  GpuSemanticDraw out;
  if (!od_render_model_repository_store_ft3_source(&s, nullptr, &kServices) ||
      od_render_model_repository_resolve_ft3(&r, 2, &out, &kServices) != OD_MODEL_RESOLVE_RESOLVED) {
    state.SkipWithError("the stored source does not resolve the miss");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_model_repository_resolve_ft3(&r, 2, &out, &kServices));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WarmFt3Resolve);

void BM_WriteOnAPageWithoutSources(benchmark::State& state) {
  model_repository::model_repository_reset_all();
  ModelFt4Source s{};
  s.primitive = primitive(2);
  s.proof.token_serial = 1;
  s.source_address = 0x100004;
  s.command = 0x2C;
  s.valid = 1;
  if (!od_render_model_repository_store_ft4_source(&s, nullptr, &kServices)) {
    state.SkipWithError("the source was not stored");
    return;
  }
  // The write is at offset 0x150010, far from the one source at 0x100004. That source keeps the
  // repository from being empty, and the lookup after the loop confirms that it survived.
  for (auto _ : state) od_render_model_repository_invalidate_overlapping(0x80150010, 4, &kServices);
  if (!od_render_model_repository_find_ft4_source(0x100004)) state.SkipWithError("the write dropped the source");
}
BENCHMARK(BM_WriteOnAPageWithoutSources);

// 64 FT3 packets of 32 bytes with native sources, copied as one block.
void BM_ReplicateA64PacketCopy(benchmark::State& state) {
  // 64 packets of 32 bytes make 2,048 bytes; each is a tag and seven command words.
  constexpr uint32_t kFrom = 0x100000, kTo = 0x140000, kLength = 64 * 32;
  PsxCpuContext ctx{};
  ctx.load32 = load32;
  for (uint32_t i = 0; i < kLength; i += 4) {
    const uint32_t v = 0x1000 + i;
    std::memcpy(&g_ram[kFrom + i], &v, 4);
    // The destination gets the same words up front, so memory already looks copied when the finish
    // runs and no copying is timed.
    std::memcpy(&g_ram[kTo + i], &v, 4);
  }
  for (auto _ : state) {
    // Reset, stores and the begin stay outside the timing; only the finish is measured. The reset
    // is needed in each iteration because the finish adds sources, and a second run would
    // otherwise start from 128 rather than 64.
    state.PauseTiming();
    model_repository::model_repository_reset_all();
    for (uint32_t i = 0; i < 64; ++i) {
      ModelFt3Source s{};
      s.primitive = primitive(1);
      s.proof.token_serial = 1;
      s.source_address = kFrom + 32 * i + 4;
      s.native = 1;
      s.valid = 1;
      od_render_model_repository_store_ft3_source(&s, nullptr, &kServices);
    }
    // Registers 4, 5 and 6 carry destination, source and length, as in a memcpy call.
    ctx.gpr[4] = 0x80000000 | kTo;
    ctx.gpr[5] = 0x80000000 | kFrom;
    ctx.gpr[6] = kLength;
    od_render_model_repository_begin_packet_copy(&ctx, 2);
    // Now the registers stand as after the copy: the result holds the original destination, both
    // pointers have moved past the block and the remaining length is 0. This has to come after the
    // begin, which needs the starting values.
    ctx.gpr[2] = 0x80000000 | kTo;
    ctx.gpr[4] += kLength;
    ctx.gpr[5] += kLength;
    ctx.gpr[6] = 0;
    state.ResumeTiming();
    od_render_model_repository_finish_packet_copy(&ctx, 0, &kServices);
  }
  // The 64 stored sources plus their 64 replicas; thanks to the reset, the count is that of the
  // last iteration only.
  if (od_render_model_repository_ft3_source_count() != 128) state.SkipWithError("copy not replicated");
}
BENCHMARK(BM_ReplicateA64PacketCopy);

}  // namespace

BENCHMARK_MAIN();
