// The interrupt, timer and CD-ROM commands over loopback, against a drive
// driven through its registers and the host's load-transition ring.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "host/frame/runtime_diag.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "support/json_check.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::seqs_of;
using debug_fixture::serve;

// Sends one JSON command at a time to the debug server and compares the reply text with interrupt,
// timer and drive state that the test has just set. SetUp resets guest memory, starts the server
// and initialises the drive and timers; command() then drives the CD-ROM registers, and ask()
// fetches a reply and checks that it is valid JSON. The instant rate, the turbo switches and the
// CPU pointer are outside SetUp, so the case that changes them puts them back.
class DebugIrqCdrom : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs against a
    // server that did not start.
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    cdrom_init(nullptr);
    timers_init();
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    // A non-fatal check, so the reply still goes back to the caller and its own comparisons are
    // reported too.
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  // Sends a command with its parameters through the drive's registers.
  static void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    // Index 0 must be selected first: it makes 0x1F801802 the parameter port and 0x1F801801 the
    // command port. The parameters go in before the command byte, because that byte starts the
    // command with whatever is queued.
    cdrom_write(0x1F801800u, 0, 1);
    for (uint8_t p : params) cdrom_write(0x1F801802u, p, 1);
    cdrom_write(0x1F801801u, cmd, 1);
    cdrom_advance(200000);
  }
};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(DebugIrqCdrom, IrqStateWithoutACpuRecordReportsAZeroStatusRegister) {
  // Pending is the AND of the two registers: 0x5 has bits 0 and 2 set, the mask lets only bit 2
  // through, so the reply shows 0x4.
  i_stat = 0x5;
  i_mask = 0x4;
  const std::string r = ask(R"({"cmd":"irq_state","id":1})");
  EXPECT_TRUE(has(r, R"("i_stat":"0x00000005","i_mask":"0x00000004","pending":"0x00000004","cop0_sr":"0x00000000","IEc":0,"IM2":0,"BEV":0)"))
      << r;
  PsxCpuContext ctx{};
  // Bits 0, 10 and 22 of the status register are set, which the reply must split into IEc, IM2 and
  // BEV, each 1.
  ctx.cop0[12] = 0x00400401u;
  debug_server_set_cpu(&ctx);
  const std::string with = ask(R"({"cmd":"irq_state","id":2})");
  // The record is a local of this test, so the server must let go of it before the test returns.
  debug_server_set_cpu(nullptr);
  EXPECT_TRUE(has(with, R"("cop0_sr":"0x00400401","IEc":1,"IM2":1,"BEV":1)")) << with;
}

TEST_F(DebugIrqCdrom, TimersStateAgreesWithTheSnapshot) {
  timers_write(0x1F801114u, 0x0058);  // channel 1 mode
  // Each channel takes 0x10 bytes of registers and the target is at offset 8, so this sets channel
  // 1's target, the 1234 looked for at the end.
  timers_write(0x1F801118u, 1234);
  timers_advance(5000);
  uint16_t values[3], targets[3];
  uint32_t modes[3], lines[3], fracs[3];
  // Taken after the advance, because the reply has to agree with it down to the fraction.
  timers_get_snapshot(values, modes, targets, lines, fracs);
  const std::string r = ask(R"({"cmd":"timers_state","id":3})");
  for (int ch = 0; ch < 3; ++ch) {
    char entry[160];
    snprintf(entry, sizeof entry, R"({"ch":%d,"counter":%u,"mode":"0x%04X","target":%u,"irq_line":%d,"frac":%u})", ch,
             unsigned(values[ch]), modes[ch], unsigned(targets[ch]), int(lines[ch]), fracs[ch]);
    EXPECT_TRUE(has(r, entry)) << r << "\n" << entry;
  }
  EXPECT_TRUE(has(r, R"("target":1234)")) << r;
}

TEST_F(DebugIrqCdrom, TraceDumpIsEmptyBeforeAnyAccessAndHoldsTheNewestAfter) {
  cdrom_debug_clear_trace();
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_trace_dump","id":4})"), R"("total":0,"oldest":0,"entries":[],"emitted":0)"));
  command(0x01);
  // With a null output the call is used just for its running total, which is one past the newest
  // sequence number.
  const uint64_t total = cdrom_debug_get_trace(nullptr);
  ASSERT_GT(total, 0u);
  const std::string r = ask(R"({"cmd":"cdrom_trace_dump","id":5})");
  // Without a count the dump holds a single entry, the newest: for a total of 4 that is sequence
  // 3.
  EXPECT_EQ(count_of(r, "\"kind\":"), 1u) << r;
  EXPECT_EQ(seqs_of(r), std::vector<uint64_t>{total - 1}) << r;
  // A lower frame bound far beyond the frames this test reaches filters out every entry.
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_trace_dump","id":6,"frame_lo":1000000})"), R"("emitted":0)"));
}

TEST_F(DebugIrqCdrom, CommandHistoryListsNewestFirstWithParameters) {
  cdrom_debug_clear_command_history();
  command(0x01);
  command(0x02, {0x00, 0x02, 0x16});  // Setloc 00:02:16
  command(0x01);
  const std::string r = ask(R"({"cmd":"cdrom_command_history","id":7})");
  const std::vector<uint64_t> seqs = seqs_of(r);
  ASSERT_GE(seqs.size(), 3u) << r;
  // Neighbours must differ by exactly one, falling: 7, 6, 5 passes, while a gap or a rising pair
  // fails.
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] - 1) << r;
  EXPECT_TRUE(has(r, R"("cmd":"0x02","param_count":3,"params":["0x00","0x02","0x16"])")) << r;
  const std::string one = ask(R"({"cmd":"cdrom_command_history","id":8,"count":1})");
  EXPECT_EQ(seqs_of(one), std::vector<uint64_t>{seqs.front()}) << one;
  ask(R"({"cmd":"cdrom_command_history_clear","id":9})");
  // Clearing resets the total as well as the entries, so numbering starts again from zero.
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_command_history","id":10})"), R"("total":0,"oldest":0,"entries":[])"));
}

TEST_F(DebugIrqCdrom, SectorDumpClampsItsWindow) {
  // An offset past the buffer is echoed but yields no bytes; a negative one is raised to 0.
  struct Case {
    const char* request;
    const char* expect;
  } cases[] = {
      {R"({"cmd":"cdrom_sector_dump","id":11,"offset":99999})", R"("offset":99999,"len":0,"hex":"")"},
      {R"({"cmd":"cdrom_sector_dump","id":12,"offset":-4,"len":0})", R"("offset":0,)"},
  };
  for (const Case& c : cases) EXPECT_TRUE(has(ask(c.request), c.expect)) << c.request;
  const std::string big = ask(R"({"cmd":"cdrom_sector_dump","id":13,"len":5000})");
  const size_t hex = big.find("\"hex\":\"");
  ASSERT_NE(hex, std::string::npos);
  // At most 2340 bytes are sent, two hex digits each; the 16 spare characters cover the key, the
  // quotes and the closing brace and newline.
  EXPECT_LE(big.size() - hex, 2340u * 2 + 16) << big.substr(0, 200);
}

TEST_F(DebugIrqCdrom, SwitchesChangeOnlyForZeroAndOne) {
  const int32_t rate = cdrom_get_instant_rate();
  // A rate of 0 changes nothing and acts as a query, so the reply must repeat the rate read just
  // before.
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_instant_rate","id":14,"n":0})"),
                  "\"instant_max_per_frame\":" + std::to_string(rate) + "}"));
  // 9000 is cut to the upper limit of 4096.
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_instant_rate","id":15,"n":9000})"), R"("instant_max_per_frame":4096})"));
  cdrom_set_instant_rate(rate);

  HostRuntimeSettings& rt = host_runtime_settings();
  const bool saved = rt.turbo_loads;
  rt.turbo_loads = true;
  // 2 is neither off nor on, so the switch stays as it was and the reply reports the present
  // value.
  EXPECT_TRUE(has(ask(R"({"cmd":"turbo_loads","id":16,"n":2})"), R"("enabled":1,)"));
  EXPECT_TRUE(rt.turbo_loads);
  EXPECT_TRUE(has(ask(R"({"cmd":"turbo_loads","id":17,"n":0})"), R"("enabled":0,)"));
  EXPECT_FALSE(rt.turbo_loads);
  rt.turbo_loads = saved;
  const bool sink = rt.turbo_audio_sink;
  EXPECT_TRUE(has(ask(R"({"cmd":"turbo_audio_sink","id":18,"n":1})"), R"("enabled":1,)"));
  EXPECT_TRUE(rt.turbo_audio_sink);
  rt.turbo_audio_sink = sink;
}

TEST_F(DebugIrqCdrom, LoadTransitionsReturnAtMostTheRetainedRing) {
  // 600 notes overfill a ring of 512. With a total of 600 the reply runs from sequence 88 to 599,
  // oldest first. The total may include earlier notes, so the expectations are relative to it.
  for (uint32_t i = 0; i < 600; ++i) load_transition_note(i, i * 16, int(i & 1), 1, 0, int32_t(i));
  const uint64_t total = load_transition_total();
  ASSERT_GE(total, 600u);
  const std::string r = ask(R"({"cmd":"load_transitions","id":19,"count":1000})");
  const std::vector<uint64_t> seqs = seqs_of(r);
  ASSERT_EQ(seqs.size(), 512u);
  EXPECT_EQ(seqs.front(), total - 512);
  EXPECT_EQ(seqs.back(), total - 1);
  EXPECT_EQ(seqs_of(ask(R"({"cmd":"load_transitions","id":20,"count":2})")), (std::vector<uint64_t>{total - 2, total - 1}));
}

TEST_F(DebugIrqCdrom, FixedRepliesCarryTheirKeyLists) {
  const std::string timing = ask(R"({"cmd":"cdrom_timing","id":21})");
  EXPECT_TRUE(has(timing, "\"stream_starts\":") && has(timing, "\"latency_upper_cycles\":")) << timing;
  const std::string route = ask(R"({"cmd":"warm_cd_route","id":22,"enable":5})");
  EXPECT_TRUE(has(route, "\"configured\":") && has(route, "\"consumer_wait_cycles\":")) << route;
  EXPECT_TRUE(has(ask(R"({"cmd":"cd_overwrite","id":23})"), R"("overwrites":0,"first":{"prev_int":0,"new_int":0,"frame":0})"));
  const std::string log = ask(R"({"cmd":"cd_read_log","id":24,"tail":-1,"max_entries":0})");
  EXPECT_TRUE(has(log, R"("entries":[])")) << log;
  // For these commands just success and valid JSON are checked, not their values.
  for (const char* name : {"vblank_rate", "cycles_to_next_event", "cdrom_state", "cdrom_sector_history", "cdrom_timing_dump",
                           "cdrom_bursts"})
    EXPECT_TRUE(has(ask(std::string(R"({"cmd":")") + name + R"(","id":25})"), R"("ok":true)")) << name;
}

}  // namespace
