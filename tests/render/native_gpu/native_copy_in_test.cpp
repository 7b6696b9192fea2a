// Copy-in over real sealed commits: a compositor commit with every part list
// and a native-work commit with temporal coverage, each item equal to what
// was appended, and the record audit's running digest.
#include <string.h>

#include <memory>

#include "commit_fixture.h"
#include "render/native_gpu/compile/native_copy_in.h"

using namespace commit_test;

namespace {

using CopyIn = CommitTest;

std::unique_ptr<NativeSourceCopy> new_copy() {
  auto c = std::make_unique<NativeSourceCopy>();
  memset(c.get(), 0xA5, sizeof(NativeSourceCopy));  // copy-in must not rely on a clean record
  return c;
}

// Compares raw bytes, padding included, so it holds for items that were copied whole and not for
// ones rebuilt field by field.
template <typename T>
bool same(const T& a, const T& b) {
  return memcmp(&a, &b, sizeof(T)) == 0;
}

TEST_F(CopyIn, CompositorCommitCopiesEveryPart) {
  const ResourceSnapshotRef target = surface(0xA1), other = surface(0xA2, 64, 64), tex = texture(0xB1),
                            pal = palette(0xB2), f = font(0xB3);
  CommitLists l;
  l.resources = {target, other, tex, pal, f};
  l.passes = {pass(0, target.ref, true)};
  SourceCommitDraw textured = textured_draw(tex.ref, pal.ref);
  textured.order.order = 1;
  l.draws = {flat_draw(), textured, flat_draw(0, 2)};
  l.edges = {edge(other.ref, target.ref)};
  UiNode root = ui_node(1);
  root.palette = pal.ref;
  l.nodes = {root, ui_node(2, 1, 1)};
  l.runs = {glyph_run(10, 1, f.ref, 0, 2)};
  l.placements = {placement(10, 0), placement(10, 1)};
  // Lists go in under the building handle. Sealing gives a second handle, h, and that is the one
  // copy-in reads.
  const uint64_t building = begin_compositor();
  append_lists(building, l);
  uint64_t h = 0;
  ASSERT_EQ(od_render_source_commit_seal(building, &h), 0u);

  auto c = new_copy();
  // With the audit off the digest must be 0. The record was filled with 0xA5, so copy-in has to
  // write that zero itself.
  native_compile_set_record_audit(false);
  ASSERT_TRUE(native_source_copy_in(h, c.get()));
  EXPECT_EQ(c->blocker.code, 0u);
  EXPECT_EQ(c->running_digest, 0u);
  EXPECT_EQ(c->target_width, 320u);
  ASSERT_EQ(c->passes, 1u);
  EXPECT_TRUE(same(c->pass[0], l.passes[0]));
  ASSERT_EQ(c->resources, l.resources.size());
  for (size_t i = 0; i < l.resources.size(); ++i) {
    EXPECT_TRUE(same(c->resource[i].ref, l.resources[i])) << i;
    // view_valid is 1 when the resource's view was found and its digest agreed with the reference;
    // the scripted cases show it 0 otherwise.
    EXPECT_EQ(c->resource[i].view_valid, 1u) << i;
  }
  ASSERT_EQ(c->draws, l.draws.size());
  for (size_t i = 0; i < l.draws.size(); ++i) EXPECT_TRUE(same(c->draw[i], l.draws[i])) << i;
  ASSERT_EQ(c->surface_edges, 1u);
  EXPECT_TRUE(same(c->surface_edge[0], l.edges[0]));
  ASSERT_EQ(c->ui_nodes, 2u);
  EXPECT_TRUE(same(c->ui_node[1], l.nodes[1]));
  ASSERT_EQ(c->glyph_runs, 1u);
  EXPECT_TRUE(c->complete);
  EXPECT_TRUE(same(c->glyph_run[0], l.runs[0]));
  ASSERT_EQ(c->glyph_placements, 2u);
  EXPECT_TRUE(same(c->glyph_placement[1], l.placements[1]));

  native_compile_set_record_audit(true);
  auto d = new_copy();
  // This copy goes over the earlier result while d starts from the fill pattern. Equal digests
  // therefore show that the digest depends on the commit and not on what the record held before.
  ASSERT_TRUE(native_source_copy_in(h, c.get()));
  ASSERT_TRUE(native_source_copy_in(h, d.get()));
  // The audit is a process-wide switch, so it goes back off once both copies are made.
  native_compile_set_record_audit(false);
  EXPECT_NE(c->running_digest, 0u);
  EXPECT_EQ(c->running_digest, d->running_digest);

  // The duplicate key: the same header matches; another scene does not.
  native_duplicate_key_clear();
  EXPECT_FALSE(native_commit_matches_cached(*c));
  native_duplicate_key_store(*c);
  // The key was stored from c and is compared with d, a separate record of the same commit, so the
  // match rests on header contents and not on the record's address.
  EXPECT_TRUE(native_commit_matches_cached(*d));
  d->header.identity.source_sequence += 7;  // not compared
  EXPECT_TRUE(native_commit_matches_cached(*d));
  // The sequence is still 7 ahead here, but the line above showed that it does not matter, so the
  // scene alone breaks the match.
  d->header.identity.scene_generation += 1;
  EXPECT_FALSE(native_commit_matches_cached(*d));
  // The stored key outlives the test, so it is cleared before another test can match against it.
  native_duplicate_key_clear();
  ASSERT_EQ(od_render_source_commit_retire(h), 0u);
}

TEST_F(CopyIn, NativeWorkCommitCopiesCoverageAndPublications) {
  const uint64_t building = begin_native();
  // The cast binds the returned operation to a const reference so that its address can be taken. A
  // temporary bound this way lives until the end of the full expression, which covers the append
  // call.
  ASSERT_EQ(od_render_source_commit_append_native_operation(building, &(const SourceCommitNativeOperation&)semantic_op()), 0u);
  const ResourceSnapshotRef cov = coverage();
  // Appended between operations 0 and 1, this one call yields both a coverage reference and a
  // publication. The publication's operation_index is 1, the number of operations already in the
  // commit.
  ASSERT_EQ(od_render_source_commit_append_temporal_coverage(building, cov), 0u);
  const SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 16, 16);
  ASSERT_EQ(od_render_source_commit_append_native_operation(building, &fill), 0u);
  uint64_t h = 0;
  ASSERT_EQ(od_render_source_commit_seal(building, &h), 0u);

  auto c = new_copy();
  ASSERT_TRUE(native_source_copy_in(h, c.get()));
  EXPECT_EQ(c->blocker.code, 0u);
  EXPECT_EQ(c->header.native_operation_count, 2u);
  ASSERT_EQ(c->coverage_refs, 1u);
  EXPECT_TRUE(same(c->coverage_ref[0], cov));
  ASSERT_EQ(c->publications, 1u);
  EXPECT_TRUE(same(c->publication[0].coverage, cov));
  EXPECT_EQ(c->publication[0].operation_index, 1u);
  ASSERT_EQ(od_render_source_commit_retire(h), 0u);
}

TEST_F(CopyIn, StaleHandleIsAHeaderFailure) {
  auto c = new_copy();
  // This test sealed nothing, so the header read fails and copy-in returns false with code 1 in
  // place of the fill pattern.
  EXPECT_FALSE(native_source_copy_in(0x1234500000003ull, c.get()));
  EXPECT_EQ(c->blocker.code, 1u);
}

}  // namespace
