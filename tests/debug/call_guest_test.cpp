// call_func and savestate on a guest program built from source: the client
// calls the program's function from a poll and the interrupted CPU record
// comes back as it was; a save request is carried out at the next safe
// point into the configured folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/savestate.h"
#include "support/json_check.h"

namespace fs = std::filesystem;

namespace {

using debug_fixture::serve;

class DebugCallGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    guest::run_from_reset(ctx);
    ASSERT_NE(guest::console().find("PASS debug_call"), std::string::npos) << guest::console();
    function = psx_read_word(0x800F0000);
    ASSERT_EQ(function >> 28, 0x8u);
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    debug_server_set_cpu(&ctx);
  }
  void TearDown() override { debug_server_set_cpu(nullptr); }
  PsxCpuContext ctx;
  uint32_t function = 0;
};

TEST_F(DebugCallGuest, CallReportsV0AndRestoresTheInterruptedRecord) {
  // The record as interrupted guest code leaves it.
  for (int r = 1; r < 32; ++r) ctx.gpr[r] = 0x01010101u * uint32_t(r);
  ctx.gpr[29] = 0x801FF000;  // a stack the call can use
  ctx.hi = 0x11112222;
  ctx.lo = 0x33334444;
  ctx.pending_pc = 0x80012344;
  PsxCpuContext before = ctx;
  char request[160];
  snprintf(request, sizeof request, R"({"cmd":"call_func","id":1,"addr":"%08X","a0":"1234","a1":"0x10"})", function);
  EXPECT_EQ(serve(request).text, "{\"id\":1,\"ok\":true,\"v0\":\"0x00001244\"}\n");
  EXPECT_EQ(memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0);
  EXPECT_EQ(ctx.hi, before.hi);
  EXPECT_EQ(ctx.lo, before.lo);
  EXPECT_EQ(ctx.pending_pc, before.pending_pc);
  // Without a0 and a1 the record's own values are the arguments.
  snprintf(request, sizeof request, R"({"cmd":"call_func","id":2,"addr":"%08X"})", function);
  EXPECT_EQ(serve(request).text, "{\"id\":2,\"ok\":true,\"v0\":\"0x09090909\"}\n");  // r4 + r5
}

TEST_F(DebugCallGuest, SaveRequestIsCarriedOutAtTheNextSafePoint) {
  char name[] = "debug_savestate_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path root = fs::absolute(name);
  savestate_reset();
  BootStateNativeCheckpointHooks no_native{};  // this machine has no native render state to capture
  no_native.disabled = 1;
  boot_state_set_native_checkpoint_hooks(&no_native);
  ram_provenance_init(memory_get_ram_size());
  ram_provenance_reset();
  gpu_init();
  savestate_configure(root.c_str(), 0, 0x80010000, "openbios", 0);
  EXPECT_EQ(serve(R"({"cmd":"savestate","id":1,"slot":2,"op":"save"})").text,
            "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":2}\n");
  EXPECT_EQ(savestate_pending(), 1);
  EXPECT_EQ(savestate_slot_exists(2), 0);
  ctx.pending_pc = 0x80010000;  // the guest reaches a safe point
  testing::internal::CaptureStderr();
  savestate_poll(&ctx, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_slot_exists(2), 1) << log;
  const std::string perf = serve(R"({"cmd":"snapshot_perf","id":2})").text;
  EXPECT_TRUE(test_support::valid_json(perf)) << perf;
  EXPECT_EQ(perf.rfind("{\"id\":2,\"ok\":true,\"snapshot_perf\":{\"enabled\":", 0), 0u) << perf;
  savestate_reset();
  fs::remove_all(root);
}

}  // namespace
