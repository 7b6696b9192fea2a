// Source frames published at the source boundary into sealed, queued
// commits on the presentation timeline: refusals, the epoch discard, the
// host's capture and the source interval.
#include <gtest/gtest.h>

#include <functional>

#include "commit_fixture.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/surface_graph.h"

namespace {

using namespace commit_test;

SourceFrameDescriptor descriptor() {
  SourceFrameDescriptor d{};
  d.source_key = source_key();
  d.display = display();
  // The scene decides which surface graph publications join the frame: the graph case publishes
  // one surface under kScene, which is merged, and one under kScene + 1, which makes the
  // publication fail.
  d.scene_generation = kScene;
  return d;
}

// A complete frame of one pass into a surface with one flat draw.
void fill() {
  // The frame belongs to the epoch current at this begin, so a case that wants a stale frame calls
  // fill before it moves the epoch.
  const SourceFrameDescriptor d = descriptor();
  ASSERT_EQ(od_render_source_frame_begin(&d), 0);
  const ResourceSnapshotRef target = surface(0xA1);
  const SourceCommitPass p = pass(0, target.ref, true);
  const SourceCommitDraw draw = flat_draw();
  ASSERT_EQ(od_render_source_frame_append_resource(target), 0);
  ASSERT_EQ(od_render_source_frame_append_pass(&p), 0);
  ASSERT_EQ(od_render_source_frame_append_draw(&draw), 0);
  ASSERT_EQ(od_render_source_frame_complete(), 0);
}

// The newest queued commit's header.
SourceCommitHeader queued(uint32_t index) {
  // Index 0 is the oldest commit still queued: after two publications queued(0) has sequence 1 and
  // queued(1) has sequence 2. A failed copy is reported, and the test goes on with the header as
  // it stands.
  SourceCommitHeader h{};
  EXPECT_EQ(od_render_source_commit_header_copy(od_render_source_queue_peek(index), &h), 0u);
  return h;
}

uint32_t queue_count() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d.source_queue_count;
}

// Publishes a 4 x 4 surface into the surface graph under an owner scope.
SurfacePublication graph_surface(uint64_t id, uint64_t scope, std::vector<uint8_t>& data) {
  // The 64 bytes are 4 x 4 pixels of 4 bytes. They live in the caller's vector, so the pointer in
  // the request stays valid after this helper returns.
  data = resources_test::bytes(64, uint8_t(id));
  SurfacePublishRequest r{};
  r.identity = resources_test::identity(id);
  r.kind = 4;
  r.format = OD_RENDER_SURFACE_RGBA8;
  r.capability = resources_test::ambient();
  r.owner_scope = scope;
  r.width = r.height = 4;
  r.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_RGBA8, 4, 4, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  r.data = data.data();
  r.size = data.size();
  SurfacePublication p{};
  EXPECT_EQ(od_render_surface_graph_publish(&r, &p), 0);
  return p;
}

// Lives on a case's stack and reaches the callbacks as their user pointer, so nothing may be
// published between the end of the case and the clearing of the callbacks.
struct Host {
  int captures = 0;
  int notifications = 0;
  bool accept = true;
};

// Counts the call before answering, so a refused capture counts too. The answer becomes 1 or 0,
// and a 0 makes the publication return 7.
int capture(uint64_t, const SourceCommitHeader*, void* user) {
  Host* h = static_cast<Host*>(user);
  ++h->captures;
  return h->accept;
}
void notify(void* user) { ++static_cast<Host*>(user)->notifications; }

class Publish : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    od_render_semantic_presentation_reset();
    od_render_source_frame_reset();
    od_render_surface_graph_reset();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
    // A publication needs a boundary in the current epoch, else it returns 6. This one at VBlank 1
    // is also where the source intervals start to be measured.
    ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle), 0);
  }
  void TearDown() override {
    // The callbacks go first, because the Host they point to died with the case that configured
    // them.
    od_render_source_frame_clear_host_callbacks();
    od_render_source_frame_reset();
    od_render_semantic_presentation_reset();
    od_render_surface_graph_reset();
    CommitTest::TearDown();
  }
};

TEST_F(Publish, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"no open frame: 1, nothing queued",
       [] {
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 1);
         EXPECT_EQ(queue_count(), 0u);
       }},
      {"a frame whose 33rd pass was refused publishes 2 and is cleared",
       [] {
         const SourceFrameDescriptor d = descriptor();
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         const ResourceSnapshotRef target = surface(0xA2);
         // Runs to 32 inclusive, 33 passes in all: numbers 0 to 31 return 0 and number 32 returns
         // 5.
         for (uint32_t i = 0; i <= 32; ++i) {
           const SourceCommitPass p = pass(i, target.ref, i == 0);
           EXPECT_EQ(od_render_source_frame_append_pass(&p), i < 32 ? 0 : 5);
         }
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 2);
         SourceFrameSnapshot s{};
         od_render_source_frame_snapshot(&s);
         EXPECT_EQ(s.open, 0);
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 1);
       }},
      {"a published frame is queued in sequence; the first after a reset starts a continuity",
       [] {
         Host host;
         const SourceFrameHostCallbacks callbacks{capture, notify, &host};
         ASSERT_EQ(od_render_source_frame_configure_host_callbacks(&callbacks), 1);
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         ASSERT_EQ(od_render_timeline_source_boundary(3, kCycle + 10), 0);
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         EXPECT_EQ(host.captures, 2);
         EXPECT_EQ(host.notifications, 2);
         ASSERT_EQ(queue_count(), 2u);
         EXPECT_EQ(queued(0).identity.source_sequence, 1u);
         EXPECT_EQ(queued(0).discontinuity, 1);
         // There is no earlier commit to measure from, and the interval is then 1 rather than 0.
         EXPECT_EQ(queued(0).source_interval_vblanks, 1u);
         EXPECT_EQ(queued(1).identity.source_sequence, 2u);
         EXPECT_EQ(queued(1).identity.guest_vblank, 3u);
         EXPECT_EQ(queued(1).discontinuity, 0);
         EXPECT_EQ(queued(1).source_interval_vblanks, 2u);  // VBlank 1 to 3
         EXPECT_EQ(queued(1).draw_count, 1u);
       }},
      {"an epoch change between begin and publish discards the frame",
       [] {
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         fill();
         const uint64_t epoch = od_render_timeline_invalidate(1);
         // The new epoch gets a boundary of its own, so that the 1 below comes from the frame's
         // stale epoch and not from a missing boundary, which would give 6 as in the last case.
         ASSERT_EQ(od_render_timeline_source_boundary(2, kCycle + 20), 0);
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 1);  // discarded
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         ASSERT_EQ(queue_count(), 1u);  // the old epoch's commit was dropped
         EXPECT_EQ(queued(0).identity.epoch, epoch);
         EXPECT_EQ(queued(0).discontinuity, 1);
       }},
      {"a capture that refuses: 7, nothing queued",
       [] {
         Host host;
         host.accept = false;
         const SourceFrameHostCallbacks callbacks{capture, notify, &host};
         ASSERT_EQ(od_render_source_frame_configure_host_callbacks(&callbacks), 1);
         fill();
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 7);
         EXPECT_EQ(queue_count(), 0u);
         // A refused capture ends the publication before the notification, so the host hears
         // nothing of a commit that was not queued.
         EXPECT_EQ(host.notifications, 0);
         // The sequence was not used: the next frame takes it.
         host.accept = true;
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         EXPECT_EQ(queued(0).identity.source_sequence, 1u);
       }},
      {"the surface graph's publications of the frame's scene are merged; another scene's fail with 6",
       [] {
         std::vector<uint8_t> a, b;
         graph_surface(0x5A, kScene, a);
         fill();
         ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
         // The frame's own target 0xA1 and the graph's 0x5A.
         EXPECT_EQ(queued(0).resource_count, 2u);
         ASSERT_EQ(od_render_timeline_source_boundary(2, kCycle + 5), 0);
         graph_surface(0x5B, kScene + 1, b);
         fill();
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 6);
         EXPECT_EQ(queue_count(), 1u);
       }},
      {"publication closed: the commit is not begun (6)",
       [] {
         fill();
         uint64_t epoch = 0;
         ASSERT_EQ(od_render_presentation_lifecycle_close(7, 0, &epoch), 0);
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 1);  // the epoch moved: discarded
         ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
         // Begun after the reopening, this frame is of the current epoch, so it passes the check
         // that discarded the one before and fails on the missing boundary instead.
         fill();
         EXPECT_EQ(od_render_source_frame_publish_boundary(), 6);  // no boundary in this epoch yet
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has run SetUp once before the loop and will run TearDown once after it, so this order
    // keeps the pairs balanced and starts a case without the queue, frame or callbacks of the one
    // before. A failed ASSERT in run leaves only that lambda, and the next case still runs.
    TearDown();
    SetUp();
    c.run();
  }
}

}  // namespace
