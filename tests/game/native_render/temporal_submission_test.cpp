// Temporal submission: uncovered candidates reach the backend's
// temporal-candidate slot in staging order; covered ones, overflowed
// frames and candidates of an earlier presentation epoch do not.
#include "game/native_render/submission/temporal_submission.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/native_render/presentation/presentation_state.h"
#include "runtime/gpu/recording_backend.h"

namespace {

// Scene and index are the same for every draw, so two draws are told apart as identities by id
// alone.
GpuSemanticDraw identified(uint32_t id, uint32_t tag) {
  GpuSemanticDraw d{};
  d.interpolation_identity_set = 1;
  d.interpolation_scene = 9;
  d.interpolation_id = id;
  d.interpolation_index = 2;
  d.native_tag = tag;  // tells the drawn candidates apart
  return d;
}

struct Temporal : ::testing::Test {
  TemporalSubmissionItem item{};
  void SetUp() override {
    od_render_semantic_presentation_reset();
    od_render_timeline_invalidate(1);  // a non-zero epoch
    od_render_temporal_submission_reset();
    gpu_test::use(gpu_test::recording_table());
    item.depth_shift = 4;
  }
  // The backend table outlives a single test, so the software one is put back for whatever runs
  // next.
  void TearDown() override {
    od_render_temporal_submission_reset();
    gpu_test::use_software();
  }
  // Keeps the order in which the backend was called, so comparing the whole vector checks the
  // staging order as well as the selection.
  std::vector<uint32_t> drawn_tags() {
    std::vector<uint32_t> tags;
    for (const GpuSemanticDraw& d : gpu_test::recorder().semantic_draws) tags.push_back(d.native_tag);
    return tags;
  }
};

}  // namespace

TEST_F(Temporal, CoveredCandidatesAreDroppedForTheirFrameOnly) {
  const GpuSemanticDraw a = identified(1, 10), b = identified(2, 20);
  GpuSemanticDraw plain{};  // no identity: never covered
  plain.native_tag = 30;
  ASSERT_TRUE(od_render_temporal_submission_cover_current(&a));
  // Covering a draw without an identity succeeds but has no effect: tag 30 is still drawn below.
  ASSERT_TRUE(od_render_temporal_submission_cover_current(&plain));
  // The cast gives all three pointers one type; without it the braced list would mix const and
  // non-const pointers and the loop would not compile.
  for (const GpuSemanticDraw* d : {&a, &b, static_cast<const GpuSemanticDraw*>(&plain)}) ASSERT_TRUE(od_render_temporal_submission_stage(d, &item));
  ASSERT_TRUE(od_render_temporal_submission_flush());
  EXPECT_EQ(drawn_tags(), (std::vector<uint32_t>{20, 30}));

  // The cover went with the flush: next frame a is drawn.
  gpu_test::clear();
  ASSERT_TRUE(od_render_temporal_submission_stage(&a, &item));
  ASSERT_TRUE(od_render_temporal_submission_flush());
  EXPECT_EQ(drawn_tags(), (std::vector<uint32_t>{10}));
}

TEST_F(Temporal, CoveringTwiceKeepsOneRecord) {
  // With 4,096 records the next new identity overflows; covering the same
  // identity again must not use a record.
  const GpuSemanticDraw a = identified(1, 10);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(od_render_temporal_submission_cover_current(&a));
  // Ids 2 to 4096 add 4,095 records to the one for id 1, which fills all 4,096. Had the repeats
  // above used records, this loop would fail early.
  for (uint32_t id = 2; id <= 4096; ++id) {
    const GpuSemanticDraw d = identified(id, 0);
    ASSERT_TRUE(od_render_temporal_submission_cover_current(&d)) << id;
  }
  const GpuSemanticDraw one_more = identified(5000, 0);
  EXPECT_FALSE(od_render_temporal_submission_cover_current(&one_more));
  // The overflow spoils the whole frame: flush fails even though the earlier covers were accepted.
  EXPECT_FALSE(od_render_temporal_submission_flush());
}

TEST_F(Temporal, OverflowAndRefusalsDrawNothing) {
  struct Case {
    const char* what;
    int candidates;  // staged before the fault
    bool null_cover;
    int backend_answer;
  } cases[] = {
      {"the 4,097th candidate", 4097, false, 0},
      {"a null cover", 1, true, 0},
      {"the backend refuses", 2, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    od_render_temporal_submission_reset();
    gpu_test::clear();
    gpu_test::recorder().answers["draw_semantic_temporal_candidate"] = c.backend_answer;
    const GpuSemanticDraw d = identified(1, 10);
    for (int i = 0; i < c.candidates; ++i) {
      // Indices 0 to 4095 are taken; index 4096, the 4,097th candidate, is refused, and the flush
      // below then draws none of them.
      EXPECT_EQ(od_render_temporal_submission_stage(&d, &item), i < 4096);
    }
    if (c.null_cover) {
      EXPECT_FALSE(od_render_temporal_submission_cover_current(nullptr));
    }
    EXPECT_FALSE(od_render_temporal_submission_flush());
    // With two staged, the first call is recorded and answered with 7, and the flush stops there.
    // The other faults are found before the backend is called at all.
    EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), c.backend_answer ? 1u : 0u);
  }
  // A refused flush keeps its candidates: with the backend willing again
  // both are drawn.
  gpu_test::recorder().answers["draw_semantic_temporal_candidate"] = 0;
  gpu_test::clear();
  // Relies on the refusing case being last in the table, as its two candidates are still staged
  // after the loop. The one already tried is submitted again, hence two draws.
  EXPECT_TRUE(od_render_temporal_submission_flush());
  EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), 2u);
  EXPECT_FALSE(od_render_temporal_submission_stage(nullptr, &item));
}

TEST_F(Temporal, ANewEpochDiscardsTheCandidates) {
  const GpuSemanticDraw a = identified(1, 10);
  ASSERT_TRUE(od_render_temporal_submission_stage(&a, &item));
  od_render_timeline_invalidate(1);
  // Discarding candidates of an earlier epoch is not a failure: the flush succeeds and draws
  // nothing.
  ASSERT_TRUE(od_render_temporal_submission_flush());
  EXPECT_TRUE(gpu_test::recorder().semantic_draws.empty());
}

TEST_F(Temporal, TheItemReachesTheBackendUnchanged) {
  // Static, because a lambda stored as a plain function pointer cannot capture a local variable.
  static TemporalSubmissionItem seen;
  GrBackendOps table = gpu_test::recording_table();
  table.draw_semantic_temporal_candidate = [](const GpuSemanticDraw*, const GlSemanticTemporalCandidate* c) {
    seen = *c;
    return 0;
  };
  gpu_test::use(table);
  // No field is zero and some are negative, so a field that is dropped or loses its sign shows up
  // in the byte comparison.
  item = {5, -1, -2, 3, 4, 6, 7, 1, -1, 31};
  const GpuSemanticDraw a = identified(1, 10);
  ASSERT_TRUE(od_render_temporal_submission_stage(&a, &item));
  ASSERT_TRUE(od_render_temporal_submission_flush());
  EXPECT_EQ(std::memcmp(&seen, &item, sizeof item), 0);
}
