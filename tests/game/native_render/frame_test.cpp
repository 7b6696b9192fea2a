// Frame composition at the boundary: the source frame's lists and
// completion, the compositor's preparation and finish with the linking of
// a composition into the source frame, and the fragment runtime's intake,
// finalization and transactions, over the real repository.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "resources_fixture.h"

namespace {

using namespace resources_test;

// Drives the frame code through its C entry points and checks return codes, snapshots and resource
// use counts. Small builders start from zeroed records, so a case states just the fields it
// depends on. The source frame, compositor and fragment runtime are reached through free functions
// without a handle, so their state outlives a test: the fixture clears it, and the table tests run
// TearDown and SetUp again before each row. A boundary has a fixed order of calls: fragments go
// in, prepare or finalize builds the frame, finish says whether it was accepted, and a source
// frame reset or boundary end closes the round.
SourceFrameDescriptor frame(uint32_t kind = 0, uint32_t scene = 1, uint16_t vram_x = 0) {
  SourceFrameDescriptor d{};
  d.source_key.kind = kind;
  d.source_key.identity_words[0] = 0x1D;
  d.source_key.key_words[0] = 0x2E;
  d.source_key.key_words[1] = 0x3F;
  d.scene_generation = scene;
  d.display.width = 320;
  d.display.height = 240;
  d.display.vram_x = vram_x;
  return d;
}

SourceFrameSnapshot frame_snapshot() {
  SourceFrameSnapshot s{};
  od_render_source_frame_snapshot(&s);
  return s;
}

SemanticCompositorDiagnostics compositor() {
  SemanticCompositorDiagnostics d{};
  od_render_semantic_compositor_diagnostics(&d);
  return d;
}

// Takes the whole diagnostics record anew on each call, so two words come from two separate
// readings. The index is not range checked; the tests pass 0 to 17.
uint64_t runtime_word(int i) {
  FragmentRuntimeDiagnostics d{};
  od_render_fragment_runtime_diagnostics(&d);
  return d.words[i];
}

// A 16x16 pass at (x, 0) with a zero target. The mask names earlier passes: pass(1, 16, 1) depends
// on pass 0.
SourceCommitPass pass(uint32_t id, uint32_t x = 0, uint32_t dependencies = 0) {
  SourceCommitPass p{};
  p.pass_id = id;
  p.x = x;
  p.width = p.height = 16;
  p.dependency_mask = dependencies;
  return p;
}

// The primitive index doubles as a tag: the tests recognise a draw by it after sorting and
// renumbering.
SourceCommitDraw draw(uint32_t pass_id, int32_t layer, uint32_t primitive) {
  SourceCommitDraw d{};
  d.order.pass_id = pass_id;
  d.order.layer = layer;
  d.primitive_index = primitive;
  return d;
}

// Adds the frame state to the repository fixture. cap is registered again in each SetUp, so a
// table row that needs a resource imports its own after the fixture has run.
class Frame : public Resources {
 public:
  // Frames and compositions hold uses of resources, so they are dropped before the base class sets
  // up the repository. The diagnostics are cleared after that, so the counters a test reads start
  // with its own calls.
  void SetUp() override {
    od_render_fragment_runtime_invalidate();
    od_render_source_frame_reset();
    od_render_semantic_compositor_reset();
    Resources::SetUp();
    od_render_fragment_runtime_reset_diagnostics();
    cap = registered(owner_desc(0x51, 2, 0x5C0FE));
  }
  // The frame and the compositor give back their resource uses first, while the repository they
  // belong to is still up.
  void TearDown() override {
    od_render_source_frame_reset();
    od_render_semantic_compositor_reset();
    Resources::TearDown();
  }

  // Returns the new reference together with the digest it was imported under, the pair the source
  // frame compares when a resource is appended twice. A failed import is reported but does not
  // stop the caller.
  ResourceSnapshotRef texture(uint64_t id) {
    keep.push_back(bytes(64, uint8_t(id)));
    const ResourceImport in = import_of(id, keep.back(), cap, 2, 0x5C0FE, 2);
    ResourceRef ref{};
    EXPECT_EQ(od_render_resource_import(&in, &ref), 0);
    return ResourceSnapshotRef{ref, in.expected_digest};
  }

  CapabilityRef cap{};
  // Owns the bytes handed to import_of for the fixture's lifetime. When the outer vector grows,
  // the inner ones are moved and their heap buffers stay where they are, so a pointer into an
  // earlier entry remains valid.
  std::vector<std::vector<uint8_t>> keep;
};

// A refused view gives ~0u rather than 0, so a check for 0 also proves that the resource is still
// in the repository, with no holder.
uint32_t use_count(const ResourceSnapshotRef& r) {
  ResourceView v{};
  return od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) == 0 ? v.use_count : ~0u;
}

// A failed ASSERT returns from the row's lambda alone, so the later rows still run.
TEST_F(Frame, SourceFrameEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> run;
  };
  const Case cases[] = {
      {"a 33rd pass is refused with 5 and rejects the frame",
       [](Frame&) {
         const SourceFrameDescriptor d = frame();
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         // A second begin is refused with 4 and leaves the open frame usable: the 32 appends below
         // still succeed.
         EXPECT_EQ(od_render_source_frame_begin(&d), 4);
         for (uint32_t i = 0; i < 32; ++i) {
           const SourceCommitPass p = pass(i);
           ASSERT_EQ(od_render_source_frame_append_pass(&p), 0);
         }
         // Ids 0 to 31 have filled the frame. The refusal marks the frame as a whole, so
         // completion fails with 2 although 32 accepted passes are in it.
         const SourceCommitPass p = pass(32);
         EXPECT_EQ(od_render_source_frame_append_pass(&p), 5);
         EXPECT_EQ(frame_snapshot().rejected, 1);
         EXPECT_EQ(od_render_source_frame_complete(), 2);
       }},
      {"completing a frame without passes is 2; nothing opens with scene generation 0",
       [](Frame&) {
         SourceFrameDescriptor d = frame();
         d.scene_generation = 0;
         EXPECT_EQ(od_render_source_frame_begin(&d), 3);
         // Completion answers 4 here because the refused begin opened no frame; an open frame
         // without passes gives 2 below.
         EXPECT_EQ(od_render_source_frame_complete(), 4);
         d.scene_generation = 1;
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         EXPECT_EQ(od_render_source_frame_complete(), 2);
       }},
      {"a resource twice holds one reference; with another snapshot word it is 3 and rejects",
       [](Frame& t) {
         const ResourceSnapshotRef r = t.texture(0xA0);
         const SourceFrameDescriptor d = frame();
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         EXPECT_EQ(od_render_source_frame_append_resource(r), 0);
         EXPECT_EQ(od_render_source_frame_append_resource(r), 0);
         EXPECT_EQ(use_count(r), 1u);
         // Same identity and generation with one digest bit flipped, so the digest alone makes the
         // conflict.
         ResourceSnapshotRef other = r;
         other.digest ^= 1;
         EXPECT_EQ(od_render_source_frame_append_resource(other), 3);
         EXPECT_EQ(frame_snapshot().rejected, 1);
         // Reset gives the use back even though the frame was rejected: the count goes from 1 to
         // 0.
         od_render_source_frame_reset();
         EXPECT_EQ(use_count(r), 0u);
       }},
      {"a fragment of another descriptor is 6; completion sorts the draws stably",
       [](Frame&) {
         const SourceFrameDescriptor d = frame();
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         const SourceCommitPass p = pass(0);
         // All four are in pass 0, so the layer decides: -1 (13), 1 (11), then layer 2 twice,
         // where 10 was appended before 12 and stays ahead of it.
         const SourceCommitDraw draws[] = {draw(0, 2, 10), draw(0, 1, 11), draw(0, 2, 12), draw(0, -1, 13)};
         FragmentContents f{};
         f.passes = &p;
         f.pass_count = 1;
         f.draws = draws;
         f.draw_count = 4;
         ASSERT_EQ(od_render_source_frame_append_fragment(&d, &f, nullptr), 0);
         ASSERT_EQ(od_render_source_frame_complete(), 0);
         const uint32_t expected[] = {13, 11, 10, 12};
         for (uint32_t i = 0; i < 4; ++i) {
           SourceCommitDraw out{};
           ASSERT_EQ(od_render_source_frame_draw_copy(i, &out), 0);
           EXPECT_EQ(out.primitive_index, expected[i]) << i;
         }
         od_render_source_frame_reset();
         ASSERT_EQ(od_render_source_frame_begin(&d), 0);
         // Differs from d in vram_x alone, 64 instead of 0: a fragment has to share the display
         // position of the open frame too.
         const SourceFrameDescriptor moved = frame(0, 1, 64);
         EXPECT_EQ(od_render_source_frame_append_fragment(&moved, &f, nullptr), 6);
         EXPECT_EQ(frame_snapshot().rejected, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp for this test, so the first pass undoes that one, and gtest's
    // own TearDown at the end matches the last SetUp of the loop.
    TearDown();
    SetUp();
    c.run(*this);
  }
}

// Two producers' fragments linked into the source frame: their passes are
// numbered by the frame, each draw names its own fragment's pass, the
// shared resource is listed once; an accepted finish retains the frame,
// which a moved display rebuilds and an unchanged one does not republish.
TEST_F(Frame, CompositionLinksIntoTheSourceFrame) {
  const ResourceSnapshotRef a = texture(0xB0), b = texture(0xB1);
  const SourceFrameDescriptor d = frame();
  const SourceCommitPass first[] = {pass(0), pass(1, 16, 1)};  // pass 1 reads pass 0
  // Uses id 0 just as the first fragment does. Pass ids are local to a fragment until the
  // composition is linked.
  const SourceCommitPass second[] = {pass(0, 32)};
  const SourceCommitDraw draws_a[] = {draw(1, 0, 1), draw(0, 0, 2)};
  // Layer -5 is the lowest of the three draws, so its coming last shows that the pass outranks the
  // layer in the sort.
  const SourceCommitDraw draws_b[] = {draw(0, -5, 3)};
  const ResourceSnapshotRef res_a[] = {a, b}, res_b[] = {b};
  FragmentContents fa{};
  fa.passes = first;
  fa.pass_count = 2;
  fa.draws = draws_a;
  fa.draw_count = 2;
  fa.resources = res_a;
  fa.resource_count = 2;
  FragmentContents fb{};
  fb.passes = second;
  fb.pass_count = 1;
  fb.draws = draws_b;
  fb.draw_count = 1;
  fb.resources = res_b;
  fb.resource_count = 1;
  // The keys differ only in the last pair, 1 against 2, which is enough to keep both fragments:
  // the frame below has 2 + 1 = 3 passes.
  const FragmentKey ka{0, 2, {1, 0}}, kb{0, 2, {2, 0}};
  const FragmentResourceBinding bind{1, {1, 1}};
  ASSERT_EQ(od_render_semantic_compositor_upsert(&ka, &bind, &d, &fa), 0);
  ASSERT_EQ(od_render_semantic_compositor_upsert(&kb, &bind, &d, &fb), 0);
  // Preset to a value that is not expected, so reading 1 afterwards shows that prepare wrote it.
  uint32_t cls = 9;
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 0);
  // In these tests the class is 1 for a composition of new fragments, 2 for a retained one rebuilt
  // at a moved display and 3 for a rejected one.
  EXPECT_EQ(cls, 1u);
  EXPECT_EQ(frame_snapshot().complete, 1);
  EXPECT_EQ(frame_snapshot().pass_count, 3u);
  SourceCommitPass p{};
  // The first fragment is linked first, so its pass 1 keeps its number and mask 1 still means pass
  // 0.
  ASSERT_EQ(od_render_source_frame_pass_copy(1, &p), 0);
  EXPECT_EQ(p.pass_id, 1u);
  EXPECT_EQ(p.dependency_mask, 1u);
  // Fragment b's pass 0 is the frame's pass 2, so its draw sorts last.
  const uint32_t expected_primitive[] = {2, 1, 3}, expected_pass[] = {0, 1, 2};
  for (uint32_t i = 0; i < 3; ++i) {
    SourceCommitDraw out{};
    ASSERT_EQ(od_render_source_frame_draw_copy(i, &out), 0);
    EXPECT_EQ(out.primitive_index, expected_primitive[i]) << i;
    EXPECT_EQ(out.order.pass_id, expected_pass[i]) << i;
  }
  EXPECT_EQ(use_count(b), 2u);  // the composition's and the frame's
  // Preparing again in the boundary answers the stored outcome.
  EXPECT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 0);
  od_render_semantic_compositor_finish_boundary(1);
  // The accepted composition is now the retained one. This reset gives back the source frame's
  // uses, which takes b from 2 to 1.
  od_render_source_frame_reset();
  EXPECT_EQ(compositor().retained_present, 1);
  EXPECT_EQ(compositor().building_open, 0);
  EXPECT_EQ(use_count(b), 1u);
  // The same descriptor with no fragments: nothing to publish.
  EXPECT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 1);
  // A prepare that answers 1 has still opened the boundary, so it needs its finish before the next
  // one, here with nothing accepted.
  od_render_semantic_compositor_finish_boundary(0);
  // The display moved: the retained frame is rebuilt onto it.
  const SourceFrameDescriptor moved = frame(0, 1, 64);
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&moved, &cls), 0);
  EXPECT_EQ(cls, 2u);
  // No fragment has come in since the first boundary, so all three draws come from the retained
  // frame.
  EXPECT_EQ(frame_snapshot().draw_count, 3u);
  od_render_semantic_compositor_finish_boundary(1);
  od_render_source_frame_reset();
  // Still 1 after a second accepted frame: the rebuilt composition takes the place of the old one
  // and leaves no extra use behind.
  EXPECT_EQ(use_count(b), 1u);
  EXPECT_EQ(use_count(a), 1u);
}

// A field frame published from its field submission is retained; when the
// display moves, the retained frame is rebuilt onto the explicit target
// surface at the new position, which takes the field layer's place.
TEST_F(Frame, RetainedFieldFrameMovesOntoTheFieldTarget) {
  // Imports a 320x240 surface at (x, 0) with 320 * 240 * 2 = 153600 bytes, two for each 16-bit
  // pixel. The position is in the descriptor, and it is what sets the surface at x 0 apart from
  // the one at x 64.
  const auto vram_surface = [&](uint64_t id, uint16_t x) {
    keep.push_back(bytes(320 * 240 * 2, uint8_t(id)));
    ResourceImport in = import_of(id, keep.back(), cap, 2, 0x5C0FE, 2, OD_RENDER_RESOURCE_SURFACE);
    in.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_16BIT, 320, 240, 640, x, 0, 320, 240, 1, 1, 1,
                                       OD_RENDER_DESCRIPTOR_VRAM_BACKED};
    ResourceRef ref{};
    EXPECT_EQ(od_render_resource_import(&in, &ref), 0);
    return ResourceSnapshotRef{ref, in.expected_digest};
  };
  const ResourceSnapshotRef layer = vram_surface(0xE0, 0), target = vram_surface(0xE1, 64);
  const SourceFrameDescriptor field = frame(1), moved = frame(1, 1, 64);
  SourceCommitPass p = pass(0);
  p.target = layer.ref;
  SourceCommitDraw d = draw(0, 0, 1);
  d.has_binding = 1;  // a field-layer draw
  FragmentContents f{};
  f.passes = &p;
  f.pass_count = 1;
  f.draws = &d;
  f.draw_count = 1;
  f.resources = &layer;
  f.resource_count = 1;
  const FragmentKey k{1, 2, {1, 0}};
  const FragmentResourceBinding bind{1, {1, 1}};
  ASSERT_EQ(od_render_semantic_compositor_upsert(&k, &bind, &field, &f), 0);
  uint32_t cls = 0;
  EXPECT_EQ(od_render_semantic_compositor_prepare_boundary(&field, &cls), 1);  // field content only as a submission
  od_render_semantic_compositor_finish_boundary(0);
  // Once the submission is complete, the descriptor that prepared with 1 above prepares with 0.
  // The last four arguments are the corners of the 320x240 display, both ends included.
  ASSERT_NE(od_render_semantic_compositor_complete_field_submission(7, 8, 0, 0, 319, 239), nullptr);
  EXPECT_EQ(od_render_semantic_compositor_field_boundary_target_required(&field), 0);  // the layer fits
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&field, &cls), 0);
  od_render_semantic_compositor_finish_boundary(1);
  od_render_source_frame_reset();
  ASSERT_EQ(compositor().retained_present, 1);

  // The retained layer sits at x 0 while the display is now at x 64, so it no longer fits and a
  // target has to be supplied before prepare.
  EXPECT_EQ(od_render_semantic_compositor_field_boundary_target_required(&moved), 1);
  EXPECT_EQ(od_render_semantic_compositor_set_field_boundary_target(&moved, layer), 0);  // not at x 64
  // Here 1 means taken and 0 refused, the reverse of the import and prepare calls, where 0 is
  // success.
  ASSERT_EQ(od_render_semantic_compositor_set_field_boundary_target(&moved, target), 1);
  EXPECT_EQ(od_render_semantic_compositor_field_boundary_target_required(&moved), 0);
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&moved, &cls), 0);
  EXPECT_EQ(cls, 2u);
  SourceCommitPass out{};
  ASSERT_EQ(od_render_source_frame_pass_copy(0, &out), 0);
  EXPECT_EQ(out.target.generation, target.ref.generation);
  EXPECT_EQ(out.target.identity_id, target.ref.identity_id);
  // The submitted pass was 16 wide, so 320 shows that the rebuilt pass spans the target instead of
  // keeping the old rectangle.
  EXPECT_EQ(out.width, 320u);
  ResourceSnapshotRef listed{};
  ASSERT_EQ(od_render_source_frame_resource_copy(0, &listed), 0);
  EXPECT_EQ(listed.ref.identity_id, target.ref.identity_id);
  // Index 1 is past the end: the target replaced the layer in the resource list and was not added
  // beside it.
  EXPECT_NE(od_render_source_frame_resource_copy(1, &listed), 0);
  od_render_semantic_compositor_finish_boundary(1);
  od_render_source_frame_reset();
  EXPECT_EQ(use_count(target), 1u);  // the retained composition's
  EXPECT_EQ(use_count(layer), 1u);   // the replaced field frame, set aside into a pending slot
}

// The poison is a fragment that arrives while the boundary is open. It is refused with 1, and the
// mark outlasts that boundary: the same fragment is taken afterwards, yet the next prepare fails
// with 6 and leaves no source frame open.
TEST_F(Frame, APoisonedFrameIsRejectedAtTheBoundary) {
  const SourceFrameDescriptor d = frame();
  const SourceCommitPass p = pass(0);
  FragmentContents f{};
  f.passes = &p;
  f.pass_count = 1;
  const FragmentKey k{0, 2, {1, 0}};
  const FragmentResourceBinding bind{1, {1, 1}};
  uint32_t cls = 0;
  EXPECT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 1);
  EXPECT_EQ(od_render_semantic_compositor_upsert(&k, &bind, &d, &f), 1);  // the boundary is open
  od_render_semantic_compositor_finish_boundary(0);
  ASSERT_EQ(od_render_semantic_compositor_upsert(&k, &bind, &d, &f), 0);
  EXPECT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 6);
  EXPECT_EQ(cls, 3u);
  EXPECT_EQ(compositor().last_reason, 7u);
  EXPECT_EQ(frame_snapshot().open, 0);
  // Finishing as accepted keeps nothing when prepare has failed; the flag alone does not make a
  // retained frame.
  od_render_semantic_compositor_finish_boundary(1);
  EXPECT_EQ(compositor().retained_present, 0);
}

// One pass without draws or resources is enough for a frame to complete, so the rows share this
// fragment. They capture it by reference, which holds because they run inside this function.
TEST_F(Frame, FragmentRuntimeEdgeCases) {
  const SourceCommitPass p = pass(0);
  FragmentContents f{};
  f.passes = &p;
  f.pass_count = 1;
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"kind 3 opens the intake; kind 4 is 2 and finalize is 6",
       [&] {
         const SourceFrameDescriptor overlay = frame(3), other = frame(4);
         EXPECT_EQ(od_render_fragment_runtime_ingress_production_fragment(&overlay, &f), 0);
         EXPECT_EQ(od_render_fragment_runtime_ingress_production_fragment(&other, &f), 2);
         EXPECT_EQ(runtime_word(2), 1u);
         // One refused fragment spoils the whole intake: the kind 3 fragment accepted before it is
         // not published either.
         EXPECT_EQ(od_render_fragment_runtime_finalize_source_frame(), 6);
         EXPECT_EQ(frame_snapshot().open, 0);
       }},
      {"scene generation 0 is 1 and rejects the intake",
       [&] {
         const SourceFrameDescriptor zero = frame(0, 0);
         EXPECT_EQ(od_render_fragment_runtime_ingress_production_fragment(&zero, &f), 1);
         // This descriptor is valid and is taken with 0 in other rows. It gets 6 here because the
         // rejection sticks to the intake.
         const SourceFrameDescriptor d = frame();
         EXPECT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 6);
         EXPECT_EQ(od_render_fragment_runtime_finalize_source_frame(), 6);
       }},
      {"a production fragment after an authenticated one is 4",
       [&] {
         const SourceFrameDescriptor d = frame(6);
         const FragmentKey k{6, 5, {9, 0}};
         const FragmentResourceBinding bind{1, {1, 1}};
         EXPECT_EQ(od_render_fragment_runtime_ingress_authenticated_fragment(&d, &k, &bind, &f), 0);
         // The result is 4, not the 2 that an unaccepted kind gives: the conflict is between the
         // two ways in, not in the descriptor.
         EXPECT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 4);
         EXPECT_EQ(runtime_word(4), 1u);
         EXPECT_EQ(runtime_word(14), 1u);  // kind 6
       }},
      {"finalize twice answers the same without preparing again",
       [&] {
         const SourceFrameDescriptor d = frame();
         ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 0);
         EXPECT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
         // An unchanged operation count proves that the second finalize did not reach the
         // compositor. Words 6 and 7 agree: two calls, one preparation.
         const uint64_t operations = compositor().operations;
         EXPECT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
         EXPECT_EQ(compositor().operations, operations);
         EXPECT_EQ(runtime_word(6), 2u);
         EXPECT_EQ(runtime_word(7), 1u);
         EXPECT_EQ(frame_snapshot().complete, 1);
       }},
      {"a transaction rolled back after a boundary restores nothing",
       [&] {
         const SourceFrameDescriptor d = frame();
         FragmentRuntimeTransaction* t = nullptr;
         ASSERT_EQ(od_render_fragment_runtime_transaction_begin(&t), 0);
         ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 0);
         ASSERT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
         od_render_fragment_runtime_finish_source_frame(1);
         od_render_fragment_runtime_boundary_end();
         // The boundary was finished and ended inside the transaction, so the saved state is out
         // of date. Rollback leaves the accepted composition retained instead of bringing back
         // what preceded it.
         od_render_fragment_runtime_transaction_rollback(t);
         EXPECT_EQ(compositor().retained_present, 1);
         EXPECT_EQ(runtime_word(1), 1u);
       }},
      {"a transaction rolled back before the boundary restores the intake",
       [&] {
         const SourceFrameDescriptor d = frame();
         FragmentRuntimeTransaction* t = nullptr;
         ASSERT_EQ(od_render_fragment_runtime_transaction_begin(&t), 0);
         ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 0);
         od_render_fragment_runtime_transaction_rollback(t);
         EXPECT_EQ(runtime_word(0), 0u);
         EXPECT_EQ(runtime_word(17) & 0xFF, 0u);  // intake closed
         EXPECT_EQ(compositor().building_open, 0);
         // An empty intake answers 1, while a spoiled one answers 6. After the rollback the
         // runtime behaves as if the fragment had never come in.
         EXPECT_EQ(od_render_fragment_runtime_finalize_source_frame(), 1);
       }},
      {"boundary end without a finish finishes the boundary as not accepted",
       [&] {
         const SourceFrameDescriptor d = frame();
         ASSERT_EQ(od_render_fragment_runtime_ingress_production_fragment(&d, &f), 0);
         ASSERT_EQ(od_render_fragment_runtime_finalize_source_frame(), 0);
         // Stands in for the missing finish: the composition is dropped, the refusal is counted
         // once and the boundary does not stay open for the next frame.
         od_render_fragment_runtime_boundary_end();
         EXPECT_EQ(compositor().boundary_open, 0);
         EXPECT_EQ(compositor().retained_present, 0);
         EXPECT_EQ(compositor().finished_refused, 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The diagnostics start from zero again for each row; without this the exact counts, such as 2
    // for word 6, would include the calls of earlier rows.
    TearDown();
    SetUp();
    c.run();
  }
}

}  // namespace
