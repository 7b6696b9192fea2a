// The model sprite pipeline's FT4 group: a begin, the seam over 500 quads,
// 500 guest passes and the finish (goal: at most 1 ms), with a double of
// the raw FT4 build that takes the corners as screen positions. The guest's
// packets are laid out as the routine writes them, so the finish finds
// every quad consistent; a run that does not is reported as an error.
#include <benchmark/benchmark.h>

#include "battle/battle_fixture.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

extern "C" int __wrap_od_model_ft4_raw_build(const ModelFt4RawRequest* r, ModelFt4RawResult* out, uint32_t) {
  RenderQuad quad{};
  quad.material = r->material;
  for (int k = 0; k < 4; ++k) {
    quad.corners[k].x = r->corners[k].x, quad.corners[k].y = r->corners[k].y;
    quad.corners[k].u = r->uv[k][0], quad.corners[k].v = r->uv[k][1];
  }
  out->ordering_depth = 10;
  out->depth_nonzero = 1;
  return od_render_quad_build_primitive(&quad, &out->primitive) == OD_RENDER_QUAD_BUILT ? 0 : 3;
}

namespace {

struct Scene : battle_test::BattleTest {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80104000u, kMaterials = 0x80108000u;
constexpr uint32_t kPackets = 0x80120000u, kOt = 0x801A0000u, kSp = 0x801F0000u, kWrapper = 0x800257B0u;
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};
constexpr uint32_t kQuads = 500;
constexpr uint32_t kCursor = 0x80059424u, kCounter = 0x80059578u;
constexpr uint32_t kDepth = 10;  // every quad's OT index

uint32_t xy(uint32_t vertex) {
  const int16_t x = int16_t((vertex % 40) * 10 - 200), y = int16_t((vertex / 40) * 10 - 125);
  return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}

// The packets the routine writes for the group, all linked at one OT index:
// the entry ends at the last packet, and each tag holds the entry as the
// routine found it at its pass (the last packet here, since the table is
// not rewritten between runs).
void guest_packets(producer_fixture::GuestImage& image) {
  const uint32_t last = kPackets + 40 * (kQuads - 1);
  image.put32(kOt + 4 * kDepth, last & 0xFFFFFFu);
  for (uint32_t i = 0; i < kQuads; ++i) {
    const uint32_t p = kPackets + 40 * i, v = (i % 39) + 40 * ((i / 39) % 24);
    const uint32_t corners[4] = {v, v + 1, v + 40, v + 41};
    const uint32_t uv[4] = {0x00000000u, 0x00150800u, 0x0800u, 0x0808u};  // CLUT 0, texture page 0x15
    image.put32(p, 0x09000000u | (last & 0xFFFFFFu));
    image.put32(p + 4, 0x2D808080u);
    for (uint32_t k = 0; k < 4; ++k) {
      image.put32(p + 8 + 8 * k, xy(corners[k]));
      image.put32(p + 12 + 8 * k, uv[k]);
    }
  }
}

void BM_ModelFt4Group(benchmark::State& state) {
  Scene s;
  for (uint32_t i = 0; i < 1000; ++i) {
    s.image.put32(kVertices + 8 * i, xy(i));
    s.image.put32(kVertices + 8 * i + 4, 0);
  }
  guest_packets(s.image);
  s.image.put32(kGroups, 13 | kQuads << 16);
  for (uint32_t i = 0; i < kQuads; ++i) {
    const uint32_t v = (i % 39) + 40 * ((i / 39) % 24);
    s.image.put32(kGroups + 4 + 8 * i, v | (v + 1) << 16);
    s.image.put32(kGroups + 8 + 8 * i, (v + 40) | (v + 41) << 16);
    s.image.put32(kMaterials + 12 * i, 0x2D808080u);
    s.image.put32(kMaterials + 12 * i + 4, 0x08000000u);
    s.image.put32(kMaterials + 12 * i + 8, 0x08080800u);
  }
  s.image.put16(kModel + 2, 1000);
  s.image.put16(kModel + 6, 1);
  s.image.put32(kModel + 8, kVertices);
  s.image.put32(kModel + 16, kGroups);
  s.image.put32(kModel + 20, kMaterials);
  s.image.put32(kModel + 52, 40 * kQuads);
  for (uint32_t i = 0; i < 11; ++i) s.image.put32(kWrapper + 4 * i, kWrapperWords[i]);
  const GuestShadowProjection p = s.projection();
  for (uint32_t i = 0; i < 4; ++i) s.image.put32(kSp + 16 + 4 * i, p.rotation[i]);
  s.image.put32(kSp + 32, uint16_t(p.r33));
  for (uint32_t i = 0; i < 3; ++i) s.image.put32(kSp + 36 + 4 * i, uint32_t(p.translation[i]));
  s.image.put32(0x8005010Cu, 1);
  s.image.put32(0x8005953Cu, kVertices);
  s.image.put32(0x80059568u, kOt);
  s.image.put32(0x80059424u, kPackets);
  PsxCpuContext& c = s.image.context();
  ModelPipelineServices family{};
  family.proof = od_render_producer_proof_services_table();
  od_render_model_sprite_pipeline_reset(nullptr);
  uint64_t passes = 0;
  for (auto _ : state) {
    s.image.put32(kCursor, kPackets);
    c.gpr[4] = kModel, c.gpr[5] = kPackets, c.gpr[6] = kOt, c.gpr[7] = 0, c.gpr[16] = 0x80140000u;
    c.gpr[29] = kSp, c.gpr[31] = kWrapper + 44;
    od_render_model_sprite_pipeline_model_begin(&c, 1, &family);
    c.gpr[4] = kGroups + 4, c.gpr[5] = kQuads, c.gpr[31] = 0x8002C86Cu;
    od_render_model_sprite_pipeline_model_ft4_seam(&c, 0x8002E268u, 1, &family);
    c.gte_data[19] = kDepth << 2;
    for (uint32_t i = 0; i < kQuads; ++i) {
      c.gpr[4] = kGroups + 12 + 8 * i;
      od_render_model_sprite_pipeline_observe_ft4_guest_pass(&c, 1);
      ++passes;
    }
    // The routine has written and counted the group's packets.
    s.image.put32(kCursor, kPackets + 40 * kQuads);
    s.image.put32(kCounter, s.image.get32(kCounter) + kQuads);
    od_render_model_sprite_pipeline_model_finish(&c, 1, &family);
    od_render_model_sprite_pipeline_model_end();
  }
  ModelBeginCounters counters{};
  od_render_model_sprite_pipeline_model_begin_counters(&counters);
  ModelPipelineFt4Snapshot ft4{};
  od_render_model_sprite_pipeline_ft4_snapshot(&ft4);
  const uint64_t runs = uint64_t(state.iterations());
  if (counters.aborted || ft4.seams.consistent_models != runs || ft4.seams.matched != runs * kQuads)
    state.SkipWithError("the finish did not find every quad of every run consistent");
  state.counters["aborted"] = counters.aborted;
  state.counters["passes_each"] = double(passes) / double(state.iterations());
  od_render_model_sprite_pipeline_reset(nullptr);
}
BENCHMARK(BM_ModelFt4Group)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
