// The command draw cache and command resolution: which ids are valid, how
// the cache grows and recycles, and what a guest command resolves to when a
// producer registered nothing, a matching draw, or a stale one.
#include <cstring>

#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "submission_fixture.h"

using namespace submission_test;

namespace {

SubmissionDiagnostics counters() {
  SubmissionDiagnostics d{};
  od_render_submission_diagnostics(&d);
  return d;
}

// Two separate ranges are accepted: up to 0x1FFFFC, and from 0x800000 to 0xBFFFFF. The last case
// has the valid value 0x800000 in its low 32 bits, so the check has to look at the whole 64-bit
// id; cutting it to 32 bits first would let it through.
TEST(SubmissionIds, Ranges) {
  const struct {
    uint64_t id;
    bool valid;
  } cases[] = {{0, true},          {0x1FFFFC, true},  {0x1FFFFD, false}, {0x7FFFFC, false},
               {0x800000, true},   {0xBFFFFF, true},  {0xC00000, false}, {0x100800000ull, false}};
  for (const auto& c : cases) EXPECT_EQ(od_render_submission_command_id_valid(c.id), c.valid) << std::hex << c.id;
}

// Slots are numbered per word. The guest range ends at 0x1FFFFC / 4 = 0x7FFFF and the range from
// 0x800000 carries on at 0x80000, so one index table serves both, ending at slot 0x17FFFF.
// Canonical ids lose the 0x80000000 bit but keep 0x800000, which tells the two ranges apart.
TEST(SubmissionIds, SlotsOfGuestAndNativeIdsDoNotCollide) {
  using od_render_submission::lookup_slot;
  EXPECT_EQ(lookup_slot(0x1FFFFC), 0x7FFFFu);
  EXPECT_EQ(lookup_slot(0x800000), 0x80000u);
  EXPECT_EQ(lookup_slot(0xBFFFFC), 0x17FFFFu);
  EXPECT_EQ(od_render_submission::canonical_id(0x80012344u), 0x12344u);
  EXPECT_EQ(od_render_submission::canonical_id(0x80800004u), 0x800004u);
}

// Capacity starts at 8192 and doubles, except that doubling 0x100000 would pass the ceiling and is
// cut to 0x180000. That ceiling equals the number of lookup slots, and a result of 0 at the
// ceiling means there is nothing left to grow to.
TEST(SubmissionCache, CapacityGrowsToTheMaximumThenStops) {
  using od_render_submission::next_capacity;
  const struct {
    uint32_t from, to;
  } cases[] = {{0, 8192}, {8192, 16384}, {0x80000, 0x100000}, {0xC0000, 0x180000}, {0x100000, 0x180000},
               {0x180000, 0}};
  for (const auto& c : cases) EXPECT_EQ(next_capacity(c.from), c.to) << std::hex << c.from;
}

using SubmissionCacheTest = SubmissionTest;

TEST_F(SubmissionCacheTest, RegistrationNeedsServicesAndAToken) {
  const GpuSemanticDraw d = quad_draw(0, 0, 8);
  // A zero token means the draw has no identity. The submission has to refuse it, since a later
  // resolution compares the stored token with the scene generation.
  fake().token = 0;
  EXPECT_FALSE(od_render_submission_command_draw_register(&d, 0x1000, 0, nullptr));
  fake().token = 7;
  od_render_submission_configure(nullptr);
  EXPECT_FALSE(od_render_submission_command_draw_register(&d, 0x1000, 0, nullptr));
  // Reinstalling also puts the fake back to its defaults, so the token is 7 again from here on
  // whatever was set above.
  install_fake_services();
  EXPECT_TRUE(od_render_submission_command_draw_register(&d, 0x80001000u, 3, nullptr));
  GpuSemanticDraw found;
  EXPECT_TRUE(od_render_submission_command_draw_find(0x1000, &found, nullptr));  // KSEG0 masked
  // The whole struct is compared, padding included, so the cache has to hand back an exact byte
  // copy.
  EXPECT_EQ(std::memcmp(&found, &d, sizeof d), 0);
}

// Every registration carries token 7, so no entry belongs to another scene and none may be
// recycled. The loop makes 8193 registrations, one more than the first capacity, which forces a
// single doubling to 16384.
TEST_F(SubmissionCacheTest, FullCacheOfLiveEntriesGrows) {
  const GpuSemanticDraw d = quad_draw(0, 0, 8);
  for (uint32_t i = 0; i <= 8192; ++i) ASSERT_TRUE(od_render_submission_command_draw_register(&d, 4 * i, i, nullptr));
  EXPECT_EQ(od_render_submission_command_draw_count(), 8193u);
  EXPECT_EQ(od_render_submission::state().entries.size(), 16384u);
  // The first id has to survive the growth: enlarging the storage must keep the older entries
  // reachable through the index.
  EXPECT_TRUE(od_render_submission_command_draw_find(0, nullptr, nullptr));
}

// A full cache prefers taking over an entry from another scene to growing. The cache is filled
// under token 7, then one more draw is registered under token 8.
TEST_F(SubmissionCacheTest, FullCacheRecyclesEntriesOfAnotherScene) {
  const GpuSemanticDraw d = quad_draw(0, 0, 8);
  // One registration comes before the capacity is read because the cache may have no storage until
  // then; the loop below fills the rest.
  ASSERT_TRUE(od_render_submission_command_draw_register(&d, 0, 0, nullptr));
  const uint32_t capacity = uint32_t(od_render_submission::state().entries.size());  // kept across resets
  for (uint32_t i = 1; i < capacity; ++i) ASSERT_TRUE(od_render_submission_command_draw_register(&d, 4 * i, i, nullptr));
  fake().token = 8;  // the next scene
  ASSERT_TRUE(od_render_submission_command_draw_register(&d, 0x800000, 1, nullptr));
  // Count and size both stay put: the newcomer replaced an entry instead of being added.
  EXPECT_EQ(od_render_submission_command_draw_count(), capacity);
  EXPECT_EQ(od_render_submission::state().entries.size(), capacity);
  EXPECT_TRUE(od_render_submission_command_draw_find(0x800000, nullptr, nullptr));
  EXPECT_FALSE(od_render_submission_command_draw_find(0, nullptr, nullptr));  // the entry it took over
  // Only one entry is given up per registration. Id 4 is still found although its token is 7 and
  // the current one is 8, so finding a draw does not check the scene; resolving does.
  EXPECT_TRUE(od_render_submission_command_draw_find(4, nullptr, nullptr));
}

TEST_F(SubmissionCacheTest, UnregisteredCommandResolvesToTheGuestDraw) {
  const GpuSemanticDraw g = quad_draw(10, 10, 16);
  const NativeWorkDescription desc = description(7);
  ResolvedCommand r;
  // With nothing registered, the call still succeeds: the guest's own draw comes back, and the
  // canonical id 0x12344 stands in for the primitive index. It is counted as a miss, not as a
  // failure.
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x80012344u, &g, &r));
  EXPECT_EQ(std::memcmp(&r.draw, &g, sizeof g), 0);
  EXPECT_EQ(r.command_id, 0x12344u);
  EXPECT_EQ(r.primitive_index, 0x12344u);
  EXPECT_EQ(r.native, 0);
  EXPECT_EQ(counters().resolve_misses, 1u);

  // A scene generation of 0 is no scene at all, so resolution fails here even though a usable
  // guest draw was passed.
  const NativeWorkDescription none = description(0);
  EXPECT_FALSE(od_render_submission_resolve_command(&none, 0x80012344u, &g, &r));
}

// The two draws agree in corner positions and shape but differ in a projective corner, a colour
// and clut_y. The match must ignore those differences, then build the result from both sides:
// projective data from the registered draw, colour and clut_y from the guest.
TEST_F(SubmissionCacheTest, MatchingDrawStandsInWithTheGuestsCornersAndHeader) {
  GpuSemanticDraw native = quad_draw(10, 10, 16);
  native.triangles[0].v[0].projective = 1;  // the producer's precise corner
  native.triangles[0].v[0].projective_payload[0] = 0x0A8000;
  ASSERT_TRUE(od_render_submission_command_draw_register(&native, 0x12344, 5, nullptr));
  GpuSemanticDraw g = quad_draw(10, 10, 16);
  g.triangles[1].v[2].r = 200;  // the guest's colour wins
  g.clut_y = 481;
  const NativeWorkDescription desc = description(7);
  ResolvedCommand r;
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x80012344u, &g, &r));
  EXPECT_EQ(r.native, 1);
  EXPECT_EQ(r.primitive_index, 5u);
  EXPECT_EQ(r.draw.triangles[0].v[0].projective, 1);
  EXPECT_EQ(r.draw.triangles[1].v[2].r, 200);
  EXPECT_EQ(r.draw.clut_y, 481);
  const SubmissionDiagnostics c = counters();
  EXPECT_EQ(c.resolved, 1u);
  // The result is not byte for byte the guest's draw, because its first corner is now projective,
  // and the resolution is counted as changed.
  EXPECT_EQ(c.changed_resolutions, 1u);
}

// The id and the draw match exactly, but the entry was registered under token 7 and the
// description asks for generation 8. The stale entry is passed over and the guest draw is used, so
// the call still returns true.
TEST_F(SubmissionCacheTest, DrawOfAnotherSceneIsAMiss) {
  const GpuSemanticDraw g = quad_draw(10, 10, 16);
  ASSERT_TRUE(od_render_submission_command_draw_register(&g, 0x12344, 5, nullptr));
  const NativeWorkDescription desc = description(8);
  ResolvedCommand r;
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x12344, &g, &r));
  EXPECT_EQ(r.native, 0);
  EXPECT_EQ(counters().resolve_misses, 1u);
}

TEST_F(SubmissionCacheTest, MovedDrawIsAMismatchUnlessRetired) {
  const GpuSemanticDraw registered = quad_draw(10, 10, 16);
  ASSERT_TRUE(od_render_submission_command_draw_register(&registered, 0x12344, 5, nullptr));
  const GpuSemanticDraw moved = quad_draw(11, 10, 16);
  const NativeWorkDescription desc = description(7);
  ResolvedCommand r;
  // Same id and same scene, but x is 11 instead of 10. For a live entry this is a hard failure,
  // unlike a miss, which would return the guest draw.
  EXPECT_FALSE(od_render_submission_resolve_command(&desc, 0x12344, &moved, &r));
  SubmissionDiagnostics c = counters();
  EXPECT_EQ(c.signature_mismatches, 1u);
  EXPECT_EQ(c.last_mismatched_id, 0x12344u);

  // A native-work resolution consumes (retires) the entry; a later mismatch
  // then falls back to the guest draw.
  od_render_submission_set_native_work_mode(true);
  // In native work mode the same mismatch does not fail; it yields the guest draw and leaves the
  // entry retired.
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x12344, &moved, &r));
  EXPECT_EQ(r.native, 0);
  od_render_submission_set_native_work_mode(false);
  // This repeats the call that failed at the top of the test, in the same mode. Only the retired
  // entry makes it succeed now.
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x12344, &moved, &r));
  EXPECT_EQ(std::memcmp(&r.draw, &moved, sizeof moved), 0);
}

// Two kinds of inequality are told apart. A moved corner is just unequal, while draws that differ
// in shading, texturing, triangle count or kind are also counted as comparison failures. A colour
// difference leaves the signatures equal.
TEST_F(SubmissionCacheTest, SignatureComparison) {
  const GpuSemanticDraw base = quad_draw(0, 0, 8);
  const struct {
    const char* name;
    void (*change)(GpuSemanticDraw&);
    bool equal;
    uint64_t failures;
  } cases[] = {
      {"same", [](GpuSemanticDraw&) {}, true, 0},
      {"colour only", [](GpuSemanticDraw& d) { d.triangles[0].v[1].g ^= 1; }, true, 0},
      {"corner moved", [](GpuSemanticDraw& d) { d.triangles[1].v[2].y += 1; }, false, 0},
      {"shading", [](GpuSemanticDraw& d) { d.gouraud = 1; }, false, 1},
      {"texturing", [](GpuSemanticDraw& d) { d.textured ^= 1; }, false, 1},
      {"one triangle", [](GpuSemanticDraw& d) { d.triangle_count = 1; }, false, 1},
      {"a line", [](GpuSemanticDraw& d) { d.kind = GPU_SEMANTIC_LINE; }, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset zeroes the counters, so each case is judged alone; otherwise the fourth failing
    // case would read 4 instead of 1.
    od_render_submission_reset();
    GpuSemanticDraw g = base;
    c.change(g);
    EXPECT_EQ(od_render_submission_guest_signature_equal(&base, &g), c.equal);
    EXPECT_EQ(counters().signature_comparison_failures, c.failures);
  }
}

TEST_F(SubmissionCacheTest, TemporalBindingNeedsHeldCoverage) {
  const GpuSemanticDraw d = quad_draw(0, 0, 8);
  ASSERT_TRUE(od_render_submission_command_draw_register(&d, 0x2000, 0, nullptr));
  CoverageBinding b;
  EXPECT_FALSE(od_render_submission_temporal_binding(&d, 0x2000, &b));
  EXPECT_FALSE(od_render_submission_temporal_binding(&d, 0x2001, &b));
}

// Staging again by stamp gives the entry that staging the same draw anew
// gives (identity asked again, consumption and coverage cleared, a new
// place in the registration order), and only while the entry is still the
// stamped registration.
TEST_F(SubmissionCacheTest, RestageByStampIsStagingTheSameDrawAgain) {
  using od_render_submission::state;
  const GpuSemanticDraw a = quad_draw(10, 10, 16), b = quad_draw(20, 10, 16);
  od_render_submission_set_native_work_mode(true);
  // The same draw goes in under two ids so that one can be restaged by stamp and the other staged
  // in full, and the two entries compared field by field.
  ASSERT_EQ(od_render_submission_native_work_stage(0x12344, &a), OD_RENDER_STAGE_OK);
  ASSERT_EQ(od_render_submission_native_work_stage(0x20000, &a), OD_RENDER_STAGE_OK);
  uint64_t stamp = od_render_submission_command_draw_stamp(0x12344);
  ASSERT_NE(stamp, 0u);
  EXPECT_NE(stamp, od_render_submission_command_draw_stamp(0x20000));
  // Both consumed by a native-work resolution; the identity moves on.
  const NativeWorkDescription desc = description(7);
  ResolvedCommand r;
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x12344, &a, &r));
  ASSERT_TRUE(od_render_submission_resolve_command(&desc, 0x20000, &a, &r));
  // Both entries now hold token 7, so finding 9 in them afterwards proves that the identity was
  // asked again and not carried over.
  fake().token = 9;
  const uint64_t first = stamp;
  // Restaging goes first and staging second; the sequence check below relies on that order. The
  // new stamp is written back through the pointer, so the caller can restage again with it.
  ASSERT_TRUE(od_render_submission_native_work_restage(0x12344, &stamp));
  ASSERT_EQ(od_render_submission_native_work_stage(0x20000, &a), OD_RENDER_STAGE_OK);
  EXPECT_NE(stamp, first);
  EXPECT_EQ(stamp, od_render_submission_command_draw_stamp(0x12344));
  const auto& entries = state().entries;
  // The index maps a lookup slot to a position in the entries, so an id is followed in two steps.
  const od_render_submission::CommandDrawEntry& again = entries[state().index[od_render_submission::lookup_slot(0x12344)]];
  const od_render_submission::CommandDrawEntry& anew = entries[state().index[od_render_submission::lookup_slot(0x20000)]];
  EXPECT_EQ(std::memcmp(&od_render_submission::draw_of(again), &od_render_submission::draw_of(anew), sizeof a), 0);
  EXPECT_EQ(again.token, 9u);
  EXPECT_EQ(again.retired, anew.retired);
  EXPECT_EQ(again.retired, 0);
  EXPECT_EQ(again.valid, 1);
  EXPECT_EQ(again.has_binding, anew.has_binding);
  EXPECT_EQ(again.primitive_index, 0x12344u);
  EXPECT_EQ(again.command_id, 0x12344u);
  // Restaging uses up exactly one sequence number, as full staging does, so the neighbour staged
  // right after it has the next one.
  EXPECT_EQ(again.sequence + 1, anew.sequence);

  const struct {
    const char* name;
    void (*between)(const GpuSemanticDraw& other);
  } refusals[] = {
      {"another draw staged there", [](const GpuSemanticDraw& other) {
         ASSERT_EQ(od_render_submission_native_work_stage(0x12344, &other), OD_RENDER_STAGE_OK);
       }},
      {"the cache reset and the same draw staged again", [](const GpuSemanticDraw&) {
         // Id and draw bytes are the same as before the reset, yet the held stamp must not fit the
         // new entry. Stamps therefore may not start over and repeat when the cache is reset.
         od_render_submission_reset();
         const GpuSemanticDraw same = quad_draw(10, 10, 16);
         ASSERT_EQ(od_render_submission_native_work_stage(0x12344, &same), OD_RENDER_STAGE_OK);
       }},
      {"outside native work", [](const GpuSemanticDraw&) { od_render_submission_set_native_work_mode(false); }},
      {"no identity", [](const GpuSemanticDraw&) { fake().token = 0; }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // Mode and token are set again for each case because the last two cases leave native work off
    // and the token at 0.
    od_render_submission_set_native_work_mode(true);
    fake().token = 9;
    ASSERT_EQ(od_render_submission_native_work_stage(0x12344, &a), OD_RENDER_STAGE_OK);
    uint64_t held = od_render_submission_command_draw_stamp(0x12344);
    c.between(b);
    // Stamp and sequence are read after the change, so the checks below cover the refused restage
    // alone: it may neither touch the entry nor use up a number.
    const uint64_t live = od_render_submission_command_draw_stamp(0x12344);
    const uint64_t sequence = state().sequence;
    EXPECT_FALSE(od_render_submission_native_work_restage(0x12344, &held));
    EXPECT_EQ(od_render_submission_command_draw_stamp(0x12344), live);
    EXPECT_EQ(state().sequence, sequence);
  }
  od_render_submission_set_native_work_mode(false);
}

}  // namespace
