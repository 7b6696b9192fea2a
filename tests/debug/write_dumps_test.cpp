// The write and read trace dumps over loopback, on rings filled through
// their append as a recorder would: address and frame filters, the order,
// the count and the wrap past the capacity, the sequence windows, the
// cut-off that keeps the largest reply within one reply, and the error of
// a ring that is not allocated.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

// The seq of every entry of a dump reply, in order, and its emitted count.
struct Listed {
  std::vector<uint64_t> seqs;
  long emitted = -1;
};
Listed listed(const std::string& reply) {
  Listed l;
  l.seqs = debug_fixture::seqs_of(reply);
  const size_t at = reply.rfind("],\"emitted\":");
  if (at != std::string::npos && reply.compare(reply.size() - 2, 2, "}\n") == 0) l.emitted = std::stol(reply.substr(at + 12));
  return l;
}

class DebugWriteDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override { ASSERT_EQ(debug_server_init(0), 0); }  // the rings emptied for the next test
};

TEST_F(DebugWriteDumps, EmptyRingsListNothingAndAbsentRingsAnswerTheirError) {
  const struct {
    const char* cmd;
    const char* missing;
  } dumps[] = {
      {"wtrace_dump", "trace not initialized"},
      {"wtrace_boot_dump", "boot trace not initialized"},
      {"wtrace_all_dump", "wtrace_all not initialized"},
      {"wtrace_trans_dump", "wtrace_trans not initialized"},
      {"call_focus_dump", "call_focus not initialized"},
      {"rtrace_dump", "rtrace not initialized"},
      {"mmio_dump", "mmio trace not initialized"},
  };
  DebugRings& r = debug_rings();
  void** slots[] = {reinterpret_cast<void**>(&r.watched_writes.slots), reinterpret_cast<void**>(&r.boot_writes.slots),
                    reinterpret_cast<void**>(&r.all_writes.slots),     reinterpret_cast<void**>(&r.transitions.slots),
                    reinterpret_cast<void**>(&r.call_focus.slots),     reinterpret_cast<void**>(&r.read_trace.slots),
                    reinterpret_cast<void**>(&r.mmio.slots)};
  for (size_t i = 0; i < std::size(dumps); ++i) {
    const std::string line = std::string(R"({"cmd":")") + dumps[i].cmd + R"(","id":4})";
    const std::string reply = serve(line).text;
    EXPECT_EQ(listed(reply).emitted, 0) << reply;
    EXPECT_NE(reply.find("\"entries\":[]"), std::string::npos) << reply;
    void* kept = std::exchange(*slots[i], nullptr);  // as before the first debug_server_init
    EXPECT_EQ(serve(line).text, error(4, dumps[i].missing));
    *slots[i] = kept;
  }
}

TEST_F(DebugWriteDumps, WriteTraceFiltersOrderCountAndWrap) {
  DebugRings& r = debug_rings();
  // seq i: address 0x100 + 4 * (i % 4), frame i / 2.
  for (uint32_t i = 0; i < 10; ++i) {
    WatchedWriteRecord* w = debug_ring_append(r.watched_writes);
    w->addr = 0x100 + 4 * (i % 4);
    w->frame = i / 2;
  }
  const struct {
    const char* keys;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {R"("addr_lo":"0x80000104","addr_hi":"0xA000010C")", {1, 2, 5, 6, 9}},  // masked to 29 bits, hi exclusive
      {R"("frame_lo":2,"frame_hi":3)", {4, 5, 6, 7}},                          // inclusive both ends
      {R"("frame_hi":0)", {0, 1}},
      {R"("newest":1,"count":3)", {9, 8, 7}},
      {R"("count":0)", {0}},
      {R"("addr_lo":"108","newest":1,"count":2)", {7, 6}},
  };
  for (const auto& c : cases) {
    const std::string line = std::string(R"({"cmd":"wtrace_dump","id":1)") + (*c.keys ? "," : "") + c.keys + "}";
    const Listed l = listed(serve(line).text);
    EXPECT_EQ(l.seqs, c.seqs) << line;
    EXPECT_EQ(l.emitted, long(c.seqs.size())) << line;
  }
  const std::string one = serve(R"({"cmd":"wtrace_dump","id":2,"count":1})").text;
  EXPECT_EQ(one.rfind("{\"id\":2,\"ok\":true,\"total\":10,\"available\":10,\"entries\":[{\"seq\":0,\"addr\":\"0x00000100\"", 0), 0u)
      << one;
  EXPECT_NE(one.find("\"frame\":0,\"w\":0,\"dma_ch\":0}],\"emitted\":1}\n"), std::string::npos) << one;

  // Past the capacity the oldest kept record sits at the write position.
  for (uint32_t i = 10; i < 262144 + 3; ++i) debug_ring_append(r.watched_writes);
  EXPECT_EQ(listed(serve(R"({"cmd":"wtrace_dump","id":3,"count":2})").text).seqs, (std::vector<uint64_t>{3, 4}));
  EXPECT_EQ(listed(serve(R"({"cmd":"wtrace_dump","id":3,"count":2,"newest":1})").text).seqs,
            (std::vector<uint64_t>{262146, 262145}));

  // The boot trace keeps its first records and reads from slot 0.
  for (uint32_t i = 0; i < 5; ++i) debug_ring_append(r.boot_writes)->addr = 0x200 + i;
  const std::string boot = serve(R"({"cmd":"wtrace_boot_dump","id":4,"newest":1,"addr_hi":"0x203"})").text;
  EXPECT_EQ(listed(boot).seqs, (std::vector<uint64_t>{2, 1, 0}));
  EXPECT_EQ(boot.rfind("{\"id\":4,\"ok\":true,\"total\":5,\"stored\":5,\"entries\":[", 0), 0u) << boot;
}

TEST_F(DebugWriteDumps, SequenceWindowsOfTheTransitionAndCallFocusRings) {
  DebugRings& r = debug_rings();
  for (uint32_t i = 0; i < 6; ++i) debug_ring_append(r.transitions)->addr = 0x300;
  const struct {
    const char* keys;
    std::vector<uint64_t> seqs;
  } trans[] = {
      {R"("seq_lo":0)", {0, 1, 2, 3, 4, 5}},
      {R"("seq_lo":4)", {4, 5}},
      {R"("seq_lo":4,"newest":1)", {5, 4}},
      {R"("seq_lo":7)", {}},
  };
  for (const auto& c : trans)
    EXPECT_EQ(listed(serve(std::string(R"({"cmd":"wtrace_trans_dump","id":1,)") + c.keys + "}").text).seqs, c.seqs)
        << c.keys;

  for (uint32_t i = 0; i < 8; ++i) {
    CallFocusRecord* c = debug_ring_append(r.call_focus);
    c->func = i % 2 ? 0x80020000 : 0x80030000;
    c->frame = i;
  }
  const struct {
    const char* keys;
    std::vector<uint64_t> seqs;
  } focus[] = {
      {R"("func":"80020000")", {1, 3, 5, 7}},
      {R"("func_lo":"80020001","func_hi":"80030001")", {0, 2, 4, 6}},
      {R"("seq_lo":2,"seq_hi":5,"newest":1)", {4, 3, 2}},
      {R"("frame_lo":3,"frame_hi":5)", {3, 4}},  // frame_hi exclusive here
      {R"("seq_lo":9)", {}},
  };
  for (const auto& c : focus)
    EXPECT_EQ(listed(serve(std::string(R"({"cmd":"call_focus_dump","id":2,)") + c.keys + "}").text).seqs, c.seqs)
        << c.keys;
  const std::string header = serve(R"({"cmd":"call_focus_dump","id":3,"seq_lo":6,"count":1})").text;
  EXPECT_EQ(header.rfind("{\"id\":3,\"ok\":true,\"total\":8,\"available\":8,\"oldest\":0,\"seq_lo\":6,\"seq_hi\":8,"
                         "\"entries\":[{\"seq\":6,\"func\":\"0x80030000\",\"ra\":\"0x00000000\",\"pc\":\"0x00000000\","
                         "\"frame\":6,",
                         0),
            0u)
      << header;
  EXPECT_NE(header.find("\"objea\":\"0x00000000\"}],\"emitted\":1}"), std::string::npos);
}

TEST_F(DebugWriteDumps, RegisterTracesMatchExactAddressesAndAFullRingStaysWithinOneReply) {
  DebugRings& r = debug_rings();
  for (uint32_t i = 0; i < 4; ++i) {
    RegisterAccessRecord* a = debug_ring_append(r.mmio);
    a->addr = i % 2 ? 0x1F801070 : 0x1F801074;
    a->frame = i;
  }
  const struct {
    const char* keys;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"("addr":"1F801070")", {1, 3}},
      {R"("addr":"0x1F801070","frame_lo":2)", {3}},
      {R"("addr":"9F801070")", {}},  // compared unmasked
      {R"("count":-3,"newest":1)", {3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed(serve(std::string(R"({"cmd":"mmio_dump","id":1,)") + c.keys + "}").text).seqs, c.seqs) << c.keys;

  // A full ring's text is larger than one reply may be: the dump stops at
  // what fits and still answers closed JSON with its count.
  for (uint32_t i = 0; i < 262144; ++i) debug_ring_append(r.read_trace)->val = 0xFFFFFFFFu;
  const std::string all = serve(R"({"cmd":"rtrace_dump","id":2,"count":300000})").text;
  const Listed l = listed(all);
  ASSERT_GT(l.emitted, 100000) << all.substr(0, 200);
  EXPECT_LT(l.emitted, 262144);
  EXPECT_EQ(l.seqs.size(), size_t(l.emitted));
  EXPECT_EQ(l.seqs.back(), uint64_t(l.emitted - 1));
}

}  // namespace
