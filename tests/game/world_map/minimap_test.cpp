// The world map minimap on the world fixture: the capture's gate, the
// model's chain and marker placement, the cutover of the cone loop with
// the registers it leaves, the shadow pass, and the cutover's cone plus
// the rest of the minimap written as the game writes it, compared by the
// shadow's finish.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/world_map/minimap/minimap.h"
#include "world_fixture.h"

namespace {

using world_fixture::MinimapScene;

// Records what the cutover hands the service callbacks below. They are plain function pointers
// without a context argument, so the record has to be the global g_fake.
struct Fake {
  uint64_t sequence = 0;
  struct Staged {
    uint32_t packet, index, id, second;
  };
  std::vector<Staged> staged;
  int aborts = 0;
};
Fake g_fake;

uint32_t f_ready() { return 0; }
bool f_true() { return true; }
// Increments before storing, so the first sequence handed out after a reset is 1; the comma
// expression then returns true.
bool f_sequence(uint64_t* out) { return *out = ++g_fake.sequence, true; }
uint64_t f_token() { return 1; }
int32_t f_margin() { return 0; }
const od_native_view* f_view() { return nullptr; }
// Accepts every range, so a refusal over an address outside RAM has to come from the cutover's own
// checks.
bool f_range(uint32_t, uint32_t, uint32_t, bool) { return true; }
bool f_stage(const SubmissionPrimitive*, uint32_t packet, uint32_t index, uint32_t id, uint32_t second) {
  g_fake.staged.push_back({packet, index, id, second});
  return true;
}
// Declines every temporal submission, so only draws that arrive through f_stage are recorded.
bool f_temporal(const SubmissionPrimitive*, uint32_t, uint32_t, const TemporalSubmissionItem*) { return false; }
void f_abort() { ++g_fake.aborts; }
// Filled by position: the order must follow the fields of WorldProducerServices, since neighbours
// of the same signature could be swapped without a compile error.
const WorldProducerServices kServices = {f_ready, f_true,  f_sequence, f_token,    f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};

// Constructing a Scene clears the fixture memory, the staged record and the shadow's state, all of
// them global. Tests therefore keep one Scene alive at a time, and set its fields before write()
// lays them in memory.
struct Scene : MinimapScene {
  Scene() {
    world_fixture::reset_memory();
    g_fake = Fake{};
    od_world_minimap_shadow_reset();
  }
  GpuDrawState draw() const {
    GpuDrawState d{};
    // The drawing area's edges are inclusive: 0 to 319 and 0 to 239 make the 320 x 240 display.
    d.draw_right = 319;
    d.draw_bottom = 239;
    return d;
  }
  // The shadow begins at the routine's entry, whereas ctx describes the cone loop further in, with
  // the stack frame already open. The copy gets the entry stack pointer and keeps the other
  // registers, so a test's change to ctx, such as another return address, still reaches begin.
  int begin() {
    PsxCpuContext entry = ctx;
    entry.gpr[29] = entry_sp;
    const GpuDrawState d = draw();
    return od_world_minimap_shadow_begin(&ctx_at_entry(entry), 9, &d);
  }
  PsxCpuContext& ctx_at_entry(const PsxCpuContext& entry) {
    at_entry = entry;
    return at_entry;
  }
  int finish() { return od_world_minimap_shadow_finish(&ctx); }
  PsxCpuContext at_entry{};
};

WorldMinimapSnapshot snapshot() {
  WorldMinimapSnapshot s;
  od_world_minimap_shadow_snapshot(&s);
  return s;
}

// Runs request, capture and build over the laid scene without the shadow or the cutover. The
// capture and the model are static and reused by later calls; the caller gets a copy.
MinimapModel model_of(Scene& s) {
  s.write();
  const GpuDrawState d = s.draw();
  const MinimapCaptureRequest r = od_world_minimap_request(&s.ctx, 1, &d);
  struct Loads {
    // Takes a halfword out of the aligned little-endian word: an address ending in 2 shifts by 16
    // and gives the upper half, one ending in 0 gives the lower.
    static bool r16(void*, uint32_t a, uint16_t* out) { return *out = uint16_t(world_fixture::read32(a & ~3u) >> (8 * (a & 2))), true; }
    static bool r32(void*, uint32_t a, uint32_t* out) { return *out = world_fixture::read32(a), true; }
  };
  const WorldSourceReader reader{nullptr, Loads::r16, Loads::r32, 1, 1};
  static MinimapCapture c;
  static MinimapModel m;
  EXPECT_EQ(od_world_minimap_source_capture(&r, &reader, &c), 0);
  EXPECT_EQ(od_world_minimap_build(&c, &m), 0);
  return m;
}

TEST(WorldMinimap, ChainAndMarkerPlacement) {
  Scene s;
  s.marker_mask = (1u << 3) | (1u << 24) | (1u << 25) | (1u << 26) | (1u << 31);
  s.markers[3][0] = 10, s.markers[3][1] = 20;
  s.markers[24][0] = 3150, s.markers[24][1] = 3410;  // world units
  s.markers[25][0] = 630, s.markers[25][1] = 681;
  s.markers[26][0] = 314, s.markers[26][1] = 340;
  const MinimapModel m = model_of(s);
  ASSERT_EQ(m.chain_count, 11u);
  EXPECT_EQ(m.marker_count, 5u);
  // XY holds y in the upper half and x in the lower. Marker 3 is a plain offset from (208, 120),
  // giving (218, 140).
  EXPECT_EQ(m.markers[3].xy, (120u + 20) << 16 | (208 + 10));
  EXPECT_EQ(m.markers[24].xy, (3410u / 341 + 119) << 16 | (3150 / 315 + 207));
  // The division truncates: 681 / 341 is 1 and 630 / 315 is 2, so the marker lands at (209, 120).
  // Marker 26 is one unit short of a step on both axes and stays at the origin (207, 119).
  EXPECT_EQ(m.markers[25].xy, (681u / 341 + 119) << 16 | (630 / 315 + 207));
  EXPECT_EQ(m.markers[26].xy, 119u << 16 | 207);
  // Cones 0 to 3, the mode packet, markers in ascending order, the map.
  const uint32_t kinds[11] = {0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 3};
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(m.chain[i].kind, kinds[i]);
    EXPECT_EQ(m.chain[i].from_end, 10 - i);
  }
  // Four cones and the mode packet fill places 0 to 4, so the five markers take 5 to 9 and the
  // highest, 31, comes last before the map.
  EXPECT_EQ(m.chain[9].element, 31);
}

TEST(WorldMinimap, CaptureRefusesAnUnexpectedCone) {
  Scene s;
  s.cone[5][1] = -13;
  s.write();
  const GpuDrawState d = s.draw();
  const MinimapCaptureRequest r = od_world_minimap_request(&s.ctx, 1, &d);
  const WorldSourceReader reader{nullptr,
                                 [](void*, uint32_t a, uint16_t* out) {
                                   return *out = uint16_t(world_fixture::read32(a & ~3u) >> (8 * (a & 2))), true;
                                 },
                                 [](void*, uint32_t a, uint32_t* out) { return *out = world_fixture::read32(a), true; },
                                 1, 1};
  static MinimapCapture c;
  EXPECT_EQ(od_world_minimap_source_capture(&r, &reader, &c), 4);
  world_fixture::write32(0x800523F0u, 0x0FFF0000u);
  EXPECT_EQ(od_world_minimap_source_capture(&r, &reader, &c), 4);
}

TEST(WorldMinimap, CutoverReplacesTheConeLoop) {
  Scene s;
  s.buffer = 1;
  s.write();
  const uint32_t r16 = s.ctx.gpr[16];
  ASSERT_TRUE(od_render_world_minimap_cutover(&s.ctx, &kServices));
  ASSERT_EQ(g_fake.staged.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(g_fake.staged[k].packet, s.cone_packet(k));
    // The index keeps the packet's word-aligned offset within the 2 MB of RAM under a fixed top
    // byte: a packet at 0x80091234 would give 0x62091234.
    EXPECT_EQ(g_fake.staged[k].index, 0x62000000u | (s.cone_packet(k) & 0x1FFFFCu));
    EXPECT_EQ(g_fake.staged[k].id, 0x8007412Cu);
    EXPECT_EQ(g_fake.staged[k].second, k);
  }
  // The guest resumes here, past the loop, so the registers checked next must hold what four
  // passes of the loop leave.
  EXPECT_EQ(s.ctx.pending_pc, 0x80074298u);
  EXPECT_EQ(s.ctx.gpr[17], 4u);
  // Four packets of 28 bytes: each is a tag word and the six words counted by its length byte,
  // 0x06.
  EXPECT_EQ(s.ctx.gpr[16], r16 + 112);
  EXPECT_EQ(s.ctx.gpr[18], 0x8009A3A0u);
  EXPECT_EQ(s.ctx.gpr[3], s.cone_packet(3) & 0xFFFFFFu);
  EXPECT_EQ(s.ctx.gpr[4], s.ot_base);
  // Entry 0 heads the cone chain: triangle 3, ..., triangle 0, the old list.
  EXPECT_EQ(world_fixture::read32(s.ot_base), s.cone_packet(3) & 0xFFFFFFu);
  // The first triangle links to the entry's former content; without that link everything already
  // in the list would be lost from the drawing.
  EXPECT_EQ(world_fixture::read32(s.cone_packet(0)), 0x06000000u | s.old_entry);
  EXPECT_EQ(world_fixture::read32(0x1F800100u) & 0xFFFF, 4096u);
  EXPECT_EQ(snapshot().native_primitives, 4u);
}

TEST(WorldMinimap, CutoverRefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
  };
  const std::vector<Case> cases = {
      {"a loop register", [](Scene& s) { s.ctx.gpr[17] = 1; }},
      {"the saved return address", [](Scene& s) { world_fixture::write32(s.ctx.gpr[29] + 48, 0x80071B80u); }},
      {"a cone tag of another length", [](Scene& s) { world_fixture::write32(s.cone_packet(2), 0x05FFFFFFu); }},
      {"a frame record outside RAM", [](Scene&) { world_fixture::write32(0x8009BE3Cu, 0x80300000u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.write();
    c.change(s);
    // Empties the journal after the scene and the case's change are laid, so that any entry found
    // below was written by the refused cutover itself.
    world_fixture::journal().clear();
    EXPECT_FALSE(od_render_world_minimap_cutover(&s.ctx, &kServices));
    EXPECT_TRUE(world_fixture::journal().empty());
    EXPECT_TRUE(g_fake.staged.empty());
  }
}

TEST(WorldMinimap, BeginFromAnotherCallerIsCountedAndIgnored) {
  Scene s;
  s.write();
  s.ctx.gpr[31] = 0x80071B00u;
  EXPECT_EQ(s.begin(), 1);
  // The ignored begin opened no pass, so finish has nothing to compare; neither call blocks the
  // shadow.
  EXPECT_EQ(s.finish(), 2);
  const WorldMinimapSnapshot n = snapshot();
  EXPECT_EQ(n.begins, 1u);
  EXPECT_EQ(n.begins_other_caller, 1u);
  EXPECT_EQ(n.begins_accepted, 0u);
  EXPECT_FALSE(n.blocked);
}

// The shadow's begin, the cutover of the cone loop, the rest written as
// the game writes it; flip then changes one word before the finish.
WorldMinimapSnapshot crossed(uint32_t mask, const std::function<void(Scene&)>& flip, int expected) {
  // The order matters: begin comes before anything is drawn, the cutover links the cones, the rest
  // follows them into the list, and the flip comes last so that nothing overwrites it. EXPECT is
  // used because ASSERT cannot return from a function with a result.
  Scene s;
  s.marker_mask = mask;
  s.write();
  EXPECT_EQ(s.begin(), 0);
  EXPECT_TRUE(od_render_world_minimap_cutover(&s.ctx, &kServices));
  s.draw_rest();
  if (flip) flip(s);
  EXPECT_EQ(s.finish(), expected);
  return snapshot();
}

TEST(WorldMinimapCrossCheck, ConeCutoverAndTheRestMatch) {
  const WorldMinimapSnapshot n = crossed((1u << 2) | (1u << 25) | (1u << 30), nullptr, 0);
  EXPECT_EQ(n.finishes_matched, 1u) << "kind " << n.first_kind << " at " << std::hex << n.first_address;
  EXPECT_EQ(n.cones_matched, 4u);
  EXPECT_EQ(n.markers_matched, 3u);
  // Three of the 32 marker slots are drawn, and the other 29 must keep their former words.
  EXPECT_EQ(n.absent_unchanged, 29u);
  EXPECT_EQ(n.elements_compared, 8u);
}

TEST(WorldMinimapCrossCheck, NoMarkersGiveSixEntriesAndThirtyTwoAbsentSlots) {
  const WorldMinimapSnapshot n = crossed(0, nullptr, 0);
  EXPECT_EQ(n.chain_count, 6u);
  EXPECT_EQ(n.absent_compared, 32u);
  EXPECT_EQ(n.absent_unchanged, 32u);
  EXPECT_EQ(n.elements_compared, 5u);
}

TEST(WorldMinimapCrossCheck, OneFlippedWordReportsItsKind) {
  struct Case {
    const char* name;
    uint32_t kind;
    std::function<void(Scene&)> flip;
  };
  // Exclusive or always changes the word, whatever it held. Bit 4 lies in a tag's link address, so
  // the packet length stays intact.
  auto bump = [](uint32_t a) { world_fixture::write32(a, world_fixture::read32(a) ^ 0x10); };
  const std::vector<Case> cases = {
      {"a cone XY", 2, [bump](Scene& s) { bump(s.cone_packet(1) + 16); }},
      {"a cone tag", 1, [bump](Scene& s) { bump(s.cone_packet(2)); }},
      {"the mode word", 4, [bump](Scene&) { bump(0x8009C5A4u); }},
      {"the mode tag", 3, [bump](Scene&) { bump(0x8009C5A0u); }},
      {"a marker's XY", 6, [bump](Scene& s) { bump(s.marker_packet(2) + 8); }},
      {"a marker's tag", 5, [bump](Scene& s) { bump(s.marker_packet(2)); }},
      {"an absent slot", 7, [bump](Scene& s) { bump(s.marker_packet(9) + 4); }},
      {"a map word", 9, [bump](Scene& s) { bump(s.map_packet() + 12); }},
      {"the map tag", 8, [bump](Scene& s) { bump(s.map_packet()); }},
      {"entry 0", 10, [bump](Scene& s) { bump(s.ot_base); }},
      {"a scratchpad word", 11, [bump](Scene&) { bump(0x1F800108u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only marker 2 is present, which makes slot 9 an absent one. Each case starts from a fresh
    // Scene, so the first kind reported belongs to its own flip.
    const WorldMinimapSnapshot n = crossed(1u << 2, c.flip, 3);
    EXPECT_EQ(n.first_kind, c.kind);
    EXPECT_EQ(n.finishes_differing, 1u);
  }
}

TEST(WorldMinimap, StackChangedAtFinishBlocks) {
  Scene s;
  s.write();
  EXPECT_EQ(s.begin(), 0);
  s.ctx.gpr[29] -= 8;
  EXPECT_EQ(s.finish(), 8);
  const WorldMinimapSnapshot n = snapshot();
  EXPECT_TRUE(n.blocked);
  EXPECT_EQ(n.first_reason, OD_WORLD_MINIMAP_REASON_STACK);
  EXPECT_EQ(n.first_kind, OD_WORLD_MINIMAP_DIFF_STACK);
  // The block outlasts the failed finish: a further begin is refused until the shadow is reset,
  // which the next Scene does.
  EXPECT_EQ(s.begin(), 4);
}

TEST(WorldMinimap, InvalidationDuringAPassBlocksWithReasonNine) {
  Scene s;
  s.write();
  EXPECT_EQ(s.begin(), 0);
  // Falls between begin and finish, while a pass is open; the block is visible at once, without
  // waiting for finish.
  od_world_minimap_shadow_invalidate();
  const WorldMinimapSnapshot n = snapshot();
  EXPECT_TRUE(n.blocked);
  EXPECT_EQ(n.first_reason, OD_WORLD_MINIMAP_REASON_INVALIDATED);
  EXPECT_EQ(n.invalidations, 1u);
}

}  // namespace
