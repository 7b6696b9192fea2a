// The composition's invalidation fan-out: counters, how much of the native
// frame each event throws away, and the hand-off to every registered
// handler (recording doubles in place of the handlers and of the fragment
// runtime's and native target's resets).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/registry_doubles.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resource_watch.h"

namespace {
int g_full = 0;      // fragment runtime invalidations
int g_building = 0;  // source-frame-only invalidations
int g_target_resets = 0;
// What the composition reads as the authority's status. A test edits it before sending an event,
// and SetUp puts back mode 2 and scene serial 9.
od_render_authority_status g_status{};
void status_double(od_render_authority_status* out) { *out = g_status; }
}  // namespace

extern "C" {
// With the linker's wrap option, calls to the reset land here in place of the real one, so an
// event changes only these counters. C linkage keeps the names as the linker expects them.
void __wrap_od_render_fragment_runtime_invalidate(void) { ++g_full; }
void __wrap_od_render_fragment_runtime_invalidate_building(void) { ++g_building; }
void __wrap_od_render_native_target_reset(void) { ++g_target_resets; }
}

namespace {

// Each test starts with invalidation configured, its counters at zero and a status source
// installed, and leaves the composition forgotten again.
class InvalidationFanout : public ::testing::Test {
 protected:
  void SetUp() override {
    od_render_runtime_composition_forget();
    ASSERT_TRUE(od_render_runtime_composition_configure_invalidation());
    od_render_runtime_composition_invalidation_counts_reset();
    g_status = {};
    g_status.mode = 2;
    g_status.scene_serial = 9;
    CompositionState& s = composition_state();
    // Both lines are needed for the status to reach the fan-out: with `configured` false the
    // handlers get a zeroed status even though a source is installed.
    s.authority.status = status_double;
    s.configured = true;
    od_render_submission_set_native_work_mode(false);
    // Last, so that resets made by the set-up steps themselves are not counted against the test.
    clear();
  }
  void TearDown() override {
    // A test may end with native work mode on, as the null event test does, and the mode is not
    // part of this fixture.
    od_render_submission_set_native_work_mode(false);
    od_render_runtime_composition_forget();
  }
  // Empties only the doubles' records. The composition's own counters have a separate reset, which
  // a test must call as well when it wants them at zero.
  static void clear() {
    g_full = g_building = g_target_resets = 0;
    registry_doubles::calls.clear();
  }
  // Counters of kinds 0 to 6. The null pointer with room 0 leaves the flag counters out of the
  // copy.
  static std::array<uint64_t, 7> kinds() {
    std::array<uint64_t, 7> out{};
    od_render_runtime_composition_invalidation_counts(out.data(), 7, nullptr, 0);
    return out;
  }
  static std::array<uint64_t, 12> flags() {
    std::array<uint64_t, 12> out{};
    od_render_runtime_composition_invalidation_counts(nullptr, 0, out.data(), 12);
    return out;
  }
};

// Builds an event for a four-byte write at a fixed address. `set_flags` holds indices of flag
// bytes to set, not their values; they are not range checked, so they must fit the event's flag
// array.
od_render_invalidation_event event_of(uint32_t kind, uint32_t mask, std::vector<int> set_flags) {
  od_render_invalidation_event e{kind, 0x80010000u, 4, mask, {}};
  for (int f : set_flags) e.flags[f] = 1;
  return e;
}

// Each row is one event with the resets it must cause. Movie ownership works both ways: kinds 3
// and 5 grow from a building to a full invalidation, while kinds 2 and 4 drop to none. The native
// target is reset only for kinds 0 and 6.
TEST_F(InvalidationFanout, KindsFlagsModesAndMovieOwner) {
  struct Case {
    uint32_t kind;
    uint32_t mask;
    std::vector<int> flags;
    bool native_work;
    bool movie_owner;
    int full, building, target_resets;
  };
  const Case cases[] = {
      // outside native work mode
      {0, 0, {}, false, false, 1, 0, 1},
      {1, 0, {}, false, false, 1, 0, 0},
      {2, 0x80, {}, false, false, 0, 1, 0},     // classified by its mask word
      {2, 0, {9}, false, false, 0, 1, 0},       // or by a flag byte 0 to 9
      {2, 0, {}, false, false, 0, 0, 0},        // unclassified
      {2, 0, {10, 11}, false, false, 0, 0, 0},  // bytes 10 and 11 claim nothing
      {3, 0, {}, false, false, 0, 1, 0},
      {4, 0, {}, false, false, 0, 1, 0},
      {5, 0, {}, false, false, 0, 1, 0},
      {6, 0, {}, false, false, 1, 0, 1},
      {7, 0, {3}, false, false, 1, 0, 0},
      // the movie owns the frame
      {2, 0x80, {0}, false, true, 0, 0, 0},
      {4, 0, {}, false, true, 0, 0, 0},
      {3, 0, {}, false, true, 1, 0, 0},
      {5, 0, {}, false, true, 1, 0, 0},
      {1, 0, {}, false, true, 1, 0, 0},
      // native work mode: only kinds 0, 1 and 6, and never a partial one
      {0, 0, {}, true, false, 1, 0, 1},
      {1, 0, {}, true, true, 1, 0, 0},
      {2, 0x80, {0}, true, false, 0, 0, 0},
      {3, 0, {}, true, false, 0, 0, 0},
      {5, 0, {}, true, false, 0, 0, 0},
      {6, 0, {}, true, false, 1, 0, 1},
      {7, 0, {}, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " mask " << c.mask << " native " << c.native_work
                                      << " movie " << c.movie_owner);
    // Reset for each row, so the expected arrays below need to hold this row's single event only.
    od_render_runtime_composition_invalidation_counts_reset();
    od_render_submission_set_native_work_mode(c.native_work);
    g_status.movie_owner_active = c.movie_owner;
    clear();
    const od_render_invalidation_event e = event_of(c.kind, c.mask, c.flags);
    od_render_runtime_composition_handle_invalidation(&e);
    EXPECT_EQ(g_full, c.full);
    EXPECT_EQ(g_building, c.building);
    EXPECT_EQ(g_target_resets, c.target_resets);
    // For the row with kind 7 and flag byte 3, all seven kind counters stay 0 while flag counter 3
    // becomes 1.
    std::array<uint64_t, 7> want_kinds{};
    if (c.kind < 7) want_kinds[c.kind] = 1;  // a kind above 6 is not counted
    EXPECT_EQ(kinds(), want_kinds);
    std::array<uint64_t, 12> want_flags{};
    for (int f : c.flags) want_flags[f] = 1;  // but its flag bytes are
    EXPECT_EQ(flags(), want_flags);
    // The hand-off does not depend on the outcome: all 26 handlers run even on rows where nothing
    // is invalidated.
    EXPECT_EQ(registry_doubles::calls.size(), 26u);
    // The handlers see the status only outside native work mode.
    EXPECT_EQ(registry_doubles::last_fanout.status.scene_serial, c.native_work ? 0u : 9u);
    // The service pointers are filled in both modes, also when the status beside them is zeroed.
    EXPECT_NE(registry_doubles::last_fanout.field_sprite_services, nullptr);
    EXPECT_NE(registry_doubles::last_fanout.model_services, nullptr);
    EXPECT_NE(registry_doubles::last_fanout.model_services_second, nullptr);
  }
}

TEST_F(InvalidationFanout, EveryHandlerSeesEveryEventInRegistryOrder) {
  std::vector<int> once(26);
  for (int i = 0; i < 26; ++i) once[i] = i;
  // Grows by 0 to 25 for each of eight events, 208 entries in the end, so the comparison covers
  // the order within an event and that no handler runs late, after the next event has started.
  std::vector<int> want;
  // Kind 7 is included: it has no counter, but the handlers still get it.
  for (uint32_t kind = 0; kind < 8; ++kind) {
    const od_render_invalidation_event e = event_of(kind, 0, {});
    od_render_runtime_composition_handle_invalidation(&e);
    want.insert(want.end(), once.begin(), once.end());
  }
  EXPECT_EQ(registry_doubles::calls, want);
}

TEST_F(InvalidationFanout, NullEventInvalidatesOutsideNativeWorkAndCountsNothing) {
  od_render_runtime_composition_handle_invalidation(nullptr);
  EXPECT_EQ(g_full, 1);
  od_render_submission_set_native_work_mode(true);
  od_render_runtime_composition_handle_invalidation(nullptr);
  // The counter was not cleared in between, so a value still at 1 means the second null event
  // added nothing in native work mode.
  EXPECT_EQ(g_full, 1);
  EXPECT_EQ(kinds(), (std::array<uint64_t, 7>{}));
  EXPECT_TRUE(registry_doubles::calls.empty());
}

TEST_F(InvalidationFanout, UnconfiguredHandsZeroStatus) {
  // The status source stays installed and its scene serial is still 9, so the zero seen below
  // shows that the source's answer was not used.
  composition_state().configured = false;
  g_status.movie_owner_active = 1;  // unread: a kind-4 event then invalidates the building frame
  const od_render_invalidation_event e = event_of(4, 0, {});
  od_render_runtime_composition_handle_invalidation(&e);
  EXPECT_EQ(g_building, 1);
  EXPECT_EQ(registry_doubles::last_fanout.status.scene_serial, 0u);
}

TEST_F(InvalidationFanout, CountsCopyAtMostTheirRoomAndResetZeroes) {
  // Three events of kind 6 with flag bytes 0 and 11 set bring kind counter 6 and flag counters 0
  // and 11 to 3.
  for (int i = 0; i < 3; ++i) {
    const od_render_invalidation_event e = event_of(6, 0, {0, 11});
    od_render_runtime_composition_handle_invalidation(&e);
  }
  // Two entries longer than the seven kind counters. The filler 77 shows that the copy stops at
  // the seventh even when the caller offers more room.
  std::array<uint64_t, 9> kind_out;
  kind_out.fill(77);
  std::array<uint64_t, 2> flag_out{55, 55};
  od_render_runtime_composition_invalidation_counts(kind_out.data(), 9, flag_out.data(), 0);
  EXPECT_EQ(kind_out, (std::array<uint64_t, 9>{0, 0, 0, 0, 0, 0, 3, 77, 77}));
  EXPECT_EQ(flag_out, (std::array<uint64_t, 2>{55, 55}));  // no room: nothing copied
  // Room for one: entry 0 takes the count 3 and entry 1 keeps its filler 55.
  od_render_runtime_composition_invalidation_counts(nullptr, 0, flag_out.data(), 1);
  EXPECT_EQ(flag_out[0], 3u);
  EXPECT_EQ(flag_out[1], 55u);
  // The composition's general reset must zero these counters too, without the separate counter
  // reset that SetUp uses.
  od_render_runtime_composition_reset();
  EXPECT_EQ(kinds(), (std::array<uint64_t, 7>{}));
  EXPECT_EQ(flags(), (std::array<uint64_t, 12>{}));
}

TEST_F(InvalidationFanout, CodeWriteClassificationTakesTheResourceWatch) {
  // A classification source that reports the facade's fourth flag as byte 5
  // would; the classifier's own mapping decides, so compare with and
  // without a fresh watched word under the write.
  od_render_resource_watch_reset();
  MutationClassification plain{}, watched{};
  // Taken while the watch is empty, with the same address and length as the later call, so the
  // watched word is the only difference between the two results.
  od_render_runtime_composition_classify_code_write(0x80020000u, 4, nullptr, &plain);
  od_render_resource_watch_add(0x80020000u, 4);
  EXPECT_TRUE(od_render_runtime_composition_resource_write_may_overlap(0x80020000u, 4, 0));
  EXPECT_TRUE(od_render_runtime_composition_resource_write_needs_invalidation(0x80020000u, 4));
  od_render_runtime_composition_classify_code_write(0x80020000u, 4, nullptr, &watched);
  // The expected result comes from calling the classifier directly with only the watch flag set,
  // so this test holds no copy of which flag byte or mask that flag leads to.
  MutationFacadeFlags facade{};
  facade.resource_watch = 1;
  MutationClassification direct{};
  od_render_mutation_classify(0x80020000u, 4, &facade, &direct);
  // Copied into vectors because plain arrays would be compared by address, not by content.
  EXPECT_EQ(std::vector<uint8_t>(watched.flags, watched.flags + 12), std::vector<uint8_t>(direct.flags, direct.flags + 12));
  EXPECT_EQ(watched.mask, direct.mask);
  // Without this, the comparison above would also pass if the watch had no effect on the
  // classification at all.
  EXPECT_NE(std::vector<uint8_t>(watched.flags, watched.flags + 12), std::vector<uint8_t>(plain.flags, plain.flags + 12));
  // Leaves no watched word behind for later tests, and the same query now has to answer no.
  od_render_resource_watch_reset();
  EXPECT_FALSE(od_render_runtime_composition_resource_write_may_overlap(0x80020000u, 4, 0));
}

}  // namespace
