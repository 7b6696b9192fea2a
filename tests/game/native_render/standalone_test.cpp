// Standalone primitives: a sprite staged in a scene of its own and published
// as one fragment, the scene's refusals and failure details, and the abort
// that takes its cached draws back.
#include <cstring>
#include <vector>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/submission/resident_lines.h"
#include "game/native_render/submission/standalone.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"
#include "decoded_draws.h"
#include "geometry_fixture.h"
#include "game/producers/fixture/guest_image.h"
#include "submission_frame_fixture.h"
#include "standalone_fixture.h"
#include "submission_fixture.h"
#include "tests/runtime/gpu/recording_backend.h"

using namespace submission_test;

namespace {

// What the service lambdas answer and what the observer saw. The lambdas capture nothing and read
// this global when called, so a test can change an answer after SetUp has configured the services.
struct StandaloneFake {
  bool native_allowed = true;
  // 0 has staged draws collected into the scene's fragment, where the standalone draw count sees
  // them; 1 has them cached under their commands instead, and that count stays 0.
  uint32_t fragment_mode = 0;
  std::vector<uint32_t> observed;
};
StandaloneFake g_sa;

SubmissionServices standalone_services() {
  SubmissionServices s{};
  s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
  s.temporal_scene = [](const GpuSemanticDraw*) -> uint64_t { return 0x77; };
  // The mode 2 written here is the one the bridge reports as its effective render mode once the
  // scene is open.
  s.standalone_scene = [](uint32_t* mode, uint32_t, uint32_t, uint32_t) {
    *mode = 2;
    return true;
  };
  s.native_allowed = [] { return g_sa.native_allowed; };
  s.describe_fragment = [](NativeWorkDescription* out) {
    *out = description(7, g_sa.fragment_mode);
    return true;
  };
  s.describe_source_frame = s.describe_fragment;
  return s;
}

class StandaloneTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    guest_render_bridge_seam_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(true);
    g_sa = StandaloneFake{};
    configure(standalone_services());
    od_render_submission_set_observer(
        [](const SubmissionPrimitive*, uint32_t index, void*) { g_sa.observed.push_back(index); }, nullptr);
  }
  void TearDown() override {
    // A test may end with its scene open, so the abort comes first, before the stream and the
    // bridge it staged into are reset.
    od_render_submission_standalone_abort();
    od_render_submission_set_observer(nullptr, nullptr);
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(false);
    guest_render_bridge_seam_reset();
    FrameTest::TearDown();
  }
};

// A running count, so tests take it before a finalize and compare the difference.
uint64_t accepted_fragments() {
  FragmentRuntimeDiagnostics d{};
  od_render_fragment_runtime_diagnostics(&d);
  return d.words[1];
}

// The quad builder's sprite of side 16 at (x, 40).
SubmissionPrimitive sprite(int16_t x, bool textured = false, uint16_t clut_y = 480) {
  return standalone_test::sprite(x, 40, 16, textured, clut_y);
}

TEST_F(StandaloneTest, SpriteIsStagedAndPublishedAsOneFragment) {
  const SubmissionPrimitive p = sprite(20);
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&p, 0x80100000u, 3, 0x55, 1));
  EXPECT_EQ(od_render_submission_standalone_failure_detail(), 0u);
  EXPECT_TRUE(od_render_submission_standalone_open());
  EXPECT_EQ(od_render_submission_standalone_draw_count(), 1u);
  EXPECT_EQ(g_sa.observed, (std::vector<uint32_t>{3}));
  GuestRenderBridgeSnapshot snap{};
  ASSERT_EQ(guest_render_bridge_snapshot(&snap), 0u);
  EXPECT_EQ(snap.effective_render_mode, 2u);
  EXPECT_EQ(snap.producer_binding_count, 1u);

  const uint64_t before = accepted_fragments();
  ASSERT_TRUE(od_render_submission_standalone_finalize());
  EXPECT_FALSE(od_render_submission_standalone_open());
  EXPECT_EQ(accepted_fragments(), before + 1);
  EXPECT_EQ(od_render_submission::state().production_order, 1u);
}

// Textured sprites sample the VRAM resources the image-load route
// committed: two on one page with one CLUT add one texture and one CLUT
// record; a third with another CLUT adds only its CLUT; the published
// fragment then holds the frame's binding and those three.
TEST_F(StandaloneTest, DrawsOnOnePageShareTheirResourceRecords) {
  // StandaloneTest adds no VRAM reset of its own, so this test starts and ends with one to keep
  // its uploads apart from other tests.
  od_render_vram_resources_reset();
  // The page's 64 x 64 bytes of texels at (320, 256), then two 256-entry CLUTs.
  const struct {
    uint32_t kind;
    int16_t x, y, w, h;
  } uploads[] = {{OD_RENDER_VRAM_IMAGE, 320, 256, 32, 64},
                 {OD_RENDER_VRAM_CLUT, 256, 480, 256, 1},
                 {OD_RENDER_VRAM_CLUT, 256, 481, 256, 1}};
  // The row number is added so that the CLUTs differ: the first entry is 480 in one and 481 in the
  // other. The image is 32 words wide, which is 64 texels of one byte.
  for (const auto& u : uploads)
    ASSERT_EQ(standalone_test::commit_vram(u.kind, u.x, u.y, u.w, u.h, [&](uint32_t i) { return uint16_t(i * 7 + u.y); }), 0);

  const SubmissionPrimitive a = sprite(20, true), b = sprite(60, true), c = sprite(100, true, 481);
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&a, 0x80100000u, 0, 0x55, 1));
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&b, 0x80100010u, 1, 0x56, 1));
  EXPECT_EQ(od_render_submission_standalone_draw_count(), 2u);
  EXPECT_EQ(od_render_submission_standalone_resource_count(), 2u) << "one texture and one CLUT record";
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&c, 0x80100020u, 2, 0x57, 1));
  // The page's texture is found among the records already held, so 2 grows to 3 and not to 4.
  EXPECT_EQ(od_render_submission_standalone_resource_count(), 3u) << "the other CLUT only";

  const uint64_t before = accepted_fragments();
  ASSERT_TRUE(od_render_submission_standalone_finalize());
  EXPECT_EQ(accepted_fragments(), before + 1);
  od_render_vram_resources_reset();
}

TEST_F(StandaloneTest, ScenesWithoutBindingsFinalizeQuietly) {
  // No primitive is staged, so there is no packet binding and nothing to publish; finalize still
  // returns true and closes the scene.
  ASSERT_TRUE(od_render_submission_standalone_begin(0, 1, 0));
  EXPECT_TRUE(od_render_submission_standalone_begin(0, 1, 0));  // already open
  EXPECT_TRUE(od_render_submission_standalone_finalize());
  EXPECT_FALSE(od_render_submission_standalone_open());
  EXPECT_TRUE(od_render_submission_standalone_finalize());  // nothing open
}

TEST_F(StandaloneTest, NativeNotAllowedRecordsThePresentationGate) {
  g_sa.native_allowed = false;
  const bool opened = od_render_submission_standalone_begin(0, 1, 0);
  GuestRenderBridgeSnapshot snap{};
  ASSERT_EQ(guest_render_bridge_snapshot(&snap), 0u);
  EXPECT_EQ(snap.last_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_PRESENTATION_GATE));
  // Whether begin succeeds is not fixed here: its answer must only agree with the mode the bridge
  // settled on, and the scene must be open exactly when begin said so.
  EXPECT_EQ(opened, snap.effective_render_mode == 2);
  EXPECT_EQ(od_render_submission_standalone_open(), opened);
}

// A render transaction of one drawn triangle, executed and waiting for its
// present (state 1), refuses a standalone scene; once it is aborted the
// scene opens.
TEST_F(StandaloneTest, BeginIsRefusedWhileATransactionExecutes) {
  // The recording backend stands in for the software one until the last line of the test, which
  // puts the software back for the tests that follow.
  gpu_test::use(gpu_test::recording_table());
  gpu_test::recorder().answers["commit_validate"] = 1;
  guest_render_transaction_invalidate_deferred();
  guest_render_transaction_clear_pending();
  GuestRenderTransactionDraw draw{};
  draw.draw = decoded_draws::triangle(0);
  draw.has_command_id = 1;
  draw.command_id = 0x104;
  const uint32_t words[] = {0x20336699, 0, 8, 0x00080000};
  const GuestRenderTransactionCommand command{1, 0x100, 0x104, 0x100, ~0ull, ~0ull, 0, 0, 4};
  const GuestRenderTransactionCommandList list{1, 2, 9, 0x100, &command, 1, words, 4, 1};
  GuestRenderTransactionRequest request{&list, &draw, 1, 1, 2, 9, {}};
  // The callbacks do no work, and those that return a value report success, so the execution is
  // left waiting for its present and is not rolled back.
  request.callbacks.native_command = [](const GuestRenderTransactionCommand*, const uint32_t*, uint64_t, void*) {
    return true;
  };
  request.callbacks.material = [](const GuestRenderTransactionCommand*, const uint8_t*, void*) {};
  request.callbacks.checkpoint_begin = [](uint64_t, uint64_t, uint64_t, void*, bool) { return true; };
  request.callbacks.checkpoint_rollback = [](uint64_t, uint64_t, uint64_t, void*) { return true; };
  request.callbacks.checkpoint_commit = [](uint64_t, uint64_t, uint64_t, void*) { return true; };
  request.callbacks.original_replay = [](const GuestRenderTransactionReplay*, void*) { return true; };
  ASSERT_EQ(guest_render_transaction_execute(&request), 0u);
  GuestRenderTransactionPending pending{};
  ASSERT_EQ(guest_render_transaction_pending_snapshot(&pending), 0u);
  ASSERT_EQ(pending.count, 0u) << "nothing pending: the state alone refuses";
  GuestRenderTransactionSnapshot tx{};
  ASSERT_EQ(guest_render_transaction_snapshot(&tx), 0u);
  ASSERT_EQ(tx.state, uint32_t(GUEST_RENDER_TX_ACTIVE));

  EXPECT_FALSE(od_render_submission_standalone_begin(0, 1, 0));
  EXPECT_FALSE(od_render_submission_standalone_open());
  // Without this abort the transaction stays active, and the begin below would be refused like the
  // one above.
  guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_CALLER_ABORT);
  guest_render_transaction_invalidate_deferred();
  EXPECT_TRUE(od_render_submission_standalone_begin(0, 1, 0));
  gpu_test::use_software();
}

TEST_F(StandaloneTest, FailureDetails) {
  SubmissionPrimitive bad = sprite(20);
  // A quad has at most two triangles. The primitive is translated before a scene is begun, so this
  // failure leaves none open and comes back as 300 plus the translator's code.
  bad.primitive.triangle_count = 3;
  uint32_t detail = 0;
  EXPECT_FALSE(od_render_submission_stage_standalone_primitive_with_detail(&bad, 0x100000, 1, 1, 0, &detail));
  EXPECT_EQ(detail, 300u + OD_RENDER_TRANSLATE_MALFORMED);
  EXPECT_FALSE(od_render_submission_standalone_open());  // nothing begun
  EXPECT_FALSE(od_render_submission_stage_standalone_primitive_with_detail(nullptr, 0x100000, 1, 1, 0, &detail));
  EXPECT_EQ(detail, OD_RENDER_STANDALONE_NO_PRIMITIVE);

  const SubmissionPrimitive p = sprite(20);
  // Opens the scene that the next call destroys: staging the same packet 0x100000 again with
  // another index is refused when the bridge is asked to bind it, and the whole scene goes, the
  // good sprite included.
  ASSERT_TRUE(od_render_submission_stage_standalone_primitive_with_detail(&p, 0x100000, 1, 1, 0, &detail));
  EXPECT_FALSE(od_render_submission_stage_standalone_primitive_with_detail(&p, 0x100000, 2, 1, 1, &detail));
  EXPECT_GT(detail, 100u);  // 100 + the bridge's refusal
  EXPECT_LT(detail, 200u);
  EXPECT_FALSE(od_render_submission_standalone_open());  // aborted
}

// A scene holds 4,096 sprites, one packet binding each. The 4,097th never
// meets the fragment's own limit (513): the bridge holds 4,096 bindings, so
// binding its packet is refused first and the scene is aborted.
TEST_F(StandaloneTest, The4097thSpriteIsRefusedAtItsPacketBinding) {
  const SubmissionPrimitive p = sprite(20);
  uint32_t detail = 0;
  // The step of 16 gives the sprites distinct packets, since a repeated address can be refused as
  // in FailureDetails and would hide the capacity. The last accepted packet is at 0x80100000 + 16
  // * 4095 = 0x8010FFF0, the refused one at 0x80110000.
  for (uint32_t i = 0; i < OD_RENDER_STANDALONE_MAX_DRAWS; ++i)
    ASSERT_TRUE(od_render_submission_stage_standalone_primitive_with_detail(&p, 0x80100000u + 16 * i, i, 0x55, i, &detail))
        << "sprite " << i << ", detail " << detail;
  EXPECT_EQ(od_render_submission_standalone_draw_count(), OD_RENDER_STANDALONE_MAX_DRAWS);
  const uint32_t last = OD_RENDER_STANDALONE_MAX_DRAWS;
  EXPECT_FALSE(od_render_submission_stage_standalone_primitive_with_detail(&p, 0x80100000u + 16 * last, last, 0x55, last,
                                                                           &detail));
  EXPECT_EQ(detail, OD_RENDER_STANDALONE_BIND + 11) << "the bridge's binding capacity";
  EXPECT_FALSE(od_render_submission_standalone_open());
  EXPECT_EQ(od_render_submission_standalone_draw_count(), 0u);
}

TEST_F(StandaloneTest, AbortTakesBackTheScenesCachedDraws) {
  g_sa.fragment_mode = 1;  // field frames: the draws are cached, not collected
  const GpuSemanticDraw other = quad_draw(0, 0, 8);
  // Registered directly and not through a scene, so the abort must leave it: 1 + 3 cached draws
  // become 1.
  ASSERT_TRUE(od_render_submission_command_draw_register(&other, 0x2000, 0, nullptr));
  for (uint32_t i = 0; i < 3; ++i) {
    const SubmissionPrimitive p = sprite(int16_t(10 * i));
    ASSERT_TRUE(od_render_submission_stage_standalone_primitive_identified(&p, 0x100000 + 0x10 * i, i, 1, i));
  }
  EXPECT_EQ(od_render_submission_standalone_draw_count(), 0u);
  EXPECT_EQ(od_render_submission_command_draw_count(), 4u);
  od_render_submission_standalone_abort();
  EXPECT_EQ(od_render_submission_command_draw_count(), 1u);
  EXPECT_TRUE(od_render_submission_command_draw_find(0x2000, nullptr, nullptr));
  // 0x100000 is the first sprite's packet; its command follows 4 bytes on, after the packet's tag
  // word, and the cached draw is filed under that address.
  EXPECT_FALSE(od_render_submission_command_draw_find(0x100004, nullptr, nullptr));
}

TEST_F(StandaloneTest, WriteEventsAbortAnOpenScene) {
  const struct {
    uint8_t flag;
    bool aborts;
  } cases[] = {{0, true}, {3, true}, {5, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(od_render_submission_standalone_begin(0, 1, 0));
    InvalidationEvent e{};
    e.kind = OD_INVALIDATION_GUEST_WRITE;
    e.flags[c.flag] = 1;
    od_render_submission_handle_invalidation(&e);
    EXPECT_EQ(od_render_submission_standalone_open(), !c.aborts) << "flag " << int(c.flag);
    // Flag 5 leaves the scene open; closing it here lets a row's begin open a new scene whatever
    // the row before did.
    od_render_submission_standalone_abort();
  }
}

}  // namespace

namespace {

TEST_F(StandaloneTest, ResidentLinesReachTheNativeStreamThroughTheStandaloneStage) {
  // The draws have to be cached under their commands, since the loop at the end looks them up
  // there.
  g_sa.fragment_mode = 1;
  producer_fixture::GuestImage ram;
  constexpr uint32_t kBase = 0x80100000u, kState = 0x80110000u;
  ram.put32(0x800C3EA4u, kBase);
  ram.put8(0x800CCB34u, 0);
  ram.put32(0x800D2D28u, kState);
  for (uint32_t i = 0; i < 6; ++i) {
    // y runs from 20 to 120, which fits the table's bytes; the packets hold the same heights with
    // 94 added. For i = 0 the line goes from (12, 114) to (18, 114).
    const uint32_t y = 20 * (i + 1);
    ram.put8(0x800C3202u + 6 * 7 + i, uint8_t(y));
    const uint32_t p = kBase + 2312 + 32 * i;
    // A packet as the PlayStation's GPU takes it: a tag with the length of 3 words in its top
    // byte, then command 0x40 for a single-colour line, here white, then the two ends with y in
    // the upper half.
    ram.put32(p, 0x03000000u);
    ram.put32(p + 4, 0x40FFFFFF);
    ram.put32(p + 8, (y + 94) << 16 | 12);
    ram.put32(p + 12, (y + 94) << 16 | 18);
  }
  ram.put8(kState + 151, 6);
  ram.put8(kState + 152, 0);
  ResidentLineServices lines{};
  // Both checks accept the 2 MB of main RAM from 0x80000000 up to 0x80200000; the range check lets
  // a range end exactly at the limit.
  lines.address_valid = [](uint32_t a) { return a >= 0x80000000u && a < 0x80200000u; };
  lines.range_valid = [](uint32_t a, uint32_t n, uint32_t, uint32_t) { return a >= 0x80000000u && a + n <= 0x80200000u; };
  // Plugging in the standalone stage and abort is what makes the lines open a scene, bind their
  // packets and reach the stream as the sprites do.
  lines.stage = od_render_submission_stage_standalone_semantic_identified;
  lines.abort = od_render_submission_standalone_abort;
  ram.context().gpr[4] = 7, ram.context().gpr[5] = 6;
  ASSERT_TRUE(od_render_resident_line_f2_capture(&ram.context(), 2, &lines));
  ASSERT_TRUE(od_render_resident_line_f2_stage(&ram.context(), 2, &lines))
      << "detail " << od_render_submission_standalone_failure_detail();
  GuestRenderBridgeSnapshot snap{};
  ASSERT_EQ(guest_render_bridge_snapshot(&snap), 0u);
  EXPECT_EQ(snap.producer_binding_count, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    GpuSemanticDraw d;
    // The mask drops the segment bits: the first packet, 0x80100000 + 2312 = 0x80100908, becomes
    // 0x100908, and its command word is at 0x10090C.
    ASSERT_TRUE(od_render_submission_command_draw_find(((kBase + 2312 + 32 * i) & 0x1FFFFC) + 4, &d, nullptr)) << i;
    EXPECT_EQ(d.kind, GPU_SEMANTIC_LINE);
    // The six lines carry one id, so the index is what tells them apart.
    EXPECT_EQ(d.interpolation_id, 0x80073B64u);
    EXPECT_EQ(d.interpolation_index, i);
  }
  EXPECT_TRUE(od_render_submission_standalone_finalize());
}

}  // namespace
