// The authority's VRAM events with native work off, against the real VRAM
// journal, VRAM resources and surface graph: which transfers come out
// authoritative, the MDEC publication, the whole-VRAM restore's skip flag
// and the readback digest. The VRAM resources' mutation note is wrapped to
// record what each event tells them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/vram_events.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"
#include "vram_event_fixture.h"

namespace {

// Sends single VRAM events to the authority after a reset and judges them mostly by how far the
// journal's counters moved. The mutation note is caught on its way to the VRAM resources, recorded
// in g_notes and passed on, so the resources still take part. The fixture's fill and copy build
// events, note sends them, and proven_fill lays down authoritative texels that later copies draw
// on. Counters build up inside a test, which is why many checks compare with a value read just
// before.
struct MutationNote {
  uint32_t kind;
  bool proven;
  bool upload;
};
std::vector<MutationNote> g_notes;

}  // namespace

extern "C" void __real_od_render_vram_resources_note_vram_mutation_context(
    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t,
    const uint32_t[5], uint8_t, const uint32_t*, uint8_t, uint8_t, const ResourceIdentity*, const CapabilityRef*,
    const uint16_t*, uint64_t, uint8_t);
// The __wrap_ and __real_ names follow the GNU linker's --wrap option: calls to the plain name
// arrive here and the __real_ name reaches the wrapped function. C linkage keeps both names
// unmangled, and the parameter list has to stay the same as the real one's.
extern "C" void __wrap_od_render_vram_resources_note_vram_mutation_context(
    uint16_t sx, uint16_t sy, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint64_t g0, uint64_t g1, uint64_t d,
    uint32_t kind, uint32_t cls, const uint32_t a[5], uint8_t op, const uint32_t* p, uint8_t pc, uint8_t at,
    const ResourceIdentity* id, const CapabilityRef* cap, const uint16_t* t, uint64_t n, uint8_t up) {
  // A mutation counts as proven here only when it carries both a resource identity and a
  // capability.
  g_notes.push_back({kind, id && cap, up != 0});
  __real_od_render_vram_resources_note_vram_mutation_context(sx, sy, x, y, w, h, g0, g1, d, kind, cls, a, op, p, pc, at,
                                                             id, cap, t, n, up);
}

namespace {

class VramEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_od_render_auth_reset();
    od_render_resource_repository_reset();
    od_render_vram_journal_reset();
    od_render_vram_resources_reset();
    od_render_surface_graph_reset();
    // Cleared after the resets, so a note made during them would not reach the test.
    g_notes.clear();
  }

  static VramJournalSnapshot journal() {
    VramJournalSnapshot s{};
    od_render_vram_journal_snapshot(&s);
    return s;
  }

  // A GP0 fill of colour word `command` with the given written pixels.
  static GpuVramEvent fill(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t command,
                           const std::vector<uint16_t>& pixels) {
    GpuVramEvent e = vram_event(GPU_VRAM_EVENT_FILL, x, y, w, h, pixels);
    e.attributed = 1;
    e.command = 0x02;
    e.data0 = 0x02;
    e.data1 = command;
    // Position in the low word and size in the high word, each with its vertical value on top. For
    // fill(32, 8, 16, 4) the words are 0x00080020 and 0x00040010.
    e.detail64 = uint64_t(uint32_t(y) << 16 | x) | uint64_t(uint32_t(h) << 16 | w) << 32;
    return e;
  }

  static GpuVramEvent copy(uint16_t sx, uint16_t sy, uint16_t dx, uint16_t dy, uint16_t w, uint16_t h,
                           const std::vector<uint16_t>& pixels) {
    GpuVramEvent e = vram_event(GPU_VRAM_EVENT_COPY, dx, dy, w, h, pixels);
    e.attributed = 1;
    e.command = 0x80;
    // The source corner is held twice: here and in the low word of detail64. The two must agree
    // when a test changes one.
    e.detail32 = uint32_t(sx) | uint32_t(sy) << 16;
    e.detail64 = uint64_t(uint32_t(sy) << 16 | sx) | uint64_t(uint32_t(dy) << 16 | dx) << 32;
    // Size in the low word, command in the high one: 8x2 gives 0x0000008000020008. The cast to 64
    // bits comes before the shift by 32, which would be undefined on a 32-bit value.
    e.data0 = (uint32_t(h) << 16 | w) | uint64_t(0x80) << 32;
    return e;
  }

  static bool note(const GpuVramEvent& e) { return psx_od_render_auth_note_vram_event(1, 100, &e); }

  // An authoritative fill of the rectangle with one colour word.
  static void proven_fill(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t command) {
    const uint32_t c = command & 0xFFFFFF;
    // Keeps the top five bits of each colour byte, lowest byte in the lowest bits, and leaves bit
    // 15 clear. 0xF8C018 gives 3, 24 and 31, so 0x7F03; white gives 0x7FFF.
    const uint16_t v = uint16_t(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
    const std::vector<uint16_t> pixels(size_t(w) * h, v);
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // reported.
    ASSERT_TRUE(note(fill(x, y, w, h, command, pixels)));
  }
};

// The second and third cases each break one condition of the first: a pixel that differs, or the
// missing attribution. All four must still be journalled.
TEST_F(VramEvents, FillIsAuthoritativeOnlyWhenEveryPixelIsItsColour) {
  struct Case {
    const char* name;
    uint32_t command;
    int off_pixel;  // -1: none
    uint8_t attributed;
    bool authoritative;
  } cases[] = {
      {"exact colour", 0x02F8C018u, -1, 1, true},
      {"one pixel off", 0x02F8C018u, 5, 1, false},
      {"unattributed", 0x02F8C018u, -1, 0, false},
      {"white", 0x02FFFFFFu, -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, because the checks below compare whole totals (16 x 4 = 64) and not
    // differences.
    od_render_vram_journal_reset();
    const uint32_t bgr = c.command & 0xFFFFFF;
    const uint16_t colour = uint16_t(((bgr >> 3) & 0x1F) | ((bgr >> 6) & 0x3E0) | ((bgr >> 9) & 0x7C00));
    std::vector<uint16_t> pixels(16 * 4, colour);
    // Flipping the lowest bit is the smallest change a pixel can have, so the comparison must be
    // exact and not approximate.
    if (c.off_pixel >= 0) pixels[size_t(c.off_pixel)] ^= 1;
    GpuVramEvent e = fill(32, 8, 16, 4, c.command, pixels);
    // Replaces the 1 that fill() has set.
    e.attributed = c.attributed;
    ASSERT_TRUE(note(e));
    const VramJournalSnapshot s = journal();
    EXPECT_EQ(s.written_texels, 64u) << "journalled either way";
    EXPECT_EQ(s.authoritative_texels, c.authoritative ? 64u : 0u);
  }
  od_render_vram_journal_reset();
  const std::vector<uint16_t> black(4, 0);
  EXPECT_TRUE(psx_od_render_auth_note_vram_clear(1, 1, 0, 0, 2, 2, black.data(), black.size()));
  EXPECT_EQ(journal().written_texels, 4u);
  EXPECT_EQ(journal().authoritative_texels, 0u) << "a clear without an event is never authoritative";
}

TEST_F(VramEvents, CopyNeedsKnownSourceTexelsThatEqualWhatItWrote) {
  // Source (0,0) 8x2: the left half proven, the right half a plain upload.
  proven_fill(0, 0, 4, 2, 0x02F8C018u);
  std::vector<uint16_t> plain(8, 0x1234);
  // Writes columns 4 to 7 through the plain upload call, which carries no event. These texels have
  // known values but no proof.
  ASSERT_TRUE(psx_od_render_auth_note_vram_upload(1, 1, 4, 0, 4, 2, plain.data(), plain.size()));
  std::vector<uint16_t> source(16);
  const uint16_t proven = uint16_t(((0xF8C018u >> 3) & 0x1F) | ((0xF8C018u >> 6) & 0x3E0) | ((0xF8C018u >> 9) & 0x7C00));
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t x = 0; x < 8; ++x) source[r * 8 + x] = x < 4 ? proven : 0x1234;

  const uint64_t before = journal().authoritative_texels;
  // The copies in this test land away from the source rectangle, so the source stays the same for
  // the next one.
  ASSERT_TRUE(note(copy(0, 0, 100, 100, 8, 2, source)));
  EXPECT_EQ(journal().authoritative_texels, before) << "a partly authoritative source";
  // back() on an empty vector is undefined, so the test has to stop here if no note was made.
  ASSERT_FALSE(g_notes.empty());
  EXPECT_FALSE(g_notes.back().proven);

  // The wholly proven half copies as authoritative, with the carry identity.
  const std::vector<uint16_t> left(8, proven);
  ASSERT_TRUE(note(copy(0, 0, 200, 100, 4, 2, left)));
  // The 4x2 copy adds its 8 texels; the mixed copy before it added none, so the earlier baseline
  // still holds.
  EXPECT_EQ(journal().authoritative_texels, before + 8);
  EXPECT_TRUE(g_notes.back().proven);
  // The same copy with one texel that differs from the source is not.
  std::vector<uint16_t> wrong = left;
  // Index 3 is the last texel of the first row; it becomes 0x7F02 where the source holds 0x7F03.
  wrong[3] ^= 1;
  ASSERT_TRUE(note(copy(0, 0, 300, 100, 4, 2, wrong)));
  EXPECT_EQ(journal().authoritative_texels, before + 8);

  // A published surface covering the whole source with equal pixels makes
  // the mixed copy authoritative.
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = 77;
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  // Taken from the authority's current epoch, and used again below as the scope of the
  // publication.
  desc.owner_scope = od_render_auth_state().epoch;
  desc.access = 2;
  desc.resource_identity.bytes[0] = 0x51;
  // In bytes: 16 texels of two bytes make 32. The digest below covers the same bytes that are
  // later published.
  desc.resource_size = source.size() * 2;
  desc.resource_digest = od_render_resource_digest(source.data(), desc.resource_size);
  CapabilityRef cap{};
  ASSERT_EQ(od_render_resource_capability_register(&desc, &cap), 0);
  SurfacePublishRequest p{};
  // Identity, scope, size and data are the ones the capability was registered with, so the
  // publication matches its capability.
  p.identity = desc.resource_identity;
  p.kind = OD_RENDER_RESOURCE_SURFACE;
  p.format = OD_RENDER_SURFACE_16BIT;
  p.capability = cap;
  p.owner_scope = desc.owner_scope;
  p.width = 8;
  p.height = 2;
  p.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_16BIT, 8, 2, 16, 0, 0, 8, 2, 0, 0, 0,
                                    OD_RENDER_DESCRIPTOR_VRAM_BACKED};
  p.data = source.data();
  p.size = desc.resource_size;
  SurfacePublication out{};
  ASSERT_EQ(od_render_surface_graph_publish(&p, &out), 0);
  // Read after publishing, so that anything the publication itself changes in the counter stays
  // out of the comparison.
  const uint64_t published = journal().authoritative_texels;
  ASSERT_TRUE(note(copy(0, 0, 100, 200, 8, 2, source)));
  // All 16 texels count, including the eight from the plain upload that kept the first mixed copy
  // from being authoritative.
  EXPECT_EQ(journal().authoritative_texels, published + 16);
}

TEST_F(VramEvents, CopyPastTheRightEdgeIsNeverAuthoritative) {
  // Columns 1016..1023 and 0 proven: the source wraps, the copy does not.
  proven_fill(1016, 0, 8, 1, 0x02FFFFFFu);
  // Proves the column a wrapped read would reach. Without it, the refusal of the 9-wide copy could
  // be put down to an unproven texel.
  proven_fill(0, 0, 1, 1, 0x02FFFFFFu);
  const std::vector<uint16_t> inside(8, 0x7FFF), wrapping(9, 0x7FFF);
  const uint64_t before = journal().authoritative_texels;
  ASSERT_TRUE(note(copy(1016, 0, 0, 10, 8, 1, inside)));
  EXPECT_EQ(journal().authoritative_texels, before + 8) << "x + width = 1024 copies";
  // Covers source columns 1016 to 1023 and then 0. The pixels match and the texels are proven, so
  // only the edge can decide.
  ASSERT_TRUE(note(copy(1016, 0, 0, 20, 9, 1, wrapping)));
  EXPECT_EQ(journal().authoritative_texels, before + 8) << "x + width = 1025 never";
}

// Two 24-bit pixels fill three halfwords. Six halfwords are 12 bytes, or four pixels; seven are 14
// bytes, which leaves a pixel incomplete. At 15 bits each halfword is one pixel, so seven are
// fine.
TEST_F(VramEvents, MdecUploadsArePublishedWhenTheirWidthIsWholePixels) {
  struct Case {
    const char* name;
    uint16_t halfwords;
    uint32_t depth;
    uint16_t y;
    bool published;
  } cases[] = {
      {"24-bit, 6 halfwords", 6, 2, 32, true},
      {"24-bit, 7 halfwords", 7, 2, 40, false},
      {"15-bit", 7, 3, 48, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by value, so that it keeps the old counts while the event changes the diagnostics.
    const OdRenderAuthMovieOwnerDiagnostics before = od_render_auth_movie_diagnostics();
    std::vector<uint16_t> pixels(size_t(c.halfwords) * 2, 0x4321);
    GpuVramEvent e = vram_event(GPU_VRAM_EVENT_UPLOAD, 64, c.y, c.halfwords, 2, pixels);
    e.detail32 = 1;
    e.detail64 = 9;
    e.data0 = c.depth;
    const uint64_t proven = journal().authoritative_texels;
    EXPECT_TRUE(note(e));
    EXPECT_EQ(journal().authoritative_texels, proven + pixels.size()) << "an MDEC picture is authoritative";
    const OdRenderAuthMovieOwnerDiagnostics& after = od_render_auth_movie_diagnostics();
    EXPECT_EQ(after.mdec_surface_successes - before.mdec_surface_successes, c.published ? 1u : 0u);
    // The 7-halfword picture is passed over: it adds neither a success nor a failure.
    EXPECT_EQ(after.mdec_surface_failures, before.mdec_surface_failures);
  }
}

TEST_F(VramEvents, BootRestoreSkipsOneWholeVramInvalidation) {
  // A reference to the live state, so the checks after each event see what the event changed.
  OdRenderAuthState& s = od_render_auth_state();
  auto occupy = [&] {
    s.candidates[0].occupied = 1;
    s.candidates[0].serial = 1;
    s.candidates[0].epoch = s.epoch;
  };
  std::vector<uint16_t> vram(size_t(1024) * 512, 0);
  const GpuVramEvent e = vram_event(GPU_VRAM_EVENT_WHOLE, 0, 0, 1024, 512, vram);
  occupy();
  // Good for one event: the first restore clears it and leaves the candidate and the journal
  // alone, and the second, identical one takes full effect.
  s.skip_next_restore_invalidation = 1;
  const uint64_t records = journal().records_appended;
  EXPECT_TRUE(note(e));
  EXPECT_EQ(s.skip_next_restore_invalidation, 0);
  EXPECT_EQ(s.candidates[0].occupied, 1) << "candidates stay";
  EXPECT_EQ(journal().records_appended, records) << "nothing published";
  EXPECT_TRUE(note(e));
  EXPECT_EQ(s.candidates[0].occupied, 0) << "the next restore invalidates";
  // Exactly one, since the skipped restore did not reach the journal.
  EXPECT_EQ(journal().replacements, 1u);
}

TEST_F(VramEvents, ReadbackIsADigestNeverAMutation) {
  proven_fill(0, 0, 4, 4, 0x02FFFFFFu);
  const size_t notes = g_notes.size();
  // With no pixels the helper sets a null pointer and takes the count from the rectangle, 4 x 4 =
  // 16.
  GpuVramEvent e = vram_event(GPU_VRAM_EVENT_READBACK, 0, 0, 4, 4, {});
  e.data0 = 0xABCDEF;
  const VramJournalSnapshot before = journal();
  EXPECT_TRUE(note(e));
  EXPECT_TRUE(psx_od_render_auth_note_vram_readback_digest(1, 1, 0, 0, 4, 4, 16, 0x1234));
  // The count has to equal width times height, here 16; 15 is refused.
  EXPECT_FALSE(psx_od_render_auth_note_vram_readback_digest(1, 1, 0, 0, 4, 4, 15, 0x1234)) << "count differs";
  EXPECT_FALSE(psx_od_render_auth_note_vram_readback_digest(1, 1, 0, 0, 0, 4, 0, 0x1234)) << "empty";
  const VramJournalSnapshot after = journal();
  // The event and the direct call with 16 texels count; the two refused calls do not.
  EXPECT_EQ(after.readbacks - before.readbacks, 2u);
  EXPECT_EQ(after.authoritative_texels, before.authoritative_texels);
  EXPECT_EQ(after.content_generation, before.content_generation);
  // No mutation note was added, so the VRAM resources were not told of a change either.
  EXPECT_EQ(g_notes.size(), notes);
}

TEST_F(VramEvents, MalformedEventsAreRefused) {
  const std::vector<uint16_t> pixels(4, 0);
  const GpuVramEvent e = vram_event(GPU_VRAM_EVENT_UPLOAD, 0, 0, 2, 2, pixels);
  // Each entry bends one field of a valid 2x2 upload, so a refusal can be traced to that field.
  // Lambdas without captures convert to the plain function pointer.
  struct Case {
    const char* name;
    void (*bend)(GpuVramEvent&);
  } cases[] = {
      {"zero width", [](GpuVramEvent& v) { v.w = 0; }},
      {"count", [](GpuVramEvent& v) { v.count = 3; }},
      {"kind 7", [](GpuVramEvent& v) { v.kind = 7; }},
      {"no pixels", [](GpuVramEvent& v) { v.pixels = nullptr; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so the changes do not add up.
    GpuVramEvent bent = e;
    c.bend(bent);
    EXPECT_FALSE(note(bent)) << c.name;
  }
  EXPECT_FALSE(psx_od_render_auth_note_vram_event(1, 1, nullptr));
  // Neither the four bent events nor the null one may leave a record behind.
  EXPECT_EQ(journal().records_appended, 0u);
}

}  // namespace
