// The world map horizon on the producers' guest image: its capture and
// build, the cutover that writes the routine's packets and links, the
// shadow comparison of the guest's own output with the prediction, and the
// two modes checked against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/render_authority.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/guest_image.h"
#include "game/world_map/effects/effects.h"
#include "game/world_map/horizon/horizon.h"
#include "game/world_map/native_view.h"
#include "game/world_map/terrain/terrain_shadow.h"
#include "game/world_map/world_hooks.h"
#include "coordinator_table.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "../../runtime/devices/zero_bios.h"

namespace {

using producer_fixture::GuestImage;
using producer_fixture::GuestWrite;

// The link has a clear top byte, so a test can OR a packet length over it: the reset packet's
// expected tag is 0x02000000 | 0x00123456.
constexpr uint32_t kWork = 0x80100000u, kOrderingTable = 0x80110000u, kLink = 0x00123456u;
// These are the packets of buffer 0. A quad packet is a tag and nine words, 40 bytes, so buffer
// 1's twins sit at +40: 0x8009C76C and 0x8009C7BC. The window and reset packets are a tag and two
// words each.
constexpr uint32_t kQuad0 = 0x8009C744u, kQuad1 = 0x8009C794u, kWindow = 0x8009D3D8u, kReset = 0x8009D3E4u;
// The return address is part of the contract: a cutover or capture with another caller, such as
// 0x80071B60, is refused.
constexpr uint32_t kReturn = 0x80071B58u, kSp = 0x801FFE00u;
// With a depth shift of 0 the index is 4032 / 4 = 1008, so the entry is at 0x80110FC0.
constexpr uint32_t kEntry = kOrderingTable + 4 * 1008;  // SZ 4032 / 4

// What the fake services saw. Standalone and temporal stages both go into staged, in call order,
// while packets and identities grow for accepted standalone stages alone.
struct Fake {
  uint64_t sequence = 0;
  NativeViewConfig view{};
  std::vector<std::pair<bool, uint32_t>> staged;  // temporal, second id
  std::vector<uint32_t> packets, identities;
  int aborts = 0;
  int refuse_stage = -1;  // the standalone stage, by count, that fails
};
// Global because the service table holds plain function pointers, which cannot carry a fixture's
// state.
Fake g_fake;

uint32_t f_ready() { return 0; }
bool f_true() { return true; }
// The increment comes first, so the first sequence handed out after a reset of the fake is 1. The
// comma operator makes the result true whatever was stored.
bool f_sequence(uint64_t* out) { return *out = ++g_fake.sequence, true; }
uint64_t f_token() { return 1; }
int32_t f_margin() { return 0; }
// Hands out the address of the fake's own view, so a test widens what the services report by
// configuring g_fake.view in place.
const od_native_view* f_view() { return &g_fake.view; }
bool f_range(uint32_t, uint32_t, uint32_t, bool) { return true; }
// The refusal is decided before anything is recorded, so packets.size() is the number accepted so
// far. With refuse_stage 1 the first stage passes and the second fails; the default of -1 matches
// no count.
bool f_stage(const SubmissionPrimitive*, uint32_t packet, uint32_t index, uint32_t, uint32_t second) {
  if (int(g_fake.packets.size()) == g_fake.refuse_stage) return false;
  g_fake.staged.push_back({false, second});
  g_fake.packets.push_back(packet);
  g_fake.identities.push_back(index);
  return true;
}
// The item is recorded before its flags are judged, so a rejected temporal stage would still show
// up in staged.
bool f_temporal(const SubmissionPrimitive*, uint32_t, uint32_t second, const TemporalSubmissionItem* t) {
  g_fake.staged.push_back({true, second});
  return t->flags == 1;
}
void f_abort() { ++g_fake.aborts; }
// Filled by position, so the entries must stay in the order of the struct's members.
const WorldProducerServices kServices = {f_ready, f_true, f_sequence, f_token, f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};

WorldHorizonSnapshot snapshot() {
  WorldHorizonSnapshot s;
  od_render_world_horizon_snapshot(&s);
  return s;
}

class Horizon : public ::testing::Test {
 public:
  GuestImage image;

  // Tests also call this in mid-body to start over, so it must put back the fake, the hook state
  // and the guest inputs together. The fake's refuse_stage is lost with it and has to be set
  // afterwards.
  void SetUp() override {
    g_fake = Fake{};
    od_render_world_simple_reset();
    arrange(image);
  }
  // A test that widens the view turns the process-wide native view on;
  // leave it off for the next one even when an assertion stopped it early.
  void TearDown() override {
    NativeViewConfig off;
    od_native_view_configure(&off, false, 320, 240, 320, 240);
  }
  // Identity camera at the origin, heading 0x0205; the fixed vertices.
  static void arrange(GuestImage& image) {
    // Two quads of four vertices, each in the order top left, top right, bottom left, bottom
    // right. They share the edge at x 0, which is why vertices 1 and 4, and 3 and 6, are equal.
    static const int16_t kVertices[8][3] = {{-4096, -896, 4032}, {0, -896, 4032}, {-4096, -640, 4032},
                                            {0, -640, 4032},     {0, -896, 4032}, {4096, -896, 4032},
                                            {0, -640, 4032},     {4096, -640, 4032}};
    // An entry gives an address, a size and a value, or a size of 0 and a list of words. The
    // heading picks its word from the table at 0x800523F0, hence the 4 * 0x205. The work record is
    // found through 0x8009BE3C, and the ordering table through its word at +112. The quad tags
    // must already say size 9 and the window and reset tags size 2, or the cutover refuses.
    image.load({{0x8009BD3Au, 2, 0x0205},
                {0x800523F0u + 4 * 0x205, 4, 0x10000000u},
                {0x8009C808u, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, 0}},
                {0x8009D7CCu, 4, 0},
                {0x80050100u, 4, 0},
                {0x8009D7F0u, 4, 0},
                {0x8009BE3Cu, 4, kWork},
                {kWork + 112, 4, kOrderingTable},
                {kEntry, 4, kLink},
                {kQuad0, 4, 0x09FFFFFFu},
                {kQuad1, 4, 0x09FFFFFFu},
                {kWindow, 0, 0, {0x02FFFFFFu, 0xE2000010u, 0}},
                {kReset, 0, 0, {0x02FFFFFFu, 0xE2000000u, 0}}});
    // A vertex takes 8 bytes: x in the low half and y in the high half of the first word, z in the
    // second. The uint16_t casts stop a negative x from sign-extending over y: vertex 0 packs
    // -4096 and -896 as 0xFC80F000.
    for (uint32_t v = 0; v < 8; ++v) {
      image.put32(0x8009A300u + 8 * v, uint32_t(uint16_t(kVertices[v][0])) | uint32_t(uint16_t(kVertices[v][1])) << 16);
      image.put32(0x8009A300u + 8 * v + 4, uint16_t(kVertices[v][2]));
    }
    image.set("ra", kReturn);
    image.set("sp", kSp);
    // The screen offsets are 16.16 fixed point, so these put the centre at (160, 120).
    image.set("OFX", 160u << 16);
    image.set("OFY", 120u << 16);
    image.set("H", 256);
    // Must come last: the stores made above would otherwise count as the cutover's in the tests
    // that compare the journal or expect it empty.
    image.clear_records();
  }
  bool cutover() { return od_render_world_horizon_cutover(&image.context(), &kServices); }
  void begin() { od_render_world_horizon_shadow_begin(&image.context(), true, &kServices); }
  // The routine opens with 0x27BDFFC0, which lowers sp by 64, and the finish is taken while that
  // frame is still open. The lowered sp stays in the image, so a test that begins again has to
  // restore kSp first.
  void finish(uint32_t sp = kSp - 64) {
    image.set("sp", sp);
    od_render_world_horizon_shadow_finish(&image.context());
  }
};

TEST_F(Horizon, CutoverWritesThePacketsAndTheChain) {
  ASSERT_TRUE(cutover());
  // The cutover stands in for the whole routine, so the guest resumes at the caller's return
  // address.
  EXPECT_EQ(image.context().pending_pc, kReturn);
  for (uint32_t packet : {kQuad0, kQuad1}) {
    // The top byte 0x2E is the GPU command for a semi-transparent textured quad, and the other
    // three bytes are its colour, 0x30 each.
    EXPECT_EQ(image.get32(packet + 4), 0x2E303030u);
    // Heading 0x0205: u0 1, UVs (1, 0), (129, 0), (1, 63), (129, 63).
    EXPECT_EQ(image.get32(packet + 12), 0x7F910001u);
    EXPECT_EQ(image.get32(packet + 20), 0x003E0081u);
    EXPECT_EQ(image.get32(packet + 28), 0x3F01u);
    EXPECT_EQ(image.get32(packet + 36), 0x3F81u);
  }
  // entry -> window -> quad 1 -> quad 0 -> reset -> old link.
  EXPECT_EQ(image.get32(kEntry), 0x0009D3D8u);
  // A tag holds the packet length in its top byte and the low 24 bits of the next address below
  // it. The order matters to the GPU, which follows the links: the window must be set before the
  // quads are drawn and reset after them.
  EXPECT_EQ(image.get32(kWindow), 0x02000000u | (kQuad1 & 0xFFFFFF));
  EXPECT_EQ(image.get32(kQuad1), 0x09000000u | (kQuad0 & 0xFFFFFF));
  EXPECT_EQ(image.get32(kQuad0), 0x0909D3E4u);
  EXPECT_EQ(image.get32(kReset), 0x02000000u | kLink);
  // Staging runs quad 0 then quad 1, the reverse of the order in which the chain links them.
  ASSERT_EQ(g_fake.packets, (std::vector<uint32_t>{kQuad0, kQuad1}));
  EXPECT_EQ(g_fake.identities, (std::vector<uint32_t>{0x61000000u, 0x61000001u}));
  EXPECT_EQ(snapshot().native_cutovers, 1u);
  EXPECT_EQ(snapshot().native_cutover_quads, 2u);
}

// The horizon's entry site in cutover mode through the coordinator and its
// producer table: a bypass to the caller, with the direct cutover's stores
// and stages.
TEST_F(Horizon, TheEntrySiteThroughTheCoordinatorIsReplaced) {
  ASSERT_TRUE(cutover());
  // Copied before the second SetUp, which clears both records. The comparisons below therefore
  // cover the order of the stores as well as their values.
  const std::vector<GuestWrite> direct = image.journal();
  const std::vector<uint32_t> staged = g_fake.packets;
  SetUp();  // the inputs put back, the records and the hook state cleared
  const WorldCoordinatorServices c =
      world_fixture::coordinator_table(kServices, od_render_runtime_word_address_is_valid);
  EXPECT_EQ(world_fixture::cutover_route(&image.context(), 0x80073B04u, 0x27BDFFC0u, c), OD_WORLD_ROUTE_REPLACED);
  EXPECT_EQ(image.context().pending_pc, kReturn);
  EXPECT_EQ(image.journal(), direct);
  EXPECT_EQ(g_fake.packets, staged);
  EXPECT_EQ(g_fake.aborts, 0);
}

TEST_F(Horizon, PacketBufferOneUsesTheSecondPackets) {
  // The buffer index selects the second pair of packets. Their tags need size 9 too, since arrange
  // prepares just the first pair.
  image.put32(0x8009D7F0u, 1);
  image.put32(0x8009C76Cu, 0x09FFFFFFu);
  image.put32(0x8009C7BCu, 0x09FFFFFFu);
  ASSERT_TRUE(cutover());
  EXPECT_EQ(g_fake.packets, (std::vector<uint32_t>{0x8009C76Cu, 0x8009C7BCu}));
}

// 31 is the largest shift defined for a 32-bit value and takes the index 1008 down to 0. A shift
// of 32 has no defined result in C++, so it must be refused before it is applied. Prepare returns
// 0 for accepted and 1 for refused.
TEST_F(Horizon, ADepthShiftOf31IsAcceptedAnd32Refused) {
  WorldHorizonSource source;
  WorldHorizonBuildResult result;
  image.put32(0x80050100u, 31);
  EXPECT_EQ(od_render_world_horizon_prepare(&image.context(), &kServices, &source, &result), 0);
  EXPECT_EQ(result.quads[0].ordering_index, 0);
  image.put32(0x80050100u, 32);
  EXPECT_EQ(od_render_world_horizon_prepare(&image.context(), &kServices, &source, &result), 1);
  EXPECT_FALSE(cutover());
  EXPECT_TRUE(image.journal().empty());
}

TEST_F(Horizon, RefusalsLeaveGuestMemoryAlone) {
  struct Case {
    const char* name;
    void (*arrange)(GuestImage&);
    int refuse_stage;
    int aborts;
  };
  // The first seven cases fail before any stage, so there is nothing to abort. In the last one
  // quad 0 is already staged when quad 1 fails, so one abort is due. The work record at 0xFFFFFF90
  // is chosen for its wrap: adding 112 gives 0x100000000, which is 0 in 32 bits.
  const Case cases[] = {
      {"another caller", [](GuestImage& i) { i.set("ra", 0x80071B60u); }, -1, 0},
      {"depth shift 32", [](GuestImage& i) { i.put32(0x80050100u, 32); }, -1, 0},
      {"a quad tag not size 9", [](GuestImage& i) { i.put32(kQuad1, 0x08FFFFFFu); }, -1, 0},
      {"a wrong window word", [](GuestImage& i) { i.put32(kWindow + 4, 0xE2000011u); }, -1, 0},
      {"a reset packet not size 2", [](GuestImage& i) { i.put32(kReset, 0x03FFFFFFu); }, -1, 0},
      {"work record past the top", [](GuestImage& i) { i.put32(0x8009BE3Cu, 0xFFFFFF90u); }, -1, 0},
      {"ordering entry outside memory", [](GuestImage& i) { i.put32(kWork + 112, 0x1F000000u); }, -1, 0},
      {"the second stage fails", [](GuestImage&) {}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(image);
    // The case's own change to the image was journalled as well, so it is cleared before the
    // journal is expected empty.
    image.clear_records();
    g_fake.refuse_stage = c.refuse_stage;
    EXPECT_FALSE(cutover());
    EXPECT_TRUE(image.journal().empty());
    // No resume address is set, which leaves the guest's own routine to run.
    EXPECT_EQ(image.context().pending_pc, 0u);
    EXPECT_EQ(g_fake.aborts, c.aborts);
    // The count reached when the stage refused: 1 in the last case, 0 in the others.
    EXPECT_EQ(g_fake.packets.size(), c.refuse_stage < 0 ? 0u : size_t(c.refuse_stage));
    EXPECT_EQ(snapshot().native_cutovers, 0u);
  }
}

TEST_F(Horizon, AChangedVertexFailsTheCaptureAndBlocksTheShadow) {
  // Vertex 5 is at 8 * 5 = 40 bytes. Its x becomes 4095 instead of 4096 and its y is unchanged, so
  // a difference of a single unit is enough to fail the capture.
  image.put32(0x8009A300u + 40, uint32_t(4095) | uint32_t(uint16_t(-896)) << 16);  // vertex 5
  WorldHorizonRequest request{1, kReturn, 160 << 16, 120 << 16, 256, 0, 0, 319, 239, 0, 0, 0, 0, 0, 1};
  // Static members of a local struct convert to the plain function pointers the reader wants; the
  // image travels as the user pointer.
  struct Reader {
    static bool r16(void* u, uint32_t a, uint16_t* o) { return *o = uint16_t(static_cast<GuestImage*>(u)->get16(a)), true; }
    static bool r32(void* u, uint32_t a, uint32_t* o) { return *o = static_cast<GuestImage*>(u)->get32(a), true; }
  };
  const WorldSourceReader reader{&image, Reader::r16, Reader::r32, 1, 1};
  WorldHorizonSource source;
  EXPECT_EQ(od_world_horizon_source_capture(&request, &reader, &source), OD_WORLD_HORIZON_DATA);
  begin();
  EXPECT_EQ(snapshot().last_reason, uint32_t('\\'));
  EXPECT_EQ(snapshot().blocked, 1);
  EXPECT_EQ(snapshot().capture_failures, 1u);
}

TEST_F(Horizon, TheCaptureReadsTwentyNineTimesAndChecksItsRequest) {
  struct Reader {
    static bool r16(void* u, uint32_t a, uint16_t* o) { return *o = uint16_t(static_cast<GuestImage*>(u)->get16(a)), true; }
    static bool r32(void* u, uint32_t a, uint32_t* o) { return *o = static_cast<GuestImage*>(u)->get32(a), true; }
  };
  const WorldHorizonRequest request{1, kReturn, 160 << 16, 120 << 16, 256, 0, 0, 319, 239, 0, 0, 0, 0, 0, 1};
  const WorldSourceReader reader{&image, Reader::r16, Reader::r32, 1, 1};
  WorldHorizonSource source;
  ASSERT_EQ(od_world_horizon_source_capture(&request, &reader, &source), OD_WORLD_HORIZON_OK);
  EXPECT_EQ(source.reads, 29u);
  // The reader offers 2-byte and 4-byte reads, so 29 reads and 114 bytes mean 28 words and one
  // halfword: 112 + 2.
  EXPECT_EQ(source.bytes_read, 114u);
  // The reader's sequence is 2 while the request's is 1, and the capture refuses to mix the two.
  const WorldSourceReader stale{&image, Reader::r16, Reader::r32, 2, 1};
  EXPECT_EQ(od_world_horizon_source_capture(&request, &stale, &source), OD_WORLD_HORIZON_SEQUENCE);
  WorldHorizonRequest other = request;
  other.caller = 0x80071B60u;
  EXPECT_EQ(od_world_horizon_source_capture(&other, &reader, &source), OD_WORLD_HORIZON_ARGUMENTS);
}

TEST_F(Horizon, BehindTheCameraBothQuadsAreTemporalAndNothingIsWritten) {
  // The word at +28 is the camera's z translation: 4032 - 4100 = -68 puts all eight vertices
  // behind the eye. The cutover still succeeds, but each quad is staged as temporal and no packet
  // or link is stored.
  image.load({{0x8009C808u + 28, 4, uint32_t(-4100)}});
  ASSERT_TRUE(cutover());
  EXPECT_TRUE(image.journal().empty());
  EXPECT_EQ(g_fake.staged, (std::vector<std::pair<bool, uint32_t>>{{true, 0}, {true, 1}}));
  // The shadow finish expects the tags, mode words and entry kept.
  begin();
  ASSERT_EQ(snapshot().pending, 1);
  finish();
  EXPECT_EQ(snapshot().compares, 1u);
  EXPECT_EQ(snapshot().drawn_compares, 0u);
  EXPECT_EQ(snapshot().link_difference_frames, 0u);
  EXPECT_EQ(snapshot().ordering_difference_frames, 0u);
  EXPECT_EQ(snapshot().mode_word_change_frames, 0u);
  // The finish above left sp lowered by 64. Without this the next begin would record the wrong
  // stack and its finish would not match.
  image.set("sp", kSp);
  begin();
  // This is the tag a drawn frame would leave in the window packet. Here nothing should be drawn,
  // so the prediction is the old tag and the change counts as a link difference.
  image.put32(kWindow, 0x02000000u | (kQuad1 & 0xFFFFFF));
  finish();
  EXPECT_EQ(snapshot().link_difference_frames, 1u);
}

TEST_F(Horizon, AFinishOnAForeignStackBlocks) {
  begin();
  // 56 bytes instead of the routine's 64: the finish does not belong to the pending begin, so it
  // blocks without comparing anything.
  finish(kSp - 56);
  EXPECT_EQ(snapshot().last_reason, uint32_t('`'));
  EXPECT_EQ(snapshot().blocked, 1);
  EXPECT_EQ(snapshot().compares, 0u);
}

TEST_F(Horizon, ASecondBeginAndACodeChangeWhilePendingBlock) {
  begin();
  begin();
  EXPECT_EQ(snapshot().last_reason, uint32_t('Z'));
  // A block and its reason outlast the event that caused them, so each part of this test needs a
  // reset before it.
  od_render_world_simple_reset();
  begin();
  od_render_world_horizon_shadow_invalidate_code();
  EXPECT_EQ(snapshot().last_reason, uint32_t('c'));
  EXPECT_EQ(snapshot().pending, 0);
  od_render_world_simple_reset();
  begin();
  od_render_world_horizon_shadow_begin(&image.context(), false, &kServices);  // mode 0 only drops
  EXPECT_EQ(snapshot().pending, 0);
  EXPECT_EQ(snapshot().blocked, 0);
}

// The cross-checks make images of their own, one at a time: the fixture
// keeps none alive beside them.
class HorizonCrossCheck : public ::testing::Test {
 public:
  void SetUp() override {
    g_fake = Fake{};
    od_render_world_simple_reset();
  }
  void TearDown() override {
    NativeViewConfig off;
    od_native_view_configure(&off, false, 320, 240, 320, 240);
  }
  // Arrange is static in Horizon so that it can be used here without building that fixture, whose
  // member image would stay alive.
  static void arrange(GuestImage& image) { Horizon::arrange(image); }
};

// The cutover's stores, laid over a fresh image as the guest's own output.
std::vector<GuestWrite> cutover_output() {
  GuestImage image;
  Horizon::arrange(image);
  EXPECT_TRUE(od_render_world_horizon_cutover(&image.context(), &kServices));
  return producer_fixture::journal_words(image);
}

TEST_F(HorizonCrossCheck, TheCutoversOutputMatchesTheShadowAndEachFlippedClassIsFound) {
  const std::vector<GuestWrite> output = cutover_output();
  // The run that produced the output also counted in the hook state.
  od_render_world_simple_reset();
  struct Case {
    const char* name;
    uint32_t address, flip;
    // A pointer to the counter that must become 1 for this kind of difference, which lets a single
    // loop check all of them.
    uint64_t WorldHorizonSnapshot::*frames;  // null: a matching frame
    uint32_t first;
  };
  // The first difference is reported as the start of a group, not as the differing word: a flip in
  // quad 1 is reported at kQuad0, and one in the reset packet at kWindow.
  const Case cases[] = {
      {"as written", 0, 0, nullptr, 0},
      {"a tag", kQuad1, 1, &WorldHorizonSnapshot::link_difference_frames, kQuad0},
      {"an XY word", kQuad0 + 16, 1, &WorldHorizonSnapshot::position_difference_frames, kQuad0},
      {"the colour word", kQuad1 + 4, 1, &WorldHorizonSnapshot::attribute_difference_frames, kQuad0},
      {"the ordering entry", kEntry, 4, &WorldHorizonSnapshot::ordering_difference_frames, kEntry},
      {"a drawing-mode word", kReset + 8, 1, &WorldHorizonSnapshot::mode_word_change_frames, kWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od_render_world_simple_reset();
    GuestImage fresh;
    arrange(fresh);
    // The begin must come before the output is laid down: it captures the inputs and the
    // prediction from the image as the routine would find it.
    od_render_world_horizon_shadow_begin(&fresh.context(), true, &kServices);
    ASSERT_EQ(snapshot().pending, 1);
    // Replays the stores as if the guest's routine had made them between begin and finish; the
    // flip below then spoils one word.
    for (const GuestWrite& w : output) fresh.put32(w.address, w.value);
    if (c.flip) fresh.put32(c.address, fresh.get32(c.address) ^ c.flip);
    fresh.set("sp", kSp - 64);
    od_render_world_horizon_shadow_finish(&fresh.context());
    const WorldHorizonSnapshot s = snapshot();
    EXPECT_EQ(s.compares, 1u);
    EXPECT_EQ(s.drawn_compares, 1u);
    EXPECT_EQ(s.quads_compared, 2u);
    if (!c.frames) {
      EXPECT_EQ(s.frames_matched, 1u);
      continue;
    }
    EXPECT_EQ(s.frames_differing, 1u);
    // Member access binds tighter than .*, so this reads the counter of s that c.frames points to.
    EXPECT_EQ(s.*c.frames, 1u);
    EXPECT_EQ(s.first_difference_address, c.first);
  }
}

TEST_F(Horizon, TheWideViewMovesTheCornersIntoTheMargin) {
  WorldHorizonSource source;
  WorldHorizonBuildResult guest, wide;
  ASSERT_EQ(od_render_world_horizon_prepare(&image.context(), &kServices, &source, &guest), 0);
  NativeViewConfig view;
  ASSERT_TRUE(od_native_view_configure(&view, true, 1920, 1080, 320, 240));
  ASSERT_EQ(od_world_horizon_build_for_view(&source, &view, &wide), 0);
  // At 16:9 a height of 240 is 426.67 wide. The extra 106.67 is split between the two sides, 53.33
  // each, and the shift drops the fraction of the 16.16 value.
  EXPECT_EQ(view.left_margin >> 16, 53u);
  for (uint32_t q = 0; q < 2; ++q)
    for (uint32_t t = 0; t < 2; ++t)
      for (uint32_t k = 0; k < 3; ++k) {
        const RenderVertex& v = wide.quads[q].primitive.triangles[t].vertices[k];
        EXPECT_EQ(v.native_valid, 1);
        // Taking the margin off the native x must give back the guest's whole pixel; fractions are
        // shifted out on both sides.
        EXPECT_EQ((v.native_x - int32_t(view.left_margin)) >> 16, v.x >> 16);
      }
}

TEST_F(HorizonCrossCheck, UnderTheWideViewGuestMemoryGetsTheRoutinesOwnWordsAndTheShadowMatches) {
  const std::vector<GuestWrite> guest = cutover_output();  // the routine's output: no host view
  ASSERT_TRUE(od_native_view_configure(&g_fake.view, true, 1920, 1080, 320, 240));
  // The margin belongs to the host's picture alone: the words stored for the guest must be the
  // same with and without the wide view.
  EXPECT_EQ(cutover_output(), guest);
  od_render_world_simple_reset();
  GuestImage fresh;
  arrange(fresh);
  od_render_world_horizon_shadow_begin(&fresh.context(), true, &kServices);
  ASSERT_EQ(snapshot().pending, 1);
  for (const GuestWrite& w : guest) fresh.put32(w.address, w.value);
  fresh.set("sp", kSp - 64);
  od_render_world_horizon_shadow_finish(&fresh.context());
  const WorldHorizonSnapshot s = snapshot();
  EXPECT_EQ(s.drawn_compares, 1u);
  EXPECT_EQ(s.frames_matched, 1u);
  EXPECT_EQ(s.position_difference_frames, 0u);
  EXPECT_EQ(s.first_position_compare, 0u);
}

uint64_t terrain_lifecycle_invalidations() {
  WorldTerrainWaterSnapshot s;
  od_world_terrain_water_shadow_snapshot(&s);
  return s.lifecycle_invalidations;
}

// The authority's code watches on the bus's overlay watch, as the host
// installs them, over a fresh RAM; taken off again at the end, even when an
// assertion ends the case early.
class BusCodeWrites : public Horizon {
 public:
  void SetUp() override {
    // The base comes first, because it resets the hook state and arranges the image before any
    // watch is in place.
    Horizon::SetUp();
    memory_init(zero_bios_path().c_str());
    psx_od_render_auth_register_code_watches(overlay_watch_set_range);
  }
  void TearDown() override {
    // The same registration walks the same ranges, this time with the clearing function, so each
    // range that was set is taken off again.
    psx_od_render_auth_register_code_watches(overlay_watch_clear_range);
    Horizon::TearDown();
  }
};

// A guest store into watched code on the bus: the overlay watch sees it,
// the authority classifies it and fans the invalidation out to the world
// hooks. The sky's code alone invalidates only the semantic shadows; the
// horizon's drops and blocks a pending horizon with 'c', the effects'
// pending effects with 'i', each leaving the other pending.
TEST_F(BusCodeWrites, StoresIntoWatchedCodeReachTheWorldHooksThroughTheAuthority) {
  // Connects the authority to its invalidation handlers; the store below reaches the world hooks
  // by that path.
  ASSERT_TRUE(od_render_runtime_composition_configure_invalidation());
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t horizon_reason, effects_reason;
    bool semantic_only;
  };
  const Case cases[] = {
      {"the sky's vertex block", 0x8009A2FCu, 0, 0, true},
      {"the horizon routine", 0x80073B10u, 'c', 0, false},
      {"the effects routine", 0x80089C80u, 0, 'i', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left an element blocked, which would keep its next begin from
    // becoming pending.
    od_render_world_simple_reset();
    // An effects pass pending beside the horizon's: an empty record array
    // over the horizon's camera and ordering table.
    image.load({{0x8009BDF4u, 4, 0x80120000u},
                {0x8009A180u, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, 0}},
                {0x8009D160u, 4, 16},
                {0x8009D2B4u, 4, 16},
                {0x8009BE1Cu, 4, 0x80130000u}});
    image.set("ra", 0x80071AA8u);
    od_render_world_effects_shadow_begin(&image.context(), true, &kServices);
    // The effects begin needed its own caller's address in ra. The horizon accepts kReturn, so it
    // is put back before the second begin.
    image.set("ra", kReturn);
    begin();
    WorldEffectsSnapshot effects;
    od_render_world_effects_snapshot(&effects);
    // Both must be pending first: an invalidation leaves an element without pending work
    // unchanged, and the checks below would then prove nothing.
    ASSERT_EQ(snapshot().pending, 1);
    ASSERT_EQ(effects.pending, 1);
    // Read just before the store, so the check below measures the effect of that one write.
    const uint64_t invalidations = terrain_lifecycle_invalidations();

    psx_write_word(c.address, 0);

    const WorldHorizonSnapshot horizon = snapshot();
    od_render_world_effects_snapshot(&effects);
    // An expected reason of 0 means the store must leave this element pending, unblocked and
    // without a letter.
    EXPECT_EQ(horizon.pending, c.horizon_reason ? 0 : 1);
    EXPECT_EQ(horizon.last_reason, c.horizon_reason);
    EXPECT_EQ(horizon.blocked, c.horizon_reason ? 1 : 0);
    EXPECT_EQ(effects.pending, c.effects_reason ? 0 : 1);
    EXPECT_EQ(effects.last_reason, c.effects_reason);
    EXPECT_EQ(effects.blocked, c.effects_reason ? 1 : 0);
    if (c.semantic_only) EXPECT_EQ(terrain_lifecycle_invalidations(), invalidations + 1) << "the semantic shadows";
  }
}

}  // namespace
