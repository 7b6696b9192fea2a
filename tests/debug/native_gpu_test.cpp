// The native GPU diagnostics over loopback: the midpoint record as a
// recording double fills it, with the reset and eligibility names, the
// renderer's row-wave record and the depth settings.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/native_view/gl_native_view.h"
#include "support/json_check.h"

namespace {

// Replaces two renderer snapshot functions with doubles that copy out records a test has filled,
// then checks how the debug server turns those records into JSON. The two statics are the shared
// state: SetUp clears them, a case sets the fields it needs, and the request sent by ask() makes
// the server read them. The eligibility code and the depth switch bypass the doubles and are set
// in the renderer's own state.
GlNativeMidpointDiagnostics s_midpoint;
GlNativeWaveDiag s_wave;

}  // namespace

// The doubles stand outside the unnamed namespace and have C linkage, because the linker's wrap
// option finds them by their exact external symbol name.
extern "C" void __wrap_gl_renderer_native_midpoint_diag(GlNativeMidpointDiagnostics* out) { *out = s_midpoint; }
extern "C" void __wrap_gl_renderer_native_wave_diag(GlNativeWaveDiag* out) { *out = s_wave; }

namespace {

using debug_fixture::serve;

class DebugNativeGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // The statics outlive a case, so without this one case's counters would show up in the next.
    s_midpoint = GlNativeMidpointDiagnostics{};
    s_wave = GlNativeWaveDiag{};
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugNativeGpu, MidpointNamesItsResetAndEligibilityCodes) {
  // The second row goes one past each code of the last row, 21 after 20, 9 after 8 and 3 after 2,
  // and expects the names of code 0: an unlisted code falls back instead of reading beyond the
  // name table.
  const struct {
    uint32_t reset, eligibility, cancel;
    const char *reset_name, *eligibility_name, *cancel_name;
  } cases[] = {
      {0, 0, 0, "explicit", "unknown", "none"},
      {21, 9, 3, "explicit", "unknown", "none"},
      {6, 1, 1, "suspension-change", "eligible", "generic"},
      {20, 8, 2, "frontend-cpu-present", "partial-incomplete-match", "workload-record"},
  };
  for (const auto& c : cases) {
    s_midpoint.resets.last = c.reset;
    s_midpoint.last_cancel.reason = c.cancel;
    // Eligibility is read from g_glmid and not from the copied record, so the double cannot supply
    // it.
    g_glmid.last_eligibility = c.eligibility;
    const std::string r = ask(R"({"cmd":"native_midpoint_diag","id":1})");
    EXPECT_NE(r.find(std::string("\"last\":\"") + c.reset_name + "\""), std::string::npos) << c.reset;
    EXPECT_NE(r.find(std::string("\"last_eligibility\":\"") + c.eligibility_name + "\""), std::string::npos)
        << c.eligibility;
    EXPECT_NE(r.find(std::string("\"last_cancel\":{\"reason\":\"") + c.cancel_name + "\""), std::string::npos);
  }
  // SetUp does not clear g_glmid, so the case resets it itself.
  g_glmid.last_eligibility = 0;
}

TEST_F(DebugNativeGpu, MidpointMembersCarryTheOwnersFields) {
  s_midpoint.target_fps = 60;
  s_midpoint.phase_count = 1;
  // One field feeds two members of the reply, "static" and "rejected_static_frames", both expected
  // as 4.
  s_midpoint.eligibility_frames.static_frames = 4;
  // Index 8 is the last of the nine reasons, so the 9 must close the printed array.
  s_midpoint.host_queue_flush_reasons[8] = 9;
  s_midpoint.resets.reasons[18] = 5;           // frontend_transaction
  s_midpoint.resets.with_previous_reasons[6] = 2;  // suspension_change
  s_midpoint.last_gl_error = 0x502;
  s_midpoint.previous_usable = 1;
  const std::string r = ask(R"({"cmd":"native_midpoint_diag","id":7})");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test that fixes the order of the first members.
  EXPECT_EQ(r.rfind("{\"id\":7,\"ok\":true,\"target_fps\":60,\"phase_count\":1,\"begun\":0,", 0), 0u) << r;
  for (const char* part : {"\"static\":4}", "\"host_queue_flush_reasons\":[0,0,0,0,0,0,0,0,9]",
                           "\"frontend_transaction\":5,", "\"with_previous_reasons\":{\"suspension_change\":2,",
                           "\"rejected_static_frames\":4,", "\"last_gl_error\":\"0x0502\"",
                           "\"previous_usable\":1}\n"})
    EXPECT_NE(r.find(part), std::string::npos) << part;
}

TEST_F(DebugNativeGpu, DepthTestSwitch) {
  // The first request has no "set" and just reports the option; the second turns it off, and the
  // final check reads the renderer to prove that the switch arrived there.
  gl_renderer_set_native_depth_test(1);
  EXPECT_NE(ask(R"({"cmd":"native_depth_diag","id":1})").find("\"option\":true,"), std::string::npos);
  EXPECT_NE(ask(R"({"cmd":"native_depth_diag","id":2,"set":0})").find("\"option\":false,"), std::string::npos);
  EXPECT_EQ(gl_renderer_native_depth_test(), 0);
}

// The row-wave reply carries the renderer's capture, refill and present
// counters in their places.
TEST_F(DebugNativeGpu, WaveDiagCarriesTheRenderersRecord) {
  // The reply uses other names: tiles become "semantics", captures "starts", builds "completed",
  // column changes the "target" reset and rejections "invalid_row".
  s_wave.wave_tiles = 340, s_wave.wave_captures = 2, s_wave.wave_builds = 1, s_wave.wave_column_changes = 3;
  // "matching" is derived as hits plus misses, 5 + 6 = 11.
  s_wave.wave_rejections = 4, s_wave.refill_hits = 5, s_wave.refill_misses = 6;
  // The two rows are reported per page and summed, 7 + 8 = 15.
  s_wave.margin_clears_at_row[0] = 7, s_wave.margin_clears_at_row[1] = 8;
  // The presents total is the call counter, 9, and not the sum of the pages, which would be 10.
  s_wave.calls = 9, s_wave.presents_by_page[1] = 10, s_wave.presents_with_wave_by_page[1] = 11;
  s_wave.last_present_y = 256, s_wave.tile_count = 340, s_wave.complete_rows = 17, s_wave.base_x = 320;
  // A complete wave reads back as "ready" true with "recording" false.
  s_wave.slot = 1, s_wave.complete = 1;
  const std::string r = ask(R"({"cmd":"native_wave_diag","id":3})");
  EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"semantics\":340,\"starts\":2,\"completed\":1,"
                    "\"resets\":{\"target\":3,\"row\":0,\"invalid_row\":4},\"copies\":{\"matching\":11,"
                    "\"ready\":5,\"partial\":6,",
                    0),
            0u)
      << r;
  for (const char* part : {"\"margin_clears\":{\"total\":15,\"by_page\":[7,8]}",
                           "\"presents\":{\"total\":9,\"by_page\":[0,10],\"with_wave_by_page\":[0,11]}",
                           "\"wave_valid_by_page\":[true,true]", "\"last_present_y\":256",
                           "\"current\":{\"packets\":340,\"rows\":17,\"base_x\":320,\"slot\":1,\"recording\":false,"
                           "\"ready\":true}}"})
    EXPECT_NE(r.find(part), std::string::npos) << part;
}

}  // namespace
