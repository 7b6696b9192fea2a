// native_pipeline_diag over loopback through recording doubles of the
// owners' diagnostics: each failure bit set by exactly its owner's
// counter, the trace-record rules, the stage gaps and the list limits.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/presentation/presenter.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/vram_resources.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "support/json_check.h"

namespace {

// One record for each owner's diagnostics, which the doubles below copy out whole, plus the trace
// list. A test writes the fields it needs before it sends a request; the rest stay as Fixture{}
// left them.
struct Fixture {
  PresentationDiagnostics timeline;
  SemanticCompositorDiagnostics compositor;
  SurfaceGraphSnapshot graph;
  VramResourcesSnapshot vram;
  GlNativeCompilerDiagnostics compiler;
  GlNativePipelineDiagnostics pipeline;
  GlPresentationDiagnostics gl;
  std::vector<PresentationTraceEvent> traces;
};
Fixture s_fx;

}  // namespace

extern "C" {
// GNU ld's --wrap option sends calls for a symbol to its __wrap_ name, so a request for an owner's
// diagnostics lands here. The match is by symbol name, which extern "C" keeps unmangled.
void __wrap_od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out) { *out = s_fx.timeline; }
void __wrap_od_render_semantic_compositor_diagnostics(SemanticCompositorDiagnostics* out) { *out = s_fx.compositor; }
void __wrap_od_render_surface_graph_snapshot(SurfaceGraphSnapshot* out) { *out = s_fx.graph; }
void __wrap_od_render_vram_resources_snapshot(VramResourcesSnapshot* out) { *out = s_fx.vram; }
void __wrap_gl_renderer_native_compiler_diagnostics(GlNativeCompilerDiagnostics* out) { *out = s_fx.compiler; }
void __wrap_gl_renderer_native_pipeline_diagnostics(GlNativePipelineDiagnostics* out) { *out = s_fx.pipeline; }
void __wrap_gl_renderer_presentation_diagnostics(GlPresentationDiagnostics* out) { *out = s_fx.gl; }
// Sequences start at 0 and the list evicts nothing, so the total is also one past the last
// sequence that can be fetched.
uint64_t __wrap_od_render_presentation_trace_total(void) { return s_fx.traces.size(); }
uint8_t __wrap_od_render_presentation_trace_get(uint64_t sequence, PresentationTraceEvent* out) {
  // A sequence at or past the end returns 0 and leaves *out untouched: with 20 traces, 19 is the
  // last one found.
  if (sequence >= s_fx.traces.size()) return 0;
  *out = s_fx.traces[sequence];
  return 1;
}
}

namespace {

using debug_fixture::count_of;
using debug_fixture::serve;

uint64_t member(const std::string& reply, const std::string& name) {
  // Takes the first place where the name appears as a key. The added 3 steps over the two quotes
  // and the colon, so stoull starts right at the number. A missing name gives ~0, which none of
  // the expected values equals.
  const size_t at = reply.find("\"" + name + "\":");
  return at == std::string::npos ? ~0ull : std::stoull(reply.substr(at + name.size() + 3));
}

class DebugNativePipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    // A failed ASSERT ends SetUp, and GoogleTest then skips the test body, so no request goes to a
    // server that did not start.
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // The fixture is global and outlives a test, so it is cleared here to keep one test's counters
    // out of the next.
    s_fx = Fixture{};
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a string.
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  static void trace(uint64_t flags) {
    PresentationTraceEvent e{};
    // Read before push_back, the size is the index the new record will get, so its sequence is the
    // number the trace_get double finds it by.
    e.sequence = s_fx.traces.size();
    e.flags = flags;
    s_fx.traces.push_back(e);
  }
};

TEST_F(DebugNativePipeline, EachFailureBitComesFromItsOwnersCounter) {
  const struct {
    int bit;
    // Each setter changes one field of a fresh fixture. Fields may share a bit: 15 is reached from
    // three timeline counters, 8 from a rejection count or from a last_reason of 4.
    std::function<void(Fixture&)> set;
  } cases[] = {
      {0, [](Fixture& f) { f.timeline.endpoint_validation_failures = 1; }},
      {1, [](Fixture& f) { f.timeline.compile_failures = 1; }},
      {2, [](Fixture& f) { f.timeline.compose_failures = 1; }},
      {3, [](Fixture& f) { f.compiler.compiler_failures = 1; }},
      {4, [](Fixture& f) { f.pipeline.compose_failures = 1; }},
      {5, [](Fixture& f) { f.pipeline.swap_failures = 1; }},
      {6, [](Fixture& f) { f.pipeline.upload_failures = 1; }},
      {8, [](Fixture& f) { f.compositor.prepared_rejected = 1; }},
      {8, [](Fixture& f) { f.compositor.last_reason = 4; }},
      {9, [](Fixture& f) { f.graph.rejections = 2; }},
      {11, [](Fixture& f) { f.vram.failures = 1; }},
      {14, [](Fixture& f) { f.pipeline.compose_retired_before_swap = 1; }},
      {15, [](Fixture& f) { f.timeline.batch_coalesces = 1; }},
      {15, [](Fixture& f) { f.timeline.dropped_phases = 1; }},
      {15, [](Fixture& f) { f.timeline.batch_drops = 1; }},
      {16, [](Fixture& f) { f.gl.feedback_discarded = 1; }},
      {17, [](Fixture& f) { f.gl.hash[0][2] = 1; }},
      {17, [](Fixture& f) { f.gl.hash[1][2] = 1; }},
      {18, [](Fixture& f) { f.pipeline.swap_successes = 3; }},
      {19, [](Fixture& f) { f.pipeline.capture_failures = 1; }},
      {20, [](Fixture& f) { f.pipeline.guest_reference_missing_sources = 1; }},
      {20, [](Fixture& f) { f.pipeline.guest_reference_mismatches = 1; }},
  };
  // A fresh fixture gives 0, so a bit seen in the loop below must come from the one field that was
  // set.
  EXPECT_EQ(member(ask(R"({"cmd":"native_pipeline_diag","id":1})"), "failure_flags"), 0u);
  for (const auto& c : cases) {
    s_fx = Fixture{};
    c.set(s_fx);
    // Comparing the whole word also catches an extra bit: dropped_phases = 1 must give exactly
    // 32768.
    EXPECT_EQ(member(ask(R"({"cmd":"native_pipeline_diag","id":2})"), "failure_flags"), 1ull << c.bit) << c.bit;
  }
}

TEST_F(DebugNativePipeline, TraceRecordsSetFlagsAndListFailures) {
  // The flag word and the failure count are expected separately, since neither follows from the
  // other. Retired without the swap callback sets two bits, 16384 + 32768 = 49152, yet is one
  // failure.
  const struct {
    uint64_t flags;
    uint64_t failure_flags;
    size_t failures;
  } cases[] = {
      {OD_TRACE_PUBLISHED | OD_TRACE_SWAP_CALLBACK_RETURNED, 0, 0},
      {OD_TRACE_SOURCE_COALESCED | OD_TRACE_SWAP_CALLBACK_RETURNED, 1u << 15, 1},
      {OD_TRACE_RETIRED_BEFORE_SWAP | OD_TRACE_SWAP_CALLBACK_RETURNED, 1u << 14, 1},
      {OD_TRACE_RETIRED_BEFORE_SWAP, 1u << 14 | 1u << 15, 1},
      {OD_TRACE_STALE, 1u << 15, 1},                                    // stale without the swap callback
      {OD_TRACE_STALE | OD_TRACE_SWAP_CALLBACK_RETURNED, 0, 0},        // stale after it: no failure
      {OD_TRACE_COMPOSE_FAILED | OD_TRACE_SWAP_CALLBACK_RETURNED, 0, 1},  // a failure, no flag of its own
  };
  for (const auto& c : cases) {
    s_fx = Fixture{};
    trace(c.flags);
    const std::string r = ask(R"({"cmd":"native_pipeline_diag","id":1})");
    EXPECT_EQ(member(r, "failure_flags"), c.failure_flags) << c.flags;
    EXPECT_EQ(member(r, "retained_trace_failure_count"), c.failures) << c.flags;
    // The newest list holds the record in each case and the failure list repeats it when it counts
    // as a failure, hence one or two occurrences.
    EXPECT_EQ(count_of(r, "{\"sequence\":0,\"flags\":"), 1 + c.failures) << c.flags;
  }
}

TEST_F(DebugNativePipeline, StageGapsAndListLimits) {
  s_fx.timeline.published = 3;
  s_fx.timeline.validated_endpoints = 5;  // more validated than published: 0, never negative
  // Validated 5 less composed 2 is the gap of 3 expected below; composed 2 less 0 swaps is the gap
  // of 2.
  s_fx.timeline.composed = 2;
  s_fx.pipeline.swap_successes = 0;
  s_fx.timeline.core_presented_callbacks = 0;
  // Stale without the callback makes each record a failure, so both lists have 20 candidates, more
  // than the limit of 16.
  for (int i = 0; i < 20; ++i) trace(OD_TRACE_STALE);
  std::string r = ask(R"({"cmd":"native_pipeline_diag","id":1})");
  EXPECT_NE(r.find("\"stage_count_gaps\":{\"published_to_validated\":0,\"validated_to_composed\":3,"
                   "\"composed_to_swap_authorized\":2,"),
            std::string::npos);
  EXPECT_EQ(member(r, "trace_total"), 20u);
  EXPECT_EQ(count_of(r, "\"flags\":262144,"), 16u);  // default count 8: 8 newest and 8 failures
  r = ask(R"({"cmd":"native_pipeline_diag","id":2,"count":0})");
  EXPECT_EQ(count_of(r, "{\"sequence\":"), 0u);
  // Count 0 empties both lists but not the totals: failures are still counted over all 20 records.
  EXPECT_EQ(member(r, "retained_trace_failure_count"), 20u);
  EXPECT_EQ(member(r, "trace_total"), 20u);
  EXPECT_NE(r.find("\"guest_reference_failure_total\":0,"), std::string::npos);
  r = ask(R"({"cmd":"native_pipeline_diag","id":3,"count":40})");
  EXPECT_EQ(count_of(r, "\"flags\":262144,"), 32u);  // at most 16 of each list
  EXPECT_NE(r.find("\"revision\":3,"), std::string::npos);
  EXPECT_NE(r.find("\"guest_reference_mismatch_names\":[\"missing\",\"width\",\"height\",\"depth24\",\"pixels\"]"),
            std::string::npos);
}

// The lists stop short of the 64 KiB block, so even records with every
// field at its widest, 16 of each list, give a whole reply, not the overflow
// error.
TEST_F(DebugNativePipeline, TheWidestRecordsStillFit) {
  PresentationTraceEvent wide;
  // All bits set makes a uint64_t print as 20 digits and raises every trace flag, so these records
  // enter the failure list too.
  memset(&wide, 0xFF, sizeof wide);
  // All 40 carry the same sequence value; the double looks them up by index, so each can still be
  // fetched.
  s_fx.traces.assign(40, wide);
  const std::string r = ask(R"({"cmd":"native_pipeline_diag","id":1,"count":16})");
  EXPECT_EQ(r.find("\"ok\":false"), std::string::npos) << r.substr(0, 200);
  EXPECT_EQ(count_of(r, "{\"sequence\":18446744073709551615,"), 32u);
}

TEST_F(DebugNativePipeline, RendererStateMembersInOrder) {
  s_fx.timeline.epoch = 4;
  s_fx.timeline.boundaries = 9;
  s_fx.timeline.published = 12;
  s_fx.graph.nodes = 3;
  s_fx.graph.rejections = 1;
  s_fx.vram.last_width = 64;
  s_fx.compiler.compiled_endpoints = 8;
  const std::string r = ask(R"({"cmd":"native_renderer_state","id":1})");
  // rfind from position 0 can match only at the very start, so this pins the head of the reply.
  EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"scene_generation\":", 0), 0u) << r.substr(0, 200);
  // A fragment that spans neighbouring members checks their order and the zeros of unset fields
  // along with the values. The last one ends in the newline, so it also pins the tail.
  for (const char* part :
       {"\"movie_owner_active\":0,\"presentation_epoch\":4,\"boundary_count\":9,",
        "\"published_commits\":12,", "\"graph_nodes\":3,\"graph_edges\":0,\"graph_publications\":0,\"graph_rejections\":1,",
        "\"vram_resource_last\":[0,0,64,0,0],", "\"compiled_endpoints\":8,",
        "\"restage\":[0,0,0,0,\"0x0000\",\"0x00000000\"]}\n"})
    EXPECT_NE(r.find(part), std::string::npos) << part;
  // The groups come in the layout's order.
  EXPECT_LT(r.find("\"publication_open\""), r.find("\"graph_nodes\""));
  // A missing left-hand name fails as well, since npos is the largest size_t and cannot be less
  // than anything.
  EXPECT_LT(r.find("\"vram_resource_last\""), r.find("\"sealed_captures\""));
  EXPECT_LT(r.find("\"last_edge_kind\""), r.find("\"auth_active\""));
}

}  // namespace
