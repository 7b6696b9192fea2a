// SPU register map, key on and off, the SPU interrupt on transfers, FIFO and
// DMA transfers, sound-RAM copies, events and the synchronisation order.
#include <vector>

#include "runtime/core/memory/memory.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuRegisters = SpuTest;

TEST_F(SpuRegisters, VolumeWritesAndTheirReadback) {
  struct Case {
    uint16_t value;
    uint16_t reg_readback, current;  // register at +0, current volume at 0x1F801E00
  } cases[] = {
      {0x4000, 0x4000, 0x8000},  // fixed mode: the level is value * 2 as 16 bits
      {0x3FFF, 0x3FFF, 0x7FFE},
      {0x7FFF, 0x7FFF, 0xFFFE},
      {0x0001, 0x0001, 0x0002},
  };
  for (const Case& c : cases) {
    reg(voice_addr(5, 0), c.value);
    EXPECT_EQ(reg(voice_addr(5, 0)), c.reg_readback) << c.value;
    EXPECT_EQ(reg(0x1F801E00 + 4 * 5), c.current) << c.value;
    EXPECT_EQ(reg(0x1F801E00 + 4 * 5 + 2), 0) << "right side untouched";
  }
  // Sweep mode: both reads give the sweep level, which starts where the fixed level was.
  reg(voice_addr(5, 0), 0x2000);
  reg(voice_addr(5, 0), 0x807F);
  EXPECT_EQ(reg(voice_addr(5, 0)), 0x4000);
  EXPECT_EQ(reg(0x1F801E00 + 4 * 5), 0x4000);
  // Main volumes, and their current-volume registers.
  reg(0x1F801D80, 0x4000);
  EXPECT_EQ(reg(0x1F801D80), 0x4000);
  EXPECT_EQ(reg(0x1F801DB8), 0x8000);
}

TEST_F(SpuRegisters, PlainRegistersAndUnmappedAddresses) {
  struct Case {
    uint32_t address;
    uint16_t write, read;
  } cases[] = {
      {voice_addr(0, 0x4), 0x1234, 0x1234},  // pitch
      {voice_addr(23, 0x8), 0xBEEF, 0xBEEF},  // ADSR
      {0x1F801D84, 0x7000, 0x7000},           // reverb output volume
      {0x1F801D98, 0x00FF, 0x00FF},           // reverb mode
      {0x1F801DB0, 0x4000, 0x4000},           // CD volume
      {0x1F801DFE, 0x1111, 0x1111},           // reverb input volume
      {0x1F801DA0, 0x1234, 0},                // unmapped
      {0x1F801DAC, 0x0004, 0},                // unmapped
      {0x1F801DBC, 0x1234, 0},
      {0x1F801E00, 0x1234, 0},  // current volumes are read-only
      {0x1F801E60, 0x1234, 0},
      {0x1F801FFE, 0x1234, 0},
  };
  for (const Case& c : cases) {
    reg(c.address, c.write);
    EXPECT_EQ(reg(c.address), c.read) << std::hex << c.address;
  }
  // The envelope register stores the write but reads the envelope level.
  reg(voice_addr(2, 0xC), 0x1234);
  EXPECT_EQ(reg(voice_addr(2, 0xC)), 0);
  // The repeat register moves the voice's repeat address at once, to a 16-byte block.
  reg(voice_addr(2, 0xE), 0x0203);
  EXPECT_EQ(voice(2).repeat_addr, 0x1010u);
  // The reverb work-area start places the reverb's current address.
  reg(0x1F801DA2, 0xF000);
  EXPECT_EQ(global().reverb_cur, 0x78000u);
}

TEST_F(SpuRegisters, StatusReflectsControlIrqFlagAndCaptureHalf) {
  reg(kSpuCnt, kOn | 0x003F);
  EXPECT_EQ(reg(0x1F801DAE), 0x003F | 0x0080);  // bits 0..5, and bit 7 = SPUCNT bit 5
  reg(kSpuCnt, kOn);
  render(256);  // the capture index reaches 0x200: the second half
  EXPECT_EQ(reg(0x1F801DAE), 0x0800);
  EXPECT_EQ(spu_ctrl_read(), kOn);
}

TEST_F(SpuRegisters, WordAccessesCoverTwoRegisters) {
  spu_write(0x1F801C04, 0x11112222u, 4);  // voice 0 pitch, start address
  EXPECT_EQ(reg(voice_addr(0, 0x4)), 0x2222);
  EXPECT_EQ(reg(voice_addr(0, 0x6)), 0x1111);
  EXPECT_EQ(spu_read(0x1F801C04), 0x11112222u);
  spu_write(0x1F801C06, 0x44443333u, 2);  // a halfword write stores the low half only
  EXPECT_EQ(spu_read(0x1F801C04), 0x33332222u);
  EXPECT_EQ(reg(voice_addr(0, 0x8)), 0);
  spu_write(0x1F801C04, 0x55, 1);  // no such width
  EXPECT_EQ(reg(voice_addr(0, 0x4)), 0x2222);
  // Through the memory bus.
  psx_write_word(0x1F801C08, 0xAAAABBBBu);
  EXPECT_EQ(psx_read_word(0x1F801C08), 0xAAAABBBBu);
  EXPECT_EQ(psx_read_half(0x1F801C0A), 0xAAAAu);
  EXPECT_EQ(spu_read(0x1F801FFE), 0u) << "nothing past the register block";
}

TEST_F(SpuRegisters, KeyOnClearsEndxAndSetsUpTheVoice) {
  reg(kSpuCnt, kOn);
  put(0x1000, constant_block(1, kLoopEnd));
  setup_voice(3, 0x1000, 0x1000);
  reg(voice_addr(3, 0xE), 0x0203);
  key_on(1u << 3);
  render(1);  // the block is decoded: its loop end sets ENDX
  EXPECT_EQ(reg(0x1F801D9C), 1u << 3);
  key_on(1u << 3);
  EXPECT_EQ(reg(0x1F801D9C), 0) << "cleared before the voice produced a sample";
  SpuVoiceState s = voice(3);
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.cur_addr, 0x1000u);
  EXPECT_EQ(s.repeat_addr, 0x1010u);
  EXPECT_EQ(s.sample_index, 28);
  EXPECT_EQ(s.env_level, 0);
  EXPECT_EQ(s.env_phase, 0);
  // Voices 16..23 through the high half; ENDX writes are stored but change nothing.
  setup_voice(20, 0x1000, 0x1000);
  key_on(1u << 20);
  EXPECT_EQ(voice(20).active, 1);
  reg(0x1F801D9C, 0xFFFF);
  EXPECT_EQ(reg(0x1F801D9C), 0);
  EXPECT_EQ(global().key_on_mask, 1u << 20 | 1u << 3);
}

TEST_F(SpuRegisters, KeyOnAndKeyOffEvents) {
  setup_voice(1, 0x1000, 0x1000);
  setup_voice(4, 0x2000, 0x1000);
  key_on(1u << 1 | 1u << 4);
  EXPECT_EQ(spu_event_total(), 2u);
  SpuEventRecord e{};
  ASSERT_EQ(spu_event_get(&e, 1), 1);
  EXPECT_EQ(e.kind, SPU_EVENT_KEY_ON);
  EXPECT_EQ(e.voice, 4) << "the record keeps the last voice";
  EXPECT_EQ(e.value, 0x2000);
  EXPECT_EQ(e.sequence, 2u);
  EXPECT_EQ(e.pitch, 0x1000);

  key_off(1u << 1 | 1u << 4 | 1u << 7);  // voice 7 is not active: no event
  EXPECT_EQ(spu_event_total(), 4u);
  ASSERT_EQ(spu_event_get(&e, 1), 1);
  EXPECT_EQ(e.kind, SPU_EVENT_KEY_OFF);
  EXPECT_EQ(e.voice, 4);
  EXPECT_EQ(voice(1).env_phase, 3);
  EXPECT_EQ(voice(7).env_phase, 0);

  EXPECT_EQ(spu_event_get(&e, 0), 0);
  EXPECT_EQ(spu_event_get(nullptr, 1), 0);
  spu_event_reset();
  EXPECT_EQ(spu_event_total(), 0u);
  EXPECT_EQ(spu_event_get(&e, 1), 0);
}

TEST_F(SpuRegisters, MusicQuarantineKeepsVoicesZeroToFifteenSilent) {
  setup_voice(2, 0x1000, 0x1000);
  setup_voice(16, 0x1000, 0x1000);
  key_on(1u << 2);
  spu_debug_music_quarantine_begin();
  EXPECT_EQ(voice(2).env_phase, 3) << "keyed off";
  EXPECT_EQ(global().key_off_mask & 0xFFFF, 0xFFFFu);
  key_on(1u << 2 | 1u << 16);
  EXPECT_EQ(voice(2).env_phase, 3) << "key on skipped";
  EXPECT_EQ(voice(16).env_phase, 0);
  spu_debug_music_quarantine_end();
  key_on(1u << 2);
  EXPECT_EQ(voice(2).env_phase, 0);
}

// The IRQ address sits in the 8-byte unit after the transfer start; FIFO
// writes walk into it.
TEST_F(SpuRegisters, FifoIrqFiresOnlyWhileEnabledAndOnceUntilAcknowledged) {
  reg(0x1F801DA4, 0x101);  // IRQ at byte 0x808
  reg(0x1F801DA6, 0x100);  // transfers from 0x800
  for (int i = 0; i < 6; ++i) reg(0x1F801DA8, 0xAAAA);
  EXPECT_EQ(i_stat, 0u) << "SPUCNT bit 6 clear";

  reg(0x1F801DA6, 0x100);
  reg(kSpuCnt, kOn | kIrqOn);  // checks 0x800..0x801: outside the IRQ unit
  for (int i = 0; i < 4; ++i) reg(0x1F801DA8, 0xAAAA);
  EXPECT_EQ(i_stat, 0u);
  reg(0x1F801DA8, 0xAAAA);  // writes 0x808
  EXPECT_EQ(i_stat, 1u << 9);
  EXPECT_EQ(reg(0x1F801DAE) & 0x40, 0x40);
  SpuEventRecord e{};
  ASSERT_EQ(spu_event_get(&e, 1), 1);
  EXPECT_EQ(e.kind, SPU_EVENT_IRQ);
  EXPECT_EQ(e.voice, 0xFF);
  EXPECT_EQ(e.value, 0x808);

  i_stat = 0;
  reg(0x1F801DA8, 0xAAAA);  // 0x80A: same unit, flag still set
  EXPECT_EQ(i_stat, 0u);
  reg(kSpuCnt, kOn);  // acknowledge
  EXPECT_EQ(reg(0x1F801DAE) & 0x40, 0);
  reg(kSpuCnt, kOn | kIrqOn);  // re-enabling checks the transfer address (0x80C)
  EXPECT_EQ(i_stat, 1u << 9);
}

TEST_F(SpuRegisters, FifoAndDmaTransfersAndTheirEdges) {
  uint8_t* ram = spu_get_ram_ptr();
  reg(0x1F801DA6, 0x100);
  reg(0x1F801DA8, 0x1234);
  reg(0x1F801DA8, 0x5678);
  spu_dma_write(0xCAFEBABEu);
  const uint8_t want[] = {0x34, 0x12, 0x78, 0x56, 0xBE, 0xBA, 0xFE, 0xCA};
  EXPECT_EQ(std::memcmp(ram + 0x800, want, sizeof want), 0);
  reg(0x1F801DA6, 0x100);
  EXPECT_EQ(spu_dma_read(), 0x56781234u);
  EXPECT_EQ(spu_dma_read(), 0xCAFEBABEu);
  EXPECT_EQ(spu_dma_ready(), 1);

  // The last 8-byte unit: three FIFO halfwords leave the address at 0x7FFFE,
  // where a word does not fit; it is skipped but the address still moves.
  reg(0x1F801DA6, 0xFFFF);
  for (int i = 0; i < 3; ++i) reg(0x1F801DA8, 0x1111);
  ram[0x7FFFE] = ram[0x7FFFF] = 0x77;
  EXPECT_EQ(spu_dma_read(), 0u);
  spu_dma_write(0x01020304u);  // now at 0x2
  EXPECT_EQ(ram[0x7FFFE], 0x77);
  EXPECT_EQ(ram[0x2], 0x04);
  EXPECT_EQ(ram[0x5], 0x01);
  // A FIFO write at 0x7FFFE fits and wraps the address to 0.
  reg(0x1F801DA6, 0xFFFF);
  for (int i = 0; i < 4; ++i) reg(0x1F801DA8, 0x2222);
  reg(0x1F801DA8, 0x9999);
  EXPECT_EQ(ram16(0x7FFFE), 0x2222);
  EXPECT_EQ(ram16(0x0), int16_t(0x9999));

  // DMA words reaching the IRQ unit fire while bit 6 is set.
  reg(0x1F801DA4, 0x200);
  reg(0x1F801DA6, 0x1FF);
  reg(kSpuCnt, kOn | kIrqOn);
  spu_dma_write(0);
  EXPECT_EQ(i_stat, 0u);
  spu_dma_write(0);
  EXPECT_EQ(i_stat, 0u);
  spu_dma_write(0);  // 0x1000
  EXPECT_EQ(i_stat, 1u << 9);
}

TEST_F(SpuRegisters, RamCopiesAndPeeks) {
  std::vector<uint8_t> image(SPU_RAM_BYTES);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
  EXPECT_EQ(spu_ram_copy_in(image.data(), SPU_RAM_BYTES - 1), 0);
  EXPECT_EQ(spu_get_ram_ptr()[1], 0) << "a short image changes nothing";
  EXPECT_EQ(spu_ram_copy_in(image.data(), SPU_RAM_BYTES), 1);
  EXPECT_EQ(spu_get_ram_bytes(), SPU_RAM_BYTES);

  std::vector<uint8_t> out(SPU_RAM_BYTES + 16, 0xEE);
  EXPECT_EQ(spu_ram_copy_out(out.data(), uint32_t(out.size())), SPU_RAM_BYTES);
  EXPECT_EQ(std::memcmp(out.data(), image.data(), SPU_RAM_BYTES), 0);
  EXPECT_EQ(out[SPU_RAM_BYTES], 0xEE);

  uint8_t peek[8] = {};
  struct Case {
    uint32_t address, len, copied;
  } cases[] = {{0x100, 8, 8}, {0x7FFFE, 8, 2}, {0x80000, 8, 0}, {0xFFFFFFF0, 8, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(spu_ram_peek(c.address, peek, c.len), c.copied) << std::hex << c.address;
    if (c.copied) {
      EXPECT_EQ(peek[0], image[c.address]);
    }
  }
  EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
  EXPECT_EQ(spu_get_ram(), spu_get_ram_ptr());
}

// Every entry point calls the pump before it takes the lock; the pump
// renders, which takes the lock itself, so calling it under the lock would
// never return.
int g_pumped = 0;
void pump() {
  int16_t frame[2];
  spu_render(frame, 1);
  ++g_pumped;
}

TEST_F(SpuRegisters, EntryPointsSynchroniseBeforeLocking) {
  spu_set_sync_callback(pump);
  g_pumped = 0;
  int16_t cd[4] = {1, 2, 3, 4};
  spu_read(kSpuCnt);
  spu_write(kSpuCnt, kOn, 2);
  spu_dma_write(0);
  spu_dma_read();
  spu_cd_audio_push(cd, 2);
  EXPECT_EQ(g_pumped, 5);
  SpuDebugInfo d{};
  ASSERT_EQ(spu_debug_info(&d), 1);
  EXPECT_EQ(d.frames_rendered, 5u);
  spu_set_sync_callback(nullptr);
  spu_read(kSpuCnt);
  EXPECT_EQ(g_pumped, 5);
}

}  // namespace
}  // namespace spu_test
