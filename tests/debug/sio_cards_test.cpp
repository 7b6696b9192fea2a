// The serial-port and card-transaction commands over loopback: a sector read
// from a card image sent byte by byte through the port's registers, the card
// watches fed directly, the traces that no recorder fills, and the
// card-manager trace filled by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/trace/card_watch.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio_fixture.h"
#include "support/json_check.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::serve;

// Whether the reply holds what, read across the line breaks between its
// fragments.
bool has(std::string text, const std::string& what) {
  // The text parameter is a copy, so erasing its line breaks leaves the caller's reply as it was.
  // The searched string must hold no line break itself, or it could never match.
  std::erase(text, '\n');
  return text.find(what) != std::string::npos;
}

// Every test starts with guest memory, the cycle count, the interrupt registers, the serial port
// and the card logs reset, because all of these are process-wide and would otherwise carry records
// over from the test before. Expected totals such as 1 or 5 rest on that.
class DebugSioCards : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    psx_cycle_count = 0;
    i_stat = i_mask = 0;
    sio_init();
    sio_set_legacy_cfg(0);
    sio_connect_pad(0);
    card_read_summary_reset();
    card_data_writes_reset();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. The path is relative and the folder lands in the working
    // directory.
    char name[] = "debug_sio_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    // The entry for slot 0 carries 1 and the one for slot 1 carries 0; read_sector talks to port
    // 0, so the first entry is the one the transactions use.
    const MemcardSlotSpec spec[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), spec);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  // An invalid reply is reported with its first 400 characters and still returned, so the caller's
  // checks run too.
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  // 81 52 00 00 MSB LSB, four bytes to the data, 128 data bytes, the
  // checksum and the end byte, on port 0.
  void read_sector(uint16_t sector) {
    // The length is 4 + 2 + 4 + 128 + 1 + 1 = 140. Bytes that are not set below go out as zero, as
    // the console only listens in those places.
    std::vector<uint8_t> b(140, 0x00);
    b[0] = 0x81;
    b[1] = 0x52;
    // The high byte goes first: sector 0x0041 gives b[4] = 0x00 and b[5] = 0x41.
    b[4] = uint8_t(sector >> 8);
    b[5] = uint8_t(sector);
    // All 140 bytes go out inside one window. Closing it before the dump is what lets the test
    // expect one closed transaction and "open":false.
    sio_fixture::open_window(0);
    sio_fixture::send_all(b);
    sio_fixture::close_window();
  }
  std::string dir;
};

TEST_F(DebugSioCards, ASectorReadShowsInTheTransactionSummaryAndHandOff) {
  read_sector(0x41);

  const std::string txn = ask(R"({"cmd":"card_txn_dump","id":1})");
  EXPECT_TRUE(has(txn, "\"total_closed\":1,\"open\":false,\"slot_filter\":-1,\"count\":1,")) << txn;
  EXPECT_TRUE(has(txn, "\"slot\":0,\"cmd\":\"0x52\",\"sector\":\"0x0041\",\"bytes\":140,")) << txn;
  EXPECT_TRUE(has(txn, "\"end_reason\":\"success\"")) << txn;
  EXPECT_TRUE(has(txn, "\"tx\":[\"0x81\",\"0x52\",")) << txn;
  // The total is 284: 140 sent bytes, 140 received bytes and 4 single members. A new hex member in
  // the reply would change this count.
  EXPECT_EQ(count_of(txn, "\"0x"), 2u * 140 + 4) << txn;  // the bytes and the four hex members
  EXPECT_TRUE(has(txn, "\"emitted\":1}")) << txn;
  // The slot filter leaves out the only transaction, which belongs to slot 0, so the list is empty
  // though the transaction is still held.
  const std::string other = ask(R"({"cmd":"card_txn_dump","id":2,"slot":1})");
  EXPECT_TRUE(has(other, "\"entries\":[],\"emitted\":0}")) << other;

  // The summary prints the sector in decimal, so 0x41 shows as 65 here, while the transaction dump
  // above prints it in hex.
  const std::string reads = ask(R"({"cmd":"card_read_summary","id":3})");
  EXPECT_TRUE(has(reads, "\"count\":1,\"cap\":32,")) << reads;
  EXPECT_TRUE(has(reads, "\"slot\":0,\"cmd\":\"0x52\",\"sector\":65,")) << reads;
  // The reply is not compared, but ask still checks that it is valid JSON. The next request shows
  // the effect: the count drops to 0 and the capacity stays 32.
  ask(R"({"cmd":"card_read_summary_reset","id":4})");
  EXPECT_TRUE(has(ask(R"({"cmd":"card_read_summary","id":5})"), "\"count\":0,\"cap\":32,\"entries\":[]}"));

  // The probe armed the audit; at most its 256 newest records come back.
  uint32_t head = 0, total = 0;
  // The total is read before the request and goes into the expected reply, so nothing may be sent
  // through the port between the two.
  sio_get_card_handoff(&head, &total);
  ASSERT_GT(total, 0u);
  const std::string handoff = ask(R"({"cmd":"card_handoff","id":6,"count":1000})");
  // The request asks for 1000, above the limit, so the limit decides: a total of 300 would show
  // 256 records, a total of 200 would show all 200.
  const size_t shown = total < 256 ? total : 256;
  EXPECT_TRUE(has(handoff, "\"armed\":1,\"total\":" + std::to_string(total) + ",\"count\":" +
                               std::to_string(shown) + ",")) << handoff;
  EXPECT_EQ(count_of(handoff, "{\"kind\":"), shown);
  EXPECT_TRUE(has(handoff, "{\"kind\":\"tx\",\"byte\":\"0x81\"")) << handoff;
  // A negative count is taken as 0 and does not wrap to a huge unsigned number.
  EXPECT_TRUE(has(ask(R"({"cmd":"card_handoff","id":7,"count":-3})"), "\"count\":0,\"entries\":[]}"));

  // The newest byte and interrupt are the card's; a pad filter hides it.
  const std::string trace = ask(R"({"cmd":"sio_trace","id":8,"count":50})");
  EXPECT_TRUE(has(trace, "\"count\":1,\"entries\":[{\"seq\":")) << trace;
  // The record is chosen first and filtered afterwards: "shown" stays 1 for the record looked at,
  // while "emitted" falls to 0 because its source is the card. The command does not search back
  // for an older pad interrupt.
  const std::string pad = ask(R"({"cmd":"sio_irq_dump","id":9,"src":2})");
  EXPECT_TRUE(has(pad, "\"shown\":1,\"src_filter\":2,")) << pad;
  EXPECT_EQ(count_of(pad, "\"seq\":"), 0u) << pad;
  EXPECT_TRUE(has(pad, "\"emitted\":0}")) << pad;
  const std::string card = ask(R"({"cmd":"sio_irq_dump","id":10,"src":1})");
  EXPECT_TRUE(has(card, "\"src\":\"card\"")) << card;
  EXPECT_TRUE(has(card, "\"emitted\":1}")) << card;

  const std::string state = ask(R"({"cmd":"sio_state","id":11})");
  // The expected numbers come from the port's own counters, read after the reply; they match
  // because the requests themselves send nothing through the port.
  EXPECT_TRUE(has(state, "\"mc_reads\":" + std::to_string(sio_get_mc_read_count()) + ",")) << state;
  EXPECT_TRUE(has(state, "\"tx_writes\":" + std::to_string(sio_get_tx_writes()) + ",")) << state;
  const std::string audit = ask(R"({"cmd":"sio_arm_audit","id":12})");
  // The array has one element for each of the three groups in the reply, and a[0] is the card's.
  SioArmAudit a[3];
  sio_get_card_arm_audit(a);
  EXPECT_TRUE(has(audit, "\"card\":{\"tx_total\":" + std::to_string(a[0].total) + ",")) << audit;
  EXPECT_LT(audit.find("\"card\":"), audit.find("\"pad\":"));
  EXPECT_LT(audit.find("\"pad\":"), audit.find("\"none\":"));
}

TEST_F(DebugSioCards, CardDataWritesListTheNewestOldestFirst) {
  // Each turn arms the watch with the value 0x40 + i and then checks a write of that same value,
  // which must report a match. The last turn, i = 4, gives address 0x80010004, value 0x44 and
  // mc_idx 4, as checked below.
  for (uint32_t i = 0; i < 5; ++i) {
    card_data_writes_arm(0x40 + i, 10, i, 0);
    ASSERT_EQ(card_data_writes_check(0x80010000 + i, 0x40 + i, 1), 1);
  }
  // Five records have the sequence numbers 0 to 4. A count of 2 picks the newest two, 3 and 4, and
  // lists the older one first.
  const std::string two = ask(R"({"cmd":"card_data_writes","id":1,"count":2})");
  EXPECT_TRUE(has(two, "\"total_seq\":5,\"avail\":5,\"count\":2,")) << two;
  EXPECT_EQ(debug_fixture::seqs_of(two), (std::vector<uint64_t>{3, 4})) << two;
  EXPECT_TRUE(has(two, "\"addr\":\"0x80010004\",\"value\":\"0x00000044\",\"width\":1,\"mc_state\":10,\"mc_idx\":4,"));
  // count 0 is raised to 1, and more than are held gives what is held.
  EXPECT_EQ(debug_fixture::seqs_of(ask(R"({"cmd":"card_data_writes","id":2,"count":0})")),
            std::vector<uint64_t>{4});
  EXPECT_EQ(debug_fixture::seqs_of(ask(R"({"cmd":"card_data_writes","id":3,"count":9000})")).size(), 5u);
  // The reset also restarts the numbering, since total_seq returns to 0 along with the number
  // held.
  ask(R"({"cmd":"card_data_writes_reset","id":4})");
  EXPECT_TRUE(has(ask(R"({"cmd":"card_data_writes","id":5})"), "\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}"));
}

TEST_F(DebugSioCards, TracesWithoutARecorderAnswerEmpty) {
  // Whole replies are compared, down to whether one or two newlines end them. The two
  // card_trace_dump rows show the default count of 200, the cap that turns 70000 into 65536, and
  // that giving only addr_hi already sets "filtered".
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"sio_pc_trace","id":1,"count":5,"addr_lo":"80010000"})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"chain_trace","id":2})", "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {R"({"cmd":"card_trace_dump","id":3})",
       "{\"id\":3,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"card_trace_dump","id":4,"count":70000,"addr_hi":5})",
       "{\"id\":4,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n"},
      {R"({"cmd":"card_mgr_trace","id":5})", "{\"id\":5,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n"},
      {R"({"cmd":"sio_burst_stats","id":6})",
       "{\"id\":6,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,"
       "\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"}\n\n"},
      {R"({"cmd":"sio_ctrl_reg_clear","id":7})", "{\"id\":7,\"ok\":true}\n"},
  };
  // These go through serve and not ask, since the exact text is compared and a JSON check would
  // add nothing.
  for (const Case& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
  const std::string pace = ask(R"({"cmd":"pace_state","id":8})");
  EXPECT_TRUE(has(pace, "\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,\"timing_active\":0,")) << pace;
  EXPECT_TRUE(has(pace, "\"bus_owner\":\"none\"")) << pace;
}

TEST_F(DebugSioCards, CardManagerTraceWindowsAndClears) {
  // This is a reference to the rings the server reads, so records appended here show up in its
  // replies.
  DebugRings& rings = debug_rings();
  ASSERT_TRUE(rings.card_manager.present());
  for (uint32_t i = 0; i < 5; ++i) {
    // The append hands back the slot to fill in place. Only two fields are set; func and s7568 are
    // expected to read as zero below.
    CardManagerRecord* r = debug_ring_append(rings.card_manager);
    r->frame = 100 + i;
    r->s756c = 0xC0DE0000 + i;
  }
  // With records 0 to 4, "newest":1 reverses the order and "before" is an exclusive upper bound,
  // so 2 gives 0 and 1. In the last row 99 lies past the end and is cut to the total, and count 0
  // is raised to 1, which leaves record 4.
  struct Case {
    const char* request;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"({"cmd":"card_mgr_trace","id":1,"count":2})", {3, 4}},
      {R"({"cmd":"card_mgr_trace","id":2,"count":2,"newest":1})", {4, 3}},
      {R"({"cmd":"card_mgr_trace","id":3,"before":2})", {0, 1}},
      {R"({"cmd":"card_mgr_trace","id":4,"before":99,"count":0})", {4}},
  };
  for (const Case& c : cases) {
    const std::string r = ask(c.request);
    EXPECT_TRUE(has(r, "\"total\":5,\"oldest\":0,")) << r;
    EXPECT_EQ(debug_fixture::seqs_of(r), c.seqs) << c.request << "\n" << r;
  }
  // The newest record was written with i = 4, hence frame 104 and 0xC0DE0004.
  const std::string last = ask(R"({"cmd":"card_mgr_trace","id":5,"count":1})");
  EXPECT_TRUE(has(last, "\"frame\":104,\"func\":\"0x00000000\"")) << last;
  EXPECT_TRUE(has(last, "\"s7568\":\"0x00000000\",\"s756c\":\"0xC0DE0004\"}]}")) << last;
  EXPECT_EQ(serve(R"({"cmd":"card_mgr_clear","id":6})").text, "{\"id\":6,\"ok\":true}\n");
  EXPECT_TRUE(has(ask(R"({"cmd":"card_mgr_trace","id":7})"), "\"total\":0,\"oldest\":0,\"entries\":[]}"));

  // One record is put in first so that the clear has something to remove; on an empty ring the
  // zero total would prove nothing.
  debug_ring_append(rings.sio_ctrl);
  ask(R"({"cmd":"sio_ctrl_reg_clear","id":8})");
  EXPECT_TRUE(has(ask(R"({"cmd":"sio_ctrl_reg_trace","id":9})"), "\"total\":0,\"available\":0,"));
}

}  // namespace
