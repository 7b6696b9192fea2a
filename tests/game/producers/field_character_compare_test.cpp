// Field character shadow compare: the candidate's GP0 words against the
// guest's packet (each mismatch reported by word and byte), the results of
// the compare through the CPU context, and the capture build's table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "game/producers/field_character/producer.h"
#include "game/producers/field_character/shadow_compare.h"
#include "runtime/gpu/gpu.h"
#include "tests/game/producers/field_character_scene.h"
#include "tests/game/producers/fixture/guest_oracle.h"

namespace {

using field_character_test::ActorScene;
using field_character_test::GuestImage;
namespace pf = producer_fixture;

// The guest's packet for the candidate as the game's routine writes it: the
// shadow's colour and command, the projected positions, the fixed texels,
// CLUT (256, 243) and page 0x5A (page x 10, page y 1, blend 2).
std::vector<uint32_t> guest_packet(const FieldCharacterCandidate& c) {
  // Each screen word packs one projected corner, x in the low half and y in the high half, in the
  // candidate's own vertex order.
  uint32_t screen[4];
  for (int i = 0; i < 4; ++i) {
    const ProjectedPosition& p = c.block.projection.positions[i];
    screen[i] = pf::xy(p.screen_x, p.screen_y);
  }
  // The corners span a 16 by 16 texel square, in the order top left, top right, bottom left,
  // bottom right. The CLUT and the page share the first two of these words, in their high halves.
  const uint32_t texels[4] = {pf::uv(0, 224), pf::uv(15, 224), pf::uv(0, 239), pf::uv(15, 239)};
  // Gives nine words: colour with command, then position and texel word for each vertex in turn.
  // The page packs as 10 + (1 << 4) + (2 << 5) = 0x5A, and the CLUT as (243 << 6) + 256 / 16 =
  // 0x3CD0.
  return pf::ft4(0x2E, pf::rgb(128, 128, 128), screen, texels, pf::clut(256, 243), pf::texpage(10, 1, 2, 0));
}

// A candidate and a guest packet that agree, built afresh for each table row so that one row's
// edit cannot reach the next. The words array keeps the packet as it was before an edit.
struct CompareScene {
  GuestImage image;
  ActorScene scene;
  FieldCharacterCandidate candidate{};
  uint32_t words[9]{};

  // The order matters: the capture reads the actor that install puts in the image, the candidate
  // is built from that capture, and the packet is derived from the candidate's projection. The
  // records are cleared last, so later read counts cover the compare alone.
  CompareScene() {
    scene.install(image);
    const FieldCharacterCaptureRequest request = scene.request();
    const FieldCharacterGuestReader reader = scene.reader(image);
    FieldCharacterSource source;
    EXPECT_EQ(od_field_character_source_capture(&request, &reader, &source), 0u);
    EXPECT_EQ(od_field_character_runtime_build_candidate(&source, &candidate), 0u);
    // The compare through the CPU context finds the guest's words by this address, so it must be
    // the one the packet is stored at below.
    candidate.packet_address = scene.packet();
    const std::vector<uint32_t> packet = guest_packet(candidate);
    EXPECT_EQ(packet.size(), 9u);
    std::copy(packet.begin(), packet.end(), words);
    pf::put_packet(image, scene.packet(), packet);
    image.clear_records();
  }
};

TEST(FieldCharacterCompare, DetailedResults) {
  struct Row {
    const char* name;
    std::function<void(FieldCharacterOriginalPacket&, uint32_t*)> packet;
    std::function<void(FieldCharacterAdapterQuad&)> quad;
    // Added to the index passed as expected, while the packet keeps the candidate's own. Any value
    // but 0 makes the two disagree.
    uint32_t ordering_delta;
    uint32_t result;
    int32_t word, code;
  };
  // In the mismatch rows the code is 4 * word + byte, with bytes counted from the low end. The
  // page row flips bit 24 of word 4, which is byte 3, so it expects 4 * 4 + 3 = 19. The ordering
  // row also changes a word and still expects 7, so the index is judged before the words.
  const Row rows[] = {
      {"match", {}, {}, 0, 0, -1, -1},
      {"command 0x2C against a semi-transparent quad",
       [](FieldCharacterOriginalPacket&, uint32_t* w) { w[0] = (w[0] & 0x00FFFFFFu) | 0x2C000000u; }, {}, 0, 6, 0, 3},
      {"colour red", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[0] ^= 0x01; }, {}, 0, 6, 0, 0},
      {"x0", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[1] += 1; }, {}, 0, 6, 1, 4},
      {"CLUT", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[2] ^= 0x00010000u; }, {}, 0, 6, 2, 10},
      {"page", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[4] ^= 0x01000000u; }, {}, 0, 6, 4, 19},
      {"v2", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[6] ^= 0x0100u; }, {}, 0, 6, 6, 25},
      {"high half of word 6 ignored", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[6] |= 0xFFFF0000u; }, {}, 0, 0, -1, -1},
      {"high half of word 8 ignored", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[8] |= 0x12340000u; }, {}, 0, 0, -1, -1},
      {"y3", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[7] += 0x10000u; }, {}, 0, 6, 7, 30},
      {"another ordering index", [](FieldCharacterOriginalPacket&, uint32_t* w) { w[1] += 1; }, {}, 1, 7, -1, -1},
      {"drawing state", [](FieldCharacterOriginalPacket& p, uint32_t*) { p.draw_state.dither = 1; }, {}, 0, 8, -1, -1},
      {"word count 8", [](FieldCharacterOriginalPacket& p, uint32_t*) { p.word_count = 8; }, {}, 0, 5, -1, -1},
      {"no words", [](FieldCharacterOriginalPacket& p, uint32_t*) { p.words = nullptr; }, {}, 0, 4, -1, -1},
      {"quad not valid", {}, [](FieldCharacterAdapterQuad& q) { q.valid = 2; }, 0, 2, -1, -1},
      {"quad's primitive refused", {}, [](FieldCharacterAdapterQuad& q) { q.vertices[0].u = 256 << 16; }, 0, 3, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CompareScene s;
    // The row edits this local copy, which the packet description points at. Index and drawing
    // state come from the candidate, so an unedited description matches.
    uint32_t words[9];
    std::memcpy(words, s.words, sizeof words);
    FieldCharacterOriginalPacket packet{words, 9, s.candidate.block.ordering_index, s.candidate.draw_state};
    if (row.packet) row.packet(packet, words);
    FieldCharacterAdapterQuad quad = s.candidate.quad;
    if (row.quad) row.quad(quad);
    RenderPrimitive prim;
    // Seeded with 7 so that the rows expecting -1 prove the call wrote both outputs even when no
    // word differs.
    int32_t word = 7, code = 7;
    const uint32_t index = s.candidate.block.ordering_index + row.ordering_delta;
    EXPECT_EQ(od_render_private_compare_field_character_detailed(&quad, &packet, index, &prim, &word, &code),
              row.result);
    EXPECT_EQ(word, row.word);
    EXPECT_EQ(code, row.code);
    // A match yields the quad's two triangles. Every other result must leave the primitive empty,
    // including those found only after the quad was accepted.
    EXPECT_EQ(prim.triangle_count, row.result == 0 ? 2 : 0);
    EXPECT_EQ(od_render_private_compare_field_character(&quad, &packet, index, &prim), row.result);
  }
}

// Compares against the packet in guest RAM. The plain result is coarser than the detailed one: a
// differing index and a differing word both return 6, and the detailed value tells them apart as 7
// and 6. Inputs that cannot be compared return 1 in both.
TEST(FieldCharacterCompare, AgainstGuestMemory) {
  struct Row {
    const char* name;
    std::function<void(CompareScene&, PsxCpuContext&)> edit;
    uint32_t expected_delta;
    uint32_t result;
    int32_t detailed, word, code;
  };
  // Packet words start after the 4-byte tag, so +20 is word 4, and flipping bit 8 there gives code
  // 4 * 4 + 1 = 17. A packet at 0x801FFFE0 needs 40 bytes and would end at 0x80200008, 8 bytes
  // beyond the 2 MB of RAM.
  const Row rows[] = {
      {"match", {}, 0, 0, 0, -1, -1},
      {"another ordering index", {}, 1, 6, 7, -1, -1},
      {"flipped texel word",
       [](CompareScene& s, PsxCpuContext&) { s.image.put32(s.scene.packet() + 20, s.words[4] ^ 0x100); }, 0, 6, 6, 4, 17},
      {"no 32-bit load", [](CompareScene&, PsxCpuContext& ctx) { ctx.load32 = nullptr; }, 0, 1, 1, -1, -1},
      {"candidate not valid", [](CompareScene& s, PsxCpuContext&) { s.candidate.valid = 0; }, 0, 1, 1, -1, -1},
      {"packet past RAM", [](CompareScene& s, PsxCpuContext&) { s.candidate.packet_address = 0x801FFFE0u; }, 0, 1, 1, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CompareScene s;
    // A copy of the context, so that a row can take away its 32-bit load without changing the
    // image's own.
    PsxCpuContext ctx = s.image.context();
    if (row.edit) row.edit(s, ctx);
    RenderPrimitive prim;
    int32_t detailed = 9, word = 9, code = 9;
    const uint32_t index = s.candidate.block.ordering_index;
    EXPECT_EQ(od_field_character_runtime_compare_original(&ctx, &s.candidate, index + row.expected_delta, index, &prim,
                                                          &detailed, &word, &code),
              row.result);
    EXPECT_EQ(detailed, row.detailed);
    EXPECT_EQ(word, row.word);
    EXPECT_EQ(code, row.code);
    EXPECT_TRUE(s.image.journal().empty());
    // One read per packet word, or none at all when the compare is refused: the address range and
    // the load routine are checked before the first read.
    EXPECT_EQ(s.image.reads(), row.result == 1 ? 0u : 9u);
  }
}

// Reports failure and leaves the output untouched, which the capture build has to turn into result
// 3.
bool failing_read16(PsxCpuContext*, uint32_t, uint16_t*) { return false; }

// Distinct table values per row, so the rows a packet address selects show
// in the result.
void install_texture_tables(GuestImage& image) {
  // Nine rows of four 16-bit values, u in the first table and v in the second. A row takes 8
  // bytes, so the u table's 72 bytes end exactly where the v table starts. Row 3, vertex 2 holds u
  // 32 and v 132.
  for (uint32_t row = 0; row < 9; ++row)
    for (uint32_t i = 0; i < 4; ++i) {
      image.put16(0x800ADD70u + 8 * row + 2 * i, uint16_t(10 * row + i));
      image.put16(0x800ADDB8u + 8 * row + 2 * i, uint16_t(100 + 10 * row + i));
    }
  // Each row holds colour mode, blend, page x, page y, CLUT x and CLUT y. The first packs to 640 /
  // 64 + (1 << 4) + (2 << 5) + (1 << 7) = 0xDA, the second to 1 + (1 << 5) = 0x21.
  const uint16_t pages[2][6] = {{1, 2, 640, 256, 512, 480}, {0, 1, 64, 0, 16, 500}};
  for (uint32_t row = 0; row < 2; ++row)
    for (uint32_t k = 0; k < 6; ++k) image.put16(0x800ADE00u + 12 * row + 2 * k, pages[row][k]);
}

TEST(FieldCharacterCompare, CaptureBuildRows) {
  struct Row {
    const char* name;
    uint32_t mode, packet;
    std::function<void(GuestImage&)> edit;
    bool failing_reader;
    uint32_t result;
    // Table rows the texels should come from. The fixed quad reads no table, so its 99 is a filler
    // that is not compared.
    uint32_t u_row, v_row;
    uint16_t page, clut_x, clut_y;
    uint8_t semi;
  };
  // The areas lie 0x700 bytes apart, which is 16 records of 112 bytes, each with packets at +32
  // and +72. The expected rows fit record / 4 in the first area, so record 5 gives row 1, and 4 +
  // record in the second, so record 4 gives row 8.
  const uint32_t first = 0x800B06BCu, second = 0x800B0DBCu;
  const Row rows[] = {
      {"fixed quad", 1, 0, {}, false, 0, 99, 99, 0x5A, 256, 243, 1},
      {"first area, record 5 at +72", 0, first + 112 * 5 + 72, {}, false, 0, 1, 1, 0xDA, 512, 480, 0},
      {"first area, record 0 at +32", 0, first + 32, {}, false, 0, 0, 0, 0xDA, 512, 480, 0},
      {"first area, record 15 at +72", 0, first + 112 * 15 + 72, {}, false, 0, 3, 3, 0xDA, 512, 480, 0},
      {"second area at +32", 0, second + 32, {}, false, 0, 4, 4, 0x21, 16, 500, 0},
      {"second area, record 4 at +72", 0, second + 112 * 4 + 72, {}, false, 0, 8, 8, 0x21, 16, 500, 0},
      {"not a packet of a record", 0, first + 40, {}, false, 2, 0, 0, 0, 0, 0, 0},
      {"past the second area", 0, second + 112 * 5 + 32, {}, false, 2, 0, 0, 0, 0, 0, 0},
      {"KSEG1 form", 0, first + 32 + 0x20000000u, {}, false, 2, 0, 0, 0, 0, 0, 0},
      {"mode 2", 2, first + 32, {}, false, 2, 0, 0, 0, 0, 0, 0},
      {"failed read", 0, first + 32, {}, true, 3, 0, 0, 0, 0, 0, 0},
      {"colour mode 3", 0, first + 32, [](GuestImage& g) { g.put16(0x800ADE00u, 3); }, false, 4, 0, 0, 0, 0, 0, 0},
      {"CLUT x 1000", 0, first + 32, [](GuestImage& g) { g.put16(0x800ADE08u, 1000); }, false, 4, 0, 0, 0, 0, 0, 0},
      {"page y 512", 0, first + 32, [](GuestImage& g) { g.put16(0x800ADE06u, 512); }, false, 4, 0, 0, 0, 0, 0, 0},
  };
  const GpuDrawState draw{0, 0, 319, 239, 0, 8, 0, 0, 0, 0, 1, 0, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GuestImage image;
    install_texture_tables(image);
    if (row.edit) row.edit(image);
    const FieldCharacterShadowInput input{row.packet, row.mode, {10, 30, 10, 30}, {20, 20, 40, 40}};
    FieldCharacterGuestReader reader{&image.context(),
                                     row.failing_reader ? failing_read16 : od_field_character_guest_read16,
                                     od_field_character_guest_read32, 0, 0};
    FieldCharacterAdapterInput out;
    // The fill pattern makes the zeros expected after a failure meaningful: they show that the
    // build cleared the output.
    std::memset(&out, 0xCD, sizeof out);
    ASSERT_EQ(od_field_character_capture_build(&input, &draw, &reader, &out), row.result);
    if (row.result) {
      EXPECT_EQ(out.texture_page, 0);
      EXPECT_EQ(out.vertices[3].x, 0);
      continue;
    }
    EXPECT_EQ(out.texture_page, row.page);
    EXPECT_EQ(out.clut_x, row.clut_x);
    EXPECT_EQ(out.clut_y, row.clut_y);
    EXPECT_EQ(out.semi_transparent, row.semi);
    EXPECT_EQ(out.color_rg, 0x8080);
    EXPECT_EQ(out.vertices[3].x, 30);
    EXPECT_EQ(out.vertices[3].y, 40);
    EXPECT_EQ(out.area_x1, 319);
    EXPECT_EQ(out.offset_y, 8);
    EXPECT_EQ(out.dither, 1);
    if (row.mode == 1) {
      EXPECT_EQ(out.vertices[1].u, 15);
      EXPECT_EQ(out.vertices[2].v, 239);
    } else {
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out.vertices[i].u, 10 * row.u_row + i) << i;
        EXPECT_EQ(out.vertices[i].v, 100 + 10 * row.v_row + i) << i;
      }
    }
    // What the capture build accepts must also pass the adapter, the next step towards a
    // candidate.
    FieldCharacterAdapterQuad quad;
    EXPECT_EQ(od_field_character_adapter_build(&out, &quad), 0u);
  }
}

TEST(FieldCharacterCompare, CaptureBuildClampsTexels) {
  GuestImage image;
  install_texture_tables(image);
  // Table values are signed: -3 clamps to 0, where an unsigned reading, 65533, would clamp to 255.
  // The packet at +32 of the first record selects row 0, the row edited here.
  image.put16(0x800ADD70u, uint16_t(-3));
  image.put16(0x800ADD72u, 300);
  image.put16(0x800ADDB8u, uint16_t(-32768));
  image.put16(0x800ADDBAu, 255);
  const FieldCharacterShadowInput input{0x800B06BCu + 32, 0, {}, {}};
  const GpuDrawState draw{0, 0, 319, 239, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const FieldCharacterGuestReader reader{&image.context(), od_field_character_guest_read16,
                                         od_field_character_guest_read32, 0, 0};
  FieldCharacterAdapterInput out;
  ASSERT_EQ(od_field_character_capture_build(&input, &draw, &reader, &out), 0u);
  EXPECT_EQ(out.vertices[0].u, 0);
  EXPECT_EQ(out.vertices[1].u, 255);
  EXPECT_EQ(out.vertices[0].v, 0);
  EXPECT_EQ(out.vertices[1].v, 255);
  // A missing read routine gives 1, as a null input does, and so stays distinct from the 3 of a
  // read that was tried and failed.
  FieldCharacterGuestReader no_routine = reader;
  no_routine.read16 = nullptr;
  EXPECT_EQ(od_field_character_capture_build(&input, &draw, &no_routine, &out), 1u);
  EXPECT_EQ(od_field_character_capture_build(nullptr, &draw, &reader, &out), 1u);
}

TEST(FieldCharacterCompare, ShadowCandidateFromAGeometryRecord) {
  struct Row {
    const char* name;
    uint32_t mode, packet;
    uint8_t shadow_vertices;
    bool without_load16;
    uint32_t result;
    uint16_t page;
  };
  const Row rows[] = {
      {"fixed quad", 1, 0x800B06BCu + 72, 1, false, 0, 0x5A},
      {"table quad", 0, 0x800B0DBCu + 32, 1, false, 0, 0x21},
      {"table quad at no packet", 0, 0x800B06BCu + 40, 1, false, 2, 0},
      {"mode 3", 3, 0x800B06BCu + 32, 1, false, 2, 0},
      {"no shadow vertices", 1, 0x800B06BCu + 72, 0, false, 1, 0},
      {"no 16-bit load", 1, 0x800B06BCu + 72, 1, true, 1, 0},
  };
  // The drawing state the candidate takes from the GPU: area (0, 8) to
  // (319, 231), offset (0, 8), dithering on.
  gpu_init();
  // The area corners hold y from bit 10, but the drawing offset holds it from bit 11, so the same
  // 8 is shifted differently in the first and third words. Bit 9 of the last word turns dithering
  // on.
  for (uint32_t word : {0xE3000000u | 8u << 10, 0xE4000000u | 231u << 10 | 319u, 0xE5000000u | 8u << 11,
                        0xE1000000u | 1u << 9})
    gpu_write_gp0(word);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GuestImage image;
    install_texture_tables(image);
    if (row.without_load16) image.remove(pf::MemoryFunction::kLoad16);
    FieldCharacterGeometryRecord record{};
    record.packet_address = row.packet;
    // The record's valid field carries the mode here: 1 picks the fixed quad and 0 the table quad,
    // so 0 does not mean an unusable record. Mode 3 is refused with 2.
    record.valid = row.mode;
    record.shadow_vertices = row.shadow_vertices;
    const int16_t x[4] = {10, 30, 10, 30}, y[4] = {20, 20, 40, 40};
    std::memcpy(record.screen_x, x, sizeof x);
    std::memcpy(record.screen_y, y, sizeof y);
    FieldCharacterCandidate candidate;
    std::memset(&candidate, 0xCD, sizeof candidate);
    ASSERT_EQ(od_field_character_runtime_build_shadow_candidate(&image.context(), &record, &candidate), row.result);
    EXPECT_TRUE(image.journal().empty());
    if (row.result) {
      // Result 2 must leave the candidate marked not valid. For result 1, the inputs refused
      // outright, the test makes no demand on its contents.
      if (row.result != 1) EXPECT_EQ(candidate.valid, 0);
      continue;
    }
    EXPECT_EQ(candidate.valid, 1);
    EXPECT_EQ(candidate.packet_address, row.packet);
    EXPECT_EQ(candidate.quad.texture_page, row.page);
    // The quad holds positions in 16.16 fixed point, so the record's whole pixels arrive shifted
    // up by 16 bits.
    EXPECT_EQ(candidate.quad.vertices[3].x, 30 << 16);
    EXPECT_EQ(candidate.quad.vertices[3].y, 40 << 16);
    EXPECT_EQ(candidate.draw_state.draw_top, 8);
    EXPECT_EQ(candidate.draw_state.draw_right, 319);
    EXPECT_EQ(candidate.draw_state.draw_bottom, 231);
    EXPECT_EQ(candidate.draw_state.offset_y, 8);
    EXPECT_EQ(candidate.draw_state.dither, 1);
    EXPECT_EQ(candidate.quad.area_y1, 231);
    EXPECT_EQ(candidate.block.ordering_index, 0u);
  }
  FieldCharacterCandidate candidate;
  EXPECT_EQ(od_field_character_runtime_build_shadow_candidate(nullptr, nullptr, &candidate), 1u);
}

}  // namespace
