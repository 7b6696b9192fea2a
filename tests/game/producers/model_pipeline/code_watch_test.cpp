// The pipeline's code watches and code-write classification.
#include <gtest/gtest.h>

#include <vector>

#include "game/producers/model_sprite_pipeline.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_watches;

TEST(ModelPipelineCodeWatches, ClassifiesWritesByGroup) {
  struct Case {
    const char* name;
    uint32_t address, length;
    uint32_t mask;
    bool code;
  };
  const Case cases[] = {
      {"the model draw routine", 0x8002C700u, 4, 0x80, true},
      {"the guest's per-code table only", 0x8004FE50u, 4, 0x200, false},
      {"the range both code groups share", 0x8004A7BCu, 4, 0x180, true},
      {"KSEG1 form of a sprite routine", 0xA001E3D8u, 2, 0x100, true},
      {"the byte before the wrapper", 0x800257AFu, 1, 0, false},
      {"a write that spans into the wrapper", 0x800257ACu, 8, 0x80, true},
      {"the byte after the per-code table", 0x800500F8u, 4, 0, false},
      {"nothing with length 0", 0x8002C700u, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutationClassification out{};
    out.mask = 0xFFFFFFFFu;
    EXPECT_EQ(od_render_model_sprite_pipeline_classify_code_write(c.address, c.length, &out), c.code);
    EXPECT_EQ(out.mask, c.mask);
  }
  EXPECT_FALSE(od_render_model_sprite_pipeline_classify_code_write(0x8002C700u, 4, nullptr));
}

TEST(ModelPipelineCodeWatches, RegistersEveryRangeOnce) {
  g_watches.clear();
  od_render_model_sprite_pipeline_register_code_watches(
      [](uint32_t address, uint32_t length) { g_watches.emplace_back(address, length); });
  ASSERT_EQ(g_watches.size(), 22u);
  EXPECT_EQ(g_watches.front(), std::make_pair(0x257B0u, 44u));
  EXPECT_EQ(g_watches[1], std::make_pair(0x2C700u, 20128u));
  EXPECT_EQ(g_watches[6], std::make_pair(0x1E148u, 336u));
  EXPECT_EQ(g_watches.back(), std::make_pair(0x4FE50u, 680u));
  od_render_model_sprite_pipeline_register_code_watches(nullptr);
}

}  // namespace
