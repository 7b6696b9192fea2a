// Data shards on the small guest machine: a "memoised function" is played
// by the test between psx_datashard_enter and psx_datashard_ret, touching
// memory through the bus as generated code would.
#include "runtime/core/overlays/data_shards.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "guest_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "support/temp_path.h"

namespace {

using guest_fixture::rd;
using guest_fixture::wr;

// kByteIn is an odd address well away from kIn, so it is a separate input that only a byte read
// can reach.
constexpr uint32_t kIn = 0x80010000, kOut = 0x80010100, kByteIn = 0x80010203, kRet = 0x80020000;

// Returns -1 if the key is absent. The counters are not reset between tests, so callers compare
// against a value taken beforehand.
long long stat(const char* key) {
  char buf[2048];
  ds_stats_json(buf, sizeof buf);
  const std::string json = buf, k = std::string("\"") + key + "\":";
  const size_t at = json.find(k);
  return at == std::string::npos ? -1 : strtoll(json.c_str() + at + k.size(), nullptr, 10);
}

class DataShards : public GuestCoreTest {
 protected:
  void SetUp() override {
    GuestCoreTest::SetUp();
    ds_set_enabled(1);
    ctx.gpr[29] = 0x801FFF00;
    // The return address matters to a replay: with no body run, it is what pending_pc must be set
    // to.
    ctx.gpr[31] = kRet;
    wr(kIn, 0x11223344);
    psx_write_byte(kByteIn, 0x5A);
  }
  void TearDown() override { ds_set_enabled(0); }

  // The function: v0 = word at kIn + byte at kByteIn + a0; it stores v0's low
  // byte at kOut and reads it back; it takes 300 cycles.
  int call(uint32_t key, uint32_t a0, uint32_t a1 = 0) {
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    // v0 and pending_pc are cleared so that what a test finds in them after a replay was put there
    // by the replay.
    ctx.gpr[2] = 0;
    ctx.pending_pc = 0;
    // 1 means the shard was replayed and the body must not run. 0 means the body runs, and
    // psx_datashard_ret must then close the capture.
    if (psx_datashard_enter(&ctx, key)) return 1;
    const uint32_t v = psx_read_word(kIn) + psx_read_byte(kByteIn) + a0;
    psx_write_byte(kOut, uint8_t(v));
    // Reading back its own store must not count as an input. The capture test zeroes kOut before
    // the replay, which would otherwise fail verification against the 0x9F read here.
    EXPECT_EQ(psx_read_byte(kOut), v & 0xFF);
    ctx.gpr[2] = v;
    psx_native_mod_advance_cycles(300);
    psx_datashard_ret(&ctx);
    return 0;
  }
};

TEST_F(DataShards, CaptureThenReplayWithByteInputs) {
  const long long shards = stat("shards");
  ASSERT_EQ(call(0x80030000, 1), 0);
  EXPECT_EQ(stat("shards"), shards + 1);
  EXPECT_EQ(g_ds_recording, 0);

  // Wipes the stored result, so the replay has to write it again: 0x44 + 0x5A + 1 = 0x9F.
  psx_write_byte(kOut, 0);
  const uint64_t before = psx_get_cycle_count();
  ASSERT_EQ(call(0x80030000, 1), 1) << "same key, arguments and inputs";
  EXPECT_EQ(ctx.gpr[2], 0x11223344u + 0x5A + 1);
  EXPECT_EQ(rd(kOut) & 0xFF, (0x44u + 0x5A + 1) & 0xFF);
  EXPECT_EQ(ctx.pending_pc, kRet);
  EXPECT_EQ(psx_get_cycle_count() - before, 300u);

  // A byte the function read changed: the replay must not be taken.
  const long long fails = stat("verify_fail");
  // Adds one to the byte input. Verification fails, the body runs again and records a second
  // shard, with v0 = 0x112233A0.
  psx_write_byte(kByteIn, 0x5B);
  EXPECT_EQ(call(0x80030000, 1), 0);
  EXPECT_EQ(stat("verify_fail"), fails + 1);
  EXPECT_EQ(ctx.gpr[2], 0x11223344u + 0x5B + 1);

  // Another a1 is another shard of the same key.
  EXPECT_EQ(call(0x80030000, 1, 7), 0);
  // Three captures: the first, the one with the changed byte, and the one with a1 = 7. The body
  // never uses a1, yet it still tells shards apart.
  EXPECT_EQ(stat("shards"), shards + 3);
  EXPECT_EQ(call(0x80030000, 1, 7), 1);
}

TEST_F(DataShards, PoisonedCapturesLeaveNoShardOrFile) {
  std::string dir = test_support::temp_path("ds_test_XXXXXX");
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  ASSERT_EQ(system((std::string("mkdir -p ") + dir + "/g/datashards").c_str()), 0);
  ds_init(dir.c_str(), "g");
  const long long shards = stat("shards"), mmio = stat("poison_mmio"), stale = stat("poison_stale");

  ASSERT_EQ(psx_datashard_enter(&ctx, 0x80040000), 0);
  psx_read_word(0x1F801100);  // a timer register
  psx_datashard_ret(&ctx);
  EXPECT_EQ(stat("poison_mmio"), mmio + 1);

  // Entering the same key while its capture is open returns 0 and spoils that capture; the single
  // ret then closes it without a shard.
  ASSERT_EQ(psx_datashard_enter(&ctx, 0x80040000), 0);
  EXPECT_EQ(psx_datashard_enter(&ctx, 0x80040000), 0) << "re-entered";
  psx_datashard_ret(&ctx);
  EXPECT_EQ(stat("poison_stale"), stale + 1);
  EXPECT_EQ(stat("shards"), shards);
  // The shell test succeeds only if the folder listing is empty.
  EXPECT_EQ(system((std::string("test -z \"$(ls ") + dir + "/g/datashards)\"").c_str()), 0);

  // A clean capture does leave a file named after its key, which shows that the empty folder above
  // was not just saving being off.
  ASSERT_EQ(call(0x80040100, 2), 0);
  char path[256];
  snprintf(path, sizeof path, "%s/g/datashards", dir.c_str());
  EXPECT_EQ(system((std::string("ls ") + path + "/80040100_*.dss >/dev/null").c_str()), 0);
  ds_init(nullptr, nullptr);
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

TEST_F(DataShards, ReplayStopsAtAnInterruptAfterOneStep) {
  constexpr uint32_t kHandler = 0x80000C80, kElsewhere = 0x80000D00;
  // The two instructions at the exception vector build 0x80000000 + 0x0C80 = 0x80000C80, the
  // address of kHandler.
  wr(0x80000080, 0x3C1A8000);  // LUI k0, 0x8000
  wr(0x80000084, 0x275A0C80);  // ADDIU k0, k0, 0x0C80
  guest_fixture::define(kHandler, [](PsxCpuContext* c) {
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    // Pops the interrupt-enable stack as RFE does: 0x404, which SR 0x401 becomes on exception
    // entry, goes back to 0x401.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    c->pending_pc = kElsewhere;
  });
  ASSERT_EQ(psx_datashard_enter(&ctx, 0x80050000), 0);
  psx_read_word(kIn);
  // Long enough to need several credit steps, so an interrupt can cut the replay short.
  psx_native_mod_advance_cycles(10000);
  psx_datashard_ret(&ctx);

  // Interrupts are enabled and raised only after the capture, so one is already pending when the
  // replay starts. SR 0x401 sets the global enable and the hardware interrupt line, and the write
  // below unmasks source 0.
  ctx.cop0[PSX_COP0_SR] = 0x401;
  wr(0x1F801074, 1);
  const long long credited = stat("cyc_credited");
  psx_irq_raise(0, 0);
  ASSERT_EQ(psx_datashard_enter(&ctx, 0x80050000), 1);
  // Only the first step of 2048 of the 10000 cycles is credited. Enter still returns 1, so the
  // caller must not run the body but go on at pending_pc, which the handler set to kElsewhere
  // instead of kRet.
  EXPECT_EQ(stat("cyc_credited") - credited, 2048);
  EXPECT_EQ(ctx.pending_pc, kElsewhere);
}

}  // namespace
