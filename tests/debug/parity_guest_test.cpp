// The parity and device-event traces on a real run: the parity guest
// program, translated as the game, runs under the scheduler with both
// traces armed as the host arms them. The two recorders are wrapped so that
// every record the traces keep (they keep only the newest) is seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "host/run/trace_switches.h"
#include "runtime/core/memory/memory.h"

extern "C" {
void __real_parity_trace_record(int32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                ParityWordReader reader, void* ctx);
uint32_t __real_device_trace_note(int32_t source, int32_t detail);
}

namespace {

std::vector<ParityTraceRecord> s_parity;
std::vector<DeviceTraceRecord> s_devices;

}  // namespace

extern "C" void __wrap_parity_trace_record(int32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                           ParityWordReader reader, void* ctx) {
  const uint64_t before = parity_trace_total();
  __real_parity_trace_record(kind, pc, ra, sp, target, reader, ctx);
  ParityTraceRecord r;
  if (parity_trace_total() != before && parity_trace_get(&r, 1)) s_parity.push_back(r);
}

extern "C" uint32_t __wrap_device_trace_note(int32_t source, int32_t detail) {
  const uint32_t frame = __real_device_trace_note(source, detail);
  DeviceTraceRecord r;
  if (device_trace_is_armed() && device_trace_get(&r, 1)) s_devices.push_back(r);
  return frame;
}

namespace {

// The two store addresses the program prints.
bool store_pcs(uint32_t& a, uint32_t& b) {
  const std::string& out = guest::console();
  const size_t at = out.find("parity: store_a ");
  if (at == std::string::npos) return false;
  a = uint32_t(std::stoul(out.substr(at + 16, 8), nullptr, 16));
  b = uint32_t(std::stoul(out.substr(at + 33, 8), nullptr, 16));
  return true;
}

TEST(ParityGuest, TracesFollowTheRun) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  HostTraceSwitches switches;
  switches.parity = switches.device = true;
  switches.thread_filter = 0;  // every thread
  switches.trigger = 0;
  switches.watch = {0x800F1000, 0x800F1004};
  testing::internal::CaptureStdout();
  host_arm_traces(switches);
  testing::internal::GetCapturedStdout();
  parity_trace_reset();
  device_trace_reset();
  EXPECT_TRUE(memory_get_store_observers() & MEMORY_OBSERVE_PARITY);

  guest::run_from_reset(ctx);
  EXPECT_NE(guest::console().find("PASS parity"), std::string::npos) << guest::console();
  uint32_t store_a = 0, store_b = 0;
  ASSERT_TRUE(store_pcs(store_a, store_b)) << guest::console();

  ASSERT_FALSE(s_parity.empty());
  EXPECT_EQ(parity_trace_total(), s_parity.size());
  const ParityTraceRecord& last = s_parity.back();
  EXPECT_EQ(last.watched[0], 0x01010101u * 33u + 0x10101010u);
  EXPECT_EQ(last.watched[1], 0x02020202u * 33u + 0x20202020u);
  EXPECT_EQ(last.writer_pc[0], store_a);
  EXPECT_EQ(last.writer_pc[1], store_b);
  int dispatches = 0, yields = 0;
  for (const ParityTraceRecord& r : s_parity) {
    dispatches += r.kind == PARITY_KIND_DISPATCH;
    yields += std::string(parity_kind_str(r.kind)) == "yield";
  }
  EXPECT_GT(dispatches, 100);
  EXPECT_GE(yields, 2);  // to the worker and back

  bool vblank = false, timer = false;
  for (const DeviceTraceRecord& r : s_devices) {
    vblank |= std::string(device_source_str(r.source)) == "vblank";
    timer |= std::string(device_source_str(r.source)) == "timer2";
  }
  EXPECT_TRUE(vblank);
  EXPECT_TRUE(timer);
  EXPECT_EQ(device_trace_total(), s_devices.size());

  parity_trace_arm(0);
  EXPECT_FALSE(memory_get_store_observers() & MEMORY_OBSERVE_PARITY);
  device_trace_arm(0);
}

// The armed frame's read watch over the two watched words, set as a user
// sets it (PSX_READ_WATCH, PSX_RECORD_FRAME), sees the translated program's
// load of word A while the frame counter stays at 0.
TEST(ParityGuest, TheArmedFrameSeesTheRunsReads) {
  setenv("PSX_READ_WATCH", "0xF1000,0xF1008", 1);
  setenv("PSX_RECORD_FRAME", "0", 1);
  ASSERT_GT(debug_fixture::start_server(), 0);
  ASSERT_EQ(debug_server_init(0), 0);
  unsetenv("PSX_READ_WATCH");
  unsetenv("PSX_RECORD_FRAME");
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  g_ram_read_watch_active = 0;
  ASSERT_NE(guest::console().find("PASS parity"), std::string::npos) << guest::console();

  const std::string dump = debug_fixture::serve(R"({"cmd":"record_frame_dump","id":1})").text;
  ASSERT_EQ(dump.rfind(R"({"id":1,"ok":true,"frame":0,"total":)", 0), 0u) << dump;
  char a[64];
  snprintf(a, sizeof a, R"("kind":"ramr","addr":"0x000F1000","val":"0x%08X")", 0x01010101u * 33u + 0x10101010u);
  EXPECT_NE(dump.find(a), std::string::npos) << dump;  // the program's check of word A
  EXPECT_EQ(dump.find("\"addr\":\"0x000F1008\""), std::string::npos) << dump;  // outside the range
  const DebugRecordFrame& r = debug_record_frame();
  ASSERT_GT(r.count, 0u);
  EXPECT_NE(dump.find(",\"cyc\":" + std::to_string(r.events[0].cyc) + "}"), std::string::npos) << dump;
  EXPECT_GT(r.events[0].cyc, 0u);
  EXPECT_EQ(debug_fixture::serve(R"({"cmd":"record_reads_dump","id":2})").text,
            "{\"id\":2,\"ok\":true,\"frame\":0,\"total\":" + std::to_string(r.count) +
                ",\"offset\":0,\"entries\":[]}\n\n");
  debug_record_frame_arm(-1);
}

}  // namespace
