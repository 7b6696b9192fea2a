// The gr_ front layer: backend selection, draw suppression, fallbacks for
// null slots, the VRAM observer and the render-transaction state machine.
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/sw_backend.h"

using namespace gpu_test;

// Drives the gr_ functions against a recording table of operations and compares the text log of
// what reached the table, and the status returned, with what is expected. A test scripts a
// backend's answer through recorder().answers, and takes operations away by nulling slots in a
// copy of the table and installing it with use(). Backend, suppression depth, observer and
// transaction belong to the front layer, not to a test object, so a test has to undo what it sets
// before it ends. Suppression faults cannot be undone and are raised in child processes.
TEST(GrBackendTable, HasANameAndSixtyOneOperations) {
  // The table is one name pointer followed by 61 function pointers. Slot 0 is the name, so the
  // loop starts at 1. A new operation changes the 62 here and in the loop bound, and needs an
  // entry in the recording table, or its slot number is reported as null.
  EXPECT_EQ(sizeof(GrBackendOps), 62 * sizeof(void*));
  GrBackendOps t = recording_table();
  void* const* slots = reinterpret_cast<void* const*>(&t);
  for (int i = 1; i < 62; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_STREQ(t.name, "recording");
}

TEST(GrSelection, FallbackLinesAndTheTableChosen) {
  // gl_available installs the recording table, which makes OpenGL selectable. Kind 2 falls back
  // even then, while kinds 0 and 7 choose software without printing a line.
  struct Case {
    int kind;
    bool gl_available;
    int chosen;
    const char* line;
  } cases[] = {
      {2, false, GR_BACKEND_SOFTWARE,
       "corvane: renderer = vulkan requested but unavailable \u2014 falling back to software\n"},
      {2, true, GR_BACKEND_SOFTWARE,
       "corvane: renderer = vulkan requested but unavailable \u2014 falling back to software\n"},
      {1, false, GR_BACKEND_SOFTWARE,
       "corvane: renderer = opengl requested but unavailable \u2014 falling back to software\n"},
      {1, true, GR_BACKEND_OPENGL, "corvane: renderer = opengl (recording)\n"},
      {0, true, GR_BACKEND_SOFTWARE, ""},
      {7, true, GR_BACKEND_SOFTWARE, ""},
  };
  for (const Case& c : cases) {
    if (c.gl_available) use(recording_table());
    else use_software();
    testing::internal::CaptureStdout();
    // The result is 0 even when the request fell back, so a caller has to read gr_backend() to
    // learn what was chosen.
    EXPECT_EQ(gr_set_backend(c.kind), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.kind;
    EXPECT_EQ(gr_backend(), c.chosen) << c.kind;
  }
  // A plain TEST has no fixture to restore the backend, so software is put back by hand.
  use_software();
}

// The software table under the front layer: the 24-bit triangle falls
// back to the 15-bit slot, the stream slots are absent, wide targets exist.
TEST_F(GpuTest, SoftwareTableUnderTheFrontLayer) {
  EXPECT_STREQ(sw_backend_get()->name, "software");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  gr_set_draw_area(0, 0, 1023, 511);
  gr_draw_flat_triangle_rgb888(0, 0, 4, 0, 0, 4, 0xFFFFFF);
  // 24-bit white keeps the top five bits of each channel: 0xFF >> 3 is 0x1F three times over,
  // which packs to 0x7FFF.
  EXPECT_EQ(gr_vram_read(0, 0), 0x7FFF);
  EXPECT_EQ(gr_stream_barrier(), GR_TX_UNSUPPORTED);
  EXPECT_EQ(gr_wide_supported(), 1);
  EXPECT_EQ(gr_set_dither(1), 0);
}

using GrFront = RecordingGpuTest;

TEST_F(GrFront, SuppressionSkipsDrawingButNotStateOrTransfers) {
  EXPECT_EQ(gr_draw_suppression_begin(), 0);
  EXPECT_NE(gr_draw_line(0, 0, 1, 1, 0x7FFF), 0);
  EXPECT_NE(gr_fill_rect(0, 0, 1, 1, 0), 0);
  // Setting up a precise triangle counts as drawing: it is refused with a nonzero result and
  // leaves no entry in the log.
  EXPECT_NE(gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0), 0);
  // The native road is not held back by suppression. Its line goes through and is the first entry
  // in the log, under the plain name draw_line.
  gr_native_draw_line(0, 0, 2, 2, 1);
  gr_set_mask_bits(1, 0);
  uint16_t px = 5;
  gr_vram_transfer_in(0, 0, 1, 1, &px);
  EXPECT_EQ(calls(), "draw_line(0,0,2,2,1) set_mask_bits(1,0) vram_transfer_in(0,0,1,1)");
  // One end matches the one begin, so the depth is back at 0 and the next line is drawn with no
  // further reset.
  EXPECT_EQ(gr_draw_suppression_end(), 0);
  clear();
  EXPECT_EQ(gr_draw_line(0, 0, 1, 1, 0x7FFF), 0);
  EXPECT_EQ(calls(), "draw_line(0,0,1,1,7FFF)");
}

// The fault is never cleared, so the scenarios that set it run in programs of
// their own (death-test style forks keep this process's front layer clean).
TEST(GrSuppressionFault, EndAtDepthZeroFaultsForGood) {
  // The child's exit code names the step that failed, 10 to 13, and 0 means the whole sequence
  // held. The end with no begin answers 1; from then on begin and end both answer 3, and drawing
  // stays suppressed.
  EXPECT_EXIT(
      {
        if (gr_draw_suppression_end() != 1) exit(10);
        if (!gr_draw_suppression_active()) exit(11);
        if (gr_draw_suppression_begin() != 3 || gr_draw_suppression_end() != 3) exit(12);
        if (gr_draw_line(0, 0, 1, 1, 0) == 0) exit(13);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(GrSuppressionFault, SixtyFifthNestedBeginFaults) {
  // Depth 64 is still accepted. The 65th begin answers 2 and sets the fault, so the one after it
  // answers 3, as any call on a faulted layer does in the test above.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 64; ++i)
          if (gr_draw_suppression_begin() != 0) exit(10);
        if (gr_draw_suppression_begin() != 2) exit(11);
        if (gr_draw_suppression_begin() != 3) exit(12);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(GrFront, NullSlotsFallBack) {
  // The table is copied by value, so the slots nulled here leave the one recording_table() returns
  // to other tests untouched.
  GrBackendOps t = recording_table();
  t.draw_flat_triangle_rgb888 = nullptr;
  t.draw_gouraud_triangle_rgb888 = nullptr;
  t.native_fill_rect = nullptr;
  t.native_copy_rect = nullptr;
  t.stream_barrier = nullptr;
  t.set_dither = nullptr;
  t.render_wide_display = nullptr;
  t.draw_semantic_temporal_candidate = nullptr;
  t.canonical_framebuffer_digest = nullptr;
  use(t);
  gr_draw_flat_triangle_rgb888(0, 0, 1, 0, 0, 1, 0xFFFFFF);
  gr_draw_gouraud_triangle_rgb888(0, 0, 0x0000FF, 1, 0, 0x00FF00, 0, 1, 0xFF0000);
  gr_native_fill_rect(1, 2, 3, 4, 5);
  gr_native_copy_rect(1, 2, 3, 4, 5, 6);
  // Red sits in the low byte of the 24-bit colour and in the low five bits of the 15-bit one:
  // 0x0000FF becomes 1F, 0x00FF00 becomes 3E0 and 0xFF0000 becomes 7C00. The native fill and copy
  // reach the plain slots with their arguments unchanged.
  EXPECT_EQ(calls(),
            "draw_flat_triangle(0,0,1,0,0,1,7FFF) draw_gouraud_triangle(0,0,1F,1,0,3E0,0,1,7C00) "
            "fill_rect(1,2,3,4,5) copy_rect(1,2,3,4,5,6)");
  EXPECT_EQ(gr_stream_barrier(), GR_TX_UNSUPPORTED);
  EXPECT_EQ(gr_set_dither(1), 0);
  EXPECT_EQ(gr_wide_supported(), 0);
  GpuSemanticDraw draw{};
  GlSemanticTemporalCandidate temporal{};
  // With no slot to call, a valid candidate still gets GR_TX_OK, so this status does not prove
  // that anything was drawn. The arguments are checked all the same: a depth_shift of 0 passes and
  // 32 is refused.
  EXPECT_EQ(gr_draw_semantic_temporal_candidate(&draw, &temporal), GR_TX_OK);
  temporal.depth_shift = 32;
  EXPECT_EQ(gr_draw_semantic_temporal_candidate(&draw, &temporal), GR_TX_BAD_ARGUMENT);
  uint64_t digest = 0;
  EXPECT_EQ(gr_canonical_framebuffer_digest(0, 0, 1, 1, &digest), 0);
}

TEST_F(GrFront, ObserverSeesFillsCopiesAndUploadsAfterTheBackend) {
  // Lambdas without captures convert to plain function pointers, so they can reach this string
  // only because it is static. It outlives the test body, hence the clear before use.
  static std::string seen;
  seen.clear();
  GrVramObserver o{};
  o.on_upload = [](uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t*) {
    seen += "upload(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
            std::to_string(h) + ") ";
    return 0;
  };
  o.on_fill = [](uint32_t, uint32_t, uint32_t, uint32_t) {
    seen += "fill ";
    // The observer's answer becomes the caller's result: both the plain and the native fill below
    // return this 7.
    return 7;
  };
  o.on_copy = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    seen += "copy ";
    return 0;
  };
  gr_set_vram_observer(&o);
  EXPECT_EQ(gr_fill_rect(0, 0, 2, 2, 1), 7);
  EXPECT_EQ(gr_native_fill_rect(0, 0, 2, 2, 1), 7);
  gr_copy_rect(0, 0, 4, 4, 2, 2);
  // An upload sent as GP0 words is observed too. 0x00020001 is y 2, x 1 and 0x00010002 is height
  // 1, width 2, so a single data word carries both pixels and the observer sees (1,2,2,1).
  gp0({0xA0000000, 0x00020001, 0x00010002, 0x12345678});
  EXPECT_EQ(seen, "fill fill copy upload(1,2,2,1) ");
  gr_set_vram_observer(nullptr);
  // Without an observer the same fill returns 0 instead of 7, and the log does not grow.
  EXPECT_EQ(gr_fill_rect(0, 0, 2, 2, 1), 0);
  EXPECT_EQ(seen, "fill fill copy upload(1,2,2,1) ");
}

TEST_F(GrFront, TransactionOrderAndIdentity) {
  GpuSemanticDraw draw{};
  const GrPresentRequest* request = reinterpret_cast<const GrPresentRequest*>(&draw);
  // Scripted for the second commit below, which returns it as GR_TX_COMMITTED. The first commit is
  // refused for its order whatever the backend would answer.
  recorder().answers["commit_validate"] = 1;

  // A draw after the last barrier: the commit is refused and the
  // transaction poisoned; only a rollback ends it.
  EXPECT_EQ(gr_transaction_begin(1, 2, 0), GR_TX_OK);
  EXPECT_EQ(gr_ordering_barrier(1, 2), GR_TX_OK);
  EXPECT_EQ(gr_draw_semantic(1, 2, &draw), GR_TX_OK);
  EXPECT_EQ(gr_commit_validate(1, 2, 0, request), GR_TX_ORDER);
  EXPECT_EQ(gr_ordering_barrier(1, 2), GR_TX_WRONG_STATE);
  EXPECT_EQ(gr_set_backend(0), 2);  // no backend change while poisoned
  // Rollback with the matching ids clears the poisoned state, and the same pair of ids can be used
  // again at once.
  EXPECT_EQ(gr_rollback(1, 2), GR_TX_OK);

  clear();
  EXPECT_EQ(gr_transaction_begin(1, 2, 9), GR_TX_OK);
  EXPECT_EQ(gr_ordering_barrier(1, 2), GR_TX_OK);
  EXPECT_EQ(gr_draw_semantic(1, 2, &draw), GR_TX_OK);
  // This second barrier is what the refused sequence above lacked: it closes off the draw, so the
  // commit goes on to the backend.
  EXPECT_EQ(gr_ordering_barrier(1, 2), GR_TX_OK);
  EXPECT_EQ(gr_commit_validate(1, 2, 9, request), GR_TX_COMMITTED);
  EXPECT_EQ(calls(),
            "transaction_begin(1,2,9) ordering_barrier(1,2) draw_semantic(1,2,p) ordering_barrier(1,2) "
            "commit_validate(1,2,9,p)");

  // A second begin while open poisons the first.
  EXPECT_EQ(gr_transaction_begin(3, 4, 0), GR_TX_OK);
  EXPECT_EQ(gr_transaction_begin(5, 6, 0), GR_TX_WRONG_STATE);
  EXPECT_EQ(gr_draw_semantic(3, 4, &draw), GR_TX_WRONG_STATE);
  // The refused begin did not take over: 5, 6 never became the open pair, so the rollback must
  // still name 3, 4.
  EXPECT_EQ(gr_rollback(5, 6), GR_TX_ID_MISMATCH);
  EXPECT_EQ(gr_rollback(3, 4), GR_TX_OK);
  EXPECT_EQ(gr_stream_barrier(), GR_TX_OK);  // none open again
}

TEST_F(GrFront, TransactionStatusTable) {
  GpuSemanticDraw draw{};
  const GrPresentRequest* request = reinterpret_cast<const GrPresentRequest*>(&draw);
  struct Case {
    const char* what;
    // An empty string means no answer is scripted for the case.
    const char* answer;  // backend operation whose result is set
    int value;
    int (*call)(GpuSemanticDraw*, const GrPresentRequest*);
    int status;
  } cases[] = {
      {"begin refused by the backend", "transaction_begin", 7, [](GpuSemanticDraw*, const GrPresentRequest*) {
         return gr_transaction_begin(1, 1, 0);
       }, 7},
      {"begin answering 1", "transaction_begin", 1, [](GpuSemanticDraw*, const GrPresentRequest*) {
         return gr_transaction_begin(1, 1, 0);
       }, GR_TX_INVALID_RESULT},
      {"barrier without a transaction", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         return gr_ordering_barrier(1, 1);
       }, GR_TX_WRONG_STATE},
      {"draw before any barrier", "", 0, [](GpuSemanticDraw* d, const GrPresentRequest*) {
         // A begin does not count as a barrier, so the draw is out of order. The null-draw case
         // below issues the barrier first, to get past this check to the one on the argument.
         gr_transaction_begin(1, 1, 0);
         return gr_draw_semantic(1, 1, d);
       }, GR_TX_ORDER},
      {"null draw", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         gr_transaction_begin(1, 1, 0);
         gr_ordering_barrier(1, 1);
         return gr_draw_semantic(1, 1, nullptr);
       }, GR_TX_BAD_ARGUMENT},
      {"barrier with another id", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         gr_transaction_begin(1, 1, 0);
         return gr_ordering_barrier(1, 2);
       }, GR_TX_ID_MISMATCH},
      {"commit answering 0", "commit_validate", 0, [](GpuSemanticDraw*, const GrPresentRequest* r) {
         // Nothing has been drawn, so the commit needs no barrier and the backend's answer is
         // reached. Both 0 and 12 are turned into GR_TX_INVALID_RESULT rather than handed to the
         // caller.
         gr_transaction_begin(1, 1, 0);
         return gr_commit_validate(1, 1, 0, r);
       }, GR_TX_INVALID_RESULT},
      {"commit answering 12", "commit_validate", 12, [](GpuSemanticDraw*, const GrPresentRequest* r) {
         gr_transaction_begin(1, 1, 0);
         return gr_commit_validate(1, 1, 0, r);
       }, GR_TX_INVALID_RESULT},
      {"commit without a request", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         gr_transaction_begin(1, 1, 0);
         return gr_commit_validate(1, 1, 0, nullptr);
       }, GR_TX_BAD_ARGUMENT},
      {"rollback answering 1", "rollback", 1, [](GpuSemanticDraw*, const GrPresentRequest*) {
         gr_transaction_begin(1, 1, 0);
         return gr_rollback(1, 1);
       }, GR_TX_INVALID_RESULT},
      {"discard of handle 0", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         return gr_deferred_candidate_discard(0);
       }, GR_TX_BAD_ARGUMENT},
      {"immediate draw inside a transaction", "", 0, [](GpuSemanticDraw* d, const GrPresentRequest*) {
         gr_transaction_begin(1, 1, 0);
         return gr_draw_semantic_immediate(d);
       }, GR_TX_WRONG_STATE},
      {"anchors missing with a count", "", 0, [](GpuSemanticDraw*, const GrPresentRequest*) {
         return gr_record_interpolation_anchors(nullptr, 3);
       }, GR_TX_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    // Answers persist between cases, so the previous one is dropped before the next is set.
    recorder().answers.clear();
    if (c.answer[0]) recorder().answers[c.answer] = c.value;
    EXPECT_EQ(c.call(&draw, request), c.status) << c.what;
    // The case that scripts a bad rollback answer would otherwise spoil the cleanup too and leave
    // its transaction open for the next case.
    recorder().answers["rollback"] = 0;
    gr_rollback(1, 1);  // leave no transaction behind (4 when none is open)
  }
}

TEST_F(GrFront, DeferredCandidates) {
  uint64_t handle = 1;
  EXPECT_EQ(gr_deferred_candidate_capture(1, 1, &handle), GR_TX_WRONG_STATE);
  EXPECT_EQ(gr_transaction_begin(1, 1, 0), GR_TX_OK);
  EXPECT_EQ(gr_deferred_candidate_capture(1, 1, &handle), GR_TX_OK);
  EXPECT_EQ(handle, 0x77u);
  EXPECT_EQ(gr_rollback(1, 1), GR_TX_OK);
  // A deferred begin counts as having passed a barrier: a draw may follow.
  GpuSemanticDraw draw{};
  // The handle was captured in transaction 1, 1, which has since been rolled back; it stays usable
  // here and is discarded separately afterwards.
  EXPECT_EQ(gr_deferred_transaction_begin(2, 2, 0, handle), GR_TX_OK);
  EXPECT_EQ(gr_draw_semantic(2, 2, &draw), GR_TX_OK);
  EXPECT_EQ(gr_rollback(2, 2), GR_TX_OK);
  EXPECT_EQ(gr_deferred_candidate_discard(handle), GR_TX_OK);

  GrBackendOps t = recording_table();
  // Only the discard slot is removed, yet the capture below is refused as well: a backend has to
  // offer both before a candidate can be captured.
  t.deferred_candidate_discard = nullptr;
  use(t);
  EXPECT_EQ(gr_deferred_candidate_discard(handle), GR_TX_UNSUPPORTED);
  EXPECT_EQ(gr_transaction_begin(1, 1, 0), GR_TX_OK);  // the core slots are there
  // A nonzero start value shows that the refused capture writes 0 to the handle rather than
  // leaving it alone.
  handle = 5;
  EXPECT_EQ(gr_deferred_candidate_capture(1, 1, &handle), GR_TX_UNSUPPORTED);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(gr_rollback(1, 1), GR_TX_OK);
}

