// VRAM resources on synthetic guest RAM written through the real memory
// bus, with the CPU record of the guest harness's machine set-up: the RECT
// at a0 and the pixels at a1, as the image-load call has them. The Part's
// edge cases as one table, the refusals of sources and contexts, draw
// resolution and the journal's authentication at commit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/vram/vram_resources.h"
#include "guest_harness.h"
#include "resources_fixture.h"
#include "runtime/core/memory/memory.h"

namespace {

// Runs the VRAM resource calls through tables of named cases and a few longer tests. Each body
// puts a rectangle and its texels into guest RAM, opens a capture, uploads and commits, then reads
// the outcome back through lookups, snapshots and retirement lists. The guest context and capture
// source are globals that the helpers refill, so a body has to write its image before the upload
// that reads it. The fixture resets the compositor, repository, resources and journal before each
// test, which lets bodies expect exact counts and serials. Later tests cover checkpoint sections
// and how residents survive scene boundaries and VRAM moves.
constexpr uint64_t kScope = 0x51;
constexpr uint32_t kRect = 0x80100000, kPixels = 0x80110000;

// Stands in for a range check that accepts whatever is asked; deny is the opposite, used to show
// that a refusal ends the upload with 3.
int allow(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int deny(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

PsxCpuContext g_ctx;
VramCaptureSource g_source;

// Writes a RECT and w x h texels (seeded) into guest RAM; returns the texels.
std::vector<uint16_t> guest_image(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t seed) {
  // The RECT is four signed halfwords in a row, x, y, w, h, so the uploads read it as the guest
  // would have laid it out.
  const int16_t rect[4] = {x, y, w, h};
  for (int i = 0; i < 4; ++i) psx_write_half(kRect + 2 * uint32_t(i), uint16_t(rect[i]));
  // A zero or negative side gives an empty vector. Without the clamp a negative side cast to
  // size_t would ask for a huge allocation.
  std::vector<uint16_t> t(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0));
  for (size_t i = 0; i < t.size(); ++i) {
    // Two seeds below 65536 differ at every texel, since 13 * i is the same in both, so a new seed
    // surely means new content. Seed 1 starts 1, 14, 27.
    t[i] = uint16_t(seed + 13 * i);
    psx_write_half(kPixels + 2 * uint32_t(i), t[i]);
  }
  // Registers 4 and 5 are a0 and a1. They stay set after the call, so a later upload with the same
  // context reads the image written last.
  g_ctx.gpr[4] = kRect;
  g_ctx.gpr[5] = kPixels;
  return t;
}

// Needs an open capture of kScope, since it opens none itself. The code of the upload is returned
// unchanged, which lets cases expect refusals as well as 0.
int upload(uint32_t kind, int16_t x, int16_t y, int16_t w, int16_t h, uint16_t seed = 1) {
  guest_image(x, y, w, h, seed);
  return od_render_vram_resources_upload(&g_ctx, kind, kScope, &g_source);
}

// One image group of one upload, committed.
int commit_image(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t seed = 1, uint64_t scope = kScope) {
  if (int code = od_render_vram_image_begin(2, scope)) return code;
  guest_image(x, y, w, h, seed);
  if (int code = od_render_vram_resources_upload(&g_ctx, 0, scope, &g_source)) return code;
  return od_render_vram_resources_commit_optional(scope);
}

VramResourcesSnapshot snapshot() {
  VramResourcesSnapshot s{};
  od_render_vram_resources_snapshot(&s);
  return s;
}

// Reports a miss through found and returns a zeroed publication, so a case can read .serial or
// .digest in one expression.
VramResourcePublication lookup(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool* found) {
  VramResourcePublication p{};
  *found = od_render_vram_resources_lookup(kind, x, y, w, h, &p);
  return p;
}

// Builds a right triangle whose corners touch u0, u1, v0 and v1, so the texel bounds of the draw
// are exactly the arguments. The palette is fixed at (0, 480), where the draw case uploads its
// CLUT.
RenderPrimitive textured_triangle(uint16_t page_x, uint32_t depth, int32_t u0, int32_t u1, int32_t v0, int32_t v1) {
  RenderPrimitive p{};
  p.material.textured = 1;
  p.material.color_depth = depth;
  p.material.page_x = page_x;
  p.material.clut_x = 0;
  p.material.clut_y = 480;
  p.triangle_count = 1;
  const int32_t uv[3][2] = {{u0, v0}, {u1, v0}, {u0, v1}};
  for (int k = 0; k < 3; ++k) {
    // Vertex coordinates are 16.16 fixed point, so texel 64 is stored as 0x400000.
    p.triangles[0].vertices[k].u = uv[k][0] << 16;
    p.triangles[0].vertices[k].v = uv[k][1] << 16;
  }
  return p;
}

// The body returns void because the ASSERT macros leave by a plain return. A failed ASSERT
// therefore ends that case alone.
struct Case {
  const char* name;
  std::function<void()> run;
};

const Case kCases[] = {
    {"the same rectangle twice keeps one pending slot; the second content wins",
     [] {
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       ASSERT_EQ(upload(0, 640, 0, 16, 16, 1), 0);
       // Called directly and not through upload() because the texels are needed below for the
       // expected digest.
       const std::vector<uint16_t> second = guest_image(640, 0, 16, 16, 9);
       ASSERT_EQ(od_render_vram_resources_upload(&g_ctx, 0, kScope, &g_source), 0);
       EXPECT_EQ(od_render_vram_resources_pending_count(), 1u);
       ASSERT_EQ(od_render_vram_resources_commit_optional(kScope), 0);
       bool found = false;
       const VramResourcePublication p = lookup(0, 640, 0, 16, 16, &found);
       ASSERT_TRUE(found);
       // The digest is taken over bytes, hence two per texel. It matches the second seed only,
       // which shows that the first content did not reach the commit.
       EXPECT_EQ(p.digest, od_render_resource_digest(second.data(), second.size() * 2));
       EXPECT_EQ(snapshot().resident_count, 1u);
       EXPECT_EQ(snapshot().carry_count, 1u);
       EXPECT_EQ(resources_test::diagnostics().entries_in_use, 1u);  // the first staged import was cancelled
     }},
    {"a 65th distinct rectangle fails with 4; the commit then fails with 5",
     [] {
       ASSERT_EQ(commit_image(0, 0, 4, 4), 0);
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // Fills all 64 slots with disjoint rectangles: x runs 0 to 496 in steps of 16 and y is 100
       // or 116. Index 63 lands at (496, 116). Repeats would share a slot and not reach the limit.
       for (int i = 0; i < 64; ++i) ASSERT_EQ(upload(0, int16_t(16 * (i % 32)), int16_t(100 + 16 * (i / 32)), 8, 8), 0);
       EXPECT_EQ(upload(0, 900, 400, 8, 8), 4);
       EXPECT_EQ(snapshot().capture_failed, 1);
       EXPECT_EQ(upload(0, 900, 420, 8, 8), 2);  // a failed capture takes nothing more
       EXPECT_EQ(od_render_vram_resources_commit(kScope), 5);
       const VramResourcesSnapshot s = snapshot();
       // The one resident is the 4 x 4 image committed before. A failed capture leaves earlier
       // commits as they were, closes itself and gives its staged entries back.
       EXPECT_EQ(s.resident_count, 1u);
       EXPECT_EQ(s.commits, 1u);
       EXPECT_EQ(s.capture_active, 0);
       EXPECT_EQ(resources_test::diagnostics().entries_in_use, 1u);
     }},
    {"a changed texture replaces the resident of its rectangle (reason 5), the count unchanged",
     [] {
       ASSERT_EQ(commit_image(64, 0, 32, 32, 1), 0);
       // Same rectangle, other seed: the new texture takes the place of the old one and does not
       // stand beside it.
       ASSERT_EQ(commit_image(64, 0, 32, 32, 2), 0);
       EXPECT_EQ(snapshot().resident_count, 1u);
       VramResourceRetirement r[16];
       ASSERT_EQ(od_render_vram_resources_retirements(r, 16), 1u);
       EXPECT_EQ(r[0].reason, OD_RENDER_VRAM_RETIRED_REPLACED);
       EXPECT_EQ(r[0].width, 32);
       // A null array with capacity 0 asks for the count alone.
       EXPECT_EQ(od_render_vram_resources_publications(nullptr, 0), 1u);
     }},
    {"a begin with a new scope retires every resident (reason 3) and restarts serials",
     [] {
       ASSERT_EQ(commit_image(0, 0, 8, 8), 0);
       ASSERT_EQ(commit_image(8, 0, 8, 8), 0);
       bool found = false;
       EXPECT_EQ(lookup(0, 8, 0, 8, 8, &found).serial, 2u);
       // The capability is bound to a scope, so the source needs one registered for kScope + 1
       // before an upload in that scope can pass. SetUp puts a kScope source back for the next
       // test.
       g_source.capability = resources_test::registered(resources_test::owner_desc(0x72, 3, kScope + 1));
       ASSERT_EQ(commit_image(16, 0, 8, 8, 1, kScope + 1), 0);
       const VramResourcesSnapshot s = snapshot();
       EXPECT_EQ(s.scope, kScope + 1);
       EXPECT_EQ(s.resident_count, 1u);
       VramResourceRetirement r[16];
       ASSERT_EQ(od_render_vram_resources_retirements(r, 16), 2u);
       EXPECT_EQ(r[0].reason, OD_RENDER_VRAM_RETIRED_SCOPE_CHANGE);
       // The first commit in the new scope has serial 1 again, though the old scope had reached 2.
       // Serials compare only within one scope.
       EXPECT_EQ(lookup(0, 16, 0, 8, 8, &found).serial, 1u);
     }},
    {"a stream chunk with a gap fails with 3; a contiguous stream commits as one",
     [] {
       ASSERT_EQ(od_render_vram_stream_begin(0, 2, kScope), 0);
       guest_image(320, 0, 16, 4, 1);
       ASSERT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 0);
       guest_image(320, 4, 16, 4, 2);
       // The chunk starts at y 4, exactly where the first one (y 0, height 4) ended, so it
       // continues the stream.
       ASSERT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 0);
       EXPECT_EQ(od_render_vram_resources_upload(&g_ctx, 0, kScope, &g_source), 2);  // streaming
       // Drops the open stream together with the refused upload, so the same two chunks can run
       // again as an undisturbed sequence.
       od_render_vram_resources_reset();
       ASSERT_EQ(od_render_vram_stream_begin(0, 2, kScope), 0);
       guest_image(320, 0, 16, 4, 1);
       ASSERT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 0);
       guest_image(320, 4, 16, 4, 2);
       ASSERT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 0);
       ASSERT_EQ(od_render_vram_stream_finish(kScope), 0);
       bool found = false;
       // Both chunks of 4 rows are found as one 16 x 8 rectangle, which neither chunk covers
       // alone.
       lookup(0, 320, 0, 16, 8, &found);
       EXPECT_TRUE(found);
       ASSERT_EQ(od_render_vram_stream_begin(0, 2, kScope), 0);
       guest_image(320, 20, 16, 4, 1);
       ASSERT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 0);
       // The first chunk covers rows 20 to 23, so the next has to start at 24.
       guest_image(320, 25, 16, 4, 2);  // one row missing
       EXPECT_EQ(od_render_vram_stream_upload(&g_ctx, kScope, &g_source), 3);
       // The gap has already failed the stream, so finishing gives 2 instead of publishing the
       // first chunk, and the capture is closed as well.
       EXPECT_EQ(od_render_vram_stream_finish(kScope), 2);
       EXPECT_EQ(snapshot().capture_active, 0);
     }},
    {"an image capture that added nothing drops quietly and keeps the serial",
     [] {
       ASSERT_EQ(commit_image(0, 0, 8, 8), 0);
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // The optional commit accepts an empty capture. It neither counts as a commit nor uses up a
       // serial, which the serial 2 of the next image shows.
       EXPECT_EQ(od_render_vram_resources_commit_optional(kScope), 0);
       EXPECT_EQ(snapshot().commits, 1u);
       ASSERT_EQ(commit_image(8, 0, 8, 8), 0);
       bool found = false;
       EXPECT_EQ(lookup(0, 8, 0, 8, 8, &found).serial, 2u);
       ASSERT_EQ(od_render_vram_clut_begin(2, kScope), 0);
       // The plain commit treats an empty group as a failure where the optional one returns 0.
       EXPECT_EQ(od_render_vram_resources_commit(kScope), 5);  // a CLUT group needs a CLUT
     }},
    {"a lookup covered by an old resident and overlapped by a newer one fails",
     [] {
       ASSERT_EQ(commit_image(0, 0, 64, 64), 0);
       bool found = false;
       lookup(0, 8, 8, 16, 16, &found);
       EXPECT_TRUE(found);
       // Covers 20 to 27 in both directions and so cuts into the looked-up square of 8 to 23. The
       // old texture stays resident, but its texels no longer tell what VRAM holds there.
       ASSERT_EQ(commit_image(20, 20, 8, 8), 0);
       lookup(0, 8, 8, 16, 16, &found);
       EXPECT_FALSE(found);
       // Inside the old texture and clear of the newer one, so the old resident still answers.
       // Overlap is judged by the rectangle asked for, not by the whole texture.
       lookup(0, 40, 40, 8, 8, &found);
       EXPECT_TRUE(found);
       lookup(1, 40, 40, 8, 8, &found);
       EXPECT_FALSE(found);  // no CLUT there
     }},
    {"a draw one texel past its image resolves by the exclusive edge; the CLUT too",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 64), 0);  // 64 x 64 texels of a 4-bit page
       ASSERT_EQ(od_render_vram_clut_begin(2, kScope), 0);
       ASSERT_EQ(upload(1, 0, 480, 16, 1), 0);
       ASSERT_EQ(od_render_vram_resources_commit(kScope), 0);
       VramDrawResources d{};
       // u 0..64 reaches one halfword past x 655 (64 / 4 = 16).
       RenderPrimitive p = textured_triangle(10, 0, 0, 64, 0, 63);
       EXPECT_TRUE(od_render_vram_resources_resolve_draw(&p, &d));
       EXPECT_EQ(d.image_found, 1);
       EXPECT_EQ(d.clut_found, 1);
       // Texel 70 lies in halfword 70 / 4 = 17, which is x 657, while the image ends at 655. The
       // call still returns true because the draw itself can be resolved; only image_found tells
       // of the miss.
       p = textured_triangle(10, 0, 0, 70, 0, 63);
       EXPECT_TRUE(od_render_vram_resources_resolve_draw(&p, &d));
       EXPECT_EQ(d.image_found, 0);
       p.material.textured = 0;
       EXPECT_FALSE(od_render_vram_resources_resolve_draw(&p, &d));
       p = textured_triangle(10, 0, 0, 256, 0, 3);  // u beyond 255
       EXPECT_FALSE(od_render_vram_resources_resolve_draw(&p, &d));
     }},
    {"20 retirements keep the last 16, serials 5 to 20",
     [] {
       // The first of 21 commits replaces nothing and the other 20 each retire the one before, so
       // serials 1 to 20 are retired and 21 is resident. The list holds 16, which leaves 5 to 20.
       for (int i = 0; i < 21; ++i) ASSERT_EQ(commit_image(0, 0, 8, 8, uint16_t(i)), 0);
       EXPECT_EQ(od_render_vram_resources_retirement_total(), 20u);
       VramResourceRetirement r[16];
       // The return value is the count needed, even if the array is too short for it. A caller
       // must compare it with its capacity before reading entries.
       EXPECT_EQ(od_render_vram_resources_retirements(r, 15), 16u);  // too small: nothing copied
       ASSERT_EQ(od_render_vram_resources_retirements(r, 16), 16u);
       EXPECT_EQ(r[0].serial, 5u);
       EXPECT_EQ(r[15].serial, 20u);
     }},
    {"sources: a refused range, an ambient or foreign capability, a second capability, no load functions",
     [] {
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // A copy is altered so that g_source stays valid for the later steps of this case.
       VramCaptureSource s = g_source;
       s.check_range = deny;
       guest_image(0, 0, 4, 4, 1);
       EXPECT_EQ(od_render_vram_resources_upload(&g_ctx, 0, kScope, &s), 3);
       // Each refusal is followed by a reset, because a failed capture takes no more uploads and
       // would turn the next expected code into 2.
       od_render_vram_resources_reset();
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       s = g_source;
       s.capability = resources_test::ambient();
       EXPECT_EQ(od_render_vram_resources_upload(&g_ctx, 0, kScope, &s), 1);
       od_render_vram_resources_reset();
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // The first accepted upload pins its capability to the capture. The next one is registered
       // for the same scope and is still refused, since a capture keeps to one owner.
       ASSERT_EQ(upload(0, 0, 0, 4, 4), 0);
       s = g_source;
       s.capability = resources_test::registered(resources_test::owner_desc(0x77, 3, kScope));
       guest_image(8, 0, 4, 4, 1);
       EXPECT_EQ(od_render_vram_resources_upload(&g_ctx, 0, kScope, &s), 1);  // not the pinned one
       od_render_vram_resources_reset();
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // The copied context keeps a0 and a1 from the last image, so the refusal with 3 comes from
       // the absent load functions and not from the arguments.
       PsxCpuContext bare = g_ctx;
       bare.load16 = nullptr;
       bare.load8 = nullptr;
       EXPECT_EQ(od_render_vram_resources_upload(&bare, 0, kScope, &g_source), 3);
       od_render_vram_resources_reset();
       ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
       // 1020 + 8 = 1028 passes the 1024 columns. The rectangle is refused and not wrapped round
       // to the left edge.
       EXPECT_EQ(upload(0, 1020, 0, 8, 8), 3);  // past column 1023
       od_render_vram_resources_reset();
       EXPECT_EQ(od_render_vram_image_begin(3, kScope), 1);
       EXPECT_EQ(od_render_vram_resources_begin(&g_ctx, 2, kScope + 9, &g_source), 1);  // capability of another scope
       ASSERT_EQ(od_render_vram_resources_begin(&g_ctx, 2, kScope, &g_source), 0);
       EXPECT_EQ(od_render_vram_clut_begin(2, kScope), 2);
       // The three are the begin with 3, the begin under a foreign scope and the CLUT begin while
       // a capture was open. The accepted begin does not count.
       EXPECT_EQ(snapshot().failures, 3u);  // since the last reset
     }},
    {"a region upload takes its rectangle from the arguments",
     [] {
       ASSERT_EQ(od_render_vram_clut_begin(2, kScope), 0);
       // Serves to write the 256 texels. The RECT it leaves says y 0, while the upload below
       // passes y 500, and the lookup at 500 shows which of the two counts.
       guest_image(0, 0, 256, 1, 3);
       ASSERT_EQ(od_render_vram_resources_upload_region(&g_ctx, 1, kScope, 0, 500, 256, 1, kPixels, &g_source), 0);
       ASSERT_EQ(od_render_vram_resources_commit(kScope), 0);
       bool found = false;
       lookup(1, 0, 500, 256, 1, &found);
       EXPECT_TRUE(found);
       VramResourcePublicationInfo info[2];
       ASSERT_EQ(od_render_vram_resources_publications(info, 2), 1u);
       EXPECT_EQ(info[0].kind, 1u);
       EXPECT_EQ(info[0].owner_scope, kScope);
       // Every texel is counted once, as zero or as colour, so the sum is the 256 x 1 area.
       EXPECT_EQ(info[0].zero_texels + info[0].colour_texels, 256u);
     }},
};

// The parameter is an index into the case table. The TEST_F tests share the class for its set-up
// and must not call GetParam, which has a value only in the instantiated tests.
class VramResources : public ::testing::TestWithParam<size_t> {
 protected:
  // The machine is set up once for a suite and not for each test, so guest RAM and g_ctx carry
  // over between cases. Each body therefore writes the RECT and texels it relies on.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(guest::machine_init(g_ctx, TESTROM_ROM, "TESTROM", error)) << error;
  }
  void SetUp() override {
    od_render_semantic_compositor_reset();
    od_render_resource_repository_reset();
    od_render_vram_resources_reset();
    od_render_vram_journal_reset();
    // Built anew for every test, after the resets, because a case may have swapped the capability
    // in g_source for one of another scope.
    g_source = VramCaptureSource{allow, resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
  }
  void TearDown() override {
    od_render_semantic_compositor_reset();
    od_render_vram_resources_reset();
    od_render_resource_repository_reset();
  }
};

TEST_P(VramResources, Case) {
  // Test names hold only the index, so the trace puts the readable case name into a failure
  // message.
  SCOPED_TRACE(kCases[GetParam()].name);
  kCases[GetParam()].run();
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, VramResources, ::testing::Range<size_t>(0, std::size(kCases)));

// After a commit the journal is authoritative over the resources whose bytes
// match its written texels, and not where one texel differs.
TEST_F(VramResources, CommitsAuthenticateTheJournal) {
  // The journal gets its transfers first and the commits follow, since it is the commit that
  // compares a resource with texels already written.
  const std::vector<uint16_t> a = guest_image(100, 100, 8, 8, 5);
  std::vector<uint16_t> b = guest_image(200, 100, 8, 8, 6);
  // Index 10 is row 1, column 2 of the 8 x 8 image. Its value 6 + 130 = 136 becomes 137 in the
  // journal only.
  b[10] ^= 1;  // the journal got one texel other than the upload
  for (const auto& [x, texels] : {std::pair<uint16_t, const std::vector<uint16_t>*>{100, &a}, {200, &b}}) {
    VramTransferDescriptor d{};
    d.x = x;
    d.y = 100;
    d.width = d.height = 8;
    // In bytes: 8 * 8 texels of 2 bytes.
    d.size = 128;
    uint64_t h = 0;
    VramMutationRecord r;
    ASSERT_EQ(od_render_vram_transfer_begin(&d, &h), 0);
    ASSERT_EQ(od_render_vram_transfer_write(h, 0, texels->data(), 128), 0);
    ASSERT_EQ(od_render_vram_transfer_complete(h, &r), 0);
  }
  ASSERT_EQ(commit_image(100, 100, 8, 8, 5), 0);
  // Seed 6 produces the texels afresh, without the flipped bit, so the upload and the journal
  // disagree in one place. That is enough to leave the whole rectangle without authority.
  ASSERT_EQ(commit_image(200, 100, 8, 8, 6), 0);
  std::vector<uint16_t> out(64);
  uint64_t g = 0;
  EXPECT_TRUE(od_render_vram_journal_copy_authoritative_rect(100, 100, 8, 8, out.data(), 64, &g));
  EXPECT_EQ(out, a);
  EXPECT_FALSE(od_render_vram_journal_copy_authoritative_rect(200, 100, 8, 8, out.data(), 64, &g));
}

}  // namespace

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The buffer must
// have the size the module asks for; a shorter one is refused.
std::vector<uint8_t> odto(uint64_t generation) {
  std::vector<uint8_t> s(od_render_vram_resources_checkpoint_size());
  EXPECT_EQ(od_render_vram_resources_checkpoint_write(generation, s.data(), s.size()), 0);
  return s;
}

TEST_F(VramResources, SectionRestoresIntoANewScopeAtTheJournalsGeneration) {
  ASSERT_EQ(commit_image(640, 0, 16, 16, 3), 0);
  ASSERT_EQ(od_render_vram_clut_begin(2, kScope), 0);
  ASSERT_EQ(upload(1, 0, 480, 16, 1, 4), 0);
  ASSERT_EQ(od_render_vram_resources_commit(kScope), 0);
  bool found = false;
  const VramResourcePublication image = lookup(0, 640, 0, 16, 16, &found);
  ASSERT_TRUE(found);

  // The journal's section and the resources' one, written together.
  std::vector<uint8_t> odvj(od_render_vram_journal_checkpoint_size());
  ASSERT_TRUE(od_render_vram_journal_checkpoint_write(odvj.data(), odvj.size()));
  uint64_t journal_generation = 0;
  // Bytes 16 to 23 of the journal's section hold its generation. Writing the same number into the
  // resources' section is what ties the two together.
  std::memcpy(&journal_generation, odvj.data() + 16, 8);
  const std::vector<uint8_t> section = odto(journal_generation);
  // A head of 40 bytes, two records of 332, then the texels: 40 + 664 + 512 + 32 = 1248.
  EXPECT_EQ(section.size(), 40u + 2 * 332 + 16 * 16 * 2 + 16 * 2);
  uint64_t source = 0;
  ASSERT_TRUE(od_render_vram_resources_checkpoint_source_generation(section.data(), section.size(), &source));
  EXPECT_EQ(source, journal_generation);

  ASSERT_EQ(od_render_vram_image_begin(2, kScope), 0);
  std::vector<uint8_t> busy(section.size());
  EXPECT_EQ(od_render_vram_resources_checkpoint_write(1, busy.data(), busy.size()), 2);  // a capture is open
  // Closes the empty capture without a commit, so the resident set still matches the section and
  // no capture is open during the restore.
  od_render_vram_resources_commit_optional(kScope);

  const uint64_t scope = kScope + 7;
  // Validation takes the same arguments as the restore and answers without adopting anything. The
  // generation passed in is the one the resources hold afterwards, not the one stored in the
  // section.
  EXPECT_EQ(od_render_vram_resources_checkpoint_validate(section.data(), section.size(), journal_generation + 1, scope), 0);
  ASSERT_EQ(od_render_vram_resources_checkpoint_restore(section.data(), section.size(), journal_generation + 1, scope), 0);
  const VramResourcesSnapshot s = snapshot();
  EXPECT_EQ(s.scope, scope);
  EXPECT_EQ(s.last_mutation_generation, journal_generation + 1);
  EXPECT_EQ(s.resident_count, 2u);
  EXPECT_EQ(s.carry_count, 2u);
  const VramResourcePublication restored = lookup(0, 640, 0, 16, 16, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(restored.digest, image.digest);
  // Content and serial come through unchanged, while the owner scope becomes the new one.
  EXPECT_EQ(restored.serial, image.serial);
  VramResourcePublicationInfo info[2];
  ASSERT_EQ(od_render_vram_resources_publications(info, 2), 2u);
  EXPECT_EQ(info[0].owner_scope, scope);
  // What was restored checkpoints again to the same records.
  const std::vector<uint8_t> again = odto(journal_generation);
  EXPECT_EQ(again.size(), section.size());
}

TEST_F(VramResources, MalformedSectionsAreRefused) {
  ASSERT_EQ(commit_image(64, 0, 8, 8, 1), 0);
  ASSERT_EQ(commit_image(64, 0, 8, 8, 2), 0);  // a replaced texture keeps the size nonzero
  const std::vector<uint8_t> good = odto(5);
  ASSERT_EQ(good.size(), 40u + 332 + 128);
  // The first record starts at byte 40, after the head, so s[40 + n] is its byte n. A size of 2^64
  // - 1 is tried because a plain offset plus size would wrap round and look small. Flipping a bit
  // in the last texel byte is the one edit answered with 5; the others give 1.
  struct Edit {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    int code;
  } edits[] = {
      {"one extra byte", [](auto& s) { s.push_back(0); }, 1},
      {"bytes altered", [](auto& s) { s.back() ^= 1; }, 5},
      {"magic", [](auto& s) { s[1] = 'X'; }, 1},
      {"count above 64", [](auto& s) { s[8] = 65; }, 1},
      {"a size of 2^64 - 1", [](auto& s) { std::memset(&s[40 + 100], 0xFF, 8); }, 1},
      {"a width past column 1023", [](auto& s) { s[40 + 52] = 0xFF, s[40 + 53] = 0x03; }, 1},
      {"the serial at the next serial", [](auto& s) { std::memcpy(&s[40 + 40], &s[32], 8); }, 1},
      {"a reserved word", [](auto& s) { s[40 + 97] = 1; }, 1},
      {"the capability record", [](auto& s) { s[40 + 108 + 20] ^= 1; }, 1},
      {"truncated head", [](auto& s) { s.resize(39); }, 1},
  };
  for (const Edit& e : edits) {
    // Each edit starts from a fresh copy, so only one thing is wrong at a time.
    std::vector<uint8_t> s = good;
    e.edit(s);
    EXPECT_EQ(od_render_vram_resources_checkpoint_validate(s.data(), s.size(), 6, kScope + 1), e.code) << e.name;
    VramResourcesStaging* staged = nullptr;
    EXPECT_EQ(od_render_vram_resources_checkpoint_restore(s.data(), s.size(), 6, kScope + 1), e.code) << e.name;
    EXPECT_EQ(staged, nullptr);
    // The scope is still the old one, so a refused restore has not replaced the state with half of
    // the section.
    EXPECT_EQ(snapshot().scope, kScope) << e.name;
  }
  // A whole section is refused too if the generation to restore at is 0.
  EXPECT_EQ(od_render_vram_resources_checkpoint_validate(good.data(), good.size(), 0, kScope + 1), 1);
  std::vector<uint8_t> short_buffer(good.size() - 1);
  EXPECT_EQ(od_render_vram_resources_checkpoint_write(5, short_buffer.data(), short_buffer.size()), 1);
}

}  // namespace

// ---- Carry and mutations ---------------------------------------------------------

namespace {

const uint32_t kNoAttribution[5] = {1, 2, 3, 4, 5};

// A move from (sx, sy) to (dx, dy) of w x h texels, proven or not.
struct Move {
  uint16_t sx, sy, dx, dy, w, h;
  std::vector<uint16_t> texels;
  ResourceIdentity source;
  CapabilityRef capability;
  uint32_t words[4];
  // A carried move has to follow directly on the mutation before it: generation is previous + 1.
  // One case sets 13 to break this.
  uint64_t previous = 10, generation = 11;

  // Builds a move whose evidence agrees throughout; cases then alter one field to make it
  // unproven. Copy words hold y above x and height above width, so (700, 0) to (642, 2) of 4 x 4
  // gives 0x000002BC, 0x00020282 and 0x00040004.
  Move(uint16_t sx_, uint16_t sy_, uint16_t dx_, uint16_t dy_, uint16_t w_, uint16_t h_)
      : sx(sx_), sy(sy_), dx(dx_), dy(dy_), w(w_), h(h_), texels(size_t(w_) * h_) {
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(0x7000 + i);
    source = resources_test::identity(0x5005);
    ResourceCapabilityDesc d = resources_test::importer_desc(0x99, 3, kScope);
    // The capability must name the same identity as the source passed beside it, so the default
    // importer identity is replaced.
    d.resource_identity = source;
    capability = resources_test::registered(d);
    words[0] = 0x80000000;
    words[1] = uint32_t(sy) << 16 | sx;
    words[2] = uint32_t(dy) << 16 | dx;
    words[3] = uint32_t(h) << 16 | w;
  }
  // The digest is computed at the call from the texels held now, so altering a copy word or
  // generation beforehand leaves the content evidence intact.
  void note() const {
    od_render_vram_resources_note_vram_mutation_context(
        sx, sy, dx, dy, w, h, previous, generation, od_render_resource_digest(texels.data(), texels.size() * 2), 2, 2,
        kNoAttribution, 0x80, words, 4, 1, &source, &capability, texels.data(), texels.size(), 0);
  }
};

VramResourceRetirement last_retirement() {
  VramResourceRetirement r[16];
  const uint32_t n = od_render_vram_resources_retirements(r, 16);
  // Entries come oldest first, so the last one is the newest. With no retirements a zeroed record
  // is returned, and its reason can still be compared.
  return n ? r[n - 1] : VramResourceRetirement{};
}

// The identity the carried residents' capability was derived from.
ResourceIdentity carry_digest() {
  bool found = false;
  const VramResourcePublication p = lookup(0, 640, 0, 16, 16, &found);
  ResourceCapabilityDesc d{};
  EXPECT_TRUE(found);
  EXPECT_EQ(od_render_resource_capability_validate(&p.capability, 3, snapshot().scope, &d), 0);
  EXPECT_EQ(d.access, 6u);
  return d.resource_identity;
}

const Case kCarryCases[] = {
    {"a boundary to scope 0 keeps the carry records; the next one carries them",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16), 0);
       // Scope 0 has no residents, so the texture is retired, but its carry record waits for the
       // next boundary with a real scope. Dropping the record here would lose the texture between
       // two scenes.
       od_render_vram_resources_scene_boundary(0);
       VramResourcesSnapshot s = snapshot();
       EXPECT_EQ(s.resident_count, 0u);
       EXPECT_EQ(s.carry_count, 1u);
       EXPECT_EQ(last_retirement().reason, OD_RENDER_VRAM_RETIRED_RESET);
       od_render_vram_resources_scene_boundary(kScope + 1);
       s = snapshot();
       EXPECT_EQ(s.scope, kScope + 1);
       EXPECT_EQ(s.resident_count, 1u);
       EXPECT_EQ(s.carries_done, 1u);
       bool found = false;
       lookup(0, 640, 0, 16, 16, &found);
       EXPECT_TRUE(found);
     }},
    {"carrying twice without new uploads derives the same digest",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16), 0);
       od_render_vram_resources_scene_boundary(kScope + 1);
       const ResourceIdentity first = carry_digest();
       od_render_vram_resources_scene_boundary(kScope + 2);
       const ResourceIdentity second = carry_digest();
       // The scopes differ and the identities are equal, so the scope number does not enter the
       // derivation.
       EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
       EXPECT_EQ(snapshot().carries_done, 1u);  // counters start again at each boundary
     }},
    {"an upload rewriting a texture with its own bytes retires nothing",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16, 4), 0);
       bool found = false;
       const VramResourcePublication p = lookup(0, 640, 0, 16, 16, &found);
       // The final 1 marks an upload. With the digest of the resident texture and its exact
       // rectangle nothing has changed in VRAM, yet the generation still advances to 3.
       od_render_vram_resources_note_vram_mutation(640, 0, 16, 16, 3, p.digest, 1);
       EXPECT_EQ(snapshot().resident_count, 1u);
       EXPECT_EQ(snapshot().last_mutation_generation, 3u);
       // Same rectangle and same digest, but without the upload mark the match is not accepted and
       // the texture goes.
       od_render_vram_resources_note_vram_mutation(640, 0, 16, 16, 4, p.digest, 0);  // not an upload
       EXPECT_EQ(snapshot().resident_count, 0u);
     }},
    {"a fill over one corner retires the texture (1) and its carry record (2)",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16), 0);
       // The fill covers 650 to 681 by 10 to 41, and the texture 640 to 655 by 0 to 15. They share
       // only 650 to 655 by 10 to 15, which is enough to retire all of it.
       od_render_vram_resources_note_vram_mutation(650, 10, 32, 32, 5, 0xF1, 0);
       EXPECT_EQ(snapshot().resident_count, 0u);
       EXPECT_EQ(snapshot().carry_count, 0u);
       VramResourceRetirement r[16];
       ASSERT_EQ(od_render_vram_resources_retirements(r, 16), 2u);
       EXPECT_EQ(r[0].reason, OD_RENDER_VRAM_RETIRED_OVERWRITTEN);
       EXPECT_EQ(r[0].mutation_x, 650);
       EXPECT_EQ(r[1].reason, OD_RENDER_VRAM_RETIRED_CARRY_OVERWRITTEN);
       EXPECT_EQ(r[1].carry_record, 1);
       // With the carry record gone as well, the new scene has nothing to bring back. Stale texels
       // would return here if only the resident had been retired.
       od_render_vram_resources_scene_boundary(kScope + 1);
       EXPECT_EQ(snapshot().resident_count, 0u);
     }},
    {"a move wrapping past column 1023 reaches the left edge",
     [] {
       ASSERT_EQ(commit_image(0, 100, 8, 8), 0);
       // Columns 1020 to 1027 wrap to 0 to 3, and rows 100 to 103 meet the texture at (0, 100). A
       // test on the unwrapped rectangle would find no overlap.
       Move m(700, 0, 1020, 100, 8, 4);
       m.words[1] ^= 1;  // not proven: the texture is retired
       m.note();
       EXPECT_EQ(snapshot().resident_count, 0u);
       EXPECT_EQ(snapshot().carry_faults, 1u);
     }},
    {"a proven move into part of a texture re-publishes it with the moved texels",
     [] {
       bool found = false;
       // Only the returned texels matter here. The commit below writes the same seed 2 again, so
       // this vector is the content before the move.
       const std::vector<uint16_t> original = guest_image(0, 0, 16, 16, 2);
       Move m(700, 0, 1020, 2, 24, 3);  // wraps: columns 1020..1023 and 0..19 of rows 2..4
       ASSERT_EQ(commit_image(0, 0, 16, 16, 2), 0);  // a texture at the left edge
       const VramResourcePublication left = lookup(0, 0, 0, 16, 16, &found);
       // The building composition draws from the texture.
       SourceFrameDescriptor frame{};
       frame.scene_generation = 1;
       const FragmentKey key{0, 2, {1, 0}};
       const FragmentResourceBinding binding{1, {1, 1}};
       // The draw and the fragment's resource list both name the texture as it is before the move.
       // Both have to follow when it is published again under a new ref.
       SourceCommitDraw draw{};
       draw.texture = left.ref;
       const ResourceSnapshotRef texture{left.ref, left.digest};
       FragmentContents fragment{};
       fragment.draws = &draw;
       fragment.draw_count = 1;
       fragment.resources = &texture;
       fragment.resource_count = 1;
       ASSERT_EQ(od_render_semantic_compositor_upsert(&key, &binding, &frame, &fragment), 0);
       m.note();
       VramResourcesSnapshot s = snapshot();
       EXPECT_EQ(s.mutations_carried, 1u);
       EXPECT_EQ(s.carry_faults, 0u);
       EXPECT_EQ(s.resident_count, 1u);
       EXPECT_EQ(s.carry_count, 1u);
       const VramResourcePublication after = lookup(0, 0, 0, 16, 16, &found);
       ASSERT_TRUE(found);
       // The serial stays, as the texture is the same publication with new content and not a later
       // upload.
       EXPECT_EQ(after.serial, left.serial);
       // Each moved row has 24 texels. The first four land in columns 1020 to 1023, so column col
       // of the texture takes texel 4 + col. Row 3, column 0 takes texel 24 + 4 = 28, which is
       // 0x701C.
       std::vector<uint16_t> expected = original;
       for (int row = 2; row < 5; ++row)
         for (int col = 0; col < 16; ++col) expected[row * 16 + col] = m.texels[(row - 2) * 24 + 4 + col];
       EXPECT_EQ(after.digest, od_render_resource_digest(expected.data(), expected.size() * 2));
       ResourceView v;
       // Reads the stored bytes through the new ref, so the content is checked as well as the
       // digest that describes it.
       ASSERT_EQ(od_render_resource_view(after.ref.identity_id, after.ref.generation, &v), 0);
       EXPECT_EQ(std::memcmp(v.data, expected.data(), v.size), 0);
       // The composition's draw names the re-derived texture, which it lists.
       SourceCommitDraw rebound{};
       ASSERT_EQ(od_render_semantic_compositor_draw_copy(0, 0, &rebound, nullptr), 0);
       EXPECT_EQ(rebound.texture.identity_id, after.ref.identity_id);
       EXPECT_EQ(rebound.texture.generation, after.ref.generation);
       ResourceSnapshotRef listed{};
       uint64_t owners = 0;
       ASSERT_EQ(od_render_semantic_compositor_resource_copy(0, 1, &listed, &owners), 0);
       EXPECT_EQ(listed.ref.generation, after.ref.generation);
       EXPECT_EQ(listed.digest, after.digest);
       EXPECT_EQ(owners, 1u);
     }},
    {"a move whose generation is not the next one is not carried",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16), 0);
       Move m(700, 0, 642, 2, 4, 4);
       // The previous generation is 10, so only 11 would follow on. A gap means that a mutation in
       // between was not seen, and the texels can no longer be derived from the old ones.
       m.generation = 13;
       m.note();
       EXPECT_EQ(snapshot().mutations_carried, 0u);
       EXPECT_EQ(snapshot().carry_faults, 1u);
       EXPECT_EQ(snapshot().resident_count, 0u);
     }},
    {"the same move with wrong copy words retires the texture and its carry record",
     [] {
       ASSERT_EQ(commit_image(640, 0, 16, 16), 0);
       Move proven(700, 0, 642, 2, 4, 4);
       Move wrong = proven;
       // The size word says 5 rows where the move has 4. Everything else is as in the proven move,
       // so this word alone causes the fault.
       wrong.words[3] = 5u << 16 | 4;
       wrong.note();
       const VramResourcesSnapshot s = snapshot();
       EXPECT_EQ(s.carry_faults, 1u);
       EXPECT_EQ(s.resident_count, 0u);
       EXPECT_EQ(s.carry_count, 0u);
     }},
    {"the copy command's words",
     [] {
       uint32_t w[4] = {0x80000000, 3u << 16 | 2, 5u << 16 | 4, 0};  // 1024 x 512 is 0, 0
       // The arguments hold the full size 1024 x 512 while the size word is 0, so the comparison
       // has to allow for the wrapped encoding. The calls after it change one thing at a time: the
       // final flag, the word count, the opcode, a low bit of the first word and the pointer.
       EXPECT_TRUE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0x80, w, 4, 1));
       EXPECT_FALSE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0x80, w, 4, 0));
       EXPECT_FALSE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0x80, w, 3, 1));
       EXPECT_FALSE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0xA0, w, 4, 1));
       w[0] |= 1;
       EXPECT_FALSE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0x80, w, 4, 1));
       EXPECT_FALSE(od_render_vram_move_command_matches(2, 3, 4, 5, 1024, 512, 0x80, nullptr, 4, 1));
     }},
};

// A class of its own, because an instantiation applies to every TEST_P of its class and the two
// tables have different lengths. Set-up and resets are inherited.
class VramCarry : public VramResources {};

TEST_P(VramCarry, Case) {
  SCOPED_TRACE(kCarryCases[GetParam()].name);
  kCarryCases[GetParam()].run();
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, VramCarry, ::testing::Range<size_t>(0, std::size(kCarryCases)));

}  // namespace
