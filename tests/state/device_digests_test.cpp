// Device state digests: what each part covers (a table of changes and the
// parts they must and must not move), the serial port's fifth part, the
// REGS-ONLY switch read once per process, and the values without a context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "state/selfcheck/device_digests.h"
#include "state_fixture.h"

using namespace state_test;

class DeviceDigests : public ::testing::Test {
 protected:
  void SetUp() override { machine_init(ctx); }
  PsxCpuContext ctx;
};

TEST_F(DeviceDigests, EachChangeMovesExactlyTheDigestsThatCoverIt) {
  struct Case {
    const char* name;
    std::function<void(PsxCpuContext&)> change;
    std::string moved;  // the names differing() reports
  } cases[] = {
      {"a general register", [](PsxCpuContext& c) { c.gpr[4] = 9; }, "cpu"},
      {"SR", [](PsxCpuContext& c) { c.cop0[12] ^= 1; }, "cpu"},
      {"a COP0 register outside SR, CAUSE and EPC", [](PsxCpuContext& c) { c.cop0[3] = 7; }, ""},
      {"the last GTE control register", [](PsxCpuContext& c) { c.gte_ctrl[31] = 1; }, "cpu"},
      {"the cycle count", [](PsxCpuContext&) { psx_cycle_count += 3; }, "clk"},
      {"I_MASK", [](PsxCpuContext&) { psx_write_word(0x1F801074, 1); }, "clk"},
      {"a RAM byte", [](PsxCpuContext&) { memory_get_ram_ptr()[0x1FFFFF] ^= 1; }, "ram"},
      {"a VRAM pixel", [](PsxCpuContext&) { gpu_get_vram_ptr()[5000] ^= 1; }, "av"},
      {"the scratchpad", [](PsxCpuContext&) { psx_write_byte(0x1F8003FF, 1); }, "spad"},
      {"SPU sound RAM", [](PsxCpuContext&) { spu_get_ram_ptr()[100] ^= 1; }, "spu"},
      {"an SPU register", [](PsxCpuContext&) { psx_write_half(0x1F801D82, 0x3FFF); }, "spu spu_regs"},
      {"a DMA register", [](PsxCpuContext&) { psx_write_word(0x1F8010B0, 0x100); }, "dma"},
      {"a serial-port register", [](PsxCpuContext&) { psx_write_half(0x1F80104E, 0x88); }, "sioR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_init(ctx);
    const Digests a = digests(ctx);
    EXPECT_TRUE(digests(ctx) == a);  // the same state digests the same, however often
    c.change(ctx);
    EXPECT_EQ(differing(digests(ctx), a), c.moved);
  }
}

TEST_F(DeviceDigests, MasterCoversCoreAndTheDriveButNotVideoOrSound) {
  const uint32_t master = netplay_master_digest(&ctx);
  gpu_get_vram_ptr()[1] = 0x7FFF;
  psx_write_half(0x1F801D80, 0x2000);
  spu_get_ram_ptr()[7] = 0x77;
  EXPECT_EQ(netplay_master_digest(&ctx), master);
  psx_write_byte(0x1F801800, 1);
  psx_write_byte(0x1F801802, 0x1F);  // CD-ROM interrupt enable
  EXPECT_NE(netplay_master_digest(&ctx), master);
}

TEST_F(DeviceDigests, SerialPortFifthPartMovesOnlyItsOwnDigest) {
  NetplaySioDigestParts a;
  netplay_sio_digest_parts(&a);
  const uint32_t sio = netplay_sio_digest();
  std::vector<uint8_t> s(sio_snapshot_bytes());
  sio_snapshot_write(s.data());
  int32_t ends[5];
  sio_snapshot_section_ends(ends);
  ASSERT_EQ(uint32_t(ends[4]), s.size());
  s[ends[3] + 2] ^= 0x40;  // a motor value
  ASSERT_EQ(sio_snapshot_read(s.data(), uint32_t(s.size())), 1);
  NetplaySioDigestParts b;
  netplay_sio_digest_parts(&b);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.part[i], a.part[i]) << i;
  EXPECT_NE(b.part[4], a.part[4]);
  EXPECT_EQ(netplay_sio_digest(), sio);
}

TEST_F(DeviceDigests, WithoutAContextTheCoreDigestsAreZero) {
  NetplayCoreDigestParts p;
  memset(&p, 0xAB, sizeof p);
  netplay_core_digest_parts(nullptr, &p);
  const NetplayCoreDigestParts zero{};
  EXPECT_EQ(memcmp(&p, &zero, sizeof p), 0);
  EXPECT_EQ(netplay_core_digest(nullptr), 0u);
  EXPECT_EQ(netplay_master_digest(nullptr), 0u);
  netplay_core_digest_parts(&ctx, &p);
  EXPECT_EQ(netplay_core_digest(&ctx), p.core);
}

namespace {

// In a fresh process: whether the SPU digests follow sound RAM as the
// switch's value says they should.
void regs_only_child(const char* value, bool ram_counts) {
  setenv("PSX_RB_SPU_DIG_REGS_ONLY", value, 1);
  const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
  spu_get_ram_ptr()[4096] ^= 0xFF;
  const bool moved = netplay_spu_digest() != spu && netplay_aux_digest() != aux;
  const bool still = netplay_spu_digest() == spu && netplay_aux_digest() == aux;
  exit((ram_counts ? moved : still) ? 0 : 1);
}

}  // namespace

// The switch is read once per process, so each value runs in a fresh one.
TEST_F(DeviceDigests, RegsOnlySwitchLeavesSoundRamOutOnlyForExactlyOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    bool ram_counts;
    const char* notice;
  } cases[] = {{"1", false, "rb SPU digest REGS-ONLY"}, {"10", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EXIT(regs_only_child(c.value, c.ram_counts), ::testing::ExitedWithCode(0), c.notice);
  }
}
