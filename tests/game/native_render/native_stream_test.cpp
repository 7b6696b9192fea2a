// The native stream over draws decoded from GP0 packets by the GPU's own
// decoders: staging, activation, reservation and consumption, the miss
// resolver, saturation, and the diagnostics and snapshot records.
#include "game/native_render/bridge/native_stream.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "decoded_draws.h"

namespace {

using VisualId = GuestRenderNativeStreamVisualId;

// Plain distinct command ids. They double as map keys in the stream, so two tests may reuse them
// only because the fixture resets the stream in between.
constexpr uint64_t kA = 0x1000, kB = 0x2000, kC = 0x3000;

using decoded_draws::triangle;

// Builds the key a reservation is looked up by. Opcode 0x20 is the flat untextured triangle, whose
// packet is one colour word and three vertex words, hence a word count of 4. Tests that reserve
// quads or segments pass through here too, so the opcode in the command does not have to agree
// with the draw.
GuestRenderNativeStreamCommand command(uint64_t id) {
  GuestRenderNativeStreamCommand c{};
  c.command_id = id;
  c.gp0_source_kind = 2;
  c.opcode = 0x20;
  c.word_count = 4;
  return c;
}

// Takes a fresh snapshot on every call but writes it to one static object. A reference kept from
// an earlier call therefore shows the values of the latest call, so read everything needed from it
// before calling again.
NativeStreamSnapshot& snapshot() {
  static NativeStreamSnapshot s;
  // Only status 2 is an error here. Other statuses still fill the record, as with a saturated
  // stream, where the snapshot returns 8 and its counts remain readable.
  EXPECT_NE(guest_render_native_stream_snapshot(&s), 2u);
  return s;
}

// The stream is process-wide state behind free functions, so the fixture holds none of it, only
// the results of the last reservation. Isolation between tests comes from the seam's reset.
struct Stream : ::testing::Test {
  GpuSemanticDraw out{};
  // Filled by reserve() and handed back to the consume call, which needs the visual the entry was
  // found under. Two reservations may share it when both entries belong to the same visual, since
  // the second call overwrites the first.
  VisualId visual{};

  void SetUp() override {
    // The reset comes before the enable so that the stream is switched on in its fresh state.
    // Tests that loop over several configurations repeat this same pair of calls.
    guest_render_native_stream_seam_reset();
    guest_render_native_stream_set_enabled(true);
  }
  void TearDown() override { guest_render_native_stream_seam_reset(); }

  // Reserves the entry for one command against the guest's draw and leaves the result in visual
  // and out. The tests expect 0 for a reservation, 6 when no free active entry matches, 2 for
  // token 0 or an ambiguous match, 1 when the stream is disabled and 8 once a counter is
  // saturated.
  uint32_t reserve(uint64_t token, uint64_t id, const GpuSemanticDraw& guest) {
    const GuestRenderNativeStreamCommand c = command(id);
    return guest_render_native_stream_reserve_exact(token, &c, &guest, &visual, &out);
  }
};

// One broken rule each, over a valid flat triangle.
const struct BrokenRule {
  // Printed with a failed expectation, because the loops over the table would otherwise not tell
  // which row failed.
  const char* name;
  // Changes a copy of a valid draw in place. A row that needs a second field to stay consistent
  // sets it too, so that the named rule is the one broken: depth 3 also goes into bits 7 and 8 of
  // the page word, and column 340 also sets the subclass flag. Likewise -16 stays on the 16 grid
  // and fails by its sign, and 0x100 has a zero low byte, which a check of that byte alone would
  // let through.
  void (*spoil)(GpuSemanticDraw&);
} kBrokenRules[] = {
    {"fractional x", [](GpuSemanticDraw& d) { d.triangles[0].v[1].x += 1; }},
    {"flat with two colours", [](GpuSemanticDraw& d) { d.triangles[0].v[2].r ^= 1; }},
    {"triangle index", [](GpuSemanticDraw& d) { d.triangles[0].index = 1; }},
    {"page word against page x", [](GpuSemanticDraw& d) { d.page_x = 3; }},
    {"CLUT x off the 16 grid", [](GpuSemanticDraw& d) { d.clut_x = 8; }},
    {"raw texture untextured", [](GpuSemanticDraw& d) { d.raw_texture = 1; }},
    {"subclass index without subclass", [](GpuSemanticDraw& d) { d.field_wave_column = 4; }},
    {"payload without projective flag", [](GpuSemanticDraw& d) { d.triangles[0].v[0].projective_payload[0] = 1; }},
    {"projective flag above 1", [](GpuSemanticDraw& d) { d.triangles[0].v[2].projective = 2; }},
    {"drawing area past VRAM", [](GpuSemanticDraw& d) { d.draw_bottom = 512; }},
    {"texture window field", [](GpuSemanticDraw& d) { d.window_offset_y = 32; }},
    {"mask flag above 1", [](GpuSemanticDraw& d) { d.check_mask = 2; }},
    {"a segment in a polygon", [](GpuSemanticDraw& d) { d.line_count = 1; }},
    {"unknown kind", [](GpuSemanticDraw& d) { d.kind = 2; }},
    {"CLUT x past the last column", [](GpuSemanticDraw& d) { d.clut_x = 1024; }},
    {"CLUT y negative", [](GpuSemanticDraw& d) { d.clut_y = -1; }},
    {"offset below -1024", [](GpuSemanticDraw& d) { d.offset_x = -1025; }},
    {"offset above 1023", [](GpuSemanticDraw& d) { d.offset_y = 1024; }},
    {"drawing area right of its left edge", [](GpuSemanticDraw& d) { d.draw_left = 10, d.draw_right = 5; }},
    {"subclass index at 340", [](GpuSemanticDraw& d) { d.field_wave = 1, d.field_wave_column = 340; }},
    {"projective flag in a classified draw",
     [](GpuSemanticDraw& d) { d.classification = 1, d.triangles[0].v[1].projective = 1; }},
    {"triangle count in the header", [](GpuSemanticDraw& d) { d.triangles[0].count = 2; }},
    {"depth 3 in the page word", [](GpuSemanticDraw& d) { d.texpage |= 3 << 7, d.depth = 3; }},
    {"blend mode against the page word", [](GpuSemanticDraw& d) { d.semi_mode = 1; }},
    {"shaded flag above 1", [](GpuSemanticDraw& d) { d.gouraud = 2; }},
    {"shaded flag in a high byte", [](GpuSemanticDraw& d) { d.gouraud = 0x100; }},
    {"CLUT x negative on the 16 grid", [](GpuSemanticDraw& d) { d.clut_x = -16; }},
    {"classification above 2", [](GpuSemanticDraw& d) { d.classification = 3; }},
    {"subclass flag above 1", [](GpuSemanticDraw& d) { d.field_wave = 2; }},
};

TEST(NativeStreamRules, DecodedDrawsAreValidAndBrokenOnesAreNot) {
  // Every case below starts from this draw, so it has to be valid itself; otherwise the broken
  // rows would be refused for a reason that is not theirs.
  GpuSemanticDraw d = triangle(0);
  EXPECT_TRUE(guest_render_native_stream_draw_valid(&d));
  for (const BrokenRule& c : kBrokenRules) {
    // A new copy for each row keeps one row's damage from hiding whether the next rule is checked.
    GpuSemanticDraw spoilt = d;
    c.spoil(spoilt);
    EXPECT_FALSE(guest_render_native_stream_draw_valid(&spoilt)) << c.name;
  }
  // Every limit's last allowed value passes.
  const BrokenRule edges[] = {
      {"CLUT at its last column and row", [](GpuSemanticDraw& d) { d.clut_x = 1008, d.clut_y = 511; }},
      {"offsets at both ends", [](GpuSemanticDraw& d) { d.offset_x = -1024, d.offset_y = 1023; }},
      {"texture window fields at 31",
       [](GpuSemanticDraw& d) { d.window_mask_x = d.window_mask_y = d.window_offset_x = d.window_offset_y = 31; }},
      {"a one-pixel drawing area in the last corner",
       [](GpuSemanticDraw& d) { d.draw_left = d.draw_right = 1023, d.draw_top = d.draw_bottom = 511; }},
      {"projective vertex with its payload",
       [](GpuSemanticDraw& d) { d.triangles[0].v[2].projective = 1, d.triangles[0].v[2].projective_payload[1] = 7; }},
      {"dither and both mask flags", [](GpuSemanticDraw& d) { d.dither = d.set_mask = d.check_mask = 1; }},
      {"subclass index 339", [](GpuSemanticDraw& d) { d.field_wave = 1, d.field_wave_column = 339; }},
      {"classification 2", [](GpuSemanticDraw& d) { d.classification = 2; }},
      {"shaded with three colours",
       [](GpuSemanticDraw& d) { d.gouraud = 1, d.triangles[0].v[1].g = 1, d.triangles[0].v[2].b = 2; }},
      {"page word with its own fields",
       [](GpuSemanticDraw& d) { d.texpage = 0xF | 1 << 4 | 3 << 5 | 2 << 7, d.page_x = 15, d.page_y = 1,
                                d.semi_mode = 3, d.depth = 2; }},
  };
  // The same row type serves the opposite purpose here: these functions move fields to a limit and
  // the draw must stay valid. Together with the broken rows they pin a limit from both sides, for
  // example subclass index 339 here against 340 there, and offset 1023 against 1024.
  for (const BrokenRule& c : edges) {
    GpuSemanticDraw edge = d;
    c.spoil(edge);
    EXPECT_TRUE(guest_render_native_stream_draw_valid(&edge)) << c.name;
  }
  // Segments: each one's two ends carry one colour unless it is shaded.
  GpuNativeEnvironment env{};
  // The drawing area's right and bottom edges are inclusive, so 1023 and 511 cover the whole 1024
  // by 512 VRAM. Left, top and the offsets stay zero from the initialiser.
  env.draw_right = 1023;
  env.draw_bottom = 511;
  // A flat polyline packet: opcode 0x48 with its colour, three vertices, then the 0x55555555
  // terminator. Three vertices give two segments, (0,0) to (30,9) and (30,9) to (4,20), which is
  // what makes lines[1] below a used segment.
  const uint32_t words[] = {0x48112233u, decoded_draws::vertex(0, 0), decoded_draws::vertex(30, 9),
                            decoded_draws::vertex(4, 20), 0x55555555u};
  GpuSemanticDraw line{};
  ASSERT_EQ(gpu_native_line_semantic_from_gp0(words, 5, &env, &line), 1);
  EXPECT_TRUE(guest_render_native_stream_draw_valid(&line));
  GpuSemanticDraw changed = line;
  // One end of the second segment gets another colour while the draw is still marked flat.
  // Changing segment 1 rather than 0 shows that the rule is applied beyond the first segment.
  changed.lines[1].v[1].r ^= 4;
  EXPECT_FALSE(guest_render_native_stream_draw_valid(&changed));
  // The colours are left as they are and only the shaded flag changes, so the same two-coloured
  // segment becomes valid.
  changed.gouraud = 1;
  EXPECT_TRUE(guest_render_native_stream_draw_valid(&changed));
  changed = line;
  // Vertex coordinates carry a fraction below the pixel, so adding 1 gives a fractional y. This is
  // the segment counterpart of the fractional x row in the table.
  changed.lines[1].v[0].y += 1;
  EXPECT_FALSE(guest_render_native_stream_draw_valid(&changed));
  changed = line;
  // The flag alone makes the draw invalid: segments cannot be textured.
  changed.textured = 1;
  EXPECT_FALSE(guest_render_native_stream_draw_valid(&changed));
}

TEST_F(Stream, RestagingReplacesAndAConsumedDrawReachesTheObserver) {
  // Static so that the observer, a lambda without captures that converts to a plain function
  // pointer, can reach it. It outlives the test, which is why it is cleared before use when tests
  // are repeated in one process.
  static std::vector<uint64_t> observed;
  observed.clear();
  guest_render_native_stream_set_material_observer([](uint64_t id, const GpuSemanticDraw*) { observed.push_back(id); });
  const GpuSemanticDraw guest = triangle(0), replacement = triangle(0, 0x00112233);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &guest), 0u);
  // Same visual and same command as the call before, so this overwrites that entry and returns 0.
  // The count of 1 below shows that no second entry was added.
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &replacement), 0u);
  EXPECT_EQ(snapshot().staged_count, 1u);
  EXPECT_FALSE(guest_render_native_stream_has_exact(VisualId{1, 0}, kA));  // not active yet
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  EXPECT_TRUE(guest_render_native_stream_has_active_bindings());
  // The replacement differs in colour only, which a flat guest draw compares.
  EXPECT_EQ(reserve(7, kA, guest), 6u);
  // The refused attempt above used the same token and left nothing behind, so the token can be
  // used again at once.
  ASSERT_EQ(reserve(7, kA, replacement), 0u);
  // The whole structure is compared, padding included, because the stream promises the staged
  // bytes and not merely equal fields.
  EXPECT_EQ(memcmp(&out, &replacement, sizeof out), 0);
  EXPECT_EQ(visual.scene_id, 1u);
  GpuSemanticDraw consumed;
  // Consumption names the reservation in full: token, command, visual and the draw as reserved. It
  // removes the entry, calls the observer and records the draw in the consumed ring, and the
  // checks below look at each of these effects.
  ASSERT_EQ(guest_render_native_stream_consume_reserved(7, &kA, &visual, &out, &consumed), 0u);
  EXPECT_EQ(observed, std::vector<uint64_t>{kA});
  EXPECT_EQ(snapshot().staged_count, 0u);
  EXPECT_EQ(snapshot().total_consumed, 1u);
  EXPECT_TRUE(guest_render_native_stream_last_consumed(&visual, kA, &consumed));
  // Diagnostic kind 0 counts consumed draws.
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), 1u);
}

// The stream keeps a draw without the unused span after its last triangle or
// segment when that span is zero, and without its vertices' bytes past their
// first 32 and its triangles' headers when those are zero and follow from
// the counts too: every draw, with and without stray bytes in any of them,
// comes back byte for byte from reservation, consumption and the consumed
// ring, and an expected draw that differs only there is refused.
struct KeptDraws : Stream {
  // Kept as a member function so that the test can run it once per chunk size. A fatal assertion
  // inside returns from this function only, and the caller then goes on with its next size.
  void every_draw_comes_back_byte_for_byte();
};

void KeptDraws::every_draw_comes_back_byte_for_byte() {
  GpuNativeEnvironment env{};
  env.draw_right = 1023;
  env.draw_bottom = 511;
  // Opcode 0x28 is a flat quad of four vertices. It decodes to two triangles, so it fills both
  // triangle slots and stores six vertices, with the shared edge held twice.
  const uint32_t quad_words[] = {0x28204060u, decoded_draws::vertex(0, 0), decoded_draws::vertex(16, 0),
                                 decoded_draws::vertex(0, 16), decoded_draws::vertex(16, 16)};
  GpuSemanticDraw quad{};
  ASSERT_EQ(gpu_native_semantic_from_gp0(quad_words, 5, &env, &quad), 1);
  // Opcode 0x40 is a single flat line: one colour word and two vertices, without a terminator.
  const uint32_t line_words[] = {0x40112233u, decoded_draws::vertex(0, 0), decoded_draws::vertex(30, 9)};
  GpuSemanticDraw line{};
  ASSERT_EQ(gpu_native_line_semantic_from_gp0(line_words, 3, &env, &line), 1);
  const uint32_t polyline_words[] = {0x48112233u, decoded_draws::vertex(0, 0), decoded_draws::vertex(30, 9),
                                     decoded_draws::vertex(4, 20), 0x55555555u};
  GpuSemanticDraw polyline{};
  ASSERT_EQ(gpu_native_line_semantic_from_gp0(polyline_words, 5, &env, &polyline), 1);
  // The cases below write after the second segment, so the decoder must really have produced two.
  ASSERT_EQ(polyline.line_count, 2);
  // Takes the draw by value and returns the changed copy, so the shared quad, line and polyline
  // above stay clean for the other cases. The offset counts bytes from the start of
  // GpuSemanticDraw and can hit padding as well as fields.
  auto poke = [](GpuSemanticDraw d, size_t at, uint8_t value) {
    reinterpret_cast<uint8_t*>(&d)[at] = value;
    return d;
  };
  GpuSemanticDraw tagged = triangle(3);
  // These fields lie after the primitives, behind the span that may be left out. Nonzero values
  // here show that the tail is kept even when everything between it and the last primitive is
  // zero.
  tagged.interpolation_scene = 9, tagged.interpolation_id = 7, tagged.interpolation_identity_set = 1;
  tagged.guest_source = -1;
  struct Case {
    std::string name;
    GpuSemanticDraw draw;
  };
  // The cases differ in which part of the layout holds a byte that the compact form would lose. A
  // single triangle leaves the second triangle and all segments unused, a quad leaves only the
  // segments, and a line leaves the later segments. The header cases hit a used triangle whose
  // header no longer follows from the counts.
  std::vector<Case> cases = {
      {"triangle", triangle(0)},
      {"quad", quad},
      {"line", line},
      {"two segments", polyline},
      {"tail fields", tagged},
      {"stray byte in the unused triangle", poke(triangle(1), offsetof(GpuSemanticDraw, triangles[1]) + 9, 0x5A)},
      {"stray byte in the segments", poke(triangle(2), offsetof(GpuSemanticDraw, lines) + 3, 1)},
      {"stray byte before the tail", poke(quad, offsetof(GpuSemanticDraw, interpolation_scene) - 1, 0x80)},
      {"stray byte after the last segment", poke(line, offsetof(GpuSemanticDraw, lines[1]) + 4, 2)},
      {"stray byte after the second segment", poke(polyline, offsetof(GpuSemanticDraw, interpolation_scene) - 2, 4)},
      {"stray byte in a triangle's header", poke(triangle(6), offsetof(GpuSemanticDraw, triangles[0]) + 2, 0x11)},
      {"stray byte in the second triangle's header", poke(quad, offsetof(GpuSemanticDraw, triangles[1]) + 3, 0x22)},
  };
  // A stray byte at either end of each vertex's bytes past its first 32.
  const struct Shape {
    const char* name;
    GpuSemanticDraw draw;
    // Describes where a shape's vertices lie: how many there are, how many each primitive holds,
    // where the primitive array starts, its stride, and where the vertices begin inside one
    // primitive. The last is 0 for segments because their vertices come first, while a triangle
    // has a header before them.
    size_t vertices, per_primitive, primitives_at, primitive_size, vertex_at;
  } shapes[] = {
      {"triangle", triangle(4), 3, 3, offsetof(GpuSemanticDraw, triangles), sizeof(GpuSemanticTriangle),
       offsetof(GpuSemanticTriangle, v)},
      {"quad", quad, 6, 3, offsetof(GpuSemanticDraw, triangles), sizeof(GpuSemanticTriangle),
       offsetof(GpuSemanticTriangle, v)},
      {"line", line, 2, 2, offsetof(GpuSemanticDraw, lines), sizeof(GpuSemanticLine), 0},
      {"two segments", polyline, 4, 2, offsetof(GpuSemanticDraw, lines), sizeof(GpuSemanticLine), 0},
  };
  std::vector<size_t> vertex_rests;  // offsets in the triangle's draw, for the expected draws below
  for (const Shape& shape : shapes)
    for (size_t j = 0; j < shape.vertices; ++j)
      for (const size_t within : {size_t(32), sizeof(GpuSemanticVertex) - 1}) {
        // Division picks the primitive and the remainder picks the vertex in it. For the quad's j
        // = 4, 4 / 3 = 1 and 4 % 3 = 1, so the offset leads to vertex 1 of the second triangle;
        // for the polyline's j = 3 it is end 1 of segment 1. The value of within then selects byte
        // 32 or the vertex's last byte.
        const size_t at = shape.primitives_at + j / shape.per_primitive * shape.primitive_size + shape.vertex_at +
                          j % shape.per_primitive * sizeof(GpuSemanticVertex) + within;
        // The byte written is 0x41 + j, which is nonzero and different for each vertex, so a
        // vertex restored in another one's place would not compare equal.
        cases.push_back({std::string("stray byte past the first 32 of vertex ") + std::to_string(j) + " of the " +
                             shape.name + " at " + std::to_string(within),
                         poke(shape.draw, at, uint8_t(0x41 + j))});
        // Collects the six offsets of the plain triangle, two for each of its three vertices. The
        // quad is a polygon too, so the vertex count is needed to leave it out.
        if (shape.draw.kind == GPU_SEMANTIC_POLYGON && shape.vertices == 3) vertex_rests.push_back(at);
      }
  // Every out draw starts dirty, so that a byte left unwritten shows.
  auto dirty = [](GpuSemanticDraw& d) { memset(&d, 0xA5, sizeof d); };
  // Both are raised before use, so the first case runs with 0x10001 and token 2, and token 0,
  // which a reservation refuses, does not occur. The id serves as scene id and as command id,
  // which gives every case a visual and a command of its own.
  uint64_t id = 0x10000, token = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Staging refuses an invalid draw with 2, so validity is checked first to show that stray
    // bytes outside the ruled fields do not make a draw invalid.
    ASSERT_TRUE(guest_render_native_stream_draw_valid(&c.draw));
    ++id, ++token;
    ASSERT_EQ(guest_render_native_stream_stage_exact(id, 0, id, &c.draw), 0u);
    ASSERT_EQ(guest_render_native_stream_activate_visual(id, 0), 0u);
    dirty(out);
    ASSERT_EQ(reserve(token, id, c.draw), 0u);
    EXPECT_EQ(memcmp(&out, &c.draw, sizeof out), 0);
    // The expected draw passed to consumption is a copy of what the reservation returned, not the
    // case's own draw, as a real caller would hold it.
    const GpuSemanticDraw reserved = out;
    GpuSemanticDraw consumed;
    dirty(consumed);
    ASSERT_EQ(guest_render_native_stream_consume_reserved(token, &id, &visual, &reserved, &consumed), 0u);
    EXPECT_EQ(memcmp(&consumed, &c.draw, sizeof consumed), 0);
    // The ring is a third place the bytes pass through, after the reservation's out draw and the
    // consumed one, and it is read back by visual and command.
    GpuSemanticDraw ring;
    dirty(ring);
    ASSERT_TRUE(guest_render_native_stream_last_consumed(&visual, id, &ring));
    EXPECT_EQ(memcmp(&ring, &c.draw, sizeof ring), 0);
    // The draw as rasterized replaces the ring's, stray bytes and all.
    const GpuSemanticDraw rasterized = poke(c.draw, offsetof(GpuSemanticDraw, triangles[1]) + 2, 0x33);
    guest_render_native_stream_note_rasterized(&visual, id, &rasterized);
    dirty(ring);
    ASSERT_TRUE(guest_render_native_stream_last_consumed(&visual, id, &ring));
    EXPECT_EQ(memcmp(&ring, &rasterized, sizeof ring), 0);
  }

  // An expected draw differing from the reserved one only in the span the
  // stream leaves out is not the reserved draw.
  ++id, ++token;
  // One clean reservation serves the whole loop below and the final consumption, because a refused
  // consumption leaves the entry reserved.
  const GpuSemanticDraw clean = triangle(5);
  ASSERT_EQ(guest_render_native_stream_stage_exact(id, 0, id, &clean), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(id, 0), 0u);
  ASSERT_EQ(reserve(token, id, clean), 0u);
  // One offset for each kind of omission: the start of the unused second triangle, a byte among
  // the unused segments, the last byte before the tail, and a byte in the used triangle's header.
  // The vertex offsets gathered above are added next; they fit because this draw is a single
  // triangle too.
  std::vector<size_t> left_out = {offsetof(GpuSemanticDraw, triangles[1]), offsetof(GpuSemanticDraw, lines[1]) + 100,
                                  offsetof(GpuSemanticDraw, interpolation_scene) - 1,
                                  offsetof(GpuSemanticDraw, triangles[0]) + 3};
  left_out.insert(left_out.end(), vertex_rests.begin(), vertex_rests.end());
  for (const size_t at : left_out) {
    // The entry was stored without these bytes, so a comparison limited to the stored ones would
    // accept this draw. The status 2 shows that omitted bytes are compared as the values they
    // stand for.
    const GpuSemanticDraw expected = poke(clean, at, 1);
    GpuSemanticDraw consumed{};
    EXPECT_EQ(guest_render_native_stream_consume_reserved(token, &id, &visual, &expected, &consumed), 2u) << at;
  }
  // The out draw may be the expected draw itself.
  GpuSemanticDraw same = clean;
  // This succeeds only because none of the refusals in the loop dropped the reservation.
  EXPECT_EQ(guest_render_native_stream_consume_reserved(token, &id, &visual, &same, &same), 0u);
  EXPECT_EQ(memcmp(&same, &clean, sizeof same), 0);
}

TEST_F(KeptDraws, EveryDrawComesBackByteForByte) {
  // The kept draws move 32 bytes at a time on hosts with AVX2, else 16;
  // every road this host has is run.
  for (const uint32_t bytes : {32u, 16u}) {
    SCOPED_TRACE(std::to_string(bytes) + "-byte chunks");
    // The seam answers false for a size this host cannot run, and that size is skipped without a
    // failure.
    if (!guest_render_native_stream_seam_set_chunk_bytes(bytes)) continue;
    // The function starts again from the same ids and tokens, so the previous size's visuals,
    // active commands and ring records must be gone first.
    guest_render_native_stream_seam_reset();
    guest_render_native_stream_set_enabled(true);
    every_draw_comes_back_byte_for_byte();
  }
  // The chunk size is set for the process, so the host's own size is put back for the tests that
  // follow.
  guest_render_native_stream_seam_set_chunk_bytes(guest_render_native_stream_seam_host_chunk_bytes());
}

// A guest draw that breaks a rule the staged draw keeps is refused as
// invalid, whatever the staged draw holds; one that differs only in fields
// the rules and the match do not read still matches.
struct RuleFields : Stream {
  // Takes the staged draw as a parameter because the stream stores draws in more than one form,
  // and the verdict on the guest's draw must not depend on the form.
  void a_guest_draw_is_judged_by_the_rules(const GpuSemanticDraw& staged);
};

void RuleFields::a_guest_draw_is_judged_by_the_rules(const GpuSemanticDraw& staged) {
  uint64_t id = 0x10000, token = 1;
  // A fatal assertion in here leaves only the lambda, after which the reservation that follows
  // reports its own failure. The parameter hides the command() helper inside the lambda; outside
  // it, the name means the helper again.
  auto stage = [&](uint64_t command) {
    ASSERT_EQ(guest_render_native_stream_stage_exact(command, 0, command, &staged), 0u);
    ASSERT_EQ(guest_render_native_stream_activate_visual(command, 0), 0u);
  };
  for (const BrokenRule& c : kBrokenRules) {
    SCOPED_TRACE(c.name);
    // A new command for each row, since a refused guest draw leaves its entry staged and that
    // entry would otherwise meet the next row.
    stage(++id);
    GpuSemanticDraw guest = staged;
    c.spoil(guest);
    const GuestRenderNativeStreamCommand cmd = command(id);
    VisualId matched{};
    // Matching and reserving are separate entry points and must agree, so both are tried with the
    // same broken draw.
    EXPECT_FALSE(guest_render_native_stream_match_exact(&cmd, &guest, &matched));
    // A broken guest draw is a miss, status 6, not the argument error 2 that staging the same draw
    // gives.
    EXPECT_EQ(reserve(++token, id, guest), 6u);
    GuestRenderNativeStreamReserveDiagnostic d;
    guest_render_native_stream_reserve_diagnostic(&d);
    // Compared for equality and not by bit: the rules are judged before the fields are compared,
    // so no flag for a single differing field may appear, even where the spoilt field also differs
    // from the staged one.
    EXPECT_EQ(d.miss_flags, uint64_t(GUEST_RENDER_MISS_MISMATCH | GUEST_RENDER_MISMATCH_GUEST_INVALID));
    EXPECT_EQ(d.matching_candidates, 0u);
  }
  const struct Unread {
    const char* name;
    // Changes the guest's draw in a place where it stays valid and still matches the staged one.
    void (*change)(GpuSemanticDraw&);
  } unread[] = {
      {"native tag", [](GpuSemanticDraw& d) { d.native_tag = 5; }},
      {"padding after the offsets",
       [](GpuSemanticDraw& d) {
         // Stops the build if the layout closes up and this byte would no longer lie before depth,
         // where writing it would change a field that is read.
         static_assert(offsetof(GpuSemanticDraw, offset_y) + 2 < offsetof(GpuSemanticDraw, depth));
         reinterpret_cast<uint8_t*>(&d)[offsetof(GpuSemanticDraw, offset_y) + 2] = 0x7F;
       }},
      {"vertex view position", [](GpuSemanticDraw& d) { d.triangles[0].v[1].view_z = 300; }},
      {"vertex corner identity", [](GpuSemanticDraw& d) { d.triangles[0].v[2].corner_id = 9; }},
      {"interpolation tail", [](GpuSemanticDraw& d) { d.interpolation_id = 3; }},
      {"drawing area", [](GpuSemanticDraw& d) { d.draw_right = 640; }},  // read by the rules, not by the match
  };
  for (const Unread& c : unread) {
    SCOPED_TRACE(c.name);
    stage(++id);
    GpuSemanticDraw guest = staged;
    c.change(guest);
    ASSERT_EQ(reserve(++token, id, guest), 0u);
    // The out draw is the staged one, not the guest's. The guest's changed field, such as its
    // native tag 5, therefore does not show up in it.
    EXPECT_EQ(memcmp(&out, &staged, sizeof out), 0);
  }
}

TEST_F(RuleFields, AGuestDrawIsJudgedByTheRulesNotByTheStagedDraw) {
  // The staged draw kept compact, and kept as its prefix (a vertex's rest
  // is not zero).
  GpuSemanticDraw prefix_kept = triangle(0);
  // The view position lies among the vertex's bytes past its first 32, so a nonzero value there
  // rules out the compact form.
  prefix_kept.triangles[0].v[0].view_y = 7;
  const GpuSemanticDraw staged[] = {triangle(0), prefix_kept};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k ? "kept as its prefix" : "kept compact");
    // Both passes count their ids from 0x10000, so without the reset the second would meet the
    // entries and active visuals of the first.
    guest_render_native_stream_seam_reset();
    guest_render_native_stream_set_enabled(true);
    a_guest_draw_is_judged_by_the_rules(staged[k]);
  }
}

// Visuals are ordered by scene id first and by their second number next. Staging a command for a
// visual older than one that already holds it is stale, and the cost is the older visual as a
// whole, not just the refused command.
TEST_F(Stream, StaleStagingDiscardsTheWholeVisual) {
  const GpuSemanticDraw d = triangle(0);
  ASSERT_EQ(guest_render_native_stream_stage_exact(5, 0, kB, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(5, 1, kA, &d), 0u);
  // Visual (5, 1) already holds kA and is newer than (5, 0), so this is refused with 5.
  EXPECT_EQ(guest_render_native_stream_stage_exact(5, 0, kA, &d), 5u);
  const NativeStreamSnapshot& s = snapshot();
  EXPECT_EQ(s.staged_count, 1u);  // (5, 0)'s kB went with it
  EXPECT_EQ(s.stage_failure_count, 1u);
  EXPECT_EQ(s.first_stage_failure_status, 5u);
  EXPECT_EQ(s.first_stage_failure_command_id, kA);
  // Counts the discarded kB entry. The refused kA draw was not staged, so it adds nothing here and
  // is counted as a stage failure instead.
  EXPECT_EQ(s.total_superseded, 1u);
  EXPECT_FALSE(guest_render_native_stream_has_staged_predecessor(VisualId{5, 0}));
  // A visual counts for its own question: (5, 1) is the only one left with an entry, and asking
  // about (5, 1) gives true, while asking about the older (5, 0) gives false.
  EXPECT_TRUE(guest_render_native_stream_has_staged_predecessor(VisualId{5, 1}));
  // Once (5, 1) is activated it owns kA: the older visual cannot come back.
  ASSERT_EQ(guest_render_native_stream_activate_visual(5, 1), 0u);
  // The scene id decides before the second number: 4 is below 5, so (4, 9) is older than (5, 1)
  // although 9 is larger than 1.
  EXPECT_EQ(guest_render_native_stream_stage_exact(4, 9, kA, &d), 5u);
}

TEST_F(Stream, ActivationRemovesOlderEntriesOfItsCommandsOnly) {
  const GpuSemanticDraw d = triangle(0);
  ASSERT_EQ(guest_render_native_stream_stage_exact(6, 0, kA, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(6, 0, kC, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(7, 1, kA, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(7, 1, kB, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(7, 2, kA, &d), 0u);
  // Visual (7, 2) holds kA alone, so the older kA entries of (6, 0) and (7, 1) go. Of five entries
  // two are superseded and three remain: (6, 0) with kC, (7, 1) with kB and (7, 2) with kA.
  ASSERT_EQ(guest_render_native_stream_activate_visual(7, 2), 0u);
  EXPECT_EQ(snapshot().staged_count, 3u);
  EXPECT_EQ(snapshot().total_superseded, 2u);
  EXPECT_TRUE(guest_render_native_stream_has_exact(VisualId{7, 2}, kA));
  // An older visual can still be activated after a newer one as long as it has entries left. It
  // becomes active for kB and does not get kA back.
  ASSERT_EQ(guest_render_native_stream_activate_visual(7, 1), 0u);
  EXPECT_TRUE(guest_render_native_stream_has_exact(VisualId{7, 1}, kB));
  EXPECT_FALSE(guest_render_native_stream_has_exact(VisualId{7, 1}, kA));
  ASSERT_EQ(guest_render_native_stream_activate_visual(6, 0), 0u);
  EXPECT_TRUE(guest_render_native_stream_has_exact(VisualId{6, 0}, kC));
  EXPECT_EQ(guest_render_native_stream_activate_visual(8, 0), 6u);  // nothing staged
}

// The stage remembers where the command visual map held each command; a map
// that grows before the activation moves its slots, and the activation must
// record the commands where the map keeps them now.
TEST_F(Stream, ActivationFindsItsCommandsAfterTheMapGrew) {
  const GpuSemanticDraw d = triangle(0);
  // Own commands are 16 to 128 and the others start above 0x10000, so the two sets do not overlap.
  constexpr uint64_t kOwn = 8, kOthers = 100;
  for (uint64_t c = 1; c <= kOwn; ++c) ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, c * 16, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  // This is the stage whose remembered places go out of date: it happens while the map is small,
  // and its activation comes only after the other commands have been added.
  for (uint64_t c = 1; c <= kOwn; ++c) ASSERT_EQ(guest_render_native_stream_stage_exact(1, 1, c * 16, &d), 0u);
  // Enough new commands that the map outgrows its first 64 slots.
  for (uint64_t c = 1; c <= kOthers; ++c) ASSERT_EQ(guest_render_native_stream_stage_exact(2, 0, 0x10000 + c * 16, &d), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(2, 0), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 1), 0u);
  // 8 + 100 = 108 entries. Staging the first eight commands again for (1, 1) adds none, because
  // the map holds one entry per command.
  EXPECT_EQ(snapshot().command_visual_map_entries, kOwn + kOthers);
  for (uint64_t c = 1; c <= kOwn; ++c) {
    EXPECT_TRUE(guest_render_native_stream_has_exact(VisualId{1, 1}, c * 16)) << c;
    // The stale status is the evidence that the activation reached the right slot: if (1, 1) had
    // been recorded in another place, the older (1, 0) could stage this command again.
    EXPECT_EQ(guest_render_native_stream_stage_exact(1, 0, c * 16, &d), 5u) << c;  // (1, 1) owns it
  }
  // The other direction: the late activation of (1, 1) must not have overwritten a neighbour's
  // slot. (1, 5) is older than (2, 0) by its scene id.
  for (uint64_t c = 1; c <= kOthers; ++c)
    EXPECT_EQ(guest_render_native_stream_stage_exact(1, 5, 0x10000 + c * 16, &d), 5u) << c;  // still (2, 0)'s
}

TEST_F(Stream, ReservationsAndConsumption) {
  const GpuSemanticDraw a = triangle(0), b = triangle(16);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &a), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kB, &b), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  // A reserved entry is no candidate until its token is released.
  ASSERT_EQ(reserve(3, kA, a), 0u);
  // Even the token that holds the reservation cannot take the entry a second time.
  EXPECT_EQ(reserve(3, kA, a), 6u);
  VisualId matched;
  const GuestRenderNativeStreamCommand ca = command(kA);
  EXPECT_FALSE(guest_render_native_stream_match_exact(&ca, &a, &matched));
  guest_render_native_stream_release_reservation(3);
  EXPECT_TRUE(guest_render_native_stream_match_exact(&ca, &a, &matched));
  // An expected draw one byte off gives 2 and leaves the entry reserved.
  ASSERT_EQ(reserve(4, kA, a), 0u);
  // One token can hold several reservations. Both entries belong to visual (1, 0), so the visual
  // left by this call also serves to consume kA.
  ASSERT_EQ(reserve(4, kB, b), 0u);
  GpuSemanticDraw expected, consumed;
  ASSERT_EQ(guest_render_native_stream_consume_reserved(4, &kA, &visual, &a, &consumed), 0u);
  expected = b;
  // The flipped bit is in the very last byte of the structure, so a comparison that stops early
  // would miss it.
  reinterpret_cast<uint8_t*>(&expected)[sizeof expected - 1] ^= 1;
  EXPECT_EQ(guest_render_native_stream_consume_reserved(4, &kB, &visual, &expected, &consumed), 2u);
  // A reserved entry still counts as staged; only its consumption takes it out.
  EXPECT_EQ(snapshot().staged_count, 1u);
  EXPECT_EQ(reserve(4, kB, b), 6u);  // still reserved
  ASSERT_EQ(guest_render_native_stream_consume_reserved(4, &kB, &visual, &b, &consumed), 0u);
  // The list emptied with its last consumption: nothing is left to consume.
  EXPECT_EQ(snapshot().staged_count, 0u);
  EXPECT_EQ(guest_render_native_stream_consume_reserved(4, &kB, &visual, &b, &consumed), 6u);
  // The refused reservations above also returned 6 but are not counted here: the total covers the
  // consumption that found nothing.
  EXPECT_EQ(snapshot().total_not_found, 1u);
  EXPECT_EQ(snapshot().last_consume_status, 6u);
}

// Removals from the middle move the last entry into the hole; entries
// staged afterwards take the freed places. Every draw still in the stream
// comes back as it was staged, whichever entries were removed before it.
// Reserved in staging order, a command's entry follows the one reserved
// before it; every other entry of that command is still a candidate.
TEST_F(Stream, AReservationInStagingOrderSeesEveryEntryOfItsCommand) {
  const GpuSemanticDraw a = triangle(0), b = triangle(16);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &a), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kB, &b), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(3, 0, kB, &b), 0u);  // staged, not active
  // Reserving kA first makes kB's entry the next one in staging order, which is the case under
  // test.
  ASSERT_EQ(reserve(5, kA, a), 0u);
  ASSERT_EQ(reserve(5, kB, b), 0u);
  EXPECT_EQ(visual.scene_id, 1u);
  GuestRenderNativeStreamReserveDiagnostic d;
  guest_render_native_stream_reserve_diagnostic(&d);
  // The candidates are kB's entries under (1, 0) and (3, 0). Both are counted although the one
  // from (1, 0) is the obvious next entry, and the inactive (3, 0) is then left out of the active
  // count.
  EXPECT_EQ(d.candidates, 2u);
  EXPECT_EQ(d.active_candidates, 1u);
  EXPECT_EQ(d.matching_candidates, 1u);
}

// Two active visuals holding one command, each with a draw that matches
// the guest's: neither is the command's draw. Activation drops an older
// visual's entries of its commands, so only the seam reaches this.
TEST_F(Stream, TwoActiveVisualsMatchingOneCommandAreAmbiguous) {
  const GpuSemanticDraw a = triangle(0);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &a), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  // This has to be set before the second activation, which would otherwise remove (1, 0)'s kA and
  // leave a single candidate.
  guest_render_native_stream_seam_keep_older_entries(true);
  ASSERT_EQ(guest_render_native_stream_stage_exact(2, 0, kA, &a), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(2, 0), 0u);
  ASSERT_EQ(snapshot().staged_count, 2u);
  VisualId matched;
  const GuestRenderNativeStreamCommand ca = command(kA);
  EXPECT_FALSE(guest_render_native_stream_match_exact(&ca, &a, &matched));
  // Ambiguity has its own status: 2, where a plain miss gives 6. Neither entry becomes reserved,
  // since the reservation after the abandonment succeeds.
  EXPECT_EQ(reserve(7, kA, a), 2u);
  GuestRenderNativeStreamReserveDiagnostic d;
  guest_render_native_stream_reserve_diagnostic(&d);
  EXPECT_EQ(d.candidates, 2u);
  EXPECT_EQ(d.matching_candidates, 2u);
  // Without the newer visual's entry the older one is the command's again.
  guest_render_native_stream_abandon_visual(VisualId{2, 0});
  EXPECT_TRUE(guest_render_native_stream_match_exact(&ca, &a, &matched));
  EXPECT_EQ(matched.scene_id, 1u);
  EXPECT_EQ(reserve(8, kA, a), 0u);
}

// The entry after the last one reserved is still refused when it is
// reserved already or not active.
TEST_F(Stream, TheEntryAfterTheLastReservationIsRefusedWhenReservedOrInactive) {
  const GpuSemanticDraw a = triangle(0), b = triangle(16), c = triangle(32);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &a), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kB, &b), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(2, 0, kC, &c), 0u);  // staged after kB, not active
  // Taking kB before kA sets up the refusal: after kA is reserved, the next entry in staging order
  // is one that is already taken.
  ASSERT_EQ(reserve(5, kB, b), 0u);
  ASSERT_EQ(reserve(5, kA, a), 0u);
  EXPECT_EQ(reserve(5, kB, b), 6u);  // the entry after kA's, reserved
  ASSERT_EQ(reserve(5, kA, a), 6u);
  // Gives back the entries held by token 5, so kB can be reserved again under token 6.
  guest_render_native_stream_release_reservation(5);
  ASSERT_EQ(reserve(6, kB, b), 0u);
  EXPECT_EQ(reserve(6, kC, c), 6u);  // the entry after kB's, not active
  GuestRenderNativeStreamReserveDiagnostic d;
  guest_render_native_stream_reserve_diagnostic(&d);
  // The inactive entry is still reported as a candidate, which lets the diagnostic tell "staged
  // but not active" from "not staged at all".
  EXPECT_EQ(d.candidates, 1u);
  EXPECT_EQ(d.active_candidates, 0u);
}

TEST_F(Stream, EntriesStagedAfterRemovalsLeaveEveryOtherDrawAsStaged) {
  std::vector<GpuSemanticDraw> draws;
  // Each draw differs from the others in its first argument and in its colour, so an entry
  // restored from another one's place fails the comparison.
  for (int i = 0; i < 8; ++i) draws.push_back(triangle(16 * i, 0x00102030u + uint32_t(i)));
  auto id = [](int i) { return uint64_t(0x100 + 16 * i); };
  for (int i = 0; i < 6; ++i) ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, id(i), &draws[i]), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  const VisualId v{1, 0};
  GpuSemanticDraw consumed;
  // Follows entries 0 1 2 3 4 5 as the last one fills each hole: removing 1 gives 0 5 2 3 4,
  // removing 3 gives 0 5 2 4, and removing 0 gives 4 5 2. The moved entries 4 and 5 are the ones
  // whose draws could be lost.
  for (const int i : {1, 3, 0}) {
    ASSERT_EQ(guest_render_native_stream_consume_exact(&v, id(i), &consumed), 0u) << i;
    EXPECT_EQ(memcmp(&consumed, &draws[i], sizeof consumed), 0) << i;
  }
  for (int i = 6; i < 8; ++i) ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, id(i), &draws[i]), 0u);
  // The same visual is activated again for the two new entries, and an already active visual
  // accepts this with 0. The count is then 6 - 3 + 2 = 5.
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  EXPECT_EQ(snapshot().staged_count, 5u);
  // The order mixes entries that were moved, one that stayed and ones staged later, and it differs
  // from the staging order.
  for (const int i : {7, 2, 5, 6, 4}) {
    SCOPED_TRACE(i);
    const uint64_t command_id = id(i);
    ASSERT_EQ(reserve(9, command_id, draws[i]), 0u);
    EXPECT_EQ(memcmp(&out, &draws[i], sizeof out), 0);
    ASSERT_EQ(guest_render_native_stream_consume_reserved(9, &command_id, &visual, &draws[i], &consumed), 0u);
    EXPECT_EQ(memcmp(&consumed, &draws[i], sizeof consumed), 0);
  }
  EXPECT_EQ(snapshot().staged_count, 0u);
}

// Frames of staging and consumption pass the consumed ring's 256 records
// while other draws stay staged throughout: the ring gives back the last
// 256 consumed draws, and the staged ones still come back as staged.
TEST_F(Stream, TheRingKeepsTheLastConsumptionsWhileLaterDrawsAreStaged) {
  // 10 frames of 30 make 300 consumptions, 44 more than the ring's 256 records, so the oldest 44
  // are overwritten. The 20 kept draws remain staged throughout.
  constexpr int kFrames = 10, kPerFrame = 30, kKept = 20;
  // The remainder keeps the first argument below 1000, so that draw(5003) passes 3. The
  // multiplication is done before the mask, which keeps the colour to its 24 bits and out of the
  // opcode byte. Kept draw 5003 and frame draw 3 share the first argument but not the colour.
  auto draw = [](int n) { return triangle(n % 1000, 0x00010203u * uint32_t(n + 1) & 0x00FFFFFFu); };
  auto id = [](int n) { return uint64_t(0x10000 + 16 * n); };
  for (int n = 0; n < kKept; ++n) {
    const GpuSemanticDraw d = draw(5000 + n);
    ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, id(5000 + n), &d), 0u);
  }
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  GpuSemanticDraw consumed;
  for (int f = 0; f < kFrames; ++f) {
    // Scene ids from 2 upwards make each frame newer than the kept visual (1, 0). Its entries
    // still survive every activation because no frame uses their commands.
    const VisualId v{uint64_t(2 + f), 0};
    for (int i = 0; i < kPerFrame; ++i) {
      const GpuSemanticDraw d = draw(f * kPerFrame + i);
      ASSERT_EQ(guest_render_native_stream_stage_exact(v.scene_id, 0, id(f * kPerFrame + i), &d), 0u);
    }
    ASSERT_EQ(guest_render_native_stream_activate_visual(v.scene_id, 0), 0u);
    for (int i = kPerFrame; i-- > 0;)  // last staged first, so every removal leaves a hole
      ASSERT_EQ(guest_render_native_stream_consume_exact(&v, id(f * kPerFrame + i), &consumed), 0u);
  }
  EXPECT_EQ(snapshot().staged_count, uint64_t(kKept));
  // The ring is read before the kept draws are consumed, since those 20 consumptions would push
  // out further records.
  for (int n = 0; n < kFrames * kPerFrame; ++n) {
    SCOPED_TRACE(n);
    const VisualId v{uint64_t(2 + n / kPerFrame), 0};
    GpuSemanticDraw ring;
    // Consumed from the end of each frame: the frame's first command last.
    const int order = n / kPerFrame * kPerFrame + (kPerFrame - 1 - n % kPerFrame);
    // The ring holds orders 300 - 256 = 44 and above. In frame 1, n = 45 has order 44 and is still
    // held, while n = 46 has order 43 and is gone.
    const bool held = order >= kFrames * kPerFrame - GUEST_RENDER_NATIVE_STREAM_CONSUMED_RING;
    ASSERT_EQ(guest_render_native_stream_last_consumed(&v, id(n), &ring), held);
    if (!held) continue;
    const GpuSemanticDraw d = draw(n);
    EXPECT_EQ(memcmp(&ring, &d, sizeof ring), 0);
  }
  const VisualId first{1, 0};
  for (int n = 0; n < kKept; ++n) {
    SCOPED_TRACE(5000 + n);
    ASSERT_EQ(guest_render_native_stream_consume_exact(&first, id(5000 + n), &consumed), 0u);
    const GpuSemanticDraw d = draw(5000 + n);
    EXPECT_EQ(memcmp(&consumed, &d, sizeof consumed), 0);
  }
  // 300 frame draws and 20 kept ones: the count goes on to 320 and is not limited by the ring's
  // size.
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), uint64_t(kFrames * kPerFrame + kKept));
}

TEST_F(Stream, RefusalsAndTheDisabledStream) {
  const GpuSemanticDraw d = triangle(0);
  GpuSemanticDraw invalid = d;
  // The page word is left alone, so depth 3 both disagrees with it and is no valid depth.
  invalid.depth = 3;
  GuestRenderNativeStreamCommand no_kind = command(kA);
  no_kind.gp0_source_kind = 0;
  EXPECT_EQ(guest_render_native_stream_stage_exact(0, 1, kA, &d), 2u);
  EXPECT_EQ(guest_render_native_stream_stage_exact(1, 0, GUEST_RENDER_NATIVE_STREAM_NO_COMMAND, &d), 2u);
  EXPECT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &invalid), 2u);
  EXPECT_EQ(guest_render_native_stream_reserve_exact(0, &no_kind, &d, &visual, &out), 2u);
  // Token 0 is refused even with a complete command and a valid draw, which is why the tests here
  // count their tokens from 1.
  EXPECT_EQ(reserve(0, kA, d), 2u);
  guest_render_native_stream_set_enabled(false);
  EXPECT_FALSE(g_guest_render_native_stream_on);
  EXPECT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &d), 1u);
  // The two refused reservations are not stage failures and do not count; the attempt on the
  // disabled stream does, giving 3 + 1 = 4.
  EXPECT_EQ(snapshot().stage_failure_count, 4u);  // the three refusals above and this one
  EXPECT_EQ(reserve(1, kA, d), 1u);
  // Clearing is allowed while the stream is disabled and reports success.
  EXPECT_TRUE(guest_render_native_stream_clear());
  EXPECT_FALSE(guest_render_native_stream_has_active_bindings());
}

TEST_F(Stream, TheMissResolverServesAMissAndTwoDifferentAnswersRefuse) {
  // Static because the resolvers below are lambdas without captures and can reach only objects
  // with static storage.
  static GpuSemanticDraw first, second;
  first = triangle(0);
  second = first;
  // The native tag is not read by the match, so both answers fit the guest's draw and yet differ
  // from each other as bytes.
  second.native_tag = 9;  // a different draw that still matches the guest's
  // Neither visual holds kA. They are staged with other commands just to be active, so that a miss
  // on kA has two visuals to ask.
  ASSERT_EQ(guest_render_native_stream_stage_exact(1, 0, kB, &first), 0u);
  ASSERT_EQ(guest_render_native_stream_stage_exact(2, 0, kC, &first), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(1, 0), 0u);
  ASSERT_EQ(guest_render_native_stream_activate_visual(2, 0), 0u);
  const GuestRenderNativeStreamCommand c = command(kA);
  EXPECT_FALSE(guest_render_native_stream_resolve_active_miss(&c, &first, &visual, &out));  // no resolver
  guest_render_native_stream_set_miss_resolver(
      [](const GuestRenderNativeStreamMissRequest* r, VisualId* v, GpuSemanticDraw* d) {
        *v = r->visual;
        *d = first;
        // True means the resolver has an answer for the visual in the request. Here both visuals
        // give the same draw, so there is no conflict.
        return true;
      });
  ASSERT_TRUE(guest_render_native_stream_resolve_active_miss(&c, &first, &visual, &out));
  EXPECT_EQ(visual.scene_id, 2u);  // the larger answering visual
  // A resolved draw has no staged entry to consume, so it is reported by this call instead and
  // counted under diagnostic kind 1, apart from kind 0.
  ASSERT_EQ(guest_render_native_stream_note_resolved_consumed(&visual, kA, &out), 0u);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(1), 1u);
  guest_render_native_stream_set_miss_resolver(
      [](const GuestRenderNativeStreamMissRequest* r, VisualId* v, GpuSemanticDraw* d) {
        *v = r->visual;
        *d = r->visual.scene_id == 1 ? first : second;
        return true;
      });
  // Two visuals answer with different draws, and the stream refuses instead of preferring the
  // larger visual as it did for equal answers.
  EXPECT_FALSE(guest_render_native_stream_resolve_active_miss(&c, &first, &visual, &out));
  GuestRenderNativeStreamReserveDiagnostic d;
  guest_render_native_stream_reserve_diagnostic(&d);
  EXPECT_TRUE(d.miss_flags & GUEST_RENDER_MISS_AMBIGUOUS);
}

TEST_F(Stream, SaturationTurnsEveryStatusIntoEight) {
  const GpuSemanticDraw d = triangle(0);
  // One step below the limit: the single draw staged next brings the total to UINT64_MAX and
  // saturates it.
  guest_render_native_stream_seam_set_staged_total(UINT64_MAX - 1);
  EXPECT_EQ(guest_render_native_stream_stage_exact(1, 0, kA, &d), 8u);  // took effect all the same
  EXPECT_EQ(snapshot().staged_count, 1u);
  EXPECT_EQ(guest_render_native_stream_activate_visual(1, 0), 8u);
  // Nothing was staged for kB, so this would otherwise be the miss status 6. Once a counter is
  // saturated, 8 hides the real outcome, and a caller has to look at the state instead.
  EXPECT_EQ(reserve(1, kB, d), 8u);
  // A local record is used because the snapshot() helper does not hand on the status checked here.
  NativeStreamSnapshot s;
  EXPECT_EQ(guest_render_native_stream_snapshot(&s), 8u);
  EXPECT_EQ(s.last_status, 8u);
}

TEST_F(Stream, DiagnosticEventsAndTheBlock) {
  guest_render_native_stream_set_enabled(false);
  // With the stream disabled, kind 14 is still recorded and kind 3 is turned away with 1. Kind 17
  // gives 2, so the kind's range is judged before the enabled state.
  EXPECT_EQ(guest_render_native_stream_note_diagnostic_event(14, nullptr), 0u);
  EXPECT_EQ(guest_render_native_stream_note_diagnostic_event(3, nullptr), 1u);
  EXPECT_EQ(guest_render_native_stream_note_diagnostic_event(17, nullptr), 2u);
  guest_render_native_stream_set_enabled(true);
  const GuestRenderDiagnosticRecord first{1, 2, 3, 4, 5, 6, 7}, later{9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(guest_render_native_stream_note_diagnostic_event(8, &first), 0u);
  // The second note raises the count but leaves the stored record alone: first_payload keeps the
  // values 1 to 7 of the first one.
  EXPECT_EQ(guest_render_native_stream_note_diagnostic_event(8, &later), 0u);
  GuestRenderNativeStreamDiagnostics b;
  // The caller states the version and size it was built for. Another version gives 7, and a buffer
  // one byte short or a null pointer gives 2.
  EXPECT_EQ(guest_render_native_stream_diagnostics_snapshot(2, &b, sizeof b), 7u);
  EXPECT_EQ(guest_render_native_stream_diagnostics_snapshot(1, &b, sizeof b - 1), 2u);
  EXPECT_EQ(guest_render_native_stream_diagnostics_snapshot(1, nullptr, sizeof b), 2u);
  ASSERT_EQ(guest_render_native_stream_diagnostics_snapshot(1, &b, sizeof b), 0u);
  EXPECT_EQ(b.version, 1u);
  // Written as a number on purpose of the check: sizeof would follow a change in the layout,
  // whereas 1184 makes such a change fail here.
  EXPECT_EQ(b.size, 1184u);
  EXPECT_EQ(b.events[14], 1u);
  EXPECT_EQ(b.events[3], 0u);
  EXPECT_EQ(b.events[8], 2u);
  EXPECT_EQ(b.events[9], 2u);  // a kind-8 note counts kind 9 too
  EXPECT_EQ(memcmp(&b.first_payload[8], &first, sizeof first), 0);
  // Read beforehand because the number of resets so far is not assumed. The reset clears the event
  // counts, but this counter goes on and rises by one.
  const uint64_t resets = b.reset_count;
  EXPECT_EQ(guest_render_native_stream_diagnostics_reset(), 0u);
  ASSERT_EQ(guest_render_native_stream_diagnostics_snapshot(1, &b, sizeof b), 0u);
  EXPECT_EQ(b.reset_count, resets + 1);
  EXPECT_EQ(b.events[8], 0u);
}

TEST_F(Stream, NotesAndTheSnapshot) {
  // A present with a zero width is ignored, so the frame total stays at 0.
  guest_render_native_stream_note_shared_fmv_present(0, 240, 7);
  EXPECT_EQ(snapshot().total_shared_fmv_frames, 0u);
  // 320 x 240 = 76800 pixels. The depth value 0x1FF is recorded as 0xFF, the largest its field
  // reports.
  guest_render_native_stream_note_shared_fmv_present(320, 240, 0x1FF);
  EXPECT_EQ(snapshot().total_shared_fmv_pixels, 76800u);
  EXPECT_EQ(snapshot().last_shared_fmv_depth24, 0xFFu);
  guest_render_native_stream_note_original_draw(0x2C);
  // A second opcode separates the first and last fields: the first stays at 0x2C while the last
  // moves on to 0x38.
  guest_render_native_stream_note_original_draw(0x38);
  EXPECT_EQ(snapshot().total_original_draws, 2u);
  EXPECT_EQ(snapshot().first_original_draw_opcode, 0x2Cu);
  EXPECT_EQ(snapshot().last_original_draw_opcode, 0x38u);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(8), 2u);
  // UINT32_MAX marks an opcode without a recorded source, since 0 could be taken for an address.
  EXPECT_EQ(snapshot().native_unbound_source_by_opcode[0x20], UINT32_MAX);  // filled at the first enabled snapshot
  // A draw without a source presets event 4, which the next attributed
  // packet of the opcode refines.
  guest_render_native_stream_note_native_draw_source(0x20, false);
  GuestRenderNativeStreamDiagnostics b;
  guest_render_native_stream_diagnostics_snapshot(1, &b, sizeof b);
  EXPECT_EQ(b.first_payload[4].code, 64u);
  // 64 source pages, the first used twice; the 65th replaces a least used one.
  for (uint32_t page = 0; page < 64; ++page)
    guest_render_native_stream_note_native_packet_attribution(0x20, false, true, 0x10000 + page * 0x1000, 0xAB, 1, 2);
  guest_render_native_stream_diagnostics_snapshot(1, &b, sizeof b);
  EXPECT_EQ(b.first_payload[4].code, 7u);  // address, store address and callers
  EXPECT_EQ(b.first_payload[4].source_address, 0x10000u);
  // 0x10004 lies on the first page, so it raises that page's count to 2 and its representative
  // source remains 0x10000.
  guest_render_native_stream_note_native_packet_attribution(0x20, false, true, 0x10004, 0xAB, 1, 2);
  // 0x90000 is outside the 64 pages and finds the table full. The third argument is false here,
  // which makes this the one packet counted as unsupported.
  guest_render_native_stream_note_native_packet_attribution(0x20, false, false, 0x90000, 0xCD, 3, 4);
  const NativeStreamSnapshot& s = snapshot();
  // 64 pages, the repeated first page and the new one: 64 + 1 + 1 = 66 packets, so a page that is
  // replaced in the table still counts in the total.
  EXPECT_EQ(s.total_native_unbound_packets, 66u);
  EXPECT_EQ(s.total_native_unsupported_packets, 1u);
  EXPECT_EQ(s.native_unbound_opcode_counts[0x20], 66u);
  // The source kept for an opcode is the first one noted, not the latest, which was 0x90000.
  EXPECT_EQ(s.native_unbound_source_by_opcode[0x20], 0x10000u);
  EXPECT_EQ(s.native_unsupported_pc_by_opcode[0x20], 0xCDu);
  // Starts as true and is cleared if the second page is found, because it states an absence. The
  // other two start as false and need a hit.
  bool replaced_second = true, kept_first = false, has_new = false;
  for (const GuestRenderNativeHotspot& p : s.hotspots) {
    // All pages but the first have a count of 1, and 0x11000 is the earliest of them, so it is the
    // one to give way to the new page.
    if (p.representative_source == 0x11000) replaced_second = false;
    if (p.representative_source == 0x10000 && p.count == 2) kept_first = true;
    if (p.representative_source == 0x90000) has_new = true;
  }
  EXPECT_TRUE(replaced_second);
  EXPECT_TRUE(kept_first);
  EXPECT_TRUE(has_new);
  EXPECT_EQ(s.enabled, 1u);
}

}  // namespace
