// Model begin and its direct build on the producers' guest image: the call
// contexts, the gear-helper proof, the begin's edge cases, and the direct
// build against the packets the model draw routine writes (each vertex
// projected by RTPS on the runtime's GTE, the per-code packet layouts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "battle/battle_fixture.h"
#include "game/authority/authority_build.h"
#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/motion/motion_commands.h"
#include "runtime/devices/gte/gte.h"
#include "submission_fixture.h"

using battle_test::BattleTest;

namespace {

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80104000u, kMaterials = 0x80106000u;
constexpr uint32_t kPackets = 0x80110000u, kOt = 0x80130000u, kSp = 0x801F0000u, kIdentity = 0x80140000u;
// The return address is the wrapper's start plus 44, the byte length of its 11 words. The pattern
// of a call site ends where its return address points, and the other two sites below follow the
// same rule: 13 words end at kGearRa and 3 words at kContractRa.
constexpr uint32_t kWrapper = 0x800257B0u, kWrapperRa = 0x800257DCu;
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};
constexpr uint32_t kGearRa = 0x801DCD48u;
constexpr uint32_t kGearWords[13] = {0x8FA6004Cu, 0x8FA80050u, 0x8EE30000u, 0x00081080u, 0x00511021u,
                                     0x8C450068u, 0x96420000u, 0x8FA70048u, 0x00021080u, 0x00431021u,
                                     0x8C440000u, 0x0C00B1C0u, 0x00000000u};
constexpr uint32_t kContractRa = 0x80091230u;
constexpr uint32_t kContractWords[3] = {0x27A40020u, 0x0C00B1C0u, 0x00000000u};
constexpr uint32_t kContractOffset = 48;  // past the wrapper's matrix at sp + 16

// The doubles' state: the battle call authorisations and captures, the
// variant's model dispatch contracts and the gear-helper digest.
struct Doubles {
  bool battle_geometry = false, battling = false;
  int geometry_captures = 0, battling_captures = 0;
  bool contract = false;
  bool refuse_watch = false;  // the motion records refuse to watch a range
  // All zero by default, which is the state in which no gear-helper proof can be armed. Tests that
  // need a proof fill it with a nonzero pattern first.
  uint8_t digest[32] = {};
};
// The replacement functions below have fixed C signatures with no room for a test pointer, so they
// read their answers from this one object. SetUp assigns a new one, so no answer leaks from one
// test or row into the next.
Doubles g_doubles;

}  // namespace

// With the linker's --wrap option, calls to the unprefixed name arrive at the __wrap_ function,
// and __real_ reaches the function it replaces. C linkage keeps the names unmangled, which the
// option needs in order to match them.
extern "C" bool __wrap_od_render_battle_geometry_authorizes_call(uint32_t, uint32_t, uint32_t) {
  return g_doubles.battle_geometry;
}
extern "C" bool __wrap_od_render_battling_model_authorizes_call(uint32_t) { return g_doubles.battling; }
// Counts the call and captures nothing. The call-context test uses the count to show that this
// capture runs once for route kind 4 and not at all for the others.
extern "C" int __wrap_od_render_battle_geometry_capture(PsxCpuContext*, const od_render_producer_proof_services*,
                                                        uint32_t) {
  ++g_doubles.geometry_captures;
  return 0;
}
extern "C" int __wrap_od_render_battling_model_capture(PsxCpuContext*, const od_render_producer_proof_services*) {
  ++g_doubles.battling_captures;
  return 0;
}
// The count and the lookup below read the same flag, so they cannot disagree: with the flag set
// there is one contract, at index 0, and without it the list is empty.
extern "C" uint32_t __wrap_od_render_runtime_variant_model_dispatch_contract_count(void) {
  return g_doubles.contract ? 1 : 0;
}
// The contract points at the constexpr word array, which lives as long as the program, so the
// caller may keep the pointer after the call.
extern "C" bool __wrap_od_render_runtime_variant_model_dispatch_contract_at(uint32_t index,
                                                                           RuntimeVariantModelDispatchContract* out) {
  if (!g_doubles.contract || index != 0 || !out) return false;
  *out = RuntimeVariantModelDispatchContract{kContractWords, 3, kContractOffset};
  return true;
}
// Hands out the live array, so a memset on g_doubles.digest takes effect at the next acceptance
// without registering anything again.
extern "C" const uint8_t* __wrap_od_render_model_sprite_pipeline_gear_helper_digest(void) { return g_doubles.digest; }
extern "C" uint8_t __real_od_render_motion_watch(uint32_t, uint32_t, od_render_motion_handle);
// Refusal is answered with 0 and does not reach the real watch list. In all other cases the call
// goes through, so records are watched as usual.
extern "C" uint8_t __wrap_od_render_motion_watch(uint32_t address, uint32_t length, od_render_motion_handle h) {
  return g_doubles.refuse_watch ? 0 : __real_od_render_motion_watch(address, length, h);
}

namespace {

// One primitive: the material commands before its descriptor, the
// descriptor words, its vertex indices, and the texture page and CLUT the
// routine draws it with (worked out by hand from the commands).
struct Primitive {
  // Commands and descriptor go to the material stream, while the indices go to the primitive
  // stream; lay_out keeps the two in step.
  std::vector<uint32_t> commands;
  std::vector<uint32_t> descriptor;
  // Four places for triangles too, because the primitive stream stores four halfwords for each
  // primitive whatever its shape. A triangle's fourth index is laid out but not drawn.
  uint32_t index[4];
  // These are expected results, not input: lay_out does not write them, and only guest_writes uses
  // them. The defaults equal the page and CLUT that SetUp stores in the image, so a primitive
  // before the first command needs no values of its own.
  uint16_t texture_page = 0x0015, clut = 0x7800;
};
struct Group {
  uint32_t code;
  std::vector<Primitive> primitives;
};

// Packet length in bytes by code, tag word included. Code 0 takes a tag, a command and three
// positions, 5 words or 20 bytes; code 9 takes a tag, a command and four position and UV pairs, 10
// words or 40 bytes. Codes 4 to 7 and 12 to 15 repeat the sizes four places before them.
const uint32_t kPacketBytes[17] = {20, 32, 28, 40, 20, 32, 28, 40, 24, 40, 36, 52, 24, 40, 36, 52, 32};

class ModelBegin : public BattleTest {
 public:
  // The vertices and groups describe the model once for both sides: lay_out encodes them as guest
  // data for the build, and guest_writes derives the expected packets from them. A test that
  // changes them has to call lay_out again before it begins a model.
  std::vector<Host3dVertex> vertices;
  std::vector<Group> groups;
  ModelPipelineServices family{};

  void SetUp() override {
    // The base set-up comes first because everything after it writes into the image and reads the
    // projection that the base provides.
    BattleTest::SetUp();
    g_doubles = Doubles{};
    od_render_model_sprite_pipeline_reset(nullptr);
    family = ModelPipelineServices{};
    family.proof = od_render_producer_proof_services_table();
    vertices.clear();
    groups.clear();
    // Eight corners of a box, with bit 0 of the index choosing x, bit 1 y and bit 2 z. Index 5
    // (binary 101) is (120, -90, 110). A wrong index therefore gives a visibly different position.
    for (int i = 0; i < 8; ++i)
      vertices.push_back(Host3dVertex{int16_t(i & 1 ? 120 : -120), int16_t(i & 2 ? 90 : -90),
                                      int16_t(i & 4 ? 110 : -110), 0});
    // One 40-byte row for each code, with the packet length at +8. The lengths come from the table
    // that guest_writes steps by, so the build and the expected packets advance alike.
    for (uint32_t code = 0; code < 17; ++code) {
      image.put32(OD_MODEL_CODE_ROWS + 40 * code, 8);
      image.put32(OD_MODEL_CODE_ROWS + 40 * code + 8, kPacketBytes[code]);
    }
    image.put16(0x80059308u, 0x0015);
    image.put16(0x8005930Cu, 0x7800);
    image.put32(0x8005010Cu, 1);  // no CLUT override
    // The call-site words are placed so that they end at their return addresses. They have to be
    // in guest memory, not just in the register: a single changed word in the wrapper turns the
    // begin into an unmatched one.
    image.load({{kWrapper, 0, 0, std::vector<uint32_t>(kWrapperWords, kWrapperWords + 11)},
                {kGearRa - 52, 0, 0, std::vector<uint32_t>(kGearWords, kGearWords + 13)},
                {kContractRa - 12, 0, 0, std::vector<uint32_t>(kContractWords, kContractWords + 3)}});
    PsxCpuContext& c = image.context();
    // The registers at the call: r4 holds the model, r5 the packet buffer, r6 the ordering table,
    // r7 the draw mode and r16 the identity under which the draws are staged. Tests override
    // single registers after this point.
    c.gpr[4] = kModel, c.gpr[5] = kPackets, c.gpr[6] = kOt, c.gpr[7] = 2, c.gpr[16] = kIdentity;
    c.gpr[29] = kSp, c.gpr[31] = kWrapperRa;
    // Both stack positions get the matrix, at sp + 16 for the wrapper and at sp + 48 for the
    // contract, so a test may switch the call site without laying out the stack again.
    stack_matrix(16);
    stack_matrix(kContractOffset);
  }

  void TearDown() override {
    // The pipeline is reset while the base fixture is still up, and only then does the base take
    // down its own state.
    od_render_model_sprite_pipeline_reset(nullptr);
    BattleTest::TearDown();
  }

  // The GTE's matrix, as the caller keeps it on its stack.
  void stack_matrix(uint32_t offset, int32_t translation_change = 0) {
    // Writes eight words: four of rotation, the ninth element with a zero upper half, and three of
    // translation. A nonzero translation_change moves x alone, which makes the stack differ from
    // the GTE while the rotation still agrees.
    const GuestShadowProjection p = projection();
    const uint32_t at = kSp + offset;
    for (int i = 0; i < 4; ++i) image.put32(at + 4 * i, p.rotation[i]);
    image.put32(at + 16, uint16_t(p.r33));
    image.put32(at + 20, uint32_t(p.translation[0] + translation_change));
    image.put32(at + 24, uint32_t(p.translation[1]));
    image.put32(at + 28, uint32_t(p.translation[2]));
  }

  uint32_t packet_bytes() const {
    uint32_t bytes = 0;
    // Codes past 16 have no entry in the size table, so a group with such a code adds nothing to
    // the total; the bound also keeps the lookup inside the array.
    for (const Group& g : groups)
      if (g.code < 17) bytes += kPacketBytes[g.code] * uint32_t(g.primitives.size());
    return bytes;
  }

  // The model header, vertex table, primitive and material streams.
  void lay_out() {
    // Encodes whatever vertices and groups hold at this moment. The header takes the vertex count
    // at +2, the group count at +6, the three table addresses at +8, +16 and +20, and the total
    // packet size at +52.
    image.put16(kModel + 2, uint16_t(vertices.size()));
    image.put16(kModel + 6, uint16_t(groups.size()));
    image.put32(kModel + 8, kVertices);
    image.put32(kModel + 16, kGroups);
    image.put32(kModel + 20, kMaterials);
    image.put32(kModel + 52, packet_bytes());
    for (size_t i = 0; i < vertices.size(); ++i) {
      const Host3dVertex& v = vertices[i];
      // A vertex takes eight bytes: x in the low half and y in the high half of the first word, z
      // in the second. The casts through uint16_t stop a negative x from spilling sign bits into
      // y.
      image.put32(kVertices + 8 * uint32_t(i), uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
      image.put32(kVertices + 8 * uint32_t(i) + 4, uint16_t(v.z));
    }
    uint32_t entry = kGroups, material = kMaterials;
    for (const Group& g : groups) {
      // A group opens with one word, the code in the low half and the primitive count in the high
      // half; eight bytes of indices follow for each primitive.
      image.put32(entry, g.code | uint32_t(g.primitives.size()) << 16);
      entry += 4;
      for (const Primitive& p : g.primitives) {
        image.put32(entry, p.index[0] | p.index[1] << 16);
        image.put32(entry + 4, p.index[2] | p.index[3] << 16);
        entry += 8;
        // Commands come before the descriptor they apply to. The material address runs on across
        // primitives and groups, so a descriptor of the wrong length would shift the material of
        // all primitives after it.
        for (uint32_t w : p.commands) image.put32(material, w), material += 4;
        for (uint32_t w : p.descriptor) image.put32(material, w), material += 4;
      }
    }
  }

  void begin(uint32_t mode = 2) { od_render_model_sprite_pipeline_model_begin(&image.context(), mode, &family); }

  // Returns a copy, so a test can keep the state, for example a motion handle, past a later reset
  // of the pipeline.
  ModelDrawState state() {
    ModelDrawState s{};
    od_render_model_sprite_pipeline_model_state(&s);
    return s;
  }
  ModelBeginCounters counters() {
    ModelBeginCounters c{};
    od_render_model_sprite_pipeline_model_begin_counters(&c);
    return c;
  }

  // The packets the routine writes, in its layouts: a tag, the GP0 command
  // (polygon, gouraud bit 1, quad bit 3, textured bit 0 or code 16) with the
  // descriptor's colour (textured triangles are drawn neutral), then per
  // corner its colour (gouraud, after the first), its SXY and its UV (the
  // CLUT with the first, the texture page with the second).
  void guest_writes() {
    uint32_t packet = kPackets;
    for (const Group& g : groups)
      for (const Primitive& p : g.primitives) {
        // The code is read as bits. Code 13 is 8 + 4 + 1, a flat textured quad; code 10 is 8 + 2,
        // a gouraud quad without texture. Code 16 has none of the low bits and is named separately
        // as a textured triangle.
        const bool quad = g.code & 8, textured = (g.code & 1) || g.code == 16, gouraud = g.code & 2;
        const uint32_t first = p.descriptor[0];
        uint32_t colour = first & 0xFFFFFF;
        uint16_t uv[4] = {};
        // Code 16 has a one-word descriptor, so the low half of that word serves as the UV of all
        // three corners. This branch comes first because textured is also true for code 16, and
        // the triangle branch below would read a second word that is not there.
        if (g.code == 16) {
          uv[0] = uv[1] = uv[2] = uint16_t(first), colour = 0x808080;
        } else if (textured && quad) {
          // The quad's UVs fill the second and third words, two to a word: corner 2 is the low
          // half of word 2 and corner 3 its high half.
          for (int k = 0; k < 4; ++k) uv[k] = uint16_t(p.descriptor[1 + k / 2] >> (16 * (k & 1)));
        } else if (textured) {
          // Corners 0 and 1 take the halves of the second word, and corner 2 the low half of the
          // first. Those bits hold a colour in other layouts, so the triangle cannot take its
          // colour from them.
          uv[0] = uint16_t(p.descriptor[1]), uv[1] = uint16_t(p.descriptor[1] >> 16), uv[2] = uint16_t(first);
          colour = 0x808080;
        }
        // The shape bits are rebuilt from the code, and only the lowest bits of the descriptor's
        // top byte pass through. For code 13 and 0x2E806040 this gives 0x20 | 0x08 | 0x04 = 0x2C,
        // then 0x2E & 3 = 2 is added: 0x2E. Without a texture only bit 1 is taken.
        const uint32_t command = 0x20 | (gouraud ? 0x10 : 0) | (quad ? 0x08 : 0) | (textured ? 0x04 : 0) |
                                 ((first >> 24) & (textured ? 3 : 2));
        std::vector<uint32_t> words = {command << 24 | colour};
        for (int k = 0; k < (quad ? 4 : 3); ++k) {
          // The first corner's colour is already in the command word. The later corners repeat it,
          // as the descriptor has a single colour.
          if (k > 0 && gouraud) words.push_back(colour);
          words.push_back(guest_sxy(vertices[p.index[k]]));
          if (textured)
            words.push_back(uv[k] | (k == 0 ? uint32_t(p.clut) << 16 : k == 1 ? uint32_t(p.texture_page) << 16 : 0));
        }
        // Checks the words built here against the size table before they are stored. Code 11 has a
        // command, three colours, four positions and four UVs, 12 words; with the tag that is 13
        // words or 52 bytes.
        ASSERT_EQ(4 * (words.size() + 1), kPacketBytes[g.code]) << g.code;
        // The tag holds the word count in its top byte and no link. The packets lie back to back
        // from kPackets, in the order of the model's groups.
        image.put32(packet, uint32_t(words.size()) << 24);
        for (size_t i = 0; i < words.size(); ++i) image.put32(packet + 4 + 4 * uint32_t(i), words[i]);
        packet += kPacketBytes[g.code];
      }
  }

  void expect_every_packet_decoded() {
    // Walks the packets in the order and with the steps of guest_writes, so it is meant to follow
    // begin and guest_writes on unchanged groups.
    uint32_t packet = kPackets;
    for (const Group& g : groups)
      for (size_t i = 0; i < g.primitives.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(g.code));
        expect_decoded(packet, kPacketBytes[g.code] / 4);
        packet += kPacketBytes[g.code];
      }
  }
};

// An untextured primitive with no commands and a one-word descriptor. The default fourth index is
// enough for triangles, which do not use it.
Primitive flat(uint32_t a, uint32_t b, uint32_t c, uint32_t d = 0) { return {{}, {0x20405060u}, {a, b, c, d}}; }

TEST_F(ModelBegin, CallContexts) {
  struct Case {
    const char* name;
    // Runs after the model is laid out and before the begin, so a row can spoil one word or
    // register of an otherwise good call.
    std::function<void(ModelBegin&)> change;
    uint32_t mode;
    uint32_t kind, site, exact, active;
    uint64_t begins, unmatched;
  };
  // Builds a candidate that meets the conditions of the proof and arms it. The image range runs
  // from 0x801DC000 for 51200 bytes, to 0x801E8800, and so contains the pattern at kGearRa - 52.
  // The digest is filled before it is copied, because an all-zero one is refused.
  auto arm_gear = [](ModelBegin& t) {
    PsxCpuContext& c = t.image.context();
    c.gpr[31] = kGearRa, c.gpr[7] = 1;
    std::memset(g_doubles.digest, 0x5A, 32);
    OdRenderArtifactCandidate candidate{};
    candidate.present = 1, candidate.identity_known = 1, candidate.image_known = 1;
    candidate.image_load_address = 0x801DC000u, candidate.image_size = 51200;
    candidate.code_start = 0x801DC000u, candidate.code_length = 51200;
    std::memcpy(candidate.image_code_digest, g_doubles.digest, 32);
    std::memcpy(candidate.identity.game_sha256, od_render_game_identity, 32);
    std::memcpy(candidate.identity.manifest_sha256, od_render_manifest_identity, 32);
    ASSERT_EQ(od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(&c, &candidate), 1);
  };
  // The two battle rows leave the wrapper's return address in place and still expect kinds 4 and
  // 5, so those authorisations take precedence over the wrapper. Their captures own the draw, and
  // the pipeline's state stays inactive. An unmatched call still counts as a begin, whereas mode 3
  // does not.
  const std::vector<Case> cases = {
      {"the wrapper, shadow", nullptr, 1, 1, kWrapper, 1, 1, 1, 0},
      {"the wrapper, cutover", nullptr, 2, 1, kWrapper, 1, 1, 1, 0},
      {"a variant contract", [](ModelBegin& t) { g_doubles.contract = true, t.image.context().gpr[31] = kContractRa; },
       1, 2, kContractRa - 12, 0, 1, 1, 0},
      {"the gear helper under its proof", arm_gear, 1, 3, kGearRa - 52, 0, 1, 1, 0},
      {"the gear helper under its proof, cutover", arm_gear, 2, 3, kGearRa - 52, 0, 1, 1, 0},
      {"the gear helper without a proof", [](ModelBegin& t) { t.image.context().gpr[31] = kGearRa; }, 1, 0, 0, 0, 0,
       1, 1},
      {"battle geometry", [](ModelBegin&) { g_doubles.battle_geometry = true; }, 2, 4, 0, 0, 0, 1, 0},
      {"the battling model", [](ModelBegin&) { g_doubles.battling = true; }, 1, 5, 0, 0, 0, 1, 0},
      {"no caller, shadow", [](ModelBegin& t) { t.image.context().gpr[31] = 0x80030000u; }, 1, 0, 0, 0, 0, 1, 1},
      {"no caller, cutover", [](ModelBegin& t) { t.image.context().gpr[31] = 0x80030000u; }, 2, 0, 0, 0, 0, 1, 1},
      {"a broken wrapper word", [](ModelBegin& t) { t.image.put32(kWrapper + 20, 0); }, 1, 0, 0, 0, 0, 1, 1},
      {"another mode only clears", nullptr, 3, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is taken down and set up by hand for each row, since a begin leaves state,
    // counters and staged draws that would show in the next one.
    TearDown();
    SetUp();
    groups = {{9, {{{}, {0x2C808080u, 0x01000000u, 0x11101000u}, {0, 1, 2, 3}}}}};
    lay_out();
    if (c.change) c.change(*this);
    begin(c.mode);
    const ModelDrawState s = state();
    EXPECT_EQ(s.route_kind, c.kind);
    EXPECT_EQ(s.site, c.site);
    EXPECT_EQ(s.exact, c.exact);
    EXPECT_EQ(s.active, c.active);
    EXPECT_EQ(counters().begins, c.begins);
    EXPECT_EQ(counters().unmatched_begins, c.unmatched);
    EXPECT_EQ(g_doubles.geometry_captures, c.kind == 4 ? 1 : 0);
    EXPECT_EQ(g_doubles.battling_captures, c.kind == 5 ? 1 : 0);
    if (c.active) {
      EXPECT_EQ(s.a0, kModel);
      EXPECT_EQ(s.s0, kIdentity);
      EXPECT_EQ(s.vertex_table, kVertices);
      EXPECT_EQ(s.primitive_stream, kGroups);
      EXPECT_EQ(s.material_stream, kMaterials);
      EXPECT_EQ(s.texture_page, 0x0015);
      EXPECT_EQ(s.clut, 0x7800);
    }
    // Only cutover builds; the gear helper draws without a stack matrix.
    EXPECT_EQ(od_render_submission_command_draw_count(), c.mode == 2 && c.active ? 1u : 0u);
  }
}

TEST_F(ModelBegin, EdgeCasesOfTheBegin) {
  lay_out();
  // A draw mode of 3 is counted and nothing is captured.
  image.context().gpr[7] = 3;
  // The draw mode is r7, not the argument of begin. The argument 1 selects shadow here, which
  // would be accepted with a valid r7.
  begin(1);
  EXPECT_EQ(counters().begins, 1u);
  EXPECT_EQ(counters().rejected_draw_modes, 1u);
  EXPECT_EQ(state().active, 0);

  // An invalid header aborts with 72; the latch then stops good begins in
  // both modes until the reset.
  image.context().gpr[7] = 2;
  // The first address past RAM, so no model header can be read from it.
  image.context().gpr[4] = 0x80200000u;
  begin(1);
  EXPECT_EQ(counters().aborted, 1);
  EXPECT_EQ(counters().first_abort_reason, 72u);
  image.context().gpr[4] = kModel;
  for (uint32_t mode : {1u, 2u}) {
    // The model address is good again, yet the begin is stopped before it is even counted: the
    // count stays at 2, one for the rejected draw mode and one for the aborted call.
    begin(mode);
    EXPECT_EQ(state().active, 0) << mode;
    EXPECT_EQ(counters().begins, 2u) << mode;
  }
  od_render_model_sprite_pipeline_reset(nullptr);
  begin(1);
  EXPECT_EQ(state().active, 1);

  // A stack matrix that differs only in translation: code 2, and the state
  // draws with the stack's matrix.
  od_render_model_sprite_pipeline_reset(nullptr);
  stack_matrix(16, 7);
  begin(1);
  EXPECT_EQ(counters().matrix_mismatches, 1u);
  EXPECT_EQ(counters().last_mismatch_code, 2u);
  // The x translation is 7 more than the GTE's, which shows that the stack copy was taken. The
  // comparison after it covers 16 bytes, the first four rotation words.
  EXPECT_EQ(state().projection.translation[0], projection().translation[0] + 7);
  EXPECT_EQ(std::memcmp(state().projection.rotation, projection().rotation, 16), 0);

  // Without a context: abort 71 (a begin without memory functions too).
  od_render_model_sprite_pipeline_reset(nullptr);
  // A context that lacks one memory function is treated as no context, so the begin aborts
  // although the model and the stack are in order.
  image.remove(producer_fixture::MemoryFunction::kLoad8);
  stack_matrix(16);
  begin(1);
  EXPECT_EQ(counters().first_abort_reason, 71u);
  image.restore(producer_fixture::MemoryFunction::kLoad8);
}

TEST_F(ModelBegin, GearHelperProofAcceptance) {
  struct Case {
    const char* name;
    std::function<void(OdRenderArtifactCandidate&, PsxCpuContext&)> change;
  };
  // Each row after the first breaks one condition of a candidate or context that otherwise holds,
  // so a refusal can be traced to that condition alone.
  const std::vector<Case> cases = {
      {"every condition holds", nullptr},
      {"load address", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.image_load_address = 0x801DD000u; }},
      {"size", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.image_size = 51204; }},
      {"code digest", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.image_code_digest[31] ^= 1; }},
      {"game identity", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.identity.game_sha256[0] ^= 1; }},
      {"manifest identity", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.identity.manifest_sha256[5] ^= 1; }},
      {"pattern outside the range", [](OdRenderArtifactCandidate& c, PsxCpuContext&) {
         // The range starts at the second word of the 13-word pattern, whose start is kGearRa -
         // 52, so the pattern is only partly inside.
         c.code_start = kGearRa - 48, c.code_length = 1024;
       }},
      {"pattern without 52 bytes to spare", [](OdRenderArtifactCandidate& c, PsxCpuContext&) {
         // From the pattern's start to the end of the range there are 48 bytes, one word short of
         // the 52 that the pattern needs.
         c.code_start = 0x801DC000u, c.code_length = (kGearRa - 52 - 0x801DC000u) + 48;
       }},
      {"ra not a site", [](OdRenderArtifactCandidate&, PsxCpuContext& ctx) { ctx.gpr[31] = kGearRa + 8; }},
      {"draw mode not 1", [](OdRenderArtifactCandidate&, PsxCpuContext& ctx) { ctx.gpr[7] = 2; }},
      {"artifact digest known", [](OdRenderArtifactCandidate& c, PsxCpuContext&) { c.artifact_digest_known = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    lay_out();
    PsxCpuContext& ctx = image.context();
    ctx.gpr[31] = kGearRa, ctx.gpr[7] = 1;
    std::memset(g_doubles.digest, 0xA7, 32);
    OdRenderArtifactCandidate candidate{};
    candidate.present = 1, candidate.identity_known = 1, candidate.image_known = 1;
    candidate.image_load_address = 0x801DC000u, candidate.image_size = 51200;
    candidate.code_start = 0x801DC000u, candidate.code_length = 51200;
    std::memcpy(candidate.image_code_digest, g_doubles.digest, 32);
    std::memcpy(candidate.identity.game_sha256, od_render_game_identity, 32);
    std::memcpy(candidate.identity.manifest_sha256, od_render_manifest_identity, 32);
    if (c.change) c.change(candidate, ctx);
    const int armed = od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(&ctx, &candidate);
    EXPECT_EQ(armed, c.change ? 0 : 1);
    EXPECT_EQ(counters().gear_helper_armed, armed);
    // The rest of the loop body checks how an armed proof is used up, so the refused rows stop
    // here.
    if (!armed) continue;
    // One begin: the second from the same site is no gear-helper draw.
    begin(1);
    EXPECT_EQ(state().route_kind, 3);
    EXPECT_EQ(counters().gear_helper_armed, 0);
    od_render_model_sprite_pipeline_model_end();
    begin(1);
    EXPECT_EQ(counters().unmatched_begins, 1u);
  }
  // A zero digest (a build without the image) never arms.
  std::memset(g_doubles.digest, 0, 32);
  // The candidate's digest is zero as well, so the two digests are equal and equality alone would
  // accept it. The context still has the return address and draw mode of the last row, both of
  // which fit, so the refusal comes from the zero digest.
  OdRenderArtifactCandidate zero{};
  zero.present = 1, zero.identity_known = 1, zero.image_known = 1;
  zero.image_load_address = 0x801DC000u, zero.image_size = 51200, zero.code_start = 0x801DC000u;
  zero.code_length = 51200;
  std::memcpy(zero.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(zero.identity.manifest_sha256, od_render_manifest_identity, 32);
  EXPECT_EQ(od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(&image.context(), &zero), 0);
}

TEST_F(ModelBegin, MaterialCommandWalk) {
  struct Case {
    const char* name;
    uint32_t page_mode, clut_off;
    uint16_t page, clut;
  };
  // Command words 0xC40000A5 and 0xC8001233, overrides 0x0009 and 0x7A40.
  const Case cases[] = {{"no overrides", 0, 1, 0x00A5, 0x1233},
                        {"page mode 1 keeps bits 5 and up", 1, 1, 0x00A9, 0x1233},
                        {"page mode 2 takes the override", 2, 1, 0x0009, 0x1233},
                        {"the CLUT override takes the low 4 bits", 0, 0, 0x00A5, 0x7A43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image.put32(0x80050108u, c.page_mode);
    image.put16(0x80059310u, 0x0009);
    // This word works the other way round from a plain enable: 1 leaves the command's CLUT alone,
    // and 0 turns the override on.
    image.put32(0x8005010Cu, c.clut_off);
    image.put16(0x80059314u, 0x7A40);
    image.load({{kMaterials, 0, 0, {0xC40000A5u, 0xC8001233u, 0x2C808080u}}});
    uint32_t cursor = kMaterials;
    uint16_t page = 0, clut = 0;
    ASSERT_TRUE(od_render_model_sprite_pipeline_material_walk(&image.context(), &cursor, &page, &clut));
    // Two command words were consumed. The cursor rests on the descriptor, which the walk
    // recognises but leaves for its caller to read.
    EXPECT_EQ(cursor, kMaterials + 8);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(clut, c.clut);
  }
  // 32 commands in a row fail; 31 then a descriptor pass.
  for (uint32_t i = 0; i < 32; ++i) image.put32(kMaterials + 4 * i, 0xC4000000u);
  image.put32(kMaterials + 128, 0x2C000000u);
  uint32_t cursor = kMaterials;
  uint16_t page = 0, clut = 0;
  EXPECT_FALSE(od_render_model_sprite_pipeline_material_walk(&image.context(), &cursor, &page, &clut));
  // The cursor is set anew and does not rely on where the failed walk left it.
  cursor = kMaterials + 4;
  EXPECT_TRUE(od_render_model_sprite_pipeline_material_walk(&image.context(), &cursor, &page, &clut));
  EXPECT_EQ(cursor, kMaterials + 128);
}

TEST_F(ModelBegin, DirectBuildStagesTheGuestPackets) {
  // Texture page mode 1 over 0x0009, the CLUT override on with 0x7A40.
  image.put32(0x80050108u, 1);
  image.put16(0x80059310u, 0x0009);
  image.put32(0x8005010Cu, 0);
  image.put16(0x80059314u, 0x7A40);
  // The page command 0x00A5 becomes 0x00A9 under page mode 1. The CLUT stays at the image's 0x7800
  // although the override is on, because the override is applied when a CLUT command is met and
  // none has come yet.
  Primitive ft3 = {{0xC40000A5u}, {0x25003020u, 0x00300000u}, {0, 1, 2}, 0x00A9, 0x7800};
  Primitive ft4 = {{0xC8001233u}, {0x2E806040u, 0x3F00000Fu, 0x3F0F0F0Fu}, {0, 1, 2, 3}, 0x00A9, 0x7A43};
  // The order of the groups is part of the test: page and CLUT carry on from one primitive to the
  // next until a command changes them. The code 3 primitive has no commands and still expects
  // 0x00A9 and 0x7A43, and the last group's 0x0080 becomes 0x0089.
  groups = {{0, {flat(1, 5, 3)}},
            {1, {ft3}},
            {8, {flat(4, 5, 6, 7)}},
            {13, {ft4, {{}, {0x2C808080u, 0x10000000u, 0x10101010u}, {4, 5, 6, 7}, 0x00A9, 0x7A43}}},
            {10, {flat(0, 2, 4, 6)}},
            {3, {{{}, {0x34000800u, 0x08000000u}, {1, 3, 7}, 0x00A9, 0x7A43}}},
            {2, {{{}, {0x30102030u}, {2, 3, 6}}}},
            {16, {{{}, {0x24002020u}, {2, 3, 6}, 0x00A9, 0x7A43}}},
            {11, {{{0xC4000080u}, {0x3C404040u, 0x20002000u, 0x20202020u}, {1, 5, 3, 7}, 0x0089, 0x7A43}}}};
  lay_out();
  begin(2);
  ASSERT_EQ(state().active, 1);
  EXPECT_EQ(counters().direct_builds, 1u);
  // Nine groups, of which the one with code 13 holds two primitives, make ten.
  EXPECT_EQ(counters().primitives_staged, 10u);
  EXPECT_EQ(od_render_submission_command_draw_count(), 10u);
  // The packets are written only after the build, so the draws were made from the model data and
  // not read back from packet memory.
  guest_writes();
  expect_every_packet_decoded();
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(kPackets, &d));
  // The identity loses its three segment bits: 0x80140000 becomes 0x00140000.
  EXPECT_EQ(d.interpolation_id, kIdentity & 0x1FFFFFFFu);
}

TEST_F(ModelBegin, DirectBuildStops) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    uint32_t staged;
    uint64_t stops;
  };
  // The model has V = 8 vertices, so index 7 is the last valid one and 8 already stops the build.
  // A stop keeps what was staged before it. A triangle passes with a fourth index of 40, since
  // that place is not part of its shape.
  const std::vector<Case> cases = {
      {"a group of code 17 stops there, the earlier stay", {{9, {flat(0, 1, 2, 3)}}, {17, {flat(0, 1, 2)}}}, 1, 1},
      {"a fourth index equal to V stops", {{8, {flat(0, 1, 2, 3)}}, {8, {flat(4, 5, 6, 8)}}}, 1, 1},
      {"a fourth index of V - 1 is taken", {{8, {flat(0, 1, 2, 3)}}, {8, {flat(4, 5, 6, 7)}}}, 2, 0},
      {"a triangle ignores its fourth index", {{0, {flat(0, 1, 2, 40)}}}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    groups = c.groups;
    lay_out();
    begin(2);
    EXPECT_EQ(od_render_submission_command_draw_count(), c.staged);
    EXPECT_EQ(counters().direct_stops, c.stops);
    // A stopped build does not cancel the model: the state remains active, but no motion record is
    // attached to it.
    EXPECT_EQ(state().active, 1) << "the seams still run";
    EXPECT_EQ(state().motion.digest, 0u);
  }
}

TEST_F(ModelBegin, CacheSlotsSharedByIndicesFiveAndTwoHundredSixtyOne) {
  // 261 is 256 + 5, so the two indices collide in a cache addressed by the low byte. Growing the
  // table to 262 makes 261 its last valid index.
  vertices.resize(262, Host3dVertex{10, 20, 30, 0});
  vertices[5] = {-200, 40, 90, 0};
  vertices[261] = {150, -70, -60, 0};
  vertices[0] = {0, 0, 0, 0};
  vertices[1] = {60, 60, 0, 0};
  // The triangles use 5 and 261 in alternating order, next to each other. If a cached result were
  // taken by slot without comparing the full index, at least one corner would land on the other
  // vertex's position.
  groups = {{0, {flat(5, 261, 0), flat(261, 5, 1), flat(5, 1, 261)}}};
  lay_out();
  begin(2);
  EXPECT_EQ(od_render_submission_command_draw_count(), 3u);
  guest_writes();
  expect_every_packet_decoded();
}

}  // namespace

namespace {

// The motion publication of the wrapper (kind 1) and of part chains
// (kind 2): the matrices the guest keeps compose to the one it draws with.
class ModelMotion : public ModelBegin {
 public:
  // A copy of the shared table, so that a test can replace single functions without changing what
  // the other tests get. The family keeps a pointer to this member, which therefore has to live as
  // long as the fixture uses it.
  od_render_producer_proof_services proof{};

  void SetUp() override {
    ModelBegin::SetUp();
    proof = *od_render_producer_proof_services_table();
    // Proofs are issued for two addresses and refused for all others. The out parameter is cleared
    // in both cases, so a refusal leaves no old content behind.
    proof.issue = [](uint32_t pc, od_render_producer_proof* out) {
      *out = od_render_producer_proof{};
      return pc == 0x80075B44u || pc == 0x800748E8u;
    };
    family.proof = &proof;
    groups = {{9, {{{}, {0x2C808080u, 0x01000000u, 0x11101000u}, {0, 1, 2, 3}}}}, {0, {flat(4, 5, 6)}}};
    lay_out();
  }

  // A rotation about z in the GTE's fixed point, where 4096 is 1.0. For 30 degrees the cosine
  // rounds to 3547 and the sine to 2048.
  static Host3dMatrix turn(int degrees, int32_t tx, int32_t ty, int32_t tz) {
    const double a = degrees * M_PI / 180;
    const int16_t c = int16_t(std::lround(std::cos(a) * 4096)), s = int16_t(std::lround(std::sin(a) * 4096));
    Host3dMatrix m{};
    m.rotation[0][0] = c, m.rotation[0][1] = int16_t(-s), m.rotation[1][0] = s, m.rotation[1][1] = c;
    m.rotation[2][2] = 4096;
    m.translation[0] = tx, m.translation[1] = ty, m.translation[2] = tz;
    return m;
  }
  // Uses the host 3D operation and not floating-point arithmetic, so the expected product has
  // fixed-point rounding. The matrices are compared exactly, and a value one unit off would be
  // taken for a different matrix.
  static Host3dMatrix compose(const Host3dMatrix& a, const Host3dMatrix& b) {
    Host3dMatrix out{};
    EXPECT_EQ(od_host_3d_comp_matrix(&a, &b, &out), 1);
    return out;
  }
  // The guest layout takes 32 bytes: nine halfwords of rotation, a halfword of padding at +18 and
  // three words of translation from +20.
  void put_matrix(uint32_t address, const Host3dMatrix& m) {
    for (int i = 0; i < 9; ++i) image.put16(address + 2 * i, uint16_t(m.rotation[i / 3][i % 3]));
    image.put16(address + 18, 0);
    for (int i = 0; i < 3; ++i) image.put32(address + 20 + 4 * i, uint32_t(m.translation[i]));
  }
  // The camera the GTE holds (the fixture's), as a matrix.
  Host3dMatrix camera_matrix() {
    const GuestShadowProjection p = projection();
    Host3dMatrix m{};
    // The projection starts with the four rotation words and r33, together nine halfwords in row
    // order, so 18 bytes fill the whole rotation.
    std::memcpy(m.rotation, &p, 18);
    std::memcpy(m.translation, p.translation, 12);
    return m;
  }
  // The model is drawn with m: the GTE and the caller's stack hold it.
  void draw_with(const Host3dMatrix& m, uint32_t offset) {
    // Each rotation register takes two elements in row order, so element [0][2] shares register 1
    // with [1][0]. The GTE and the stack must receive the same matrix, or the begin would report a
    // mismatch. The offset is 16 for the wrapper and kContractOffset for the contract.
    PsxCpuContext& c = image.context();
    gte_write_ctrl(&c, 0, uint16_t(m.rotation[0][0]) | uint32_t(uint16_t(m.rotation[0][1])) << 16);
    gte_write_ctrl(&c, 1, uint16_t(m.rotation[0][2]) | uint32_t(uint16_t(m.rotation[1][0])) << 16);
    gte_write_ctrl(&c, 2, uint16_t(m.rotation[1][1]) | uint32_t(uint16_t(m.rotation[1][2])) << 16);
    gte_write_ctrl(&c, 3, uint16_t(m.rotation[2][0]) | uint32_t(uint16_t(m.rotation[2][1])) << 16);
    gte_write_ctrl(&c, 4, uint16_t(m.rotation[2][2]));
    for (int i = 0; i < 3; ++i) gte_write_ctrl(&c, 5 + i, uint32_t(m.translation[i]));
    put_matrix(kSp + offset, m);
  }
  uint32_t live_commands() {
    MotionCommandTableStats stats{};
    motion_commands_stats(&stats);
    return stats.live;
  }
  void expect_published(const od_render_motion_handle& handle, uint32_t entries) {
    const MotionRecord* record = nullptr;
    // ASSERT, so that a handle with no record ends the check here and the null pointer is not
    // read.
    ASSERT_EQ(od_render_motion_view(&record, handle), 1);
    EXPECT_EQ(record->entry_count, entries);
  }
};

TEST_F(ModelMotion, WrapperPublishesThePosedPart) {
  constexpr uint32_t kPart = 0x80150000u;
  const Host3dMatrix camera = camera_matrix(), part = turn(30, 100, -20, 50);
  // The guest holds the camera at two addresses and motion is published only while both copies
  // agree.
  put_matrix(0x8004FBB8u, camera);
  put_matrix(0x800AFA64u, camera);
  put_matrix(kPart + 12, part);
  // The path that the build follows: the identity at +32 leads to the part, the part names its
  // model at +52 and keeps its own matrix at +12. The camera composed with that matrix has to
  // equal the matrix of the draw.
  image.put32(kIdentity + 32, kPart);
  image.put32(kPart + 52, kModel);
  draw_with(compose(camera, part), 16);
  begin(2);
  const ModelDrawState s = state();
  expect_published(s.motion, 1);
  EXPECT_EQ(live_commands(), 2u) << "one command a packet";
  EXPECT_EQ(od_render_submission_command_draw_count(), 2u);
  guest_writes();
  expect_every_packet_decoded();
  // The reset retires the record with its commands.
  od_render_model_sprite_pipeline_reset(nullptr);
  const MotionRecord* gone = nullptr;
  // The state was copied before the reset, so the old handle is still at hand here, and it no
  // longer finds a record.
  EXPECT_EQ(od_render_motion_view(&gone, s.motion), 0);
  EXPECT_EQ(live_commands(), 0u);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 0u);
  EXPECT_EQ(od_render_model_repository_ft3_source_count(), 0u);

  // A part that the guest marks (bit 0 at +63), or a camera copy that
  // differs: built without motion.
  struct Case {
    const char* name;
    std::function<void(ModelMotion&)> change;
  };
  // Each row breaks one link between the part and the draw. In the fourth row the word at kPart +
  // 36 is the y translation, changed from -20 to 9, so the product no longer matches the GTE. The
  // last row leaves the data intact and refuses the watch.
  const std::vector<Case> refusals = {
      {"the marked part", [](ModelMotion& t) { t.image.put8(kIdentity + 63, 1); }},
      {"the part's model is another", [](ModelMotion& t) { t.image.put32(kPart + 52, kModel + 64); }},
      {"the camera copies differ", [](ModelMotion& t) { t.image.put32(0x8004FBB8u + 20, 7); }},
      {"the composed matrix is not the drawn one", [](ModelMotion& t) { t.image.put32(kPart + 12 + 24, 9); }},
      {"a watch is refused", [](ModelMotion&) { g_doubles.refuse_watch = true; }},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    // The reset starts the counters again, so one direct build is expected in each row. The lines
    // after it put back what an earlier row may have changed, which keeps each row down to a
    // single fault.
    od_render_model_sprite_pipeline_reset(nullptr);
    put_matrix(0x8004FBB8u, camera);
    put_matrix(kPart + 12, part);
    image.put8(kIdentity + 63, 0);
    image.put32(kPart + 52, kModel);
    g_doubles.refuse_watch = false;
    c.change(*this);
    begin(2);
    EXPECT_EQ(state().motion.digest, 0u);
    EXPECT_EQ(state().active, 1);
    EXPECT_EQ(counters().direct_builds, 1u) << "built without motion";
    // Nothing stays published that no guest write could retire.
    MotionDiagnostics d{};
    od_render_motion_diagnostics(&d);
    EXPECT_EQ(d.live_records, 0u);
    EXPECT_EQ(live_commands(), 0u);
  }
  g_doubles.refuse_watch = false;
}

TEST_F(ModelMotion, ChainsOfThreeParts) {
  constexpr uint32_t kTable = 0x80160000u, kOwners = 0x80170000u;
  constexpr uint32_t kChainRa = 0x8007519Cu;
  // The chain is reached through the contract route. The contract's words are placed before
  // another return address here, since a contract is recognised by its words and not by one fixed
  // place.
  g_doubles.contract = true;
  image.load({{kChainRa - 12, 0, 0, std::vector<uint32_t>(kContractWords, kContractWords + 3)}});
  image.put32(0x800AFB10u, kTable);
  image.put32(0x800AFB0Cu, 10);
  image.put32(0x800ADBFCu, 100);
  const Host3dMatrix camera = camera_matrix();
  put_matrix(0x800AFA64u, camera);
  // Three local matrices that multiply from the root to the leaf. They belong to table rows 1, 3
  // and 5, so the rows are not adjacent, and a build that simply stepped to the row before would
  // find the wrong parent.
  const Host3dMatrix local[3] = {turn(10, 40, 0, 20), turn(-25, 0, 30, 0), turn(40, -15, 5, 10)};  // root first
  const uint32_t index[3] = {1, 3, 5};
  Host3dMatrix product = local[0];
  for (int k = 0; k < 3; ++k) {
    // Rows are 92 bytes apart, so row 5 starts at kTable + 460. Each owner has 512 bytes to
    // itself.
    const uint32_t part = kTable + 92 * index[k], owner = kOwners + 512 * k;
    // The product grows by one local matrix per part. Each part stores its own at +12 and the
    // product so far at +44, so every stage can be checked against the one above it.
    if (k > 0) product = compose(product, local[k]);
    put_matrix(part + 12, local[k]);
    put_matrix(part + 44, product);
    image.put16(part + 88, k == 0 ? 0x40 : 0);
    image.put32(part + 76, owner);
    image.put16(owner + 296, 0xFFFF);
    // The byte at +117 holds the parent's row: row 5 points to 3, row 3 to 1, and the root holds
    // 255.
    image.put8(owner + 117, uint8_t(k > 0 ? index[k - 1] : 255));
  }
  const uint32_t leaf = kTable + 92 * 5;
  image.put32(leaf, kIdentity);
  PsxCpuContext& c = image.context();
  // r17 holds the leaf's address and r22 its row number; the leaf's first word is the identity
  // that the draw uses.
  c.gpr[31] = kChainRa, c.gpr[17] = leaf, c.gpr[22] = 5;
  draw_with(compose(camera, product), kContractOffset);

  struct Case {
    const char* name;
    std::function<void(ModelMotion&)> change;
    bool motion, refine;
  };
  // The parent byte 6 is refused for row 5 because a parent must have a smaller row; falling
  // numbers also mean that a walk towards the root has to end. In the last row the changed word is
  // the x translation of row 3's product.
  const std::vector<Case> cases = {
      {"a published chain", nullptr, true, false},
      {"bit 0x2000 refines instead", [](ModelMotion& t) { t.image.put16(0x80160000u + 92 * 5 + 88, 0x2000); }, false,
       true},
      {"a parent byte not smaller", [](ModelMotion& t) { t.image.put8(0x80170000u + 1024 + 117, 6); }, false, false},
      {"a world matrix the product does not give",
       [](ModelMotion& t) { t.image.put32(0x80160000u + 92 * 3 + 44 + 20, 1); }, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    od_render_model_sprite_pipeline_reset(nullptr);
    // The submission is reset as well, since its draw count would otherwise grow from row to row.
    // That reset is why the fake services and the native mode are set again before the next begin.
    od_render_submission_reset();
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
    image.put16(leaf + 88, 0);
    image.put8(kOwners + 1024 + 117, 3);
    put_matrix(kTable + 92 * 3 + 44, compose(local[0], local[1]));
    if (k.change) k.change(*this);
    begin(2);
    const ModelDrawState s = state();
    EXPECT_EQ(s.route_kind, 2);
    EXPECT_EQ(s.motion.digest != 0, k.motion);
    // A chain leads to a motion record, a refine record or neither, and not to both. In all four
    // rows the model itself is still built with its two draws.
    EXPECT_EQ(s.refine.digest != 0, k.refine);
    if (k.motion) {
      expect_published(s.motion, 3);
      EXPECT_EQ(live_commands(), 2u);
    }
    if (k.refine) expect_published(s.refine, 3);
    EXPECT_EQ(counters().direct_builds, 1u);
    EXPECT_EQ(od_render_submission_command_draw_count(), 2u);
  }
}

}  // namespace

namespace {

// What model finish and model end hand to the temporal coverage.
struct Publication {
  // Holds the last publication and the number of calls; the number is what shows a second
  // publication of the same model.
  int calls = 0;
  uint32_t frame = 0;
  TemporalCoverageComponent component{};
  std::vector<TemporalCoverageAnchor> anchors;
  std::vector<CoverageCommand> commands;
};
Publication g_publication;

}  // namespace

extern "C" bool __real_od_render_submission_publish_temporal_coverage(uint32_t, uint32_t,
                                                                      const TemporalCoverageComponent*, uint32_t,
                                                                      const TemporalCoverageAnchor*, uint32_t,
                                                                      const CoverageCommand*, uint32_t);
extern "C" bool __wrap_od_render_submission_publish_temporal_coverage(
    uint32_t frame, uint32_t kind, const TemporalCoverageComponent* components, uint32_t component_count,
    const TemporalCoverageAnchor* anchors, uint32_t anchor_count, const CoverageCommand* commands,
    uint32_t command_count) {
  // Copies the arrays into vectors, so the test can read them after the caller's buffers are gone.
  // The call is then forwarded, and the real function's answer still decides the pipeline's
  // published and failure counters.
  Publication& p = g_publication;
  ++p.calls;
  p.frame = frame;
  if (component_count == 1) p.component = components[0];
  p.anchors.assign(anchors, anchors + anchor_count);
  p.commands.assign(commands, commands + command_count);
  return __real_od_render_submission_publish_temporal_coverage(frame, kind, components, component_count, anchors,
                                                               anchor_count, commands, command_count);
}

namespace {

TEST_F(ModelBegin, CoverageOfEveryDrawnVertexAtFinishOrEnd) {
  vertices.push_back(Host3dVertex{5, 5, 5, 0});  // vertex 8: no primitive draws it
  // The two later groups share vertices 4, 5 and 6, so eleven corners are drawn from eight
  // different vertices. One anchor is expected for each vertex, not for each corner.
  groups = {{9, {{{}, {0x2C808080u, 0x01000000u, 0x11101000u}, {0, 1, 2, 3}}}},
            {0, {flat(4, 5, 6)}},
            {8, {flat(4, 5, 6, 7)}}};
  lay_out();
  for (bool at_finish : {false, true}) {
    SCOPED_TRACE(at_finish ? "finish with s3 = -1" : "finish with another s3, then end");
    g_publication = Publication{};
    od_render_model_sprite_pipeline_reset(nullptr);
    begin(2);
    // r19 decides when the coverage goes out. With -1 the finish publishes and the end must not do
    // so again; with 0 the finish leaves it to the end. Either way one call is expected in total.
    image.context().gpr[19] = at_finish ? 0xFFFFFFFFu : 0;
    od_render_model_sprite_pipeline_model_finish(&image.context(), 2, &family);
    EXPECT_EQ(g_publication.calls, at_finish ? 1 : 0);
    od_render_model_sprite_pipeline_model_end();
    EXPECT_EQ(g_publication.calls, 1) << "once a model";
    EXPECT_EQ(state().active, 0);
    // The set-up opens no native-work commit, so the submission may refuse
    // the record; what the pipeline hands on is checked here.
    EXPECT_EQ(counters().coverage_published + counters().coverage_failures, 1u);
    const uint32_t identity = kIdentity & 0x1FFFFFFFu;
    EXPECT_EQ(g_publication.frame, identity);
    EXPECT_EQ(g_publication.component.component_id, identity);
    EXPECT_EQ(g_publication.component.draw_key_word, identity);
    ASSERT_EQ(g_publication.anchors.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
      const TemporalCoverageAnchor& a = g_publication.anchors[i];
      EXPECT_EQ(a.sub_key, i);
      EXPECT_EQ(a.present, 1);
      EXPECT_EQ(a.component_id, identity);
      const uint32_t sxy = guest_sxy(vertices[i]);
      // Anchor positions are the projected screen coordinates in 16.16 fixed point. The half is
      // sign extended first: an x of -3 becomes 0xFFFD0000. The shift is done unsigned and then
      // cast back.
      EXPECT_EQ(a.position[0], int32_t(uint32_t(int16_t(sxy)) << 16)) << i;
      EXPECT_EQ(a.position[1], int32_t(uint32_t(int16_t(sxy >> 16)) << 16)) << i;
    }
    // The packets start at +0, +40 and +60, after lengths of 40 and 20 bytes. A command is known
    // by the word after its packet's tag, which gives +4, +44 and +64, here without segment bits.
    const std::vector<uint32_t> packets = {kPackets + 4, kPackets + 44, kPackets + 64};
    ASSERT_EQ(g_publication.commands.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g_publication.commands[i].command_id, packets[i] & 0x1FFFFFFFu);
      EXPECT_EQ(g_publication.commands[i].component_id, identity);
    }
  }
}

}  // namespace

namespace {

TEST_F(ModelMotion, AnFt4PacketTemplateNamesTheDescriptor) {
  // A proof is issued for one address alone, 0x8002D100, which belongs to the template
  // observation. The motion addresses that SetUp allows are refused here.
  proof.issue = [](uint32_t pc, od_render_producer_proof* out) {
    *out = od_render_producer_proof{};
    return pc == 0x8002D100u;
  };
  proof.validate = [](const od_render_producer_proof*) { return true; };
  ModelRepositoryServices repository{};
  repository.proof = &proof;
  family.model = &repository;
  groups = {{13, {{{}, {0x2C808080u, 0x01000000u, 0x11101000u}, {0, 1, 2, 3}}}}};
  lay_out();
  // The template routine saw the packet drawn from another descriptor.
  constexpr uint32_t kOther = 0x80107000u;
  // The second descriptor differs from the model's in colour and UVs, so the decoded draw shows
  // which of the two was used.
  image.load({{kOther, 0, 0, {0x2C404040u, 0x20302010u, 0x24343414u}}});
  // The observation reads the packet's address from this word and the descriptor's address from
  // r16. r16 goes back to the identity before the begin, which uses the same register for another
  // purpose.
  image.put32(0x80059424u, kPackets);
  image.context().gpr[16] = kOther;
  od_render_model_sprite_pipeline_observe_ft4_template(&image.context(), 1, &family, &repository);
  EXPECT_EQ(counters().ft4_templates, 1u) << "shadow takes no ticket";
  od_render_model_sprite_pipeline_observe_ft4_template(&image.context(), 2, &family, &repository);
  EXPECT_EQ(counters().ft4_templates, 2u);
  image.context().gpr[16] = kIdentity;
  begin(2);
  // Only now does the expected model take the other descriptor's words. The model in guest memory
  // still has the old ones, so the packets match only if the build followed the observed template.
  groups[0].primitives[0].descriptor = {0x2C404040u, 0x20302010u, 0x24343414u};
  guest_writes();
  expect_every_packet_decoded();
  // Drops the observed template, so that it cannot stand in for the same packet address in a later
  // test.
  od_render_model_repository_reset_templates();
}

}  // namespace

namespace {

TEST_F(ModelBegin, InvalidationEvents) {
  struct Case {
    const char* name;
    od_render_invalidation_event event;
    uint8_t active;  // the model state after the event
    uint8_t aborted;
    uint32_t reason;
  };
  // A four-byte guest write with its classification already filled in, as the event is handed
  // straight to the pipeline.
  auto write = [](uint32_t address, uint32_t mask) {
    od_render_invalidation_event e{};
    e.kind = 2, e.address = address, e.length = 4, e.classification = mask;
    return e;
  };
  od_render_invalidation_event candidate{};
  candidate.kind = 4, candidate.address = kPackets, candidate.length = 64;
  od_render_invalidation_event boundary{};
  boundary.kind = 1;
  od_render_invalidation_event reset{};
  reset.kind = 6;
  // The classification decides the outcome: 0x80 ends the model and aborts with reason 76, 0x200
  // ends it without an abort, and 0 leaves it running.
  const std::vector<Case> cases = {
      {"a candidate change without model flags only retires motion", candidate, 1, 0, 0},
      {"a write elsewhere", write(0x80090000u, 0), 1, 0, 0},
      {"a write into model code aborts with 76", write(0x8002C700u, 0x80), 0, 1, 76},
      {"a write into the per-code table clears", write(0x8004FE50u, 0x200), 0, 0, 0},
      {"a scene boundary clears", boundary, 0, 0, 0},
      {"a full reset", reset, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    lay_out();
    begin(1);
    ASSERT_EQ(state().active, 1);
    od_render_model_sprite_pipeline_handle_invalidation(&c.event, nullptr);
    EXPECT_EQ(state().active, c.active);
    EXPECT_EQ(counters().aborted, c.aborted);
    EXPECT_EQ(counters().first_abort_reason, c.reason);
  }
}

TEST_F(ModelBegin, CodeWritesIntoTheGearHelperDisarmItsProof) {
  // The range that disarms the proof runs from 0x801DC000 up to, but not including, 0x801E8638.
  // The write at 0x801DBFFC covers four bytes and ends just before the start, so the proof stays
  // armed; one byte higher its last byte falls on 0x801DC000. At the other end, 0x801E8637 is the
  // last byte that counts.
  const std::vector<std::pair<uint32_t, int>> writes = {{0x801E8638u, 1}, {0x801E8637u, 0}, {0x801DBFFCu, 1},
                                                        {0x801DBFFDu, 0}};
  for (const auto& [address, armed] : writes) {
    SCOPED_TRACE(address);
    TearDown();
    SetUp();
    lay_out();
    PsxCpuContext& ctx = image.context();
    ctx.gpr[31] = kGearRa, ctx.gpr[7] = 1;
    std::memset(g_doubles.digest, 0x3C, 32);
    OdRenderArtifactCandidate c{};
    c.present = 1, c.identity_known = 1, c.image_known = 1;
    c.image_load_address = 0x801DC000u, c.image_size = 51200, c.code_start = 0x801DC000u, c.code_length = 51200;
    std::memcpy(c.image_code_digest, g_doubles.digest, 32);
    std::memcpy(c.identity.game_sha256, od_render_game_identity, 32);
    std::memcpy(c.identity.manifest_sha256, od_render_manifest_identity, 32);
    ASSERT_EQ(od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(&ctx, &c), 1);
    od_render_invalidation_event e{};
    // The classification is left at 0, so the disarming depends on the written address range and
    // not on a group mask.
    e.kind = 2, e.address = address, e.length = 4;
    od_render_model_sprite_pipeline_handle_invalidation(&e, nullptr);
    EXPECT_EQ(counters().gear_helper_armed, armed);
  }
}

}  // namespace
