// The BIOS, HLE, thread and exception trace commands over loopback: the
// HLE ring's tail and filters, the guest console, the BIOS call counts and
// records, the I_MASK trace, the thread context ring's window, and the
// thread-switch, saved-register and restore traces with their windows.
#include <gtest/gtest.h>

#include <string>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "json_server_test.h"
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/kernel/guest_tty.h"
#include "runtime/core/cpu/scheduler.h"
#include "support/json_check.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::seqs_of;
using debug_fixture::serve;

// Fills the trace rings from the test itself, by calling the recording functions, appending
// records or writing the globals, and then reads them back through the dump commands. Where the
// selection matters, seqs_of reduces a reply to its sequence numbers, which shows both the records
// that passed the filters and their order. Other checks look for a fragment of the reply or
// compare all of it. Some of the state is global to the process, so tests save it, reset it or
// count relative to it.
class DebugBiosTraces : public debug_fixture::JsonServerTest {};

TEST_F(DebugBiosTraces, HleTailListsTheNewestCallUnlessFiltered) {
  PsxCpuContext ctx{};
  psx_cpu_context_reset(&ctx);
  // The BIOS image is global and is altered only while the three calls are recorded; this copy is
  // put back afterwards.
  const PsxBiosImage saved = psx_bios_image;
  psx_bios_image.deliver_event_ret = 0x80000F00u;  // an image with event HLE
  ASSERT_NE(psx_bios_hle_configure(1, 0), nullptr);
  for (uint32_t fn : {20u, 21u, 22u}) {  // outside the event calls: recorded, left to the BIOS
    // Register 9 (t1) carries the function number of a PlayStation BIOS call, and 0xB0 names the
    // call table.
    ctx.gpr[9] = fn;
    g_psx_bios_hle_hook(&ctx, 0xB0);
  }
  psx_bios_hle_configure(0, 0);
  psx_bios_image = saved;
  // The ring may already hold calls from elsewhere in the process, so the checks count from n: the
  // newest call is n - 1, function 22, printed as 0x16.
  const uint64_t n = psx_hle_ring_seq();
  ASSERT_GE(n, 3u);
  const std::string newest = ask(R"({"cmd":"hle_dump","id":1,"tail":1})");
  EXPECT_EQ(seqs_of(newest), std::vector<uint64_t>{n - 1}) << newest;
  EXPECT_NE(newest.find("\"fn\":\"0x16\""), std::string::npos);
  // The tail is cut before the filters apply. With tail 1 only function 22 is left to look at, so
  // asking for 21 finds nothing although that call is in the ring; since n finds nothing because
  // the newest number is n - 1.
  struct Case {
    std::string request;
    size_t entries;
  } cases[] = {
      {R"({"cmd":"hle_dump","id":2,"tail":1,"since":)" + std::to_string(n) + "}", 0},
      {R"({"cmd":"hle_dump","id":2,"tail":1,"fn":21})", 0},
      {R"({"cmd":"hle_dump","id":2,"tail":1,"fn":22,"route":0})", 1},
  };
  for (const Case& c : cases) {
    const std::string r = ask(c.request);
    EXPECT_EQ(seqs_of(r).size(), c.entries) << c.request << "\n" << r;
    // Entries dropped by a filter do not count as truncated, even when the list comes back empty.
    EXPECT_NE(r.find("\"truncated\":0}"), std::string::npos) << r;
  }
  EXPECT_NE(ask(R"({"cmd":"hle_dump","id":3})").find("\"total\":" + std::to_string(n) + "}"), std::string::npos);
}

TEST_F(DebugBiosTraces, ConsoleAndImaskAndBiosCalls) {
  // Starts the console at zero so that total is exactly the three characters written: 68, 69 and
  // 0a in hex.
  psx_guest_tty_reset();
  for (char c : std::string("hi\n")) psx_guest_tty_putchar(c);
  EXPECT_EQ(serve(R"({"cmd":"guest_tty_dump","id":1})").text,
            "{\"id\":1,\"ok\":true,\"total\":3,\"tail\":3,\"hex\":\"68690a\"}\n\n");
  // An explicit tail of 0 is honoured, not taken as a missing argument; total still tells how much
  // was written.
  EXPECT_EQ(serve(R"({"cmd":"guest_tty_dump","id":2,"tail":0})").text,
            "{\"id\":2,\"ok\":true,\"total\":3,\"tail\":0,\"hex\":\"\"}\n\n");

  // Before any I_MASK write one slot is still printed.
  const std::string imask = ask(R"({"cmd":"imask_trace","id":3,"count":0})");
  // The requested count of 0 is raised to 1, and the unwritten slot prints as zeros.
  EXPECT_NE(imask.find("\"count\":1,\"entries\":[{\"old\":\"0x000\",\"new\":\"0x000\""), std::string::npos) << imask;

  // Three calls of A0 function 3, one of B0 function 3 and one of B0 function 4.
  for (uint32_t i = 0; i < 3; ++i) psx_bioscall_record(0xA0, 3, 0x80001000, 0, 0, 0, 0, 0);
  psx_bioscall_record(0xB0, 3, 0x80002000, 0, 0, 0, 0, 0);
  psx_bioscall_record(0xB0, 4, 0x80002000, 0, 0, 0, 0, 0);
  const std::string counts = ask(R"({"cmd":"bioscall_dump","id":4,"index":3})");
  // Counts are kept per table and function, so the four calls with index 3 fold into two entries,
  // one for A0 and one for B0.
  EXPECT_EQ(count_of(counts, "\"index\":3,"), 2u) << counts;
  EXPECT_EQ(count_of(counts, "\"index\":4,"), 0u) << counts;
  // Table 176 is 0xB0 in decimal, and the last two records both belong to it.
  const std::string records = ask(R"({"cmd":"bioscall_dump","id":5,"tail":2,"table":176})");
  EXPECT_EQ(count_of(records, "\"table\":\"0x000000B0\""), 2u) << records;
}

TEST_F(DebugBiosTraces, ThreadContextRingKeepsTheNewest256) {
  const uint64_t before = g_thread_ctx_ring_seq;
  g_thread_ctx_ring_seq = 0;
  // Sequence numbers 256 to 299 overwrite slots 0 to 43, so the oldest entry left is 300 - 256 =
  // 44.
  for (uint64_t seq = 0; seq < 300; ++seq) {
    PsxThreadCtxEntry& e = g_thread_ctx_ring[seq % PSX_THREAD_CTX_RING_ENTRIES];
    e = PsxThreadCtxEntry{};
    // The upper half of the stamp is the frame, 7 here, and the lower half varies by entry. Entry
    // 44 has an even number and so kind 0, which prints as "save".
    e.stamp = 7ull << 32 | seq;
    e.kind = uint8_t(seq & 1);
  }
  g_thread_ctx_ring_seq = 300;
  const std::string r = ask(R"({"cmd":"thread_ctx_ring","id":1,"count":300})");
  EXPECT_NE(r.find("\"total\":300,\"available\":256,\"entries\":[{\"seq\":44,\"frame\":7,\"op\":\"save\""),
            std::string::npos)
      << r.substr(0, 300);
  EXPECT_EQ(count_of(r, "\"seq\":"), 256u);
  g_thread_ctx_ring_seq = before;
}

TEST_F(DebugBiosTraces, ThreadAndRestoreTraceWindows) {
  DebugRings& rings = debug_rings();
  // Even entries are kind 9, printed as switch_back, and odd ones kind 8. The restores carry
  // byte_seq 10 to 15, so an entry's number is its byte_seq less 10.
  for (uint32_t i = 0; i < 6; ++i) {
    ThreadSwitchRecord* t = debug_ring_append(rings.thread_switches);
    t->kind = i % 2 ? 8 : 9;
    t->current_tcb = 0x100 + i;
    t->target_tcb = 0x200;
    t->imask = 0x7FF;
    t->frame = i;
    RestoreRecord* r = debug_ring_append(rings.restores);
    r->kind = 2;
    r->byte_seq = 10 + i;
  }
  const std::string all = ask(R"({"cmd":"thread_trace","id":1})");
  EXPECT_EQ(seqs_of(all), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_NE(all.find("\"name\":\"switch_back\",\"current_tcb\":\"0x00000100\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"imask\":\"0x000007FF\",\"frame\":0,\"in_exc\":0}"), std::string::npos);
  // Here tcb 259 is 0x103, entry 3, and frame_hi is inclusive. In the restore windows a negative
  // span counts as 0: byte_seq 12 with before 1 and after -1 covers 11 to 12, entries 1 and 2.
  struct Case {
    const char* request;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"({"cmd":"thread_trace","id":2,"kind":8})", {1, 3, 5}},
      {R"({"cmd":"thread_trace","id":2,"tcb":259})", {3}},
      {R"({"cmd":"thread_trace","id":2,"count":2,"newest":1})", {5, 4}},
      {R"({"cmd":"thread_trace","id":2,"seq_lo":4})", {4, 5}},
      {R"({"cmd":"thread_trace","id":2,"frame_lo":2,"frame_hi":3})", {2, 3}},
      {R"({"cmd":"restore_trace","id":3,"count":2})", {4, 5}},
      {R"({"cmd":"restore_trace_window","id":4,"byte_seq":12,"before":1,"after":-1})", {1, 2}},
      {R"({"cmd":"restore_trace_window","id":4,"byte_seq":11,"before":-3})", {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(seqs_of(ask(c.request)), c.seqs) << c.request;
  EXPECT_EQ(serve(R"({"cmd":"restore_trace_window","id":5})").text, debug_fixture::error(5, "missing byte_seq"));

  EXPECT_EQ(serve(R"({"cmd":"thread_trace_clear","id":6})").text, "{\"id\":6,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"restore_trace_clear","id":6})").text, "{\"id\":6,\"ok\":true}\n");
  EXPECT_NE(ask(R"({"cmd":"thread_trace","id":7})").find("\"total\":0,"), std::string::npos);
}

TEST_F(DebugBiosTraces, SavedRegisterWindow) {
  DebugRings& rings = debug_rings();
  // The loop writes straight through the pointers that the append returns, so the ring's storage
  // has to exist first.
  ASSERT_TRUE(rings.saved_regs.present());
  for (uint32_t i = 0; i < 5; ++i) {
    SavedRegRecord* r = debug_ring_append(rings.saved_regs);
    r->tcb = i < 3 ? 0xA0 : 0xB0;
    r->func = 0x80010000 + 0x100 * i;
    r->task_submode = 9;
    r->reason = i;
  }
  // Without a filter, count 2 gives the newest two records; with a tcb filter it gives the first
  // two matches, 0 and 1 of 0, 1 and 2. The upper function bound is exclusive: 0x80010300 leaves
  // out entry 3, so newest first yields 2, 1.
  struct Case {
    const char* request;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"({"cmd":"sreg_trace_dump","id":1,"count":2})", {3, 4}},
      {R"({"cmd":"sreg_trace_dump","id":1,"count":2,"tcb":"0xA0"})", {0, 1}},
      {R"({"cmd":"sreg_trace_dump","id":1,"func_lo":"0x80010100","func_hi":"0x80010300","newest":1})", {2, 1}},
      {R"({"cmd":"sreg_trace_dump","id":1,"seq_lo":3})", {3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(seqs_of(ask(c.request)), c.seqs) << c.request;
  // A count of 1 selects the last record appended, recognised by its reason, 4.
  const std::string one = ask(R"({"cmd":"sreg_trace_dump","id":2,"count":1})");
  EXPECT_NE(one.find("\"task_submode\":\"0x00000009\",\"frame\":0,\"reason\":4}"), std::string::npos) << one;
  EXPECT_EQ(serve(R"({"cmd":"sreg_trace_stats","id":3})").text,
            "{\"id\":3,\"ok\":true,\"total\":5,\"available\":5,\"capacity\":262144}\n");
  serve(R"({"cmd":"sreg_trace_clear","id":4})");
  EXPECT_EQ(rings.saved_regs.total, 0u);
  EXPECT_NE(ask(R"({"cmd":"evcb_walk_stats","id":5})").find("\"ring_cap\":4096,\"max_entries\":32}"),
            std::string::npos);
  EXPECT_NE(ask(R"({"cmd":"bios_info","id":6})").find("\"match\":"), std::string::npos);
}

}  // namespace
