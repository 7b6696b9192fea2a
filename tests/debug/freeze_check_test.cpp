// freeze_check over loopback: its keys in order and the histogram of the
// functions entered over a window of the function-entry ring, filled
// through its append as the function trace would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"

namespace {

using debug_fixture::serve;

// The histogram depends solely on what is in the function-entry ring, which the process shares. It
// is emptied after each test so that the entries made here do not reach other tests.
class DebugFreezeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override { debug_ring_reset(debug_rings().fn_entries); }
};

// The "hist" list of a reply, from its key to the end.
std::string hist_of(const std::string& reply) {
  // A reply without the key gives "?", which matches no expected list. Cutting to the end works
  // because hist is the last key.
  const size_t at = reply.find("\"hist\":[");
  return at == std::string::npos ? "?" : reply.substr(at);
}

std::string slot(uint32_t func, unsigned count) {
  // The longest text is 40 characters, with eight hex digits and a ten-digit count, so it fits
  // with its terminator.
  char text[48];
  snprintf(text, sizeof text, "{\"func\":\"0x%08X\",\"count\":%u}", func, count);
  return text;
}

TEST_F(DebugFreezeCheck, KeysInOrderAndAnEmptyHistogram) {
  const std::string reply = serve(R"({"cmd":"freeze_check","id":7})").text;
  const char* keys[] = {"current_func", "last_store_pc", "total_checks", "exception_reentry_blocks", "sio_stat",
                        "i_mask", "async_rfe_resume_pc", "reach_async", "dirty_ram_guard_yields",
                        "slice_entry_deliverable", "fn_entry_total", "tx_writes", "frame_count", "client_connected",
                        "window", "recent_total", "pczero_dirty_safe", "nestgate_iec", "hist"};
  size_t at = 0;
  for (const char* k : keys) {
    // Each search starts where the key before was found, so a key that comes too early counts as
    // missing. Other keys may stand in between.
    const size_t next = reply.find(std::string("\"") + k + "\":", at);
    ASSERT_NE(next, std::string::npos) << k << " missing or out of order: " << reply;
    at = next;
  }
  EXPECT_EQ(reply.rfind("{\"id\":7,\"ok\":true,\"current_func\":", 0), 0u);
  EXPECT_NE(reply.find("\"sio_stat\":\"0x"), std::string::npos);
  // Without a window in the command 256 is used. An empty ring reports 0 for both the lowest and
  // the highest function.
  EXPECT_NE(reply.find("\"window\":256,\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\","
                       "\"recent_total\":0,"),
            std::string::npos)
      << reply;
  EXPECT_EQ(hist_of(reply), "\"hist\":[]}\n");
}

TEST_F(DebugFreezeCheck, HistogramOverTheWindow) {
  // The histogram has 16 slots, and both lists bring in a 17th function. In the first each
  // function is entered once; in the second the first 16 are entered twice, 33 entries in all.
  std::vector<uint32_t> seventeen, full_twice;
  for (uint32_t i = 0; i < 17; ++i) seventeen.push_back(0x80010000 + i * 0x10);
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t i = 0; i < 16; ++i) full_twice.push_back(0x80010000 + i * 0x10);
  full_twice.push_back(0x80099990);

  // The 17th function is 0x80010000 + 16 * 0x10 = 0x80010100. It takes over the first slot whose
  // count is 1, so 0x80010000 disappears from the list.
  std::string replaced = "\"hist\":[" + slot(0x80010100, 1);  // the 17th took slot 0
  for (uint32_t i = 1; i < 16; ++i) replaced += "," + slot(0x80010000 + i * 0x10, 1);
  // No slot has a count of 1 here, so 0x80099990 finds no place. It still counts towards
  // recent_total.
  std::string kept = "\"hist\":[" + slot(0x80010000, 2);  // the 17th dropped
  for (uint32_t i = 1; i < 16; ++i) kept += "," + slot(0x80010000 + i * 0x10, 2);

  // Slots are sorted by falling count, and ties keep the order of first entry: in the first row
  // 0x800B0000 reaches 2 earlier, but 0x800A0000 was seen first and leads. In the third row a
  // window of 3 over four entries leaves out 0x800A0000, so the lowest function is 0x800B0000.
  const struct {
    const char* name;
    std::vector<uint32_t> funcs;
    int window;
    std::string meta, hist;
  } cases[] = {
      {"equal counts keep their order",
       {0x800A0000, 0x800B0000, 0x800B0000, 0x800C0000, 0x800A0000},
       256,
       "\"window\":256,\"recent_func_min\":\"0x800A0000\",\"recent_func_max\":\"0x800C0000\",\"recent_total\":5,",
       "\"hist\":[" + slot(0x800A0000, 2) + "," + slot(0x800B0000, 2) + "," + slot(0x800C0000, 1)},
      {"window 0 is 1", {0x800A0000, 0x800B0000}, 0,
       "\"window\":1,\"recent_func_min\":\"0x800B0000\",\"recent_func_max\":\"0x800B0000\",\"recent_total\":1,",
       "\"hist\":[" + slot(0x800B0000, 1)},
      {"a window over the newest", {0x800A0000, 0x800B0000, 0x800C0000, 0x800C0000}, 3,
       "\"window\":3,\"recent_func_min\":\"0x800B0000\",\"recent_func_max\":\"0x800C0000\",\"recent_total\":3,",
       "\"hist\":[" + slot(0x800C0000, 2) + "," + slot(0x800B0000, 1)},
      {"a 17th function replaces the first count-1 slot", seventeen, 100, "\"recent_total\":17,", replaced},
      {"a 17th function is dropped when the least count is 2", full_twice, 100, "\"recent_total\":33,", kept},
  };
  DebugRings& r = debug_rings();
  for (const auto& c : cases) {
    // The rows share one ring, and entries of the row before would fall into the window of the
    // next.
    debug_ring_reset(r.fn_entries);
    for (uint32_t f : c.funcs) debug_ring_append(r.fn_entries)->func = f;
    const std::string reply =
        serve(R"({"cmd":"freeze_check","id":1,"window":)" + std::to_string(c.window) + "}").text;
    EXPECT_NE(reply.find(c.meta), std::string::npos) << c.name << ": " << reply;
    EXPECT_EQ(hist_of(reply), c.hist + "]}\n") << c.name;
  }
}

}  // namespace
