// Field character capture, digest and source adapter: every capture result
// on one actor scene (the reader's budget and the guest memory it never
// writes checked on each), the digest's covered and padding bytes, and
// hand-worked actors whose candidate equals what the GTE computes for the
// same registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "game/producers/field_character/source_adapter.h"
#include "game/producers/field_character/source_reader.h"
#include "runtime/devices/gte/gte.h"
#include "tests/game/producers/field_character_scene.h"
#include "tests/game/producers/fixture/guest_oracle.h"

namespace {

using field_character_test::ActorScene;
using field_character_test::GuestImage;

// The result code of one capture together with the record it may have filled.
struct Captured {
  uint32_t result;
  FieldCharacterSource source;
};

// Runs one capture on a freshly installed scene. A change to the scene reaches guest memory and
// request alike, since both derive from it; the two hooks run after that and so can make the
// request or the reader disagree with the guest.
Captured capture(GuestImage& image, const ActorScene& scene,
                 const std::function<void(FieldCharacterCaptureRequest&)>& edit = {},
                 const std::function<void(FieldCharacterGuestReader&)>& edit_reader = {}) {
  // Installing again resets the read count, so one image can serve several captures in a row.
  scene.install(image);
  FieldCharacterCaptureRequest request = scene.request();
  FieldCharacterGuestReader reader = scene.reader(image);
  if (edit) edit(request);
  if (edit_reader) edit_reader(reader);
  // The record starts zeroed, so a header of 0 afterwards shows that the capture left it
  // unwritten.
  Captured c{};
  c.result = od_field_character_source_capture(&request, &reader, &c.source);
  return c;
}

// Fails without touching the output or the image, so the row that uses it expects result 3 and a
// read count of 0.
bool failing_read32(PsxCpuContext*, uint32_t, uint32_t*) { return false; }

// The read count pins down where a capture stops as well as why. A request or reader that is
// refused costs no reads, a mismatch stops the capture part-way, and an actor that is merely not
// eligible is still read in full, 40 times.
TEST(FieldCharacterCapture, ResultsTable) {
  struct Row {
    const char* name;
    std::function<void(ActorScene&)> scene;
    std::function<void(FieldCharacterCaptureRequest&)> request;
    std::function<void(FieldCharacterGuestReader&)> reader;
    uint32_t result;
    int32_t reads;  // -1: any
  };
  // Result 1 is a malformed request or reader, 2 a reader that doesn't belong to the capture, 3 a
  // failed read, 4 guest values that don't fit, 5 a refused address and 6 an actor that is
  // recorded but not eligible. Addresses are chosen to the byte: with sp 0x801FFF30 the word at sp
  // + 0xD0 is 0x80200000, the first past 2 MB of RAM. With pointer A at packet + 8 - 132, position
  // y at A + 132 falls on packet + 8.
  const Row rows[] = {
      {"eligible actor", {}, {}, {}, 0, 40},
      {"stack buffer index unlike the request's", [](ActorScene& s) { s.stack_buffer = 0; }, {}, {}, 4, 1},
      {"buffer index 2", [](ActorScene& s) { s.buffer = s.stack_buffer = 2; }, {}, {}, 4, 1},
      {"corners swapped", [](ActorScene& s) { std::swap(s.corners[0][0], s.corners[1][0]); }, {}, {}, 4, 24},
      {"corner lifted", [](ActorScene& s) { s.corners[3][1] = 1; }, {}, {}, 4, -1},
      {"position y inside the packet's screen words",
       [](ActorScene& s) { s.pointer_a = s.packet() + 8 - 132; }, {}, {}, 5, 16},
      {"a read of the ordering-table word", [](ActorScene& s) { s.ordering_table = 0x8004F37Cu; }, {}, {}, 5, 2},
      {"global flag set", [](ActorScene& s) { s.global_flag = 1; }, {}, {}, 6, 40},
      {"mode word not a shadow", [](ActorScene& s) { s.mode_word = 0x60; }, {}, {}, 6, 40},
      {"state word excluded", [](ActorScene& s) { s.state[1] = 0x200; }, {}, {}, 6, 40},
      {"index not below the count", [](ActorScene& s) { s.count = 2; }, {}, {}, 4, 5},
      {"entry unlike the request's", {}, [](FieldCharacterCaptureRequest& r) { r.actor_entry += 4; }, {}, 4, 5},
      {"quad base unlike the entry's", {}, [](FieldCharacterCaptureRequest& r) { r.quad_base += 8; }, {}, 4, 8},
      {"pointer C past RAM", [](ActorScene& s) { s.pointer_c = 0x801FFF10u; }, {}, {}, 4, 8},
      {"projection distance above 16 bits", [](ActorScene& s) { s.distance = 0x10000; }, {}, {}, 4, 40},
      {"stack words past RAM", [](ActorScene& s) { s.sp = 0x801FFF30u; }, {}, {}, 5, 0},
      {"stack in the scratchpad", [](ActorScene& s) { s.sp = 0x1F800100u; }, {}, {}, 0, 40},
      {"stack word at scratchpad offset 16",
       [](ActorScene& s) { s.sp = 0x1F800010u - 0xD0u; }, {}, {}, 5, 1},
      {"packet past RAM", [](ActorScene& s) { s.quad_base = 0x801FFFC0u; }, {}, {}, 5, 1},
      {"ordering table past RAM", [](ActorScene& s) { s.ordering_table = 0x1F800000u; }, {}, {}, 5, 2},
      {"zero identity", {}, [](FieldCharacterCaptureRequest& r) { std::memset(r.manifest_identity, 0, 32); }, {}, 1, 0},
      {"drawing area past VRAM", {}, [](FieldCharacterCaptureRequest& r) { r.area_x1 = 1024; }, {}, 1, 0},
      {"window byte 32", {}, [](FieldCharacterCaptureRequest& r) { r.window_offset_y = 32; }, {}, 1, 0},
      {"no binding kind", {}, [](FieldCharacterCaptureRequest& r) { r.binding_kind = 0; }, {}, 1, 0},
      {"reader of another capture", {}, {}, [](FieldCharacterGuestReader& r) { r.sequence = 8; }, 2, 0},
      {"reader not valid", {}, {}, [](FieldCharacterGuestReader& r) { r.valid = 0; }, 2, 0},
      {"reader without routine", {}, {}, [](FieldCharacterGuestReader& r) { r.read16 = nullptr; }, 1, 0},
      {"guest read fails", {}, {}, [](FieldCharacterGuestReader& r) { r.read32 = failing_read32; }, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Image and scene are new for each row, so no edit carries over.
    GuestImage image;
    ActorScene scene;
    if (row.scene) row.scene(scene);
    const Captured c = capture(image, scene, row.request, row.reader);
    EXPECT_EQ(c.result, row.result);
    EXPECT_LE(image.reads(), 64u);
    if (row.reads >= 0) EXPECT_EQ(image.reads(), uint64_t(row.reads));
    EXPECT_TRUE(image.journal().empty());
    EXPECT_TRUE(image.strays().empty());
    // Result 6 also leaves a complete record, which lets the adapter see an actor that isn't
    // eligible; the other failures must leave the header at 0.
    const bool written = row.result == 0 || row.result == 6;
    EXPECT_EQ(c.source.header, written ? OD_FIELD_CHARACTER_SOURCE_HEADER : 0u);
    // The record's own count must agree with what the image saw, so no read goes unreported.
    if (written) EXPECT_EQ(c.source.reads, image.reads());
  }
}

TEST(FieldCharacterCapture, RecordFields) {
  ActorScene scene;
  // Bit 0x400 here and the enable word on the next line together select shift 14 instead of 12.
  scene.state[0] = 0x400;
  scene.large_scale = 1;
  scene.matrix_pad = 0xBEEF;
  GuestImage image;
  const Captured c = capture(image, scene);
  ASSERT_EQ(c.result, 0u);
  const FieldCharacterSource& s = c.source;
  EXPECT_EQ(s.actor_count, 4u);
  EXPECT_EQ(s.actor_index, 2u);
  EXPECT_EQ(s.position[1], -20);  // a halfword, sign-extended
  EXPECT_EQ(s.up[1], 4096);
  EXPECT_EQ(s.scale_shift, 14);
  EXPECT_EQ(s.large_scale, 1);
  EXPECT_EQ(s.corners[2].z, -24);
  EXPECT_EQ(s.corners[2].pad, 0x7777);
  EXPECT_EQ(s.world_rotation[2][2], 4096);
  EXPECT_EQ(s.world_matrix_pad, 0xBEEF);
  EXPECT_EQ(s.world_translation[2], 2000);
  // The guest word is 0x21, and 0x21 & 0x1F leaves 1.
  EXPECT_EQ(s.ordering_shift, 1);
  EXPECT_EQ(s.buffer_index, 1u);
  EXPECT_EQ(s.reads, 40u);
  // The 36 words are 6 globals, 8 of the matrix, 2 on the stack, 6 of the entry, 3 state words, 3
  // of the up vector and 8 of the corners. The 4 halfwords are position y and the three scales.
  // Together they make the 40 reads and 152 bytes.
  EXPECT_EQ(s.bytes_read, 36u * 4u + 4u * 2u);
  EXPECT_TRUE(od_field_character_source_digest_matches(&s));
  // Large scale needs both the enable word and the state bit.
  scene.large_scale = 0;
  // The state bit is still set from above, so the cleared enable word alone brings the shift back
  // to 12.
  EXPECT_EQ(capture(image, scene).source.scale_shift, 12);
}

// Drives the reader directly, without a capture around it, to show which addresses it lets through
// at each stage and that its budget ends at 64 reads.
TEST(FieldCharacterCapture, ReaderBudgetAndForbiddenWords) {
  GuestImage image;
  ActorScene scene;
  scene.install(image);
  const FieldCharacterCaptureRequest request = scene.request();
  const FieldCharacterGuestReader guest = scene.reader(image);
  // Pointer A and the packet address start at zero. Entry and quad base are set by hand below,
  // because the reader decides from these fields which addresses it accepts.
  FieldCharacterSourceReader r{};
  r.request = &request;
  r.guest = &guest;
  r.entry = request.actor_entry;
  r.quad_base = request.quad_base;
  uint32_t word = 0;
  uint16_t half = 0;
  EXPECT_EQ(field_character_source_read32_internal(&r, 0x80001234u, &word), 5u);  // not a word the capture needs
  // The same global is accepted as a word further down, so the width has to match as well as the
  // address.
  EXPECT_EQ(field_character_source_read16_internal(&r, 0x8004F37Cu, &half), 5u);
  EXPECT_EQ(field_character_source_read16_internal(&r, scene.pointer_a + 132, &half), 5u);  // A not read yet
  EXPECT_EQ(field_character_source_read32_internal(&r, 0x800AFA66u, &word), 5u);  // unaligned matrix word
  EXPECT_EQ(field_character_source_read32_internal(&r, 0xA004F37Cu, &word), 0u);  // KSEG1 form of a global
  EXPECT_EQ(field_character_source_read32_internal(&r, 0xC004F37Cu, &word), 5u);  // KSEG2
  r.packet = scene.packet();
  // The corners now start 8 bytes before the packet and run 32 bytes, to 24 past its start. The
  // word at packet - 4 is the second half of corner 0 and may be read; the word at packet belongs
  // to corner 1 too, but the packet's exclusion comes before the permission for corners.
  r.quad_base = scene.packet() - 8;  // corners overlapping the packet's first words
  EXPECT_EQ(field_character_source_read32_internal(&r, scene.packet() - 4, &word), 0u);
  EXPECT_EQ(field_character_source_read32_internal(&r, scene.packet(), &word), 5u);
  // Starts from the reads made so far, so the loop uses up exactly what is left of the budget.
  for (uint32_t k = r.read_count; k < 64; ++k)
    ASSERT_EQ(field_character_source_read32_internal(&r, 0x800ADBFCu, &word), 0u) << k;
  EXPECT_EQ(field_character_source_read32_internal(&r, 0x800ADBFCu, &word), 5u);  // the 65th
  EXPECT_EQ(r.read_count, 64u);
  // 64 words of 4 bytes. Had the refused reads above been counted, fewer than 64 successful ones
  // would fit and the sum would be lower.
  EXPECT_EQ(r.bytes_read, 256u);
}

// The record is returned by value and outlives the image it was read from. EXPECT is used because
// ASSERT can't appear in a function that returns a value.
FieldCharacterSource eligible_source(const ActorScene& scene = ActorScene{}) {
  GuestImage image;
  const Captured c = capture(image, scene);
  EXPECT_EQ(c.result, 0u);
  return c.source;
}

// The digest lane by lane over the covered byte ranges, as the record's
// format states it.
void reference_digest(const FieldCharacterSource& s, uint32_t out[8]) {
  static const uint32_t seeds[8] = {0x811C9DC5u, 0x9E3779B9u, 0x85EBCA6Bu, 0xC2B2AE35u,
                                    0x27D4EB2Fu, 0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u};
  // Both ends are inclusive. The gaps are left out of the hash, and the widest, 412 to 443, is 32
  // bytes, the size of the digest itself. A change to the record's layout must be carried over to
  // this table.
  static const int ranges[][2] = {{0, 91},    {96, 157},  {160, 233}, {236, 249}, {252, 274}, {276, 301},
                                  {304, 321}, {324, 342}, {344, 364}, {368, 411}, {444, 445}};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
  for (uint32_t lane = 0; lane < 8; ++lane) {
    // The hash runs on from one range to the next without a reset, so skipped bytes leave no
    // trace, not even as zeros.
    uint32_t h = seeds[lane];
    for (const auto& range : ranges)
      for (int k = range[0]; k <= range[1]; ++k) {
        // The lane's offset is added in 32 bits and may pass the byte: lane 7 adds 427, so a byte
        // of 255 enters as 682. Masking it to 8 bits would change the result.
        h = h ^ (bytes[k] + 61u * lane);
        h = h * 0x01000193u;
        // Shifts are 13, 14, 15 and 16 for lanes 0 to 3 and repeat for lanes 4 to 7, which still
        // differ from those by seed and offset.
        h = h ^ (h >> (13 + lane % 4));
      }
    out[lane] = h;
  }
}

TEST(FieldCharacterAdapter, DigestIsTheEightLanesOfTheFormat) {
  const FieldCharacterSource s = eligible_source();
  uint32_t expected[8];
  reference_digest(s, expected);
  EXPECT_EQ(std::memcmp(s.digest, expected, sizeof expected), 0);
  uint8_t bytes[32];
  od_field_character_source_digest(&s, bytes);
  EXPECT_EQ(bytes[4], uint8_t(expected[1]));  // word i at bytes 4i.., little-endian
  // Byte 31 is 4 x 7 + 3, the top byte of the last word.
  EXPECT_EQ(bytes[31], uint8_t(expected[7] >> 24));
}

TEST(FieldCharacterAdapter, DigestCoversFieldsNotPadding) {
  struct Row {
    uint32_t offset;
    bool covered;
  };
  // Most offsets sit at the edge of a covered range, where a wrong bound would show: 91 is the
  // last byte of the first range and 92 the first of the gap after it.
  const Row rows[] = {{0, true},    {91, true},   {92, false}, {95, false}, {160, true},  {158, false},
                      {234, false}, {249, true},  {250, false}, {275, false}, {302, false}, {322, false},
                      {343, false}, {364, true},  {365, false}, {411, true},  {445, true},  {447, false}};
  const FieldCharacterSource base = eligible_source();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    FieldCharacterSource s = base;
    // One flipped bit, and the digest is deliberately not renewed, so a covered byte must break
    // the match and a padding byte must not.
    reinterpret_cast<uint8_t*>(&s)[row.offset] ^= 0x01;
    EXPECT_EQ(od_field_character_source_digest_matches(&s), !row.covered);
    FieldCharacterAdapterQuad quad;
    FieldCharacterCandidateBlock block;
    const uint32_t result = od_field_character_source_adapter_build(&s, &quad, &block);
    if (row.covered) {
      // The adapter checks the digest itself: a stale one gives 2 and a quad marked as not valid,
      // although quad was never initialised here.
      EXPECT_EQ(result, 2u);
      EXPECT_EQ(quad.valid, 0u);
    } else {
      EXPECT_EQ(result, 0u);
    }
  }
  uint8_t digest[32];
  // Filled with 0xFF beforehand, so the zeros expected below must have been written by the call
  // for a null source.
  std::memset(digest, 0xFF, sizeof digest);
  od_field_character_source_digest(nullptr, digest);
  for (uint8_t b : digest) EXPECT_EQ(b, 0);
  EXPECT_FALSE(od_field_character_source_digest_matches(nullptr));
}

// Re-seals a record after a test changed a covered field.
FieldCharacterSource resealed(FieldCharacterSource s) {
  // Works on the by-value copy, so the caller's record keeps its old digest. Without this step any
  // covered edit would answer 2 for the stale digest, and the check that a row is about would
  // never be reached.
  od_field_character_source_digest(&s, reinterpret_cast<uint8_t*>(s.digest));
  return s;
}

TEST(FieldCharacterAdapter, ResultsTable) {
  struct Row {
    const char* name;
    std::function<void(FieldCharacterSource&)> edit;
    uint32_t adapter, candidate;
  };
  // The two result columns differ because the candidate folds the adapter's codes: 2 and 3 come
  // out as 5, while 4, 5 and 6 come out as 7. An up vector of zero or along z fails because side =
  // z x up is then zero and gives no basis. Shift 14 is in range but contradicts a record without
  // large scale, so it is refused like 40.
  const Row rows[] = {
      {"built", {}, 0, 0},
      {"not eligible", [](FieldCharacterSource& s) { s.global_flag_set = 1; }, 3, 5},
      {"status 0x1F", [](FieldCharacterSource& s) { s.status_flags = 0x4; }, 5, 7},
      {"status 0x40", [](FieldCharacterSource& s) { s.status_flags = 0x40; }, 4, 7},
      {"status 0x180", [](FieldCharacterSource& s) { s.status_flags = 0x100; }, 6, 7},
      {"status unknown bit", [](FieldCharacterSource& s) { s.status_flags = 0x20; }, 4, 7},
      {"up vector zero", [](FieldCharacterSource& s) { s.up[1] = 0; }, 4, 7},
      {"up along z", [](FieldCharacterSource& s) { s.up[1] = 0, s.up[2] = 4096; }, 4, 7},
      {"reads above 64", [](FieldCharacterSource& s) { s.reads = 65; }, 2, 5},
      {"header", [](FieldCharacterSource& s) { s.header = 3; }, 2, 5},
      {"reserved tail word", [](FieldCharacterSource& s) { s.reserved_tail[4] = 1; }, 2, 5},
      {"scale factor", [](FieldCharacterSource& s) { s.scale_factor = 4096; }, 2, 5},
      {"scale shift past the word", [](FieldCharacterSource& s) { s.scale_shift = 40; }, 2, 5},
      {"scale shift of the other scale", [](FieldCharacterSource& s) { s.scale_shift = 14; }, 2, 5},
      {"ordering shift past the word", [](FieldCharacterSource& s) { s.ordering_shift = 32; }, 2, 5},
      {"texture page with colour mode 3", [](FieldCharacterSource& s) { s.texture_page = 0x180; }, 2, 5},
  };
  const FieldCharacterSource base = eligible_source();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FieldCharacterSource s = base;
    // The unedited row keeps the digest that the capture wrote, so it also checks that one.
    if (row.edit) {
      row.edit(s);
      s = resealed(s);
    }
    FieldCharacterAdapterQuad quad;
    FieldCharacterCandidateBlock block;
    EXPECT_EQ(od_field_character_source_adapter_build(&s, &quad, &block), row.adapter);
    // Left uninitialised on purpose of the checks below: a failed build must still write valid and
    // packet_address.
    FieldCharacterCandidate candidate;
    EXPECT_EQ(od_field_character_runtime_build_candidate(&s, &candidate), row.candidate);
    EXPECT_EQ(candidate.valid, row.candidate == 0 ? 1 : 0);
    EXPECT_EQ(candidate.packet_address, 0u);
  }
  FieldCharacterCandidate candidate;
  EXPECT_EQ(od_field_character_runtime_build_candidate(nullptr, &candidate), 1u);
  EXPECT_EQ(od_field_character_source_adapter_build(&base, nullptr, nullptr), 1u);
}

// What the console's GTE computes for the actor's corners with the
// candidate's registers: screen offset (160, 112), H 512, ZSF4 0x100.
producer_fixture::ProjectedQuad gte_oracle(const int16_t m[3][3], const int32_t t[3], const int16_t corners[4][3]) {
  producer_fixture::ScratchGte gte;
  // The corners stay in model space and the view position goes in as the translation, so the GTE
  // does the rotation, the sum and the perspective divide itself.
  gte.matrix(m, t);
  gte.screen(160, 112, 512, 0x100);
  producer_fixture::Vec3 v[4];
  for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], corners[i][2]};
  return producer_fixture::project_quad(gte, v);
}

void expect_projection(const FieldCharacterCandidate& c, const producer_fixture::ProjectedQuad& o) {
  for (int i = 0; i < 4; ++i) {
    const ProjectedPosition& p = c.block.projection.positions[i];
    // Packs x into the low half and y into the high half, the layout of the GTE's screen words.
    // The uint16_t casts keep a negative x from overwriting y.
    EXPECT_EQ(uint32_t(uint16_t(p.screen_x)) | uint32_t(uint16_t(p.screen_y)) << 16, o.screen[i]) << i;
    EXPECT_EQ(p.screen_z, o.depth[i]) << i;
    // The quad holds 16.16 fixed point. The cast to int16_t brings the sign back, so 0xFFF6
    // becomes -10 and then -655360.
    EXPECT_EQ(c.quad.vertices[i].x, int32_t(int16_t(o.screen[i] & 0xFFFF)) * 65536) << i;
    EXPECT_EQ(c.quad.vertices[i].y, int32_t(int16_t(o.screen[i] >> 16)) * 65536) << i;
  }
  EXPECT_EQ(c.block.projection.flags_first_three, o.flags_first_three);
  EXPECT_EQ(c.block.projection.flags_fourth, o.flags_fourth);
  EXPECT_EQ(c.block.projection.order_z, o.otz);
  EXPECT_EQ(c.block.ordering_index, o.otz >> 1);  // the scene's shift is 1
}

// Checks the same actor twice over: matrix and first corner against numbers worked out by hand,
// then all four corners against the GTE.
TEST(FieldCharacterAdapter, HandWorkedActorsMatchTheGte) {
  struct Row {
    const char* name;
    bool large;
    int16_t diagonal;    // of the scaled matrix: the basis (-1, 1, -1) x scale
    int32_t view0[3];    // corner 0 in view space
  };
  // side = z x up = (-4096, 0, 0), forward = side x up = (0, 0, -4096);
  // scale 4096 x 3072 >> 12 = 3072, >> 14 = 768; view = (100, -20, 2300) +
  // M x (24, 0, 24), the sum shifted right by 12.
  const Row rows[] = {
      {"scale shift 12", false, 3072, {82, -20, 2282}},
      {"large scale, shift 14", true, 768, {95, -20, 2295}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ActorScene scene;
    // The enable word and the state bit are set together, since one alone leaves the shift at 12.
    scene.large_scale = row.large ? 1 : 0;
    scene.state[0] = row.large ? 0x400 : 0;
    const FieldCharacterSource s = eligible_source(scene);
    FieldCharacterCandidate c;
    ASSERT_EQ(od_field_character_runtime_build_candidate(&s, &c), 0u);
    const int16_t d = row.diagonal;
    const int16_t expected[3][3] = {{int16_t(-d), 0, 0}, {0, d, 0}, {0, 0, int16_t(-d)}};
    EXPECT_EQ(std::memcmp(c.block.matrix, expected, sizeof expected), 0);
    EXPECT_EQ(c.block.matrix_zero, 0);
    const ProjectedPosition& p0 = c.block.projection.positions[0];
    // Corner 0 at scale 3072: -3072 x 24 = -73728, shifted right by 12 is -18, so x is 100 - 18 =
    // 82 and z is 2300 - 18 = 2282. At 768 the product is -18432, or -4.5, which rounds down to -5
    // and gives 95 and 2295. Rounding toward zero would give 96 and 2296.
    EXPECT_EQ(p0.view_x, row.view0[0]);
    EXPECT_EQ(p0.view_y, row.view0[1]);
    EXPECT_EQ(p0.view_z, row.view0[2]);

    // The scene's rotation is the identity, so this is the position (100, -20, 300) plus the
    // translation (0, 0, 2000).
    const int32_t view[3] = {100, -20, 2300};
    expect_projection(c, gte_oracle(expected, view, scene.corners));
    EXPECT_EQ(c.quad.texture_page, 0x5A);
    EXPECT_EQ(c.quad.semi_transparent, 1);
    // Comes from area_x1 of the capture request, carried through the record.
    EXPECT_EQ(c.draw_state.draw_right, 319);
  }
}

TEST(FieldCharacterAdapter, TiltedWorldMatchesTheGte) {
  // A camera pitched by 30 degrees: the quad is no longer edge-on. The view
  // position comes from the GTE's own rotate-translate of the position.
  ActorScene scene;
  // Cosine and sine of 30 degrees with 4096 as one: 0.866 x 4096 is about 3547 and 0.5 x 4096 is
  // 2048.
  const int16_t c = 3547, s = 2048;
  const int16_t r[3][3] = {{4096, 0, 0}, {0, c, int16_t(-s)}, {0, s, c}};
  std::memcpy(scene.rotation, r, sizeof r);
  const FieldCharacterSource src = eligible_source(scene);
  FieldCharacterCandidate cand;
  ASSERT_EQ(od_field_character_runtime_build_candidate(&src, &cand), 0u);

  producer_fixture::ScratchGte gte;
  gte.matrix(r, scene.translation);
  gte.vector(0, {int16_t(scene.position[0]), int16_t(scene.position[1]), int16_t(scene.position[2])});
  gte.run(producer_fixture::gte_mvmva(1, 0, 0, 0, 0));  // RT x V0 + TR
  // By hand, y is (-20 x 3547 - 300 x 2048) >> 12 = -168 and z is ((-20 x 2048 + 300 x 3547) >>
  // 12) + 2000 = 2249, while x stays 100.
  const int32_t view[3] = {int32_t(gte.get("MAC1")), int32_t(gte.get("MAC2")), int32_t(gte.get("MAC3"))};
  // The oracle takes the candidate's own matrix, so this comparison covers the view position and
  // the projection but not the matrix, of which the last line checks one element.
  const producer_fixture::ProjectedQuad o = gte_oracle(cand.block.matrix, view, scene.corners);
  // The high half is screen y. Corners 0 and 2 differ in z alone, so equal values would mean that
  // the quad is still seen as a line.
  EXPECT_NE(o.screen[0] >> 16, o.screen[2] >> 16);  // not edge-on
  expect_projection(cand, o);
  // The basis column (-4096, 0, 0) stays on x under this rotation.
  EXPECT_EQ(cand.block.matrix[0][0], -3072);
}

TEST(FieldCharacterAdapter, NegativeScaleRoundsDown) {
  // -1 x 3072 >> 12 is -1 (toward negative infinity; truncation would give
  // 0), so column x of the basis, -4096, becomes 1.
  ActorScene scene;
  scene.scale[0] = -1;
  const FieldCharacterSource s = eligible_source(scene);
  FieldCharacterCandidate c;
  ASSERT_EQ(od_field_character_runtime_build_candidate(&s, &c), 0u);
  // -4096 x -1 is 4096, and shifted right by 12 that is 1. A scale truncated to 0 would make the
  // whole column vanish.
  EXPECT_EQ(c.block.matrix[0][0], 1);
  // Confirms that the host compiler shifts negative numbers arithmetically, which C++ before C++20
  // left to the implementation and which the expected values here rely on.
  EXPECT_EQ(-5 >> 2, -2);
}

// An input that builds without edits, so a row that changes one field knows what caused its
// failure.
FieldCharacterAdapterInput adapter_input() {
  FieldCharacterAdapterInput in{};
  const int16_t xy[4][2] = {{10, 20}, {30, 20}, {10, 40}, {30, 40}};
  // Bit 0 of i picks the right column and bit 1 the lower row, for texels as for positions: corner
  // 3 gets u 15 and v 239.
  for (int i = 0; i < 4; ++i) in.vertices[i] = {xy[i][0], xy[i][1], uint8_t(15 * (i & 1)), uint8_t(224 + 15 * (i >> 1))};
  in.color_rg = 0x8080;
  in.color_b = 0x80;
  in.texture_page = 0x5A;
  in.clut_x = 256;
  in.clut_y = 243;
  in.area_x1 = 319;
  in.area_y1 = 239;
  in.semi_transparent = 1;
  return in;
}

// Input edits must be caught when the quad is built. Quad edits are made after a successful build,
// so the primitive builder has to find them by its own checks.
TEST(FieldCharacterAdapter, QuadAndPrimitiveBuild) {
  struct Row {
    const char* name;
    std::function<void(FieldCharacterAdapterInput&)> input;
    std::function<void(FieldCharacterAdapterQuad&)> quad;
    uint32_t adapter, primitive;
  };
  // Several values lie one step past a limit: area_x0 320 against area_x1 319, offset -1025, texel
  // 256. CLUT x 1000 is within VRAM but not a multiple of 16, the step in which the console's CLUT
  // word places a palette. Adding 0x8000 to a 16.16 position is half a pixel, and the primitive
  // takes whole pixels only.
  const Row rows[] = {
      {"built", {}, {}, 0, 0},
      {"CLUT x 1000", [](FieldCharacterAdapterInput& i) { i.clut_x = 1000; }, {}, 2, 2},
      {"texture page 0x180", [](FieldCharacterAdapterInput& i) { i.texture_page = 0x180; }, {}, 2, 2},
      {"page 512", [](FieldCharacterAdapterInput& i) { i.texture_page = 512; }, {}, 2, 2},
      {"CLUT y 512", [](FieldCharacterAdapterInput& i) { i.clut_y = 512; }, {}, 2, 2},
      {"area reversed", [](FieldCharacterAdapterInput& i) { i.area_x0 = 320; }, {}, 2, 2},
      {"offset -1025", [](FieldCharacterAdapterInput& i) { i.offset_y = -1025; }, {}, 2, 2},
      {"dither 2", [](FieldCharacterAdapterInput& i) { i.dither = 2; }, {}, 2, 2},
      {"vertex at x 10.5", {}, [](FieldCharacterAdapterQuad& q) { q.vertices[0].x += 0x8000; }, 0, 2},
      {"texel u 256", {}, [](FieldCharacterAdapterQuad& q) { q.vertices[1].u = 256 << 16; }, 0, 2},
      {"texel v negative", {}, [](FieldCharacterAdapterQuad& q) { q.vertices[2].v = -(1 << 16); }, 0, 2},
      {"colour differs", {}, [](FieldCharacterAdapterQuad& q) { q.vertices[3].color_b = 0x7F; }, 0, 2},
      {"page x not the page's", {}, [](FieldCharacterAdapterQuad& q) { q.page_x = 3; }, 0, 2},
      {"blend mode not the page's", {}, [](FieldCharacterAdapterQuad& q) { q.blend_mode = 1; }, 0, 2},
      {"not valid", {}, [](FieldCharacterAdapterQuad& q) { q.valid = 0; }, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FieldCharacterAdapterInput in = adapter_input();
    if (row.input) row.input(in);
    FieldCharacterAdapterQuad quad;
    ASSERT_EQ(od_field_character_adapter_build(&in, &quad), row.adapter);
    if (row.quad) row.quad(quad);
    RenderPrimitive prim;
    // A quad whose build failed is passed on regardless, and the primitive builder must refuse it
    // with 2.
    const uint32_t expected_primitive = row.adapter ? 2 : row.primitive;
    EXPECT_EQ(od_field_character_adapter_build_primitive(&quad, &prim), expected_primitive);
    // prim is not initialised here, so a refused build has to set the count to 0 itself.
    if (expected_primitive) EXPECT_EQ(prim.triangle_count, 0);
  }
  FieldCharacterAdapterQuad quad;
  const FieldCharacterAdapterInput in = adapter_input();
  ASSERT_EQ(od_field_character_adapter_build(&in, &quad), 0u);
  EXPECT_EQ(quad.vertices[3].x, 30 << 16);
  EXPECT_EQ(quad.vertices[3].v, 239 << 16);
  // 0x5A splits into page x 0xA in bits 0 to 3, page y 1 in bit 4, blend mode 2 in bits 5 and 6
  // and colour mode 0 in bits 7 and 8.
  EXPECT_EQ(quad.page_x, 0xA);
  EXPECT_EQ(quad.page_y, 1);
  EXPECT_EQ(quad.blend_mode, 2);
  EXPECT_EQ(quad.color_mode, 0);
  RenderPrimitive prim;
  ASSERT_EQ(od_field_character_adapter_build_primitive(&quad, &prim), 0u);
  EXPECT_EQ(prim.triangle_count, 2);
  EXPECT_EQ(prim.material.texture_page, 0x5A);
  EXPECT_EQ(prim.material.semi_transparency_mode, 2u);
  EXPECT_EQ(prim.material.textured, 1);
  EXPECT_EQ(prim.triangles[1].vertices[2].x, 30 << 16);  // corner 3
  EXPECT_EQ(prim.triangles[1].vertices[2].v, 239 << 16);
  // A null argument answers 1, apart from the 2 given for contents that don't hold up.
  EXPECT_EQ(od_field_character_adapter_build(nullptr, &quad), 1u);
  EXPECT_EQ(od_field_character_adapter_build_primitive(nullptr, &prim), 1u);
}

}  // namespace
