// The authority's source, scene and timeline boundaries and its reset, over
// the real presentation timeline, fragment runtime, source frames and native
// work. The frame's completion and publication answers can be scripted, and
// the reset steps whose effect is a call into a resource store are recorded
// (both through --wrap doubles that otherwise pass on to the real code).
#include <gtest/gtest.h>

#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/vram_journal.h"

namespace {

struct Doubles {
  int completion = -1;   // scripted finalize result; -1 runs the real one
  int publication = -1;  // scripted publish result; -1 runs the real one
  std::vector<int> finished;         // finish_source_frame's argument, per call
  std::vector<uint32_t> owners;      // invalidate_from_owner's class, per call
  int ui_resets = 0, journal_resets = 0, journal_cancels = 0;
};
Doubles g;

}  // namespace

extern "C" {
int __real_od_render_fragment_runtime_finalize_source_frame(void);
int __real_od_render_source_frame_publish_boundary(void);
void __real_od_render_fragment_runtime_finish_source_frame(uint8_t accepted);
void __real_od_render_resource_invalidate_from_owner(uint32_t lifetime_class);
void __real_od_render_ui_resources_reset(void);
void __real_od_render_vram_journal_reset(void);
void __real_od_render_vram_journal_cancel_transfers(void);

int __wrap_od_render_fragment_runtime_finalize_source_frame(void) {
  return g.completion < 0 ? __real_od_render_fragment_runtime_finalize_source_frame() : g.completion;
}
int __wrap_od_render_source_frame_publish_boundary(void) {
  return g.publication < 0 ? __real_od_render_source_frame_publish_boundary() : g.publication;
}
void __wrap_od_render_fragment_runtime_finish_source_frame(uint8_t accepted) {
  g.finished.push_back(accepted);
  __real_od_render_fragment_runtime_finish_source_frame(accepted);
}
void __wrap_od_render_resource_invalidate_from_owner(uint32_t lifetime_class) {
  g.owners.push_back(lifetime_class);
  __real_od_render_resource_invalidate_from_owner(lifetime_class);
}
void __wrap_od_render_ui_resources_reset(void) {
  ++g.ui_resets;
  __real_od_render_ui_resources_reset();
}
void __wrap_od_render_vram_journal_reset(void) {
  ++g.journal_resets;
  __real_od_render_vram_journal_reset();
}
void __wrap_od_render_vram_journal_cancel_transfers(void) {
  ++g.journal_cancels;
  __real_od_render_vram_journal_cancel_transfers();
}
}

namespace {

constexpr uint64_t kOwner = 0x65;

PresentationDiagnostics timeline() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d;
}

class Boundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The composition's services table carries these; they stay the same
    // for every reset and configure of the test.
    const od_render_host_services host = {[]() -> uint64_t { return 1; }, [](uint32_t) -> uint32_t { return 0; },
                                          nullptr, nullptr, nullptr};
    ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
    psx_od_render_auth_set_native_work_mode(0);
    psx_od_render_auth_reset();
    od_render_semantic_presentation_reset();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 0);
    g = Doubles{};
  }
  void TearDown() override {
    od_render_semantic_presentation_reset();
    psx_od_render_auth_reset();
  }
  uint64_t vblank_ = 0;
  bool boundary() {
    ++vblank_;
    return psx_od_render_auth_source_boundary(vblank_, vblank_ * 564480);
  }
};

TEST_F(Boundaries, CompletionAndPublicationPairs) {
  struct Case {
    int completion, publication;  // -1: the real answer (an empty frame: 1 and 1)
    bool accepted;
    uint64_t holds, rejections;
  } cases[] = {
      {-1, -1, true, 1, 0},  // nothing built, nothing published: a hold
      {1, 1, true, 1, 0},   {0, 0, true, 0, 0},  {1, 0, false, 0, 1}, {0, 1, false, 0, 1},
      {6, -1, false, 0, 1},  // a rejected frame is not published at all
      {0, 2, false, 0, 1},  {1, 7, false, 0, 1},
  };
  for (const Case& c : cases) {
    g.completion = c.completion;
    g.publication = c.publication;
    g.finished.clear();
    const PresentationDiagnostics before = timeline();
    EXPECT_EQ(boundary(), c.accepted) << c.completion << "," << c.publication;
    const PresentationDiagnostics after = timeline();
    EXPECT_EQ(after.holds - before.holds, c.holds) << c.completion << "," << c.publication;
    EXPECT_EQ(after.rejected - before.rejected, c.rejections) << c.completion << "," << c.publication;
    EXPECT_EQ(after.boundaries - before.boundaries, 1u);
    EXPECT_EQ(g.finished, std::vector<int>{c.accepted ? 1 : 0});
  }

  // A boundary the timeline refuses (the same VBlank again) touches no frame.
  g.finished.clear();
  EXPECT_FALSE(psx_od_render_auth_source_boundary(vblank_, 0));
  EXPECT_TRUE(g.finished.empty());
  EXPECT_EQ(timeline().duplicate_boundaries, 1u);
}

TEST_F(Boundaries, MovieFrameDiagnosticsFollowTheNextBoundary) {
  od_render_auth_state().movie_diagnostics_pending = 1;
  g.completion = 0;
  g.publication = 2;
  EXPECT_FALSE(boundary());
  g.completion = g.publication = -1;
  EXPECT_TRUE(boundary());  // not after a movie frame: not recorded
  OdRenderAuthSourceBoundaryDiagnostics d{};
  psx_od_render_auth_source_boundary_diagnostics(&d);
  EXPECT_EQ(d.boundaries_after_movie_frame, 1u);
  EXPECT_EQ(d.boundaries_with_frame, 0u);
  EXPECT_EQ(d.completion_result, 0u);
  EXPECT_EQ(d.publication_result, 2u);
  EXPECT_EQ(od_render_auth_state().movie_diagnostics_pending, 0);
  psx_od_render_auth_source_boundary_diagnostics(nullptr);
}

TEST_F(Boundaries, InvalidationKindsResetTheirShare) {
  struct Case {
    uint32_t kind;
    std::vector<uint32_t> owners;
    int ui_resets, journal_resets, journal_cancels;
  } cases[] = {
      {0, {2}, 1, 1, 0}, {1, {2}, 1, 1, 0}, {2, {3}, 0, 1, 0},  // the episode keeps the UI resources
      {3, {1}, 1, 1, 0}, {4, {3}, 0, 0, 1}, {5, {3}, 0, 0, 1},  {9, {2}, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const Doubles cleared{};
    g = cleared;
    const PresentationDiagnostics before = timeline();
    const uint64_t epoch = psx_od_render_auth_timeline_invalidate(c.kind);
    const PresentationDiagnostics after = timeline();
    EXPECT_EQ(epoch, before.epoch + 1) << c.kind;
    EXPECT_EQ(after.epoch, epoch) << c.kind;
    if (c.kind < 6) EXPECT_EQ(after.invalidations_by_reason[c.kind] - before.invalidations_by_reason[c.kind], 1u);
    EXPECT_EQ(g.owners, c.owners) << c.kind;
    EXPECT_EQ(g.ui_resets, c.ui_resets) << c.kind;
    EXPECT_EQ(g.journal_resets, c.journal_resets) << c.kind;
    EXPECT_EQ(g.journal_cancels, c.journal_cancels) << c.kind;
  }
}

TEST_F(Boundaries, KindFourWaitsWhileAMovieOwnsTheScreen) {
  od_render_auth_state().movie_owner = 1;  // a standalone movie
  const PresentationDiagnostics before = timeline();
  EXPECT_EQ(psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SOFT), before.epoch);
  EXPECT_EQ(timeline().invalidations, before.invalidations);
  EXPECT_TRUE(g.owners.empty());
  // Other kinds go on during the movie; kind 4 again once it stopped.
  EXPECT_EQ(psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SCENE), before.epoch + 1);
  od_render_auth_state().movie_owner = 0;
  EXPECT_EQ(psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SOFT), before.epoch + 2);
}

TEST_F(Boundaries, SceneBoundariesEndTheEpochsCandidates) {
  OdRenderAuthState& s = od_render_auth_state();
  const uint64_t epoch = s.epoch;
  const uint64_t generation = s.producer_capability_generation;
  s.candidates[3].occupied = 1;
  s.candidates[3].serial = 9;
  s.candidates[3].epoch = epoch;
  s.occupied_candidates = 1;
  s.movie_candidate_valid = 1;
  s.entry_seen = s.call_seen = s.scene_active = s.proof_complete = 1;
  s.armed = 0;
  const uint64_t timeline_epoch = timeline().epoch;

  psx_od_render_auth_scene_boundary();
  psx_od_render_auth_scene_boundary();
  EXPECT_EQ(s.epoch, epoch + 2);
  EXPECT_EQ(s.producer_capability_generation, generation + 2);
  EXPECT_EQ(s.occupied_candidates, 0u);
  for (const OdRenderAuthCandidateSlot& slot : s.candidates) EXPECT_EQ(slot.occupied, 0);
  EXPECT_EQ(s.movie_candidate_valid, 0);
  EXPECT_EQ(s.entry_seen | s.call_seen | s.scene_active | s.proof_complete, 0);
  EXPECT_EQ(s.armed, 1);
  EXPECT_EQ(timeline().epoch, timeline_epoch + 2);  // each one invalidated with kind 5
  EXPECT_EQ(timeline().invalidations_by_reason[5], 2u);

  // The core alone leaves the timeline to its caller.
  psx_od_render_auth_scene_boundary_after_timeline_invalidation();
  EXPECT_EQ(s.epoch, epoch + 3);
  EXPECT_EQ(timeline().epoch, timeline_epoch + 2);
}

TEST_F(Boundaries, ResetLeavesTheAuthorityUnconfigured) {
  ASSERT_TRUE(psx_od_render_auth_configure(1, nullptr, nullptr));
  EXPECT_FALSE(psx_od_render_auth_configure(2, nullptr, nullptr));  // configured already
  od_render_auth_state().epoch = 40;
  psx_od_render_auth_reset();
  const OdRenderAuthState& s = od_render_auth_state();
  EXPECT_EQ(s.configured, 0);
  EXPECT_EQ(s.epoch, 1u);
  EXPECT_EQ(s.interpolation_generation, 1u);
  EXPECT_EQ(s.armed, 1);
  EXPECT_EQ(psx_od_render_auth_cold_enabled(), 0);
  EXPECT_TRUE(psx_od_render_auth_configure(2, nullptr, nullptr));
  EXPECT_EQ(s.mode, 2u);
}

TEST(BoundariesDeathTest, AFailedDrainBeforeAnInvalidationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Native work is on in the authority but has no host to drain into.
  EXPECT_EXIT(
      {
        psx_od_render_auth_set_native_work_mode(1);
        psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SCENE);
      },
      ::testing::ExitedWithCode(1), "Native visual work failed before timeline invalidation");
}

}  // namespace
