// The producer family catalogue, rigid poses, the exact FT4 stage and the
// model kernel, against the runtime's GTE and the GPU's decode of the
// guest's own packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/field_character/producer.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_pose.h"
#include "runtime/devices/gte/gte.h"

using battle_test::BattleTest;
using battle_test::grant;

namespace {

// Checks what the native battle producers stage against what the guest would have drawn. The tests
// fill a guest memory image and GTE registers, let a producer stage draws or publish poses from
// them, and then write screen positions computed by the runtime GTE into the same packets, so that
// the GPU decode of those packets serves as the expected result. Order matters: a capture runs
// while the packet positions are still zero, so a staged position cannot have been copied from the
// packet. Authority grants, guest frame numbers and the submission and motion command tables are
// shared state that the tests change to provoke refusals.
TEST(FamilyCatalogue, RowsAndDepthWords) {
  struct Row {
    uint32_t cls, bias;
    const char* name;
  };
  const Row rows[29] = {{2, 0, "world_models"},         {2, 0, "field_models"},
                        {2, 0, "battle_geometry"},      {2, 0, "world_terrain_water"},
                        {2, 6, "world_decorations"},    {2, 5, "world_entity_shadows"},
                        {2, 6, "world_effects"},        {2, 5, "field_character_shadow"},
                        {2, 6, "field_particles"},      {2, 5, "battle_fx"},
                        {2, 5, "world_actor_sprites"},  {2, 5, "world_actor_shadow"},
                        {2, 5, "sprites"},              {2, 6, "field_residual"},
                        {2, 6, "field_f4"},             {2, 6, "field_overlay_projected"},
                        {0, 0, "world_clouds"},         {0, 0, "world_horizon"},
                        {0, 0, "world_sky"},            {0, 0, "world_minimap"},
                        {0, 0, "field_projected"},      {0, 0, "field_zoom"},
                        {0, 0, "field_compass"},        {0, 0, "field_lines"},
                        {0, 0, "resident_ui"},          {2, 0, "battling_arena"},
                        {2, 0, "battling_models"},      {2, 5, "battling_shadows"},
                        {2, 6, "battling_effects"}};
  // Family ids are the row indices, so the order of the expected table is part of the check; id 29
  // is the first one past the end and yields null.
  for (uint32_t f = 0; f < 29; ++f) {
    const ProducerFamilyRow* r = od_render_producer_family_row(f);
    ASSERT_NE(r, nullptr) << f;
    EXPECT_EQ(r->family_id, f);
    EXPECT_EQ(r->depth_class, rows[f].cls) << f;
    EXPECT_EQ(r->depth_bias, rows[f].bias) << f;
    EXPECT_STREQ(r->name, rows[f].name);
    EXPECT_NE(r->note, nullptr);
  }
  EXPECT_EQ(od_render_producer_family_row(29), nullptr);
  struct Word {
    uint32_t family, word;
  };
  // The low byte is the depth class and the next byte the bias: family 27 has class 2 and bias 5,
  // giving 0x0502. Families 10, 12, 19, 22 and 24 also carry 0x01010000, which their rows do not
  // show, so a word cannot be rebuilt from class and bias alone. Ids without a row give 0.
  for (const Word& w : {Word{26, 0x0002}, {27, 0x0502}, {12, 0x01010502}, {31, 0}, {29, 0}, {10, 0x01010502},
                        {19, 0x01010000}, {22, 0x01010000}, {24, 0x01010000}, {28, 0x0602}})
    EXPECT_EQ(od_render_producer_depth_word(w.family), w.word) << w.family;
  // The field character producer's word is row 7's.
  EXPECT_EQ(od_render_producer_depth_word(7), uint32_t(OD_FIELD_CHARACTER_NATIVE_TAG));
  GpuSemanticDraw d{};
  od_render_producer_write_depth_word(&d, 27);
  EXPECT_EQ(d.native_tag, 0x0502u);
}

class RigidPose : public BattleTest {
 public:
  // The entity address serves as identity, as the low part of the motion key and as the base of
  // the two watched ranges, 56 bytes at the entity and 64 bytes at entity + 0x100. Passing 0 makes
  // a request that must be refused.
  RigidPoseRequest request(uint32_t entity = 0x80120000u) {
    RigidPoseRequest r{};
    r.tag = OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY;
    r.camera_key = 0x4241545443414D30ull;  // "BATTCAM0"
    r.source_pc = 0x8009F6BCu;
    r.entity = entity;
    r.identity[0] = entity;
    r.watch_address[0] = entity, r.watch_length[0] = 56;
    r.watch_address[1] = entity + 0x100, r.watch_length[1] = 64;
    return r;
  }
  // Takes the projection from the GTE registers as they stand at the call, so a test sets its
  // camera first. The scope is new each time, which means instance numbering cannot come from it.
  // Without a handle argument the result goes to a local and is dropped.
  bool publish(const RigidPoseRequest& r, od_render_motion_handle* h = nullptr) {
    const GuestShadowProjection p = projection();
    MotionScope scope{};
    od_render_motion_handle local{};
    return od_render_rigid_pose_publish(&r, &p, &scope, h ? h : &local);
  }
  const MotionRecord* view(const od_render_motion_handle& h) {
    const MotionRecord* r = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(od_render_motion_view(&r, h), 1);
    return r;
  }
};

TEST_F(RigidPose, InstancesNumberAppearancesWithinOneGuestFrame) {
  od_render_motion_handle a{}, b{}, c{};
  ASSERT_TRUE(publish(request(), &a));
  ASSERT_TRUE(publish(request(), &b));
  const uint64_t key = OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY | 0x80120000u;
  EXPECT_EQ(view(a)->entity_key, key);
  // The appearance number sits from bit 32 up, above the entity address: the first appearance adds
  // 0 and the second adds 1 << 32. The shift binds tighter than the OR.
  EXPECT_EQ(view(b)->entity_key, key | 1ull << 32);
  // A new guest frame starts the numbering again, so the same entity gets its first key back and
  // can be matched with its pose of the frame before.
  grant().frame = 2;
  ASSERT_TRUE(publish(request(), &c));
  EXPECT_EQ(view(c)->entity_key, key);
  const MotionRecord* r = view(c);
  EXPECT_EQ(r->entry_count, 1u);
  EXPECT_EQ(r->source_words[2], 0x4241545443414D30ull);
  EXPECT_EQ(r->entries[0].part_id, 0x80120000u);
  EXPECT_EQ(r->entries[0].parent_index, -1);
  EXPECT_EQ(r->entries[0].guest_translation[2], 2400);
  EXPECT_DOUBLE_EQ(r->screen_offset_x, 160);
  EXPECT_DOUBLE_EQ(r->projection_distance, 300);
}

TEST_F(RigidPose, RefusalsOfTheRequestAndTheInstanceTable) {
  RigidPoseRequest zero = request(0);
  EXPECT_FALSE(publish(zero));
  grant().granted = false;
  EXPECT_FALSE(publish(request()));
  grant().granted = true;
  // A count above 0xFFFF: 65,536 appearances (publication refused under an
  // ambient capability), then one more under a good one.
  grant().ambient = true;
  // Refused publications still use up instance numbers. These attempts run the count through
  // 0xFFFF, so the next request fails on its number even though the capability is good again.
  for (uint32_t i = 0; i < 0x10000u; ++i) ASSERT_FALSE(publish(request()));
  grant().ambient = false;
  EXPECT_FALSE(publish(request())) << "instance 0x10000";
  grant().frame = 2;
  EXPECT_TRUE(publish(request())) << "a new frame numbers afresh";
  // A full table: 1,024 entities in one frame, then a 1,025th.
  grant().frame = 3;
  grant().ambient = true;
  // Entities 4 bytes apart fill the slots from 0x80130000 to 0x80130FFC. 0x80180000 is then a new
  // entity with no slot left, while 0x80130000 finds its existing one.
  for (uint32_t i = 0; i < OD_RENDER_RIGID_POSE_SLOTS; ++i) ASSERT_FALSE(publish(request(0x80130000u + 4 * i)));
  grant().ambient = false;
  EXPECT_FALSE(publish(request(0x80180000u)));
  EXPECT_TRUE(publish(request(0x80130000u))) << "an entity in the table still numbers";
}

// Translate 1: rows of a rotation by 60 degrees about z against (-1, 0, 2):
// -2048 / 4096 = -0.5 rounds to -1, -3547 / 4096 to -1, 8192 / 4096 is 2, so
// the camera is the GTE transform moved to (101, 201, 2998) (truncation
// would give x 100, rounding halves up 100 as well).
TEST_F(RigidPose, TranslateRoundsHalvesAwayFromZero) {
  PsxCpuContext& cpu = image.context();
  // Packs two signed halves into one control word. The casts through uint16_t stop a negative low
  // half from sign-extending over the high one.
  auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
  // Registers 0 to 4 hold the rotation row by row, two elements to a word, with the last element
  // alone in register 4. Here cos 60 is 2048 / 4096 and sin 60 is 3547 / 4096.
  gte_write_ctrl(&cpu, 0, pair(2048, -3547));
  gte_write_ctrl(&cpu, 1, pair(0, 3547));
  gte_write_ctrl(&cpu, 2, pair(2048, 0));
  gte_write_ctrl(&cpu, 3, pair(0, 0));
  gte_write_ctrl(&cpu, 4, 4096);
  gte_write_ctrl(&cpu, 5, 100);
  gte_write_ctrl(&cpu, 6, 200);
  gte_write_ctrl(&cpu, 7, 3000);
  RigidPoseRequest r = request();
  r.translate = 1;
  // The rotated and rounded offset is subtracted from the GTE translation: 100 - (-1) = 101, 200 -
  // (-1) = 201 and 3000 - 2 = 2998.
  r.translation[0] = -1, r.translation[1] = 0, r.translation[2] = 2;
  od_render_motion_handle h{};
  ASSERT_TRUE(publish(r, &h));
  const MotionRecord* rec = view(h);
  MotionMatrix camera{}, view_matrix{};
  motion_pose_matrix(&rec->camera_pose, &camera);
  // The record stores the camera's pose in the world, so it is inverted to get back the view
  // transform whose translation column is compared.
  ASSERT_EQ(motion_matrix_invert(&camera, &view_matrix), 1);
  EXPECT_NEAR(view_matrix.m[0][3], 101, 0.05);
  EXPECT_NEAR(view_matrix.m[1][3], 201, 0.05);
  EXPECT_NEAR(view_matrix.m[2][3], 2998, 0.05);
  // The entry's own pose stays the identity (quaternion w of 1, no translation): the offset is
  // carried by the camera alone and must not be applied a second time.
  EXPECT_DOUBLE_EQ(rec->entries[0].local_pose.rotation[3], 1);
  EXPECT_DOUBLE_EQ(rec->entries[0].local_pose.translation[0], 0);
  EXPECT_EQ(rec->entries[0].guest_translation[0], 100) << "the guest matrix is the GTE's own";
}

constexpr uint32_t kFt4 = 0x80140000u;

// An FT4 packet template: colour and command, texels, page and CLUT; the
// corner positions as the guest writes them (sxy), or 0.
void put_ft4(producer_fixture::GuestImage& image, uint32_t packet, const uint32_t sxy[4]) {
  // The tag's top byte counts the nine words after it. Positions are words 2, 4, 6 and 8, each
  // followed by its texel word; the first texel word carries the CLUT in its upper half and the
  // second one the texture page.
  const uint32_t words[10] = {0x09000000u,     0x2C808080u, sxy ? sxy[0] : 0, 0x7FC01010u, sxy ? sxy[1] : 0,
                              0x00083020u,     sxy ? sxy[2] : 0, 0x00002E12u, sxy ? sxy[3] : 0, 0x00003020u};
  for (int i = 0; i < 10; ++i) image.put32(packet + 4 * i, words[i]);
}

TEST_F(RigidPose, StageFt4IsTheGuestPacketAtHostPrecision) {
  const Host3dVertex corners[4] = {{-100, -80, 50, 0}, {100, -80, 50, 0}, {-100, 60, -40, 0}, {100, 60, -40, 0}};
  uint32_t sxy[4];
  for (int k = 0; k < 4; ++k) sxy[k] = guest_sxy(corners[k]);
  // Staged with zero positions in the packet, so matching coordinates can only come from the
  // corners passed in.
  put_ft4(image, kFt4, nullptr);
  const uint32_t keys[4] = {0, 1, 2, 3};
  const GuestShadowProjection p = projection();
  od_render_motion_handle pose{};
  ASSERT_TRUE(RigidPose::publish(request(), &pose));

  ASSERT_TRUE(od_render_rigid_stage_ft4(&p, kFt4, corners, nullptr, keys, 0x8009F6BCu, 0x77, &pose, 0x1D,
                                        OD_RENDER_FAMILY_BATTLING_SHADOWS));
  put_ft4(image, kFt4, sxy);  // the guest's own packet, for the decode
  expect_decoded(kFt4, 10);
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(kFt4, &d));
  // The quad is split along the edge between corners 1 and 2, and the second triangle starts at
  // corner 2. The staged vertices must keep this order.
  const int corner_of[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex& v = d.triangles[t].v[k];
      const uint32_t s = sxy[corner_of[t][k]];
      // Staged positions are 16.16 fixed point, so the shift drops the sub-pixel part and leaves
      // the guest's integer pixel. The guest word holds x in its low half and y in its high half.
      EXPECT_EQ(v.x >> 16, int16_t(s)) << t << k;
      EXPECT_EQ(v.y >> 16, int16_t(s >> 16)) << t << k;
      EXPECT_EQ(v.corner_number, uint32_t(corner_of[t][k]));
      EXPECT_EQ(v.h, 300);
    }
  EXPECT_EQ(d.native_tag, 0x0502u);
  EXPECT_EQ(d.interpolation_identity_set, 1);
  EXPECT_EQ(d.interpolation_id, 0x8009F6BCu);
  MotionCommandTableStats stats{};
  motion_commands_stats(&stats);
  EXPECT_EQ(stats.live, 1u) << "registered with the pose";
  // Staging the same packet again with a null pose must also drop the command bound before, or the
  // new draw would be interpolated with the old pose.
  ASSERT_TRUE(od_render_rigid_stage_ft4(&p, kFt4, corners, nullptr, keys, 0, 0, nullptr, 0, 2));
  motion_commands_stats(&stats);
  EXPECT_EQ(stats.live, 0u) << "without a pose the stale command goes";
}

// ---- The model kernel ----------------------------------------------------------

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80100100u, kGroups = 0x80100400u;
constexpr uint32_t kPackets = 0x80110000u;
// The same address as the model record: the model itself is the entity that the pose and the
// interpolation id refer to.
constexpr uint32_t kEntity = 0x80100000u;

struct Group {
  // Bit 0 means textured, bit 1 gouraud and bit 3 a quad. Type 16 is a textured flat triangle
  // although bit 0 is clear.
  uint32_t type;
  std::vector<std::vector<uint16_t>> primitives;  // three or four indices
  uint32_t fourth = 0;                            // a triangle's unused index
};

// The words after the tag of a packet of the type: colour (and command),
// then per vertex its colour (gouraud, after the first), position, texel.
std::vector<uint32_t> template_words(uint32_t type, uint32_t i) {
  const bool textured = (type & 1) || type == 16, gouraud = type & 2, quad = type & 8;
  const uint32_t corners = quad ? 4 : 3;
  // Builds the GPU polygon command from the type bits: type 9 gives 0x2C, type 11 gives 0x3C and
  // type 0 gives 0x20.
  const uint8_t command = uint8_t(0x20 | (gouraud ? 0x10 : 0) | (quad ? 0x08 : 0) | (textured ? 0x04 : 0));
  std::vector<uint32_t> w = {uint32_t(command) << 24 | (0x406080u + i * 0x010203u)};
  for (uint32_t k = 0; k < corners; ++k) {
    if (gouraud && k) w.push_back(0x102030u * (k + 1) + i);
    // The position is left zero here; guest_writes fills it in after the capture.
    w.push_back(0);
    if (textured) {
      // Texels differ by corner and by primitive number, so a swapped corner or a neighbouring
      // packet shows up in the comparison. The CLUT and page go with the first two corners, as the
      // GPU reads them.
      const uint32_t uv = (8 * k + i) | (4 * k) << 8;
      w.push_back(uv | (k == 0 ? 0x7FC0u << 16 : k == 1 ? 0x0008u << 16 : 0));
    }
  }
  return w;
}

class ModelKernel : public BattleTest {
 public:
  std::vector<Host3dVertex> vertices;
  std::vector<Group> groups;
  uint32_t budget_shift = 0;  // bytes taken off the packet budget
  ModelKernelStats stats{};
  ModelKernelRequest request{OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY, 0x4241545443414D30ull, 0x8009F6BCu, kEntity,
                             OD_RENDER_FAMILY_BATTLE_GEOMETRY};

  // A cube's eight corners.
  void SetUp() override {
    BattleTest::SetUp();
    vertices.clear();
    groups.clear();
    budget_shift = 0;
    stats = ModelKernelStats{};
    // Each bit of the index picks the sign of one axis: vertex 5 (binary 101) is (120, -90, 110).
    for (int i = 0; i < 8; ++i)
      vertices.push_back(Host3dVertex{int16_t(i & 1 ? 120 : -120), int16_t(i & 2 ? 90 : -90),
                                      int16_t(i & 4 ? 110 : -110), 0});
    // The descriptor table has 40 bytes per type, and the kernel checks it before drawing. Without
    // the packet size at offset 8 the captures would be refused.
    for (uint32_t t = 0; t < OD_RENDER_MODEL_KERNEL_TYPES; ++t) {
      image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t, 8);
      image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t + 8, od_render_model_kernel_packet_bytes(t));
    }
  }

  uint32_t packet_bytes() const {
    uint32_t b = 0;
    for (const Group& g : groups) b += od_render_model_kernel_packet_bytes(g.type) * uint32_t(g.primitives.size());
    return b;
  }

  // Lays the model record, vertices, groups and packet templates out.
  void lay_out() {
    // Counts are in the upper half of their words: eight vertices are stored as 0x00080000.
    image.put32(kModel, uint32_t(vertices.size()) << 16);
    image.put32(kModel + 4, uint32_t(groups.size()) << 16);
    image.put32(kModel + 8, kVertices);
    image.put32(kModel + 16, kGroups);
    // Normally the exact size of all packets; a shift of 40 leaves it one textured quad short.
    image.put32(kModel + 52, packet_bytes() - budget_shift);
    for (size_t i = 0; i < vertices.size(); ++i) {
      const Host3dVertex& v = vertices[i];
      image.put32(kVertices + 8 * uint32_t(i), uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
      image.put32(kVertices + 8 * uint32_t(i) + 4, uint16_t(v.z));
    }
    uint32_t a = kGroups, packet = kPackets, n = 0;
    for (const Group& g : groups) {
      image.put32(a, g.type | uint32_t(g.primitives.size()) << 16);
      a += 4;
      for (const auto& p : g.primitives) {
        // Each primitive takes four index slots. A triangle's last slot is filled from the group,
        // which lets a test put an out-of-range value there.
        const uint32_t i3 = p.size() == 4 ? p[3] : g.fourth;
        image.put32(a, p[0] | uint32_t(p[1]) << 16);
        image.put32(a + 4, p[2] | i3 << 16);
        a += 8;
        const std::vector<uint32_t> w = template_words(g.type, n++);
        image.put32(packet, 0);
        for (size_t k = 0; k < w.size(); ++k) image.put32(packet + 4 * uint32_t(k + 1), w[k]);
        packet += od_render_model_kernel_packet_bytes(g.type);
      }
    }
    PsxCpuContext& cpu = image.context();
    // Registers a0, a1 and a3 of the guest call: the model record, the first packet and the draw
    // mode. They are set on each layout, so a test that alters one must do it afterwards.
    cpu.gpr[4] = kModel;
    cpu.gpr[5] = kPackets;
    cpu.gpr[7] = 1;
  }

  // The guest kernel as the oracle: each packet's positions from the runtime
  // GTE's RTPS of its vertices.
  void guest_writes() {
    uint32_t packet = kPackets;
    for (const Group& g : groups)
      for (const auto& p : g.primitives) {
        const bool textured = (g.type & 1) || g.type == 16, gouraud = g.type & 2;
        // Words from one position to the next. Both flags are bools and add 1 each, so a gouraud
        // textured packet has stride 3 with positions at bytes 8, 20 and 32; the first follows the
        // tag and the command word.
        const uint32_t stride = 1 + textured + gouraud;
        const size_t corners = g.type & 8 ? 4 : 3;
        for (size_t k = 0; k < corners; ++k) image.put32(packet + 8 + 4 * stride * uint32_t(k), guest_sxy(vertices[p[k]]));
        packet += od_render_model_kernel_packet_bytes(g.type);
      }
  }

  int capture() {
    lay_out();
    return od_render_model_kernel_capture(&image.context(), od_render_producer_proof_services_table(), &request,
                                           &stats);
  }
};

// A cube's faces as quads and triangles of every shading, each vertex shared.
TEST_F(ModelKernel, SharedVerticesAreProjectedOnceAndEveryDrawIsTheGuestPacket) {
  // Eight primitives make 28 references to eight vertices, so projecting per reference would be
  // visible in the count checked below.
  groups = {{9, {{0, 1, 2, 3}, {4, 5, 6, 7}}}, {1, {{0, 4, 1}}}, {0, {{1, 5, 3}}}, {10, {{0, 2, 4, 6}}},
            {3, {{1, 3, 7}}},                  {16, {{2, 3, 6}}}, {11, {{1, 5, 3, 7}}}};
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(stats.vertices_projected, 8u) << "each shared vertex once";
  EXPECT_EQ(stats.primitives_staged, 8u);
  EXPECT_EQ(stats.completed, 1u);
  EXPECT_EQ(stats.poses_published, 1u);
  EXPECT_EQ(stats.commands_bound, 8u);
  // Runs after the capture, which saw zero positions, and turns the templates into the packets the
  // guest would have sent.
  guest_writes();
  uint32_t packet = kPackets;
  for (const Group& g : groups)
    for (size_t i = 0; i < g.primitives.size(); ++i) {
      const uint32_t bytes = od_render_model_kernel_packet_bytes(g.type);
      expect_decoded(packet, bytes / 4);
      GpuSemanticDraw d{};
      ASSERT_TRUE(staged(packet, &d));
      EXPECT_EQ(d.native_tag, 0x0002u);
      EXPECT_EQ(d.interpolation_id, kEntity);
      packet += bytes;
    }
}

TEST_F(ModelKernel, EdgeCasesOfTheGroups) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    uint32_t budget_shift;
    int result;
    uint32_t staged;  // draws staged, the first ones in order
  };
  const Group quad = {9, {{0, 1, 2, 3}}};
  // Index 8 equals the vertex count and is the first invalid one. In the budget case three quads
  // need 120 bytes but 80 are given: the first group takes 40, and the second needs 80 with 40
  // left, so none of its quads is staged.
  const std::vector<Case> cases = {
      {"a group of count 0 is skipped by 4 bytes", {{9, {}}, quad}, 0, 1, 1},
      {"a quad whose fourth index is n refuses", {quad, {9, {{4, 5, 6, 8}}}}, 0, 0, 1},
      {"a triangle ignores its fourth index", {{1, {{0, 1, 2}}, 8}}, 0, 1, 1},
      {"a budget one packet short refuses before the group", {quad, {9, {{4, 5, 6, 7}, {0, 1, 2, 3}}}}, 40, 0, 1},
      {"an index of n in a triangle refuses", {{1, {{0, 8, 2}}}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    // The fixture is restarted by hand because the cases share one test. It has to come before the
    // groups and the shift are set, since SetUp clears both.
    SetUp();
    groups = c.groups;
    budget_shift = c.budget_shift;
    EXPECT_EQ(capture(), c.result);
    EXPECT_EQ(stats.primitives_staged, c.staged);
    // A refusal partway does not take back draws already staged: the first group's quad remains.
    EXPECT_EQ(od_render_submission_command_draw_count(), c.staged);
    EXPECT_EQ(stats.failures, c.result ? 0u : 1u);
  }
}

TEST_F(ModelKernel, RefusalsBeforeAnyPrimitive) {
  struct Case {
    const char* name;
    void (*change)(ModelKernel&);
  };
  // Each case breaks one thing in a valid scene. The addresses lie just inside the end of RAM at
  // 0x80200000: the model record has 8 bytes left and the packet area 16, where one textured quad
  // needs 40.
  const Case cases[] = {
      {"outside native work mode", [](ModelKernel&) { od_render_submission_set_native_work_mode(false); }},
      {"a draw mode above 5", [](ModelKernel& t) { t.image.context().gpr[7] = 6; }},
      {"a model record outside RAM", [](ModelKernel& t) { t.image.context().gpr[4] = 0x80200000u - 8; }},
      {"a vertex count of 0", [](ModelKernel& t) { t.image.put32(kModel, 0); }},
      {"a packet budget of 0", [](ModelKernel& t) { t.image.put32(kModel + 52, 0); }},
      {"a packet area outside RAM", [](ModelKernel& t) { t.image.context().gpr[5] = 0x801FFFF0u; }},
      {"a type above 16", [](ModelKernel& t) { t.image.put32(kGroups, 17u | 1u << 16); }},
      {"a header with bit 31 set", [](ModelKernel& t) { t.image.put32(kGroups, 0x80000009u | 1u << 16); }},
      {"a descriptor that does not match", [](ModelKernel& t) {
         // Type 9 packets are 40 bytes, so 36 contradicts the kernel's own size for the type used
         // by the scene.
         t.image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * 9 + 8, 36);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    groups = {{9, {{0, 1, 2, 3}}}};
    lay_out();
    // The change follows the layout, which would otherwise overwrite it. For the same reason the
    // kernel is called directly here and not through capture(), which lays the scene out again.
    c.change(*this);
    EXPECT_EQ(od_render_model_kernel_capture(&image.context(), od_render_producer_proof_services_table(), &request,
                                             &stats),
              0);
    EXPECT_EQ(od_render_submission_command_draw_count(), 0u);
  }
}

TEST_F(ModelKernel, WithoutAnEntityNoPoseAndNoCommand) {
  // Entity 0 turns off the pose and the command binding, yet the draw is still staged, without an
  // interpolation identity.
  request.model_entity = 0;
  groups = {{9, {{0, 1, 2, 3}}}};
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(stats.poses_published, 0u);
  EXPECT_EQ(stats.commands_bound, 0u);
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(kPackets, &d));
  EXPECT_EQ(d.interpolation_identity_set, 0);
  // A refused grant leaves the pose absent and the capture goes on.
  request.model_entity = kEntity;
  grant().granted = false;
  // The refused pose is counted in the statistics and does not fail the capture, which still
  // returns 1.
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(stats.pose_failures, 1u);
}

}  // namespace
