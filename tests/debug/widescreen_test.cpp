// The widescreen, correction and presentation tuning commands over
// loopback: the absent-key sentinel, the backdrop filter's hex forms, the
// PGXP tolerance reader, the scanline clamps and the dome defaults, and the
// replies that carry owners' records.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "json_server_test.h"
#include "host/runtime/video_settings.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "support/json_check.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

// Looks for a fragment, since these replies carry further fields that the cases do not fix.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugWidescreen : public debug_fixture::JsonServerTest {};

TEST_F(DebugWidescreen, SentinelKeysAndBackdropSettings) {
  // These are the values the first requests must hand back unchanged, with the key absent or
  // holding the sentinel.
  gte_ws_set_far_threshold(900);
  g_ws_bd_margin = 7;
  // The cases run in order on shared state. -123456789 counts as no key, while -1 is a real
  // threshold. The sign of the margin picks the mode. Filter addresses lose their top three bits,
  // so 0xA0002000 becomes 00002000, and clut keeps its low 16 bits, so 12345 becomes 2345. The pct
  // of 40 set through ws_dbg_stretch shows up again in ws_backdrop_stretch, and the dome keeps its
  // den of 9 when just num is given.
  const struct {
    const char* request;
    const char* expect;
  } cases[] = {
      {R"({"cmd":"ws_far_threshold","id":1,"t":-123456789})", "\"threshold\":900,"},
      {R"({"cmd":"ws_far_threshold","id":2})", "\"threshold\":900,"},
      {R"({"cmd":"ws_far_threshold","id":3,"t":-1})", "\"threshold\":-1,"},
      {R"({"cmd":"ws_backdrop_margin","id":4,"m":-123456789})", "\"margin\":7,\"mode\":\"widen-cols\"}"},
      {R"({"cmd":"ws_backdrop_margin","id":5,"m":0})", "\"margin\":0,\"mode\":\"off\"}"},
      {R"({"cmd":"ws_backdrop_margin","id":6,"m":-3})", "\"margin\":-3,\"mode\":\"whole-row\"}"},
      {R"({"cmd":"ws_dbg_stretch","id":7,"lo":4096})", "\"lo\":\"00001000\","},
      {R"({"cmd":"ws_dbg_stretch","id":8,"lo":"80001000","hi":"0xA0002000","clut":"12345"})",
       "\"lo\":\"00001000\",\"hi\":\"00002000\",\"clut\":\"2345\","},
      {R"({"cmd":"ws_dbg_stretch","id":9,"mode":2,"pct":40})", "\"mode\":2,\"on\":1,\"pct\":40,"},
      {R"({"cmd":"ws_backdrop_stretch","id":10,"on":0,"thresh":3})", "\"on\":0,\"pct\":40,\"thresh\":3,\"mode\":1,"},
      {R"({"cmd":"ws_dome","id":11})", "{\"id\":11,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}"},
      {R"({"cmd":"ws_dome","id":12,"on":5,"num":21})", "{\"id\":12,\"ok\":true,\"on\":1,\"num\":21,\"den\":9}"},
  };
  // The message sends the request a second time, but it is evaluated only when the check fails, so
  // a passing case changes the state once.
  for (const auto& c : cases) EXPECT_TRUE(has(ask(c.request), c.expect)) << c.request << " " << serve(c.request).text;
  EXPECT_EQ(g_ws_bd_phase_mode, 1);  // set by the filter's mode
}

TEST_F(DebugWidescreen, PgxpToleranceAndScanlineClamps) {
  // Starts away from the values requested below, so a reply of 0.250 can only come from the
  // request.
  pgxp_set_tolerance(1.0f);
  EXPECT_TRUE(has(ask(R"({"cmd":"pgxp","id":1,"tolerance":"0.25"})"), "\"tolerance\":0.250,"));
  // Text that is not a number is answered with an error, and the tolerance set before stays in
  // force.
  EXPECT_EQ(serve(R"({"cmd":"pgxp","id":2,"tolerance":"abc"})").text, error(2, "invalid number for tolerance"));
  EXPECT_EQ(pgxp_tolerance(), 0.25f);
  // The reader takes a bare number as well as a quoted one, and allows spaces around the colon.
  EXPECT_TRUE(has(ask(R"({"cmd":"pgxp","id":3,"tolerance" : 2.5})"), "\"tolerance\":2.500,"));
  EXPECT_TRUE(has(ask(R"({"cmd":"pgxp","id":4,"geometry":1,"cpu_mode":1})"), "\"enabled\":1,\"cpu_mode\":1,"));
  EXPECT_EQ(gte_geometry_correction_enabled(), 1);
  // Switches both settings off again, as they live outside the fixture and would reach later
  // tests.
  ask(R"({"cmd":"pgxp","id":5,"geometry":0,"cpu_mode":0})");

  // A strength of 0.4 is the 40 percent that the first replies report.
  psx_video_set_scanlines(0, 0.4f);
  // Each case builds on the one before. A pct of 150 or -4 is ignored and not pulled to the
  // nearest bound: the strength stays at 40 and later at 75. The on key is normalised, so 5 reads
  // back as 1, and it still takes effect when the pct beside it is refused.
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"scanline","id":6,"pct":150})", "{\"id\":6,\"ok\":true,\"scanlines\":0,\"strength_pct\":40}\n"},
      {R"({"cmd":"scanline","id":7,"on":5})", "{\"id\":7,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n"},
      {R"({"cmd":"scanline","id":8,"pct":75})", "{\"id\":8,\"ok\":true,\"scanlines\":1,\"strength_pct\":75}\n"},
      {R"({"cmd":"scanline","id":9,"on":0,"pct":-4})", "{\"id\":9,\"ok\":true,\"scanlines\":0,\"strength_pct\":75}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
}

TEST_F(DebugWidescreen, OwnerRecordsAndTheSilentCommand) {
  const debug_client::Reply silent = serve(R"({"cmd":"synth_recurse","id":1})");
  // An unreachable server would leave the text empty too, so the test also requires that the
  // connection was made and then closed.
  EXPECT_TRUE(silent.connected && silent.closed);
  EXPECT_EQ(silent.text, "");
  // Mostly just the start of each reply is fixed, because the values after it belong to the
  // owner's current state. The dome probe is compared to its end, since it has collected nothing
  // yet.
  const struct {
    const char* request;
    const char* prefix;
  } cases[] = {
      {R"({"cmd":"ws_nw","id":2})", "{\"id\":2,\"ok\":true,\"native_wide\":"},
      {R"({"cmd":"ws_aspect_get","id":3})", "{\"id\":3,\"ok\":true,\"num\":"},
      {R"({"cmd":"ws_dome_probe","id":4,"on":1,"thr":100})", "{\"id\":4,\"ok\":true,\"n\":0,\"funcs\":[]}"},
      {R"({"cmd":"ws_backdrop_ring","id":5})", "{\"id\":5,\"ok\":true,\"seq\":"},
      {R"({"cmd":"kestrun_freshfix","id":6})", "{\"id\":6,\"ok\":true,\"freshfix\":"},
      {R"({"cmd":"geom_correction","id":7})", "{\"id\":7,\"ok\":true,\"geometry_correction\":"},
      {R"({"cmd":"gl_wide_fast","id":8})", "{\"id\":8,\"ok\":true,\"on\":"},
      {R"({"cmd":"gl_ws_ablate","id":9})", "{\"id\":9,\"ok\":true,\"mode\":"},
      {R"({"cmd":"gl_interp","id":10})", "{\"id\":10,\"ok\":true,\"enabled\":"},
      {R"({"cmd":"gl_present_ring","id":11,"n":0})", "{\"id\":11,\"ok\":true,\"total\":"},
  };
  for (const auto& c : cases) {
    const std::string r = ask(c.request);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.rfind(c.prefix, 0), 0u) << c.request << "\n" << r.substr(0, 300);
  }
  // With nothing validated so far, validate_bad is -1 and not 0.
  EXPECT_TRUE(has(ask(R"({"cmd":"kestrun_freshfix","id":12})"), "\"validate_total\":0,\"validate_bad\":-1}"));
}

}  // namespace
