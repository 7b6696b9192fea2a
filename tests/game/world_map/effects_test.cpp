// The world map effects on the producers' guest image: the capture and its
// read gate, the build's placement and culling, the identity generations,
// the cutover's packets and links, the shadow comparison, and the two
// modes checked against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/guest_image.h"
#include "game/world_map/effects/effects.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_hooks.h"
#include "coordinator_table.h"

namespace {

using producer_fixture::GuestImage;
using producer_fixture::GuestWrite;

// The four regions are 0x10000 bytes apart or more, so a full array of 256 records of 76 bytes
// (0x4C00) cannot run into the next one.
constexpr uint32_t kArray = 0x80120000u, kBase = 0x80130000u, kWork = 0x80100000u, kTable = 0x80140000u;
constexpr uint32_t kReturn = 0x80071AA8u, kSp = 0x801FFE00u, kLink = 0x00123456u;

struct Fake {
  uint64_t sequence = 0;
  int32_t margin = 0;
  NativeViewConfig view{};
  // One call to either stage service, in call order. A temporal entry has no packet or index, so
  // both stay 0; a standalone entry leaves the descriptor zeroed. The kind is copied from the
  // primitive's reserved field.
  struct Staged {
    bool temporal;
    uint32_t packet, index, id, second, kind;
    TemporalSubmissionItem descriptor;
  };
  std::vector<Staged> staged;
  int aborts = 0;
  int refuse_stage = -1;  // the stage, by count, that fails
};
Fake g_fake;

// Zero is the go-ahead here: the cutovers below succeed with it.
uint32_t f_ready() { return 0; }
bool f_true() { return true; }
// The comma stores the next number first and then yields true, so the first call after a reset
// hands out 1.
bool f_sequence(uint64_t* out) { return *out = ++g_fake.sequence, true; }
uint64_t f_token() { return 1; }
int32_t f_margin() { return g_fake.margin; }
const od_native_view* f_view() { return &g_fake.view; }
// Accepts every range, so the address refusals tested below have to come from the effects code and
// not from this service.
bool f_range(uint32_t, uint32_t, uint32_t, bool) { return true; }
// Refuses when the number already staged equals refuse_stage. A refusal adds nothing, so the count
// stays put and later calls fail too; the default of -1 matches no count.
bool f_stage(const SubmissionPrimitive* p, uint32_t packet, uint32_t index, uint32_t id, uint32_t second) {
  if (int(g_fake.staged.size()) == g_fake.refuse_stage) return false;
  g_fake.staged.push_back({false, packet, index, id, second, p->primitive.reserved, {}});
  return true;
}
bool f_temporal(const SubmissionPrimitive* p, uint32_t id, uint32_t second, const TemporalSubmissionItem* t) {
  if (int(g_fake.staged.size()) == g_fake.refuse_stage) return false;
  g_fake.staged.push_back({true, 0, 0, id, second, p->primitive.reserved, *t});
  return true;
}
void f_abort() { ++g_fake.aborts; }
const WorldProducerServices kServices = {f_ready, f_true, f_sequence, f_token, f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};

WorldEffectsSnapshot snapshot() {
  WorldEffectsSnapshot s;
  od_render_world_effects_snapshot(&s);
  return s;
}

// One effect record: template 1, position in whole units, its depth.
struct Effect {
  uint32_t slot;
  int32_t x, y, z;
  uint16_t template_index = 1;
  uint32_t life = 100;
  uint16_t page = 0x0020;
  uint32_t flags = 0;
  int16_t angle = 0;
};

// Writes only the fields listed, so a second call on the same slot keeps the other bytes of its
// 76-byte record. Positions go in with 12 fraction bits; the cast to unsigned comes before the
// shift, so a negative value shifts with defined results: -20 becomes 0xFFFEC000.
void put_effect(GuestImage& image, const Effect& e) {
  const uint32_t r = kArray + 76 * e.slot;
  image.put16(r + 2, uint16_t(e.angle));
  image.put16(r + 6, e.template_index);
  image.put32(r + 8, uint32_t(e.x) << 12);
  image.put32(r + 12, uint32_t(e.y) << 12);
  image.put32(r + 16, uint32_t(e.z) << 12);
  image.put32(r + 24, e.life);
  image.put32(r + 56, 0x10001000u);
  image.put32(r + 64, 0x00405060u);
  image.put32(r + 68, e.flags);
  image.put16(r + 72, e.page);
}

// Identity camera 1,000 in front of the map origin on a 16-cell map.
void arrange(GuestImage& image, uint32_t depth = 1000) {
  // In the two matrix rows, two 16-bit terms share a word, which puts the diagonal in words 0, 2
  // and 4, with 0x1000 as one. The last three words are the translation, so depth alone moves the
  // camera. A map cell is 2,048 units, so 16 cells span 32,768.
  image.load({{0x8009BDF4u, 4, kArray},
              {0x8009C808u, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, depth}},
              {0x8009A180u, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, 0}},
              {0x8009D160u, 4, 16},
              {0x8009D2B4u, 4, 16},
              {0x8009D7F0u, 4, 0},
              {0x8009BE1Cu, 4, kBase},
              {0x8009BE3Cu, 4, kWork},
              {kWork + 112, 4, kTable}});
  // Template 1 owns entries 4 to 7 of both tables, hence the 4 + i. Each corner packs x in the low
  // half and y in the high half; its texture pair packs u low and v high, so corner 3 is (8, 8)
  // with 0x1010.
  const int16_t corners[4][2] = {{-8, -8}, {8, -8}, {-8, 8}, {8, 8}};
  for (uint32_t i = 0; i < 4; ++i) {
    image.put32(0x8009B040u + 8 * (4 + i), uint32_t(uint16_t(corners[i][0])) | uint32_t(uint16_t(corners[i][1])) << 16);
    image.put16(0x8009AFF0u + 2 * (4 + i), uint16_t((i & 1 ? 16 : 0) | (i & 2 ? 16 : 0) << 8));
  }
  // Each packet is ten words: a tag and the nine words its top byte counts. The cutover refuses a
  // packet whose tag does not already say 9, so these must be in place; eight are enough for the
  // quads the cutover tests draw.
  for (uint32_t j = 0; j < 8; ++j) image.put32(kBase + 40 * j, 0x09FFFFFFu);
  // One entry for each ordering index from 0 to 191, all starting at the same link value.
  for (uint32_t e = 0; e < 192; ++e) image.put32(kTable + 4 * e, kLink);
  image.set("ra", kReturn);
  image.set("sp", kSp);
  image.set("OFX", 160u << 16);
  image.set("OFY", 120u << 16);
  image.set("H", 256);
  // Comes last so that the read count and the journal cover only what the tested call does.
  image.clear_records();
}

class Effects : public ::testing::Test {
 public:
  GuestImage image;
  static WorldEffectsSource source;
  // Each array holds 256, one for each record, because a whole pass may land in either one. They
  // are static and keep entries from earlier passes, so only the first n and r are current.
  static WorldEffectsPrimitive drawn[256], rejected[256];
  uint32_t n = 0, r = 0;

  // Also called by hand inside the case loops, which gives each case fresh hook state and guest
  // inputs within one test. The identity generations are not put back by the reset.
  void SetUp() override {
    g_fake = Fake{};
    od_render_world_simple_reset();
    arrange(image);
  }
  // Returns 0 on success and a nonzero refusal code otherwise. The counts start over on each pass:
  // the case loops reuse n and r and still expect a sum of one.
  int pass() { return od_render_world_effects_build_pass(&image.context(), &source, drawn, &n, rejected, &r, &kServices); }
  bool cutover() { return od_render_world_effects_cutover(&image.context(), &kServices); }
};
WorldEffectsSource Effects::source;
WorldEffectsPrimitive Effects::drawn[256];
WorldEffectsPrimitive Effects::rejected[256];

TEST_F(Effects, TheBuildPlacesWrapsAndCullsAsTheGuest) {
  struct Case {
    const char* name;
    int32_t dx, dz;
    uint32_t depth;
    int32_t view_x;      // of corner 0 (its x is -8)
    uint32_t status;
    uint32_t ordering_index;
  };
  // The offset wraps by the 32,768 span only beyond 16,384 either way: 20,000 becomes -12,768,
  // while exactly 16,384 stays. The ordering index is the depth over 16, so 1,000 gives 62 and
  // 3,071 gives 191, the last entry; 3,072 would need entry 192 and is rejected. Culling is
  // one-sided: at -700 the quad's right edge projects to about 160 - 177 = -17, off the left, and
  // it is still drawn.
  const Case cases[] = {
      {"wrapped left", 20000, 0, 1000, -12768 - 8, 1, 62},
      {"wrapped right", -20000, 0, 1000, 12768 - 8, 1, 62},
      {"kept at +16,384", 16384, 0, 1000, 16384 - 8, 1, 62},
      {"kept at -16,384", -16384, 0, 1000, -16384 - 8, 1, 62},
      {"right of the screen", 700, 0, 1000, 692, 2, 62},
      {"left of the screen is drawn", -700, 0, 1000, -708, 0, 62},
      {"SZ3 3071 is drawn", 0, 0, 3071, -8, 0, 191},
      {"SZ3 3072 is too far", 0, 0, 3072, -8, 3, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    arrange(image, c.depth);
    put_effect(image, {7, c.dx, 0, -c.dz});
    ASSERT_EQ(pass(), 0);
    // One effect gives one quad, in whichever list took it. Both lists carry the same fields, so
    // the checks below serve for both.
    const WorldEffectsPrimitive& q = n ? drawn[0] : rejected[0];
    EXPECT_EQ(n + r, 1u);
    EXPECT_EQ(q.positions[0].view_x, c.view_x);
    EXPECT_EQ(q.status, c.status);
    EXPECT_EQ(q.drawn, c.status == 0);
    EXPECT_EQ(q.ordering_index, c.ordering_index);
    EXPECT_EQ(q.slot, 7u);
    for (const RenderVertex& v : q.primitive.triangles[0].vertices) EXPECT_EQ(v.view_depth, int32_t(q.depth));
  }
}

TEST_F(Effects, TheDepthWrapsOnTheMapsOwnDepth) {
  // An 8-cell deep map (span 16,384) on a 16-cell wide one; the camera 4,000
  // in front, so the view depth is 4,000 less the wrapped offset.
  struct Case {
    const char* name;
    int32_t z;
    int32_t view_z;
  };
  // The limit stays at 16,384 and only the step follows the map's span. With a span of 16,384, an
  // offset of 20,000 becomes 3,616 and the view depth 384; -16,384 is kept, although it is a whole
  // span away, and gives 20,384.
  const Case cases[] = {
      {"wrapped behind", 20000, 4000 - (20000 - 16384)},
      {"wrapped ahead", -20000, 4000 - (-20000 + 16384)},
      {"kept at -16,384", -16384, 4000 + 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    arrange(image, 4000);
    // Only the depth in cells changes. The width stays at 16, and the unchanged view_x of -8 shows
    // that the two axes wrap separately.
    image.put32(0x8009D2B4u, 8);
    put_effect(image, {7, 0, 0, c.z});
    ASSERT_EQ(pass(), 0);
    ASSERT_EQ(n + r, 1u);
    const WorldEffectsPrimitive& q = n ? drawn[0] : rejected[0];
    EXPECT_EQ(q.positions[0].view_x, -8);
    EXPECT_EQ(q.positions[0].view_z, c.view_z);
  }
}

TEST_F(Effects, BadGuestDataIsRefused) {
  // Template index 10 is refused with code 1. The second record overwrites slot 0 with a valid
  // template, so code 2 can only come from the page, whose bits 7 and 8 are both set in 0x0180.
  put_effect(image, {0, 0, 0, 0, 10});
  EXPECT_EQ(pass(), 1);
  put_effect(image, {0, 0, 0, 0, 1, 100, 0x0180});  // colour depth 3
  EXPECT_EQ(pass(), 2);
}

TEST_F(Effects, ARecordArrayOutsideMainRamIsRefusedBeforeAnyRecordRead) {
  // The middle address starts inside main RAM but leaves only 0x4000 bytes below 0x80200000, less
  // than the 0x4C00 the array needs. The check must therefore cover the array's end as well as its
  // start.
  for (const uint32_t array : {0x1F801000u, 0x801FC000u, 0xC0000000u}) {
    SCOPED_TRACE(array);
    image.put32(0x8009BDF4u, array);
    image.clear_records();
    EXPECT_EQ(pass(), 1);
    // The single read is the array pointer itself.
    EXPECT_EQ(image.reads(), 1u);
    EXPECT_TRUE(image.strays().empty());
    EXPECT_FALSE(cutover());
    EXPECT_TRUE(image.journal().empty());
  }
}

TEST_F(Effects, RefusalsLeaveGuestMemoryAlone) {
  struct Case {
    const char* name;
    void (*arrange)(GuestImage&);
    int refuse_stage;  // of the drawn quad (0), then the rejected one (1)
  };
  // The wrapping addresses are chosen to the byte. 0xFFFFD800 plus 256 packets of 40 is exactly
  // 2^32; 0xFFFFFF90 plus 112 is 0; 0xFFFFFD04 plus 4 * 191 puts the last ordering entry at 0. An
  // end computed in 32 bits would look small and pass. 0x801FE000 leaves 8,192 bytes, room for 204
  // packets and not 256.
  const Case cases[] = {
      {"packet buffer 2", [](GuestImage& i) { i.put32(0x8009D7F0u, 2); }, -1},
      {"packet base past the top", [](GuestImage& i) { i.put32(0x8009BE1Cu, 0xFFFFD800u); }, -1},
      {"packets running out of memory", [](GuestImage& i) { i.put32(0x8009BE1Cu, 0x801FE000u); }, -1},
      {"work record past the top", [](GuestImage& i) { i.put32(0x8009BE3Cu, 0xFFFFFF90u); }, -1},
      {"ordering base past the top", [](GuestImage& i) { i.put32(kWork + 112, 0xFFFFFD04u); }, -1},
      {"ordering base outside memory", [](GuestImage& i) { i.put32(kWork + 112, 0x1F000000u); }, -1},
      {"a drawn packet tag not size 9", [](GuestImage& i) { i.put32(kBase, 0x08FFFFFFu); }, -1},
      {"the standalone stage fails", [](GuestImage&) {}, 0},
      {"the temporal stage fails", [](GuestImage&) {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    put_effect(image, {0, 0, 0, 0});
    put_effect(image, {1, 800, 0, 0});  // right of the screen: temporal
    // Runs after the defaults and the effects, so that it can spoil one input of an otherwise
    // valid frame.
    c.arrange(image);
    image.clear_records();
    g_fake.refuse_stage = c.refuse_stage;
    EXPECT_FALSE(cutover());
    EXPECT_TRUE(image.journal().empty());
    EXPECT_EQ(image.context().pending_pc, 0u);
    // An abort is due only once staging has begun. Checks that fail earlier leave nothing staged
    // and call no abort; a failing stage calls it once, with the quads before it already accepted.
    // Guest stores and the return address must wait until all stages succeed, or the guest routine
    // would run on half-changed memory.
    EXPECT_EQ(g_fake.aborts, c.refuse_stage < 0 ? 0 : 1);
    EXPECT_EQ(g_fake.staged.size(), c.refuse_stage < 0 ? 0u : size_t(c.refuse_stage));
    EXPECT_EQ(snapshot().native_cutovers, 0u);
  }
}

TEST_F(Effects, TheReadGateAllowsExactlyAFullArray) {
  // Entry 5 of this table goes with the angle 5 that each record below carries.
  image.put32(0x800523F0u + 4 * 5, 0x10000000u);
  for (uint32_t k = 0; k < 256; ++k) put_effect(image, {k, int32_t(k), 0, 0, 1, 1, 0x20, 1u << 24, 5});
  ASSERT_EQ(pass(), 0);
  // An exact total: a guest read added to or dropped from the capture changes it, and the gate's
  // limit has to move with it.
  EXPECT_EQ(source.reads, 2937u);
  EXPECT_EQ(source.active, 256u);
  EXPECT_EQ(n + r, 256u);
}

// An identity holds the slot in its low byte and the generation above it, so a step is 0x100. The
// generations outlive the reset and earlier tests, so the checks are relative to the first value
// read.
TEST_F(Effects, ANewEffectInASlotStartsANewGeneration) {
  put_effect(image, {3, 0, 0, 0});
  ASSERT_TRUE(cutover());
  const uint32_t first = od_render_world_effects_identity(3);
  EXPECT_EQ(first & 0xFF, 3u);
  image.put16(kArray + 76 * 3 + 6, 0);  // inactive
  // This cutover is needed to notice the gap; it succeeds with no active effect at all. Without it
  // the next one would see the same record with the same life, and nothing would mark a new
  // effect.
  ASSERT_TRUE(cutover());
  put_effect(image, {3, 0, 0, 0});
  ASSERT_TRUE(cutover());
  EXPECT_EQ(od_render_world_effects_identity(3), first + 0x100);
  put_effect(image, {3, 0, 0, 0, 1, 50});  // the life counter drops
  ASSERT_TRUE(cutover());
  EXPECT_EQ(od_render_world_effects_identity(3), first + 0x200);
  od_render_world_simple_reset();
  EXPECT_EQ(od_render_world_effects_identity(3), first + 0x200);
  // The generation travels in the index, while the id depends on the slot and stays the same
  // across generations.
  EXPECT_EQ(g_fake.staged.back().index, 0x60000000u | (first + 0x200));
  EXPECT_EQ(g_fake.staged.back().id, 0xC0890003u);
  EXPECT_EQ(g_fake.staged.back().kind, 0x602u);
}

TEST_F(Effects, CutoverStagesRejectedQuadsAsTemporal) {
  g_fake.margin = 8;
  put_effect(image, {0, 0, 0, 0});
  put_effect(image, {1, 800, 0, 0});
  ASSERT_TRUE(cutover());
  ASSERT_EQ(g_fake.staged.size(), 2u);
  EXPECT_FALSE(g_fake.staged[0].temporal);
  EXPECT_EQ(g_fake.staged[0].packet, kBase);
  EXPECT_TRUE(g_fake.staged[1].temporal);
  const TemporalSubmissionItem& t = g_fake.staged[1].descriptor;
  // The bounds mirror the build's culling. The left bound is the lowest 32-bit value because
  // nothing is rejected on the left; the right one is 320 plus the margin of 8, in 16.16. The
  // depth limit of 3,072 and the shift of 4 match the build's last ordering index, 191.
  EXPECT_EQ(t.flags, 10);
  EXPECT_EQ(uint32_t(t.x0), 0x80000000u);
  EXPECT_EQ(t.x1, 328 << 16);
  EXPECT_EQ(t.y1, 216 << 16);
  EXPECT_EQ(t.depth_max, 3072);
  EXPECT_EQ(t.depth_mode, 2);
  EXPECT_EQ(t.depth_shift, 4);
  // Packet layout by byte offset: the colour word at 4 takes its command in the top byte, the
  // palette sits in the upper half of 12 and the texture page in the upper half of 20.
  EXPECT_EQ(image.get32(kBase + 4), 0x2E405060u);
  EXPECT_EQ(image.get32(kBase + 12) >> 16, 0x7FD0u);
  EXPECT_EQ(image.get32(kBase + 20) >> 16, 0x0020u);
  EXPECT_EQ(image.get32(kBase + 40), 0x09FFFFFFu);  // the rejected quad has no packet
  EXPECT_EQ(image.context().pending_pc, kReturn);
  EXPECT_EQ(snapshot().native_quads, 1u);
}

// The effects' entry site in cutover mode through the coordinator and its
// producer table: a bypass to the caller, with the direct cutover's stores
// and stages (the identities move on with the generations, not the words).
TEST_F(Effects, TheEntrySiteThroughTheCoordinatorIsReplaced) {
  const std::vector<Effect> effects = {{0, -20, 0, 0}, {1, 20, 0, 0}, {2, 0, 0, -500}, {3, 800, 0, 0}};
  for (const Effect& e : effects) put_effect(image, e);
  ASSERT_TRUE(cutover());
  // Copied before SetUp, which clears the fake; the image is then reused for the second run.
  const std::vector<GuestWrite> direct = image.journal();
  std::vector<uint32_t> staged;
  // A temporal quad has packet 0, so this list records the order and the kind of each stage as
  // well as the addresses.
  for (const Fake::Staged& s : g_fake.staged) staged.push_back(s.packet);
  SetUp();  // the inputs put back, the records and the hook state cleared
  for (const Effect& e : effects) put_effect(image, e);
  image.clear_records();
  const WorldCoordinatorServices c =
      world_fixture::coordinator_table(kServices, od_render_runtime_word_address_is_valid);
  EXPECT_EQ(world_fixture::cutover_route(&image.context(), 0x80089C78u, 0x27BDFFB0u, c), OD_WORLD_ROUTE_REPLACED);
  EXPECT_EQ(image.context().pending_pc, kReturn);
  EXPECT_EQ(image.journal(), direct);
  std::vector<uint32_t> through;
  for (const Fake::Staged& s : g_fake.staged) through.push_back(s.packet);
  EXPECT_EQ(through, staged);
  EXPECT_EQ(g_fake.aborts, 0);
}

// The cross-checks make images of their own, one at a time: the fixture
// keeps none alive beside them.
class EffectsCrossCheck : public ::testing::Test {
 public:
  void SetUp() override {
    g_fake = Fake{};
    od_render_world_simple_reset();
  }
};

// The cutover's stores over a fresh image as the guest's own output, with
// the registers the routine leaves: s3 the packet cursor, s2 = s3 + 36, s5 256.
std::vector<GuestWrite> cutover_output(const std::vector<Effect>& effects) {
  GuestImage image;
  arrange(image);
  for (const Effect& e : effects) put_effect(image, e);
  EXPECT_TRUE(od_render_world_effects_cutover(&image.context(), &kServices));
  return producer_fixture::journal_words(image);
}

TEST_F(EffectsCrossCheck, TheCutoversOutputMatchesTheShadowAndEachFlippedClassIsFound) {
  // Two quads on one ordering index, a third on another.
  const std::vector<Effect> effects = {{0, -20, 0, 0}, {1, 20, 0, 0}, {2, 0, 0, -500}};
  const std::vector<GuestWrite> output = cutover_output(effects);
  const uint32_t shared = kTable + 4 * 62;
  struct Case {
    const char* name;
    uint32_t address, flip, packets;
    uint64_t WorldEffectsSnapshot::*count;
    uint32_t first;
  };
  // Flipping with 0 changes nothing. A packet difference is reported at the start of its packet,
  // so the XY word at kBase + 16 gives kBase; an ordering difference is reported at the entry. In
  // the last case all three packets are in memory, but the cursor counts two, and the first
  // difference is where the missing one would start.
  const Case cases[] = {
      {"as written", 0, 0, 3, nullptr, 0},
      {"a tag", kBase + 40, 1, 3, &WorldEffectsSnapshot::tag_difference_packets, kBase + 40},
      {"an XY word", kBase + 16, 1, 3, &WorldEffectsSnapshot::position_difference_packets, kBase},
      {"the colour word", kBase + 80 + 4, 1, 3, &WorldEffectsSnapshot::attribute_difference_packets, kBase + 80},
      {"an ordering entry", shared, 4, 3, &WorldEffectsSnapshot::ordering_differences, shared},
      {"one packet short", 0, 0, 2, &WorldEffectsSnapshot::count_difference_frames, kBase + 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od_render_world_simple_reset();
    GuestImage fresh;
    arrange(fresh);
    for (const Effect& e : effects) put_effect(fresh, e);
    // Must come before the stores: begin captures the inputs and the ordering entries as the guest
    // routine would find them on entry.
    od_render_world_effects_shadow_begin(&fresh.context(), true, &kServices);
    ASSERT_EQ(snapshot().pending, 1);
    for (const GuestWrite& w : output) fresh.put32(w.address, w.value);
    if (c.flip) fresh.put32(c.address, fresh.get32(c.address) ^ c.flip);
    const uint32_t cursor = kBase + 40 * c.packets;
    // Finish expects the stack pointer 80 below its value at begin, as it is inside the routine's
    // frame.
    fresh.set("sp", kSp - 80);
    fresh.set("s3", cursor);
    fresh.set("s2", cursor + 36);
    fresh.set("s5", 256);
    od_render_world_effects_shadow_finish(&fresh.context());
    const WorldEffectsSnapshot s = snapshot();
    EXPECT_EQ(s.compares, 1u);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.blocked, 0);
    if (!c.count) {
      EXPECT_EQ(s.frames_matched, 1u);
      EXPECT_EQ(s.packets_matched, 3u);
      continue;
    }
    EXPECT_EQ(s.frames_differing, 1u);
    EXPECT_EQ(s.*c.count, 1u);
    EXPECT_EQ(s.first_difference_address, c.first);
  }
}

TEST_F(EffectsCrossCheck, FewerGuestPacketsThanBuiltQuads) {
  const std::vector<Effect> effects = {{0, -30, 0, 0}, {1, -10, 0, 0}, {2, 10, 0, 0}, {3, 30, 0, 0}};
  const std::vector<GuestWrite> output = cutover_output(effects);
  GuestImage fresh;
  arrange(fresh);
  for (const Effect& e : effects) put_effect(fresh, e);
  od_render_world_effects_shadow_begin(&fresh.context(), true, &kServices);
  // All four packets are stored, yet the guest count comes from the cursor: 120 bytes past the
  // base is three packets. The fourth built quad counts as one differing packet at the cursor's
  // address.
  for (const GuestWrite& w : output) fresh.put32(w.address, w.value);
  fresh.set("sp", kSp - 80);
  fresh.set("s3", kBase + 120);
  fresh.set("s2", kBase + 156);
  fresh.set("s5", 256);
  od_render_world_effects_shadow_finish(&fresh.context());
  const WorldEffectsSnapshot s = snapshot();
  EXPECT_EQ(s.count_difference_frames, 1u);
  EXPECT_EQ(s.last_guest_count, 3u);
  EXPECT_EQ(s.last_drawn_count, 4u);
  EXPECT_EQ(s.packets_matched, 3u);
  EXPECT_EQ(s.packets_differing, 1u);
  EXPECT_EQ(s.first_difference_address, kBase + 120);
}

TEST_F(Effects, ShadowReasons) {
  put_effect(image, {0, 0, 0, 0});
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  // A second begin while one is pending gives 'd'. The resets between the steps clear the state,
  // so each reason below comes from its own step.
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  EXPECT_EQ(snapshot().last_reason, uint32_t('d'));
  od_render_world_simple_reset();
  od_render_world_effects_shadow_invalidate_code();  // idle: nothing
  EXPECT_EQ(snapshot().blocked, 0);
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  EXPECT_EQ(snapshot().pending, 1);
  od_render_world_effects_shadow_invalidate_code();
  EXPECT_EQ(snapshot().last_reason, uint32_t('i'));
  od_render_world_simple_reset();
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  // 72 below the entry value, not 80, gives 'f'.
  image.set("sp", kSp - 72);
  od_render_world_effects_shadow_finish(&image.context());
  EXPECT_EQ(snapshot().last_reason, uint32_t('f'));
  od_render_world_simple_reset();
  // Put back before begin, because finish measures the frame from the stack pointer that begin
  // saw.
  image.set("sp", kSp);
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  image.set("sp", kSp - 80);
  image.set("s3", kBase + 40);
  // Equal to s3, where the routine leaves s3 + 36; this mismatch gives 'g' although the stack
  // pointer and s5 are right.
  image.set("s2", kBase + 40);
  image.set("s5", 256);
  od_render_world_effects_shadow_finish(&image.context());
  EXPECT_EQ(snapshot().last_reason, uint32_t('g'));
}

TEST_F(Effects, AnEffectsCodeWriteThroughTheAuthorityBlocksAPendingBegin) {
  ASSERT_TRUE(od_render_runtime_composition_configure_invalidation());
  put_effect(image, {0, 0, 0, 0});
  od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
  ASSERT_EQ(snapshot().pending, 1);
  MutationClassification c;
  // The address is 8 bytes past the entry site, inside the effects code. Classifying only fills in
  // the mask and flags; the pending begin is blocked when the event carrying them is handled.
  od_render_runtime_composition_classify_code_write(0x80089C80u, 4, nullptr, &c);
  EXPECT_EQ(c.mask & 0x40u, 0x40u);
  od_render_invalidation_event event{};
  event.kind = OD_INVALIDATION_GUEST_WRITE;
  event.address = 0x80089C80u;
  event.length = 4;
  event.classification = c.mask;
  std::memcpy(event.flags, c.flags, sizeof event.flags);
  od_render_runtime_composition_handle_invalidation(&event);
  EXPECT_EQ(snapshot().pending, 0);
  EXPECT_EQ(snapshot().last_reason, uint32_t('i'));
}

}  // namespace
