// The terrain cutover and shadow over the world fixture: the cutover's
// refusals with their status words (none writes guest memory), a cutover
// that replaces the routine, and the two modes cross-checked: the
// cutover's guest writes, laid over a fresh fixture as the guest's output,
// give a shadow frame that matches exactly, and a flipped word of each
// class is reported as the first difference.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_hooks.h"
#include "game/world_map/terrain/terrain_shadow.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_hooks.h"
#include "coverage_recording.h"
#include "world_fixture.h"

namespace {

using world_fixture::Frame;

// Shared state between the service stubs and the tests. The readiness and the two ok flags are
// answers a test sets before the cutover, and the counters and packet list are what the stubs saw.
struct Recorder {
  uint32_t readiness = 0;
  bool sequence_ok = true;
  bool stage_ok = true;
  uint32_t staged = 0, temporal = 0, aborts = 0;
  std::vector<uint32_t> staged_packets;
};
// The stubs capture nothing, so this global is their only way to reach a test. SetUp replaces it
// whole, which also empties the packet list.
Recorder g_rec;

// The guest range rule: KUSEG/KSEG0/KSEG1, aligned, inside main RAM or
// (when allowed) the scratchpad.
bool range(uint32_t address, uint32_t length, uint32_t alignment, bool scratchpad) {
  // The top three address bits name the segment: 0x00000000 gives 0, 0x80000000 gives 4 and
  // 0xA0000000 gives 5.
  const uint32_t top = address >> 29;
  // The zero alignment test has to come before the remainder, which would otherwise divide by
  // zero.
  if ((top != 0 && top != 4 && top != 5) || !length || !alignment || address % alignment) return false;
  // The sum is 64 bits wide, so a huge length cannot wrap round and look like a small end address.
  const uint64_t p = address & 0x1FFFFFFFu, end = p + length;
  // A range may end exactly at the limit. Four bytes at 0x801FFFFC end at 0x200000 and pass, while
  // four bytes at 0x80200000 end at 0x200004 and fail. The scratchpad is the 1 KB from 0x1F800000.
  return end <= 0x200000u || (scratchpad && p > 0x1F7FFFFFu && end <= 0x1F800400u);
}

const od_native_view* view() {
  // Static, because the caller keeps a pointer to it after this function returns.
  static const od_native_view v{};
  return &v;
}

// A complete set of services that lets a cutover through. A test refuses one step by changing
// g_rec or by clearing a slot in its own copy.
WorldProducerServices services() {
  WorldProducerServices s{};
  s.ready = [] { return g_rec.readiness; };
  s.native_cutover_allowed = [] { return true; };
  // The number is written even when the answer is false, so a refusal has to come from the return
  // value and not from the number.
  s.next_observation_sequence = [](uint64_t* out) {
    *out = 5;
    return g_rec.sequence_ok;
  };
  s.observation_token = [] { return uint64_t{77}; };
  s.horizontal_margin = [] { return int32_t{0}; };
  s.native_view = view;
  s.guest_range_is_valid = range;
  // Checks the identity of each primitive as it is staged and records its packet address, so that
  // the order of staging can be compared with the packet order in guest memory.
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive* p, uint32_t address, uint32_t index,
                                               uint32_t id, uint32_t) {
    EXPECT_EQ(p->primitive.reserved, 2u);
    EXPECT_EQ(id, 0x8009932Cu);
    EXPECT_EQ(index >> 24, 0x63u);
    ++g_rec.staged;
    g_rec.staged_packets.push_back(address);
    return g_rec.stage_ok;
  };
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t,
                                             const TemporalSubmissionItem*) {
    ++g_rec.temporal;
    return true;
  };
  s.standalone_abort = [] { ++g_rec.aborts; };
  return s;
}

// The members are public because the case tables reach them through a TerrainCutover reference,
// which a derived test class could not do with protected members.
class TerrainCutover : public ::testing::Test {
 public:
  // Tests that loop over cases also call this by hand, since the framework runs it only once per
  // test and the cases must not inherit each other's state.
  void SetUp() override {
    g_rec = Recorder{};
    od_render_world_simple_reset();
    world_fixture::reset_memory();
    services_ = services();
  }
  // Starts from a default frame each time, so an earlier variant does not linger. The variant runs
  // before the frame is written, which is how its changes reach guest memory.
  void write(const std::function<void(Frame&)>& variant = nullptr) {
    frame_ = Frame();
    if (variant) variant(frame_);
    frame_.write();
  }
  bool cutover() { return od_render_world_terrain_water_cutover(&frame_.ctx, &services_); }

  Frame frame_;
  WorldProducerServices services_{};
};

TEST_F(TerrainCutover, ReplacesTheRoutine) {
  write();
  ASSERT_TRUE(cutover());
  EXPECT_EQ(od_render_world_terrain_water_cutover_status(), 0u);
  // This guest word holds the number of packets drawn. It is checked below against the staged
  // count, the walk of the ordering table and the snapshot.
  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(g_rec.staged, n);
  // The next pc is the caller's return address, so the guest routine is skipped.
  EXPECT_EQ(frame_.ctx.pending_pc, frame_.ra);
  // Every staged packet is reached exactly once walking the ordering table
  // from its last entry.
  std::vector<int> seen(n, 0);
  // Links are 24-bit addresses and 0xFFFFFF ends the chain. The walk starts at entry 239 because
  // the chain runs from there down through the lower entries and their packets.
  uint32_t link = (frame_.ot_base + 4 * 239) & 0xFFFFFF;
  // The guard ends the walk if a bad link makes the chain loop.
  for (int guard = 0; guard < 5000 && link != 0xFFFFFF; ++guard) {
    const uint32_t address = 0x80000000u | link;
    const uint32_t word = world_fixture::read32(address);
    if (address >= frame_.packet_base && address < frame_.packet_base + 32 * n) {
      // Packets are 32 bytes apart, so an address 64 bytes past the base is packet 2.
      ++seen[(address - frame_.packet_base) / 32];
      // The tag's top byte counts the words after the tag: a packet of 8 words has 7.
      EXPECT_EQ(word >> 24, 7u);
    }
    link = word & 0xFFFFFF;
  }
  // A count of 0 would be a packet that was never linked, and 2 one that was linked twice.
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << i;
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(g_rec.staged_packets[i], frame_.packet_base + 32 * i);
  WorldTerrainWaterSnapshot snap{};
  od_render_world_terrain_water_snapshot(&snap);
  EXPECT_EQ(snap.native_cutovers, 1u);
  EXPECT_EQ(snap.native_primitives, n);
  // The build reported is the drawn one, not the unculled pass after it.
  WorldTerrainBuildDiagnostics last_pass{};
  od_world_terrain_water_build_diagnostics(&last_pass);
  // A precondition for the next check: if both passes emitted the same number, it could not tell
  // whose diagnostics the snapshot holds.
  ASSERT_NE(last_pass.emitted, n);
  EXPECT_EQ(snap.build.emitted, n);
}

TEST_F(TerrainCutover, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(TerrainCutover&)> arrange;
    uint32_t status;
    uint32_t aborts;
  };
  // Some statuses occur twice with different causes. Only the refused stage expects an abort,
  // because the other cases are turned away before anything has been staged.
  const Case cases[] = {
      {"not ready", [](TerrainCutover&) { g_rec.readiness = 3; }, 13, 0},
      {"fallback", [](TerrainCutover&) { g_rec.readiness = 1; }, 11, 0},
      {"a missing slot", [](TerrainCutover& t) { t.services_.native_view = nullptr; }, 1, 0},
      {"no store", [](TerrainCutover& t) { t.frame_.ctx.store32 = nullptr; }, 13, 0},
      {"another caller", [](TerrainCutover& t) { t.frame_.ctx.gpr[31] = 0x80071B3C; }, 14, 0},
      {"no sequence", [](TerrainCutover&) { g_rec.sequence_ok = false; }, 15, 0},
      {"work record outside RAM", [](TerrainCutover&) { world_fixture::write32(0x8009BE3Cu, 0x80200000u); }, 2, 0},
      {"bad third argument", [](TerrainCutover& t) { t.frame_.ctx.gpr[6] = 0; }, 3, 0},
      {"a packet the guest did not prepare",
       [](TerrainCutover& t) { world_fixture::write32(t.frame_.packet_base + 4, 0x2C808080u); }, 4, 0},
      {"a refused stage", [](TerrainCutover&) { g_rec.stage_ok = false; }, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    write();
    c.arrange(*this);
    // Cleared after the arrangement, so whatever the journal holds later was stored by the cutover
    // itself.
    world_fixture::journal().clear();
    EXPECT_FALSE(cutover());
    EXPECT_EQ(od_render_world_terrain_water_cutover_status(), c.status);
    EXPECT_TRUE(world_fixture::journal().empty());
    EXPECT_EQ(g_rec.aborts, c.aborts);
    EXPECT_EQ(frame_.ctx.pending_pc, 0u);
  }
}

// Shadow begin on the fixture, the given guest output laid over it, finish.
WorldTerrainWaterSnapshot shadow_frame(const std::vector<world_fixture::Store>& output,
                                       const std::function<void(const Frame&)>& flip = nullptr) {
  world_fixture::reset_memory();
  Frame f;
  f.write();
  GpuDrawState draw{};
  draw.draw_right = 319;
  draw.draw_bottom = 239;
  od_world_terrain_water_shadow_reset();
  // Begin has to see memory as it stands at the routine's entry, so it runs before the output is
  // laid over the fixture.
  od_world_terrain_water_shadow_begin(&f.ctx, 5, &draw, 0);
  // Replayed in journal order, so that an address stored more than once ends with its last value.
  for (const world_fixture::Store& s : output) world_fixture::write32(s.address, s.value);
  // The flip comes after the output, which would otherwise overwrite it.
  if (flip) flip(f);
  PsxCpuContext end = f.ctx;
  // Finish is given the stack as it stands inside the routine: 56 bytes below the entry value,
  // with the return address at offset 52, that is at the entry sp minus 4.
  end.gpr[29] = f.sp - 56;
  world_fixture::write32(f.sp - 56 + 52, f.ra);
  od_world_terrain_water_shadow_finish(&end);
  WorldTerrainWaterSnapshot snap{};
  od_world_terrain_water_shadow_snapshot(&snap);
  return snap;
}

TEST_F(TerrainCutover, ShadowOfTheCutoversOutputMatches) {
  write();
  // The cutover reads the drawing environment; the shadow is given the
  // same one.
  ASSERT_TRUE(cutover());
  // Read now, because each shadow frame resets guest memory.
  const uint32_t drawn = world_fixture::read32(0x8009D7DCu);
  // A copy, so later stores in the shadow frames leave this output unchanged.
  const std::vector<world_fixture::Store> output = world_fixture::journal();
  ASSERT_FALSE(output.empty());
  const WorldTerrainWaterSnapshot snap = shadow_frame(output);
  EXPECT_EQ(snap.reason, 0u) << snap.detail;
  EXPECT_EQ(snap.frames_compared, 1u);
  EXPECT_EQ(snap.frames_matched, 1u);
  EXPECT_EQ(snap.first.flags, 0u);
  EXPECT_EQ(snap.totals[OD_WORLD_TERRAIN_TOTAL_EXACT], snap.totals[OD_WORLD_TERRAIN_TOTAL_GUEST]);

  const uint32_t p = Frame().packet_base;
  struct Flip {
    const char* what;
    uint32_t address;
    uint32_t xor_mask;
    uint32_t flag;
  };
  // Each case flips one bit in the first packet. Words 12 and 20 hold two fields each: the low
  // half is a UV pair, the high half the CLUT or the page. Mask 0x10000 at p + 20 therefore
  // changes only the page, and 0x1 there only UV 1.
  const Flip flips[] = {
      {"tag", p + 0, 0x4, OD_WORLD_TERRAIN_DIFF_TAG},
      {"colour word", p + 4, 0x1, OD_WORLD_TERRAIN_DIFF_COLOUR | OD_WORLD_TERRAIN_DIFF_COLOUR_CHANGED},
      {"CLUT", p + 12, 0x10000, OD_WORLD_TERRAIN_DIFF_CLUT},
      {"page", p + 20, 0x10000, OD_WORLD_TERRAIN_DIFF_PAGE},
      {"XY 0", p + 8, 0x1, OD_WORLD_TERRAIN_DIFF_XY0},
      {"XY 2", p + 24, 0x10000, OD_WORLD_TERRAIN_DIFF_XY2},
      {"UV 1", p + 20, 0x1, OD_WORLD_TERRAIN_DIFF_UV1},
      {"UV 2", p + 28, 0x100, OD_WORLD_TERRAIN_DIFF_UV2},
  };
  for (const Flip& fl : flips) {
    SCOPED_TRACE(fl.what);
    // The fixture and output are rebuilt for every flip, so each frame differs in one word only.
    const WorldTerrainWaterSnapshot s =
        shadow_frame(output, [&](const Frame&) { world_fixture::write32(fl.address, world_fixture::read32(fl.address) ^ fl.xor_mask); });
    EXPECT_EQ(s.frames_differing, 1u);
    EXPECT_EQ(s.first.flags, fl.flag);
    // A packet difference is reported at the packet's base and not at the word that differs: the
    // page flip at p + 20 is reported at p.
    EXPECT_EQ(s.first.address, fl.address == 0x8009D7DCu ? 0x8009D7DCu : p);
  }
  // The guest counts one packet more than the native build drew.
  const WorldTerrainWaterSnapshot more =
      shadow_frame(output, [&](const Frame&) { world_fixture::write32(0x8009D7DCu, drawn + 1); });
  EXPECT_EQ(more.frames_differing, 1u);
  EXPECT_EQ(more.first.flags, OD_WORLD_TERRAIN_DIFF_COUNT);
  EXPECT_EQ(more.first.address, 0x8009D7DCu);
  EXPECT_EQ(more.totals[OD_WORLD_TERRAIN_TOTAL_GUEST_SURPLUS], 1u);
  EXPECT_EQ(more.totals[OD_WORLD_TERRAIN_TOTAL_NATIVE_SURPLUS], 0u);
  // An ordering entry the native build uses: the first entry it wrote.
  uint32_t native_entry = 0;
  // The table has 240 entries, 0 to 239. Testing for zero keeps the first match, and the assertion
  // below catches a journal with no such store.
  for (const world_fixture::Store& st : output)
    if (!native_entry && st.address >= Frame().ot_base && st.address < Frame().ot_base + 4 * 240) native_entry = st.address;
  ASSERT_NE(native_entry, 0u);
  const WorldTerrainWaterSnapshot entry = shadow_frame(output, [&](const Frame&) {
    world_fixture::write32(native_entry, world_fixture::read32(native_entry) ^ 4);
  });
  EXPECT_EQ(entry.first.flags, OD_WORLD_TERRAIN_DIFF_NATIVE_ENTRY);
  EXPECT_EQ(entry.first.address, native_entry);
  // An ordering entry the native build does not use.
  const WorldTerrainWaterSnapshot s = shadow_frame(output, [](const Frame& f) {
    // Entry 239 takes the furthest ground, depth 3,839 in the builder's depth cases, whereas the
    // default frame's centre tile lies at depth 1,024 and uses entry 64.
    world_fixture::write32(f.ot_base + 4 * 239, world_fixture::read32(f.ot_base + 4 * 239) ^ 4);
  });
  EXPECT_EQ(s.first.flags, OD_WORLD_TERRAIN_DIFF_OTHER_ENTRY);
  EXPECT_EQ(s.first.address, Frame().ot_base + 4 * 239);
}

TEST_F(TerrainCutover, ABlockedShadowRefusesTheCutover) {
  // A capture failure blocks the shadow with reason 10; later begins
  // return at once.
  write([](Frame& f) { f.window_column = 5; });
  GpuDrawState draw{};
  draw.draw_right = 319;
  draw.draw_bottom = 239;
  od_world_terrain_water_shadow_begin(&frame_.ctx, 5, &draw, 0);
  WorldTerrainWaterSnapshot snap{};
  od_world_terrain_water_shadow_snapshot(&snap);
  EXPECT_EQ(snap.reason, 10u);
  // The detail passes on the capture's own result, the same 4 that the builder test expects for
  // window column 5.
  EXPECT_EQ(snap.detail, 4u);
  EXPECT_EQ(snap.blocked, 1);
  od_world_terrain_water_shadow_begin(&frame_.ctx, 5, &draw, 0);
  od_world_terrain_water_shadow_snapshot(&snap);
  // Still 1 after two calls, which shows that the second begin returned before it was counted.
  EXPECT_EQ(snap.shadow_begins, 1u);
  // The cutover stages, is refused at the recording, aborts and writes
  // nothing.
  write();
  world_fixture::journal().clear();
  EXPECT_FALSE(cutover());
  // Something was staged before the refusal, which is why one abort must follow.
  EXPECT_GT(g_rec.staged, 0u);
  EXPECT_EQ(g_rec.aborts, 1u);
  EXPECT_TRUE(world_fixture::journal().empty());
}

TEST_F(TerrainCutover, ShadowReasons) {
  GpuDrawState draw{};
  draw.draw_right = 319;
  draw.draw_bottom = 239;
  struct Case {
    const char* what;
    std::function<void(PsxCpuContext&, uint64_t&)> arrange;
    uint32_t reason, detail;
  };
  // For reason 8 the detail tells which argument was refused: 1 for register 6, 3 for register 4
  // and 4 for register 5. The stack case uses the first address past the 2 MB of main RAM.
  const Case cases[] = {
      {"sequence 0", [](PsxCpuContext&, uint64_t& seq) { seq = 0; }, 3, 0},
      {"no loads", [](PsxCpuContext& c, uint64_t&) { c.load16 = nullptr; }, 4, 0},
      {"stack", [](PsxCpuContext& c, uint64_t&) { c.gpr[29] = 0x80200000u; }, 7, 0},
      {"third argument", [](PsxCpuContext& c, uint64_t&) { c.gpr[6] = 0; }, 8, 1},
      {"ordering base", [](PsxCpuContext& c, uint64_t&) { c.gpr[4] += 4; }, 8, 3},
      {"packet base", [](PsxCpuContext& c, uint64_t&) { c.gpr[5] += 4; }, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a fresh start the block from the previous case would make begin return at once, and
    // the snapshot would show the old reason.
    SetUp();
    write();
    // The case changes a copy of the context, so frame_ keeps its registers.
    PsxCpuContext ctx = frame_.ctx;
    uint64_t sequence = 5;
    c.arrange(ctx, sequence);
    od_world_terrain_water_shadow_begin(&ctx, sequence, &draw, 0);
    WorldTerrainWaterSnapshot snap{};
    od_world_terrain_water_shadow_snapshot(&snap);
    EXPECT_EQ(snap.reason, c.reason);
    EXPECT_EQ(snap.detail, c.detail);
    EXPECT_EQ(snap.blocked, 1);
  }
  // Finish without begin: 13; a begin while pending: 1.
  SetUp();
  write();
  od_world_terrain_water_shadow_finish(&frame_.ctx);
  WorldTerrainWaterSnapshot snap{};
  od_world_terrain_water_shadow_snapshot(&snap);
  EXPECT_EQ(snap.reason, 13u);
  SetUp();
  write();
  od_world_terrain_water_shadow_begin(&frame_.ctx, 5, &draw, 0);
  // The first begin has had no finish, so it is still pending when this one arrives.
  od_world_terrain_water_shadow_begin(&frame_.ctx, 5, &draw, 0);
  od_world_terrain_water_shadow_snapshot(&snap);
  EXPECT_EQ(snap.reason, 1u);
  // Invalidated while pending: 17.
  SetUp();
  write();
  od_world_terrain_water_shadow_begin(&frame_.ctx, 5, &draw, 0);
  od_render_world_simple_invalidate_semantic_shadows();
  od_world_terrain_water_shadow_snapshot(&snap);
  EXPECT_EQ(snap.reason, 17u);
  EXPECT_EQ(snap.detail, 0u);
}

}  // namespace

// The coverage publications, recorded (coverage_recording.h).
namespace {
using coverage_recording::Publication;
// These three are references to the recorder's own variables: assigning to the answer or the scene
// here changes what the recorder gives the cutover.
std::vector<Publication>& g_publications = coverage_recording::publications;
bool& g_publish_answer = coverage_recording::answer;
uint64_t& g_scene = coverage_recording::scene;
}  // namespace

namespace {

// Native work mode: the cutover publishes one coverage of the ground,
// anchored at this frame's tiles, for every triangle it drew.
class TerrainCoverage : public TerrainCutover {
 public:
  void SetUp() override {
    TerrainCutover::SetUp();
    coverage_recording::start();
  }
  void TearDown() override { coverage_recording::stop(); }
};

TEST_F(TerrainCoverage, OneComponentAnchoredAtTheWindowForEveryTriangle) {
  write();
  ASSERT_TRUE(cutover());
  EXPECT_EQ(od_render_world_terrain_water_cutover_status(), 0u);
  ASSERT_EQ(g_publications.size(), 1u);
  // Both p and the component c below refer into g_publications, so neither may be used after the
  // list is cleared further down.
  const Publication& p = g_publications[0];
  EXPECT_EQ(p.frame, 0x8009932Cu);
  ASSERT_EQ(p.components.size(), 1u);
  const TemporalCoverageComponent& c = p.components[0];
  EXPECT_EQ(c.component_id, 0x5445525200000001ull);
  EXPECT_NE(c.producer_word, 0u);
  EXPECT_EQ(c.draw_key, g_scene);
  EXPECT_EQ(c.draw_key_word, 0x8009932Cu);

  // The cache was empty: the anchors are this frame's window tiles, one
  // per grid position, translated under the temporal scene.
  WorldTerrainWaterSnapshot snap{};
  od_render_world_terrain_water_snapshot(&snap);
  ASSERT_GT(p.anchors.size(), 0u);
  EXPECT_EQ(p.anchors.size(), snap.anchors);
  std::set<uint32_t> grid;
  for (const TemporalCoverageAnchor& a : p.anchors) {
    EXPECT_EQ(a.component_id, c.component_id);
    EXPECT_EQ(a.publication, g_scene);
    EXPECT_EQ(a.key, 0x8009932Cu);
    EXPECT_EQ(a.value[0], 0x63000000u);
    EXPECT_EQ(a.value[1], a.sub_key);
    EXPECT_EQ(a.present, 1);
    grid.insert(a.sub_key);
  }
  // Equal sizes mean that no grid position was anchored twice, as the set would have dropped the
  // repeat.
  EXPECT_EQ(grid.size(), p.anchors.size());

  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  ASSERT_EQ(p.commands.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    // The id is the packet's offset in main RAM plus 4, the word after the tag. With a packet base
    // of 0x80100000, packet 2 would have id 0x100044.
    EXPECT_EQ(p.commands[i].command_id, ((frame_.packet_base + 32 * i) & 0x1FFFFFu) + 4) << i;
    EXPECT_EQ(p.commands[i].component_id, c.component_id);
  }

  // Outside native work mode the same frame anchors only the (empty)
  // cache and publishes nothing.
  od_render_submission_set_native_work_mode(false);
  // The base SetUp is called by name, because the override would start the recording again.
  TerrainCutover::SetUp();
  g_publications.clear();
  write();
  ASSERT_TRUE(cutover());
  EXPECT_TRUE(g_publications.empty());
  od_render_world_terrain_water_snapshot(&snap);
  EXPECT_EQ(snap.anchors, 0u);
}

TEST_F(TerrainCoverage, TheComponentWordFollowsTheTileData) {
  const auto word_of = [&](const std::function<void(Frame&)>& variant) {
    TerrainCutover::SetUp();
    // Emptied for each frame, so that entry 0 is the publication of this cutover.
    g_publications.clear();
    write(variant);
    // An expectation and not an assertion, since a fatal assertion returns without a value and
    // this lambda has to return one.
    EXPECT_TRUE(cutover());
    return g_publications.empty() ? uint64_t{0} : g_publications[0].components[0].producer_word;
  };
  const uint64_t first = word_of(nullptr);
  // The same tile data must give the same word again, even after a full reset.
  EXPECT_EQ(word_of(nullptr), first);
  // One vertex word of a window tile raised: another tile table.
  const uint64_t raised = word_of([](Frame& f) {
    // The default function is copied first. Calling f.vertex inside the replacement would make it
    // call itself.
    const auto flat = f.vertex;
    f.vertex = [flat](uint32_t tile, uint32_t q, uint32_t c, uint32_t r) {
      // Tile 40 is the window's centre tile. One word of it grows by 1 and all the others keep
      // their values.
      return flat(tile, q, c, r) + (tile == 40 && q == 0 && c == 1 && r == 1 ? 1u : 0u);
    };
  });
  EXPECT_NE(raised, first);
}

TEST_F(TerrainCoverage, ARefusedPublicationWritesNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // A refused publication has still been recorded once, while without a temporal scene the
    // cutover gives up before it publishes.
    size_t publications;
  };
  const Case cases[] = {
      {"refused", [] { g_publish_answer = false; }, 1},
      {"no temporal scene", [] { g_scene = 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This runs the override, which starts the recording, and the TearDown at the end of the loop
    // stops it again for each case.
    SetUp();
    write();
    c.arrange();
    world_fixture::journal().clear();
    EXPECT_FALSE(cutover());
    EXPECT_EQ(g_publications.size(), c.publications);
    // Both refusals come after staging has begun, so the staged work has to be aborted.
    EXPECT_EQ(g_rec.aborts, 1u);
    EXPECT_TRUE(world_fixture::journal().empty());
    EXPECT_EQ(frame_.ctx.pending_pc, 0u);
    WorldTerrainWaterSnapshot snap{};
    od_render_world_terrain_water_snapshot(&snap);
    EXPECT_EQ(snap.native_cutovers, 0u);
    TearDown();
  }
}

// The terrain route of the coordinator in cutover mode, through the
// producer table's forwarders, reaches the real cutover: a bypass whose
// next pc is the caller's return address.
TEST_F(TerrainCutover, ThroughTheCoordinator) {
  write();
  WorldCoordinatorServices c{};
  c.native_readiness = [] { return 0u; };
  c.native_cutover_allowed = [] { return true; };
  c.next_observation_sequence = [](uint64_t* out) {
    *out = 5;
    return true;
  };
  c.observation_token = [] { return uint64_t{9}; };
  c.horizontal_margin = [] { return int32_t{0}; };
  c.native_view = view;
  c.guest_range_is_valid = range;
  // The staging stubs are the fixture's own, so g_rec counts what arrives through the coordinator.
  c.stage_standalone_primitive_identified = services_.stage_standalone_primitive_identified;
  c.stage_temporal_primitive_identified = services_.stage_temporal_primitive_identified;
  c.standalone_abort = services_.standalone_abort;
  od_render_world_coordinator_reset();
  EXPECT_EQ(od_render_world_coordinator_observe_route(&frame_.ctx, 0x8009932C, 0x27BDFFC8, 2, 4, nullptr, &c),
            OD_WORLD_ROUTE_REPLACED);
  EXPECT_EQ(frame_.ctx.pending_pc, frame_.ra);
  EXPECT_EQ(g_rec.staged, world_fixture::read32(0x8009D7DCu));
  // Not ready: the guest draws (fallback), nothing written.
  write();
  world_fixture::journal().clear();
  c.native_readiness = [] { return 4u; };
  EXPECT_EQ(od_render_world_coordinator_observe_route(&frame_.ctx, 0x8009932C, 0x27BDFFC8, 2, 4, nullptr, &c),
            OD_WORLD_ROUTE_FALLBACK);
  EXPECT_TRUE(world_fixture::journal().empty());
  // The status is 10 plus the readiness: 4 gives 14 here, as 1 gave 11 and 3 gave 13 in
  // RefusalsWriteNothing.
  EXPECT_EQ(od_render_world_terrain_water_cutover_status(), 14u);
}

}  // namespace
