// The world map sky: its build, the cutover that replaces the routine at
// 0x800737EC on a guest image (staged quads, temporal candidates, the
// results left in guest memory, the refusals that leave memory untouched),
// and its code watches and counters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/producers/fixture/guest_image.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/native_view.h"
#include "game/world_map/sky/sky_builder.h"
#include "game/world_map/world_sky.h"
#include "coordinator_table.h"

namespace {

using producer_fixture::GuestImage;
using producer_fixture::GuestWrite;

// kLink is what the ordering table entry holds before the cutover, and quad 0's packet must end up
// linking to it. kReturn is the caller the cutover accepts; a return address eight bytes further
// on is refused.
constexpr uint32_t kWork = 0x80100000u, kOrderingTable = 0x80110000u, kLink = 0x00123456u;
constexpr uint32_t kPackets = 0x8009D194u, kReturn = 0x80071B60u;

// One accepted stage call. A temporal item has packet and index 0, because its callback is not
// given them, and an ordinary item has a zeroed descriptor.
struct Staged {
  bool temporal;
  SubmissionPrimitive item;
  uint32_t packet, index, id, second;
  TemporalSubmissionItem descriptor;
};
struct Fake {
  bool allowed = true;
  int refuse_stage = -1;  // the stage call (from 0) that fails
  int aborts = 0;
  std::vector<Staged> staged;
};
// The services are plain function pointers without a context argument, so their state has to be
// global; SetUp replaces it.
Fake g_fake;

bool f_allowed() { return g_fake.allowed; }
// Accepts aligned words in main RAM or the 1 KB scratchpad. Dropping the top three address bits
// makes the KUSEG, KSEG0 and KSEG1 forms equal; 0x1F8003FC is the last scratchpad word to pass,
// and 0x1F000000 lies in neither range.
bool f_word(uint32_t a) {
  const uint32_t p = a & 0x1FFFFFFFu;
  return a % 4 == 0 && (p + 4 <= GuestImage::kRamSize || (p >= 0x1F800000u && p + 4 <= 0x1F800400u));
}
// Compares the number already staged with refuse_stage: 2 lets two calls through and fails the
// third, while -1 matches no size. A refused call is not recorded.
bool count_stage() { return int(g_fake.staged.size()) != g_fake.refuse_stage; }
bool f_stage(const SubmissionPrimitive* p, uint32_t packet, uint32_t index, uint32_t id, uint32_t second) {
  if (!count_stage()) return false;
  g_fake.staged.push_back({false, *p, packet, index, id, second, {}});
  return true;
}
bool f_temporal(const SubmissionPrimitive* p, uint32_t id, uint32_t second, const TemporalSubmissionItem* t) {
  if (!count_stage()) return false;
  g_fake.staged.push_back({true, *p, 0, 0, id, second, *t});
  return true;
}
void f_abort() { ++g_fake.aborts; }
const WorldSkyServices kServices = {f_allowed, f_word, f_stage, f_temporal, f_abort, {}};

// SetUp arranges a cutover that succeeds, so a test changes just the input it is about. Several
// tests call SetUp again midway to get fresh inputs, an empty journal and zeroed counters; it
// leaves the native view as it is.
class Sky : public ::testing::Test {
 public:
  GuestImage image;

  // Identity camera 1,000 ahead; four stacked quads 200 wide; angle 0.
  void SetUp() override {
    g_fake = Fake{};
    od_render_world_sky_reset();
    image.load({{0x8009C808u, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, 1000}},
                {0x8009BD3Au, 2, 0},
                {0x800523F0u, 4, 0x10000000u},  // cos 4096, sin 0
                {0x8009BE0Cu, 4, 120},
                {0x8009BCDCu, 4, 256},
                {0x8009D7CCu, 4, 0},
                {0x80050100u, 4, 0},
                {0x8009D7F0u, 4, 0},
                {0x8009BE3Cu, 4, kWork},
                {kWork + 112, 4, kOrderingTable}});
    for (uint32_t q = 0; q < 4; ++q) {
      // Bit 0 of i picks the right side, and i of 2 or 3 the lower edge. Quad 0 covers y -100 to
      // -50, quad 3 covers 50 to 100.
      for (uint32_t i = 0; i < 4; ++i) vertex(4 * q + i, i & 1 ? 100 : -100, int16_t(-100 + 50 * q + (i < 2 ? 0 : 50)), 0);
      image.put32(kPackets + 72 * q, 0x08FFFFFFu);
    }
    // The entry the quads are filed under: depth 1000 over 4 is 250.
    image.put32(kOrderingTable + 4 * 250, kLink);
    image.set("ra", kReturn);
    image.clear_records();
  }
  // A test that widens the view turns the process-wide native view on.
  void TearDown() override {
    NativeViewConfig off;
    od_native_view_configure(&off, false, 320, 240, 320, 240);
  }
  void vertex(uint32_t v, int16_t x, int16_t y, int16_t z) {
    // The casts through uint16_t keep a negative x from spreading its sign into y: (-100, 50)
    // packs as 0x0032FF9C.
    image.put32(0x8009A280u + 8 * v, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    image.put32(0x8009A280u + 8 * v + 4, uint16_t(z));
  }
  bool cutover() { return od_render_world_sky_cutover(&image.context(), &kServices); }
  // Counts from the last SetUp, so it holds only if no cutover has succeeded since then.
  void expect_untouched() {
    EXPECT_TRUE(image.journal().empty());
    WorldSkySnapshot s;
    od_render_world_sky_snapshot(&s);
    EXPECT_EQ(s.native_cutovers, 0u);
    EXPECT_EQ(s.native_primitives, 0u);
  }
};

TEST_F(Sky, AllFourQuadsVisibleLeaveTheRoutinesResults) {
  ASSERT_TRUE(cutover());
  // Every corner lies 1,000 ahead: SZ 1000, ordering index 250.
  EXPECT_EQ(image.get32(0x1F800000u), 0u);
  EXPECT_EQ(image.get32(0x1F800004u), 0u);
  EXPECT_EQ(image.get32(0x1F800008u), 0x1000u);        // composed = camera
  // The matrix has nine 16-bit rotation terms, two bytes of padding and three translation words,
  // which puts the z translation at offset 28.
  EXPECT_EQ(image.get32(0x1F800008u + 28), 1000u);
  EXPECT_EQ(image.get32(0x1F800028u), 0x1000u);        // the sky rotation
  EXPECT_EQ(image.get32(0x1F800028u + 16), 0x1000u);
  EXPECT_EQ(image.get32(0x1F800048u), 250u);
  EXPECT_EQ(image.get32(0x1F80004Cu), 0x1000u);  // IR0 saturated only
  EXPECT_EQ(image.get("v0"), 250u);
  // The replaced routine must resume at its caller, as its own return would.
  EXPECT_EQ(image.context().pending_pc, kReturn);
  // x = 160 + 0.256 x, y = 120 + 0.256 y, rounded down as the GTE does.
  EXPECT_EQ(image.get32(kPackets + 8), uint32_t(134) | uint32_t(94) << 16);
  // -100 gives 160 - 25.6 = 134.4, stored as 134; 100 gives 185.6, stored as 185, where rounding
  // to nearest would store 186.
  EXPECT_EQ(image.get32(kPackets + 16), uint32_t(185) | uint32_t(94) << 16);
  // The four quads chain at one entry: entry -> 3 -> 2 -> 1 -> 0 -> old link.
  EXPECT_EQ(image.get32(kOrderingTable + 1000), (kPackets + 216) & 0xFFFFFF);
  // Quads are linked in the order 0 to 3 and the newest takes over the table entry, so the chain
  // starts at quad 3, whose packet is 3 x 72 = 216 bytes in.
  for (uint32_t q = 1; q < 4; ++q) EXPECT_EQ(image.get32(kPackets + 72 * q), 0x08000000u | ((kPackets + 72 * (q - 1)) & 0xFFFFFF));
  EXPECT_EQ(image.get32(kPackets), 0x08000000u | kLink);

  ASSERT_EQ(g_fake.staged.size(), 4u);
  for (uint32_t q = 0; q < 4; ++q) {
    const Staged& s = g_fake.staged[q];
    EXPECT_FALSE(s.temporal);
    EXPECT_EQ(s.packet, kPackets + 72 * q);
    // The mask keeps the packet's word-aligned offset in RAM: quad 0 at 0x8009D194 gives
    // 0x5009D194.
    EXPECT_EQ(s.index, ((kPackets + 72 * q) & 0x1FFFFC) | 0x50000000u);
    // The four items share the routine's address as their id; the quad number in second tells them
    // apart.
    EXPECT_EQ(s.id, 0x800737ECu);
    EXPECT_EQ(s.second, q);
    EXPECT_EQ(s.item.primitive.material.shading, 1u);
  }
  // Quad 0: top (112, 122, 255), bottom (224, 245, 255).
  const RenderVertex& top = g_fake.staged[0].item.primitive.triangles[0].vertices[0];
  EXPECT_EQ(top.r, 112);
  EXPECT_EQ(top.b, 255);
  WorldSkySnapshot snap;
  od_render_world_sky_snapshot(&snap);
  EXPECT_EQ(snap.native_cutovers, 1u);
  EXPECT_EQ(snap.native_primitives, 4u);
}

TEST_F(Sky, BufferOneUsesTheSecondPackets) {
  image.put32(0x8009D7F0u, 1);
  // Each quad owns 72 bytes, a 36-byte packet for either buffer, so buffer 1's tags lie 36 bytes
  // after buffer 0's.
  for (uint32_t q = 0; q < 4; ++q) image.put32(kPackets + 72 * q + 36, 0x08FFFFFFu);
  ASSERT_TRUE(cutover());
  EXPECT_EQ(g_fake.staged[2].packet, kPackets + 144 + 36);
  EXPECT_EQ(image.get32(kPackets), 0x08FFFFFFu);
}

// The sky's entry site in cutover mode through the coordinator and its sky
// table: a bypass to the caller, with the direct cutover's stores and
// stages.
TEST_F(Sky, TheEntrySiteThroughTheCoordinatorIsReplaced) {
  ASSERT_TRUE(cutover());
  const std::vector<GuestWrite> direct = image.journal();
  const size_t staged = g_fake.staged.size();
  // The direct run has changed the packet tags and the table entry. Without a fresh start the
  // second run would link to those and its journal would differ; the staged count is saved first
  // because SetUp empties the list.
  SetUp();
  WorldProducerServices p{};
  p.ready = [] { return 0u; };
  p.native_cutover_allowed = f_allowed;
  p.next_observation_sequence = [](uint64_t* out) { return *out = 1, true; };
  p.observation_token = [] { return uint64_t{1}; };
  p.horizontal_margin = [] { return int32_t{0}; };
  p.native_view = [] { return static_cast<const od_native_view*>(nullptr); };
  p.guest_range_is_valid = [](uint32_t, uint32_t, uint32_t, bool) { return true; };
  p.stage_standalone_primitive_identified = f_stage;
  p.stage_temporal_primitive_identified = f_temporal;
  p.standalone_abort = f_abort;
  const WorldCoordinatorServices c = world_fixture::coordinator_table(p, f_word);
  EXPECT_EQ(world_fixture::cutover_route(&image.context(), 0x800737ECu, 0x27BDFFB8u, c), OD_WORLD_ROUTE_REPLACED);
  EXPECT_EQ(image.context().pending_pc, kReturn);
  EXPECT_EQ(image.journal(), direct);
  EXPECT_EQ(g_fake.staged.size(), staged);
  EXPECT_EQ(g_fake.aborts, 0);
}

TEST_F(Sky, UnderTheWideViewThePacketsGetTheRoutinesOwnWords) {
  ASSERT_TRUE(cutover());
  const std::vector<GuestWrite> guest = image.journal();
  SetUp();
  // This view has a 53-pixel margin, yet the guest's packets must keep coordinates for the
  // 320-wide display.
  NativeViewConfig view;
  ASSERT_TRUE(od_native_view_configure(&view, true, 1920, 1080, 320, 240));
  ASSERT_TRUE(cutover());
  EXPECT_EQ(image.journal(), guest);
}

TEST_F(Sky, RefusalsLeaveGuestMemoryAlone) {
  struct Case {
    const char* name;
    void (*arrange)(Sky&);
  };
  // The numeric cases sit just past a limit: H must fit 16 bits and not be 0, and a shift must
  // stay below 32. 0xFFFFFF90 + 112 is 0x100000000, which wraps to 0 in 32 bits. The changed tag
  // is quad 1's, so a good first packet is not enough.
  const Case cases[] = {
      {"another caller", [](Sky& t) { t.image.set("ra", 0x80071B68u); }},
      {"H 0", [](Sky& t) { t.image.put32(0x8009BCDCu, 0); }},
      {"H 65,536", [](Sky& t) { t.image.put32(0x8009BCDCu, 65536); }},
      {"not allowed", [](Sky&) { g_fake.allowed = false; }},
      {"packet buffer 2", [](Sky& t) { t.image.put32(0x8009D7F0u, 2); }},
      {"depth shift 32", [](Sky& t) { t.image.put32(0x80050100u, 32); }},
      {"work record past the top", [](Sky& t) { t.image.put32(0x8009BE3Cu, 0xFFFFFF90u); }},
      {"ordering table outside memory", [](Sky& t) { t.image.put32(kWork + 112, 0x1F000000u); }},
      {"packet tag not a G4", [](Sky& t) { t.image.put32(kPackets + 72, 0x09FFFFFFu); }},
      {"no 16-bit load", [](Sky& t) { t.image.remove(producer_fixture::MemoryFunction::kLoad16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    EXPECT_FALSE(cutover());
    // An empty list shows that these checks come before the first stage call.
    EXPECT_TRUE(g_fake.staged.empty());
    EXPECT_EQ(image.context().pending_pc, 0u);
    expect_untouched();
  }
}

// The abort lets the host drop the two items already staged. Guest stores have no such undo, so
// they must wait for staging; an empty journal here shows that they did.
TEST_F(Sky, AFailedThirdStageAbortsWithTheFirstTwoStaged) {
  g_fake.refuse_stage = 2;
  EXPECT_FALSE(cutover());
  EXPECT_EQ(g_fake.staged.size(), 2u);
  EXPECT_EQ(g_fake.aborts, 1);
  expect_untouched();
}

TEST_F(Sky, AQuadBehindTheProjectionIsTemporalAndItsPacketStays) {
  // SZ 100 with H 256: the divide overflows (flag bit 31).
  for (uint32_t i = 0; i < 4; ++i) vertex(4 + i, i & 1 ? 10 : -10, 0, -900);
  // Depth is 1000 - 900 = 100, and the GTE's divide overflows once H reaches twice the depth: 256
  // against 200.
  ASSERT_TRUE(cutover());
  ASSERT_EQ(g_fake.staged.size(), 4u);
  EXPECT_TRUE(g_fake.staged[1].temporal);
  EXPECT_EQ(g_fake.staged[1].descriptor.flags, 1);
  EXPECT_EQ(g_fake.staged[1].descriptor.depth_shift, 0);
  EXPECT_EQ(g_fake.staged[1].second, 1u);
  EXPECT_EQ(image.get32(kPackets + 72), 0x08FFFFFFu);
  EXPECT_EQ(image.get32(kPackets + 72 + 8), 0u);
  // Quad 2 links past it to quad 0.
  EXPECT_EQ(image.get32(kPackets + 144), 0x08000000u | (kPackets & 0xFFFFFF));
  WorldSkySnapshot snap;
  od_render_world_sky_snapshot(&snap);
  // The temporal quad is staged but not counted as a primitive.
  EXPECT_EQ(snap.native_primitives, 3u);
}

TEST_F(Sky, TheAnglesLowTwelveBitsIndexTheTable) {
  image.put16(0x8009BD3Au, 0x1400);
  // A table word holds the cosine in its high half and the sine in its low half. 0x1400 AND 0xFFF
  // is 0x400, hence the entry written here.
  image.put32(0x800523F0u + 4 * 0x400, 0x00001000u);  // a quarter turn: cos 0, sin 4096
  ASSERT_TRUE(cutover());
  // The stored angle keeps its upper bits; the mask applies to the table index alone.
  EXPECT_EQ(image.get32(0x1F800000u), 0x14000000u);
  // Nine 16-bit terms packed two to a word, row by row. Word 1 starts with the first row's third
  // term, +4096, and word 3 with the third row's first term, 0xF000 or -4096: a quarter turn about
  // y.
  const uint32_t rotation[5] = {0, 0x1000, 0x1000, 0xF000, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(image.get32(0x1F800028u + 4 * i), rotation[i]) << i;
}

TEST(SkyBuild, RefusesBadRequests) {
  static WorldSkyBuildRequest request;
  static WorldSkyBuildResult result;
  std::memset(&request, 0, sizeof request);
  request.marker = 1;
  request.state.projection_distance = 256;
  EXPECT_EQ(od_world_sky_build(nullptr, &result), OD_WORLD_SKY_BUILD_ARGUMENT);
  EXPECT_EQ(od_world_sky_build(&request, nullptr), OD_WORLD_SKY_BUILD_ARGUMENT);
  request.packet_buffer = 2;
  EXPECT_EQ(od_world_sky_build(&request, &result), OD_WORLD_SKY_BUILD_REQUEST);
  request.packet_buffer = 0;
  request.depth_shift = 32;
  EXPECT_EQ(od_world_sky_build(&request, &result), OD_WORLD_SKY_BUILD_REQUEST);
  // Takes the shift back below the refused 32, leaving the nonzero marker_zero byte to be refused.
  request.depth_shift = 31;
  request.marker_zero[5] = 1;
  EXPECT_EQ(od_world_sky_build(&request, &result), OD_WORLD_SKY_BUILD_REQUEST);
}

TEST(SkyCode, WritesIntoTheWatchedCodeClassifyAsSky) {
  struct Case {
    uint32_t address, length;
    bool sky;
  };
  // Ranges are half-open: the vertex block ends at 0x8009A280 + 128 = 0x8009A300. Four bytes from
  // 0x80071B4C stop at 0x80071B50, where the next row starts, and a fifth byte enters it. A write
  // of length 0 touches nothing.
  const Case cases[] = {
      {0x8009A2FCu, 4, true},   // inside the vertex block
      {0x0009A2FCu, 4, true},   // its KUSEG form
      {0x8009A300u, 4, false},  // just past it
      {0x80071B4Cu, 4, false},  // just before the call site's row
      {0x80071B4Cu, 5, true},
      {0x8009A2FCu, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    MutationClassification out;
    // The 0xAA fill shows that a miss also writes the mask and the flags, rather than leaving them
    // to the caller.
    std::memset(&out, 0xAA, sizeof out);
    EXPECT_EQ(od_render_world_sky_classify_code_write(c.address, c.length, &out), c.sky);
    EXPECT_EQ(out.mask, c.sky ? 0x10u : 0u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out.flags[i], c.sky && (i < 3 || i >= 8) ? 1 : 0) << i;
  }
}

// Filled by a lambda that captures nothing, so the list has to live outside the test.
std::vector<std::pair<uint32_t, uint32_t>> g_watches;
TEST(SkyCode, RegistersTwelveMaskedRows) {
  g_watches.clear();
  od_render_world_sky_register_code_watches([](uint32_t a, uint32_t n) { g_watches.push_back({a, n}); });
  ASSERT_EQ(g_watches.size(), 12u);
  // Rows are registered as physical addresses: the routine at 0x800737EC appears without its top
  // three bits.
  EXPECT_EQ(g_watches[2], std::make_pair(0x000737ECu, 460u));
  EXPECT_EQ(g_watches[3], std::make_pair(0x0009A280u, 128u));
}

TEST_F(Sky, OnlyAFullResetClearsTheCounters) {
  ASSERT_TRUE(cutover());
  od_render_invalidation_event event{};
  event.kind = 2;
  od_render_world_sky_handle_invalidation(&event, nullptr);
  WorldSkySnapshot snap;
  od_render_world_sky_snapshot(&snap);
  EXPECT_EQ(snap.native_cutovers, 1u);
  // Of the two kinds tried, 2 keeps the count and 6 clears it.
  event.kind = 6;
  od_render_world_sky_handle_invalidation(&event, nullptr);
  od_render_world_sky_snapshot(&snap);
  EXPECT_EQ(snap.native_cutovers, 0u);
}

}  // namespace
