// The diagnostics readers: code names, the settings' stored values, motion
// rejects, retired failures, texture bank selection, and the source
// capture's header check with its counters.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "commit_fixture.h"
#include "gl_test_context.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/diagnostics/native_capture.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/diagnostics/native_producer_diag.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/texture_banks.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace commit_test;

namespace {

// Each name table is probed at its last known code and at the one after it, so a code added
// without a name, or a shifted table, shows up here.
TEST(NativeDiagnostics, NamesAndSettings) {
  EXPECT_STREQ(gl_renderer_native_compile_blocker_name(0), "none");
  EXPECT_STREQ(gl_renderer_native_compile_blocker_name(27),
               "native VRAM operation is invalid, unavailable or out of order");
  EXPECT_STREQ(gl_renderer_native_compile_blocker_name(28), "unknown Native semantic compiler blocker");
  EXPECT_STREQ(gl_renderer_native_present_blocker_name(10), "swap ownership or SDL swap failed");
  EXPECT_STREQ(gl_renderer_native_present_blocker_name(11), "unknown Native presenter blocker");
  EXPECT_STREQ(gl_renderer_native_temporal_status_name(18), "whole_only");
  EXPECT_STREQ(gl_renderer_native_temporal_status_name(19), "unknown");
  // Pairs the value given to a setter with the value its getter must return. An unsupported
  // anisotropy or depth view falls back to 0 (6 gives 0, not a nearby level), the filter strength
  // is clamped to 0 through 100, and a nonzero wireframe value becomes 1.
  struct Setting {
    void (*set)(int);
    int (*get)(void);
    int value, stored;
  } settings[] = {
      {gl_renderer_set_anisotropy, gl_renderer_anisotropy, 6, 0},
      {gl_renderer_set_anisotropy, gl_renderer_anisotropy, 16, 16},
      {gl_renderer_set_native_depth_view, gl_renderer_native_depth_view, 4, 0},
      {gl_renderer_set_native_depth_view, gl_renderer_native_depth_view, 3, 3},
      {gl_renderer_set_scene_filter_strength, gl_renderer_scene_filter_strength, -5, 0},
      {gl_renderer_set_scene_filter_strength, gl_renderer_scene_filter_strength, 250, 100},
      {gl_renderer_set_native_wireframe, gl_renderer_native_wireframe, 7, 1},
  };
  for (const Setting& s : settings) {
    s.set(s.value);
    EXPECT_EQ(s.get(), s.stored) << s.value;
    // The settings are global, so each one goes back to 0 for the tests that follow.
    s.set(0);
  }
}

TEST(NativeDiagnostics, MotionRejectsRetiredFailuresAndBanks) {
  native_motion_rejects_reset();
  // The reject log keeps the newest 32 entries and numbers them from 0. After 40 rejects, entries
  // 0 to 7 are gone, and a read of ten starts at the oldest one left, 40 - 32 = 8, and ends at 17.
  for (uint64_t i = 0; i < 40; ++i) native_motion_reject("test", i, i * 2, i * 3);
  GlNativeMotionReject out[10];
  uint64_t total = 0;
  ASSERT_EQ(gl_renderer_native_motion_rejects(out, 10, &total), 10u);
  EXPECT_EQ(total, 40u);
  for (uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(out[i].number, 8 + i);
    EXPECT_EQ(out[i].words[0], 8 + i);
  }
  // With no output array nothing is copied and the result is 0.
  EXPECT_EQ(gl_renderer_native_motion_rejects(nullptr, 10, &total), 0u);
  native_motion_rejects_reset();

  gl_retired_failure_reset();
  GlRetiredFailureEvent e{};
  // This log keeps the oldest events, unlike the reject log above. It holds 131072, so of 140000
  // events the last 8928 are counted as overflow but not stored, while the total still counts them
  // all.
  for (uint32_t i = 0; i < 140000; ++i) {
    e.frame = i;
    gl_retired_failure_record(e);
  }
  EXPECT_EQ(gl_renderer_retired_failure_event_total(), 140000u);
  EXPECT_EQ(gl_renderer_retired_failure_event_overflow(), 140000u - 131072u);
  // The buffer is larger than the log, so the number returned is limited by what was kept and not
  // by the capacity.
  std::vector<GlRetiredFailureEvent> copy(140000);
  EXPECT_EQ(gl_renderer_retired_failure_events(copy.data(), copy.size()), 131072u);
  // The last slot holds frame 131071, which shows that later events did not overwrite earlier
  // ones.
  EXPECT_EQ(copy[131071].frame, 131071u);
  EXPECT_EQ(gl_renderer_retired_failure_events(nullptr, 5), 0u);
  gl_retired_failure_reset();

  // Starting from bank 3 makes the change to 0 visible. The value 0x10000 is accepted and its low
  // sixteen bits are zero, while 5 returns 0.
  g_glr.texture_bank = 3;
  EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);
  EXPECT_EQ(g_glr.texture_bank, 0u);
  EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
}

// Adds a GL test context and the Native services' shutdown to the commit fixture, for tests that
// initialise those services.
class SourceCapture : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a context.
    // TearDown still runs.
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
  }
  void TearDown() override {
    // Teardown reverses the setup: the Native services shut down while the GL context still
    // exists, then the context goes, then the commit fixture.
    gl_renderer_native_shutdown();
    gl_test::stop();
    CommitTest::TearDown();
  }
};

// The producer items are the native view's item log: one frame's items of
// one producer (or of all), the newest frame by default, from an offset.
TEST(NativeDiagnostics, ProducerItemsReadTheNativeViewsItemLog) {
  GlPendingItems& p = g_glpending;
  // The test writes its own frame numbers into this counter, so the real value is saved here and
  // put back after logging.
  const uint64_t calls = g_glnview.calls;
  // Frame 1000: producers 3, 4, 3; frame 1001: producers 4, 4.
  const uint32_t producers[2][3] = {{3, 4, 3}, {4, 4, 0}};
  for (int f = 0; f < 2; ++f) {
    p.pending_items = 0;
    // A zero producer ends the row, which gives frame 1001 two items where frame 1000 has three.
    for (int i = 0; i < 3 && producers[f][i]; ++i) {
      // The primitive is the item's position and starts again at 0 in each frame. The expected
      // lists below are therefore positions: producer 3 holds 0 and 2 of frame 1000.
      const GpuSemanticDraw d = semantic_test::keyed(semantic_test::quad(10 * i, 0, 8, 8), 7, producers[f][i], i);
      ASSERT_EQ(gl_native_midpoint_append_item(&d, nullptr, 0, 0, 0, 0, nullptr), 0);
    }
    // The log takes an item's frame from this counter, so it is set before the write.
    g_glnview.calls = 1000 + f;
    gl_native_item_log_write(p.pending_items);
  }
  p.pending_items = 0;
  g_glnview.calls = calls;
  // Frame -1 asks for the newest frame that holds the producer, so producer 3 gets 1000 although
  // 1001 is newer. The total counts the matches before offset and capacity are applied: offset 1
  // of two matches copies 1 and still reports 2. An explicit frame is reported back even when it
  // has no items, and a failed search for the newest reports 0.
  struct Case {
    const char* name;
    uint32_t producer;
    int64_t frame;
    uint64_t offset, capacity;
    uint64_t copied, total, frame_used;
    std::vector<uint32_t> primitives;
  } cases[] = {
      {"newest frame of producer 3", 3, -1, 0, 8, 2, 2, 1000, {0, 2}},
      {"newest frame of producer 4", 4, -1, 0, 8, 2, 2, 1001, {0, 1}},
      {"every producer of frame 1000", 0xFFFFFFFFu, 1000, 0, 8, 3, 3, 1000, {0, 1, 2}},
      {"past the first match", 3, 1000, 1, 8, 1, 2, 1000, {2}},
      {"capacity one", 0xFFFFFFFFu, 1000, 0, 1, 1, 3, 1000, {0}},
      {"a producer never logged", 9, -1, 0, 8, 0, 0, 0, {}},
      {"a frame never logged", 3, 5, 0, 8, 0, 0, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GlSemanticProducerItem> items(8);
    // Both start at 99, so an expected 0 has to be written by the call.
    uint64_t total = 99, used = 99;
    const uint64_t n =
        gl_renderer_semantic_producer_items(c.producer, c.frame, c.offset, items.data(), c.capacity, &total, &used);
    EXPECT_EQ(n, c.copied);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(used, c.frame_used);
    std::vector<uint32_t> primitives;
    for (uint64_t i = 0; i < n; ++i) primitives.push_back(items[i].primitive);
    EXPECT_EQ(primitives, c.primitives);
  }
}

// The producer counters walk the workload's frame in view: two frames of
// producer 5 (one draw kept still, one moved whole, one moved at two
// corners that another draw shares, one new, one history-only, two retired)
// and a producer 6 draw that is not counted.
TEST(NativeDiagnostics, ProducerCountersWalkTheFrameInView) {
  using namespace semantic_test;
  gpu_semantic_workload_reset();
  // Draws given the same corners value share corner identities. The quad and the triangle made
  // with 77 overlap this way, while 90 and 91 keep the two retired draws apart from everything
  // else.
  const auto of5 = [](GpuSemanticDraw d, uint32_t primitive, uint32_t corners) {
    return cornered(keyed(d, 1, 5, primitive), corners, 0);
  };
  // In the second frame this quad moves 2 pixels right, to x 12 through 22. The triangle sharing
  // its corners already lies there, so its first three corners coincide with the moved quad's
  // until two of them are shifted.
  const GpuSemanticDraw whole = of5(quad(10, 10, 10, 10), 1, 77);
  const GpuSemanticDraw still = keyed(triangle({100, 100}, {110, 100}, {100, 110}), 1, 5, 2);
  const GpuSemanticDraw shared = of5(triangle({12, 10}, {22, 10}, {12, 20}), 3, 77);
  // Retired draws need a projected corner.
  const auto projected = [](GpuSemanticDraw d) {
    d.triangles[0].v[0].in_range = 1;
    return d;
  };
  const GpuSemanticDraw anchored = projected(of5(triangle({50, 50}, {60, 50}, {50, 60}), 6, 90));
  const GpuSemanticDraw unanchored = projected(of5(triangle({70, 50}, {80, 50}, {70, 60}), 7, 91));
  GpuSemanticDraw two_corners = shared;
  // Positions are 16.16 fixed point. Corner 0 moves half a pixel, corner 1 a whole one and corner
  // 2 stays, which makes the triangle partially moving.
  two_corners.triangles[0].v[0].x += fx(0.5);
  two_corners.triangles[0].v[1].x += fx(1);
  const GpuSemanticDraw other = keyed(quad(200, 10, 8, 8), 1, 6, 1);
  // Primitive 4 is not in the first frame, so this draw has nothing to pair with and adds a
  // semantic but no midpoint.
  const GpuSemanticDraw fresh = keyed(quad(150, 10, 8, 8), 1, 5, 4);
  const GpuSemanticDraw history_only = keyed(quad(160, 10, 8, 8), 1, 5, 9);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  // The recording order matters: whole, still and shared take places 0, 1 and 2. The second frame
  // records still before whole, which produces the one order inversion counted below.
  for (const GpuSemanticDraw* d : {&whole, &still, &shared, &anchored, &unanchored, &other})
    ASSERT_EQ(gpu_semantic_workload_record(d, &out), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  std::vector<GpuSemanticAnchor> anchors;
  // All three corners of this retired draw get an anchor 8 pixels to the right, enough to place it
  // in the new frame.
  for (const GpuSemanticVertex& v : anchored.triangles[0].v)
    anchors.push_back(anchor(anchored, v.corner_id, v.corner_number, {v.x / 65536.0 + 8, v.y / 65536.0}));
  const GpuSemanticVertex& w = unanchored.triangles[0].v[1];
  // The other retired draw gets one anchor out of three, so it counts as missing current geometry
  // and is not reprojected.
  anchors.push_back(anchor(unanchored, w.corner_id, w.corner_number, {w.x / 65536.0, w.y / 65536.0}));
  ASSERT_EQ(gpu_semantic_workload_record_anchors(anchors.data(), anchors.size()), 0);
  const GpuSemanticDraw moved_whole = moved(whole, 2, 0);
  for (const GpuSemanticDraw* d : std::initializer_list<const GpuSemanticDraw*>{&still, &moved_whole, &two_corners, &fresh, &other})
    ASSERT_EQ(gpu_semantic_workload_record(d, &out), 0);
  // Recorded as an endpoint and not as a draw, so it raises the semantics but neither the
  // midpoints nor the primitives.
  ASSERT_EQ(gpu_semantic_workload_record_endpoint(&history_only), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);

  GpuSemanticRetiredDiagnostics retired;
  // The workload's own retired counts are checked first, so a wrong setup fails here and not in
  // the producer counters derived from it.
  gpu_semantic_workload_retired_diagnostics(5, &retired);
  ASSERT_EQ(retired.candidates, 2u);
  ASSERT_EQ(retired.reprojectable, 1u);
  GlSemanticProducerDiag d;
  gl_renderer_semantic_producer_diag(5, &d);
  EXPECT_EQ(d.producer, 5);
  // Three paired draws, the fresh quad and the history-only quad make 5. The retired draws and the
  // draw of producer 6 are not among them.
  EXPECT_EQ(d.semantics, 5u);
  EXPECT_EQ(d.midpoint_semantics, 3u);
  // Primitives are triangles of paired draws: one for the still draw, two for the quad and one for
  // the triangle with moved corners.
  EXPECT_EQ(d.primitives, 4u);
  EXPECT_EQ(d.static_primitives, 1u);
  EXPECT_EQ(d.fully_moving_primitives, 2u);
  EXPECT_EQ(d.partially_moving_primitives, 1u);
  // Previous orders 1, 0, 2: one step back, by one.
  EXPECT_EQ(d.matched_order, 3u);
  EXPECT_EQ(d.previous_order_inversions, 1u);
  EXPECT_EQ(d.max_previous_order_regression, 1u);
  // The quad meets its own corners 1 and 2 again; the triangle meets the
  // quad's corners 0 to 2, two at another position, one of them a whole
  // pixel away.
  EXPECT_EQ(d.vertices, 12u);
  // The quad's second triangle repeats two of its corners and the shared triangle repeats three, 2
  // + 3 = 5.
  EXPECT_EQ(d.duplicate_vertices, 5u);
  // Corner 0 lies at 12.5 against the quad's 12 and corner 1 at 23 against 22, so both differ
  // exactly. Only the second falls in another pixel, which gives one raster conflict.
  EXPECT_EQ(d.exact_vertex_conflicts, 2u);
  EXPECT_EQ(d.raster_vertex_conflicts, 1u);
  // The naming differs from the workload's: this field equals its reprojectable count of 1, and
  // its two candidates appear here as retired_unmatched.
  EXPECT_EQ(d.retired_candidates, 1u);
  EXPECT_EQ(d.retired_unmatched, 2u);
  EXPECT_EQ(d.retired_missing_current_geometry, 1u);
  EXPECT_EQ(d.retired_inserted, 1u);
  // The delta is summed over a draw's triangle vertices: six vertices moved by 2 pixels give 12
  // for the quad, against 0.5 + 1 = 1.5 for the triangle.
  EXPECT_EQ(d.max_midpoint_delta_fixed, uint64_t(fx(12)));
  EXPECT_EQ(d.max_midpoint_primitive, 1u);
  // A second call sees the corners afresh; another producer only its own.
  GlSemanticProducerDiag again;
  gl_renderer_semantic_producer_diag(5, &again);
  // The second record starts uninitialised, so equal bytes also require that the call writes all
  // of it.
  EXPECT_EQ(memcmp(&d, &again, sizeof d), 0);
  // The record still holds producer 5's numbers, so the zero duplicates below must be written
  // anew. This quad was never given shared corner identities, so its two triangles count none.
  gl_renderer_semantic_producer_diag(6, &d);
  EXPECT_EQ(d.semantics, 1u);
  EXPECT_EQ(d.midpoint_semantics, 1u);
  EXPECT_EQ(d.static_primitives, 2u);
  EXPECT_EQ(d.duplicate_vertices, 0u);
  gpu_semantic_workload_reset();
  gl_renderer_semantic_producer_diag(5, &d);
  EXPECT_EQ(d.semantics, 0u);
  // A null record is passed to see that the call returns; there is nothing to compare.
  gl_renderer_semantic_producer_diag(5, nullptr);
}

TEST_F(SourceCapture, AHeaderThatDiffersIsRejected) {
  uint64_t sealed = 0;
  const uint64_t h = begin_with_pass();
  ASSERT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
  SourceCommitHeader header{};
  ASSERT_EQ(od_render_source_commit_header_copy(sealed, &header), 0u);
  // This call comes before the services exist and does not show up in the counters below, which
  // see three attempts and not four.
  EXPECT_EQ(gl_renderer_native_capture_source(sealed, &header), 0);  // no services
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  ASSERT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
  EXPECT_EQ(gl_renderer_native_capture_source(sealed, &header), 1);
  SourceCommitHeader other = header;
  // One flipped bit inside the guest cycle is enough for a rejection, so the caller's header has
  // to agree with the sealed one in that field too.
  reinterpret_cast<uint8_t*>(&other.identity.guest_cycle)[2] ^= 1;
  EXPECT_EQ(gl_renderer_native_capture_source(sealed, &other), 0);
  EXPECT_EQ(gl_renderer_native_capture_source(sealed, nullptr), 0);
  GlNativeCompilerDiagnostics c{};
  gl_renderer_native_compiler_diagnostics(&c);
  // The changed header and the null header are the two rejections. With the one acceptance they
  // make up the three attempts.
  EXPECT_EQ(c.capture_rejections, 2u);
  GlNativePipelineDiagnostics p{};
  gl_renderer_native_pipeline_diagnostics(&p);
  EXPECT_EQ(p.capture_attempts, 3u);
  EXPECT_EQ(p.captures_accepted, 1u);
  EXPECT_EQ(p.capture_failures, 2u);
  EXPECT_EQ(c.capture_acceptances, 1u);
}

// Each counter of the pipeline record comes from its own keeper: present
// and swap, the guest references and their visual-truth comparisons, and
// the renderer's source digest comparisons (none here, although visual
// truth found differences).
TEST_F(SourceCapture, ThePipelineRecordReadsEachCounterFromItsKeeper) {
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  ASSERT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
  // The book and the guest counters are shared state guarded by this mutex, so the test holds it
  // while writing them.
  SDL_LockMutex(g_nsv.mutex);
  NativePresentBook& b = g_nsv.book;
  // Nearly every counter gets a number of its own, so two fields read from each other's source
  // cannot both pass.
  b.uploads = 1, b.upload_successes = 2, b.upload_failures = 3;
  b.attempts = 4, b.presents = 5, b.failures = 6, b.discarded = 7;
  b.swap_attempts = 8, b.swaps = 9, b.swap_failures = 10;
  b.mismatch = 11, b.last_blocker = 12, b.pending_swap = 1;
  g_guest.attempts = 13, g_guest.captured = 14, g_guest.capture_failures = 15;
  g_guest.paired = 16, g_guest.unpaired = 17, g_guest.dropped = 18;
  g_guest.compared = 19, g_guest.matched = 20, g_guest.mismatched = 21;
  g_guest.last_sequence = 22, g_guest.last_differences = 23, g_guest.last_flags = 24;
  SDL_UnlockMutex(g_nsv.mutex);
  GlNativeCompileResult r{};
  r.endpoint = 25, r.backend_generation = 26, r.epoch = 27, r.source_sequence = 28;
  r.guest_vblank = 29, r.guest_cycle = 30, r.scene_generation = 31, r.semantic_digest = 32;
  r.width = 320, r.height = 240, r.format = 2;
  SDL_LockMutex(g_nsv.mutex);
  // Called with the mutex held. It carries the result's identity and size into the last-presented
  // fields, and 33 comes back as last_present_record.
  native_pipeline_note_present(r, 33);
  SDL_UnlockMutex(g_nsv.mutex);
  GlNativePipelineDiagnostics p{};
  gl_renderer_native_pipeline_diagnostics(&p);
  // Listed in the same order as the expected values, so a failure's index finds the field. The
  // pending flag at index 12 is 1, and from index 13 through 33 the expected number equals the
  // index.
  const uint64_t got[] = {p.upload_starts,
                          p.upload_successes,
                          p.upload_failures,
                          p.present_attempts,
                          p.present_successes,
                          p.compose_failures,
                          p.compose_retired_before_swap,
                          p.swap_attempts,
                          p.swap_successes,
                          p.swap_failures,
                          p.present_mismatch_flags,
                          p.last_blocker,
                          p.pending_present,
                          p.guest_reference_attempts,
                          p.guest_reference_captures,
                          p.guest_reference_capture_failures,
                          p.guest_reference_paired_sources,
                          p.guest_reference_missing_sources,
                          p.guest_reference_dropped_sources,
                          p.visual_truth_compared,
                          p.visual_truth_matched,
                          p.guest_reference_mismatches,
                          p.visual_truth_sequence,
                          p.visual_truth_differences,
                          p.visual_truth_flags,
                          p.last_endpoint,
                          p.last_services_generation,
                          p.last_presented_epoch,
                          p.last_source_sequence,
                          p.last_vblank,
                          p.last_cycle,
                          p.last_scene_generation,
                          p.last_source_word,
                          p.last_present_record,
                          p.last_width,
                          p.last_height,
                          p.last_format};
  const uint64_t want[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 1,  13, 14, 15, 16, 17, 18,
                           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 320, 240, 2};
  // Both arrays hold uint64_t, so equal sizes mean equal lengths, and a field added to one list
  // alone does not compile.
  static_assert(sizeof got == sizeof want, "one expectation per field");
  for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  EXPECT_EQ(p.source_pixel_mismatches, 0u);
  SDL_LockMutex(g_nsv.mutex);
  // The guest reference counters are global, so the made-up numbers are cleared, again under the
  // mutex, before other tests read them.
  native_guest_reference_reset();
  SDL_UnlockMutex(g_nsv.mutex);
}

}  // namespace
