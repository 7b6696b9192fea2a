// The semantic compositor's building side over the real repository:
// upserts and removes with shared passes and resources, the entry and list
// limits, the mutated-resource rebind, field submissions and transactions.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "resources_fixture.h"

namespace {

using namespace resources_test;

SemanticCompositorDiagnostics diag() {
  SemanticCompositorDiagnostics d{};
  od_render_semantic_compositor_diagnostics(&d);
  return d;
}

SourceFrameDescriptor frame(uint32_t kind = 0, uint32_t scene = 1) {
  SourceFrameDescriptor d{};
  // The kind and the scene generation are what the tests vary; a fragment's key must name the same
  // kind and its binding the same scene, or the upsert answers 1.
  d.source_key.kind = kind;
  d.source_key.identity_words[0] = 0x1D;
  d.scene_generation = scene;
  d.display.width = 320;
  d.display.height = 240;
  return d;
}

FragmentKey key(uint64_t word, uint32_t kind = 0, uint32_t cls = 2) { return FragmentKey{kind, cls, {word, 0}}; }
FragmentResourceBinding binding(uint64_t word, uint32_t scene = 1) { return FragmentResourceBinding{scene, {word, 1}}; }

uint32_t use_count(const ResourceSnapshotRef& r) {
  ResourceView v{};
  // A failed view gives all ones, so a resource that cannot be found is never taken for one with
  // no uses.
  return od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) == 0 ? v.use_count : ~0u;
}

class Compositor : public Resources {
 public:
  void SetUp() override {
    // Listed resources hold repository references, so the compositor lets go of them before the
    // base class empties the repository. The capability is registered last, into the state the
    // test will use.
    od_render_semantic_compositor_reset();
    Resources::SetUp();
    cap = registered(owner_desc(0x51, 2, 0x5C0FE));
  }
  void TearDown() override {
    od_render_semantic_compositor_reset();
    Resources::TearDown();
  }

  // A current texture of 64 bytes.
  ResourceSnapshotRef texture(uint64_t id, uint8_t seed = 0) {
    // The import points into these bytes, so they are kept for the life of the fixture; growing
    // the outer vector moves the inner ones without moving their buffers. The seed changes the
    // content but not the identity: texture(0xB0) and texture(0xB0, 9) are two generations of one
    // resource.
    keep.push_back(bytes(64, uint8_t(id + seed)));
    const ResourceImport in = import_of(id, keep.back(), cap, 2, 0x5C0FE, 2);
    ResourceRef ref{};
    EXPECT_EQ(od_render_resource_import(&in, &ref), 0);
    return ResourceSnapshotRef{ref, in.expected_digest};
  }

  // A fragment of one pass, `draws` draws reading `t` and the resource.
  int upsert(const FragmentKey& k, const FragmentResourceBinding& b, const SourceFrameDescriptor& d,
             const ResourceSnapshotRef* t, uint32_t draws = 1, uint32_t pass_x = 0) {
    SourceCommitPass pass{};
    pass.width = pass.height = 16;
    // The position is the only field that differs between passes here, so two fragments with equal
    // pass_x bring the same pass.
    pass.x = pass_x;
    std::vector<SourceCommitDraw> list(draws);
    for (SourceCommitDraw& draw : list)
      if (t) draw.texture = t->ref;
    // The contents point at locals and are gone after the call; what draw_copy returns later is
    // the compositor's own record.
    FragmentContents f{};
    f.passes = &pass;
    f.pass_count = 1;
    f.draws = list.data();
    f.draw_count = draws;
    f.resources = t;
    f.resource_count = t ? 1 : 0;
    return od_render_semantic_compositor_upsert(&k, &b, &d, &f);
  }

  CapabilityRef cap{};
  // Backing bytes of the imported textures.
  std::vector<std::vector<uint8_t>> keep;
};

TEST_F(Compositor, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Compositor&)> run;
  };
  const Case cases[] = {
      {"a 65th distinct fragment key is refused with 5 and poisons the composition",
       [](Compositor& t) {
         // Distinct keys under one descriptor, so the 65th can fail only on the number of entries.
         for (uint64_t i = 1; i <= 64; ++i) ASSERT_EQ(t.upsert(key(i), binding(i), frame(), nullptr), 0) << i;
         EXPECT_EQ(t.upsert(key(65), binding(65), frame(), nullptr), 5);
         EXPECT_EQ(diag().building_poisoned, 1);
         EXPECT_EQ(diag().last_reason, 5u);
       }},
      {"a second upsert of one entry in a frame with another binding is refused with 3",
       [](Compositor& t) {
         ASSERT_EQ(t.upsert(key(1), binding(1), frame(), nullptr), 0);
         // The same key and binding add to the entry: 1 draw and then 2 give 3, and the refused
         // call after it adds none.
         EXPECT_EQ(t.upsert(key(1), binding(1), frame(), nullptr, 2), 0);
         EXPECT_EQ(t.upsert(key(1), binding(2), frame(), nullptr), 3);
         EXPECT_EQ(diag().building_draws, 3u);
       }},
      {"two fragments bringing the same pass share it; removing one keeps it",
       [](Compositor& t) {
         // A field frame kept as a submission starts the next frame, in
         // which each entry's first call drops what it brought before.
         const SourceFrameDescriptor field = frame(1);
         ASSERT_EQ(t.upsert(key(1, 1), binding(1), field, nullptr), 0);
         ASSERT_EQ(t.upsert(key(2, 1), binding(2), field, nullptr, 2), 0);
         EXPECT_EQ(diag().building_passes, 1u);
         // Position 8 instead of 0 makes this a second pass. The frame now holds 1 + 2 + 1 = 4
         // draws.
         ASSERT_EQ(t.upsert(key(3, 1), binding(3), field, nullptr, 1, 8), 0);  // another pass
         EXPECT_EQ(diag().building_passes, 2u);
         ASSERT_NE(od_render_semantic_compositor_complete_field_submission(7, 8, 0, 0, 99, 99), nullptr);
         const FragmentKey k2 = key(2, 1), k3 = key(3, 1);
         const FragmentResourceBinding b2 = binding(2), b3 = binding(3);
         // Entry 2 takes its two draws with it, 4 - 2 = 2, but its pass stays because entry 1
         // still brings it.
         EXPECT_EQ(od_render_semantic_compositor_remove(&k2, &b2, &field), 0);
         EXPECT_EQ(diag().building_passes, 2u);
         EXPECT_EQ(diag().building_draws, 2u);
         // Entry 3 was the only one with the pass at 8, so this time the pass goes as well, and
         // one draw of entry 1 is left.
         EXPECT_EQ(od_render_semantic_compositor_remove(&k3, &b3, &field), 0);
         EXPECT_EQ(diag().building_passes, 1u);
         EXPECT_EQ(diag().building_draws, 1u);
       }},
      {"three field submissions fill the slots; a fourth replaces the oldest; an equal rectangle its slot",
       [](Compositor& t) {
         const SourceFrameDescriptor field = frame(1);
         // Each call brings a new key, so the slot is chosen by the rectangle and not by the
         // fragment. The rectangle runs from left to left + 100.
         const auto submit = [&](uint64_t word, uint32_t left, uint32_t bottom = 200) {
           EXPECT_EQ(t.upsert(key(word, 1, 2), binding(word), field, nullptr), 0);
           return od_render_semantic_compositor_complete_field_submission(7, 8, left, 0, left + 100, bottom);
         };
         const SemanticComposition* s0 = submit(1, 0);
         const SemanticComposition* s1 = submit(2, 200);
         const SemanticComposition* s2 = submit(3, 400);
         ASSERT_TRUE(s0 && s1 && s2);
         EXPECT_TRUE(s0 != s1 && s1 != s2 && s0 != s2);
         EXPECT_EQ(diag().occupied_field_slots, 3u);
         // Left 600 matches no kept rectangle, so the oldest slot, s0, is used again.
         EXPECT_EQ(submit(4, 600), s0);
         // Left 200 is the rectangle already held in s1, so that slot is taken although another
         // may be older. Both this and the previous call count as replacements.
         EXPECT_EQ(submit(5, 200), s1);
         EXPECT_EQ(diag().slot_replacements, 2u);
         EXPECT_EQ(submit(6, 800, 512), nullptr);  // bottom 512
         // A field frame without field content (only class 5) is not submitted.
         od_render_semantic_compositor_invalidate_building();
         // The invalidation has dropped the fragment left by the refused submission, so the class
         // 5 entry is alone in the frame.
         ASSERT_EQ(t.upsert(key(9, 1, 5), binding(9), field, nullptr), 0);
         EXPECT_EQ(od_render_semantic_compositor_complete_field_submission(7, 8, 0, 0, 10, 10), nullptr);
       }},
      {"a key, binding or descriptor out of rule is refused with 1 or 2",
       [](Compositor& t) {
         // Counted from here as a difference: five refusals before the accepted upsert and one
         // after it make six.
         const uint64_t refusals = diag().refusals;
         EXPECT_EQ(t.upsert(key(0), binding(1), frame(), nullptr), 1);         // first word 0
         // The descriptor has kind 7 too, so the range of the kind is what is refused and not a
         // mismatch between key and descriptor.
         EXPECT_EQ(t.upsert(key(1, 7), binding(1), frame(7), nullptr), 1);     // kind 7
         EXPECT_EQ(t.upsert(key(1, 0, 6), binding(1), frame(), nullptr), 1);  // class 6
         EXPECT_EQ(t.upsert(key(1), binding(1, 2), frame(), nullptr), 1);     // another scene generation
         EXPECT_EQ(t.upsert(key(1, 3), binding(1), frame(), nullptr), 1);     // kind not the descriptor's
         // Accepted, which shows that the refusals above did not poison the composition. It also
         // fixes the frame's identity for the next call.
         ASSERT_EQ(t.upsert(key(1), binding(1), frame(), nullptr), 0);
         // Binding and descriptor agree on scene 2, so the call is well formed and conflicts only
         // with the open composition of scene 1; hence 2 and not 1.
         EXPECT_EQ(t.upsert(key(2), binding(2, 2), frame(0, 2), nullptr), 2);  // another identity
         EXPECT_EQ(diag().refusals, refusals + 6);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once and will run TearDown once more at the end, so this
    // order keeps the two paired while giving each case an empty state and a new capability.
    TearDown();
    SetUp();
    // A failed ASSERT inside a case returns from its lambda only, so the cases after it still run.
    c.run(*this);
  }
}

// A listed resource holds one reference however many fragments bring it; a
// conflicting snapshot word is refused; the reference goes with its last
// owner.
TEST_F(Compositor, ResourcesAreSharedAndReleased) {
  const ResourceSnapshotRef a = texture(0xA0);
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &a), 0);
  ASSERT_EQ(upsert(key(2), binding(2), frame(), &a), 0);
  // Two entries list the texture, yet the repository sees one use.
  EXPECT_EQ(use_count(a), 1u);
  ResourceSnapshotRef other = a;
  // Same identity and generation but another digest: a conflict with the listed snapshot, answered
  // 4. A digest of 0 below is a malformed reference, answered 1.
  other.digest ^= 1;
  EXPECT_EQ(upsert(key(3), binding(3), frame(), &other), 4);
  ResourceSnapshotRef incomplete = a;
  incomplete.digest = 0;
  EXPECT_EQ(upsert(key(4), binding(4), frame(), &incomplete), 1);
  od_render_semantic_compositor_invalidate_building();
  EXPECT_EQ(use_count(a), 0u);
}

TEST_F(Compositor, RebindNamesTheNewResource) {
  const ResourceSnapshotRef old_texture = texture(0xB0), palette = texture(0xB1);
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &old_texture, 2), 0);
  ASSERT_EQ(upsert(key(2), binding(2), frame(), &palette), 0);
  // New bytes under id 0xB0 give the generation that the rebind will move to.
  const ResourceSnapshotRef fresh = texture(0xB0, 9);  // the same identity, a new generation
  ASSERT_NE(fresh.ref.generation, old_texture.ref.generation);
  // Nothing draws from the palette's replacement: nothing to rebind.
  EXPECT_EQ(od_render_semantic_compositor_rebind_mutated_resource(texture(0xC0), texture(0xC1), nullptr), 0);
  // Neither 0xC0 nor 0xC1 is in the composition. The call still succeeds and is only counted.
  EXPECT_EQ(diag().rebinds_not_applicable, 1u);
  ASSERT_EQ(od_render_semantic_compositor_rebind_mutated_resource(old_texture, fresh, nullptr), 0);
  // Both draws of entry 0 change; the palette draw of entry 1 does not, as the loop over the three
  // draws confirms.
  EXPECT_EQ(diag().draw_references_rebound, 2u);
  for (uint32_t i = 0; i < 3; ++i) {
    SourceCommitDraw d{};
    uint32_t owner = 0;
    ASSERT_EQ(od_render_semantic_compositor_draw_copy(0, i, &d, &owner), 0);
    EXPECT_EQ(d.texture.generation, owner == 0 ? fresh.ref.generation : palette.ref.generation) << i;
  }
  ResourceSnapshotRef listed{};
  uint64_t owners = 0;
  // Index 2 follows the two snapshots listed by the upserts, so the new one has its own place in
  // the list and did not overwrite index 0.
  ASSERT_EQ(od_render_semantic_compositor_resource_copy(0, 2, &listed, &owners), 0);
  EXPECT_EQ(listed.ref.generation, fresh.ref.generation);
  EXPECT_EQ(owners, 1u);
  EXPECT_EQ(use_count(fresh), 1u);
  // The old key listed with another snapshot word than the rebind names: 4,
  // and the composition is poisoned, so the next rebind is 7.
  const ResourceSnapshotRef newer = texture(0xB0, 10);
  // Right identity and generation, wrong digest.
  ResourceSnapshotRef wrong = fresh;
  wrong.digest ^= 2;
  EXPECT_EQ(od_render_semantic_compositor_rebind_mutated_resource(wrong, newer, nullptr), 4);
  EXPECT_EQ(diag().building_poisoned, 1);
  // These arguments would be a proper rebind; only the poisoned state makes it fail.
  EXPECT_EQ(od_render_semantic_compositor_rebind_mutated_resource(fresh, newer, nullptr), 7);
}

TEST_F(Compositor, TransactionRollbackRestoresTheBuildingComposition) {
  const ResourceSnapshotRef a = texture(0xD0), b = texture(0xD1);
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &a, 3), 0);
  ASSERT_EQ(upsert(key(2), binding(2), frame(), &b), 0);
  const uint64_t before = od_render_semantic_compositor_digest(0);
  ASSERT_NE(before, 0u);
  SemanticCompositorTransaction* tx = nullptr;
  ASSERT_EQ(od_render_semantic_compositor_transaction_begin(&tx), 0);
  const ResourceSnapshotRef c = texture(0xD2);
  // Between begin and rollback the composition gains an entry with a new resource, more draws in
  // an old entry and finally the poison, so the rollback has several kinds of change to undo.
  ASSERT_EQ(upsert(key(3), binding(3), frame(), &c, 2), 0);
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &b), 0);  // entry 1 brings more
  EXPECT_EQ(upsert(key(1), binding(9), frame(), &b), 3);  // and is poisoned
  // Without this check the equality after the rollback could hold simply because the digest never
  // moved.
  ASSERT_NE(od_render_semantic_compositor_digest(0), before);
  EXPECT_EQ(od_render_semantic_compositor_transaction_rollback(tx), 1);
  EXPECT_EQ(od_render_semantic_compositor_digest(0), before);
  EXPECT_EQ(diag().building_poisoned, 0);
  // References are restored along with the records: a is held once as before, and c, first listed
  // inside the transaction, is let go.
  EXPECT_EQ(use_count(a), 1u);
  EXPECT_EQ(use_count(c), 0u);
  // A transaction across an invalidation restores nothing.
  ASSERT_EQ(od_render_semantic_compositor_transaction_begin(&tx), 0);
  od_render_semantic_compositor_invalidate_building();
  // The answer tells the two outcomes apart: 1 when the saved state was put back, 0 here because
  // the invalidation ended the composition it belonged to.
  EXPECT_EQ(od_render_semantic_compositor_transaction_rollback(tx), 0);
  EXPECT_EQ(diag().building_open, 0);
  EXPECT_EQ(use_count(a), 0u);
}

// A frame started from the retained composition: the draws of entries that
// have not delivered again stay in front, in their order, of the draws
// delivered since; a removed entry's draws go, and a transaction begun in
// between restores exactly that.
TEST_F(Compositor, ARetainedFrameKeepsTheDrawsOfEntriesThatDidNotDeliver) {
  const ResourceSnapshotRef a = texture(0xE0), b = texture(0xE1);
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &a, 3), 0);
  ASSERT_EQ(upsert(key(2), binding(2), frame(), &b), 0);
  ASSERT_EQ(upsert(key(3), binding(3), frame(), nullptr, 2), 0);
  const SourceFrameDescriptor d = frame();
  uint32_t cls = 0;
  // The boundary hands the six draws (3 + 1 + 2) to the source frame and keeps the composition.
  // The source frame is then emptied so that the next boundary can fill it.
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 0);
  od_render_semantic_compositor_finish_boundary(1);
  od_render_source_frame_reset();

  // The first delivery of entry 2 in this frame replaces its one retained draw with two: 6 - 1 + 2
  // = 7.
  ASSERT_EQ(upsert(key(2), binding(2), frame(), &b, 2), 0);
  EXPECT_EQ(diag().building_draws, 7u) << "three of entry 1, two of entry 3, the two new ones";
  const FragmentKey k3 = key(3);
  const FragmentResourceBinding b3 = binding(3);
  ASSERT_EQ(od_render_semantic_compositor_remove(&k3, &b3, &d), 0);
  EXPECT_EQ(diag().building_draws, 5u);
  SemanticCompositorTransaction* tx = nullptr;
  ASSERT_EQ(od_render_semantic_compositor_transaction_begin(&tx), 0);
  const uint64_t before = od_render_semantic_compositor_digest(0);
  // Entry 1 delivers for the first time in this frame, so its three retained draws give way to
  // one: 5 - 3 + 1 = 3. The rollback has to bring the retained draws back as well.
  ASSERT_EQ(upsert(key(1), binding(1), frame(), &a, 1), 0);
  EXPECT_EQ(diag().building_draws, 3u);
  EXPECT_EQ(od_render_semantic_compositor_transaction_rollback(tx), 1);
  EXPECT_EQ(od_render_semantic_compositor_digest(0), before);

  // Three retained draws of entry 1, then the two delivered by entry 2.
  const uint32_t owners[] = {0, 0, 0, 1, 1};
  for (uint32_t i = 0; i < 5; ++i) {
    SourceCommitDraw out{};
    // Starts at a value no entry here has, so an owner that is not written shows up as a failure.
    uint32_t owner = 9;
    ASSERT_EQ(od_render_semantic_compositor_draw_copy(0, i, &out, &owner), 0) << i;
    EXPECT_EQ(owner, owners[i]) << i;
  }
  SourceCommitDraw out{};
  EXPECT_EQ(od_render_semantic_compositor_draw_copy(0, 5, &out, nullptr), 1);
  ASSERT_EQ(od_render_semantic_compositor_prepare_boundary(&d, &cls), 0);
  SourceFrameSnapshot s{};
  od_render_source_frame_snapshot(&s);
  // The source frame receives retained and newly delivered draws alike, 3 + 2.
  EXPECT_EQ(s.draw_count, 5u);
  od_render_semantic_compositor_finish_boundary(1);
  od_render_source_frame_reset();
  // The composition outlives the boundary, so it still holds its one reference to each texture.
  EXPECT_EQ(use_count(a), 1u);
  EXPECT_EQ(use_count(b), 1u);
}

}  // namespace
