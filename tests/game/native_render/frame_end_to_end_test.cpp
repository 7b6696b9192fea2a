// Frames end to end: two producers hand fragments built on repository
// resources (a surface target with its descriptor, a side surface, a 4-bit
// texture with its palette, a font atlas with a glyph run) to the fragment
// runtime; the boundary finalizes, publishes the source frame (with a
// surface the surface graph published for the scene merged in), finishes
// and ends; the sealed commit is queued, and one presentation worker step
// with fake compile services reads it through the copy readers. What the
// compile saw must be what the fragments brought: the pass, the draws in
// their sorted order, every resource once, the edge, the UI tree and the
// glyph placements.
#include <gtest/gtest.h>

#include <vector>

#include "commit_fixture.h"
#include "compile_result_fixture.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/presentation/presentation_worker.h"
#include "game/native_render/resources/surface_graph.h"

namespace {

using namespace commit_test;

// Everything the fake compile read of the commit.
struct Compiled {
  int compiles = 0;
  SourceCommitHeader header{};
  std::vector<SourceCommitPass> passes;
  std::vector<SourceCommitDraw> draws;
  std::vector<ResourceSnapshotRef> resources;
  std::vector<SurfaceEdge> edges;
  std::vector<UiNode> nodes;
  std::vector<UiGlyphRun> runs;
  std::vector<SourceCommitUiGlyphPlacement> placements;
};

template <typename T, typename Copy>
void read_all(uint64_t commit, uint32_t count, std::vector<T>& out, Copy copy) {
  for (uint32_t i = 0; i < count; ++i) {
    T record{};
    EXPECT_EQ(copy(commit, i, &record), 0u);
    out.push_back(record);
  }
}

uint32_t compile(uint64_t commit, GlNativeCompileResult* out, uint64_t* fence, void* user) {
  Compiled& c = *static_cast<Compiled*>(user);
  ++c.compiles;
  EXPECT_EQ(od_render_source_commit_header_copy(commit, &c.header), 0u);
  const SourceCommitHeader& h = c.header;
  read_all(commit, h.pass_count, c.passes, od_render_source_commit_pass_copy);
  read_all(commit, h.draw_count, c.draws, od_render_source_commit_draw_copy);
  read_all(commit, h.resource_count, c.resources, od_render_source_commit_resource_copy);
  read_all(commit, h.surface_edge_count, c.edges, od_render_source_commit_surface_edge_copy);
  read_all(commit, h.ui_node_count, c.nodes, od_render_source_commit_ui_node_copy);
  read_all(commit, h.ui_glyph_run_count, c.runs, od_render_source_commit_ui_glyph_run_copy);
  read_all(commit, h.ui_glyph_placement_count, c.placements, od_render_source_commit_ui_glyph_placement_copy);
  *out = compile_result_of(h, 1ull << 32 | 1);
  *fence = 1ull << 32 | 7;
  return GL_NATIVE_COMPILE_DONE;
}
uint32_t fence_status(uint64_t, void*) { return GL_NATIVE_FENCE_COMPLETE; }
void release_compiled(uint64_t, void*) {}
void release_endpoint(const GlNativeCompileResult*, void*) {}

bool same(const ResourceRef& a, const ResourceRef& b) {
  return a.identity_id == b.identity_id && a.generation == b.generation;
}

bool listed(const std::vector<ResourceSnapshotRef>& list, const ResourceSnapshotRef& r) {
  int n = 0;
  for (const ResourceSnapshotRef& x : list) n += same(x.ref, r.ref) && x.digest == r.digest;
  return n == 1;
}

class FrameEndToEnd : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    od_render_fragment_runtime_invalidate();
    od_render_source_frame_reset();
    od_render_semantic_compositor_reset();
    od_render_surface_graph_reset();
    od_render_semantic_presentation_reset();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(5), 0);
  }
  void TearDown() override {
    od_render_semantic_presentation_reset();
    od_render_fragment_runtime_invalidate();
    od_render_source_frame_reset();
    od_render_semantic_compositor_reset();
    od_render_surface_graph_reset();
    CommitTest::TearDown();
  }
};

TEST_F(FrameEndToEnd, FragmentsReachTheWorkerAsTheyWereBuilt) {
  SourceFrameDescriptor d{};
  d.source_key = source_key();
  d.display = display();
  d.scene_generation = kScene;

  // The scene producer: one pass into the target, a flat and a textured
  // draw (the textured one sorts first), and the side surface's edge.
  const ResourceSnapshotRef target = surface(0xA1), side = surface(0xA2, 64, 64), tex = texture(0xB1),
                            pal = palette(0xB2), atlas = font(0xF1);
  const ResourceSnapshotRef scene_resources[] = {target, side, tex, pal};
  const SourceCommitPass scene_pass = pass(0, target.ref, true);
  SourceCommitDraw textured = textured_draw(tex.ref, pal.ref);
  textured.order.order = 1;
  const SourceCommitDraw scene_draws[] = {flat_draw(0, 2), textured};
  const SurfaceEdge scene_edge = edge(side.ref, target.ref);
  FragmentContents scene{};
  scene.passes = &scene_pass;
  scene.pass_count = 1;
  scene.draws = scene_draws;
  scene.draw_count = 2;
  scene.resources = scene_resources;
  scene.resource_count = 4;
  scene.surface_edges = &scene_edge;
  scene.surface_edge_count = 1;

  // The UI producer: a root node with the palette, a child, and a run of
  // three glyphs over the font atlas.
  UiNode root = ui_node(1);
  root.palette = pal.ref;
  const UiNode nodes[] = {root, ui_node(2, 1, 1)};
  const UiGlyphRun run = glyph_run(10, 1, atlas.ref, 0, 3);
  const SourceCommitUiGlyphPlacement placements[] = {placement(10, 0), placement(10, 1), placement(10, 2)};
  const ResourceSnapshotRef ui_resources[] = {atlas, pal};
  FragmentContents ui{};
  ui.resources = ui_resources;
  ui.resource_count = 2;
  ui.ui_nodes = nodes;
  ui.ui_node_count = 2;
  ui.glyph_runs = &run;
  ui.glyph_run_count = 1;
  ui.glyph_placements = placements;
  ui.glyph_placement_count = 3;

  // A surface the surface graph published for this scene.
  std::vector<uint8_t> graph_bytes = resources_test::bytes(64, 9);
  SurfacePublishRequest r{};
  r.identity = resources_test::identity(0xC1);
  r.kind = 4;
  r.format = OD_RENDER_SURFACE_RGBA8;
  r.capability = resources_test::ambient();
  r.owner_scope = kScene;
  r.width = r.height = 4;
  r.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_RGBA8, 4, 4, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  r.data = graph_bytes.data();
  r.size = graph_bytes.size();
  SurfacePublication published{};
  ASSERT_EQ(od_render_surface_graph_publish(&r, &published), 0);

  const FragmentKey scene_key{d.source_key.kind, 2, {0x5C, 0}}, ui_key{d.source_key.kind, 2, {0x01, 0}};
  const FragmentResourceBinding binding{kScene, {1, 1}};
  ASSERT_EQ(od_render_fragment_runtime_ingress_authenticated_fragment(&d, &scene_key, &binding, &scene), 0);
  ASSERT_EQ(od_render_fragment_runtime_ingress_authenticated_fragment(&d, &ui_key, &binding, &ui), 0);

  ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle), 0);
  od_render_fragment_runtime_set_boundary_description(&d);
  ASSERT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
  ASSERT_EQ(od_render_source_frame_publish_boundary(), 0);
  od_render_fragment_runtime_finish_source_frame(1);
  od_render_fragment_runtime_boundary_end();
  PresentationDiagnostics p{};
  od_render_semantic_presentation_diagnostics(&p);
  ASSERT_EQ(p.source_queue_count, 1u);

  Compiled c;
  const GlNativeCompileServices services{compile, fence_status, release_compiled, release_endpoint, &c};
  EXPECT_EQ(od_render_worker_compile_next(&services), 0u) << "a batch is ready";
  ASSERT_EQ(c.compiles, 1);

  const SourceCommitHeader& h = c.header;
  EXPECT_EQ(h.identity.source_sequence, 1u);
  EXPECT_EQ(h.identity.guest_vblank, 1u);
  EXPECT_EQ(h.identity.scene_generation, kScene);
  EXPECT_EQ(h.native_work, 0);
  EXPECT_EQ(h.display.width, display().width);

  ASSERT_EQ(c.passes.size(), 1u);
  EXPECT_TRUE(same(c.passes[0].target, target.ref));
  EXPECT_EQ(c.passes[0].final_pass, 1);

  ASSERT_EQ(c.draws.size(), 2u);
  EXPECT_EQ(c.draws[0].order.order, 1) << "sorted by the order key";
  EXPECT_TRUE(same(c.draws[0].texture, tex.ref));
  EXPECT_TRUE(same(c.draws[0].palette, pal.ref));
  EXPECT_EQ(c.draws[1].order.order, 2);
  EXPECT_EQ(c.draws[1].texture.identity_id, 0u);

  // The fragments' resources once each (the palette both brought), and the
  // surface graph's publication.
  EXPECT_EQ(c.resources.size(), 6u);
  for (const ResourceSnapshotRef& x : {target, side, tex, pal, atlas}) EXPECT_TRUE(listed(c.resources, x));
  bool graph_surface = false;
  for (const ResourceSnapshotRef& x : c.resources) graph_surface |= x.ref.identity_id == published.resource.identity_id;
  EXPECT_TRUE(graph_surface) << "the surface graph's publication is merged";

  ASSERT_EQ(c.edges.size(), 1u);
  EXPECT_TRUE(same(c.edges[0].source, side.ref));
  EXPECT_TRUE(same(c.edges[0].destination, target.ref));

  ASSERT_EQ(c.nodes.size(), 2u);
  EXPECT_EQ(c.nodes[0].id, 1u);
  EXPECT_TRUE(same(c.nodes[0].palette, pal.ref));
  EXPECT_EQ(c.nodes[1].id, 2u);
  EXPECT_EQ(c.nodes[1].parent_id, 1u);
  ASSERT_EQ(c.runs.size(), 1u);
  EXPECT_TRUE(same(c.runs[0].font, atlas.ref));
  EXPECT_EQ(c.runs[0].placement_count, 3u);
  ASSERT_EQ(c.placements.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.placements[i].glyph_key, placements[i].glyph_key);
    EXPECT_EQ(c.placements[i].u_start, placements[i].u_start);
  }
}

}  // namespace
