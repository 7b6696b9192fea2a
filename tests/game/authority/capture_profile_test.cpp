// The capture profile: packing, the ring, the slot and result rules, the
// route router's profiled wrapper (the router is wrapped to answer a chosen
// result) and the facade's three capture points.
#include <gtest/gtest.h>

#include <time.h>

#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/frames/native_work_acceptance.h"
#include "game/authority/proofs/proof_sequence.h"

namespace {

uint32_t g_router_answer = 0;
std::vector<uint32_t> g_routed;  // families the router saw

struct Slot {
  uint64_t calls = 0, ns = 0, results[3] = {};
};

Slot read(uint32_t slot) {
  Slot s;
  EXPECT_TRUE(od_render_capture_profile_read(slot, &s.calls, &s.ns, s.results));
  return s;
}

uint32_t ring_at(uint64_t index) {
  const od_render_capture_sample* ring = nullptr;
  uint32_t capacity = 0;
  od_render_capture_profile_ring(&ring, &capacity);
  return ring[index % capacity].load();
}

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

class CaptureProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    od_render_capture_profile_control(true, true);
    g_router_answer = 0;
    g_routed.clear();
  }
  void TearDown() override { od_render_capture_profile_control(false, true); }
};

}  // namespace

extern "C" uint32_t __wrap_od_render_route_router(PsxCpuContext*, const od_render_route_event* e) {
  if (e) g_routed.push_back(e->family);
  return g_router_answer;
}

TEST(CaptureProfilePack, FieldsAndSaturation) {
  struct Case {
    uint32_t slot, result;
    uint64_t ns;
    uint32_t packed;
  } cases[] = {
      {0, 0, 0, 0},
      {5, 1, 250, 5u << 27 | 1u << 25 | 2},
      {26, 2, 100, 26u << 27 | 1u << 26 | 1},
      {24, 3, 0, 24u << 27 | 1u << 26},                   // above 2 packs as bypass
      {1, 0, 0xC7FFFFFFull - 100, 1u << 27 | 0x1FFFFFE},  // the last unsaturated unit
      {1, 0, 0xC7FFFFFFull, 1u << 27 | 0x1FFFFFF},
      {1, 0, 0xC8000000ull, 1u << 27 | 0x1FFFFFF},
      {1, 0, ~0ull, 1u << 27 | 0x1FFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(od_render_capture_profile_pack(c.slot, c.result, c.ns), c.packed) << c.slot << " " << c.ns;
}

TEST_F(CaptureProfile, EndCountsSlotResultAndDuration) {
  const uint64_t start = od_render_capture_profile_begin();
  ASSERT_NE(start, 0u);
  od_render_capture_profile_end(25, 1, start);
  od_render_capture_profile_end(25, 3, start);  // counted as bypass
  od_render_capture_profile_end(25, 0, start);
  const Slot s = read(25);
  EXPECT_EQ(s.calls, 3u);
  EXPECT_EQ(s.results[0], 1u);
  EXPECT_EQ(s.results[1], 1u);
  EXPECT_EQ(s.results[2], 1u);
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 3u);
  EXPECT_EQ(ring_at(0) >> 25, 25u << 2 | 1u);
  EXPECT_EQ(ring_at(1) >> 25, 25u << 2 | 2u);
  EXPECT_EQ(ring_at(2) >> 25, 25u << 2);
}

TEST_F(CaptureProfile, LongDurationSaturatesInTheRingButNotInTheTotal) {
  const uint64_t now = now_ns();
  if (now <= 0xD0000000ull) GTEST_SKIP() << "the monotonic clock is too young for a start that far back";
  od_render_capture_profile_end(26, 2, now - 0xD0000000ull);
  EXPECT_EQ(ring_at(0) & 0x1FFFFFFu, 0x1FFFFFFu);
  EXPECT_GE(read(26).ns, 0xD0000000ull);
}

TEST_F(CaptureProfile, IgnoredSamples) {
  const uint64_t start = od_render_capture_profile_begin();
  od_render_capture_profile_end(27, 1, start);  // no such slot
  od_render_capture_profile_end(3, 1, 0);       // sampling was off at the begin
  uint64_t calls = 0, ns = 0, results[3] = {};
  EXPECT_FALSE(od_render_capture_profile_read(27, &calls, &ns, results));
  EXPECT_FALSE(od_render_capture_profile_read(3, nullptr, &ns, results));
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 0u);
  for (uint32_t slot = 0; slot < OD_RENDER_CAPTURE_PROFILE_SLOTS; ++slot) EXPECT_EQ(read(slot).calls, 0u) << slot;

  od_render_capture_profile_control(false, false);
  EXPECT_EQ(od_render_capture_profile_begin(), 0u);
}

TEST_F(CaptureProfile, RingWrapsToItsFirstEntryAndClearForgetsAll) {
  const uint64_t start = od_render_capture_profile_begin();
  for (uint32_t i = 0; i < OD_RENDER_CAPTURE_PROFILE_RING; ++i) od_render_capture_profile_end(4, 0, start);
  od_render_capture_profile_end(9, 2, start);  // the 16,385th
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 16385u);
  EXPECT_EQ(ring_at(0) >> 25, 9u << 2 | 2u);
  EXPECT_EQ(ring_at(1) >> 25, 4u << 2);

  od_render_capture_profile_control(true, false);  // no clear: everything kept
  EXPECT_EQ(read(4).calls, 16384u);
  od_render_capture_profile_control(true, true);
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 0u);
  EXPECT_EQ(ring_at(0), 0u);
  EXPECT_EQ(read(4).calls, 0u);
  EXPECT_EQ(read(9).ns, 0u);
}

TEST_F(CaptureProfile, RouterWrapperSamplesEachEventInItsFamilySlot) {
  struct Case {
    uint32_t family, answer, slot, counted;
  } cases[] = {
      {0, 2, 0, 2},
      {7, 1, 7, 1},
      {13, 0, 13, 0},
      {23, 2, 23, 2},
      {24, 1, 23, 1},  // ids of 24 or more share the last family
                       // slot
      {40, 3, 23, 0},  // a router answer other than 1 or 2 counts as continue
  };
  for (const Case& c : cases) {
    od_render_capture_profile_control(true, true);
    g_router_answer = c.answer;
    const od_render_route_event e = {c.family, 0, 0x80010000, 0, 0};
    EXPECT_EQ(od_render_route_router_profiled(nullptr, &e), c.answer);
    const Slot s = read(c.slot);
    EXPECT_EQ(s.calls, 1u) << c.family;
    EXPECT_EQ(s.results[c.counted], 1u) << c.family;
    EXPECT_EQ(ring_at(0) >> 25, c.slot << 2 | (c.counted == 1 ? 1u : c.counted == 2 ? 2u : 0u)) << c.family;
    EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 1u);
  }

  // No event: the router answers, nothing is sampled.
  od_render_capture_profile_control(true, true);
  EXPECT_EQ(od_render_route_router_profiled(nullptr, nullptr), 3u);
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 0u);

  // Sampling off: routed, not sampled.
  od_render_capture_profile_control(false, true);
  g_routed.clear();
  const od_render_route_event e = {5, 0, 0x80010000, 0, 0};
  EXPECT_EQ(od_render_route_router_profiled(nullptr, &e), 3u);
  EXPECT_EQ(g_routed, std::vector<uint32_t>{5});
  EXPECT_EQ(read(5).calls, 0u);
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 0u);
}

TEST_F(CaptureProfile, ObserveDispatchGoesThroughTheProfiledRouter) {
  // 0x80043B48 is a routed site (family 0 first); the wrapped router answers
  // continue, so every row is tried and each routed event leaves one sample.
  g_router_answer = 0;
  PsxCpuContext ctx{};
  EXPECT_FALSE(od_render_runtime_composition_observe_dispatch(&ctx, 0x80043B48u, 0x3C0600FFu));
  ASSERT_FALSE(g_routed.empty());
  EXPECT_EQ(od_render_capture_profile_ring(nullptr, nullptr), g_routed.size());
  uint64_t per_slot[OD_RENDER_CAPTURE_PROFILE_SLOTS] = {};
  for (uint32_t family : g_routed) ++per_slot[family > 23 ? 23 : family];
  for (uint32_t slot = 0; slot < OD_RENDER_CAPTURE_PROFILE_SLOTS; ++slot) EXPECT_EQ(read(slot).calls, per_slot[slot]);
}

// The facade's three capture points sample their own slots: a code write
// as observed, a native draw acceptance with its decision and a source
// boundary with its own answer, one ring sample each in that order.
TEST_F(CaptureProfile, TheFacadesCapturePointsSampleTheirSlots) {
  psx_od_render_auth_note_code_write(0, 0, 0x80010000u, 4);
  const uint32_t taken = psx_od_render_auth_accept_native_draw(nullptr) ? 1 : 0;
  const uint32_t accepted = psx_od_render_auth_source_boundary(1, 0) ? 1 : 0;
  const struct {
    uint32_t slot, result;
  } cases[] = {{OD_RENDER_CAPTURE_SLOT_CODE_WRITE, 1},
               {OD_RENDER_CAPTURE_SLOT_NATIVE_DRAW, taken},
               {OD_RENDER_CAPTURE_SLOT_SOURCE_BOUNDARY, accepted}};
  ASSERT_EQ(od_render_capture_profile_ring(nullptr, nullptr), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].slot);
    const Slot s = read(cases[i].slot);
    EXPECT_EQ(s.calls, 1u);
    EXPECT_EQ(s.results[cases[i].result], 1u);
    EXPECT_EQ(ring_at(i) >> 25, cases[i].slot << 2 | cases[i].result);
  }
}
