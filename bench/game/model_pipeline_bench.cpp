// The model sprite pipeline: a model begin with the cutover direct build of
// a model of 1,000 vertices and 1,500 primitives (goal: at most 1 ms), on
// the producers' guest image with the real submission in native work mode.
#include <benchmark/benchmark.h>

#include "battle/battle_fixture.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/model_sprite_pipeline.h"

namespace {

// Runs the test fixture without a test runner: construction calls SetUp, destruction calls
// TearDown, and the empty TestBody is there because a gtest class with that method still pure
// cannot be instantiated.
struct Scene : battle_test::BattleTest {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80104000u, kMaterials = 0x80108000u;
constexpr uint32_t kPackets = 0x80120000u, kOt = 0x801A0000u, kSp = 0x801F0000u, kWrapper = 0x800257B0u;
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};

void BM_ModelDirectBuild(benchmark::State& state) {
  Scene s;
  // 1,000 vertices on a 40 x 25 grid, 750 FT4 and 750 FT3 among them.
  for (uint32_t i = 0; i < 1000; ++i) {
    // Vertex 41 is column 1, row 1 of the grid: x = -190, y = -115, z = 287 % 50 = 37.
    const int16_t x = int16_t((i % 40) * 10 - 200), y = int16_t((i / 40) * 10 - 125), z = int16_t((i * 7) % 50);
    // The uint16_t casts stop a negative x from sign-extending over y: -200 must go in as 0xFF38,
    // not 0xFFFFFF38.
    s.image.put32(kVertices + 8 * i, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    s.image.put32(kVertices + 8 * i + 4, uint16_t(z));
  }
  for (uint32_t code = 0; code < OD_MODEL_PRIMITIVE_CODES; ++code) {
    s.image.put32(OD_MODEL_CODE_ROWS + 40 * code, 8);
    s.image.put32(OD_MODEL_CODE_ROWS + 40 * code + 8, od_render_model_sprite_pipeline_packet_bytes(code));
  }
  // All three run on across both groups, so the second group's entries and materials follow the
  // first's directly, and capacity ends as the packet bytes of the whole model.
  uint32_t entry = kGroups, material = kMaterials, capacity = 0;
  for (uint32_t code : {13u, 5u}) {
    const uint32_t count = 750;
    s.image.put32(entry, code | count << 16);
    entry += 4;
    for (uint32_t i = 0; i < count; ++i) {
      // Column i % 39 and row (i / 39) % 24 leave room for a right and a lower neighbour, so the
      // highest index possible is 958 + 41 = 999, the last vertex. For i = 40, v is 41 and the
      // corners are 41, 42, 81 and 82.
      const uint32_t v = (i % 39) + 40 * ((i / 39) % 24);
      s.image.put32(entry, v | (v + 1) << 16);
      s.image.put32(entry + 4, (v + 40) | (v + 41) << 16);
      entry += 8;
      s.image.put32(material, (code == 13 ? 0x2C808080u : 0x24000800u));
      s.image.put32(material + 4, 0x08000000u);
      s.image.put32(material + 8, 0x08080800u);
      material += od_render_model_sprite_pipeline_descriptor_bytes(code);
      capacity += od_render_model_sprite_pipeline_packet_bytes(code);
    }
  }
  // The counts must follow the loops above: 1,000 vertices and two groups.
  s.image.put16(kModel + 2, 1000);
  s.image.put16(kModel + 6, 2);
  s.image.put32(kModel + 8, kVertices);
  s.image.put32(kModel + 16, kGroups);
  s.image.put32(kModel + 20, kMaterials);
  s.image.put32(kModel + 52, capacity);
  for (uint32_t i = 0; i < 11; ++i) s.image.put32(kWrapper + 4 * i, kWrapperWords[i]);
  const GuestShadowProjection p = s.projection();
  // The projection lies on the guest stack as one block: rotation words at sp + 16 to 28, r33
  // alone at 32 with its upper half zero, translation at 36 to 44.
  for (uint32_t i = 0; i < 4; ++i) s.image.put32(kSp + 16 + 4 * i, p.rotation[i]);
  s.image.put32(kSp + 32, uint16_t(p.r33));
  for (uint32_t i = 0; i < 3; ++i) s.image.put32(kSp + 36 + 4 * i, uint32_t(p.translation[i]));
  s.image.put32(0x8005010Cu, 1);
  s.image.set("a0", kModel);
  s.image.set("a1", kPackets);
  s.image.set("a2", kOt);
  s.image.set("a3", 2);
  s.image.set("s0", 0x80140000u);
  s.image.set("sp", kSp);
  // The return address is the word just past the 11 wrapper words (11 * 4 = 44).
  s.image.set("ra", kWrapper + 44);
  ModelPipelineServices family{};
  family.proof = od_render_producer_proof_services_table();
  // Clears what earlier runs left, so the counters read after the loop belong to this run alone.
  od_render_model_sprite_pipeline_reset(nullptr);
  for (auto _ : state) od_render_model_sprite_pipeline_model_begin(&s.image.context(), 2, &family);
  ModelBeginCounters counters{};
  od_render_model_sprite_pipeline_model_begin_counters(&counters);
  state.counters["builds"] = double(counters.direct_builds);
  // A value of 1,500 means each build staged both groups in full; with no build the ratio is 0
  // instead of a division by zero.
  state.counters["staged_each"] =
      counters.direct_builds ? double(counters.primitives_staged) / double(counters.direct_builds) : 0.0;
  od_render_model_sprite_pipeline_reset(nullptr);
}
BENCHMARK(BM_ModelDirectBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
