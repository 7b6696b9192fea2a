// Corner correspondence between two recipes: sprites that moved, a corner
// seen twice, a tile anchored through real coverage records, the phase
// offsets, and the radix sort against a stable sort.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "render/native_gpu/motion/native_correspond.h"
#include "render/native_gpu/motion/native_motion_entities.h"

using namespace commit_test;

namespace {

// One pixel in 16.16 fixed point, so a corner at 30 pixels is stored as 30 * 65536 = 1966080.
constexpr int32_t kPx = 65536;

// A recipe of up to 8 draws on a 320 x 240 target, freed with the test.
struct TestRecipe {
  // The recipe points into the other members of this same struct (draws, bindings, registry), so a
  // copied or moved TestRecipe would still refer to the old object. Keep it in place for the whole
  // test.
  NativeRecipe r{};
  std::vector<NativeRecipeDraw> draws = std::vector<NativeRecipeDraw>(8);
  NativeTemporalRegistry registry{};
  NativeTemporalEntry entries[2]{};
  NativeTemporalBindingEntry bindings[2]{};
  TestRecipe() {
    r.references = 1;
    r.width = 320, r.height = 240;
    r.draws = draws.data();
  }
  // The vector is sized up front and never grows, which keeps r.draws and earlier returned
  // references valid. There is no bounds check, so call this at most eight times.
  NativeRecipeDraw& add() { return draws[r.draw_count++]; }
  void bind(const ResourceSnapshotRef& coverage) {
    bindings[r.temporal_count++] = {coverage, 0, {0, 0}};
    r.temporal = bindings;
  }
  // Links one component of the current coverage to the same component of the previous one. The
  // current side comes first in the entry and the previous side second; both are named by
  // identity, generation and digest.
  void chain(const ResourceSnapshotRef& current, const ResourceSnapshotRef& previous, uint64_t component) {
    entries[registry.count++] = {{{current.ref.identity_id, current.ref.generation}, current.digest, {component}},
                                 {{previous.ref.identity_id, previous.ref.generation}, previous.digest, {component}}};
    registry.entries = entries;
    r.registry = &registry;
  }
};

// A 16 x 16 untextured sprite at (x, y) as two triangles (v0 v1 v2), (v2 v1 v3),
// its corners identified by group and quad.
void sprite(NativeRecipeDraw& d, uint64_t id, uint32_t group, uint32_t quad, int32_t x, int32_t y) {
  // Everything is wiped first, so a caller that wants a temporal key, texture state or other field
  // must set it after this call. Zero is a valid index, hence the explicit NATIVE_NO_INDEX values
  // below.
  memset(&d, 0, sizeof d);
  d.motion_index = NATIVE_NO_INDEX;
  d.temporal_index = NATIVE_NO_INDEX;
  GpuSemanticDraw& s = d.semantic;
  s.interpolation_scene = id;
  s.interpolation_id = group;
  s.interpolation_identity_set = 1;
  s.triangle_count = 2;
  // Bit 0 of the corner number picks the right edge and bit 1 the bottom edge: corner 3 lies at (x
  // + 16, y + 16).
  const int32_t cx[4] = {x, x + 16, x, x + 16}, cy[4] = {y, y, y + 16, y + 16};
  // Corners 1 and 2 belong to both triangles, so six vertices carry only four distinct identities.
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = s.triangles[t].v[k];
      const int c = order[t][k];
      v.x = cx[c] * kPx, v.y = cy[c] * kPx;
      v.corner_id = group;
      // The low two bits hold the corner and the rest the quad, so quad 3, corner 2 gives 14 and
      // different quads never share a number.
      v.corner_number = quad << 2 | uint32_t(c);
      v.corner_identity_set = 1;
    }
}

struct Result {
  NativeCorrespondence tables{};
  NativeMotionDiagnostics counters{};
  // The destructor frees the tables even when a failed ASSERT leaves the test early. A copy would
  // free the same tables twice.
  ~Result() { native_correspondence_free(&tables); }
  // A draw maps to a component that may have been merged into another, so the flags are read at
  // the root, not at the draw's own component.
  const NativeComponent& root_of(uint32_t draw) {
    return tables.components[native_component_root(tables.components, tables.draw_component[draw])];
  }
};

using MotionCorrespond = CommitTest;

TEST_F(MotionCorrespond, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TestRecipe& cached, TestRecipe& current)> build;
    std::function<void(Result&)> check;
  };
  const Case cases[] = {
      {"a sprite in both frames at a new position",
       [](TestRecipe& a, TestRecipe& b) {
         sprite(a.add(), 0x51, 7, 3, 10, 10);
         sprite(b.add(), 0x51, 7, 3, 30, 20);
       },
       [](Result& r) {
         // Four runs, not six or eight: shared vertices fold together, and the cached and current
         // copies of a corner fall in the same run.
         EXPECT_EQ(r.counters.corner_runs, 4u);
         EXPECT_EQ(r.counters.usable_pairs, 4u);
         EXPECT_EQ(r.counters.interpolable, 1u);
         EXPECT_EQ(r.counters.moving_pairs, 4u);
         EXPECT_TRUE(native_draw_interpolable(&r.tables, 0));
         // Slots count triangle vertices, two triangles of three, so shared corners appear in two
         // slots and each slot must still find its pair.
         for (uint32_t slot = 0; slot < 6; ++slot) EXPECT_NE(r.tables.corner_pair[slot], NATIVE_NO_INDEX);
       }},
      {"a corner twice in the current frame at different positions",
       [](TestRecipe& a, TestRecipe& b) {
         sprite(a.add(), 0x51, 7, 3, 10, 10);
         sprite(b.add(), 0x51, 7, 3, 30, 20);
         // Same identity as the draw above but one pixel to the right, so each of the four corners
         // has two current positions that disagree.
         sprite(b.add(), 0x51, 7, 3, 31, 20);
       },
       [](Result& r) {
         EXPECT_EQ(r.counters.conflicting, 4u);
         EXPECT_EQ(r.counters.usable_pairs, 0u);
         EXPECT_TRUE(r.root_of(0).changed);
         EXPECT_FALSE(r.root_of(0).interpolable);
         EXPECT_EQ(r.counters.discrete, 1u);
       }},
      {"a corner only in the previous frame pairs nothing; one only in the current misses a side",
       [](TestRecipe& a, TestRecipe& b) {
         // Quad 9 gives corner numbers 36 to 39 and quad 3 gives 12 to 15, so nothing matches. The
         // expected counts stay at four because runs seen only in the cached frame are not
         // counted.
         sprite(a.add(), 0x51, 7, 9, 10, 10);
         sprite(b.add(), 0x51, 7, 3, 30, 20);
       },
       [](Result& r) {
         EXPECT_EQ(r.counters.corner_runs, 4u);
         EXPECT_EQ(r.counters.missing_side, 4u);
         EXPECT_TRUE(r.root_of(0).changed);
       }},
      {"a sprite whose texture coordinates changed is discrete",
       [](TestRecipe& a, TestRecipe& b) {
         sprite(a.add(), 0x51, 7, 3, 10, 10);
         sprite(b.add(), 0x51, 7, 3, 30, 20);
         a.draws[0].semantic.textured = b.draws[0].semantic.textured = 1;
         // Corner 0 is used by this vertex alone, so the change makes the two frames differ
         // without making the current sprite disagree with itself.
         b.draws[0].semantic.triangles[0].v[0].u = 8 * kPx;
       },
       [](Result& r) {
         EXPECT_EQ(r.counters.usable_pairs, 4u);
         EXPECT_EQ(r.counters.discrete, 1u);
         // The corners did move by (20, 10) and still pair, but pairs of a discrete component are
         // not counted as moving.
         EXPECT_EQ(r.counters.moving_pairs, 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecipe cached, current;
    c.build(cached, current);
    Result r;
    ASSERT_EQ(native_motion_correspond(&cached.r, &current.r, 2, &r.tables, &r.counters), 1);
    c.check(r);
  }
}

TEST_F(MotionCorrespond, TwoPhasesOfThreeAreTwoThirdsAndOneThird) {
  TestRecipe cached, current;
  sprite(cached.add(), 0x51, 7, 3, 10, 10);
  sprite(current.add(), 0x51, 7, 3, 30, 25);
  Result r;
  ASSERT_EQ(native_motion_correspond(&cached.r, &current.r, 2, &r.tables, &r.counters), 1);
  ASSERT_EQ(r.tables.phases, 2u);
  for (uint32_t j = 0; j < r.tables.pair_count; ++j) {
    const NativePhaseOffset& p0 = r.tables.offsets[j];
    // Offsets are stored phase by phase: pair j of phase p is at p * pair_count + j. With four
    // pairs, pair 1 of phase 1 is entry 5.
    const NativePhaseOffset& p1 = r.tables.offsets[r.tables.pair_count + j];
    // Offsets lead from the current position back to the cached one: 10 - 30 = -20 pixels. The
    // earlier phase keeps two thirds of that, -873813 after rounding, and the later one a third,
    // -436907.
    EXPECT_EQ(p0.dx, std::llround(-20.0 * kPx * 2 / 3));
    EXPECT_EQ(p0.dy, std::llround(-15.0 * kPx * 2 / 3));
    EXPECT_EQ(p1.dx, std::llround(-20.0 * kPx / 3));
    EXPECT_EQ(p1.dy, std::llround(-15.0 * kPx / 3));
    EXPECT_EQ(p0.depth, 0);
  }
}

// Anchors at the tile's corners: the current coverage's at (x, y), the
// previous one's at (x - 8, y).
ResourceSnapshotRef tile_coverage(uint64_t sequence, uint64_t cycle, int32_t x, int32_t y, uint64_t component) {
  const SourceCommitIdentity id = identity(sequence, cycle);
  const TemporalCoverageComponent comp{component, 1, 0x51, 7, 0};
  TemporalCoverageAnchor anchors[4]{};
  const int32_t cx[4] = {x, x + 16, x, x + 16}, cy[4] = {y, y, y + 16, y + 16};
  for (uint32_t c = 0; c < 4; ++c) {
    TemporalCoverageAnchor& a = anchors[c];
    a.component_id = component;
    a.key = 7;
    // Key and sub_key repeat the corner_id and corner_number that sprite() writes for group 7,
    // quad 3. The anchors match the drawn corners only while both encodings agree.
    a.sub_key = 3u << 2 | c;
    a.position[0] = cx[c] * kPx, a.position[1] = cy[c] * kPx;
    a.position_valid = 1;
    a.weight = 1;
    a.present = 1;
  }
  ResourceSnapshotRef r{};
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
  EXPECT_TRUE(od_render_temporal_coverage_create(&id, sequence, 1, &comp, 1, anchors, 4, &r));
  return r;
}

TEST_F(MotionCorrespond, CurrentOnlyTileCornersAnchorThroughBothCoverages) {
  const uint64_t k = 0xC5;
  const ResourceSnapshotRef before = tile_coverage(1, kCycle, 22, 40, k);
  const ResourceSnapshotRef now = tile_coverage(2, kCycle + 10, 30, 40, k);
  TestRecipe cached, current;
  // The cached recipe gets a coverage but no draws, so the previous corner positions can come only
  // from the anchors.
  cached.bind(before);
  current.bind(now);
  current.chain(now, before, k);
  NativeRecipeDraw& d = current.add();
  sprite(d, 0x51, 7, 3, 30, 40);
  d.temporal_key = k;
  // Index 0 is the binding that current.bind() added.
  d.temporal_index = 0;
  Result r;
  ASSERT_EQ(native_motion_correspond(&cached.r, &current.r, 1, &r.tables, &r.counters), 1);
  EXPECT_EQ(r.counters.usable_pairs, 4u);
  for (uint32_t j = 0; j < r.tables.pair_count; ++j) {
    EXPECT_TRUE(r.tables.pairs[j].anchored);
    // The previous anchors start at x = 22 and the current ones at 30, hence -8 pixels.
    EXPECT_EQ(r.tables.pairs[j].cached.x - r.tables.pairs[j].current.x, -8 * kPx);
  }
  EXPECT_TRUE(native_draw_interpolable(&r.tables, 0));
  EXPECT_EQ(r.counters.moving_pairs, 4u);

  // A previous coverage that lacks the corners leaves them unusable.
  TestRecipe bare;
  const ResourceSnapshotRef empty = coverage(3, kCycle - 10);
  bare.bind(empty);
  Result none;
  // Entry 0 is overwritten in place, since chain() would append a second entry and leave the link
  // to the earlier coverage standing.
  current.entries[0].previous = {{empty.ref.identity_id, empty.ref.generation}, empty.digest, {k}};
  ASSERT_EQ(native_motion_correspond(&bare.r, &current.r, 1, &none.tables, &none.counters), 1);
  EXPECT_EQ(none.counters.usable_pairs, 0u);
  EXPECT_FALSE(native_draw_interpolable(&none.tables, 0));
}

// Seeded records of three shapes: keys differing in more than eight bytes
// (several packed groups), in a few low bytes (one group, the bench's
// shape), and all equal (no pass: the order stays).
TEST(MotionCornerSort, EqualsAStableSortByTheSameKeys) {
  struct Case {
    const char* name;
    uint32_t count;
    std::function<void(std::mt19937_64&, NativeCornerRecord&)> fill;
  };
  const Case cases[] = {
      {"mixed",
       5000,
       [](std::mt19937_64& rng, NativeCornerRecord& c) {
         // About one key in seven is fully random; the rest take one of five values, so many
         // records tie on the key and the later fields decide.
         c.key = rng() % 7 == 0 ? rng() : 0x1234'0000'0000ull + rng() % 5;
         c.coverage_id = uint32_t(rng() % 3);
         c.temporal_key = rng() % 4 == 0 ? rng() % 3 : 0;
         c.group = uint32_t(rng() % 300);
         c.corner_id = uint32_t(rng() % 9);
       }},
      {"low bytes",
       20000,
       [](std::mt19937_64& rng, NativeCornerRecord& c) {
         // The key varies in its two low bytes (0x5100 to 0x5AC3) and corner_id in two more, so at
         // most four bytes differ.
         c.key = 0x5100 + rng() % 2500, c.group = 7, c.corner_id = uint32_t(rng() % 10000);
       }},
      {"equal", 300, [](std::mt19937_64&, NativeCornerRecord& c) { c.key = 9, c.group = 7, c.corner_id = 1; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::mt19937_64 rng(58);
    std::vector<NativeCornerRecord> recs(k.count);
    for (uint32_t i = 0; i < recs.size(); ++i) {
      NativeCornerRecord& c = recs[i];
      // Fields that a case does not fill must be equal in all records, or they would affect the
      // order.
      memset(&c, 0, sizeof c);
      k.fill(rng, c);
      c.draw = i;  // the original order
      c.side = uint8_t(i >= recs.size() / 2);
    }
    std::vector<NativeCornerRecord*> ptrs, scratch(recs.size());
    for (NativeCornerRecord& c : recs) ptrs.push_back(&c);
    // Shuffling separates the input order from the address and draw order, so ties must keep the
    // shuffled order to pass.
    std::shuffle(ptrs.begin(), ptrs.end(), rng);
    std::vector<NativeCornerRecord*> expected = ptrs;
    // The field order here is the sort's contract: key, coverage_id, temporal_key, group,
    // corner_id. Draw and side are left out, so records differing only there count as equal.
    std::stable_sort(expected.begin(), expected.end(), [](const NativeCornerRecord* a, const NativeCornerRecord* b) {
      if (a->key != b->key) return a->key < b->key;
      if (a->coverage_id != b->coverage_id) return a->coverage_id < b->coverage_id;
      if (a->temporal_key != b->temporal_key) return a->temporal_key < b->temporal_key;
      if (a->group != b->group) return a->group < b->group;
      return a->corner_id < b->corner_id;
    });
    // The result must end up in ptrs however many passes run; scratch needs the same length.
    native_corner_radix_sort(ptrs.data(), scratch.data(), uint32_t(ptrs.size()));
    // Pointers are compared, not keys, so swapping two records with equal keys fails the test.
    EXPECT_TRUE(ptrs == expected);
  }
}

}  // namespace
