// The panoramic backdrop (field projected primitives) on the guest image:
// the object cache, the ordering tables, the strips and bands the cutover
// writes and links, the guest's square root and arctangent over tables
// generated here, the wide view, the coverage and the linking mend.
#include "field_projected_fixture.h"
#include "game/native_render/submission/pre_scene.h"

using namespace field_projected_test;

namespace {

// The first half checks which commits register an object, the second fills all sixteen slots to
// see which one gives way.
TEST_F(FieldProjected, ObjectCacheRegistersReplacesAndRefreshes) {
  struct Case {
    const char* name;
    std::function<void(FieldProjected&)> run;
    bool known;
  };
  const Case cases[] = {
      {"a commit at the begin's sp - 160 with its return address", [](FieldProjected& t) { t.initialize(kObject); },
       true},
      {"a commit 8 bytes off the frame", [](FieldProjected& t) { t.initialize(kObject, kInitSp - 168); }, false},
      {"a commit whose saved return address differs",
       [](FieldProjected& t) { t.initialize(kObject, kInitSp - 160, kRa + 4); }, false},
  };
  for (const Case& c : cases) {
    od_field_projected_reset();
    c.run(*this);
    EXPECT_EQ(od_field_projected_lookup(kObject, nullptr), c.known) << c.name;
    // The pending record is gone either way: a second commit registers nothing.
    od_field_projected_reset();
    // The stack pointer is set to the correct frame, so nothing but the missing pending record can
    // stop this commit.
    image.context().gpr[29] = kInitSp - 160;
    od_field_projected_observe_initializer_commit(&image.context());
    EXPECT_FALSE(od_field_projected_lookup(kObject, nullptr)) << c.name;
  }

  od_field_projected_reset();
  od_field_projected_lifecycle_reset();
  // Sixteen objects fill the cache, with stamps rising in the order of initialisation.
  for (uint32_t i = 0; i < 16; ++i) initialize(kObject + 0x1000 * i);
  ProjectedObjectEntry first, again;
  ASSERT_TRUE(od_field_projected_lookup(kObject + 0x1000, &first));
  initialize(kObject + 0x1000);  // re-initialised: same slot, new stamp
  ASSERT_TRUE(od_field_projected_lookup(kObject + 0x1000, &again));
  EXPECT_GT(again.stamp, first.stamp);
  initialize(kObject + 0x20000);  // the seventeenth replaces the smallest stamp (object 0)
  EXPECT_TRUE(od_field_projected_lookup(kObject + 0x20000, nullptr));
  EXPECT_FALSE(od_field_projected_lookup(kObject, nullptr));
  EXPECT_TRUE(od_field_projected_lookup(kObject + 0x1000, nullptr));
  // The CLUT x loses its low four bits: 0x123 becomes 0x120, and y 480 goes in the upper half,
  // giving 0x01E00120.
  EXPECT_EQ(again.clut, (0x123u & 0x3F0u) | 480u << 16);
  EXPECT_EQ(again.colour_c[2], 0x1A) << "colour C blue from byte 10";
  // Sixteen objects, one repeat and the seventeenth object.
  EXPECT_EQ(counters().initializer_results_matched, 18u);
}

TEST_F(FieldProjected, UnknownObjectRunsTheGuestWithoutAReject) {
  // A result of 0 leaves the call to the guest routine. An object that was never initialised is
  // counted on its own and not as a reject.
  EXPECT_EQ(cutover(), 0);
  const ProjectedLifecycleCounters c = counters();
  EXPECT_EQ(c.unknown_object_cutovers, 1u);
  EXPECT_EQ(c.last_unknown_object, kObject);
  EXPECT_EQ(c.rejects, 0u);
  EXPECT_TRUE(g.rejects.empty());
  // This relies on the journal leaving out the puts by which cutover() builds the object.
  EXPECT_TRUE(image.journal().empty()) << "nothing written";
}

// ---- The cutover ---------------------------------------------------------------

TEST_F(FieldProjected, CutoverWritesLinksAndStagesTheRow) {
  ASSERT_NE(initialized_cutover(), 0);
  // W 256 at f 256: margin 32, start texel 224: strips of 32, 256 and the
  // last narrowed to 32 so the row ends at 320; base y = 120 + 40.
  const int16_t lefts[] = {0, 32, 288}, rights[] = {32, 288, 320};
  // The end texel is inclusive, because 256 does not fit in a byte: 32 pixels from texel 224 end
  // at 255.
  const uint8_t u0[] = {224, 0, 0}, u1[] = {255, 255, 31};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t p = strip_packet(0, i);
    EXPECT_EQ(x_of(p, 0), lefts[i]) << i;
    // Corner 0 is the top left and corner 3 the bottom right.
    EXPECT_EQ(x_of(p, 3), rights[i]) << i;
    EXPECT_EQ(y_of(p, 0), 160 - 64) << i;
    EXPECT_EQ(y_of(p, 3), 160) << i;
    EXPECT_EQ(image.get8(p + 12), u0[i]) << i;
    // Corner 1's texture u lies eight bytes after corner 0's.
    EXPECT_EQ(image.get8(p + 12 + 8), u1[i]) << i;
    EXPECT_EQ(image.get8(p + 13 + 24), 64) << "v of the bottom row";
    EXPECT_EQ(image.get16(p + 22), 0x1Au) << "page x 10, row 1, 4-bit";
  }
  EXPECT_EQ(image.get32(strip_packet(0, 3)), 0x09000000u) << "a fourth strip is not written";
  // The bands: upper 0..96, gradient 160..180 (far point y 60), lower 180..240.
  EXPECT_EQ(int16_t(image.get16(upper_packet(0) + 18)), 96);
  EXPECT_EQ(int16_t(image.get16(gradient_packet(0) + 10)), 160);
  EXPECT_EQ(int16_t(image.get16(gradient_packet(0) + 34)), 180);
  EXPECT_EQ(int16_t(image.get16(lower_packet(0) + 10)), 180);
  // Linked at the head of the entry in record order; the walk ends.
  const std::vector<uint32_t> expected = {lower_packet(0), gradient_packet(0), upper_packet(0), strip_packet(0, 2),
                                          strip_packet(0, 1), strip_packet(0, 0)};
  // Each packet is put in front of those before it, so the lower band, linked last, is walked
  // first.
  EXPECT_EQ(walk(), expected);
  EXPECT_EQ(image.get32(strip_packet(0, 0)) >> 24, 9u) << "the tag keeps its length";
  EXPECT_EQ(image.get32(ot_entry) & 0xFFFFFFu, lower_packet(0) & 0xFFFFFFu);
  // Class 1, not active: staged through the pre-scene queue at index 100.
  ASSERT_EQ(g.pre_scene.size(), 6u);
  EXPECT_EQ(g.pre_scene[0].primitive_index, 100u);
  EXPECT_EQ(g.pre_scene[5].identity_second_id, 10u) << "the lower band's record id";
  // The three strips yield templates; the three bands do not.
  ASSERT_EQ(g.templates.size(), 3u);
  EXPECT_EQ(g.templates[2].sprite_index, 2u);
  // The packed form is (480 << 6) | (0x123 >> 4) = 0x7800 | 0x12 = 0x7812.
  EXPECT_EQ(g.templates[0].expected_clut, uint16_t((480u << 6 & 0x7FC0) | (0x123u >> 4 & 0x3F)));
  EXPECT_EQ(g.templates[0].proof.guest_address, 0x800273C4u);
  EXPECT_EQ(image.context().gpr[2], 160u) << "v0 = the base y";
  // The guest continues at its caller, so the body of its own routine is skipped.
  EXPECT_EQ(image.context().pending_pc, kCallerRa);
  const ProjectedLifecycleCounters c = counters();
  EXPECT_EQ(c.cutovers_completed, 1u);
  EXPECT_EQ(c.primitives_written, 6u);
  EXPECT_EQ(c.last_cutover_object, kObject);
}

// The row, the bands and the ordering tables at their edges.
TEST_F(FieldProjected, EdgeCases) {
  // The setup runs after a fresh SetUp and before the object is initialised, the check after a
  // cutover that must succeed.
  struct Case {
    const char* name;
    std::function<void(FieldProjected&)> setup;
    std::function<void(FieldProjected&)> check;
  };
  const Case cases[] = {
      {"eight strips at most, each n pixels at scale divisor 0",
       [](FieldProjected& t) {
         t.backdrop.W = 16;
         t.backdrop.bands = 0;
       },
       [](FieldProjected& t) {
         // margin 152, start texel 8: 8 pixels, then 16 each.
         EXPECT_EQ(t.x_of(strip_packet(0, 0), 3), 8);
         // The row ends at 8 + 7 * 16 = 120, well short of 320, because the eight packets are used
         // up.
         for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(t.x_of(strip_packet(0, i), 3) - t.x_of(strip_packet(0, i), 0), 16);
         EXPECT_EQ(t.walk().size(), 8u);
       }},
      {"a base point above the screen: strips only in the coverage-only list",
       [](FieldProjected& t) {
         // The base line is 120 - 130 = -10, just off the top.
         t.backdrop.base_height = -130;
         t.backdrop.bands = 0;
       },
       [](FieldProjected& t) {
         EXPECT_TRUE(t.walk().empty());
         // The strips may go by either list, so the sum is checked and not the path.
         EXPECT_EQ(g.temporal.size() + g.pre_scene.size(), 3u);
         for (const SubmissionPrimitive& p : g.pre_scene) EXPECT_TRUE(p.identified);
         EXPECT_TRUE(g.templates.empty());
       }},
      {"a base point more than H + 240 below",
       [](FieldProjected& t) {
         // The base line is 120 + 185 = 305, one more than 64 + 240 = 304.
         t.backdrop.base_height = 185;
         t.backdrop.bands = 0;
       },
       [](FieldProjected& t) {
         EXPECT_TRUE(t.walk().empty());
         EXPECT_EQ(g.pre_scene.size(), 3u);
       }},
      {"the gradient band at most 240 lines, the lower band then undrawn",
       [](FieldProjected& t) { t.backdrop.far_factor = 2560; },
       [](FieldProjected& t) {
         EXPECT_EQ(int16_t(t.image.get16(gradient_packet(0) + 34)), 160 + 240);
         EXPECT_EQ(t.image.get32(lower_packet(0)), 0x05000000u);
       }},
      {"the lower band from 0 when the far point is above the screen",
       [](FieldProjected& t) {
         // The base line is 80, and the far height is -40 * 1280 / 256 = -200, which is line -80.
         t.backdrop.base_height = -40;
         t.backdrop.far_factor = 1280;
       },
       [](FieldProjected& t) {
         EXPECT_EQ(int16_t(t.image.get16(lower_packet(0) + 10)), 0);
         EXPECT_EQ(t.image.get32(gradient_packet(0)), 0x08000000u) << "far point above: no gradient";
         EXPECT_TRUE(g.temporal.empty() && std::none_of(g.pre_scene.begin(), g.pre_scene.end(),
                                                         [](const SubmissionPrimitive& p) { return p.identified; }))
             << "undrawn bands are not covered outside native work mode";
       }},
      {"undrawn bands in the coverage-only list in native work mode",
       [](FieldProjected& t) {
         t.backdrop.base_height = -40;
         t.backdrop.far_factor = 1280;
         od_render_submission_set_native_work_mode(true);
       },
       [](FieldProjected&) {
         ASSERT_EQ(g_published.size(), 1u);
         // The gradient still contributes its four corners but no command, so there are 24 corners
         // and five commands.
         EXPECT_EQ(g_published[0].corners, 4u * 6) << "three strips, upper, lower, and the gradient uncovered";
         EXPECT_EQ(g_published[0].anchors, 5u);
       }},
      {"the ordering-table entry at Z + 0x80C8 is index 4095",
       [](FieldProjected& t) { t.ot_entry = kZ + 0x80C8; },
       [](FieldProjected&) {
         ASSERT_FALSE(g.pre_scene.empty());
         // 0x40CC + 4 * 4095 = 0x80C8, the last entry of the first table.
         EXPECT_EQ(g.pre_scene[0].primitive_index, 4095u);
       }},
      {"Z + 0x80CC falls to the next table",
       [](FieldProjected& t) {
         t.ot_entry = kZ + 0x80CC;
         // The second table starts eight bytes before the entry, which makes the index 8 / 4 = 2.
         t.image.put32(0x800CCB04u, kZ + 0x80CC - 8);
       },
       [](FieldProjected&) {
         EXPECT_TRUE(g.pre_scene.empty());
         ASSERT_EQ(g.standalone.size(), 6u) << "class 2 stages standalone";
         EXPECT_EQ(g.standalone[0].primitive_index, 2u);
       }},
      {"a table misaligned by 2 falls to the last table",
       [](FieldProjected& t) {
         // The entry is now no whole number of words from the first table, and the second table
         // lies above it. The third table's entries start at 0x70, so the 12 bytes left over give
         // index 3.
         t.image.put32(0x800C426Cu, kZ + 2);
         t.image.put32(0x800CCB00u, t.ot_entry - 0x70 - 12);
       },
       [](FieldProjected&) {
         ASSERT_EQ(g.standalone.size(), 6u);
         EXPECT_EQ(g.standalone[0].primitive_index, 3u);
       }},
      {"the second buffer", [](FieldProjected& t) { t.buffer = 1; },
       [](FieldProjected& t) {
         // The end of the walk is the packet linked first, here strip 0 of buffer 1; buffer 0's
         // tag must stay as it was.
         EXPECT_EQ(t.walk().back(), strip_packet(1, 0));
         EXPECT_EQ(t.image.get32(strip_packet(0, 0)), 0x09000000u);
       }},
      {"active staging while the scene is open and unproven", [](FieldProjected&) { g.open = true; },
       [](FieldProjected&) {
         EXPECT_EQ(g.active.size(), 6u);
         EXPECT_TRUE(g.pre_scene.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.setup(*this);
    // Printing the reason tells which check refused when a case fails to get through.
    ASSERT_NE(initialized_cutover(), 0) << counters().last_reject_reason;
    c.check(*this);
  }
}

// Each case must return 0, count and report its reason once, and leave guest memory alone, since
// the guest routine then draws the backdrop itself.
TEST_F(FieldProjected, EveryRejectReasonOnce) {
  struct Case {
    const char* name;
    std::function<void(FieldProjected&)> setup;
    uint32_t reason;
  };
  const Case cases[] = {
      {"a missing byte store", [](FieldProjected& t) { t.image.remove(MemoryFunction::kStore8); }, 61},
      {"buffer index 2", [](FieldProjected& t) { t.buffer = 2; }, 62},
      {"an ordering-table entry in no table", [](FieldProjected& t) { t.ot_entry = 0x80180000u; }, 62},
      {"vectors equal in x and z", [](FieldProjected& t) { t.put_vectors({5, 0, 9}, {5, 300, 9}); }, 63},
      {"a square root outside its table",
       [](FieldProjected& t) {
         // The y values lie 65,535 apart, and the square of that, 0xFFFE0001, is negative as a
         // signed 32-bit number.
         t.backdrop.scale_divisor = 4;
         t.put_vectors({0, -32768, 0}, {100, 32767, 0});
       },
       64},
      {"a strip packet with another length", [](FieldProjected&) {}, 65},
      {"a band packet with another length", [](FieldProjected&) {}, 66},
      {"the routine's proof refused", [](FieldProjected&) { g.proof = false; }, 67},
      {"too few templates left", [](FieldProjected&) { g.capacity = 2; }, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.setup(*this);
    initialize(kObject);
    put_object();
    // The wrong lengths go in after put_object, which would otherwise overwrite them, and
    // cutover(false) keeps them. Strip 1 is one of the three strips the default row uses.
    if (c.reason == 65) image.put32(strip_packet(0, 1), 0x08000000u);
    if (c.reason == 66) image.put32(gradient_packet(0), 0x05000000u);
    // Cleared last, so that the journal covers the cutover alone.
    image.clear_records();
    EXPECT_EQ(cutover(false), 0);
    EXPECT_EQ(counters().last_reject_reason, c.reason);
    EXPECT_EQ(counters().rejects, 1u);
    ASSERT_EQ(g.rejects.size(), 1u);
    EXPECT_EQ(g.rejects[0], c.reason);
    EXPECT_TRUE(image.journal().empty()) << "nothing written";
  }
  // Without a services table there is no reject function to call, so the counter is the one place
  // where the reason appears.
  od_field_projected_cutover(&image.context(), 0, nullptr);
  EXPECT_EQ(counters().last_reject_reason, 61u) << "no table: counted, not notified";
}

// A refused template capture once the packets are linked: the cutover still
// answers bypass, so the guest routine does not link them a second time.
TEST_F(FieldProjected, RefusedCaptureAfterTheWriteBackStillBypasses) {
  g.capture = false;
  ASSERT_NE(initialized_cutover(), 0);
  const std::vector<uint32_t> chain = walk();
  ASSERT_EQ(chain.size(), 6u) << "the walk ends";
  // A packet linked twice would turn the chain into a loop, which walk() reports as an empty list.
  EXPECT_EQ(std::set<uint32_t>(chain.begin(), chain.end()).size(), chain.size()) << "each packet once";
  EXPECT_EQ(image.context().pending_pc, kCallerRa);
  // The call is recorded as a reject and not as completed, although it returned non-zero.
  const ProjectedLifecycleCounters c = counters();
  EXPECT_EQ(c.last_reject_reason, 67u);
  EXPECT_EQ(c.rejects, 1u);
  EXPECT_EQ(c.cutovers_completed, 0u);
  EXPECT_EQ(g.rejects, std::vector<uint32_t>{67});
}

// The bands are queued before the scene, then the strips find no room: the
// guest routine draws the backdrop, so the queued bands must not flush too.
TEST_F(FieldProjected, ARefusalAfterStagingBlocksThePreSceneQueue) {
  backdrop.base_height = -130;
  // The first request for room, for the bands, is granted and the next one is refused.
  g.room_grants = 1;
  // The queue and its block outlive the fixture, so they are cleared both before the test and at
  // its end.
  od_render_submission_pre_scene_clear();
  initialize(kObject);
  put_object();
  image.clear_records();
  EXPECT_EQ(cutover(false), 0);
  EXPECT_FALSE(g.pre_scene.empty()) << "the bands were staged";
  EXPECT_EQ(g.rejects, std::vector<uint32_t>{67});
  EXPECT_TRUE(od_render_submission_pre_scene_blocked());
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 67u);
  EXPECT_TRUE(image.journal().empty()) << "nothing written";
  od_render_submission_pre_scene_clear();
}

// ---- The guest's arithmetic ----------------------------------------------------

TEST_F(FieldProjected, GuestSquareRootAndHeading) {
  PsxCpuContext& c = image.context();
  struct Root {
    int32_t r;
    uint32_t w;
  };
  for (const Root& k : {Root{0, 0}, Root{65536, 256}, Root{1 << 20, 1024}, Root{10000, 100}, Root{1000000, 1000}}) {
    uint32_t w = 0;
    ASSERT_TRUE(od_field_projected_guest_sqrt(&c, k.r, &w)) << k.r;
    // The root comes from a rounded table, so a difference of one is accepted.
    EXPECT_NEAR(double(w), double(k.w), 1.0) << k.r;
  }
  uint32_t w = 0;
  EXPECT_FALSE(od_field_projected_guest_sqrt(&c, int32_t(0xFFFF0000u), &w)) << "index outside 64..255";

  struct Heading {
    int32_t dx, dz, e;
  };
  // A quarter turn is 1,024, measured from +z towards +x, and the result is signed. In the last
  // row the ratio is 1/2, so q is 512 and atan(0.5) * 2048 / pi rounds to 302; its inputs are so
  // large that multiplying by 1,024 first would overflow 32 bits.
  const Heading headings[] = {{0, 100, 0},      {100, 0, 1024},    {0, -100, 2048},  {-100, 0, -1024},
                              {100, 100, 512},  {100, -100, 1536}, {-100, 100, -512}, {-100, -100, -1536},
                              {0, 0, 0},        {1 << 22, 1 << 23, 302}};
  for (const Heading& h : headings) {
    // Starts at a value no row expects, so an output left unwritten cannot pass as heading 0.
    int32_t e = -1;
    ASSERT_TRUE(od_field_projected_guest_heading(&c, h.dx, h.dz, &e)) << h.dx << "," << h.dz;
    EXPECT_EQ(e, h.e) << h.dx << "," << h.dz;
  }
  int32_t e = 0;
  EXPECT_FALSE(od_field_projected_guest_heading(&c, INT32_MIN, 0, &e)) << "zero divisor";
  // Both tables hold halfwords, so without the 16-bit load both functions must fail on inputs that
  // are otherwise valid.
  image.remove(MemoryFunction::kLoad16);
  EXPECT_FALSE(od_field_projected_guest_heading(&c, 1, 1, &e));
  EXPECT_FALSE(od_field_projected_guest_sqrt(&c, 65536, &w));
}

// The heading scrolls the row: a quarter turn of K = 1 is W / 4 texels.
TEST_F(FieldProjected, HeadingScrollsTheRow) {
  backdrop.K = 1;
  // The second vector has z 0, so the translation is what puts the base point at depth 1,000.
  put_matrix({0, 0, 1000});
  put_vectors({0, 0, 0}, {1000, 0, 0});  // heading 1024, base point 1000 in front
  ASSERT_NE(initialized_cutover(), 0);
  // s = 64, x0 = 64 - 32 = 32: the first strip starts at texel 32.
  EXPECT_EQ(image.get8(strip_packet(0, 0) + 12), 32);
  // The first strip runs from texel 32 to the end of the 256-texel image, 224 pixels.
  EXPECT_EQ(x_of(strip_packet(0, 0), 3), 224);
}

// The base and far points against the runtime's GTE.
TEST_F(FieldProjected, BaseAndFarPointsEqualTheGuestRtps) {
  put_matrix({30, -20, 700});
  backdrop.base_distance = 300;
  backdrop.far_factor = 640;
  backdrop.K = 2;
  put_vectors({-100, 0, 50}, {200, 10, 450});
  ASSERT_NE(initialized_cutover(), 0);
  ScratchGte gte(image.context());
  const int16_t rotation[3][3] = {{0x1000, 0, 0}, {0, 0x1000, 0}, {0, 0, 0x1000}};
  const int32_t translation[3] = {30, -20, 700};
  gte.matrix(rotation, translation);
  // The difference of the two vectors with y left out: 200 + 100 and 450 - 50, a length of 500.
  const Host3dVector direction = {300, 0, 400};
  Host3dVector n;
  ASSERT_TRUE(od_host_3d_vector_normal(&direction, &n));
  // The 300 here is the base distance, which merely happens to equal the direction's x. The normal
  // has 4,096 as one, so rx is about 180 and rz about 240.
  const int32_t rx = 300 * n.x / 4096, rz = 300 * n.z / 4096;
  const int16_t sy1 = int16_t(gte.rtps({int16_t(200 + rx), 40, int16_t(450 + rz)}) >> 16);
  // The far point scales the offset and the height alike by 640 / 256 = 2.5, so the height 40
  // becomes 100.
  const int16_t sy2 = int16_t(gte.rtps({int16_t(200 + rx * 640 / 256), 100, int16_t(450 + rz * 640 / 256)}) >> 16);
  EXPECT_EQ(int16_t(image.context().gpr[2]), sy1);
  EXPECT_EQ(int16_t(image.get16(gradient_packet(0) + 10)), sy1);
  EXPECT_EQ(int16_t(image.get16(gradient_packet(0) + 34)), sy2);
}

// A native view 426 pixels wide (margin 53): anchored strips shift by the
// margin, the others stretch.
TEST_F(FieldProjected, WideViewGivesPreciseX) {
  // Width and margin carry 16 fraction bits, and the margin is (426 - 320) / 2 = 53.
  g.view = {1280, 720, 320, 240, 426u << 16, 53u << 16, 1};
  ASSERT_NE(initialized_cutover(), 0);
  ASSERT_EQ(g.pre_scene.size(), 6u);
  const RenderVertex& anchored = g.pre_scene[1].primitive.triangles[0].vertices[1];  // strip 1, x 288
  // The right edge of strip 1 moves from 288 to 341.
  EXPECT_EQ(anchored.native_x, (288 << 16) + (53 << 16));
  EXPECT_EQ(anchored.native_valid, 1);
  // Empties the recorded lists so that index 0 below belongs to the second cutover. The view is
  // wiped with them and has to be set again.
  g = Fake{};
  g.view = {1280, 720, 320, 240, 426u << 16, 53u << 16, 1};
  od_field_projected_reset();
  backdrop.K = 1;  // no longer anchored
  ASSERT_NE(initialized_cutover(), 0);
  const RenderVertex& stretched = g.pre_scene[0].primitive.triangles[0].vertices[1];
  const int32_t x = int16_t(image.get16(strip_packet(0, 0) + 16));
  // Scales by 426 / 320, where adding 160, half the divisor, rounds to nearest: x 32 becomes about
  // 42.6.
  EXPECT_EQ(stretched.native_x, int32_t(((int64_t(x) * 426 << 16) + 160) / 320));
  const RenderVertex& band_right = g.pre_scene[3].primitive.triangles[0].vertices[1];  // upper band, x 320
  EXPECT_EQ(band_right.native_x, 426 << 16);
}

TEST_F(FieldProjected, CoverageIsPublishedUnderPano) {
  od_render_submission_set_native_work_mode(true);
  ASSERT_NE(initialized_cutover(), 0);
  ASSERT_EQ(g_published.size(), 1u);
  const Published& p = g_published[0];
  const uint32_t object = kObject & 0x1FFFFFFFu;
  EXPECT_EQ(p.frame, object);
  // The lower half is the object's physical address, so two backdrops get different components.
  EXPECT_EQ(p.component.component_id, uint64_t(0x50414E4Fu) << 32 | object);
  ProjectedObjectEntry entry;
  ASSERT_TRUE(od_field_projected_lookup(kObject, &entry));
  // The digest covers the object's stamp, the strip count, the width, the height and the band
  // setting, as 64-bit values in this order. Initialising the object again changes the stamp and
  // so the digest.
  const uint64_t values[5] = {entry.stamp, 3, 256, 64, 1};
  EXPECT_EQ(p.component.producer_word, od_render_resource_digest(values, sizeof values));
  EXPECT_EQ(p.corners, 24u);
  ASSERT_EQ(p.anchors, 6u);
  // The id is the packet's physical address plus 4, past the tag.
  EXPECT_EQ(p.commands[0].command_id, (strip_packet(0, 0) & 0x1FFFFCu) + 4);
  // Keys run on through the strips at four corners each, so strip 1 begins at 4.
  EXPECT_EQ(p.corner_records[4].sub_key, 4u) << "strip 1, corner 0";
}

// ---- Code watches and invalidation ------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> g_watches;
// The registration takes a plain function, so the ranges are collected in a global.
void record_watch(uint32_t a, uint32_t n) { g_watches.emplace_back(a, n); }

TEST_F(FieldProjected, CodeWatchesClassificationAndInvalidation) {
  g_watches.clear();
  od_field_projected_register_code_watches(record_watch);
  ASSERT_EQ(g_watches.size(), 12u);
  EXPECT_EQ(g_watches[0], std::make_pair(0x0002709Cu, 808u));
  // The arctangent table's 1,025 halfwords take 2,050 bytes.
  EXPECT_EQ(g_watches[11], std::make_pair(0x00057030u, 2050u));
  MutationClassification m;
  // The last halfword of the table, written through the uncached segment, still counts as a hit.
  EXPECT_TRUE(od_field_projected_classify_code_write(0xA0057030u + 2048, 2, &m));
  EXPECT_EQ(m.mask, 0x08u);
  // Mask bits and flag positions are different numberings: mask 0x08 is bit 3, yet the flag set is
  // 8 and flag 3 stays clear.
  EXPECT_EQ(m.flags[8], 1);
  EXPECT_EQ(m.flags[3], 0);
  // The first byte past the table, which also has to leave the mask at zero.
  EXPECT_FALSE(od_field_projected_classify_code_write(0x80057030u + 2050, 4, &m));
  EXPECT_EQ(m.mask, 0u);
  // The address is the start of a watched range, but a write of no bytes overlaps nothing.
  EXPECT_FALSE(od_field_projected_code_write_overlaps(0x8002709Cu, 0));

  struct Case {
    const char* name;
    od_render_invalidation_event event;
    bool keeps;
  };
  auto event = [](uint32_t kind, uint32_t mask, int flag) {
    od_render_invalidation_event e{};
    e.kind = kind;
    e.address = 0x00043A1Cu;
    e.length = 4;
    e.classification = mask;
    // A negative flag means that none is set.
    if (flag >= 0) e.flags[flag] = 1;
    return e;
  };
  const Case cases[] = {
      {"cold hook off", event(0, 0, -1), false},
      {"scene boundary", event(1, 0, -1), true},
      {"code write of mask 0x08", event(2, 0x08, 0), false},
      {"code write of flag 7", event(2, 0x04, 3), false},
      {"code write of another mask", event(2, 0x04, 0), true},
      {"loader mismatch", event(3, 0, -1), false},
      {"candidate change", event(4, 0, -1), true},
      {"full reset", event(6, 0, -1), false},
  };
  for (const Case& c : cases) {
    od_field_projected_reset();
    initialize(kObject);
    od_render_invalidation_event e = c.event;
    // The helper sets one flag at most, so the second is added here. The row is found by its name,
    // and renaming it would drop flag 7.
    if (std::string(c.name) == "code write of flag 7") e.flags[7] = 1;
    od_field_projected_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_field_projected_lookup(kObject, nullptr), c.keeps) << c.name;
  }
  // Depends on the full reset being the last row of the table; the counts below start from zero
  // because of it.
  const ProjectedLifecycleCounters k = counters();
  EXPECT_EQ(k.code_writes, 0u) << "the full reset zeroed the counters";
  od_field_projected_handle_invalidation(&cases[2].event, nullptr);
  const ProjectedLifecycleCounters w = counters();
  EXPECT_EQ(w.code_writes, 1u);
  EXPECT_EQ(uint32_t(w.last_code_write), 0x80043A1Cu) << "normalised to KSEG0";
  // Mask 0x08 is bit 3, so it is counted in slot 3.
  EXPECT_EQ(w.code_writes_by_bit[3], 1u);
  // The result is the running total, the write above included.
  EXPECT_EQ(od_field_projected_note_code_write(0x00043A1Cu, 8, 0x08), 2u);
  EXPECT_EQ(uint32_t(counters().last_code_write), 0x00043A1Cu) << "noted as given";
}

}  // namespace
