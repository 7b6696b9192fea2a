// The frame-history, armed-frame, profile and screen commands over
// loopback, the profiler's window and top-N functions as tables, and the
// debug output folder's rule for the paths commands write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/output_files.h"
#include "debug/profiler.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"
#include "support/temp_path.h"

// Declared here and defined in frame_recorder_test.cpp. The fixture sets it to 0 so that the frame
// numbers in the replies count from the start of the test.
extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::serve;
using debug_fixture::error;
using debug_fixture::count_of;
using test_support::valid_json;

// Gives each test an empty history at frame 0. Tests that need frames call record first and then
// ask for them through the commands.
class DebugFrameCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    s_frame_count = 0;
  }
  // Records frames [0, n) with the CPU record, as a host would.
  void record(int n) {
    // The context is local, so the server's pointer to it is taken back before record returns. The
    // status value 0x401 is what the replies below show as 0x00000401.
    PsxCpuContext ctx{};
    ctx.cop0[PSX_COP0_SR] = 0x401;
    debug_server_set_cpu(&ctx);
    // Frames are numbered from the current counter, so the range [0, n) holds for the first call
    // in a test.
    for (int i = 0; i < n; ++i) debug_server_record_frame();
    debug_server_set_cpu(nullptr);
  }
};

TEST_F(DebugFrameCommands, HistoryAndSingleFrames) {
  EXPECT_EQ(serve(R"({"cmd":"history","id":1})").text, "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
  record(40);
  EXPECT_EQ(serve(R"({"cmd":"history","id":1})").text,
            "{\"id\":1,\"ok\":true,\"count\":40,\"oldest\":0,\"newest\":39}\n");
  // The frame command names the frame in progress, 40, one past the newest recorded one.
  EXPECT_EQ(serve(R"({"cmd":"frame","id":2})").text, "{\"id\":2,\"ok\":true,\"frame\":40}\n");
  const std::string r = serve(R"({"cmd":"get_frame","id":3,"frame":12})").text;
  EXPECT_TRUE(valid_json(r)) << r;
  // Searching backwards from position 0 can match only at the start, so this checks the prefix,
  // and with it the order of the first keys.
  EXPECT_EQ(r.rfind(R"({"id":3,"ok":true,"frame":12,"verify_pass":-1,"diff_count":0,"cop0_sr":"0x00000401",)", 0), 0u)
      << r;
  // The raw string needs its own delimiter because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_NE(r.find(R"x("last_func":"(no tracking)","gpr":["0x00000000",)x"), std::string::npos) << r;

  const struct {
    const char* line;
    std::string reply;
  } errors[] = {
      {R"({"cmd":"get_frame","id":4})", error(4, "missing frame")},
      {R"({"cmd":"get_frame","id":4,"frame":-3})", error(4, "missing frame")},
      {R"({"cmd":"get_frame","id":4,"frame":40})", error(4, "frame not in buffer")},  // the current frame
  };
  for (const auto& e : errors) EXPECT_EQ(serve(e.line).text, e.reply) << e.line;

  // Once the ring has wrapped, the frame before the oldest is gone, and a
  // slot that holds another frame is a mismatch.
  debug_rings().frame_count_mirror = 36040;
  // With 36,000 slots and the count at 36040 the oldest frame is 40, so 39 is refused by range.
  // Frame 36012 is in range, but its slot, 12, still holds frame 12 from the recording above.
  EXPECT_EQ(serve(R"({"cmd":"get_frame","id":5,"frame":39})").text, error(5, "frame not in buffer"));
  EXPECT_EQ(serve(R"({"cmd":"get_frame","id":5,"frame":36012})").text, error(5, "frame record mismatch"));
}

TEST_F(DebugFrameCommands, RangesAndTimeSeries) {
  record(20);
  // Both ends are included: 10 to 209 is exactly the limit of 200 frames. Ten of them, 10 to 19,
  // were recorded, which leaves 190 marked unavailable. One more frame, up to 210, is refused.
  const std::string ok = serve(R"({"cmd":"frame_range","id":1,"start":10,"end":209})").text;
  EXPECT_TRUE(valid_json(ok)) << ok.substr(0, 200);
  EXPECT_EQ(count_of(ok, "{\"frame\":"), 200u);
  EXPECT_EQ(count_of(ok, "\"available\":false"), 190u);  // frames 20 to 209 are not recorded
  EXPECT_NE(ok.find(R"({"frame":19,"verify":-1,"sr":"0x00000401","i_stat":"0x00000000","pad":)"), std::string::npos);
  EXPECT_EQ(serve(R"({"cmd":"frame_range","id":1,"start":10,"end":210})").text,
            error(1, "max 200 frames per request"));
  EXPECT_EQ(serve(R"({"cmd":"frame_range","id":1,"start":10})").text, error(1, "missing start/end"));
  // An end before the start is an empty range, not an error.
  EXPECT_EQ(serve(R"({"cmd":"frame_range","id":1,"start":10,"end":5})").text,
            "{\"id\":1,\"ok\":true,\"frames\":[]}\n");
  const std::string ts = serve(R"({"cmd":"frame_timeseries","id":2,"start":18,"end":21})").text;
  EXPECT_TRUE(valid_json(ts)) << ts;
  EXPECT_NE(ts.find(R"({"f":19,"v":-1,"sr":"0x00000401","ist":"0x00000000","imk":"0x00000000","pad":)"),
            std::string::npos)
      << ts;
  // Frames 20 and 21 were not recorded. The time series puts null in their place, so positions
  // still line up with frame numbers, where frame_range prints an object with available false.
  EXPECT_NE(ts.find(",null,null]}"), std::string::npos) << ts;
  EXPECT_EQ(serve(R"({"cmd":"frame_timeseries","id":2,"start":0,"end":200})").text,
            error(2, "max 200 frames per request"));
}

TEST_F(DebugFrameCommands, FirstFailureLooksOnlyAtFailedChecks) {
  record(10);
  // The ten records have verify at -1, which does not count as a failure; setting frame 6 to 0
  // makes it one.
  EXPECT_EQ(serve(R"({"cmd":"first_failure","id":1})").text,
            "{\"id\":1,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
  debug_rings().frame_history[6].verify = 0;
  debug_rings().frame_history[6].diff_count = 3;
  EXPECT_EQ(serve(R"({"cmd":"first_failure","id":1})").text,
            "{\"id\":1,\"ok\":true,\"frame\":6,\"diff_count\":3}\n");
}

TEST_F(DebugFrameCommands, SnapshotSlots) {
  debug_rings().snapshots[2] = DebugSnapshotRegion{0x80010000, 1};
  const std::string r = serve(R"({"cmd":"get_snapshots","id":1})").text;
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find(R"({"slot":2,"addr":"0x80010000","active":1})"), std::string::npos) << r;
}

TEST_F(DebugFrameCommands, TheArmedFramesReads) {
  // A negative frame is stored as -1, the same value the test arms with at its end to disarm.
  EXPECT_EQ(serve(R"({"cmd":"record_frame","id":1,"frame":-5})").text,
            "{\"id\":1,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":0}\n");
  EXPECT_EQ(serve(R"({"cmd":"record_frame","id":1,"frame":3})").text,
            "{\"id\":1,\"ok\":true,\"armed_frame\":3,\"cur_frame\":0}\n");
  DebugRecordFrame& rf = debug_record_frame();
  // The watch bounds are given without the segment bits of the addresses read below, and the log
  // shows addresses in the same form: 0x80001004 appears as 0x00001004.
  rf.watch_lo = 0x1000;
  rf.watch_hi = 0x1010;
  // The watch flag is raised only around the reads, and the frame counter is set to the armed
  // frame 3, so the log holds the four word reads of the loop and nothing else.
  g_ram_read_watch_active = 1;
  s_frame_count = 3;
  for (uint32_t a = 0x80001000; a < 0x80001010; a += 4) psx_read_word(a);
  g_ram_read_watch_active = 0;
  s_frame_count = 0;
  // Offset 1 skips the read at 0x1000, and count 2 gives events 1 and 2. The total still reports
  // all four.
  const std::string dump = serve(R"({"cmd":"record_frame_dump","id":2,"offset":1,"count":2})").text;
  EXPECT_TRUE(valid_json(dump)) << dump;
  EXPECT_EQ(dump.rfind(R"({"id":2,"ok":true,"frame":3,"total":4,"overflow":0,"offset":1,"entries":[{"i":1,"kind":"ramr","addr":"0x00001004",)", 0),
            0u)
      << dump;
  EXPECT_EQ(count_of(dump, "\"kind\":\"ramr\""), 2u);
  EXPECT_NE(dump.find("\"cyc\":" + std::to_string(rf.events[1].cyc) + "}"), std::string::npos) << dump;
  // The reply ends in two newlines, and a client that reads line by line gets an empty line after
  // it.
  EXPECT_EQ(dump.substr(dump.size() - 4), "]}\n\n");
  // The log holds RAM reads alone, so asking for another kind gives an empty list.
  EXPECT_EQ(count_of(serve(R"({"cmd":"record_frame_dump","id":2,"kind":3})").text, "\"kind\""), 0u);
  const std::string reads = serve(R"({"cmd":"record_reads_dump","id":3})").text;
  EXPECT_EQ(reads, "{\"id\":3,\"ok\":true,\"frame\":3,\"total\":4,\"offset\":0,\"entries\":[]}\n\n");
  // The armed frame is process-wide state, so it is disarmed before the next test runs.
  debug_record_frame_arm(-1);
}

TEST_F(DebugFrameCommands, ProfilesAndScreens) {
  // The command limits the window to 1 to 62 seconds: 100 becomes 62 and 0 becomes 1. Without a
  // window it uses 10.
  const struct {
    const char* line;
    int window;
  } windows[] = {{R"({"cmd":"phase_profile","window":100})", 62}, {R"({"cmd":"phase_profile","window":0})", 1},
                 {R"({"cmd":"phase_profile"})", 10}};
  for (const auto& w : windows) {
    const std::string r = serve(w.line).text;
    EXPECT_TRUE(valid_json(r)) << r;
    EXPECT_NE(r.find("\"window_s\":" + std::to_string(w.window) + ","), std::string::npos) << r;
  }
  // In these rows the first letter decides the expected set: "sparse" is answered as static and
  // the unknown "x" as native.
  for (const char* set : {"static", "sparse", "native", "x"}) {
    const std::string r = serve(std::string(R"({"cmd":"phase_hot","top":5,"set":")") + set + "\"}").text;
    EXPECT_TRUE(valid_json(r)) << r;
    EXPECT_NE(r.find(set[0] == 's' ? "\"set\":\"static\"" : "\"set\":\"native\""), std::string::npos) << r;
  }
  // The values depend on what the process has done so far, so only the form of the reply is
  // checked.
  for (const char* cmd : {"stack_profile", "ce_profile", "present_shot_seq", "display_ring_stats"}) {
    const std::string r = serve(std::string(R"({"cmd":")") + cmd + "\"}").text;
    EXPECT_TRUE(valid_json(r)) << cmd << ": " << r;
  }
  EXPECT_EQ(serve(R"({"cmd":"display_ring_stats","id":4})").text,
            "{\"id\":4,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
  EXPECT_EQ(serve(R"({"cmd":"window_shot","id":5})").text,
            "{\"id\":5,\"ok\":true,\"path\":\"window_shot.png\",\"armed\":true}\n\n");
  // A path is the JSON string it is: its escapes decoded (here to one
  // backslash, echoed escaped again), a broken escape refused.
  const std::string odd = serve(R"({"cmd":"window_shot","id":5,"path":"shots\\a.png"})").text;
  EXPECT_TRUE(valid_json(odd)) << odd;
  EXPECT_NE(odd.find(R"("path":"shots\\a.png")"), std::string::npos) << odd;
  // A backslash followed by a is not an escape JSON knows. It gets an error of its own, apart from
  // the one for paths outside the folder.
  EXPECT_EQ(serve(R"({"cmd":"window_shot","id":6,"path":"shots\a.png"})").text,
            error(6, "path is not a valid JSON string or is too long"));
  // A value without quotes is taken as it stands, so the quote inside it has to be escaped when
  // the reply echoes it.
  const std::string quote = serve(R"({"cmd":"window_shot","id":5,"path":a"b.png})").text;
  EXPECT_TRUE(valid_json(quote)) << quote;
  EXPECT_NE(quote.find(R"("path":"a\"b.png")"), std::string::npos) << quote;
}

// Drives the profiler directly with chosen times, so no clock is involved. Times are in
// milliseconds, and each belongs to the bucket of its second modulo 64.
TEST(DebugProfileViews, WindowLeavesOutTheCurrentSecondAndStaleBuckets) {
  auto p = std::make_unique<DebugProfiler>();
  for (uint64_t second : {97, 98, 99, 100})
    for (int i = 0; i < 10; ++i) debug_profiler_sample(*p, second * 1000 + uint64_t(i), DEBUG_PHASE_INTERP, 0, 0, false);
  debug_profiler_sample(*p, 30 * 1000, DEBUG_PHASE_GPU, 0, 0, false);  // bucket 30: tag 30, not 94
  const struct {
    int window;
    uint64_t samples;
  } cases[] = {{1, 10}, {2, 20}, {3, 30}, {6, 30}, {62, 30}};
  // The window ends before the current second, 100. A window of 1 sees second 99, and 3 sees 97 to
  // 99. A window of 6 reaches back to 94, which shares bucket 30 with second 30; the bucket's tag
  // does not match, so its sample is not counted.
  for (const auto& c : cases) EXPECT_EQ(debug_profile_window(*p, 100, c.window).samples, c.samples) << c.window;
  EXPECT_EQ(debug_profile_window(*p, 101, 1).samples, 10u);  // second 100, complete now
  // From second 95 a window of 65 covers 30 to 94. Bucket 30 is visited for both ends but its tag
  // matches second 30 alone, so the sample counts once. The function takes 65 as given; the limit
  // of 62 belongs to the command.
  EXPECT_EQ(debug_profile_window(*p, 95, 65).gpu, 1u);
}

TEST(DebugProfileViews, TopKeepsTheLargestInSlotOrderOnTies) {
  // make_unique value-initialises the table, so the slots not filled below have a count of 0.
  auto table = std::make_unique<DebugHotTable>();
  const struct {
    int slot;
    uint32_t addr;
    uint64_t count;
  } slots[] = {{3, 0x100, 5}, {7, 0x200, 9}, {9, 0x300, 5}, {12, 0x400, 1}, {20, 0x500, 9}};
  for (const auto& s : slots) {
    table->slots[s.slot].addr = s.addr;
    table->slots[s.slot].count = s.count;
  }
  DebugHotEntry top[64];
  ASSERT_EQ(debug_profile_top(*table, 4, top), 4);
  // The two counts of 9 come first, slot 7 before slot 20, then the two counts of 5, slot 3 before
  // slot 9. The count of 1 does not fit into four.
  const uint32_t want[] = {0x200, 0x500, 0x100, 0x300};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(top[i].addr, want[i]) << i;
  // Asking for more than there is returns the number of slots in use, 5, without padding from the
  // empty ones.
  ASSERT_EQ(debug_profile_top(*table, 64, top), 5);
  EXPECT_EQ(top[4].addr, 0x400u);
}

// A folder of the test's own beneath the working folder.
struct OutputFolder {
  // mkdtemp replaces the X's in the local array and returns that same array, so the name is copied
  // into path before the array goes away. The name is relative, which places the folder beneath
  // the working folder.
  OutputFolder() {
    char name[] = "debug_out_XXXXXX";
    path = mkdtemp(name);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the link to /tmp
  // made in the test does not endanger what is in /tmp.
  ~OutputFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

TEST(DebugOutputFiles, PathsStayBeneathTheFolder) {
  debug_output_folder_init();
  OutputFolder out;
  std::string outside_tmpl = test_support::temp_path("debug_outside_XXXXXX");
  const int outside_fd = mkstemp(outside_tmpl.data());
  ASSERT_GE(outside_fd, 0);
  // These four bytes are read back at the end. They would be lost if an open through link.png had
  // truncated the target.
  ASSERT_EQ(write(outside_fd, "keep", 4), 4);
  close(outside_fd);
  const std::string outside = outside_tmpl;
  ASSERT_EQ(symlink(outside.c_str(), (out.path + "/link.png").c_str()), 0);
  ASSERT_EQ(symlink("/tmp", (out.path + "/up").c_str()), 0);
  ASSERT_EQ(mkdir((out.path + "/shots").c_str(), 0755), 0);

  // The third path would come out as x.png in the working folder once its dots are resolved, yet
  // it is refused as well, so a path is not accepted merely because it ends up inside. The leading
  // "./" of the last row is accepted.
  const struct {
    std::string path;
    bool written;
  } cases[] = {
      {"../x.png", false},
      {"/tmp/x.png", false},
      {out.path + "/a/../../x.png", false},
      {"", false},
      {out.path + "/link.png", false},  // a link to a file outside
      {out.path + "/up/x.png", false},  // a link to a folder outside
      {out.path + "/shots/a.png", true},
      {out.path + "/b.png", true},
      {"./" + out.path + "/c.png", true},
  };
  for (const auto& c : cases) {
    bool refused = false;
    const int fd = debug_output_open(c.path.c_str(), &refused);
    EXPECT_EQ(fd >= 0, c.written) << c.path;
    // For these rows a failed open is always a refusal, so the flag, the descriptor and
    // debug_output_path_allowed have to agree.
    EXPECT_EQ(refused, !c.written) << c.path;
    EXPECT_EQ(debug_output_path_allowed(c.path.c_str()), c.written) << c.path;
    if (fd >= 0) close(fd);
  }
  std::ifstream kept(outside);
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep");
  unlink(outside.c_str());
  EXPECT_TRUE(std::filesystem::exists(out.path + "/shots/a.png"));

  // A failed open with the flag unset is an ordinary file error. Callers need the two apart to
  // choose the right message.
  bool refused = false;
  EXPECT_EQ(debug_output_open((out.path + "/missing/x.png").c_str(), &refused), -1);
  EXPECT_FALSE(refused);  // not outside: the folder does not exist
  char name[32];
  debug_output_proc_path(7, name);
  // On Linux this path names the process's own open descriptor 7, so code that takes a file name
  // can be handed a file that is already open.
  EXPECT_STREQ(name, "/proc/self/fd/7");
}

// Not a fixture test, so it starts the server itself. The refusal comes back in the reply to the
// command, before any picture is taken.
TEST(DebugOutputFiles, CommandsRefuseOutsidePaths) {
  ASSERT_GT(debug_fixture::start_server(), 0);
  for (const char* path : {"../x.png", "/abs.png", "a/../../x.png", ""})
    EXPECT_EQ(serve(std::string(R"({"cmd":"window_shot","id":9,"path":")") + path + "\"}").text,
              error(9, "path outside the debug output folder"))
        << path;
}

}  // namespace
