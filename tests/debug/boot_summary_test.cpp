// wtrace_boot_summary over loopback on a boot trace filled through its
// append: per-address folding with the transitions kept and counted, the
// first non-zero write, the address filter and the overflow past max_addrs.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::serve;

// Appends made-up writes to the boot trace and checks how wtrace_boot_summary folds them into one
// entry per address. The write helper derives pc and frame from the sequence number that the
// append assigns, so a reported first or last write can be traced to its record: number 11 gives
// pc 0x8001002C and frame 11. Initialising the server before and after each test keeps the
// numbering at 0 and leaves no made-up writes behind.
class DebugBootSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override { ASSERT_EQ(debug_server_init(0), 0); }
  static void write(uint32_t addr, uint32_t value) {
    WatchedWriteRecord* r = debug_ring_append(debug_rings().boot_writes);
    r->addr = addr;
    r->new_value = value;
    r->pc = 0x80010000 + uint32_t(r->seq) * 4;
    r->frame = uint32_t(r->seq);
    r->w = 4;
  }
};

TEST_F(DebugBootSummary, FoldsEachAddressInTheOrderItFirstAppears) {
  EXPECT_EQ(serve(R"({"cmd":"wtrace_boot_summary","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n");

  write(0x300, 0);  // seq 0: only zero writes
  // The repeated 1 is a write without a change, and ten different values are more than the list of
  // transitions holds.
  const uint32_t values[] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF};  // seqs 1..11
  for (uint32_t v : values) write(0x100, v);
  write(0x200, 0xFF);  // seq 12

  // Address 0x300 leads although it is the highest, because it was written first.
  const std::string all = serve(R"({"cmd":"wtrace_boot_summary","id":2})").text;
  EXPECT_EQ(all.rfind("{\"id\":2,\"ok\":true,\"total\":13,\"stored\":13,\"distinct\":3,\"overflow\":false,"
                      "\"entries\":[{\"addr\":\"0x00000300\",\"writes\":1,",
                      0),
            0u)
      << all;
  // The first value seen counts as a transition, so a single zero write still gives one.
  EXPECT_NE(all.find("\"nonzero_writes\":0,\"min_new\":\"0x00000000\",\"max_new\":\"0x00000000\",\"or_new\":"
                     "\"0x00000000\",\"has_ff\":false,\"has_ffff\":false,\"transitions\":[\"0x00000000\"],"
                     "\"transition_count\":1}"),
            std::string::npos)
      << all;  // no first non-zero keys without a non-zero write
  EXPECT_NE(all.find("{\"addr\":\"0x00000100\",\"writes\":11,\"first_seq\":1,\"last_seq\":11,\"first_new\":"
                     "\"0x00000000\",\"last_new\":\"0x0000FFFF\",\"first_pc\":\"0x80010004\",\"last_pc\":\"0x8001002C\","),
            std::string::npos)
      << all;
  // Eleven writes hold ten changes, since the second 1 adds none. The list stops after eight, 0 to
  // 7, while transition_count goes on to 10. The value 0xFFFF sets has_ffff but not has_ff, so the
  // flags test for the whole value.
  EXPECT_NE(all.find("\"first_frame\":1,\"last_frame\":11,\"first_w\":4,\"last_w\":4,\"nonzero_writes\":10,"
                     "\"min_new\":\"0x00000000\",\"max_new\":\"0x0000FFFF\",\"or_new\":\"0x0000FFFF\",\"has_ff\":false,"
                     "\"has_ffff\":true,\"first_nonzero_seq\":2,\"first_nonzero_new\":\"0x00000001\","
                     "\"first_nonzero_pc\":\"0x80010008\",\"first_nonzero_frame\":2,\"transitions\":[\"0x00000000\","
                     "\"0x00000001\",\"0x00000002\",\"0x00000003\",\"0x00000004\",\"0x00000005\",\"0x00000006\","
                     "\"0x00000007\"],\"transition_count\":10}"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("\"has_ff\":true,\"has_ffff\":false,\"first_nonzero_seq\":12"), std::string::npos) << all;
  EXPECT_EQ(all.substr(all.size() - 3), "]}\n");

  // A limit of 2 drops the third address and reports overflow, and a limit of 0 is raised to 1.
  // Filter bounds lose their segment bits and the upper one is exclusive, so 0x80000100 to
  // 0x80000200 matches only 0x100. Addresses that the filter leaves out do not count as overflow.
  const struct {
    const char* keys;
    const char* header;
    size_t entries;
  } cases[] = {
      {R"("max_addrs":2)", "\"stored\":13,\"distinct\":2,\"overflow\":true", 2},
      {R"("max_addrs":0)", "\"distinct\":1,\"overflow\":true", 1},
      {R"("addr_lo":"0x80000100","addr_hi":"0x80000200")", "\"distinct\":1,\"overflow\":false", 1},
      {R"("addr_lo":"0x400")", "\"distinct\":0,\"overflow\":false,\"entries\":[]}", 0},
  };
  for (const auto& c : cases) {
    const std::string reply = serve(std::string(R"({"cmd":"wtrace_boot_summary","id":3,)") + c.keys + "}").text;
    EXPECT_NE(reply.find(c.header), std::string::npos) << c.keys << ": " << reply;
    EXPECT_EQ(count_of(reply, "{\"addr\":"), c.entries) << c.keys;
  }
}

}  // namespace
