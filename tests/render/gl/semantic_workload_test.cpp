// The semantic workload recorder: frame slots, identity and content
// matching with their budgets, poisoning, the seal codes and the reset.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/workload/semantic_workload.h"
#include "render/gl/workload/semantic_workload_state.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// Records one frame of draws (as immediate draws) and seals it.
void frame(const std::vector<GpuSemanticDraw>& draws, int expect_seal = 0) {
  // A failed ASSERT returns from this helper only, so the calling test carries on after it.
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw out;
  for (const GpuSemanticDraw& d : draws) ASSERT_EQ(gpu_semantic_workload_record(&d, &out), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), expect_seal);
}

// Takes a fresh copy on each call, so a test has to call it again after a step to see the changed
// counters.
GpuSemanticWorkloadDiagnostics diag() {
  GpuSemanticWorkloadDiagnostics d;
  gpu_semantic_workload_diagnostics(&d);
  return d;
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; the zeroed
// struct gives defined contents even then.
GpuSemanticMatchInfo last_match() {
  GpuSemanticMatchInfo m{};
  EXPECT_EQ(gpu_semantic_workload_last_match_info(&m), 0);
  return m;
}

// The two keys differ in their last argument alone, 1 against 2, which makes them two identities
// within one frame.
const GpuSemanticDraw kA = keyed(quad(10, 10, 20, 20), 1, 7, 1);
const GpuSemanticDraw kB = keyed(quad(50, 10, 20, 20), 1, 7, 2);

// The recorder is one global state shared by the whole process. The reset on both sides keeps a
// sealed frame or an open slot of one test from becoming the previous frame of the next.
class SemanticWorkload : public ::testing::Test {
 protected:
  void SetUp() override { gpu_semantic_workload_reset(); }
  void TearDown() override { gpu_semantic_workload_reset(); }
};

TEST_F(SemanticWorkload, FirstFrameAfterResetHasNoPrevious) {
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  // Code 2 means the call does not fit the present state: a second begin here, and elsewhere a
  // record, seal or discard with no frame open.
  EXPECT_EQ(gpu_semantic_workload_begin(), 2);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_record(&kA, &out), 0);
  const GpuSemanticMatchInfo m = last_match();
  EXPECT_EQ(m.fallback, kSemanticNoPrevious);
  EXPECT_EQ(m.match, kSemanticNoPrevious);
  EXPECT_EQ(m.has_previous, 0);
  // Sealing succeeds even though nothing could be matched. The classification goes to
  // last_eligibility, so the return value alone does not tell whether the frame is of use.
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  EXPECT_EQ(diag().last_eligibility, kSealNoPrevious);
  EXPECT_EQ(diag().rejected_no_previous_frames, 1u);
  // Not usable, since it had nothing to match against, yet the following frame can still match its
  // draws against this one.
  EXPECT_EQ(gpu_semantic_workload_previous_frame_usable(), 0);
  EXPECT_EQ(gpu_semantic_workload_current_count(), 1u);
  EXPECT_TRUE(gpu_semantic_workload_current_frame_has_work());
}

TEST_F(SemanticWorkload, RepeatedIdentityPoisonsTheFrame) {
  frame({kA, kB});
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw out;
  // The order differs from the previous frame's; keyed draws are found by identity and not by
  // position, so both are accepted.
  ASSERT_EQ(gpu_semantic_workload_record(&kB, &out), 0);
  ASSERT_EQ(gpu_semantic_workload_record(&kA, &out), 0);
  EXPECT_EQ(gpu_semantic_workload_record(&kA, &out), 5);
  EXPECT_EQ(gpu_semantic_workload_record(&kB, &out), 5);  // refused while poisoned
  GpuSemanticMatchInfo m{};
  // kB was accepted before the repeat of kA. Looking it up now shows that poisoning reaches back
  // to draws already recorded and not just to the repeated one.
  GpuSemanticDrawKey key = key_of(kB);
  ASSERT_EQ(gpu_semantic_workload_match_info(&key, &m), 0);
  EXPECT_EQ(m.match, kSemanticAmbiguous);
  EXPECT_EQ(m.fallback, kSemanticAmbiguous);
  EXPECT_EQ(m.has_previous, 0);
  // The refused seal leaves the frame open: the discard below returns 0, where it would return 2
  // without an open frame.
  EXPECT_EQ(gpu_semantic_workload_seal(), 5);
  EXPECT_EQ(gpu_semantic_workload_previous_frame_usable(), 0);
  EXPECT_EQ(diag().snapped, 3u);
  EXPECT_EQ(gpu_semantic_workload_discard_current(), 0);
  EXPECT_EQ(gpu_semantic_workload_previous_frame_usable(), 1);  // the sealed frame stays
}

TEST_F(SemanticWorkload, FullSlotOverflows) {
  // Gives the overflowing frame a previous one, so that its seal code comes from the overflow and
  // not from kSealNoPrevious.
  frame({kA});
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  // Has to be unkeyed: a keyed draw recorded a second time would return 5 and poison the frame
  // long before the slot is full.
  const GpuSemanticDraw plain = quad(0, 0, 4, 4);
  GpuSemanticDraw out;
  for (int i = 0; i < kSemanticFrameDraws; ++i) ASSERT_EQ(gpu_semantic_workload_record(&plain, &out), 0);
  // One draw past the capacity is refused with 3 and counted, but the frame is not poisoned, so
  // the seal below still returns 0.
  EXPECT_EQ(gpu_semantic_workload_record(&plain, &out), 3);
  EXPECT_EQ(diag().overflowed_records, 1u);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  EXPECT_EQ(diag().last_eligibility, kSealOverflow);
  EXPECT_EQ(gpu_semantic_workload_previous_frame_usable(), 0);
  // The next frame cannot match against it.
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  EXPECT_EQ(gpu_semantic_workload_record(&plain, &out), 0);
  EXPECT_EQ(last_match().fallback, kSemanticNoPrevious);
}

TEST_F(SemanticWorkload, DoubleBufferPageMoveMatchesWithoutMotion) {
  const GpuSemanticDraw page0 = keyed(quad(10, 10, 20, 20, 0), 1, 7, 1);
  const GpuSemanticDraw page1 = keyed(quad(10, 10, 20, 20, 320), 1, 7, 1);
  frame({page0});
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_record(&page1, &out), 0);
  EXPECT_EQ(last_match().match, kSemanticIdentity);
  // The pages are 320 apart, yet no motion is counted: a buffer swap must not look like a move of
  // 320 pixels.
  EXPECT_EQ(diag().moved, 0u);
  EXPECT_EQ(diag().position_delta_fixed, 0u);
  // The output keeps the current page's coordinates. Index i walks both triangles, so i = 4 is
  // vertex 1 of triangle 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.triangles[i / 3].v[i % 3].x, page1.triangles[i / 3].v[i % 3].x);
}

// Each draw meets a previous frame holding kA alone. Key 9 is not found although its quad equals
// kA's, so a keyed draw does not fall back to matching by content; the textured draw has kA's key
// but is refused for its structure.
TEST_F(SemanticWorkload, KeyedCandidateResults) {
  struct Case {
    const char* name;
    GpuSemanticDraw current;
    uint32_t match, fallback;
  } cases[] = {
      {"same identity", moved(kA, 2, 0), kSemanticIdentity, 0},
      {"identity not in previous", keyed(quad(10, 10, 20, 20), 1, 7, 9), kSemanticNotFound, kSemanticNotFound},
      {"other structure", keyed(textured(quad(10, 10, 20, 20)), 1, 7, 1), kSemanticIncompatible,
       kSemanticIncompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_semantic_workload_reset();
    frame({kA});
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    GpuSemanticDraw out;
    ASSERT_EQ(gpu_semantic_workload_record(&c.current, &out), 0);
    EXPECT_EQ(last_match().match, c.match);
    EXPECT_EQ(last_match().fallback, c.fallback);
  }
}

// Two unkeyed textured quads of the previous frame one pixel from the
// current one; the second's colours differ by `extra` in all.
TEST_F(SemanticWorkload, FuzzyCostsMustDifferByMoreThan64) {
  struct Case {
    int extra;
    uint32_t match;
  } cases[] = {{64, kSemanticAmbiguous}, {65, kSemanticRetrospective}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    gpu_semantic_workload_reset();
    const GpuSemanticDraw cur = textured(quad(40, 40, 16, 16));
    const GpuSemanticDraw near = moved(cur, 1, 0);
    GpuSemanticDraw far = near;
    // Spreads the difference over the red of successive vertices in steps of at most 16. For 65
    // that is 16, 16, 16, 16 and 1 on vertices 0 to 4; for 64 it is four steps of 16. The sum
    // holds as long as the fixture's red is 128.
    for (int i = 0, left = c.extra; left > 0; ++i) {
      const int step = left < 16 ? left : 16;
      far.triangles[i / 3].v[i % 3].r = (uint8_t)(128 + step);
      left -= step;
    }
    // The nearer draw goes second, so a matcher that just took the first candidate would report
    // index 0 and fail.
    frame({far, near});
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    GpuSemanticDraw out;
    ASSERT_EQ(gpu_semantic_workload_record(&cur, &out), 0);
    const GpuSemanticMatchInfo m = last_match();
    EXPECT_EQ(m.match, c.match);
    if (c.match == kSemanticRetrospective) {
      EXPECT_EQ(m.previous_index, 1u);  // the nearer one
    }
  }
}

TEST_F(SemanticWorkload, ExactUnkeyedMatchAndAlreadyClaimed) {
  const GpuSemanticDraw plain = quad(0, 0, 8, 8);
  frame({plain});
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_record(&plain, &out), 0);
  // An exact content match reports the same code as a fuzzy one; exact_matches is what tells the
  // two apart.
  EXPECT_EQ(last_match().match, kSemanticRetrospective);
  EXPECT_EQ(diag().exact_matches, 1u);
  ASSERT_EQ(gpu_semantic_workload_record(&plain, &out), 0);
  EXPECT_EQ(last_match().match, kSemanticAmbiguous);  // its only candidate is taken
}

// In these cases the frame is usable exactly when a matched draw moved, even if other draws are
// unmatched or missing. The unmatched cases keep two draws on both sides, so that the count
// mismatch does not decide their code.
TEST_F(SemanticWorkload, SealClassification) {
  struct Case {
    const char* name;
    std::vector<GpuSemanticDraw> previous, current;
    uint32_t code;
    uint8_t usable;
  } cases[] = {
      {"all matched, unmoved", {kA, kB}, {kA, kB}, kSealStatic, 0},
      {"all matched, moved", {kA, kB}, {moved(kA, 4, 0), kB}, kSealEligible, 1},
      {"one unmatched, something moved",
       {kA, kB},
       {moved(kA, 4, 0), keyed(quad(0, 0, 2, 2), 1, 7, 5)},
       kSealPartialIncompleteMatch,
       1},
      {"one unmatched, nothing moved", {kA, kB}, {kA, keyed(quad(0, 0, 2, 2), 1, 7, 5)}, kSealIncompleteMatch, 0},
      {"fewer draws, something moved", {kA, kB}, {moved(kA, 4, 0)}, kSealPartialCountMismatch, 1},
      {"fewer draws, nothing moved", {kA, kB}, {kA}, kSealCountMismatch, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_semantic_workload_reset();
    // This frame seals as kSealNoPrevious itself, so the eligibility is read only after the second
    // one.
    frame(c.previous);
    frame(c.current);
    EXPECT_EQ(diag().last_eligibility, c.code);
    EXPECT_EQ(gpu_semantic_workload_previous_frame_usable(), c.usable);
  }
}

TEST_F(SemanticWorkload, TemporalHistoryOnly) {
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  // Code 4 is for a frame without any draw; code 2 below is for a last draw that came from the
  // plain record call and has no temporal phases.
  EXPECT_EQ(gpu_semantic_workload_mark_last_temporal_history_only(), 4);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_record(&kA, &out), 0);
  EXPECT_EQ(gpu_semantic_workload_mark_last_temporal_history_only(), 2);
  GpuSemanticDraw phases[1];
  ASSERT_EQ(gpu_semantic_workload_record_temporal_phases(&kB, 2, phases, 1), 0);
  EXPECT_EQ(gpu_semantic_workload_mark_last_temporal_history_only(), 0);
  EXPECT_EQ(diag().current_interpolable, 1u);
  EXPECT_EQ(last_match().kind, 3u);
}

TEST_F(SemanticWorkload, RecordArguments) {
  GpuSemanticDraw out;
  // The arguments are good here, so the 2 comes from the missing begin. The null checks follow an
  // open frame for the same reason: there only the argument can be at fault.
  EXPECT_EQ(gpu_semantic_workload_record(&kA, &out), 2);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  EXPECT_EQ(gpu_semantic_workload_record(nullptr, &out), 1);
  EXPECT_EQ(gpu_semantic_workload_record(&kA, nullptr), 1);
  GpuSemanticAnchor bad = anchor(kA, 1, 0, {0, 0});
  // The anchor is otherwise the same as those in `many`, so the slot of 0 alone causes the
  // refusal.
  bad.anchor_slot = 0;
  EXPECT_EQ(gpu_semantic_workload_record_anchors(&bad, 1), 1);
  EXPECT_EQ(gpu_semantic_workload_record_anchors(nullptr, 1), 1);
  // One more than a frame holds, in a single call, gives 3 like a full draw slot.
  std::vector<GpuSemanticAnchor> many(kSemanticFrameAnchors + 1, anchor(kA, 1, 0, {0, 0}));
  EXPECT_EQ(gpu_semantic_workload_record_anchors(many.data(), many.size()), 3);
  // The refused calls above left the frame open, so the first discard succeeds; it closes the
  // frame, and the next discard and the seal get 2.
  EXPECT_EQ(gpu_semantic_workload_discard_current(), 0);
  EXPECT_EQ(gpu_semantic_workload_discard_current(), 2);
  EXPECT_EQ(gpu_semantic_workload_seal(), 2);
}

TEST_F(SemanticWorkload, EpochStopsAtItsMaximum) {
  // Set directly, as no test could reach this value by resetting. The first reset goes from the
  // maximum less one to the maximum, the second stays there instead of wrapping to 0. Later tests
  // in the same process keep this epoch, so none may rely on it rising.
  g_sw.epoch = UINT64_MAX - 1;
  gpu_semantic_workload_reset();
  EXPECT_EQ(diag().workload_epoch, UINT64_MAX);
  gpu_semantic_workload_reset();
  EXPECT_EQ(diag().workload_epoch, UINT64_MAX);
}

}  // namespace
