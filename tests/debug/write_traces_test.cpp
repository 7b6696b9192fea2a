// The write and read trace commands that are not dumps, over loopback: the
// range tables listed and shortened, watchpoints removed, the freeze frame,
// and the statistics and resets of rings filled through their append as a
// recorder would.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"

// Each test sends one-line JSON requests through the fixture's serve and compares the reply text
// exactly, then often checks the state behind it through debug_rings(). The server and the test
// share one process, so records appended here appear in the replies, and resets made by request
// appear in the rings. The fixture rebuilds the default tables and empty rings before each test.
// Within a test the requests build on one another, so their order matters.
extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::error;
using debug_fixture::serve;

class DebugWriteTraces : public ::testing::Test {
 protected:
  // The init comes after the server start, so each test begins with the default tables whatever an
  // earlier one deleted. The exact counts below (22 write ranges, 2 read ranges) depend on that.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);  // the default tables, empty rings
    s_frame_count = 0;
  }
  // Frame 0 is the value that clears the freeze, so a freeze frame set by a test does not carry
  // over to the next.
  void TearDown() override {
    serve(R"({"cmd":"capture_freeze","id":1,"frame":0})");
    s_frame_count = 0;
  }
};

TEST_F(DebugWriteTraces, RangeTablesListAndShrink) {
  const std::string listed = serve(R"({"cmd":"wtrace_ranges","id":1})").text;
  EXPECT_EQ(listed.rfind("{\"id\":1,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":"
                         "\"0x00079EC0\"},{\"slot\":1,\"lo\":\"0x00079DF0\",\"hi\":\"0x00079E04\"},",
                         0),
            0u)
      << listed;
  // Slot 21 followed by the closing bracket shows that the list ends at the 22nd range and is not
  // cut short.
  EXPECT_NE(listed.find("{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}]}\n"), std::string::npos);

  // The three bad slots are an absent one, one just past the end (22 with slots 0 to 21) and a
  // negative one. Both commands refuse with the same error.
  const struct {
    const char* line;
    std::string reply;
  } refusals[] = {
      {R"({"cmd":"wtrace_disarm","id":2})", error(2, "invalid slot")},
      {R"({"cmd":"wtrace_disarm","id":2,"slot":22})", error(2, "invalid slot")},
      {R"({"cmd":"wtrace_del","id":2,"slot":-1})", error(2, "invalid slot")},
  };
  for (const auto& c : refusals) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;
  EXPECT_EQ(debug_rings().write_range_count, 22u);

  // Deleting closes the gap: the range at 0x79DF0 moves from slot 1 to slot 0, and every later
  // slot number drops by one.
  EXPECT_EQ(serve(R"({"cmd":"wtrace_del","id":3,"slot":0})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"wtrace_ranges","id":4})").text.rfind(
                "{\"id\":4,\"ok\":true,\"count\":21,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079DF0\"", 0),
            0u);
  EXPECT_TRUE(debug_write_page_watched(0x79EB0));  // its page is also the next range's
  EXPECT_TRUE(debug_write_page_watched(0x1B6810));
  // Slot 3 is counted after the first delete, so this was slot 4 of the default table. The range
  // after it then moves down into slot 3.
  serve(R"({"cmd":"wtrace_del","id":3,"slot":3})");  // 0x1B6810-0x1B6830, alone on its page
  EXPECT_FALSE(debug_write_page_watched(0x1B6810));
  EXPECT_EQ(debug_rings().write_ranges[3].lo, 0x7514u);

  EXPECT_EQ(serve(R"({"cmd":"wtrace_disarm_all","id":5})").text, "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"wtrace_ranges","id":6})").text, "{\"id\":6,\"ok\":true,\"count\":0,\"ranges\":[]}\n");
  EXPECT_FALSE(debug_write_page_watched(0x79DF0));

  // The read ranges are a table of their own: disarming all the write ranges leaves both in place.
  EXPECT_EQ(serve(R"({"cmd":"rtrace_ranges","id":7})").text,
            "{\"id\":7,\"ok\":true,\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"},"
            "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}]}\n");
}

// Watching one address twice takes two slots, and each unwatch frees only the first enabled match.
// Two unwatches therefore succeed and a third finds nothing.
TEST_F(DebugWriteTraces, UnwatchClearsTheLowerOfTwoSlots) {
  serve(R"({"cmd":"watch","id":1,"addr":"80001000"})");
  serve(R"({"cmd":"watch","id":1,"addr":"80001000"})");
  EXPECT_EQ(serve(R"({"cmd":"unwatch","id":2})").text, error(2, "missing addr"));
  // Addresses are matched as given: 00001000 does not find 80001000, though both name the same RAM
  // on the console.
  EXPECT_EQ(serve(R"({"cmd":"unwatch","id":2,"addr":"00001000"})").text, error(2, "watchpoint not found"));
  EXPECT_EQ(serve(R"({"cmd":"unwatch","id":3,"addr":"80001000"})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(debug_rings().watchpoints[0].enabled, 0);
  EXPECT_EQ(debug_rings().watchpoints[1].enabled, 1);
  EXPECT_EQ(serve(R"({"cmd":"unwatch","id":3,"addr":"80001000"})").text, "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"unwatch","id":4,"addr":"80001000"})").text, error(4, "watchpoint not found"));
}

// The rows run in order, because the freeze frame persists between requests. Frozen means that a
// freeze frame is set and the current frame has reached it: 3 against 10 is not frozen, 10 and 12
// are. A missing or negative frame only reports, and 0 clears.
TEST_F(DebugWriteTraces, CaptureFreezeKeepsClearsAndCompares) {
  const struct {
    uint64_t cur;
    const char* line;
    const char* reply;
  } steps[] = {
      {3, R"({"cmd":"capture_freeze","id":1})", R"({"id":1,"ok":true,"freeze_frame":0,"cur_frame":3,"frozen":0})"},
      {3, R"({"cmd":"capture_freeze","id":1,"frame":10})", R"({"id":1,"ok":true,"freeze_frame":10,"cur_frame":3,"frozen":0})"},
      {10, R"({"cmd":"capture_freeze","id":1})", R"({"id":1,"ok":true,"freeze_frame":10,"cur_frame":10,"frozen":1})"},
      {12, R"({"cmd":"capture_freeze","id":1,"frame":-4})", R"({"id":1,"ok":true,"freeze_frame":10,"cur_frame":12,"frozen":1})"},
      {12, R"({"cmd":"capture_freeze","id":1,"frame":0})", R"({"id":1,"ok":true,"freeze_frame":0,"cur_frame":12,"frozen":0})"},
  };
  for (const auto& s : steps) {
    s_frame_count = s.cur;
    EXPECT_EQ(serve(s.line).text, std::string(s.reply) + "\n") << s.line;
  }
}

TEST_F(DebugWriteTraces, StatisticsFollowTheRingsAndResetsEmptyThem) {
  const std::string empty = serve(R"({"cmd":"wtrace_stats","id":1})").text;
  // An empty ring reports 0 for both sequence numbers, as does a ring holding one record
  // (call_focus below), so only the total tells them apart.
  EXPECT_EQ(empty, "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}\n");
  EXPECT_EQ(serve(R"({"cmd":"wtrace_boot_stats","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
            "\"full\":false}\n");

  DebugRings& r = debug_rings();
  // Five more than the capacity wraps the ring: records 0 to 4 are overwritten, so the oldest is 5
  // and the newest 262148. Slot 4 now holds a nonzero address, which the check after the clear
  // relies on.
  for (int i = 0; i < 262144 + 5; ++i) debug_ring_append(r.watched_writes)->addr = uint32_t(i);
  // This ring keeps its first records instead of wrapping. The total and newest_seq still count
  // the refused ones (262146 and 262145) while stored stays at 262144.
  for (int i = 0; i < 262144 + 2; ++i) debug_ring_append(r.boot_writes);  // the last two only counted
  // The addresses run from 0x100 to 0x118 in steps of 4, so 0x104 is written once, by the second
  // append.
  for (int i = 0; i < 7; ++i) debug_all_writes_append(0x100 + 4 * i, i, 0x80010000, 0x80020000, 4);
  for (int i = 0; i < 3; ++i) debug_ring_append(r.read_trace);
  debug_ring_append(r.call_focus);

  // Nothing was appended to the ring behind wtrace_trans_stats, so its zeros show that filling the
  // others did not touch it.
  const struct {
    const char* line;
    const char* reply;
  } stats[] = {
      {R"({"cmd":"wtrace_stats","id":2})",
       R"({"id":2,"ok":true,"total":262149,"capacity":262144,"oldest_seq":5,"newest_seq":262148,"ranges":22})"},
      {R"({"cmd":"wtrace_boot_stats","id":2})",
       R"({"id":2,"ok":true,"total":262146,"stored":262144,"capacity":262144,"newest_seq":262145,"ranges":1,"full":true})"},
      {R"({"cmd":"wtrace_all_stats","id":2})",
       R"({"id":2,"ok":true,"total":7,"capacity":4194304,"oldest_seq":0,"newest_seq":6})"},
      {R"({"cmd":"rtrace_stats","id":2})",
       R"({"id":2,"ok":true,"total":3,"capacity":262144,"oldest_seq":0,"newest_seq":2,"ranges":2})"},
      {R"({"cmd":"call_focus_stats","id":2})",
       R"({"id":2,"ok":true,"total":1,"capacity":1048576,"oldest_seq":0,"newest_seq":0})"},
      {R"({"cmd":"wtrace_trans_stats","id":2})",
       R"({"id":2,"ok":true,"total":0,"capacity":1048576,"oldest_seq":0,"newest_seq":0,"ranges":1})"},
  };
  for (const auto& s : stats) EXPECT_EQ(serve(s.line).text, std::string(s.reply) + "\n") << s.line;

  uint32_t pc = 0, ra = 0;
  // The lookup must succeed before the resets, or its failure afterwards would prove nothing.
  ASSERT_TRUE(debug_server_find_last_ram_writer(0x104, &pc, &ra));
  for (const char* reset : {"wtrace_clear", "wtrace_boot_reset", "wtrace_all_reset", "rtrace_clear", "call_focus_reset"})
    EXPECT_EQ(serve(std::string(R"({"cmd":")") + reset + R"(","id":3})").text, "{\"id\":3,\"ok\":true}\n") << reset;
  EXPECT_EQ(r.watched_writes.total, 0u);
  EXPECT_EQ(r.watched_writes.slots[4].addr, 0u);  // records zeroed too
  EXPECT_EQ(r.boot_writes.total, 0u);
  EXPECT_EQ(r.all_writes.total, 0u);
  EXPECT_FALSE(debug_server_find_last_ram_writer(0x104, &pc, &ra));  // the last-writer table emptied
  EXPECT_EQ(r.read_trace.total, 0u);
  EXPECT_EQ(r.call_focus.total, 0u);
}

}  // namespace
