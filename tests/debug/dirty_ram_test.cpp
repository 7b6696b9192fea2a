// The dirty-RAM interpreter's commands and the instruction watches over
// loopback: the counters with the per-PC table and its cut-off, the three
// single-record logs with their ranges, the dump files beneath the output
// folder, and the freeze counted by the fallback chain's offers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug/debug_server.h"
#include "debug/dirty_ram_logs.h"
#include "debug_fixture.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/trace/insn_watches.h"
#include "runtime/core/cpu/interpreter.h"
#include "support/json_check.h"

namespace {

using debug_fixture::serve;

// The interpreter's logs, table and watches are globals that outlive a case. SetUp empties the
// logs and lifts the freeze, and TearDown clears what the cases put into the table, the freeze and
// the smear watch, so the cases can run in any order.
class DebugDirtyRam : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // Each log keeps one record, the newest, and its seq variable counts the records written. Both
    // are cleared together, because a count above 0 makes the commands list the record.
    g_dirty_ram_insn_log = {};
    g_dirty_ram_insn_log_seq = 0;
    g_dirty_ram_block_log = {};
    g_dirty_ram_block_log_seq = 0;
    g_insn_log_frozen = 0;
  }
  void TearDown() override {
    for (DirtyRamPcRecord& r : g_dirty_ram_pc_table) r = {};
    g_insn_freeze_addr = 0;
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    g_freeze_snap = {};
    g_s3_smear_watch = {};
  }
};

TEST_F(DebugDirtyRam, StatsListThePerPcTableWithinTheirLimit) {
  // The fields are, in order, the PC, the external return address, hits, instructions and entries.
  // Only slot 5 is filled, so the reply also shows that empty slots are left out.
  g_dirty_ram_pc_table[5] = DirtyRamPcRecord{0x1000, 0x80010008, 3, 40, 2};
  std::string r = serve(R"({"cmd":"dirty_ram_stats","id":1})").text;
  ASSERT_TRUE(test_support::valid_json(r)) << r.substr(0, 400);
  EXPECT_NE(r.find("\"per_pc\":[{\"pc\":\"0x00001000\",\"hits\":3,\"insns\":40,\"entries\":2,\"occ_crc\":\"0x00000000\","
                   "\"occ_ok\":0,\"ext_ra\":\"0x80010008\"}]"),
            std::string::npos)
      << r.substr(0, 600);

  // A full table: the list stops at its cut-off and the reply still closes.
  for (uint32_t i = 0; i < 4096; ++i) g_dirty_ram_pc_table[i] = DirtyRamPcRecord{0x1000 + 4 * i, 0, 1, 1, 1};
  r = serve(R"({"cmd":"dirty_ram_stats","id":2})").text;
  EXPECT_TRUE(test_support::valid_json(r));
  // An entry takes about 100 characters, so all 4096 would need some 400 KB. The list has to stop
  // early enough for the reply to stay within 64 KiB.
  EXPECT_LE(r.size(), size_t(64 << 10));
  // This member follows the table, so finding it shows that the cut-off left room for the rest of
  // the reply.
  EXPECT_NE(r.find("\"text_diverged_bitmap_words\":["), std::string::npos);
}

TEST_F(DebugDirtyRam, LogsListTheNewestRecordInTheirRange) {
  // With nothing logged the reply still carries its defaults: the range covers every address and
  // changed_only is off.
  EXPECT_EQ(serve(R"({"cmd":"dirty_insn_log","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
            "\"changed_only\":0,\"entries\":[],\"emitted\":0}\n\n");
  // One record has been written, so the count is 1 while the record's own sequence number is 0.
  g_dirty_ram_insn_log_seq = 1;
  g_dirty_ram_insn_log.seq = 0;
  g_dirty_ram_insn_log.pc = 0x80012340;
  // Equal values before and after mean that the instruction changed nothing, which is why the
  // changed_only request below emits no entry.
  g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 7;
  // The lower bound is inclusive and the upper one exclusive: the record at 0x80012340 is listed
  // for the range up to 0x80012344 but not for the one ending at 0x80012340.
  struct Case {
    const char* request;
    int emitted;
  } cases[] = {
      {R"({"cmd":"dirty_insn_log","id":2})", 1},
      {R"({"cmd":"dirty_insn_log","id":2,"pc_lo":"0x80012340","pc_hi":"0x80012344"})", 1},
      {R"({"cmd":"dirty_insn_log","id":2,"pc_hi":"0x80012340"})", 0},
      {R"({"cmd":"dirty_insn_log","id":2,"changed_only":1})", 0},
  };
  for (const Case& c : cases) {
    const std::string r = serve(c.request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << r;
    EXPECT_NE(r.find("\"emitted\":" + std::to_string(c.emitted) + "}"), std::string::npos) << c.request << "\n" << r;
  }
  const std::string listed = serve(R"({"cmd":"dirty_insn_log","id":3})").text;
  EXPECT_NE(listed.find("{\"seq\":0,\"pc\":\"0x80012340\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"task_submode\":\"0x00000000\",\"frame\":0,\"transferred\":0}"), std::string::npos);

  g_dirty_ram_block_log_seq = 1;
  g_dirty_ram_block_log.target = 0x80020000;
  g_dirty_ram_block_log.sp = 0x801FFF00;
  // The target equals target_lo, so this also checks that the lower bound is inclusive.
  const std::string block = serve(R"({"cmd":"dirty_block_log","id":4,"target_lo":"0x80020000"})").text;
  EXPECT_NE(block.find("\"a3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"t0\""), std::string::npos) << block;
  EXPECT_NE(serve(R"({"cmd":"dirty_flow_log","id":5})").text.find("\"total\":0,"), std::string::npos);
}

TEST_F(DebugDirtyRam, DumpFilesLieBeneathTheOutputFolder) {
  // The process id keeps test programs running side by side from writing the same file.
  const std::string name = "dirty_block_" + std::to_string(getpid()) + ".json";
  g_dirty_ram_block_log_seq = 1;
  g_dirty_ram_block_log.target = 0x80020000;
  g_dirty_ram_block_log.sp = 0x801FFF00;
  EXPECT_EQ(serve(R"({"cmd":"dirty_block_dump_file","id":1,"path":")" + name + "\"}").text,
            "{\"id\":1,\"ok\":true,\"file\":\"" + name + "\",\"entries\":1}\n\n");
  // Opened by the same relative name, because the output folder is the working directory here.
  std::ifstream in(name);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(name);
  EXPECT_TRUE(test_support::valid_json(text)) << text;
  EXPECT_NE(text.find("\"t2\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":0}]\n"), std::string::npos) << text;

  // The folder does not exist, so the path is accepted but opening it fails. The absolute path
  // below is refused with a different message before any file is opened.
  EXPECT_EQ(serve(R"({"cmd":"dirty_insn_dump_file","id":2,"path":"no_such_folder_here/x.json"})").text,
            "{\"id\":2,\"ok\":false,\"error\":\"open failed\"}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"dirty_insn_dump_file","id":3,"path":"/tmp/x.json"})").text,
            "{\"id\":3,\"ok\":false,\"error\":\"path outside the debug output folder\"}\n");
}

// The address is reduced to its physical form, so 0x80012000 is kept as 0x00012000, and the offers
// have to use that form to match. With nth at 2, the offer of 0x00013000 is not counted and the
// second offer of 0x00012000 sets the freeze.
TEST_F(DebugDirtyRam, FreezeCountsOffersOfItsAddress) {
  EXPECT_EQ(serve(R"({"cmd":"insn_freeze","id":1,"addr":"0x80012000","nth":2})").text,
            "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012000\",\"nth\":2}\n\n");
  insn_freeze_note_offer(0x00012000);
  insn_freeze_note_offer(0x00013000);
  EXPECT_EQ(g_insn_log_frozen, 0);
  insn_freeze_note_offer(0x00012000);
  EXPECT_EQ(g_insn_log_frozen, 1);
  EXPECT_EQ(serve(R"({"cmd":"insn_freeze_status","id":2})").text,
            "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x00012000\",\"nth\":2,\"count\":2,\"frozen\":1,"
            "\"insn_log_seq\":0}\n\n");
  // Without an address the freeze keeps its address and starts counting again.
  serve(R"({"cmd":"insn_freeze","id":3})");
  EXPECT_EQ(g_insn_freeze_addr, 0x00012000u);
  // The count starts at 0 again, so a further freeze needs the full number of offers.
  EXPECT_EQ(g_insn_freeze_count, 0u);
  EXPECT_EQ(g_insn_log_frozen, 0);
}

TEST_F(DebugDirtyRam, WatchesKeepWhatTheCommandsSet) {
  // Stands for an earlier freeze. Setting a new target has to drop both the old snapshot and the
  // frozen state, or the next hit could not be recorded. Unlike insn_freeze, the target keeps its
  // upper address bits.
  g_freeze_snap.valid = 1;
  g_insn_log_frozen = 1;
  EXPECT_EQ(serve(R"({"cmd":"insn_freeze_target","id":1,"target":"0x80040000"})").text,
            "{\"id\":1,\"ok\":true,\"freeze_on_target\":\"0x80040000\"}\n\n");
  EXPECT_EQ(g_freeze_snap.valid, 0);
  EXPECT_EQ(g_insn_log_frozen, 0);
  // Register 31 is ra, the last one listed. The snapshot is not valid at this point, yet the
  // command still prints the registers.
  g_freeze_snap.regs[31] = 0x80010000;
  const std::string snap = serve(R"({"cmd":"insn_freeze_snapshot","id":2})").text;
  EXPECT_TRUE(test_support::valid_json(snap)) << snap;
  EXPECT_NE(snap.find("\"target\":\"0x80040000\",\"regs\":{\"zero\":\"0x00000000\",\"at\""), std::string::npos);
  EXPECT_NE(snap.find("\"ra\":\"0x80010000\"}}"), std::string::npos) << snap;

  // Only lo: hi and excl become 0, so the watch is not armed.
  const std::string smear = serve(R"({"cmd":"s3_smear_watch","id":3,"lo":"0x80100000"})").text;
  EXPECT_EQ(smear.rfind("{\"id\":3,\"ok\":true,\"armed\":false,\"lo\":\"0x80100000\",\"hi\":\"0x00000000\"", 0), 0u)
      << smear;
  // With hi above lo the range is no longer empty, and the watch is armed.
  EXPECT_NE(serve(R"({"cmd":"s3_smear_watch","id":4,"lo":"0x80100000","hi":"0x80200000"})").text.find(
                "\"armed\":true"),
            std::string::npos);

  // A bound that is left out becomes 0, here the lower one.
  EXPECT_EQ(serve(R"({"cmd":"dirty_insn_gate","id":5,"hi":"0x80030000"})").text,
            "{\"id\":5,\"ok\":true,\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x80030000\"}\n\n");
  EXPECT_TRUE(test_support::valid_json(serve(R"({"cmd":"ra_load_watch","id":6,"value":"0x8001ABCD"})").text));
  // The value is compared as a whole word, so its upper bits must not be masked off as they are
  // for the freeze address.
  EXPECT_EQ(g_ra_load_watch.value, 0x8001ABCDu);
  EXPECT_TRUE(test_support::valid_json(serve(R"({"cmd":"dirty_ram_unsupported","id":7})").text));
}

}  // namespace
