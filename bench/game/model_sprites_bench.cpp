// The model sprite pipeline's sprites: one sprite object of 16 parts from
// begin to end in cutover (goal: at most 50 µs), each part's geometry
// seam, packet and material seam, with the real sprite quad builder.
#include <benchmark/benchmark.h>

#include <string>

#include "battle/battle_fixture.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace {

// Ties the fixture's set-up and tear-down to a local variable, so each return path of a benchmark
// cleans up.
struct Scene : battle_test::BattleTest {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

constexpr uint32_t kObject = 0x80120000u, kFrame = 0x80120100u, kTable = 0x80120200u;
constexpr uint32_t kPackets = 0x80128000u, kCorners = 0x8004FB98u;
constexpr uint32_t kCommand = 0x2C808080u;
constexpr uint32_t kParts = 16;

// Takes each primitive without keeping it and leaves the output pointer untouched, so staging
// costs only the call.
bool accept(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return true; }

void BM_ModelSprite16Parts(benchmark::State& state) {
  Scene s;
  // The parts are reached in two steps, object to frame to table; the part count sits above two
  // low bits, so 16 is stored as 64.
  s.image.put32(kObject + 32, kFrame);
  s.image.put32(kFrame + 48, kTable);
  s.image.put32(kObject + 64, kParts << 2);
  for (uint32_t i = 0; i < kParts; ++i) {
    const uint32_t p = kTable + 24 * i;
    // Part 3 gets u = 48. The last part's u is 240; a 17th would give 256 and carry into v, so
    // kParts cannot grow without another layout.
    s.image.put32(p + 4, 0x10100000u | (i * 16));  // u, v 0, 16 x 16
    s.image.put16(p + 10, 0x0015);
    s.image.put16(p + 12, 0x7800);
    s.image.put32(p + 16, kCommand);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    // Bit 0 of k picks the side and bit 1 the row, so k = 2 is (-24, 32) and the order is top
    // left, top right, bottom left, bottom right.
    const int16_t x = int16_t(k & 1 ? 24 : -24), y = int16_t(k & 2 ? 32 : -32);
    s.image.put32(kCorners + 8 * k, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    s.image.put32(kCorners + 8 * k + 4, 0);
  }
  PsxCpuContext& c = s.image.context();
  ModelPipelineServices family{};
  family.proof = od_render_producer_proof_services_table();
  family.stage_standalone_primitive_with_detail = accept;
  od_render_model_sprite_pipeline_reset(nullptr);
  for (auto _ : state) {
    c.gpr[4] = kObject, c.gpr[31] = 0x80076000u;
    od_render_model_sprite_pipeline_sprite_begin(&c, 0, 2);
    for (uint32_t i = 0; i < kParts; ++i) {
      const uint32_t packet = kPackets + 40 * i;
      // Set again for each part: the part record advances by 24 bytes and the packet by 40, while
      // object and corners stay the same.
      c.gpr[20] = kObject, c.gpr[18] = kCorners, c.gpr[19] = kTable + 24 * i, c.gpr[16] = packet;
      od_render_model_sprite_pipeline_sprite_geometry_seam(&c, 2, &family);
      // The guest's packet: the command, the part's UVs with its CLUT and
      // texture page.
      s.image.put32(packet + 4, kCommand);
      uint8_t uv[8];
      // The inputs must repeat the part's u, v and size from the table, so that the packet agrees
      // with the record.
      od_sprite_ft4_map_uv(uint8_t(i * 16), 0, 16, 16, false, uv);
      for (uint32_t k = 0; k < 4; ++k) {
        // The first corner carries the part's CLUT and the second its texture page, the same
        // values as in the part table; the other two leave the upper half zero.
        const uint16_t high = k == 0 ? 0x7800 : k == 1 ? 0x0015 : 0;
        s.image.put32(packet + 12 + 8 * k, uint32_t(uv[2 * k] | uv[2 * k + 1] << 8) | uint32_t(high) << 16);
      }
      // Comes after the packet's words are in memory, while the geometry seam ran before them; the
      // order follows the guest's own writing of the packet.
      od_render_model_sprite_pipeline_sprite_material_seam(&c, 2, &family);
    }
    od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  }
  ModelPipelineSpriteSnapshot snapshot{};
  // Read before the reset below, which would otherwise clear the totals being checked.
  od_render_model_sprite_pipeline_sprite_snapshot(&snapshot);
  // Every sprite stored its 16 parts: the figure is of the whole path.
  if (snapshot.sprites.items != uint64_t(kParts) * uint64_t(state.iterations()) || snapshot.sprites.first_abort_reason != 0)
    state.SkipWithError(("a sprite did not store its 16 parts: first abort " +
                         std::to_string(snapshot.sprites.first_abort_reason))
                            .c_str());
  state.counters["items_each"] = double(snapshot.sprites.items) / double(state.iterations());
  od_render_model_sprite_pipeline_reset(nullptr);
  // The FT4 sources belong to the model repository and are cleared by a call of their own, so that
  // none reach a later benchmark.
  od_render_model_repository_clear_ft4_sources();
}
BENCHMARK(BM_ModelSprite16Parts)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
