// The renderer-ring and widescreen diagnostics over loopback: the present
// and coherence rings filled by their writers, the census through the
// debug output folder, and the aspect, HUD, margin and cone-site errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "json_server_test.h"
#include "host/frame/runtime_diag.h"
#include "render/gl/raster/gl_coherence.h"
#include "support/json_check.h"

namespace fs = std::filesystem;

// Declared without the weak attribute the fixture uses, so this program must link a definition.
// The coherence case sets the counter itself.
extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::count_of;
using debug_fixture::error;
using debug_fixture::serve;

class DebugDiagnostics : public debug_fixture::JsonServerTest {};

TEST_F(DebugDiagnostics, PresentRingReadsTheNewestRecords) {
  // More records than the 4096 one reply can list, so the limit is reached whatever the ring held
  // before. The path runs from 0 to 4, where 4 has no name of its own.
  for (int i = 0; i < 5000; ++i) present_ring_note(uint8_t(i % 5), 320, 240, 426);
  const uint64_t total = present_ring_total();
  // An n of 0 is raised to 1, which gives the newest record alone.
  const std::string one = ask(R"({"cmd":"present_ring","id":1,"n":0})");
  // Each record is counted by the closing quote of its path name followed by the three fixed
  // sizes, so the varying names do not matter.
  EXPECT_EQ(count_of(one, "\",320,240,426,"), 1u) << one.substr(0, 300);
  EXPECT_NE(one.find("\"events\":[[" + std::to_string(total - 1) + ","), std::string::npos) << one.substr(0, 300);
  const std::string many = ask(R"({"cmd":"present_ring","id":2,"n":10000})");
  EXPECT_EQ(count_of(many, "\",320,240,426,"), 4096u);
  // Path names: 0 to 3, and "?" beyond.
  for (const char* name : {"\"blank\"", "\"native43\"", "\"wide\"", "\"canonical\"", "\"?\""})
    EXPECT_NE(many.find(name), std::string::npos) << name;
}

// Three records from frame 50 and one from frame 120 are in the ring. With frame_min at 100 only
// the last is listed, but the total still counts all of them, and the listed sequence number is
// total - 1.
TEST_F(DebugDiagnostics, CoherenceRingSkipsOldFramesButReportsTheTotal) {
  s_frame_count = 50;
  for (int i = 0; i < 3; ++i) gl_coh_log(kCohFill, i, 2, 3, 4);
  s_frame_count = 120;
  gl_coh_log(kCohPrimitive, 9, 8, 7, 6);
  const uint64_t total = gl_renderer_coh_total();
  const std::string r = ask(R"({"cmd":"gl_coh_ring","id":1,"frame_min":100})");
  EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"total\":" + std::to_string(total) + ",\"events\":[[" +
                   std::to_string(total - 1) + ",120,\"draw\",9,8,7,6]]}\n");
  // Without frame_min the older records come back, which shows that the filter only hid them. The
  // count of exactly 3 needs a ring with no other fill records.
  EXPECT_EQ(count_of(ask(R"({"cmd":"gl_coh_ring","id":2})"), "\"fill\""), 3u);
  // The counter is shared by the whole program, so it goes back to 0 for the cases that follow.
  s_frame_count = 0;
}

// An action decides the request before start and end are looked at, so the negative start does no
// harm. Without an action both bounds are needed, and an out path that climbs above the folder is
// refused.
TEST_F(DebugDiagnostics, CensusWritesBeneathTheOutputFolder) {
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":1,"action":"on","start":-5})").text,
            "{\"id\":1,\"ok\":true,\"on\":1,\"seq\":0}\n");
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":2,"action":"off"})").text, "{\"id\":2,\"ok\":true,\"on\":0,\"seq\":0}\n");
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":3,"start":1})").text,
            error(3, "missing start/end (or action on|off)"));
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":4,"start":0,"end":9,"out":"../census.csv"})").text,
            error(4, "path outside the debug output folder"));
  // Removed first, so that finding the file afterwards proves this request wrote it, even with 0
  // rows.
  fs::remove("psx_census.csv");
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":5,"start":0,"end":9})").text,
            "{\"id\":5,\"ok\":true,\"rows\":0,\"path\":\"psx_census.csv\",\"seq\":0}\n");
  EXPECT_TRUE(fs::exists("psx_census.csv"));
  fs::remove("psx_census.csv");
}

TEST_F(DebugDiagnostics, AspectHudMarginAndConeSite) {
  // The requests run in order on one server, and the order matters: request 4 sets 16:9 and
  // request 5 reads it back. Flags above 1 are stored as 1, as with adaptive 2 and tag_rects 3. A
  // stretch needs an aspect wider than 4:3, so 4:3 itself is refused.
  const struct {
    const char* request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"display_aspect","id":1,"num":4,"den":3,"stretch":1})",
       error(1, "invalid display stretch (wider than 4:3, up to 32:9)")},
      {R"({"cmd":"display_aspect","id":2,"num":1,"den":1})", error(2, "invalid display aspect (4:3 through 32:9)")},
      {R"({"cmd":"display_aspect","id":14,"num":16,"den":9,"adaptive":2})",
       "{\"id\":14,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":1,\"stretch\":0}\n"},
      {R"({"cmd":"ws_aspect","id":3,"num":16})", error(3, "need num>0 den>0 (4 3 = squash off)")},
      {R"({"cmd":"ws_aspect","id":4,"num":16,"den":9})", "{\"id\":4,\"ok\":true,\"num\":16,\"den\":9}\n"},
      {R"({"cmd":"ws_aspect_get","id":5})", "{\"id\":5,\"ok\":true,\"num\":16,\"den\":9}\n"},
      {R"({"cmd":"ws_hud_mode","id":6})", error(6, "missing tag_rects (0|1)")},
      {R"({"cmd":"ws_hud_mode","id":7,"tag_rects":3})", "{\"id\":7,\"ok\":true,\"tag_rects\":1}\n"},
      {R"({"cmd":"ws_margin","id":8})", error(8, "missing value (>=0 to force, -1 to clear)")},
      {R"({"cmd":"ws_aspect_cone_site","id":9})", error(9, "missing address")},
      {R"({"cmd":"ws_aspect_cone_site","id":10,"address":"80012340"})", error(10, "aspect-cone site not configured")},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
  // rfind with position 0 matches only at the start, so this compares the beginning of the reply
  // and leaves the remaining fields open.
  EXPECT_EQ(ask(R"({"cmd":"ws_margin","id":11,"value":-1})").rfind("{\"id\":11,\"ok\":true,\"override\":-1,", 0), 0u);
  EXPECT_EQ(ask(R"({"cmd":"ws_ui_groups","id":12})").rfind("{\"id\":12,\"ok\":true,\"active\":", 0), 0u);
  // No GL renderer runs in this program, so the comparison has nothing to read and reports an
  // error.
  EXPECT_EQ(serve(R"({"cmd":"gl_vram_diff","id":13})").text, error(13, "GL pipeline inactive"));
}

}  // namespace
