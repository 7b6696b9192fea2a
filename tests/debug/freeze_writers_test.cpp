// The freeze dump's trace writers: each element format against a record
// the test appends, the selection of the newest records of wrapped and
// unwrapped rings, frames and function entries whose slots hold other
// records, and a fatal halt whose dump holds every one of 100,000 writes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "debug/debug_server.h"
#include "debug/dirty_ram_logs.h"
#include "debug/frame_recorder.h"
#include "debug/freeze_dump_writers.h"
#include "debug/rings.h"
#include "debug/server_state.h"
#include "debug_fixture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/gpu/gpu.h"
#include "support/json_check.h"
#include "support/temp_path.h"

// Declared here and defined in frame_recorder_test.cpp; the frame history test sets it to number
// its records from 0.
extern "C" uint64_t s_frame_count;

namespace {

using psx_report::Text;
using test_support::valid_json;

using Writer = void (*)(Text*, uint32_t);

// Runs one writer and returns its output as a copy. The buffer is static and is written over by
// the next call, so nothing may keep a pointer into it.
std::string written(Writer w, uint32_t limit) {
  static char buffer[1 << 20];
  Text t(buffer, sizeof buffer);
  w(&t, limit);
  return std::string(t.data(), t.length());
}

// The "seq" values of an array, in order.
std::vector<uint64_t> seqs(const std::string& text, const char* key = "\"seq\":") {
  std::vector<uint64_t> out;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
    out.push_back(strtoull(text.c_str() + at + strlen(key), nullptr, 10));
  return out;
}

// The rings are process-wide, so each test has them emptied and can count on its first append
// getting sequence 0.
class FreezeWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);  // empties every ring
  }
};

// Appends one record per ring with a few fields set. The expected texts show the rest as zeros, so
// a field printed under the wrong key stands out.
TEST_F(FreezeWriters, ElementFormats) {
  DebugRings& r = debug_rings();
  *debug_ring_append(r.all_writes) = AllWritesRecord{0, 0x80001000, 0xCAFE, 0x80012340, 0x80012000, 7, 4};
  WatchedWriteRecord* w = debug_ring_append(r.watched_writes);
  w->addr = 0x80079EB0;
  w->new_value = 2;
  w->t1 = 0x99;
  w->frame = 3;
  w->w = 2;
  ThreadSwitchRecord* ts = debug_ring_append(r.thread_switches);
  // The writers turn kinds into names: 8 prints as switch_to here, and 2 as rfe_escape for the
  // restore record below.
  ts->kind = 8;
  ts->target_tcb = 0xA000E35C;
  RestoreRecord* rs = debug_ring_append(r.restores);
  rs->kind = 2;
  rs->jmp = 1;
  FnEntryRecord* fe = debug_ring_append(r.fn_entries);
  fe->func = 0x80020000;
  fe->t1 = 5;
  // This log keeps a single record, and its counter is one past the record's sequence: record 4
  // goes with counter 5.
  g_dirty_ram_block_log = DirtyRamBlockRecord{4, 0x80030000, 0, 0, 0, 0, 0, 0, 0, 0, 0x801FFF00, 9};
  g_dirty_ram_block_log_seq = 5;

  const struct {
    Writer writer;
    std::string text;
  } cases[] = {
      {debug_server_freeze_dump_wtrace_all_json,
       R"([{"seq":0,"addr":"0x80001000","new":"0x0000CAFE","pc":"0x80012340","ra":"0x80012000","frame":7,"w":4}])"},
      {debug_server_freeze_dump_wtrace_json,
       R"([{"seq":0,"addr":"0x80079EB0","old":"0x00000000","new":"0x00000002","ra":"0x00000000","func":"0x00000000",)"
       R"("pc":"0x00000000","cpu_pc":"0x00000000","sp":"0x00000000","v0":"0x00000000","v1":"0x00000000",)"
       R"("a0":"0x00000000","a1":"0x00000000","a2":"0x00000000","a3":"0x00000000","t0":"0x00000000",)"
       R"("t1":"0x00000099","frame":3,"w":2}])"},
      {debug_server_freeze_dump_thread_trace_json,
       R"([{"seq":0,"kind":8,"name":"switch_to","current_tcb":"0x00000000","target_tcb":"0xA000E35C",)"
       R"("current_state":"0x00000000","target_state":"0x00000000","target_pc":"0x00000000","func":"0x00000000",)"
       R"("store_pc":"0x00000000","ra":"0x00000000","sp":"0x00000000","a0":"0x00000000","a1":"0x00000000",)"
       R"("sr":"0x00000000","epc":"0x00000000","istat":"0x00000000","imask":"0x00000000","frame":0,"in_exc":0}])"},
      {debug_server_freeze_dump_restore_trace_json,
       R"([{"seq":0,"kind":2,"name":"rfe_escape","jmp":1,"target":"0x00000000","cpu_pc":"0x00000000",)"
       R"("func":"0x00000000","store_pc":"0x00000000","byte_seq":0,"ra":"0x00000000","sp":"0x00000000",)"
       R"("sr":"0x00000000","epc":"0x00000000","istat":"0x00000000","imask":"0x00000000","frame":0,"in_exc":0}])"},
      {debug_server_freeze_dump_fn_entry_json,
       R"([{"seq":0,"func":"0x80020000","ra":"0x00000000","a0":"0x00000000","a1":"0x00000000",)"
       R"("a2":"0x00000000","a3":"0x00000000","t1":"0x00000005","frame":0}])"},
      {debug_server_freeze_dump_dirty_block_json,
       R"([{"seq":4,"target":"0x80030000","ra":"0x00000000","a0":"0x00000000","a1":"0x00000000",)"
       R"("a2":"0x00000000","a3":"0x00000000","t0":"0x00000000","t1":"0x00000000","sp":"0x801FFF00","frame":9}])"},
      {debug_server_freeze_dump_sio_pc_json, "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.writer, 100), c.text);
    // A limit of 0 still gives a complete array, so the dump around it stays valid JSON.
    EXPECT_EQ(written(c.writer, 0), "[]");
    c.writer(nullptr, 100);  // nothing happens
  }
  g_dirty_ram_block_log_seq = 6;  // the record is not the last one
  EXPECT_EQ(written(debug_server_freeze_dump_dirty_block_json, 1), "[]");
  // This counter is set by hand, so it is put back to 0 by hand, which leaves the log empty for
  // the tests that follow.
  g_dirty_ram_block_log_seq = 0;
}

TEST_F(FreezeWriters, TheNewestRecordsOldestFirst) {
  DebugRings& r = debug_rings();
  for (int i = 0; i < 10; ++i) debug_all_writes_append(0x80001000 + 4 * i, i, 0, 0, 4);
  // A limit of 4 picks the newest four of ten, printed in rising order.
  EXPECT_EQ(seqs(written(debug_server_freeze_dump_wtrace_all_json, 4)), (std::vector<uint64_t>{6, 7, 8, 9}));

  // A wrapped ring: the last two before its write position.
  for (uint64_t i = 0; i < r.watched_writes.capacity + 3; ++i) debug_ring_append(r.watched_writes);
  // Sequences run from 0 to capacity + 2, so the newest record sits in slot 2, near the start of
  // the storage. Selecting from the end of the array would give older records.
  EXPECT_EQ(seqs(written(debug_server_freeze_dump_wtrace_json, 2)),
            (std::vector<uint64_t>{r.watched_writes.capacity + 1, r.watched_writes.capacity + 2}));

  // A function-entry slot that holds another sequence is left out.
  for (int i = 0; i < 3; ++i) debug_ring_append(r.fn_entries);
  // 262145 is the sequence that would come to slot 1 after one full turn of a ring of 262,144
  // entries, so the slot looks as if it had been reused.
  r.fn_entries.slot(1)->seq = 262145;
  EXPECT_EQ(seqs(written(debug_server_freeze_dump_fn_entry_json, 100)), (std::vector<uint64_t>{0, 2}));

  for (int i = 0; i < 5; ++i) debug_ring_append(r.thread_switches);
  EXPECT_EQ(seqs(written(debug_server_freeze_dump_thread_trace_json, 3)), (std::vector<uint64_t>{2, 3, 4}));
}

TEST_F(FreezeWriters, FrameHistoryPrintsTheFramesKept) {
  PsxCpuContext ctx{};
  debug_server_set_cpu(&ctx);
  s_frame_count = 0;
  // Earlier tests may have moved the display, and the check below expects it at x 0, y 0.
  gpu_init();  // the display at its reset origin
  for (int i = 0; i < 100; ++i) debug_server_record_frame();
  debug_server_set_cpu(nullptr);
  // The limit is far above the 100 frames recorded, so frames that never existed must not be
  // printed.
  const std::string text = written(debug_server_freeze_dump_frame_history_json, 3600);
  EXPECT_TRUE(valid_json(text)) << text.substr(0, 400);
  // The opening brace in the key picks out the start of each record.
  const std::vector<uint64_t> frames = seqs(text, "{\"frame\":");
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames.front(), 0u);
  EXPECT_EQ(frames.back(), 99u);
  EXPECT_NE(text.find(R"("disp":{"x":0,"y":0,"w":)"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find(R"x("last_func":"(no tracking)"})x"), std::string::npos);
  EXPECT_EQ(seqs(written(debug_server_freeze_dump_frame_history_json, 2), "{\"frame\":"),
            (std::vector<uint64_t>{98, 99}));
}

// The threadsafe style runs the binary again for this one death test, so the server has not been
// started in the child whatever ran before. It is a plain TEST because the fixture would start the
// server.
TEST(FreezeWritersFresh, EveryWriterPrintsAnEmptyListBeforeTheServerStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto body = [] {
    const Writer writers[] = {debug_server_freeze_dump_wtrace_all_json,  debug_server_freeze_dump_wtrace_json,
                              debug_server_freeze_dump_frame_history_json, debug_server_freeze_dump_sio_pc_json,
                              debug_server_freeze_dump_thread_trace_json,  debug_server_freeze_dump_restore_trace_json,
                              debug_server_freeze_dump_fn_entry_json,      debug_server_freeze_dump_dirty_block_json};
    for (Writer w : writers)
      if (written(w, 65536) != "[]") _exit(1);
    // _exit ends the child without running static destructors or exit handlers, so the status
    // reflects the loop alone: 1 if some writer printed more than an empty list.
    _exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// The halt ends the process, so it runs in a forked child, and the parent reads the dump file it
// leaves. The child moves into a folder of its own, which gives the parent one place to look and
// does not change the parent's working folder.
TEST_F(FreezeWriters, AFatalHaltDumpsEveryWrite) {
  std::string tmpl = test_support::temp_path("corvane_freeze_XXXXXX");
  const std::string dir = mkdtemp(tmpl.data());
  const pid_t pid = fork();
  if (pid == 0) {
    // 98 and 99 are told apart from 1, the status the halt itself exits with: 98 means the folder
    // could not be entered, 99 that the halt returned.
    if (chdir(dir.c_str()) != 0) _exit(98);
    // The child has no IO thread: let the halt end the process instead of
    // serving post-mortem queries.
    DebugServerState& s = debug_server_state();
    // Closing the socket in the child leaves the parent's own descriptor open, so the server goes
    // on listening for later tests.
    close(s.listen_fd);
    s.listen_fd = -1;
    // The addresses repeat after 1,024 words while the value keeps rising, so a dump that kept one
    // record per address would fall far short of 100,000.
    for (uint32_t i = 0; i < 100000; ++i) debug_all_writes_append(0x80001000 + 4 * (i & 1023), i, i, 0, 4);
    psx_fatal_halt("freeze writer test");
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Status 1 is the success case here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string dump;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) {
      std::ifstream f(e.path());
      dump.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  // The folder is removed before the first ASSERT on the dump, since a failed one leaves the test
  // at once.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(dump.empty());
  EXPECT_TRUE(valid_json(dump));
  const size_t from = dump.find("\"wtrace_all\":["), to = dump.find("\"wtrace\":[");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Other lists in the dump have "seq" keys too, so only the text between the two list names is
  // counted. The count together with the first and last sequence rules out a list cut off at
  // either end.
  const std::vector<uint64_t> all = seqs(dump.substr(from, to - from));
  ASSERT_EQ(all.size(), 100000u);
  EXPECT_EQ(all.front(), 0u);
  EXPECT_EQ(all.back(), 99999u);
}

}  // namespace
