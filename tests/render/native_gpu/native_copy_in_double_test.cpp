// Copy-in against a scripted stand-in for the commit lanes, linked in their
// place, for the cases a real writer cannot produce: too many passes, a
// native-work commit with a draw, publications out of order or naming a
// coverage that was not copied, failing views and digests, a failing draw
// copy among good ones.
#include <string.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/motion_services.h"
#include "render/native_gpu/compile/native_copy_in.h"

namespace {

struct Script {
  SourceCommitHeader header;
  // These lists are bounded by their own size and not by the header, so a case that fills one also
  // sets the matching count.
  std::vector<ResourceSnapshotRef> coverage, resources;
  std::vector<TemporalPublication> publications;
  std::set<uint64_t> failing_draws, missing_views;
  // Zero alters no digest: ref(0) would carry digest 0 anyway, and the cases use ids from 1 up.
  uint64_t wrong_digest_id = 0;
  // One header serves every coverage. The view hands out a pointer to it, which stays valid
  // because g has static storage.
  TemporalCoverageHeader coverage_header;
};
Script g;

// Status 0 is an item inside the count and 8 is a read past the end. With a count of 2, indexes 0
// and 1 give 0 and index 2 gives 8.
uint32_t item(uint64_t index, uint32_t count) { return index < count ? 0u : 8u; }

// The digest is three times the id, the rule the resource view below repeats. ref(4) carries 12
// and so agrees with its view.
ResourceSnapshotRef ref(uint64_t id) { return ResourceSnapshotRef{{id, 1}, id * 3}; }

}  // namespace

// ---- The stand-in ------------------------------------------------------------
uint32_t od_render_source_commit_header_copy(uint64_t handle, SourceCommitHeader* out) {
  // Handle 1 is the one sealed commit here, and the test loop passes it for each case.
  if (handle != 1) return 1;
  *out = g.header;
  return 0;
}
uint32_t od_render_source_commit_pass_copy(uint64_t, uint64_t i, SourceCommitPass* out) {
  memset(out, 0, sizeof(*out));
  out->pass_id = uint32_t(i);
  return item(i, g.header.pass_count);
}
uint32_t od_render_source_commit_draw_copy(uint64_t, uint64_t i, SourceCommitDraw* out) {
  memset(out, 0, sizeof(*out));
  // The source index travels inside the draw, so a check can tell which draw ended up in which
  // slot.
  out->primitive_index = uint32_t(i);
  // A scripted failure wins over the range check and uses 2, which keeps it apart from the 8 of a
  // read past the end.
  return g.failing_draws.count(i) ? 2u : item(i, g.header.draw_count);
}
uint32_t od_render_source_commit_resource_copy(uint64_t, uint64_t i, ResourceSnapshotRef* out) {
  if (i >= g.resources.size()) return 8;
  *out = g.resources[i];
  return 0;
}
uint32_t od_render_source_commit_surface_edge_copy(uint64_t, uint64_t i, SurfaceEdge* out) {
  memset(out, 0, sizeof(*out));
  return item(i, g.header.surface_edge_count);
}
uint32_t od_render_source_commit_ui_node_copy(uint64_t, uint64_t i, UiNode* out) {
  memset(out, 0, sizeof(*out));
  return item(i, g.header.ui_node_count);
}
uint32_t od_render_source_commit_ui_glyph_run_copy(uint64_t, uint64_t i, UiGlyphRun* out) {
  memset(out, 0, sizeof(*out));
  return item(i, g.header.ui_glyph_run_count);
}
uint32_t od_render_source_commit_ui_glyph_placement_copy(uint64_t, uint64_t i, SourceCommitUiGlyphPlacement* out) {
  memset(out, 0, sizeof(*out));
  return item(i, g.header.ui_glyph_placement_count);
}
uint32_t od_render_source_commit_motion_resource_copy(uint64_t, uint64_t, ResourceSnapshotRef*) { return 8; }
uint32_t od_render_source_commit_temporal_coverage_copy(uint64_t, uint64_t i, ResourceSnapshotRef* out) {
  if (i >= g.coverage.size()) return 8;
  *out = g.coverage[i];
  return 0;
}
uint32_t od_render_source_commit_temporal_publication_copy(uint64_t, uint64_t i, TemporalPublication* out) {
  if (i >= g.publications.size()) return 8;
  *out = g.publications[i];
  return 0;
}
uint8_t od_render_motion_view(const MotionRecord**, od_render_motion_handle) { return 0; }
// Success is 1 here but 0 in the resource view below, so the two results must not be tested alike.
int od_render_temporal_coverage_view(TemporalCoverageView* out, ResourceSnapshotRef) {
  memset(out, 0, sizeof(*out));
  out->header = &g.coverage_header;
  return 1;
}
int od_render_resource_view(uint64_t id, uint64_t, ResourceView* out) {
  // A failing view returns before it writes to out.
  if (g.missing_views.count(id)) return 5;
  // Static, because the view keeps a pointer to these bytes after the function has returned.
  static const uint8_t data[4] = {1, 2, 3, 4};
  memset(out, 0, sizeof(*out));
  out->data = data;
  out->size = sizeof(data);
  out->digest = id == g.wrong_digest_id ? 0 : id * 3;
  return 0;
}

namespace {

// Replaces the whole script so nothing leaks from the case before. The commit and the coverage
// header start with the same epoch 5 and scene 6, which lets a case break the match by changing
// one of them.
void reset(bool native_work) {
  g = Script{};
  memset(&g.header, 0, sizeof(g.header));
  g.header.identity.epoch = 5;
  g.header.identity.scene_generation = 6;
  g.header.native_work = native_work;
  g.coverage_header.epoch = 5;
  g.coverage_header.scene_generation = 6;
}

// A return value and a blocker are expected separately, because copy-in can finish with true and
// still record a blocker, as the resource cases do.
struct Case {
  const char* name;
  std::function<void()> script;
  bool complete;
  uint32_t blocker, index;
  std::function<void(const NativeSourceCopy&)> check;
};

TEST(CopyInScripted, Refusals) {
  const Case cases[] = {
      {"33 passes: limits before any part", [] {
         reset(false);
         g.header.pass_count = 33;
       }, false, 22, 0, [](const NativeSourceCopy& c) { EXPECT_EQ(c.passes, 0u); }},
      {"a native-work commit with a draw", [] {
         reset(true);
         g.header.draw_count = 1;
       }, false, 27, 0, nullptr},
      {"publications at operations 5 then 3", [] {
         reset(true);
         // Eight operations keep both 5 and 3 in range, which leaves their order as the fault. The
         // first publication is kept, and the blocker names index 1.
         g.header.native_operation_count = 8;
         g.coverage = {ref(40)};
         g.header.temporal_coverage_count = 1;
         g.publications = {{ref(40), 5}, {ref(40), 3}};
         g.header.temporal_publication_count = 2;
       }, false, 6, 1, [](const NativeSourceCopy& c) { EXPECT_EQ(c.publications, 1u); }},
      {"a publication whose coverage was not copied", [] {
         reset(true);
         g.header.native_operation_count = 8;
         g.coverage = {ref(40)};
         g.header.temporal_coverage_count = 1;
         // Operations 1 and 2 are in order and in range, so it is ref(41), absent from the
         // coverage list, that stops the copy at index 1.
         g.publications = {{ref(40), 1}, {ref(41), 2}};
         g.header.temporal_publication_count = 2;
       }, false, 22, 1, nullptr},
      {"a coverage of another scene", [] {
         reset(true);
         g.coverage = {ref(40)};
         g.header.temporal_coverage_count = 1;
         g.coverage_header.scene_generation = 9;
       }, false, 7, 0, nullptr},
      {"a view that fails, then a digest that differs: both copied on", [] {
         reset(false);
         g.resources = {ref(1), ref(2), ref(3), ref(4)};
         g.header.resource_count = 4;
         // Id 2 sits at index 1 and fails first, so code 7 with that index and key stays, although
         // id 3 fails its digest afterwards. Neither failure stops the loop, and all four
         // resources are counted.
         g.missing_views = {2};
         g.wrong_digest_id = 3;
       }, true, 7, 1, [](const NativeSourceCopy& c) {
         EXPECT_EQ(c.resources, 4u);
         EXPECT_EQ(c.blocker.key[0], 2u);
         EXPECT_EQ(c.resource[0].view_valid, 1u);
         EXPECT_EQ(c.resource[1].view_valid, 0u);
         EXPECT_EQ(c.resource[2].view_valid, 0u);
         EXPECT_EQ(c.resource[3].view_valid, 1u);
       }},
      {"a digest that differs", [] {
         reset(false);
         g.resources = {ref(1), ref(3)};
         g.header.resource_count = 2;
         g.wrong_digest_id = 3;
       }, true, 8, 1, nullptr},
      {"a failing draw among good ones", [] {
         reset(false);
         g.header.draw_count = 4;
         g.header.pass_count = 2;
         // Draw 1 is left out and the later ones close up: source draws 0, 2 and 3 fill slots 0, 1
         // and 2. The blocker keeps the source index 1, and the passes are still copied.
         g.failing_draws = {1};
       }, false, 5, 1, [](const NativeSourceCopy& c) {
         EXPECT_EQ(c.draws, 3u);
         EXPECT_EQ(c.draw[1].primitive_index, 2u);
         EXPECT_EQ(c.passes, 2u);
       }},
  };
  // One record serves all cases, so copy-in has to overwrite the blocker and the counts that the
  // previous case left behind.
  auto copy = std::make_unique<NativeSourceCopy>();
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    t.script();
    EXPECT_EQ(native_source_copy_in(1, copy.get()), t.complete);
    EXPECT_EQ(copy->blocker.code, t.blocker);
    EXPECT_EQ(copy->blocker.index, t.index);
    // A null check becomes an empty std::function, which tests false and is skipped.
    if (t.check) t.check(*copy);
  }
}

}  // namespace
