// The movie owner: the start checks and their result codes, the stop and
// the timeline's soft invalidation that a movie holds back, the render-target
// request's rectangle rules, and the displayed frame's proof against the
// MDEC uploads published before it. The movie image candidates, their
// authentication and the GPU's owner note are wrapped; the surface graph,
// the repository, the journal, the movie publisher and the UI owner
// catalogue (which has no row for the movie images) are the real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/vram_events.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "vram_event_fixture.h"

namespace {

int g_movie_slot = 0;  // the movie image candidate slot, -1 none
bool g_authenticated = true;
bool g_gpu_accepts = true;
// SetUp leaves this word and the stack word below as they are, so each test that starts an owner
// sets g_stack_word itself first.
uint32_t g_gpu_word = 0;
uint32_t g_stack_word = 0;

// Guest memory with a single word in it, at 0x801FFF30: the fixture's stack pointer 0x801FFF00
// plus 48, where the start looks for the saved return address. Every other address reads as zero,
// so a start that looked in another stack slot would see 0 and refuse.
uint32_t load32(uint32_t address) { return address == 0x801FFF00u + 48 ? g_stack_word : 0; }

}  // namespace

// The C++ entry points are wrapped by their mangled names.
extern "C" {
// The symbol spells out the length of the function's name (37) and its parameter type (j, a
// uint32_t). Renaming the function or changing its parameter changes the symbol, and this wrapper
// would then no longer stand in for it.
int __wrap__Z37od_render_auth_candidates_movie_imagej(uint32_t) { return g_movie_slot; }
bool __wrap__Z40od_render_auth_movie_image_authenticatedRK25OdRenderArtifactCandidate(const OdRenderArtifactCandidate&) { return g_authenticated; }
// Keeps the word before answering, so a test can compare what the GPU was told with what lay on
// the stack.
int __wrap_gpu_note_movie_owner_start(uint32_t, uint32_t word) {
  g_gpu_word = word;
  return g_gpu_accepts;
}
int __wrap_gpu_note_movie_owner_stop(uint32_t) { return 1; }
}

namespace {

class MovieOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real modules keep global state from one test to the next, so they are reset here before
    // a test adds uploads, capabilities or graph nodes of its own.
    psx_od_render_auth_reset();
    od_render_auth_movie_reset();
    od_render_resource_repository_reset();
    od_render_vram_journal_reset();
    od_render_surface_graph_reset();
    od_render_movie_publisher_reset();
    g_movie_slot = 0;
    g_authenticated = true;
    g_gpu_accepts = true;
    ctx = PsxCpuContext{};
    // load32 answers for this address plus 48; a change here needs the same change there.
    ctx.gpr[29] = 0x801FFF00u;
    ctx.load32 = load32;
  }

  // A movie candidate with an owner capability of this epoch.
  void movie_candidate() {
    OdRenderAuthState& s = od_render_auth_state();
    s.movie_candidate = OdRenderArtifactCandidate{};
    s.movie_candidate.identity.game_sha256[0] = 1;
    s.movie_candidate.image_code_digest[0] = 2;
    s.movie_candidate.image_load_address = 0x801D3000u;
    s.movie_candidate.image_size = 0x16000u;
    s.movie_candidate_valid = 1;
    ResourceCapabilityDesc d{};
    d.kind = OD_RENDER_CAPABILITY_IMPORTER;
    d.holder = 5;
    d.authority_level = 4;
    d.lifetime_class = 3;
    // The scope is the epoch at the time of the call. If a test moved the epoch afterwards, the
    // capability would stay with the earlier one, so the resets have to come first.
    d.owner_scope = s.epoch;
    d.access = 2;
    d.resource_identity.bytes[0] = 9;
    // A fatal assertion in a helper leaves the helper and not the test, so the calling test runs
    // on after a failure here.
    ASSERT_EQ(od_render_resource_capability_register(&d, &s.movie_capability), 0);
  }

  // An MDEC upload event (15-bit unless depth says 2).
  static bool mdec_upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels,
                          uint32_t depth = 3) {
    GpuVramEvent e = vram_event(GPU_VRAM_EVENT_UPLOAD, x, y, w, h, pixels);
    e.detail32 = 1;
    // Varies with the column, so the two uploads of a test carry different values: x 0 and x 8
    // give 40 and 48.
    e.detail64 = 40 + x;
    e.data0 = depth;
    return psx_od_render_auth_note_vram_event(1, 1, &e);
  }

  static GpuVramEvent displayed(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels,
                                uint32_t depth, bool movie) {
    GpuVramEvent e = vram_event(GPU_VRAM_EVENT_DISPLAY_FRAME, x, y, w, h, pixels);
    e.pixel_format = depth;
    if (movie) {
      e.movie_info = 1;
      // The width w counts halfwords. A 24-bit pixel takes three bytes, or one and a half
      // halfwords, so 12 halfwords make 12 * 2 / 3 = 8 pixels; at 15 bits a halfword is a pixel.
      e.movie_frame_width = uint16_t(depth == 2 ? w * 2 / 3 : w);
      e.movie_frame_height = h;
      e.owner_kind = 1;
      e.owner_receipt = 3;
    }
    return e;
  }

  PsxCpuContext ctx{};
};

// Each refused row breaks one condition and keeps the others good, so the code names the check
// that stopped it. The stack pointer 0xFFFFFFD0 plus 48 wraps round to 0 in 32 bits and must still
// count as a bad stack (3). 0x801FFFD8 lies inside RAM, but its saved word would be at 0x80200008,
// past the 2 MB, which is code 4.
TEST_F(MovieOwner, StartResultCodes) {
  struct Case {
    const char* name;
    bool field;
    int slot;
    bool context;
    uint32_t sp;
    uint32_t word;
    bool gpu;
    uint32_t result;
  } cases[] = {
      {"standalone", false, 0, true, 0x801FFF00u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 0},
      {"field", true, 0, true, 0x801FFF00u, OD_RENDER_MOVIE_FIELD_WORD, true, 0},
      {"no movie image", false, -1, true, 0x801FFF00u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 1},
      {"no context", false, 0, false, 0x801FFF00u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 2},
      {"stack outside RAM", false, 0, true, 0x00300000u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 3},
      {"stack above the last frame", false, 0, true, 0xFFFFFFD0u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 3},
      {"saved word past RAM", false, 0, true, 0x801FFFD8u, OD_RENDER_MOVIE_STANDALONE_WORD, true, 4},
      {"standalone with the field's word", false, 0, true, 0x801FFF00u, OD_RENDER_MOVIE_FIELD_WORD, true, 5},
      {"GPU refuses", false, 0, true, 0x801FFF00u, OD_RENDER_MOVIE_STANDALONE_WORD, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the owner an earlier row may have started and zeroes the counters, which is why every
    // row expects exactly one attempt.
    od_render_auth_movie_reset();
    g_movie_slot = c.slot;
    g_gpu_accepts = c.gpu;
    ctx.gpr[29] = c.sp;
    g_stack_word = c.word;
    if (c.sp == 0x801FFFD8u) g_stack_word = 0;
    // The two entry points expect different saved words, so the row's field flag and its word have
    // to agree for a start to succeed.
    const bool started = c.field ? psx_od_render_auth_movie_field_start(c.context ? &ctx : nullptr)
                                 : psx_od_render_auth_movie_standalone_start(c.context ? &ctx : nullptr);
    OdRenderAuthMovieOwnerDiagnostics d{};
    psx_od_render_auth_movie_owner_diagnostics(&d);
    EXPECT_EQ(started, c.result == 0);
    EXPECT_EQ(d.start_blocker, c.result);
    EXPECT_EQ(d.start_attempts, 1u);
    EXPECT_EQ(d.start_successes, c.result == 0 ? 1u : 0u);
    EXPECT_EQ(psx_od_render_auth_movie_owner_active(), c.result == 0) << "no owner unless started";
    // Refused rows are left out because g_gpu_word may still hold the word of an earlier row.
    if (c.result == 0) {
      EXPECT_EQ(g_gpu_word, c.word) << "the GPU gets the saved return address";
    }
  }
}

TEST_F(MovieOwner, AuthorityResetEndsTheOwnerAndClearsItsDiagnostics) {
  g_stack_word = OD_RENDER_MOVIE_STANDALONE_WORD;
  ASSERT_TRUE(psx_od_render_auth_movie_standalone_start(&ctx));
  // The start above was counted, so the zeros expected below can only come from this reset.
  psx_od_render_auth_reset();
  EXPECT_FALSE(psx_od_render_auth_movie_owner_active());
  OdRenderAuthMovieOwnerDiagnostics d{};
  psx_od_render_auth_movie_owner_diagnostics(&d);
  EXPECT_EQ(d.start_attempts, 0u);
  EXPECT_EQ(d.start_successes, 0u);
}

TEST_F(MovieOwner, SoftTimelineInvalidationRunsAgainAfterTheStop) {
  od_render_semantic_presentation_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(0x65), 0);
  g_stack_word = OD_RENDER_MOVIE_STANDALONE_WORD;
  ASSERT_TRUE(psx_od_render_auth_movie_standalone_start(&ctx));
  // The returned number is only compared, never read for its value: the same number twice means
  // the timeline did not move, a different one means it did.
  const uint64_t held = psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SOFT);
  EXPECT_EQ(psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SOFT), held) << "the movie holds it back";
  ASSERT_TRUE(psx_od_render_auth_movie_standalone_stop());
  EXPECT_FALSE(psx_od_render_auth_movie_owner_active());
  // The same call that was held back twice now gives a new number, so the stop lifts the hold for
  // later requests.
  EXPECT_NE(psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_SOFT), held);
  g_movie_slot = -1;
  EXPECT_FALSE(psx_od_render_auth_movie_standalone_stop()) << "no movie image of this epoch";
}

// Widths are in pixels, but the limit is VRAM's 1,024 halfwords. At 24 bits, 682 pixels take 682 *
// 3 / 2 = 1,023 halfwords, which fit at x 0 and x 1 but reach 1,025 at x 2. 683 pixels need
// 1,024.5 halfwords and fit nowhere. At 15 bits, 1,024 pixels fill the row, so x 1 is already too
// far.
TEST_F(MovieOwner, RenderTargetRectangles) {
  OdRenderAuthState& s = od_render_auth_state();
  s.mode = 2;
  // With mode 2, the candidate and its capability in place, the rectangle is what decides each
  // row's result.
  movie_candidate();
  struct Case {
    const char* name;
    uint16_t width, x;
    uint8_t rgb24;
    int result;
  } cases[] = {
      {"24-bit 682 at x 0", 682, 0, 1, 0},
      {"24-bit 683", 683, 0, 1, 3},
      {"24-bit 682 at x 1 (1,023 halfwords)", 682, 1, 1, 0},
      {"24-bit 682 at x 2", 682, 2, 1, 3},
      {"15-bit 1024", 1024, 0, 0, 0},
      {"15-bit 1024 at x 1", 1024, 1, 0, 3},
  };
  for (const Case& c : cases) {
    OdRenderTargetRequest r{};
    r.scene_kind = 6;
    r.width = c.width;
    r.height = 4;
    r.x = c.x;
    r.rgb24 = c.rgb24;
    r.epoch = uint32_t(s.epoch);
    OdRenderTargetPublication out{};
    EXPECT_EQ(od_render_auth_publish_render_target(r, &out, nullptr), c.result) << c.name;
  }
  OdRenderTargetRequest r{};
  r.scene_kind = 6;
  r.width = 8;
  r.height = 4;
  // A stale epoch gives the same code 3 as a bad rectangle, so the code alone does not tell a
  // caller which of the two it was.
  r.epoch = uint32_t(s.epoch) + 1;
  EXPECT_EQ(od_render_auth_publish_render_target(r, nullptr, nullptr), 3) << "another epoch";
  // The epoch is put right again before the mode changes, so the mode is the one thing left to
  // refuse.
  r.epoch = uint32_t(s.epoch);
  s.mode = 1;
  EXPECT_EQ(od_render_auth_publish_render_target(r, nullptr, nullptr), 1) << "not native mode";
}

TEST_F(MovieOwner, DisplayedFrameEdgesFromWholePixelUploads) {
  // A 24-bit picture of 12 halfwords (8 pixels) by 2 at (90, 10), shown as
  // an ordinary displayed frame: an upload aligned to it gives an edge, one
  // starting a halfword off a pixel boundary gives none.
  std::vector<uint16_t> picture(24);
  // All 24 halfwords differ, so an upload compared at a wrong offset would not match the picture.
  for (uint32_t i = 0; i < 24; ++i) picture[i] = uint16_t(0x100 + i);
  std::vector<uint16_t> aligned(12), shifted(12);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 6; ++c) {
      aligned[r * 6 + c] = picture[r * 12 + c];
      // The contents agree with the picture at x 91 too: the first row holds 0x101 to 0x106. What
      // rules this upload out is its start one halfword, two bytes, into a three-byte pixel.
      shifted[r * 6 + c] = picture[r * 12 + 1 + c];
    }
  ASSERT_TRUE(mdec_upload(90, 10, 6, 2, aligned, 2));
  ASSERT_TRUE(mdec_upload(91, 10, 6, 2, shifted, 2));
  // Shown with the movie flag off, so the frame is accepted even though one of its uploads gives
  // no edge.
  const GpuVramEvent e = displayed(90, 10, 12, 2, picture, 2, false);
  ASSERT_TRUE(psx_od_render_auth_note_vram_event(1, 1, &e));
  const OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  EXPECT_EQ(d.event_edge_count, 1u);
  EXPECT_EQ(d.event_publication_count, 2u) << "both overlap the frame";
}

TEST_F(MovieOwner, MovieFrameOfOverlappingUploadsFailsAtStageEight) {
  od_render_auth_state().mode = 2;
  movie_candidate();
  // One colour throughout, so the uploads match the picture wherever they lie and the doubled
  // column is the only thing wrong: 9 + 8 = 17 columns for a frame of 16.
  std::vector<uint16_t> picture(16 * 2, 0x0421);
  // Columns 0..8 and 8..15: column 8 is covered twice.
  ASSERT_TRUE(mdec_upload(0, 0, 9, 2, std::vector<uint16_t>(18, 0x0421)));
  ASSERT_TRUE(mdec_upload(8, 0, 8, 2, std::vector<uint16_t>(16, 0x0421)));
  // Taken after the uploads, so whatever nodes they added count on both sides of the comparison.
  SurfaceGraphSnapshot before{};
  od_render_surface_graph_snapshot(&before);
  const GpuVramEvent e = displayed(0, 0, 16, 2, picture, 3, true);
  EXPECT_FALSE(psx_od_render_auth_note_vram_event(1, 1, &e));
  OdRenderAuthMovieOwnerDiagnostics d{};
  psx_od_render_auth_movie_owner_diagnostics(&d);
  EXPECT_EQ(d.publication_blocker, 8u);
  EXPECT_EQ(d.publication_failures, 1u);
  SurfaceGraphSnapshot after{};
  od_render_surface_graph_snapshot(&after);
  EXPECT_EQ(after.nodes, before.nodes) << "the graph is as it was";
  // Both outputs may be null when a test just asks whether there is a native target.
  EXPECT_FALSE(od_render_auth_native_target_resource(nullptr, nullptr));
}

TEST_F(MovieOwner, MovieFrameCoveredExactlyBecomesTheNativeTarget) {
  od_render_auth_state().mode = 2;
  movie_candidate();
  std::vector<uint16_t> picture(16 * 2, 0x0421);
  ASSERT_TRUE(mdec_upload(0, 0, 8, 2, std::vector<uint16_t>(16, 0x0421)));
  ASSERT_TRUE(mdec_upload(8, 0, 8, 2, std::vector<uint16_t>(16, 0x0421)));
  const GpuVramEvent e = displayed(0, 0, 16, 2, picture, 3, true);
  // The result is kept and asserted later, so that a failure message can give the stage and code
  // from the diagnostics.
  const bool taken = psx_od_render_auth_note_vram_event(1, 1, &e);
  OdRenderAuthMovieOwnerDiagnostics d{};
  psx_od_render_auth_movie_owner_diagnostics(&d);
  ASSERT_TRUE(taken) << "stage " << d.publication_blocker << " code " << d.publication_blocker_detail;
  EXPECT_EQ(d.publication_blocker, 0u);
  EXPECT_EQ(d.publication_successes, 1u);
  // One edge for each upload: columns 0 to 7 and 8 to 15 meet without a gap or an overlap.
  EXPECT_EQ(d.event_edge_count, 2u);
  ResourceRef target{};
  uint64_t digest = 0;
  ASSERT_TRUE(od_render_auth_native_target_resource(&target, &digest));
  ResourceSnapshotRef slot{};
  EXPECT_TRUE(od_render_auth_slot_native_target_resource(&slot));
  EXPECT_EQ(slot.ref.identity_id, target.identity_id);
  EXPECT_EQ(slot.digest, digest);
  EXPECT_EQ(od_render_auth_state().movie_diagnostics_pending, 1);
  EXPECT_FALSE(od_render_auth_state().movie_candidate_valid) << "the frame's handling ends the candidate";
  // The next native savestate chunk says it holds the native target.
  const uint64_t size = psx_od_render_auth_checkpoint_size();
  // Guards the read of byte 56 below, which lies inside the chunk's 64-byte header.
  ASSERT_GT(size, 64u);
  std::vector<uint8_t> chunk(size);
  ASSERT_TRUE(psx_od_render_auth_checkpoint_write(chunk.data(), size));
  // The flag byte follows the five 8-byte section sizes that start at byte 16: 16 + 5 * 8 = 56.
  EXPECT_EQ(chunk[56], 1);
}

}  // namespace
