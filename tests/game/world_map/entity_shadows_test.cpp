// The world map entity shadows on the world fixture: the capture's read
// gate and cell rule, the ground under an entity, the build's status and
// packet offsets, the cutover's guest writes and refusals, the shadow pass
// and the two modes checked against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "coordinator_table.h"
#include "world_fixture.h"

namespace {

using world_fixture::ShadowScene;

// Records what the cutover hands to its services, in call order. The services are plain function
// pointers with no user argument, so the record has to be a global, and Scene's constructor
// replaces it to keep one test's stages out of the next.
struct Fake {
  uint64_t sequence = 0;
  // One accepted stage of either sort. A temporal stage has no packet or ordering index and leaves
  // both 0, while a direct stage leaves the descriptor zeroed.
  struct Staged {
    bool temporal;
    uint32_t packet, index, id, second, kind;
    TemporalSubmissionItem descriptor;
  };
  std::vector<Staged> staged;
  int aborts = 0;
  int refuse_at = -1;  // the stage call that refuses
};
Fake g_fake;

// Compares the number of stages accepted so far with refuse_at. With refuse_at 1 the first stage
// goes in and the second fails. A refused stage is not recorded, so the count stays put and later
// stages fail as well.
bool refuse_now() { return g_fake.refuse_at >= 0 && int(g_fake.staged.size()) == g_fake.refuse_at; }
uint32_t f_ready() { return 0; }
bool f_true() { return true; }
// The comma stores the number before returning true; after a reset the first number handed out is
// 1.
bool f_sequence(uint64_t* out) { return *out = ++g_fake.sequence, true; }
uint64_t f_token() { return 1; }
int32_t f_margin() { return 0; }
const od_native_view* f_view() { return nullptr; }
// Answers for 2 MiB of RAM, and for the 1 KiB scratchpad when the caller allows it. The top three
// address bits are masked off first, so 0x80100000 is tested as 0x00100000. An address such as
// 0x1F801000 lies past the scratchpad and above RAM and fails both ways, which the refusal cases
// below depend on. The RAM sum is taken in 64 bits so that a huge length cannot wrap into range.
bool f_range(uint32_t a, uint32_t length, uint32_t alignment, bool scratchpad) {
  if (alignment && a % alignment) return false;
  const uint32_t physical = a & 0x1FFFFFFFu;
  if (scratchpad && physical >= 0x1F800000u && physical + length <= 0x1F800400u) return true;
  return uint64_t(physical) + length <= (2u << 20);
}
// Copies the primitive's reserved word as the kind and keeps no pointer to the primitive itself.
bool f_stage(const SubmissionPrimitive* p, uint32_t packet, uint32_t index, uint32_t id, uint32_t second) {
  if (refuse_now()) return false;
  g_fake.staged.push_back({false, packet, index, id, second, p->primitive.reserved, {}});
  return true;
}
// The descriptor is copied by value, so a test can look at it after the cutover has returned.
bool f_temporal(const SubmissionPrimitive* p, uint32_t id, uint32_t second, const TemporalSubmissionItem* t) {
  if (refuse_now()) return false;
  g_fake.staged.push_back({true, 0, 0, id, second, p->primitive.reserved, *t});
  return true;
}
void f_abort() { ++g_fake.aborts; }
const WorldProducerServices kServices = {f_ready, f_true,  f_sequence, f_token,    f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};

// Whole world units; Scene multiplies by 4,096 for the camera's 12 fraction bits. The three z
// values below lie 1,000, 6,000 and 100 units short of the camera, and the build test gets status
// 0 (linked), 2 (far) and 1 (culled) from them.
constexpr int32_t kCameraZ = 16000;
// Depth grows as z falls below the camera's 16,000.
constexpr int16_t kNearZ = 15000, kFarZ = 10000, kErrorZ = 15900;

// Clears guest memory, the fake services and the shadow pass's state, all of them global.
// Constructing a second Scene therefore wipes the first one's memory, and anything still needed
// from it must be copied out beforehand. Entities set on a Scene reach guest memory only when
// write() runs.
struct Scene : ShadowScene {
  Scene() {
    world_fixture::reset_memory();
    camera_z = kCameraZ * 4096;
    g_fake = Fake{};
    od_world_entity_shadows_shadow_reset();
  }
};

// Takes a fresh copy on each call, so a test compares the counters as they stand at that moment.
WorldEntityShadowsSnapshot snapshot() {
  WorldEntityShadowsSnapshot s;
  od_world_entity_shadows_shadow_snapshot(&s);
  return s;
}

// The plain reader the shadow pass uses, counting its reads.
struct Plain {
  const PsxCpuContext* ctx;
};
// The readers go through the context's own load functions, store the value and then report
// success, so no read is ever refused here.
bool p8(void* u, uint32_t a, uint8_t* o) { return *o = uint8_t(static_cast<Plain*>(u)->ctx->load8(a)), true; }
bool p16(void* u, uint32_t a, uint16_t* o) { return *o = uint16_t(static_cast<Plain*>(u)->ctx->load16(a)), true; }
bool p32(void* u, uint32_t a, uint32_t* o) { return *o = static_cast<Plain*>(u)->ctx->load32(a), true; }
// Accepts every range. A refusal seen in the capture tests therefore comes from the capture's own
// rules and not from this check.
bool prange(void*, uint32_t, uint32_t, uint32_t) { return true; }

struct Captured {
  int code;
  EntityShadowCapture capture;
};
// Lays the scene into guest memory again before reading it, which undoes changes made to the
// laid-out words since the last write(). The drawing area's right and bottom edges are inclusive,
// 320 by 240 pixels. The request and the reader are both given the number 7.
Captured capture(Scene& s) {
  s.write();
  GpuDrawState draw{};
  draw.draw_right = 319;
  draw.draw_bottom = 239;
  const EntityShadowCaptureRequest request = od_world_entity_shadows_request(&s.ctx, 7, &draw);
  Plain plain{&s.ctx};
  const WorldGuestReader reader{&plain, p8, p16, p32, prange, 7, 1};
  Captured c{};
  c.code = od_world_entity_shadows_source_capture(&request, &reader, &c.capture);
  return c;
}

// Sixteen records are room enough for any queue the capture accepts, since it takes 15 entities
// and refuses 16.
struct Built {
  int code;
  uint32_t count;
  EntityShadowRecord records[16];
  EntityShadowBuildSummary summary;
};
Built build(const EntityShadowCapture& c) {
  Built b{};
  b.code = od_world_entity_shadows_build(&c, b.records, 16, &b.count, &b.summary);
  return b;
}

// The near z of 15,000 falls in row 7 of a map 16 cells wide, so column 0 is cell 7 x 16 = 112 and
// one step left of it is 111, the last cell of row 6. At z 100 the row is 0, and the same x of
// -1793 gives cell -1, which is refused.
TEST(WorldEntityShadows, CaptureEdgeCases) {
  struct Case {
    const char* name;
    std::vector<ShadowScene::Entity> entities;
    int code;
    uint32_t cell;  // of the last entity
  };
  const std::vector<Case> cases = {
      {"x -1 lies in column 0", {{-1, 0, kNearZ}}, 0, 7 * 16},
      {"x -1792 lies in column 0", {{-1792, 0, kNearZ}}, 0, 7 * 16},
      {"x -1793 names the previous row's last cell", {{-1793, 0, kNearZ}}, 0, 7 * 16 - 1},
      {"a negative cell is refused", {{-1793, 0, 100}}, OD_WORLD_ENTITY_SHADOWS_DATA, 0},
      {"kind 3 is refused", {{100, 3, kNearZ}}, OD_WORLD_ENTITY_SHADOWS_DATA, 0},
  };
  for (const Case& k : cases) {
    Scene s;
    s.entities = k.entities;
    const Captured c = capture(s);
    EXPECT_EQ(c.code, k.code) << k.name;
    if (k.code == 0) {
      // Each case queues a single entity, so the first captured entity is also the last. After a
      // refusal the cell is not looked at.
      EXPECT_EQ(c.capture.entities[0].cell, s.cell_address(k.cell)) << k.name;
    }
  }
}

// The totals can be checked by hand. Each entity costs a word, a halfword, a word and five single
// bytes: 8 reads and 15 bytes. With 17 words before them, 8 words, a halfword and a word besides,
// that is 17 + 15 x 8 + 8 + 1 + 1 = 147 reads and 331 bytes.
TEST(WorldEntityShadows, QueueOfFifteenUsesTheWholeReadBudget) {
  Scene s;
  // The entity of kind 2 in the middle shows that the kind does not change how much is read.
  for (int i = 0; i < 15; ++i) s.entities.push_back({int16_t(100 + 20 * i), uint16_t(i == 4 ? 2 : 0), kNearZ});
  Captured c = capture(s);
  ASSERT_EQ(c.code, 0);
  EXPECT_EQ(c.capture.reads, 147u);
  EXPECT_EQ(c.capture.bytes_read, 17u * 4 + 15u * (4 + 2 + 4 + 5) + 8 * 4 + 2 + 4);
  EXPECT_EQ(c.capture.sine, 4096);  // heading 0x400: a quarter turn
  EXPECT_EQ(build(c.capture).summary.linked, 15u);

  // This constructor clears the guest memory of the first scene, which is finished with by now;
  // only its host-side entity list is carried over.
  Scene t;
  t.entities = s.entities;
  t.entities.push_back({100, 0, kNearZ});
  EXPECT_EQ(capture(t).code, OD_WORLD_ENTITY_SHADOWS_DATA);  // a count of 16
}

// A cell rising 8 height steps per vertex along x, sampled half way across
// the square: worked by hand, P x Q = (128, -256, 0) on both diagonals,
// normalised to about (1832, -3664, 0), and the height half a step up
// (4 bytes of 8 units, 32 units x 4096).
TEST(WorldEntityShadows, GroundNormalAndHeightOnASlope) {
  // The height depends on x alone, so both triangles of the square lie in one plane. Either
  // diagonal must then give the same normal and height, although each takes its own branch and its
  // own K factor.
  for (uint8_t diagonal : {uint8_t(0x80), uint8_t(0)}) {
    Scene s;
    s.k[0] = 1;  // bit 7 clear: (fx - 65536) K0 < 0, the first triangle
    s.k[2] = 1;  // bit 7 set: fx K2 >= 0, the second triangle
    s.height = [](uint32_t, uint32_t, uint32_t x, uint32_t) { return uint8_t(8 * x); };
    s.flags = [diagonal](uint32_t, uint32_t, uint32_t, uint32_t) { return diagonal; };
    s.entities = {{64, 0, kNearZ}};
    const Captured c = capture(s);
    ASSERT_EQ(c.code, 0);
    const EntityShadowEntity& e = c.capture.entities[0];
    // The cross product is 286.2 long, and in units of 4,096 its parts become 128 / 286.2 x 4,096
    // = 1,831.8 and twice that, negated, for y. The tolerance of 1 leaves room for integer
    // rounding.
    EXPECT_NEAR(e.normal.x, 1832, 1) << int(diagonal);
    EXPECT_NEAR(e.normal.y, -3664, 1) << int(diagonal);
    EXPECT_EQ(e.normal.z, 0);
    // s / N.y = -/+ 32768 x N.x / N.y, to within the normal's rounding.
    EXPECT_NEAR(e.height, 32 * 4096, 8 * 20) << int(diagonal);
    // The result is a multiple of 8, so its low three bits are clear whatever the rounding of the
    // normal did.
    EXPECT_EQ(e.height % 8, 0);
  }
}

// Only a linked record uses up a packet of 40 bytes. A far or culled record is given the current
// offset without advancing it, so the next record gets the same one: the offsets run 0, 40, 40,
// 40, 80 and two linked packets make 80 bytes.
TEST(WorldEntityShadows, BuildStatusAndPacketOffsets) {
  Scene s;
  s.entities = {{100, 0, kNearZ}, {400, 0, kFarZ}, {700, 1, kErrorZ}, {1000, 0, kNearZ}, {1300, 0, kFarZ}};
  const Captured c = capture(s);
  ASSERT_EQ(c.code, 0);
  const Built b = build(c.capture);
  ASSERT_EQ(b.code, 0);
  const struct {
    uint32_t status, kind, offset;
  } expected[] = {{0, 341, 0}, {2, 340, 40}, {1, 0, 40}, {0, 341, 40}, {2, 340, 80}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b.records[i].status, expected[i].status) << i;
    EXPECT_EQ(b.records[i].kind, expected[i].kind) << i;
    EXPECT_EQ(b.records[i].packet_offset, expected[i].offset) << i;
  }
  // Sixteen depth units share one ordering entry, which is why entities at the same depth end up
  // chained in a single entry.
  EXPECT_EQ(b.records[0].ordering_index, b.records[0].depth / 16u);
  EXPECT_EQ(b.summary.linked, 2u);
  EXPECT_EQ(b.summary.packet_bytes, 80u);
  // The culled record still carries triangles, because the cutover offers it as a temporal
  // candidate.
  EXPECT_GT(b.records[2].primitive.triangle_count, 0);
}

// Positions have 12 fraction bits, so 100 << 12 is queued as 100 and -7 << 12 as -7. The new entry
// goes in at the old count, 3 here, and the count becomes 4.
TEST(WorldEntityShadows, EnqueueModel) {
  EntityShadowQueue q{}, out{};
  const int32_t position[3] = {100 << 12, 5, -7 << 12};
  q.count = 3;
  ASSERT_EQ(od_world_entity_shadows_enqueue(&q, 2, position, &out), 0);
  EXPECT_EQ(out.count, 4u);
  EXPECT_EQ(out.entries[3].x, 100);
  EXPECT_EQ(out.entries[3].z, -7);
  EXPECT_EQ(out.entries[3].kind, 2);
  // From 15 the count wraps to 0 instead of reaching 16. A queue whose count is already 16 is
  // refused with 2, and a missing queue with 1.
  q.count = 15;
  ASSERT_EQ(od_world_entity_shadows_enqueue(&q, 0, position, &out), 0);
  EXPECT_EQ(out.count, 0u);
  q.count = 16;
  EXPECT_EQ(od_world_entity_shadows_enqueue(&q, 0, position, &out), 2);
  EXPECT_EQ(od_world_entity_shadows_enqueue(nullptr, 0, position, &out), 1);
}

// The stores of the journal at one address, in order.
std::vector<uint32_t> stores_at(uint32_t address) {
  // Unlike a read of the final word, this also shows values that were overwritten later. A store
  // counts only if it begins at exactly this address.
  std::vector<uint32_t> v;
  for (const auto& st : world_fixture::journal())
    if (st.address == address) v.push_back(st.value);
  return v;
}

// An empty queue is still handled natively: the cutover succeeds, sends the guest to the return
// address and counts as a native cutover, with nothing stored and nothing staged.
TEST(WorldEntityShadows, EmptyQueueCutover) {
  Scene s;
  s.write();
  ASSERT_TRUE(od_render_world_entity_shadows_cutover(&s.ctx, &kServices));
  EXPECT_TRUE(world_fixture::journal().empty());
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AC0u);
  EXPECT_TRUE(g_fake.staged.empty());
  EXPECT_EQ(snapshot().native_cutovers, 1u);
}

TEST(WorldEntityShadows, CutoverWritesLinksAndTheTail) {
  Scene s;
  s.entities = {{100, 0, kNearZ}, {400, 0, kFarZ}, {700, 0, kErrorZ}, {1000, 0, kNearZ}, {1300, 0, kFarZ}};
  // The expected positions and ordering indices come from a capture and build of the same scene.
  // They are host copies, so they outlast the write() that follows.
  const Built b = build(capture(s).capture);
  s.write();
  ASSERT_TRUE(od_render_world_entity_shadows_cutover(&s.ctx, &kServices));
  // Two linked stages, two far and one culled as temporal candidates.
  ASSERT_EQ(g_fake.staged.size(), 5u);
  EXPECT_FALSE(g_fake.staged[0].temporal);
  EXPECT_EQ(g_fake.staged[0].packet, s.slot(0));
  // The low 19 bits hold the packet's word number: 2 MiB of RAM is 0x80000 words, so a byte
  // address shifted right by 2 fits exactly.
  EXPECT_EQ(g_fake.staged[0].index, 0x64000000u | ((s.slot(0) >> 2) & 0x7FFFF));
  EXPECT_EQ(g_fake.staged[0].id, 0x800747DCu);
  EXPECT_EQ(g_fake.staged[0].kind, 0x502u);
  EXPECT_TRUE(g_fake.staged[1].temporal);
  // The second identifier is the entity's place in the queue, here 1. It keeps entities apart that
  // are staged under the same first identifier, and holds even where two of them share a packet
  // slot.
  EXPECT_EQ(g_fake.staged[1].second, 1u);
  const TemporalSubmissionItem& t = g_fake.staged[1].descriptor;
  EXPECT_EQ(t.flags, 9);
  EXPECT_EQ(t.x0 | t.y0 | t.x1 | t.y1, 0);
  EXPECT_EQ(t.depth_min, 1);
  EXPECT_EQ(t.depth_max, 4096);
  EXPECT_EQ(t.depth_mode, 1);
  EXPECT_EQ(t.winding, 0);
  // The shift of 4 is the same division by 16 that gives a linked record its ordering index.
  EXPECT_EQ(t.depth_shift, 4);
  EXPECT_EQ(g_fake.staged[3].packet, s.slot(1));  // reuses the far entity's slot
  EXPECT_EQ(snapshot().native_linked, 2u);

  // Slot 1: the far entity's XYs, then the linked one's over them.
  const uint32_t xy1 = od_render_projected_xy(&b.records[1].positions[0]);
  // A far entity writes its XYs into the slot it was offered, and the next linked entity then
  // overwrites them. The order of the two stores is part of the result, so the journal is compared
  // and not just the final word.
  const uint32_t xy3 = od_render_projected_xy(&b.records[3].positions[0]);
  EXPECT_EQ(stores_at(s.slot(1) + 8), (std::vector<uint32_t>{xy1, xy3}));
  // The tail: the last far entity's XYs stay in slot 2; its tag is untouched.
  EXPECT_EQ(world_fixture::read32(s.slot(2) + 8), od_render_projected_xy(&b.records[4].positions[0]));
  EXPECT_TRUE(stores_at(s.slot(2)).empty());
  // Both linked entities share an ordering entry: entry -> slot 1 -> slot 0
  // -> the entry's old link.
  ASSERT_EQ(b.records[3].ordering_index, b.records[0].ordering_index);
  // Each ordering entry is one word. A link keeps the low 24 bits of an address, and a packet's
  // tag has the count of the words after it, 9, in its top byte; with the tag itself that makes
  // the 40 bytes of a slot.
  const uint32_t entry = s.ot_base + 4 * b.records[0].ordering_index;
  EXPECT_EQ(world_fixture::read32(entry) & 0xFFFFFF, s.slot(1) & 0xFFFFFF);
  EXPECT_EQ(world_fixture::read32(s.slot(1)), 0x09000000u | (s.slot(0) & 0xFFFFFF));
  // In the cleared table each entry links to the one before it, so the first packet put into this
  // entry inherits entry - 4.
  EXPECT_EQ(world_fixture::read32(s.slot(0)), 0x09000000u | ((entry - 4) & 0xFFFFFF));
  // The cutover empties the queue by setting its count to 0, as the routine it stands in for does.
  EXPECT_EQ(world_fixture::read32(0x8009BE38u), 0u);
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AC0u);
}

// The entity shadows' entry site in cutover mode through the coordinator
// and its producer table: a bypass to the caller, with the direct
// cutover's stores and stages.
TEST(WorldEntityShadows, TheEntrySiteThroughTheCoordinatorIsReplaced) {
  // Near, far, near gives two linked stages with a temporal one between them, so the two runs are
  // compared over both kinds of stage.
  const std::vector<ShadowScene::Entity> entities = {{100, 0, kNearZ}, {400, 0, kFarZ}, {1000, 0, kNearZ}};
  const auto stores = [] {
    std::vector<uint32_t> words;
    // Flattens each store into address, value and size, so that two runs compare as plain vectors,
    // order and width included.
    for (const world_fixture::Store& st : world_fixture::journal()) words.insert(words.end(), {st.address, st.value, st.size});
    return words;
  };
  const auto packets = [] {
    std::vector<uint32_t> staged;
    // A temporal stage contributes packet 0, so the list also shows where the far entity came
    // among the linked ones.
    for (const Fake::Staged& st : g_fake.staged) staged.push_back(st.packet);
    return staged;
  };
  std::vector<uint32_t> direct, staged;
  {
    // The direct run has a scope of its own and its results are copied out, because the next Scene
    // clears the journal's memory and the fake's stages.
    Scene s;
    s.entities = entities;
    s.write();
    ASSERT_TRUE(od_render_world_entity_shadows_cutover(&s.ctx, &kServices));
    direct = stores();
    staged = packets();
  }
  Scene s;
  s.entities = entities;
  s.write();
  const WorldCoordinatorServices c =
      world_fixture::coordinator_table(kServices, od_render_runtime_word_address_is_valid);
  EXPECT_EQ(world_fixture::cutover_route(&s.ctx, 0x800747DCu, 0x3C02800Au, c), OD_WORLD_ROUTE_REPLACED);
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AC0u);
  // Without this check two runs that both stored nothing would count as equal.
  EXPECT_FALSE(direct.empty());
  EXPECT_EQ(stores(), direct);
  EXPECT_EQ(packets(), staged);
  EXPECT_EQ(g_fake.aborts, 0);
}

TEST(WorldEntityShadows, CutoverRefusalsWriteNothing) {
  // The aborts column tells early refusals from late ones. A bad address, tag or static word is
  // found before anything is staged, so there is nothing to abort. The last two cases must abort
  // once to drop the stages already accepted. The cell case alters entry 112 of the cell table,
  // the cell that the near entity stands in: row 7, column 0.
  struct Case {
    const char* name;
    void (*prepare)(Scene&);
    int refuse_at;
    int aborts;
  };
  const Case cases[] = {
      {"wrong return address", [](Scene& s) { s.ctx.gpr[31] = 0x80071AC8u; }, -1, 0},
      {"buffer index 2", [](Scene&) { world_fixture::write32(0x8009D7F0u, 2); }, -1, 0},
      {"frame record outside RAM", [](Scene&) { world_fixture::write32(0x8009BE3Cu, 0x1F801000u); }, -1, 0},
      {"a changed static word", [](Scene& s) { world_fixture::write32(s.slot(0) + 4, 0x2C484040u); }, -1, 0},
      {"a tag of another length", [](Scene& s) { world_fixture::write32(s.slot(0), 0x08000000u); }, -1, 0},
      {"ordering table outside RAM", [](Scene& s) { world_fixture::write32(s.frame_record + 112, 0x1F801000u); },
       -1, 0},
      {"a cell outside RAM", [](Scene&) { world_fixture::write32(0x8009C184u + 4 * 112, 0x1F801000u); }, -1, 0},
      {"the second stage refused", [](Scene&) {}, 1, 1},
      {"a shadow pass blocked", [](Scene&) { od_world_entity_shadows_shadow_lifecycle_block(); }, -1, 1},
  };
  for (const Case& k : cases) {
    Scene s;
    s.entities = {{100, 0, kNearZ}, {400, 0, kFarZ}};
    s.write();
    k.prepare(s);
    // Set after the Scene is built, since its constructor resets the fake and would put this back
    // to -1.
    g_fake.refuse_at = k.refuse_at;
    // The prepare step may itself have stored to guest memory, so the journal is emptied to leave
    // only what the cutover does.
    world_fixture::journal().clear();
    EXPECT_FALSE(od_render_world_entity_shadows_cutover(&s.ctx, &kServices)) << k.name;
    EXPECT_TRUE(world_fixture::journal().empty()) << k.name;
    // An untouched pending_pc lets the guest's own routine run from its entry, with its input
    // still in place.
    EXPECT_EQ(s.ctx.pending_pc, 0u) << k.name;
    EXPECT_EQ(g_fake.aborts, k.aborts) << k.name;
  }
}

// The shadow pass over the guest's output: the cutover's stores laid over
// a fresh scene, the frame and r18 as the routine leaves them.
struct Pass {
  // The constructor runs the cutover once to learn the expected stores, then resets the shadow
  // state and lays the scene afresh. The usual order is begin(), run_guest(), then finish: begin
  // has to see the routine's input, finish its output.
  Scene scene;
  std::vector<world_fixture::Store> writes;
  uint32_t linked = 0;

  explicit Pass(const std::vector<ShadowScene::Entity>& entities) {
    scene.entities = entities;
    scene.write();
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(od_render_world_entity_shadows_cutover(&scene.ctx, &kServices));
    writes = world_fixture::journal();
    linked = uint32_t(snapshot().native_linked);
    // The cutover just made was counted in the shadow state, so it is cleared before a test reads
    // its own counts. The linked count has to be taken first.
    od_world_entity_shadows_shadow_reset();
    scene.write();
  }
  int begin(uint64_t sequence = 1) {
    GpuDrawState draw{};
    draw.draw_right = 319;
    draw.draw_bottom = 239;
    return od_world_entity_shadows_shadow_begin(&scene.ctx, sequence, &draw);
  }
  // Replays the recorded stores, then imitates the routine's exit state: a stack frame of 104
  // bytes, the return address saved at its offset 100, and r18 at the slot after the last linked
  // packet.
  void run_guest() {
    for (const auto& w : writes) world_fixture::write32(w.address, w.value);
    scene.ctx.gpr[29] = scene.sp - 104;
    world_fixture::write32(scene.sp - 104 + 100, 0x80071AC0u);
    scene.ctx.gpr[18] = scene.slot(linked);
  }
};

TEST(WorldEntityShadows, ShadowMatchesTheCutoverAndReportsEachClass) {
  const std::vector<ShadowScene::Entity> entities = {{100, 0, kNearZ}, {400, 0, kFarZ}, {1000, 1, kNearZ},
                                                     {1300, 0, kFarZ}};
  {
    // The two near entities fill slots 0 and 1. The last far entity leaves its XYs in slot 2,
    // which no packet claims, and that is the single tail counted.
    Pass p(entities);
    ASSERT_EQ(p.begin(), 0);
    p.run_guest();
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    const WorldEntityShadowsSnapshot s = snapshot();
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.finishes_matched, 1u);
    EXPECT_EQ(s.records_matched, 2u);
    EXPECT_EQ(s.tails_matched, 1u);
  }
  // Each case damages one word after the replay and names the flags it must raise. Slot offsets 0,
  // 4, 8, 16, 20 and 24 are the tag, a static word, XY, XY, a static word and XY; in the tail slot
  // the tail flag is raised along with the word's own.
  struct Flip {
    const char* name;
    uint32_t (*address)(const Pass&);
    uint32_t flag;
  };
  const Flip flips[] = {
      {"tag", [](const Pass& p) { return p.scene.slot(1); }, OD_WORLD_ENTITY_SHADOWS_DIFF_TAG},
      {"XY", [](const Pass& p) { return p.scene.slot(0) + 16; }, OD_WORLD_ENTITY_SHADOWS_DIFF_XY},
      {"static word", [](const Pass& p) { return p.scene.slot(1) + 20; }, OD_WORLD_ENTITY_SHADOWS_DIFF_STATIC},
      {"tail XY", [](const Pass& p) { return p.scene.slot(2) + 24; },
       OD_WORLD_ENTITY_SHADOWS_DIFF_TAIL | OD_WORLD_ENTITY_SHADOWS_DIFF_XY},
      {"tail static word", [](const Pass& p) { return p.scene.slot(2) + 4; },
       OD_WORLD_ENTITY_SHADOWS_DIFF_TAIL | OD_WORLD_ENTITY_SHADOWS_DIFF_STATIC},
      {"queue count", [](const Pass&) { return 0x8009BE38u; }, OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE_COUNT},
      {"queue entry", [](const Pass& p) { return p.scene.queue + 8; }, OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE},
  };
  for (const Flip& f : flips) {
    Pass p(entities);
    ASSERT_EQ(p.begin(), 0) << f.name;
    p.run_guest();
    const uint32_t a = f.address(p);
    // Flips one bit, so the word is sure to differ from the expected one. A new Pass for each case
    // resets the counters, so exactly one differing finish is counted.
    world_fixture::write32(a, world_fixture::read32(a) ^ 0x00010000u);
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0) << f.name;
    const WorldEntityShadowsSnapshot s = snapshot();
    EXPECT_EQ(s.flags, f.flag) << f.name;
    EXPECT_EQ(s.first_address, a) << f.name;
    EXPECT_EQ(s.finishes_differing, 1u) << f.name;
  }
  {  // an ordering entry, and r18
    Pass p(entities);
    ASSERT_EQ(p.begin(), 0);
    p.run_guest();
    uint32_t entry = 0;  // the last link stored
    // The table is 256 entries of one word, 1,024 bytes. The loop keeps the last store that falls
    // inside it, an entry the pass is known to have linked.
    for (const auto& w : p.writes)
      if (w.address >= p.scene.ot_base && w.address < p.scene.ot_base + 1024) entry = w.address;
    ASSERT_NE(entry, 0u);
    world_fixture::write32(entry, world_fixture::read32(entry) ^ 4);
    // Moves the end pointer one packet of 40 bytes too far. Both differences are made in one pass
    // to show that the flags add up and that each has its own counter.
    p.scene.ctx.gpr[18] += 40;
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    const WorldEntityShadowsSnapshot s = snapshot();
    EXPECT_EQ(s.flags, OD_WORLD_ENTITY_SHADOWS_DIFF_ORDERING | OD_WORLD_ENTITY_SHADOWS_DIFF_END_POINTER);
    EXPECT_EQ(s.ordering_differences, 1u);
    EXPECT_EQ(s.end_pointer_differences, 1u);
  }
}

TEST(WorldEntityShadows, ShadowLifecycle) {
  {  // queue count 0: only the count is compared
    Pass p({});
    ASSERT_EQ(p.begin(), 0);
    p.run_guest();
    world_fixture::write32(0x8009BE38u, 3);
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    EXPECT_EQ(snapshot().flags, OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE_COUNT);
    world_fixture::write32(0x8009BE38u, 0);
    p.scene.ctx.gpr[29] = p.scene.sp;
    // The pass is finished, so the invalidation comes while idle and allows a new sequence number.
    // Without it begin(2) would be blocked, as the next block shows.
    od_world_entity_shadows_shadow_lifecycle_invalidate();
    ASSERT_EQ(p.begin(2), 0);
    // The return address stored by run_guest() is still in the frame, so moving the stack pointer
    // is enough to imitate the exit.
    p.scene.ctx.gpr[29] = p.scene.sp - 104;
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    EXPECT_EQ(snapshot().finishes_matched, 1u);
  }
  {  // a second sequence blocks until an idle invalidation
    Pass p({{100, 0, kNearZ}});
    ASSERT_EQ(p.begin(5), 0);
    p.run_guest();
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    p.scene.ctx.gpr[29] = p.scene.sp;
    EXPECT_EQ(p.begin(6), 3);
    EXPECT_EQ(snapshot().reason, uint32_t(OD_WORLD_ENTITY_SHADOWS_BLOCK_SEQUENCE));
    od_world_entity_shadows_shadow_reset();
    // The replay has already set the queue count to 0, so this pass and the next start from an
    // empty queue and need no stores before finishing.
    ASSERT_EQ(p.begin(5), 0);
    p.scene.ctx.gpr[29] = p.scene.sp - 104;
    ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
    p.scene.ctx.gpr[29] = p.scene.sp;
    od_world_entity_shadows_shadow_lifecycle_invalidate();
    EXPECT_EQ(p.begin(6), 0);
    // The call without a draw state is rejected with 1 and leaves the pass begun just before it
    // active, which is why the invalidation that follows blocks.
    EXPECT_EQ(od_world_entity_shadows_shadow_begin(&p.scene.ctx, 6, nullptr), 1);
    od_world_entity_shadows_shadow_lifecycle_invalidate();  // active: blocks with 9
    EXPECT_EQ(snapshot().reason, uint32_t(OD_WORLD_ENTITY_SHADOWS_BLOCK_INVALIDATED));
    // Once blocked, the shadow state refuses to record a native cutover; the cutover refusal cases
    // above meet the same block.
    EXPECT_FALSE(od_world_entity_shadows_shadow_record_native_cutover(0));
  }
  {  // a finish at the wrong frame blocks with 7
    Pass p({{100, 0, kNearZ}});
    ASSERT_EQ(p.begin(), 0);
    p.run_guest();
    // The finish expects the stack pointer exactly 104 below its value at entry, so 8 bytes more
    // is enough to be taken for another frame.
    p.scene.ctx.gpr[29] -= 8;
    EXPECT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 3);
    EXPECT_EQ(snapshot().reason, uint32_t(OD_WORLD_ENTITY_SHADOWS_BLOCK_FINISH));
  }
}

// The scratchpad as the routine leaves it at its first transform: the
// first record's local matrix, composed matrix and view offset.
TEST(WorldEntityShadows, TransformCheckOncePerPass) {
  Pass p({{100, 0, kNearZ}, {400, 0, kNearZ}});
  const Built b = build(capture(p.scene).capture);
  p.scene.write();
  ASSERT_EQ(p.begin(), 0);
  uint32_t local[8], composed[8];
  std::memcpy(local, &b.records[0].local, 32);
  std::memcpy(composed, &b.records[0].composed, 32);
  // Nine halfwords of rotation fill four and a half words. The upper half of the fifth is padding,
  // and the pattern put there must not count as a difference.
  for (uint32_t w = 0; w < 5; ++w) world_fixture::write32(0x1F8000F0u + 4 * w, local[w] | (w == 4 ? 0xABCD0000u : 0));
  for (uint32_t w = 0; w < 8; ++w) world_fixture::write32(0x1F800110u + 4 * w, composed[w]);
  const Host3dVector& o = b.records[0].view_offset;
  // These three words follow directly on the five above, 0xF0 + 20 = 0x104, where the local matrix
  // would have its translation; the routine has the view offset there instead.
  world_fixture::write32(0x1F800104u, uint32_t(o.x));
  world_fixture::write32(0x1F800108u, uint32_t(o.y));
  world_fixture::write32(0x1F80010Cu, uint32_t(o.z));
  ASSERT_EQ(od_world_entity_shadows_shadow_observe_transform(&p.scene.ctx), 0);
  EXPECT_EQ(snapshot().transforms, 1u);
  EXPECT_EQ(snapshot().transform_differences, 0u);
  // Alters the third word of the composed matrix, 0x110 + 8. The pass has already been checked, so
  // the change goes unnoticed now, but it stays in the scratchpad for the next pass to find.
  world_fixture::write32(0x1F800118u, composed[2] ^ 1);
  od_world_entity_shadows_shadow_observe_transform(&p.scene.ctx);  // the second arrival changes nothing
  EXPECT_EQ(snapshot().transforms, 1u);

  p.run_guest();
  ASSERT_EQ(od_world_entity_shadows_shadow_finish(&p.scene.ctx), 0);
  p.scene.write();
  ASSERT_EQ(p.begin(), 0);
  // A new pass checks again and finds the altered word: two transforms in total, one of them
  // different. A difference is only counted and does not block.
  ASSERT_EQ(od_world_entity_shadows_shadow_observe_transform(&p.scene.ctx), 0);
  const WorldEntityShadowsSnapshot s = snapshot();
  EXPECT_EQ(s.transforms, 2u);
  EXPECT_EQ(s.transform_differences, 1u);
  EXPECT_FALSE(s.blocked);
}

}  // namespace
