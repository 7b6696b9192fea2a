// The crash path, in child processes that run in fresh folders: crash
// signals (a real fault, a stack overflow, an abort) leave the last-run
// report and the freeze dump and kill the process with the same signal;
// stop signals become a stop request (made urgent when one comes again),
// after which the process leaves normally with a report naming the
// signal; the fatal halt and exits with a noted reason are never reported
// as normal ends, and a fatal halt soon after a state load names the load.
// Also the report's contents, dump names and the dump policy.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "guest_fixture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/crash/freeze_dump.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/sio/memcard.h"

namespace {

using guest_fixture::read_file;
using guest_fixture::valid_json;
using guest_fixture::wr;

void wr_file(const char* name, const char* text) { std::ofstream(name) << text; }

struct Child {
  int status = 0;
  std::string dir;
  std::string report() const { return read_file(dir + "/psx_last_run_report.json"); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

// Runs body in a child with the handlers installed, in a fresh folder.
Child run_child(const std::function<void()>& body) {
  Child c;
  c.dir = guest_fixture::temp_dir();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(c.dir.c_str()) != 0) _exit(98);
    psx_crash_trace_install_handlers();
    body();
    _exit(99);
  }
  waitpid(pid, &c.status, 0);
  return c;
}

std::string member(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "(absent)";
  const size_t end = json.find('"', at + k.size());
  return json.substr(at + k.size(), end - at - k.size());
}

// Recurses until the stack runs out (the limit is never reached).
__attribute__((noinline)) int overflow(volatile int* depth) {
  volatile char frame[256];
  frame[0] = char(*depth);
  *depth = *depth + 1;
  if (*depth > (1 << 30)) return 0;
  return overflow(depth) + frame[0];
}

TEST(CrashTrace, CrashSignalsLeaveAReportAndKillTheProcess) {
  struct Case {
    const char* what;
    std::function<void()> crash;
    int sig;
  } cases[] = {
      {"fault",
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       },
       SIGSEGV},
      {"stack overflow",
       [] {
         volatile int depth = 0;
         overflow(&depth);
       },
       SIGSEGV},
      {"abort", [] { abort(); }, SIGABRT},
  };
  for (const Case& c : cases) {
    const Child child = run_child(c.crash);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << c.what;
    EXPECT_EQ(WTERMSIG(child.status), c.sig) << c.what;
    const std::string report = child.report();
    EXPECT_EQ(member(report, "reason"), "signal_" + std::to_string(c.sig)) << c.what;
    EXPECT_TRUE(valid_json(report)) << c.what;
    int dumps = 0;
    for (const std::string& f : child.files()) {
      if (f.rfind("psx_freeze_dump_psx-runtime_", 0) != 0) continue;
      ++dumps;
      const std::string dump = read_file(child.dir + "/" + f);
      EXPECT_TRUE(valid_json(dump)) << dump;
      EXPECT_EQ(member(dump, "wedge_kind_name"), "fatal");
    }
    EXPECT_EQ(dumps, 1) << c.what;
  }
}

// A stop signal is a request: the process goes on to a safe point (here at
// once) and leaves with status 0; the report at exit names the signal.
TEST(CrashTrace, StopSignalsAreRequestsTheRunHonours) {
  struct Case {
    int sig;
    const char* origin;
  } cases[] = {{SIGINT, "signal_sigint"}, {SIGTERM, "signal_sigterm"}, {SIGHUP, "signal_sighup"},
               {SIGUSR1, "signal_soft"}};
  for (const Case& c : cases) {
    const Child child = run_child([&] {
      raise(c.sig);
      if (!psx_stop_requested() || psx_stop_urgent()) _exit(97);
      std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << c.origin;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << c.origin;
    const std::string report = child.report();
    EXPECT_EQ(member(report, "reason"), "atexit");
    EXPECT_EQ(member(report, "exit_origin"), c.origin);
  }
}

// A stop signal that comes again only makes the stop urgent: the process
// goes on to its orderly exit (which still writes what it must), and the
// report names the first request.
TEST(CrashTrace, AStopSignalAgainMakesTheStopUrgentAndTheExitStaysOrderly) {
  struct Case {
    int first, second;
    const char* origin;
  } cases[] = {{SIGTERM, SIGTERM, "signal_sigterm"}, {SIGINT, SIGTERM, "signal_sigint"}, {SIGHUP, SIGINT, "signal_sighup"}};
  for (const Case& c : cases) {
    const Child child = run_child([&] {
      raise(c.first);
      raise(c.second);  // the run never reached its safe point
      if (!psx_stop_urgent()) _exit(97);
      std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << c.origin;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << c.origin;
    const std::string report = child.report();
    EXPECT_TRUE(valid_json(report)) << c.origin;
    EXPECT_EQ(member(report, "reason"), "atexit") << c.origin;
    EXPECT_EQ(member(report, "exit_origin"), c.origin) << c.origin;
  }
}

// A stop asked for twice while a card's save is pending and failing (a
// file stands where its folder should be): the exit that follows still
// makes its final flush, which names the lost card; with the folder in
// place by then, the card is saved.
TEST(CrashTrace, AStopAskedTwiceStillSavesTheCardOrNamesItsLoss) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "folder made before the exit" : "folder still missing");
    const Child child = run_child([&] {
      if (!freopen("err.txt", "w", stderr)) _exit(96);
      wr_file("cards", "not a folder");
      memcard_init("cards");
      uint8_t sector[128];
      memset(sector, 0x5A, sizeof sector);
      if (memcard_write_sector(0, 200, sector) != 0) _exit(95);  // the game saves
      memcard_flush(0);
      raise(SIGTERM);
      raise(SIGINT);  // asked again while the save is pending
      if (!psx_stop_urgent()) _exit(97);
      if (fixed) {
        unlink("cards");
        mkdir("cards", 0755);
      }
      memcard_flush_all();
      std::exit(memcard_report_lost() ? 1 : 0);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by a signal";
    const std::string err = read_file(child.dir + "/err.txt");
    const std::string lost = "corvane: memory card 1 could not be saved to cards/card1.mcd (";
    if (fixed) {
      EXPECT_EQ(WEXITSTATUS(child.status), 0) << err;
      const std::string card = read_file(child.dir + "/cards/card1.mcd");
      ASSERT_EQ(card.size(), 131072u) << err;
      EXPECT_EQ(card.substr(200 * 128, 128), std::string(128, char(0x5A)));
    } else {
      EXPECT_EQ(WEXITSTATUS(child.status), 1) << err;
      EXPECT_NE(err.find(lost), std::string::npos) << err;
    }
  }
}

TEST(CrashTrace, FatalEndsAreNotNormalEnds) {
  struct Case {
    const char* what;
    std::function<void()> end;
    const char* reason;
  } cases[] = {
      {"fatal halt without a reason", [] { psx_fatal_halt(nullptr); }, "(fatal)"},
      {"fatal halt", [] { psx_fatal_halt("GPU wedged"); }, "GPU wedged"},
      {"exit with a noted reason",
       [] {
         psx_crash_trace_note_fatal_exit("bios_missing");
         std::exit(1);
       },
       "bios_missing"},
  };
  for (const Case& c : cases) {
    const Child child = run_child(c.end);
    ASSERT_TRUE(WIFEXITED(child.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(child.status), 1) << c.what;
    EXPECT_EQ(member(child.report(), "reason"), c.reason) << c.what;  // not rewritten at exit
  }
}

// A fatal halt soon after a savestate load says, after its own line, that
// the loaded state is the likely cause; later than the bound, or with no
// load, it says nothing more.
TEST(CrashTrace, AFatalHaltSoonAfterAStateLoadNamesTheLoad) {
  struct Case {
    const char* what;
    bool loaded;
    uint64_t vblanks_after;
    bool named;
  } cases[] = {
      {"no load", false, 0, false},
      {"3 VBlanks after", true, 3, true},
      {"at the bound", true, PSX_CRASH_RECENT_LOAD_VBLANKS, true},
      {"past the bound", true, PSX_CRASH_RECENT_LOAD_VBLANKS + 1, false},
  };
  for (const Case& c : cases) {
    const Child child = run_child([&] {
      if (!freopen("err.txt", "w", stderr)) _exit(96);
      g_vblank_raise_count = 1000;
      if (c.loaded) psx_crash_trace_note_state_load("slot 2");
      g_vblank_raise_count += c.vblanks_after;
      psx_fatal_halt("runtime overlay address has no matching linked AOT dispatch");
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(child.status), 1) << c.what;
    const std::string err = read_file(child.dir + "/err.txt");
    const std::string halt = "corvane: fatal halt: runtime overlay address has no matching linked AOT dispatch\n";
    if (!c.named) {
      EXPECT_EQ(err, halt) << c.what;
      continue;
    }
    // The seconds between the two parts are the wall clock's.
    const std::string named = halt + "corvane: this halt came " + std::to_string(c.vblanks_after) + " VBlanks (";
    const std::string cause = " s) after loading slot 2: the loaded state is the likely cause; load another slot or "
                              "start the game afresh\n";
    EXPECT_EQ(err.substr(0, named.size()), named) << c.what;
    ASSERT_GT(err.size(), named.size() + cause.size()) << c.what << err;
    EXPECT_EQ(err.substr(err.size() - cause.size()), cause) << c.what;
    EXPECT_EQ(err.find('\n', named.size()), err.size() - 1) << c.what << err;
  }
}

using CrashReportTest = GuestCoreTest;

std::string report_now() {
  static char text[1 << 20];
  return std::string(text, psx_crash_trace_format("test", text, sizeof text));
}

TEST_F(CrashReportTest, WithoutACpuRecordCpuAndStackAreNull) {
  const std::string r = report_now();
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find("\"cpu\":null,\"stack_provenance\":null"), std::string::npos) << r;
  EXPECT_EQ(member(r, "reason"), "test");
}

// interp_unsupported carries the interpreter's last unrunnable visit, and
// "(none)" while there was none.
TEST_F(CrashReportTest, InterpUnsupportedIsTheInterpretersLastRecord) {
  g_dirty_ram_last_unsupported = {};
  g_dirty_ram_unsupported_midblock = 0;
  EXPECT_NE(report_now().find("\"interp_unsupported\":{\"midblock_count\":0,\"pc\":\"0x00000000\","
                              "\"insn\":\"0x00000000\",\"reason\":\"(none)\""),
            std::string::npos);
  g_dirty_ram_last_unsupported = {0x80010000, 0x80012344, 0x801FFF00, 5, 0x80010014, 0x4A000001, "cop2 in a delay slot"};
  g_dirty_ram_unsupported_midblock = 3;
  const std::string r = report_now();
  g_dirty_ram_last_unsupported = {};
  g_dirty_ram_unsupported_midblock = 0;
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find("\"interp_unsupported\":{\"midblock_count\":3,\"pc\":\"0x80010014\",\"insn\":\"0x4A000001\","
                   "\"reason\":\"cop2 in a delay slot\",\"block_entry\":\"0x80010000\",\"entry_ra\":\"0x80012344\","
                   "\"entry_sp\":\"0x801FFF00\",\"insns_into_block\":5}"),
            std::string::npos)
      << r;
}

TEST_F(CrashReportTest, PeeksAroundTheCpuRecord) {
  debug_server_set_cpu(&ctx);
  ctx.gpr[31] = 0x80010008;
  ctx.gpr[29] = 0x801FFF00;
  wr(0x80010000, 0x0C000000 | (0x00020000 >> 2));  // JAL 0x80020000
  wr(0x80020000, 0x11223344);
  wr(0x801FFE80, 0xCAFEF00D);
  const std::string r = report_now();
  debug_server_set_cpu(nullptr);
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find("\"jal_target\":{\"addr\":\"0x80020000\",\"len\":64,\"hex\":\"44332211"), std::string::npos) << r;
  EXPECT_NE(r.find("\"ra\":{\"addr\":\"0x8000FFE8\",\"len\":64,"), std::string::npos) << r;
  EXPECT_NE(r.find("\"stack_provenance\":{\"sp\":\"0x801FFF00\",\"start\":\"0x801FFE80\",\"words\":[{\"addr\":"
                   "\"0x801FFE80\",\"value\":\"0xCAFEF00D\",\"writer_pc\":null"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,"), std::string::npos);
}

TEST(FreezeDump, NamesUseTheLabelAndFit) {
  char name[128];
  freeze_heartbeat_start("0123456789012345678901234567890123456789");  // 40 characters
  freeze_heartbeat_start("");                                          // ignored
  EXPECT_EQ(freeze_dump_format_path(name, sizeof name, "0123456789012345678901234567890", 1700000000, 3), 1);
  EXPECT_STREQ(name, "psx_freeze_dump_0123456789012345678901234567890_1700000000_3.json");
  EXPECT_EQ(freeze_dump_format_path(name, 20, "psx-runtime", 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(nullptr, 100, "psx-runtime", 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(name, sizeof name, nullptr, 1, 0), 0);
  // A fatal dump in a child shows the stored label's first 31 characters.
  const Child child = run_child([] {
    freeze_heartbeat_start("0123456789012345678901234567890123456789");
    psx_fatal_halt("x");
  });
  bool found = false;
  for (const std::string& f : child.files())
    found |= f.rfind("psx_freeze_dump_0123456789012345678901234567890_", 0) == 0;
  EXPECT_TRUE(found);
}

TEST(FreezeDump, PolicyDumpsEachKindOnceAndEscalatesToHardFreeze) {
  FreezeDumpPolicy p = {};
  struct Step {
    uint32_t kind;
    int result;  // -1 observe only; 0 or 1 records a result after it
    int want;
  } steps[] = {
      {FREEZE_WEDGE_SLOW_FRAMES, 1, 1},   // first wedge: dump, written
      {FREEZE_WEDGE_SLOW_FRAMES, -1, 0},  // still active
      {FREEZE_WEDGE_HARD_FREEZE, 1, 1},   // escalation
      {FREEZE_WEDGE_HARD_FREEZE, -1, 0},
      {FREEZE_WEDGE_FATAL, -1, 0},        // never policy-driven
  };
  for (const Step& s : steps) {
    EXPECT_EQ(freeze_dump_policy_observe(&p, s.kind, 0), s.want) << s.kind;
    if (s.result >= 0) freeze_dump_policy_record_result(&p, s.result);
  }
  EXPECT_EQ(p.dumps_written, 2u);
  for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, 0, 0);  // twenty quiet checks
  EXPECT_EQ(p.active, 0u);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_REENTRY_STORM, 0), 0);  // other kinds done
  EXPECT_EQ(p.dumps_suppressed, 1u);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SLOW_FRAMES, 1), 0);  // suppressed by the caller

  FreezeDumpPolicy q = {};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_SPIN_FREEZE, 0), 1) << i;
    freeze_dump_policy_record_result(&q, 0);
  }
  EXPECT_EQ(q.other_failures, 3u);
  EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_SPIN_FREEZE, 0), 0);  // given up after three
}

}  // namespace
