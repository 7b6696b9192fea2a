// The world map clouds on the world fixture: the capture's caller rule,
// the build's wrap, levels, dropped layers and anchors, the prepare and
// commit around the guest's output written from the routine's rules, the
// shadow comparison over the same output, and the invalidation handler.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/render_authority_diagnostics.h"
#include "state/evidence/replay_evidence_shadow_map.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/decorations/decorations.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/clouds/clouds_internal.h"
#include "runtime/gpu/render/gr_backend.h"
#include "game/world_map/world_clouds.h"
#include "coverage_recording.h"
#include "world_fixture.h"

namespace {

using world_fixture::CloudScene;
using world_fixture::read32;
using world_fixture::write32;

struct Fake {
  uint64_t sequence = 40;
  bool fallback = false, held = false;
  struct Staged {
    uint32_t packet, key, owner, index;
  };
  std::vector<Staged> staged;
  std::vector<GlSemanticTemporalCandidate> temporal;
  std::vector<uint32_t> temporal_index;
  uint32_t begins = 0, begin_second = 0, aborts = 0, releases = 0;
};
// Shared by the callbacks, which are plain functions with no context argument. The Scene
// constructor replaces it whole, so constructing a second Scene inside a test discards what the
// first one recorded.
Fake g_fake;

bool f_ready() { return true; }
// The comma expression stores the sequence first and then returns true, so the answer does not
// depend on the number itself.
bool f_sequence(uint64_t* out) { return *out = g_fake.sequence, true; }
bool f_range(uint32_t, uint32_t, uint32_t, bool) { return true; }
int32_t f_margin() { return 0; }
// Keeps only the third argument, which CommitAndShadowOverTheGuestsOutput expects to be the record
// index of the first record drawn.
bool f_begin(uint64_t, uint32_t, uint32_t second) {
  ++g_fake.begins;
  g_fake.begin_second = second;
  return true;
}
bool f_stage(const SubmissionPrimitive*, uint32_t packet, uint32_t key, uint32_t owner, uint32_t index) {
  g_fake.staged.push_back({packet, key, owner, index});
  return true;
}
// The owner is checked inside the callback because it is not kept with the copied item. Item and
// index go into parallel vectors, so temporal[i] belongs to temporal_index[i].
bool f_temporal(const SubmissionPrimitive*, uint32_t owner, uint32_t index, const TemporalSubmissionItem* item) {
  EXPECT_EQ(owner, 0x80086798u);
  g_fake.temporal.push_back(*item);
  g_fake.temporal_index.push_back(index);
  return true;
}
void f_abort() { ++g_fake.aborts; }
bool f_in_producer() { return g_fake.held; }
// Refuses while the producer is held and otherwise takes it: the assignment inside the condition
// sets the flag and yields true. Setting g_fake.held beforehand therefore makes both this call and
// f_in_producer report a busy producer.
bool f_acquire() { return !g_fake.held && (g_fake.held = true); }
// Counts the calls as well as clearing the flag, so a test can tell a producer released exactly
// once from one that was never taken.
void f_release() {
  g_fake.held = false;
  ++g_fake.releases;
}
void f_set_fallback() { g_fake.fallback = true; }
bool f_fallback() { return g_fake.fallback; }
// Filled by position, so the entries must stay in the order of the fields in WorldActorServices.
// The closing empty braces value-initialise the last one.
const WorldActorServices kServices = {f_ready,  f_sequence,    f_range,   f_margin,     f_begin,
                                      f_stage,  f_temporal,    f_abort,   f_in_producer, f_acquire,
                                      f_release, f_set_fallback, f_fallback, {}};

// The right and bottom limits are inclusive, giving an area of 320 by 240 pixels. Everything else
// stays zero.
GpuDrawState draw_state() {
  GpuDrawState d{};
  d.draw_right = 319;
  d.draw_bottom = 239;
  return d;
}

using Built = CloudScene::Built;

// One guest call with its memory, registers and module state. The usual order is place or
// populate, write, then prepare or begin, then guest_draws over the build's records, then commit
// or finish. A test that wants damaged memory or output changes it after the step that writes it,
// or the change would be overwritten.
struct Scene : CloudScene {
  // Clears guest memory, the recorded calls and the module's own counters and pending state, so
  // counts such as native_cutovers start from zero for each Scene. A test that needs totals over
  // two frames has to keep using the same Scene.
  Scene() {
    world_fixture::reset_memory();
    g_fake = Fake{};
    od_render_world_clouds_reset();
  }
  // A middle, a near and two far clouds in front of the camera, the
  // farthest beyond the far layers' reach.
  void populate() {
    // The arguments are the cloud's index, then x, y and z. The z distance selects the level: 700
    // gives near, 1200 middle, and 2000 and 3500 far.
    place(3, 0, 0, 1200);
    place(5, -200, 0, 700);
    place(7, 300, 0, 2000);
    place(9, 0, 0, 3500);
    clouds[3].dx = 100, clouds[3].dz = -60, clouds[3].mode = 1;
    clouds[5].dz = 4096;
  }
  // Puts the stack register back to its value on entry. It is needed before another begin on the
  // same Scene, because playing the guest's output leaves the register inside the routine's frame.
  void at_entry() { ctx.gpr[29] = sp; }
  void prepare() { od_render_world_clouds_prepare(&ctx, &kServices); }
  void commit() { od_render_world_clouds_commit(&ctx, &kServices); }
  // Returns 0 when the shadow opens and 3 when it refuses, with the cause in the snapshot's
  // reason. The sequence must not run backwards between frames of one Scene, so a second frame
  // passes a number above the default 9.
  int begin(uint64_t sequence = 9) {
    const GpuDrawState d = draw_state();
    return od_world_clouds_shadow_begin(&ctx, sequence, &d, 0);
  }
  // Returns 0 for a frame that matches the guest's output, 1 for one that differs and 3 for a
  // refusal.
  int finish() { return od_world_clouds_shadow_finish(&ctx); }
};

WorldCloudsShadowSnapshot snapshot() {
  WorldCloudsShadowSnapshot s;
  od_world_clouds_shadow_snapshot(&s);
  return s;
}

// Each cloud and level pair owns 48 consecutive indices, enough for the near level's three layers
// of sixteen quads. The first quad of cloud 3 at the middle level (1) gets 48 * 10 = 480, and that
// of cloud 5 at the near level (0) gets 48 * 15 = 720, so no two quads share an index.
uint32_t record_index(const CloudRecord& r) { return 48 * (3 * r.cloud + r.level) + r.sub_index; }

TEST(WorldClouds, BuildLevelsWrapAndAnchors) {
  Scene s;
  s.populate();
  s.write();
  const Built& b = s.build();
  EXPECT_EQ(b.summary.considered, 80u);
  // Of the 80 clouds, the four placed by populate stay inside the wedge, which leaves 76 outside.
  EXPECT_EQ(b.summary.outside_wedge, 76u);
  ASSERT_TRUE(b.summary.first_found);
  EXPECT_EQ(b.summary.first_visible, 3u);
  uint32_t per_level[3] = {};
  for (uint32_t i = 0; i < b.count; ++i) {
    const CloudRecord& r = b.records[i];
    ++per_level[r.level];
    EXPECT_EQ(r.level, r.cloud == 5 ? OD_WORLD_CLOUDS_NEAR : r.cloud == 3 ? OD_WORLD_CLOUDS_MIDDLE : OD_WORLD_CLOUDS_FAR);
    // Sixteen units of depth share one ordering entry, so a depth of 1200 falls in entry 75.
    EXPECT_EQ(r.ordering_index, r.depth >> 4);
    EXPECT_EQ(r.record_index, i);
    // The value 0xFFFFFFFF marks a record with no earlier one in its ordering entry. Otherwise
    // previous must point backwards to a record in the same entry, which makes the records of an
    // entry a chain without loops.
    if (r.previous != 0xFFFFFFFFu) {
      ASSERT_LT(r.previous, i);
      EXPECT_EQ(b.records[r.previous].ordering_index, r.ordering_index);
    }
    // The corners' identities carry the cloud and level.
    EXPECT_EQ(uint32_t(r.primitive.triangles[0].vertices[0].corner_identity),
              0x62000000u | (3 * r.cloud + r.level + 1));
  }
  EXPECT_EQ(per_level[0], 48u);  // three layers of 4 x 4
  EXPECT_EQ(per_level[1], 12u);  // three layers of four quads
  EXPECT_GE(per_level[2], 1u);
  // The farthest cloud's first far quad lies beyond reach: an anchor that
  // ends its layers.
  uint32_t beyond = 0;
  for (uint32_t i = 0; i < b.anchor_count; ++i)
    if (b.anchors[i].cloud == 9) {
      EXPECT_EQ(b.anchors[i].disposition, OD_WORLD_CLOUDS_BEYOND);
      ++beyond;
    }
  // A single anchor is expected although a far cloud can have several layers: once a quad lies
  // beyond reach, the layers after it are not tried.
  EXPECT_EQ(beyond, 1u);
  EXPECT_EQ(b.summary.far_beyond_reach, 1u);
}

TEST(WorldClouds, RelativeXWrapsIntoTheMap) {
  Scene s;
  s.camera_x = 0;
  s.place(0, 5000, 0, 4000);
  s.write();
  const Built& b = s.build();
  ASSERT_TRUE(b.summary.first_found);
  EXPECT_EQ(b.summary.first_visible, 0u);
  // The raw distance of 5000 is more than half of the map's 8192 units, so the cloud is seen from
  // the other side: 5000 - 8192 = -3192. The z distance of 4000 is below half and stays as it is.
  EXPECT_EQ(b.summary.first_relative_x, -3192);
  EXPECT_EQ(b.summary.first_relative_z, 4000);
  EXPECT_EQ(b.summary.first_view[0], -3192);
}

TEST(WorldClouds, NearLayerWhoseCornerOverflowsIsDroppedAlone) {
  Scene s;
  // The front corners are nearer than H / 2, so the division stops at two:
  // layer 0 at y 456 lands past SY 1023, layers 1 and 2 sit 8 and 16 units
  // higher and fit.
  s.place(0, 0, 456, 252);
  s.write();
  const Built& b = s.build();
  EXPECT_EQ(b.summary.near_layers_rejected, 1u);
  uint32_t layers[3] = {};
  // Sixteen quads make a near layer, so dividing sub_index by 16 gives the layer. Records and
  // anchors are added together because a quad that is merely off screen still leaves an anchor,
  // while a rejected layer must leave neither.
  for (uint32_t i = 0; i < b.count; ++i) ++layers[b.records[i].sub_index / 16];
  for (uint32_t i = 0; i < b.anchor_count; ++i) ++layers[b.anchors[i].sub_index / 16];
  EXPECT_EQ(layers[0], 0u);
  EXPECT_EQ(layers[1], 16u);
  EXPECT_EQ(layers[2], 16u);
}

TEST(WorldClouds, QuadOnTheBottomEdgeOrBelowBecomesAnAnchor) {
  // The cloud matrix flattens every quad onto one screen row.
  struct Case {
    int32_t y;
    int16_t row;
    bool drawn;
  };
  // The two heights land on either side of the limit: row 215 is still drawn and row 216 is not,
  // although the drawing area itself runs down to row 239.
  for (const Case& c : {Case{447, 215, true}, Case{452, 216, false}}) {
    SCOPED_TRACE(c.y);
    Scene s;
    s.cloud = Host3dMatrix{};
    // In the guest's fixed point 4096 stands for one. Only x keeps its scale and the other
    // rotation terms are zero, so the shape of a quad no longer adds to its height or depth.
    s.cloud.rotation[0][0] = 4096;
    s.place(0, 0, c.y, 1200);
    s.write();
    const Built& b = s.build();
    // A depth of 1200 selects the middle level, which has three layers of four quads. All twelve
    // move together from records to anchors when the row passes the limit.
    EXPECT_EQ(b.count, c.drawn ? 12u : 0u);
    EXPECT_EQ(b.anchor_count, c.drawn ? 0u : 12u);
    EXPECT_EQ(b.summary.quads_off_screen, c.drawn ? 0u : 12u);
    const CloudRecord& r = c.drawn ? b.records[0] : b.anchors[0];
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(r.positions[k].screen_y, c.row);
  }
}

TEST(WorldClouds, CaptureTakesEveryCallerPrepareAndShadowOnlyTheWorldMap) {
  Scene s;
  s.populate();
  s.ra = 0x80076B1Cu;
  s.write();
  static CloudsCapture c;
  // The capture accepts these four return addresses, and the next check moves the first of them by
  // one instruction to show that the comparison is exact.
  for (uint32_t caller : {0x80071B68u, 0x80076B1Cu, 0x80077A4Cu, 0x80078A48u}) EXPECT_EQ(s.capture(c, caller), 0);
  EXPECT_EQ(s.capture(c, 0x80071B6Cu), 1);

  s.prepare();
  EXPECT_TRUE(g_fake.fallback);
  s.guest_draws(s.build());
  // The refused prepare has already raised the flag. Lowering it here shows that the commit raises
  // it again by itself when nothing was prepared.
  g_fake.fallback = false;
  s.commit();
  EXPECT_TRUE(g_fake.fallback);
  EXPECT_TRUE(g_fake.staged.empty());

  // Without this the shadow would start with the stack register left by guest_draws, and the
  // refusal could have a cause other than the caller.
  s.at_entry();
  EXPECT_EQ(s.begin(), 3);
  EXPECT_EQ(snapshot().reason, OD_WORLD_CLOUDS_REASON_CALLER);
}

TEST(WorldClouds, CaptureRefusesChangedTemplatesAndUnlistedReads) {
  struct Case {
    uint32_t address, value;
    int code;
  };
  // Every case expects code 4, whereas an unknown caller gives 1. The second case reaches the last
  // of 48 eight-byte entries and alters its unused half, so the template must match in full and
  // not just in its coordinates.
  const Case cases[] = {
      {0x8009AD50u, 0x00000000u, 4},            // far template corner 0 moved
      {0x8009ADB0u + 8 * 47 + 4, 0x00010000u, 4},  // a middle template pad word
      {0x8009AD44u, 0x00000081u, 4},            // the UV base table
      {0x8009D150u, 0x80120002u, 4},            // positions not word-aligned
      {0x8009D150u, 0x1F800000u, 4},            // positions outside main RAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Scene s;
    s.write();
    // Has to follow write, which lays down the correct tables and would undo the damage.
    write32(c.address, c.value);
    static CloudsCapture capture;
    EXPECT_EQ(s.capture(capture, s.ra), c.code);
  }
  Scene s;
  // A cloud's mode can also refuse the capture: mode 1, which populate uses, is accepted and mode
  // 2 is not.
  s.clouds[4].mode = 2;
  s.write();
  static CloudsCapture capture;
  EXPECT_EQ(s.capture(capture, s.ra), 4);
}

// The guest's output over the build's records: the commit stages every
// record and every anchor, the shadow finish finds an exact frame.
TEST(WorldClouds, CommitAndShadowOverTheGuestsOutput) {
  Scene s;
  s.populate();
  s.write();
  s.prepare();
  ASSERT_FALSE(g_fake.fallback);
  // The two arguments are the address of the return sequence's instruction and its word, which
  // loads ra from sp + 76. They match only while a call is pending and the stack register stands
  // where the guest has it at that instruction, so the same query succeeds after guest_draws.
  EXPECT_FALSE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));  // sp not yet back
  const Built& b = s.build();
  // The near level contributes 48 quads and the middle level 12, so more than 60 means that at
  // least one far quad was drawn too.
  ASSERT_GT(b.count, 60u);
  s.guest_draws(b);
  EXPECT_TRUE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));
  EXPECT_FALSE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF0048u));
  s.commit();
  ASSERT_FALSE(g_fake.fallback);
  ASSERT_EQ(g_fake.staged.size(), b.count);
  EXPECT_EQ(g_fake.begins, 1u);
  EXPECT_EQ(g_fake.begin_second, record_index(b.records[0]));
  for (uint32_t i = 0; i < b.count; ++i) {
    EXPECT_EQ(g_fake.staged[i].packet, s.packet(i));
    // The staged key numbers the packets by slot. It shares its high bits with the corner
    // identities but not their meaning: those name a cloud and level, while this one differs for
    // every record.
    EXPECT_EQ(g_fake.staged[i].key, 0x62000000u | i);
    EXPECT_EQ(g_fake.staged[i].owner, 0x80086798u);
    EXPECT_EQ(g_fake.staged[i].index, record_index(b.records[i]));
  }
  ASSERT_EQ(g_fake.temporal.size(), b.anchor_count);
  ASSERT_GT(b.anchor_count, 0u);
  const GlSemanticTemporalCandidate& t = g_fake.temporal[0];
  const int32_t expected[10] = {11, 0, 0, 320 << 16, 216 << 16, 1, 0x0D01, 2, 0, 4};
  // Compares the first 40 bytes of the candidate, the ten words listed above, and leaves any later
  // fields unchecked.
  EXPECT_EQ(std::memcmp(&t, expected, sizeof expected), 0);
  EXPECT_EQ(g_fake.temporal_index[0], record_index(b.anchors[0]));
  EXPECT_FALSE(g_fake.held);
  EXPECT_EQ(g_fake.releases, 1u);
  EXPECT_EQ(snapshot().native_cutovers, 1u);
  // Anchors are staged but not counted as primitives.
  EXPECT_EQ(snapshot().native_primitives, b.count);

  // The same frame in shadow mode.
  Scene shadow;
  shadow.populate();
  shadow.write();
  ASSERT_EQ(shadow.begin(), 0);
  const Built& again = shadow.build();
  // The anchor observation reads the guest's state midway through the routine: the first visible
  // cloud from s3 (register 19), its flags and its three view coordinates from the scratchpad.
  // They must be in place before the observe call, which itself has to come while the shadow is
  // open.
  shadow.ctx.gpr[19] = again.summary.first_visible;
  write32(0x1F8002D4u, again.summary.first_flags);
  for (uint32_t i = 0; i < 3; ++i) write32(0x1F800284u + 4 * i, uint32_t(again.summary.first_view[i]));
  od_world_clouds_shadow_observe_anchor(&shadow.ctx);
  shadow.guest_draws(again);
  EXPECT_EQ(shadow.finish(), 0);
  const WorldCloudsShadowSnapshot n = snapshot();
  EXPECT_EQ(n.matched, 1u);
  EXPECT_EQ(n.anchors, 1u);
  EXPECT_EQ(n.anchor_differences, 0u);
  EXPECT_EQ(n.records_matched, again.count);
  EXPECT_EQ(n.guest_records, again.count);
  EXPECT_EQ(n.state, 0u);
  EXPECT_EQ(n.reads, again.capture.reads);
}

// Each change is tried on both paths. The commit must refuse the whole frame without staging
// anything, while the shadow must report which kind of word differed and where.
TEST(WorldClouds, OneChangedWordFailsTheCommitAndShowsInTheShadow) {
  enum Kind { Colour, Position, Ordering, Moved };
  for (Kind kind : {Colour, Position, Ordering, Moved}) {
    SCOPED_TRACE(kind);
    for (bool shadow : {false, true}) {
      Scene s;
      s.populate();
      s.write();
      if (shadow) {
        ASSERT_EQ(s.begin(), 0);
      } else {
        s.prepare();
      }
      const Built& b = s.build();
      s.guest_draws(b);
      // Entry 1000 would need a depth of at least 16000, while the farthest cloud is placed at
      // 3500. The change therefore hits a part of the table that no record uses and shows that
      // unused entries are compared as well.
      const uint32_t slot = 2, entry = s.ot_base + 4 * 1000;
      switch (kind) {
        // Word 1 of a packet holds the command byte and the colour. The command 0x2E is kept, so
        // only the colour differs and the mask gets bit 1, 0x002.
        case Colour: write32(s.packet(slot) + 4, 0x2E303030u); break;
        // Byte 16 is word 4, the second corner's screen position. Adding one moves its x by a
        // pixel and sets bit 4 of the mask, 0x010.
        case Position: write32(s.packet(slot) + 16, read32(s.packet(slot) + 16) + 1); break;
        // Flipping one bit guarantees a different value whatever the entry held.
        case Ordering: write32(entry, read32(entry) ^ 4); break;
        // Cloud 11 is not one that populate places, so positions are compared for clouds that draw
        // nothing too. Offset 4 is the second word of the position, hence the mask of 2.
        case Moved: write32(s.position(11) + 4, 1); break;
      }
      if (!shadow) {
        s.commit();
        EXPECT_TRUE(g_fake.fallback);
        EXPECT_TRUE(g_fake.staged.empty());
        EXPECT_TRUE(g_fake.temporal.empty());
        continue;
      }
      EXPECT_EQ(s.finish(), 1);
      const WorldCloudsShadowSnapshot n = snapshot();
      EXPECT_EQ(n.mismatched, 1u);
      EXPECT_EQ(n.packet_recorded, kind == Colour || kind == Position);
      EXPECT_EQ(n.entry_recorded, kind == Ordering);
      EXPECT_EQ(n.position_recorded, kind == Moved);
      if (kind == Colour || kind == Position) {
        EXPECT_EQ(n.packet_slot, slot);
        EXPECT_EQ(n.packet_address, s.packet(slot));
        EXPECT_EQ(n.packet_cloud, b.records[slot].cloud);
        EXPECT_EQ(n.packet_mask, kind == Colour ? 0x002 : 0x010);
        EXPECT_EQ(n.records_differing, 1u);
        EXPECT_EQ(n.attribute_differences, kind == Colour ? 1u : 0u);
        EXPECT_EQ(n.position_differences, kind == Position ? 1u : 0u);
      }
      if (kind == Ordering) {
        EXPECT_EQ(n.entry_index, 1000u);
      }
      if (kind == Moved) {
        EXPECT_EQ(n.position_index, 11u);
        EXPECT_EQ(n.position_mask, 2);
      }
    }
  }
}

// The replay evidence's view of the shadow (the facade's record mapped
// onto the report's names): a clean frame, then one whose
// fourth packet's colour differs.
TEST(WorldClouds, EvidenceSnapshotOfTheShadow) {
  Scene s;
  s.populate();
  s.write();
  ASSERT_EQ(s.begin(), 0);
  const Built& b = s.build();
  s.guest_draws(b);
  ASSERT_EQ(s.finish(), 0);
  // Only guest memory is rebuilt for the second frame. A new Scene would reset the module and lose
  // the first frame's counts, and the totals below cover both frames.
  world_fixture::reset_memory();
  s.write();
  s.at_entry();
  ASSERT_EQ(s.begin(10), 0);
  s.guest_draws(s.build());
  write32(s.packet(3) + 4, 0x2E303030u);
  ASSERT_EQ(s.finish(), 1);

  WorldCloudsShadowSnapshot owner{};
  psx_od_render_auth_world_clouds_shadow_snapshot(&owner);
  OdRenderAuthWorldCloudsSnapshot e{};
  input_replay::map_shadow_record(owner, &e);
  EXPECT_EQ(e.begins, 2u);
  EXPECT_EQ(e.completions, 2u);
  // Both frames draw the same clouds, so the total is twice the count, including the packet that
  // differs.
  EXPECT_EQ(e.primitives, 2u * b.count);
  EXPECT_EQ(e.invocation_matches, 1u);
  EXPECT_EQ(e.invocation_mismatches, 1u);
  EXPECT_EQ(e.packet_mismatches, 1u);
  EXPECT_EQ(e.payload_mismatches, 1u);
  EXPECT_EQ(e.geometry_mismatches, 0u);
  EXPECT_EQ(e.ot_mismatches, 0u);
  // The cursor ends just past the last packet, which is the address of slot b.count. Both cursors
  // agree because a changed colour does not alter how many packets were written.
  EXPECT_EQ(e.expected_cursor, s.packet(b.count));
  EXPECT_EQ(e.actual_cursor, s.packet(b.count));
  EXPECT_EQ(e.quad_attempts, b.summary.quads_attempted);
  EXPECT_EQ(e.first_packet_index, 3u);
  EXPECT_EQ(e.first_packet_address, s.packet(3));
  EXPECT_EQ(e.first_packet_source, b.records[3].cloud);
  EXPECT_EQ(e.first_packet_word_mask, 0x002);
  EXPECT_EQ(e.first_packet_expected_material, 0x2E262626u);
  EXPECT_EQ(e.first_packet_actual_material, 0x2E303030u);
  EXPECT_EQ(e.first_packet_expected_clut, 0x7F93u);
  EXPECT_EQ(e.first_packet_expected_tpage, 0x003Fu);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e.first_packet_expected_uv[k], b.records[3].uvs[k]) << k;
  EXPECT_EQ(e.blocker, 0);
  EXPECT_EQ(e.pending, 0);
  EXPECT_EQ(e.blocked, 0);
}

TEST(WorldClouds, ZeroRecordsStagesOnlyAnchors) {
  Scene s;
  s.place(9, 0, 0, 3500);  // one far quad beyond reach
  s.write();
  s.prepare();
  const Built& b = s.build();
  ASSERT_EQ(b.count, 0u);
  ASSERT_EQ(b.anchor_count, 1u);
  s.guest_draws(b);
  s.commit();
  EXPECT_FALSE(g_fake.fallback);
  // With no record to draw, no primitive batch is opened, yet the anchor still reaches the
  // temporal callback.
  EXPECT_EQ(g_fake.begins, 0u);
  EXPECT_TRUE(g_fake.staged.empty());
  EXPECT_EQ(g_fake.temporal.size(), 1u);

  // Everything is still checked: a moved position the guest got wrong.
  Scene again;
  again.place(9, 0, 0, 3500);
  again.write();
  again.prepare();
  again.guest_draws(again.build());
  // Cloud 20 draws nothing and the frame has no packets, so this fails only if positions are
  // checked independently of the records.
  write32(again.position(20), 5);
  again.commit();
  EXPECT_TRUE(g_fake.fallback);
  EXPECT_TRUE(g_fake.temporal.empty());
}

}  // namespace

// The coverage publications, recorded (coverage_recording.h).
namespace {
using coverage_recording::NativeWork;
using coverage_recording::Publication;
std::vector<Publication>& g_publications = coverage_recording::publications;
bool& g_publish_answer = coverage_recording::answer;
}  // namespace

namespace {

// The same number as the corners' identity: cloud 5 at the near level gives 0x62000000 | 16. The
// added one keeps the low part from being zero for cloud 0.
uint64_t layer_key(const CloudRecord& r) { return 0x62000000u | (3 * r.cloud + r.level + 1); }

// Native work mode: a component per cloud layer, the corners of every drawn
// and anchor quad as its anchors (a corner two quads share is the same
// anchor), and each drawn quad's command under its layer.
TEST(WorldClouds, NativeWorkPublishesTheLayersAsCoverage) {
  NativeWork mode;
  Scene s;
  s.populate();
  s.write();
  s.prepare();
  ASSERT_FALSE(g_fake.fallback);
  const Built& b = s.build();
  s.guest_draws(b);
  s.commit();
  ASSERT_FALSE(g_fake.fallback);
  ASSERT_EQ(g_fake.staged.size(), b.count);
  ASSERT_EQ(g_publications.size(), 1u);
  const Publication& p = g_publications[0];
  EXPECT_EQ(p.frame, 0x80086798u);
  // Gathered from records and anchors alike, since a layer whose quads all became anchors still
  // needs its component. The set removes repeats, so comparing sizes and then membership finds
  // missing as well as foreign components.
  std::set<uint64_t> layers;
  for (uint32_t i = 0; i < b.count; ++i) layers.insert(layer_key(b.records[i]));
  for (uint32_t i = 0; i < b.anchor_count; ++i) layers.insert(layer_key(b.anchors[i]));
  ASSERT_EQ(p.components.size(), layers.size());
  for (const TemporalCoverageComponent& c : p.components) {
    EXPECT_TRUE(layers.count(c.component_id)) << std::hex << c.component_id;
    EXPECT_NE(c.producer_word, 0u);
    EXPECT_EQ(c.draw_key, 0x5CE0E0001ull);
    EXPECT_EQ(c.draw_key_word, 0x80086798u);
  }
  // Four corners per quad, counted before shared corners are merged.
  ASSERT_EQ(p.anchors.size(), 4u * (b.count + b.anchor_count));
  // Holds pointers into p.anchors, which stay valid because the publication is not changed during
  // the loop. A repeated key must describe the same corner byte for byte, or one anchor would have
  // two conflicting values.
  std::map<std::tuple<uint64_t, uint32_t, uint32_t>, const TemporalCoverageAnchor*> seen;
  uint32_t shared = 0;
  for (const TemporalCoverageAnchor& a : p.anchors) {
    EXPECT_EQ(a.key, 0x80086798u);
    EXPECT_EQ(a.value[0], uint32_t(a.component_id));
    EXPECT_EQ(a.value[1], a.sub_key);
    auto [it, fresh] = seen.emplace(std::make_tuple(a.component_id, a.key, a.sub_key), &a);
    if (fresh) continue;
    ++shared;
    EXPECT_EQ(std::memcmp(it->second, &a, sizeof a), 0) << "a shared corner is one anchor";
  }
  EXPECT_GT(shared, 0u);
  ASSERT_EQ(p.commands.size(), b.count);
  for (uint32_t i = 0; i < b.count; ++i) {
    // The mask reduces the packet's address to its offset in the 2 MB main RAM, and the 4 skips
    // the link word. A packet at 0x80100000 would have the command id 0x100004.
    EXPECT_EQ(p.commands[i].command_id, (s.packet(i) & 0x1FFFFFu) + 4);
    EXPECT_EQ(p.commands[i].component_id, layer_key(b.records[i]));
  }
  EXPECT_EQ(snapshot().native_cutovers, 1u);

  // A refused publication abandons the staging and falls back.
  Scene again;
  again.populate();
  again.write();
  g_publish_answer = false;
  again.prepare();
  again.guest_draws(again.build());
  again.commit();
  EXPECT_TRUE(g_fake.fallback);
  // One abort, a free producer and no counted cutover together show that a frame refused this late
  // is undone completely.
  EXPECT_EQ(g_fake.aborts, 1u);
  EXPECT_FALSE(g_fake.held);
  EXPECT_EQ(snapshot().native_cutovers, 0u);
}

// A frame without a drawn or anchor quad publishes no coverage; the commit
// still succeeds.
TEST(WorldClouds, NativeWorkWithoutAQuadPublishesNothing) {
  NativeWork mode;
  Scene s;
  s.write();
  s.prepare();
  const Built& b = s.build();
  ASSERT_EQ(b.count + b.anchor_count, 0u);
  s.guest_draws(b);
  s.commit();
  EXPECT_FALSE(g_fake.fallback);
  EXPECT_TRUE(g_publications.empty());
  // An empty frame still counts as a cutover, because the commit succeeded.
  EXPECT_EQ(snapshot().native_cutovers, 1u);
}

TEST(WorldClouds, CommitRefusals) {
  struct Case {
    const char* name;
    void (*change)(Scene&);
  };
  // Each change is applied to a frame that would otherwise commit, so the refusal can come only
  // from that change. The lambdas capture nothing, which lets them convert to plain function
  // pointers; they work through the Scene, g_fake or guest memory.
  const Case cases[] = {
      {"no prepare", [](Scene&) { od_render_world_clouds_clear_pending(); }},
      {"sequence moved on", [](Scene&) { ++g_fake.sequence; }},
      {"stack not unwound", [](Scene& s) { s.ctx.gpr[29] -= 8; }},
      {"saved ra", [](Scene& s) { write32(s.sp - 80 + 76, 0x80071B60u); }},
      {"t3", [](Scene& s) { s.ctx.gpr[11] += 40; }},
      {"packet counter", [](Scene&) { write32(0x1F8002F0u, read32(0x1F8002F0u) + 1); }},
      {"producer held", [](Scene&) { g_fake.held = true; }},
      {"nested prepare", [](Scene& s) { s.prepare(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.populate();
    s.write();
    s.prepare();
    s.guest_draws(s.build());
    // Cleared so that the check below sees the commit's own refusal and not a flag left from
    // before.
    g_fake.fallback = false;
    c.change(s);
    s.commit();
    // A nested call's commit only closes it; the outer one fails.
    if (std::strcmp(c.name, "nested prepare") == 0) s.commit();
    EXPECT_TRUE(g_fake.fallback);
    EXPECT_TRUE(g_fake.staged.empty());
    EXPECT_EQ(snapshot().native_cutovers, 0u);
  }
}

TEST(WorldCloudsShadow, RefusalsDisableUntilReset) {
  {
    Scene s;
    s.write();
    EXPECT_EQ(s.finish(), 3);
    EXPECT_EQ(snapshot().reason, OD_WORLD_CLOUDS_REASON_NOT_OPEN);
    EXPECT_EQ(snapshot().disabled, 1);
    // A refusal disables the shadow, so even a correct begin is turned away afterwards, and it is
    // not counted in begins.
    EXPECT_EQ(s.begin(), 3);
    EXPECT_EQ(snapshot().begins, 0u);
  }
  {
    Scene s;
    s.write();
    ASSERT_EQ(s.begin(10), 0);
    s.guest_draws(s.build());
    EXPECT_EQ(s.finish(), 0);
    s.at_entry();
    // Sequence 5 comes after 10, and a step backwards is refused even though the frame before it
    // matched.
    EXPECT_EQ(s.begin(5), 3);
    EXPECT_EQ(snapshot().reason, OD_WORLD_CLOUDS_REASON_SEQUENCE);
    EXPECT_EQ(snapshot().state, 2u);
  }
  struct Case {
    const char* name;
    void (*change)(Scene&);
    uint32_t reason;
  };
  const Case cases[] = {
      {"renderer", [](Scene&) { write32(0x8009CD40u, 0x80086704u); }, OD_WORLD_CLOUDS_REASON_RENDERER},
      {"buffer index", [](Scene&) { write32(0x8009D7F0u, 2); }, OD_WORLD_CLOUDS_REASON_BUFFERS},
      {"packet length", [](Scene& s) { write32(s.packet(0), 0x08000000u); }, OD_WORLD_CLOUDS_REASON_BUFFERS},
      {"template", [](Scene&) { write32(0x8009AD50u, 0); }, OD_WORLD_CLOUDS_REASON_CAPTURE},
      {"stack", [](Scene& s) { s.ctx.gpr[29] = 0x80000040u; }, OD_WORLD_CLOUDS_REASON_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.populate();
    s.write();
    c.change(s);
    EXPECT_EQ(s.begin(), 3);
    EXPECT_EQ(snapshot().reason, c.reason);
  }
  Scene s;
  s.write();
  ASSERT_EQ(s.begin(), 0);
  // A second begin without a finish is refused and disables the module, which is why the reset
  // below is needed before begin works again.
  EXPECT_EQ(s.begin(), 3);
  EXPECT_EQ(snapshot().reason, OD_WORLD_CLOUDS_REASON_OPEN);
  od_world_clouds_shadow_reset();
  EXPECT_EQ(snapshot().disabled, 0);
  s.at_entry();
  EXPECT_EQ(s.begin(), 0);
}

TEST(WorldCloudsShadow, OnlyTheQuadCounterDiffers) {
  Scene s;
  s.populate();
  s.write();
  ASSERT_EQ(s.begin(), 0);
  const Built& b = s.build();
  s.guest_draws(b);
  // The packets and the table stay correct. A wrong counter alone is enough to fail the frame,
  // while its records still count as matched.
  write32(0x1F8002F4u, read32(0x1F8002F4u) + 1);
  EXPECT_EQ(s.finish(), 1);
  const WorldCloudsShadowSnapshot n = snapshot();
  EXPECT_EQ(n.quad_counter_differences, 1u);
  EXPECT_EQ(n.packet_counter_differences, 0u);
  EXPECT_EQ(n.records_matched, b.count);
  EXPECT_EQ(n.records_differing, 0u);
  EXPECT_EQ(n.ordering_differences, 0u);
  EXPECT_EQ(n.mismatched, 1u);
}

TEST(WorldCloudsShadow, TwoAnchorVisitsCompareOnce) {
  Scene s;
  s.populate();
  s.write();
  ASSERT_EQ(s.begin(), 0);
  const Built& b = s.build();
  // The first visit decides. The second one carries the right value but is ignored, so the
  // difference and the register value first seen are both kept.
  s.ctx.gpr[19] = b.summary.first_visible + 1;  // differs
  od_world_clouds_shadow_observe_anchor(&s.ctx);
  s.ctx.gpr[19] = b.summary.first_visible;
  od_world_clouds_shadow_observe_anchor(&s.ctx);
  const WorldCloudsShadowSnapshot n = snapshot();
  EXPECT_EQ(n.anchors, 1u);
  EXPECT_EQ(n.anchor_differences, 1u);
  EXPECT_EQ(n.anchor_s3, b.summary.first_visible + 1);
}

TEST(WorldCloudsShadow, CutoverCountsRefuseToSaturate) {
  od_world_clouds_shadow_reset();
  EXPECT_TRUE(od_world_clouds_shadow_record_native_cutover(5));
  // The counters are set by hand to reach the limit. Adding 11 to UINT64_MAX - 10 would wrap, so
  // the call is refused and neither counter moves; adding 10 ends exactly on UINT64_MAX and is
  // accepted.
  world_clouds::shadow_counters().native_primitives = UINT64_MAX - 10;
  EXPECT_FALSE(od_world_clouds_shadow_record_native_cutover(11));
  EXPECT_EQ(snapshot().native_cutovers, 1u);
  EXPECT_EQ(snapshot().native_primitives, UINT64_MAX - 10);
  EXPECT_TRUE(od_world_clouds_shadow_record_native_cutover(10));
  EXPECT_EQ(snapshot().native_primitives, UINT64_MAX);
  world_clouds::shadow_counters().native_primitives = 0;
  world_clouds::shadow_counters().native_cutovers = UINT64_MAX;
  // Even zero primitives are refused here, because the cutover count itself has no room for one
  // more.
  EXPECT_FALSE(od_world_clouds_shadow_record_native_cutover(0));

  // A frame whose sums would pass the limit disables the module.
  Scene s;
  s.populate();
  s.write();
  ASSERT_EQ(s.begin(), 0);
  s.guest_draws(s.build());
  // Only one more match would fit and the frame has over sixty. The sums are checked before any is
  // stored, so comparisons stays at zero.
  world_clouds::shadow_counters().records_matched = UINT64_MAX - 1;
  EXPECT_EQ(s.finish(), 3);
  EXPECT_EQ(snapshot().reason, OD_WORLD_CLOUDS_REASON_SATURATED);
  EXPECT_EQ(snapshot().comparisons, 0u);
}

TEST(WorldClouds, InvalidationKinds) {
  // The handler the registry calls.
  const od_render_invalidation_handler handle = od_render_world_clouds_handle_invalidation;
  struct Case {
    uint32_t kind, classification;
    uint8_t all_code;
    bool invalidates;
  };
  // A guest write invalidates through the classification bit 0x400 or through the all-code flag,
  // and either is enough. The last case sets that flag on another kind of event, where it has no
  // effect.
  const Case cases[] = {
      {OD_INVALIDATION_COLD_RESET, 0, 0, true},     {OD_INVALIDATION_SCENE_BOUNDARY, 0, 0, true},
      {OD_INVALIDATION_GUEST_WRITE, 0x400, 0, true}, {OD_INVALIDATION_GUEST_WRITE, 0, 1, true},
      {OD_INVALIDATION_GUEST_WRITE, 0x1, 0, false},  {OD_INVALIDATION_LOADER_MISMATCH, 0x10, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Scene s;
    s.write();
    ASSERT_EQ(s.begin(), 0);
    od_render_invalidation_event e{};
    e.kind = c.kind;
    e.classification = c.classification;
    e.flags[7] = c.all_code;
    handle(&e, nullptr);
    const WorldCloudsShadowSnapshot n = snapshot();
    EXPECT_EQ(n.invalidations, c.invalidates ? 1u : 0u);
    EXPECT_EQ(n.reason, c.invalidates ? OD_WORLD_CLOUDS_REASON_INVALIDATED : 0u);
    // Invalidation closes the frame that begin opened; an event that does not concern the clouds
    // leaves it open.
    EXPECT_EQ(n.open, c.invalidates ? 0 : 1);
  }
  // Kind 6 resets the shadow; kind 5 clears a prepared call.
  Scene s;
  s.populate();
  s.write();
  EXPECT_EQ(s.finish(), 3);
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_RESET;
  handle(&e, nullptr);
  EXPECT_EQ(snapshot().disabled, 0);
  s.prepare();
  s.guest_draws(s.build());
  // Confirms that a call is pending first, so the false answer after the event comes from the
  // event and not from a prepare that never took hold.
  ASSERT_TRUE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));
  e.kind = OD_INVALIDATION_DISARM;
  handle(&e, nullptr);
  EXPECT_FALSE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));
  s.commit();
  EXPECT_TRUE(g_fake.fallback);
  EXPECT_TRUE(g_fake.staged.empty());
}

// The same events through the registry's dispatch: the clouds' handler in
// its slot, the trees' and minimap's lifecycle invalidation reached from the
// world handler beside it.
TEST(WorldClouds, InvalidationThroughTheRegistry) {
  // The table is filled by this call, so it must come before the lookup and the dispatches. The
  // registry outlives the test, which is why the modules are cleared at the end.
  ASSERT_TRUE(od_render_invalidation_modules_configure());
  uint32_t count = 0;
  const od_render_invalidation_handler* table = od_render_invalidation_module_table(&count);
  // Guards the index below: slot 18 exists only if the table has at least 19 entries.
  ASSERT_GT(count, 18u);
  EXPECT_EQ(table[18], od_render_world_clouds_handle_invalidation);
  const od_render_invalidation_fanout fanout{};
  struct Case {
    uint32_t kind;
    uint8_t all_code;
    bool invalidates;
  };
  const Case cases[] = {{OD_INVALIDATION_COLD_RESET, 0, true},
                        {OD_INVALIDATION_SCENE_BOUNDARY, 0, true},
                        {OD_INVALIDATION_GUEST_WRITE, 1, true},
                        {OD_INVALIDATION_CANDIDATE_CHANGE, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Scene s;
    // The Scene constructor resets only the clouds. The trees and the minimap keep their counts
    // from the previous case unless they are reset here, and the expected values are 0 or 1 per
    // case.
    od_world_decorations_shadow_reset();
    od_world_minimap_shadow_reset();
    s.write();
    ASSERT_EQ(s.begin(), 0);
    od_render_invalidation_event e{};
    e.kind = c.kind;
    e.flags[7] = c.all_code;
    od_render_invalidation_dispatch(&e, &fanout);
    EXPECT_EQ(snapshot().invalidations, c.invalidates ? 1u : 0u);
    EXPECT_EQ(snapshot().open, c.invalidates ? 0 : 1);
    WorldDecorationsSnapshot trees{};
    od_world_decorations_shadow_snapshot(&trees);
    EXPECT_EQ(trees.invalidations, c.invalidates ? 1u : 0u);
    WorldMinimapSnapshot minimap{};
    od_world_minimap_shadow_snapshot(&minimap);
    EXPECT_EQ(minimap.invalidations, c.invalidates ? 1u : 0u);
  }
  // Kind 6 resets the disabled shadow; kind 5 clears a prepared call.
  Scene s;
  s.populate();
  s.write();
  EXPECT_EQ(s.finish(), 3);
  // Makes sure that the refused finish really disabled the shadow, otherwise the reset event would
  // have nothing to prove.
  ASSERT_NE(snapshot().disabled, 0);
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_RESET;
  od_render_invalidation_dispatch(&e, &fanout);
  EXPECT_EQ(snapshot().disabled, 0);
  s.prepare();
  s.guest_draws(s.build());
  ASSERT_TRUE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));
  e.kind = OD_INVALIDATION_DISARM;
  od_render_invalidation_dispatch(&e, &fanout);
  EXPECT_FALSE(od_render_world_clouds_pending_return_matches(0x800876DCu, 0x8FBF004Cu));
  od_render_invalidation_clear_modules();
}

}  // namespace
