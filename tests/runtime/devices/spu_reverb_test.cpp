// The SPU reverb: work-area addressing and wrap, the all-pass delays, the
// input averaging, the half-rate output, and the disabled-write mode.
#include <vector>

#include "runtime/devices/spu/spu_core.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuReverb = SpuTest;

// Reverb registers by address.
constexpr uint32_t kApf1Delay = 0x1F801DC0, kApf2Delay = 0x1F801DC2, kVolIir = 0x1F801DC4,
                   kVolComb1 = 0x1F801DC6, kVolApf1 = 0x1F801DD0, kVolApf2 = 0x1F801DD2, kSameL = 0x1F801DD4,
                   kComb1L = 0x1F801DD8, kApf1L = 0x1F801DF4, kApf2L = 0x1F801DF8, kVolInL = 0x1F801DFC,
                   kRevBase = 0x1F801DA2, kOutL = 0x1F801D84, kOutR = 0x1F801D86;

// Points every reverb address register at one far slot, so that only the
// registers a case sets touch the RAM it looks at.
void park_addresses(uint16_t unit) {
  for (uint32_t a = 0x1F801DD4; a <= 0x1F801DFA; a += 2) reg(a, unit);
}

void put16(uint32_t address, int16_t v) {
  spu_get_ram_ptr()[address] = uint8_t(v);
  spu_get_ram_ptr()[address + 1] = uint8_t(uint16_t(v) >> 8);
}

TEST(SpuReverbInput, AveragesTwoFramesWithinSixteenBits) {
  struct Case {
    int32_t stored, now, input;
  } cases[] = {
      {-0x8000, -0x8001, -0x8000},  // a sum below -0x10000 enters as -0x8000
      {-0x20000, 0, -0x8000},
      {-0x8000, -0x8000, -0x8000},
      {0x8000, 0x8000, 0x7FFF},      // capped
      {0x7FFF, 0x7FFF, 0x7FFF},
      {3, 0, 1},                     // halves toward zero
      {-3, 0, -1},
      {100, 300, 200},
  };
  for (const Case& c : cases) EXPECT_EQ(spu::reverb_input(c.stored, c.now), c.input) << c.stored << "+" << c.now;
}

// The same-side left reflection with reflection volume 0x4000, no wall, full
// input volume: it writes t + (Lin - t) / 2 where t is the slot two bytes
// before. Its slot is R * 8 bytes past the current address, wrapping inside
// the work area.
TEST_F(SpuReverb, SlotsAreRelativeToTheCurrentAddressAndWrapInTheWorkArea) {
  struct Case {
    uint16_t base_unit;
    uint32_t cur;
    uint16_t same_l;
    uint32_t t_address, write_address;
  } cases[] = {
      {0x0000, 0x00000, 0x0100, 0x007FE, 0x00800},
      {0x0000, 0x7FFFE, 0x0001, 0x00004, 0x00006},  // past the end of RAM
      {0xF000, 0x78000, 0x0100, 0x787FE, 0x78800},
      {0xF000, 0x78000, 0x1100, 0x787FE, 0x78800},  // past the end of the work area
      {0xF000, 0x78000, 0x0000, 0x7FFFE, 0x78000},  // two bytes before the start
      {0xF000, 0x7FFF0, 0x0010, 0x7806E, 0x78070},
  };
  for (const Case& c : cases) {
    spu_init();
    park_addresses(0x0F00);
    reg(kRevBase, c.base_unit);
    reg(kSameL, c.same_l);
    reg(kVolIir, 0x4000);
    reg(kVolInL, 0x7FFF);
    spu::g_spu.rev_cur = c.cur;
    put16(c.t_address, 1000);
    spu::reverb_step(16383, 0, true);  // Lin = 16,382
    EXPECT_EQ(ram16(c.write_address), 1000 + ((0x4000 * (16382 - 1000)) >> 15))
        << std::hex << c.base_unit << " " << c.cur << " " << c.same_l;
  }
}

TEST_F(SpuReverb, CurrentAddressWrapsToTheWorkAreaStart) {
  struct Case {
    uint16_t base_unit;
    uint32_t cur, next;
  } cases[] = {
      {0x0000, 0x7FFFE, 0x00000},  // the whole RAM is the work area
      {0x0200, 0x7FFFE, 0x01000},
      {0x0200, 0x02000, 0x02002},
  };
  for (const Case& c : cases) {
    spu_init();
    reg(kRevBase, c.base_unit);
    spu::g_spu.rev_cur = c.cur;
    spu::reverb_step(0, 0, false);
    EXPECT_EQ(spu::g_spu.rev_cur, c.next) << std::hex << c.cur;
  }
}

// Comb 1 reads 8,000 at half volume (left = 4,000) into all-pass 1 (volume
// 0x2000) and all-pass 2 (volume 0): a delay of 0 reads back the value the
// filter has just written.
TEST_F(SpuReverb, AllPassDelayOfZeroReadsTheValueJustWritten) {
  struct Case {
    uint16_t d1, d2;
    int32_t out_l;
  } cases[] = {
      {0x00, 0x00, 4999},  // left1 = 1,000 + 4,000; all-pass 2 passes it through
      {0x10, 0x00, 999},   // left1 = 1,000 + nothing delayed
      {0x00, 0x10, 0},     // all-pass 2 reads an empty delay slot
  };
  for (const Case& c : cases) {
    spu_init();
    park_addresses(0x0F00);
    reg(kComb1L, 0x100);
    reg(kApf1L, 0x200);
    reg(kApf2L, 0x300);
    reg(kVolComb1, 0x4000);
    reg(kVolApf1, 0x2000);
    reg(kVolApf2, 0x0000);
    reg(kApf1Delay, c.d1);
    reg(kApf2Delay, c.d2);
    reg(kOutL, 0x7FFF);
    put16(0x800, 8000);
    spu::reverb_step(0, 0, true);
    EXPECT_EQ(spu::g_spu.rev_out_l, c.out_l) << c.d1 << " " << c.d2;
  }
}

// A work area filled with 12,000 keeps sounding with writes disabled, at half
// rate: frames alternate between the previous output and the average of the
// previous and the new one.
TEST_F(SpuReverb, DisabledWritesLeaveRamUnchangedButStillSoundAndInterrupt) {
  reg(kRevBase, 0xE000);  // work area 0x70000..0x7FFFF
  for (uint32_t a = 0x70000; a < SPU_RAM_BYTES; a += 2) put16(a, 12000);
  reg(kComb1L, 0x100);
  reg(kVolComb1, 0x7FFF);
  reg(kVolIir, 0x6000);
  reg(kVolInL, 0x7FFF);
  reg(kOutL, 0x7FFF);
  reg(kOutR, 0x7FFF);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  // A voice feeding the reverb, so that enabled writes would change the area.
  put(0x1000, constant_block(5, kLoopStart | kLoopEnd | kRepeat));
  setup_voice(0, 0x1000, 0x1000);
  reg(0x1F801D98, 1);
  reg(0x1F801DA4, 0x70800 / 8);  // IRQ at comb 1's first slot
  reg(kSpuCnt, kOn | kIrqOn);
  key_on(1);
  std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);

  auto out = render(1);
  EXPECT_EQ(i_stat, 0u) << "the first frame only stores the reverb input";
  out = render(3);
  EXPECT_EQ(i_stat, 1u << 9) << "the reverb's read reached the IRQ address";
  auto later = render(200);
  EXPECT_EQ(std::memcmp(before.data() + 0x1000, spu_get_ram_ptr() + 0x1000, SPU_RAM_BYTES - 0x1000), 0)
      << "only the capture buffers change";

  // The same set-up without the voice: the reverb alone, frame by frame.
  spu_init();
  reg(kRevBase, 0xE000);
  for (uint32_t a = 0x70000; a < SPU_RAM_BYTES; a += 2) put16(a, 12000);
  reg(kComb1L, 0x100);
  reg(kVolComb1, 0x7FFF);
  reg(kOutL, 0x7FFF);
  reg(0x1F801D80, 0x3FFF);
  reg(kSpuCnt, kOn);
  out = render(4);
  const int16_t want[4] = {0, (5999 * 0x7FFE) >> 15, (11999 * 0x7FFE) >> 15, (11999 * 0x7FFE) >> 15};
  for (int f = 0; f < 4; ++f) EXPECT_EQ(out[2 * f], want[f]) << "frame " << f;

  // Enabled writes do change the area.
  reg(kSpuCnt, kOn | 0x0080);
  reg(kVolIir, 0x6000);
  reg(kVolInL, 0x7FFF);
  std::vector<uint8_t> area(spu_get_ram_ptr() + 0x70000, spu_get_ram_ptr() + SPU_RAM_BYTES);
  render(10);
  EXPECT_NE(std::memcmp(area.data(), spu_get_ram_ptr() + 0x70000, area.size()), 0);
}

}  // namespace
}  // namespace spu_test
