// ReadN and DMA channel 3 end to end, as guest code drives them: register
// stores through the memory bus, the guest clock advanced in the batches
// generated code commits (the device service runs every device), and the
// sectors checked in RAM byte for byte against the image read apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/image/iso_access.h"
#include "runtime/gpu/gpu.h"
#include "zero_bios.h"

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0, kMadr3 = 0x1F8010B0, kBcr3 = 0x1F8010B4, kChcr3 = 0x1F8010B8;
constexpr uint32_t kAllEnabled = 0x0FEDCBA9;
constexpr uint32_t kStartToRam = 0x11000000;  // busy and trigger; direction 0, sync mode 0

std::string disc(const char* name) { return std::string(CDROM_DISC_DIR) + "/" + name; }

class CdromDma : public ::testing::Test {
 protected:
  void boot(const char* image) {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    i_stat = 0;
    i_mask = 0;
    gpu_init();
    spu_init();
    dma_init();
    cdrom_init(disc(image).c_str());
    psx_write_word(kDpcr, kAllEnabled);
  }
  void reg(uint8_t index, uint32_t address, uint8_t value) {
    psx_write_byte(0x1F801800, index);
    psx_write_byte(address, value);
  }
  void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    for (uint8_t p : params) reg(0, 0x1F801802, p);
    reg(0, 0x1F801801, cmd);
  }
  // Runs guest time until interrupt 2; acknowledges it and returns its type.
  uint8_t wait_and_ack() {
    for (uint64_t end = psx_get_cycle_count() + 4000000; !(i_stat & 4) && psx_get_cycle_count() < end;)
      psx_advance_cycles_slow(64);
    if (!(i_stat & 4)) return 0;
    psx_write_byte(0x1F801800, 1);
    uint8_t type = uint8_t(psx_read_byte(0x1F801803) & 7);
    reg(1, 0x1F801803, 0x1F);
    i_stat &= ~4u;
    return type;
  }
  bool dma_busy() { return psx_read_word(kChcr3) & (1u << 24); }
};

TEST_F(CdromDma, ReadNCopiesSectorsIntoRam) {
  struct Case {
    const char* image;
    uint8_t mode;
    uint32_t bcr;     // 0: the drive's sector word count
    uint32_t bytes;   // copied per sector
    int user_at;      // where the user data begins in the copy
  } cases[] = {
      {"data.cue", 0x80, 0, 2048, 0},
      {"data.cue", 0xA0, 0, 2340, 12},
      {"data_mode1.cue", 0xA0, 0, 2340, -1},
      {"data.iso", 0x80, 0, 2048, 0},
      {"data.iso", 0xA0, 0, 2060, 12},
      {"data.cue", 0x80, 0x00010200, 2048, 0},  // 512 words in one block, as the BIOS asks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image << " mode " << int(c.mode) << " BCR " << c.bcr);
    boot(c.image);
    IsoReader* image = iso_open(disc(c.image).c_str());
    ASSERT_NE(image, nullptr);
    command(0x0E, {c.mode});
    ASSERT_EQ(wait_and_ack(), 3);
    command(0x02, {0x00, 0x02, 0x20});  // LBA 20
    ASSERT_EQ(wait_and_ack(), 3);
    command(0x06);
    ASSERT_EQ(wait_and_ack(), 3);
    for (uint32_t lba = 20; lba < 23; ++lba) {
      ASSERT_EQ(wait_and_ack(), 1) << lba;
      reg(0, 0x1F801803, 0x80);
      uint32_t dest = 0x10000 + (lba - 20) * 0x1000;
      psx_write_word(kMadr3, dest);
      psx_write_word(kBcr3, c.bcr);
      psx_write_word(kChcr3, kStartToRam);
      for (int i = 0; i < 100000 && dma_busy(); ++i) psx_advance_cycles_slow(64);
      ASSERT_FALSE(dma_busy());
      reg(0, 0x1F801803, 0x00);

      std::vector<uint8_t> want;
      uint8_t raw[2352], user[2048];
      if (iso_read_raw_sector(image, lba, raw, sizeof raw)) {
        if (c.bytes == 2340) want.assign(raw + 12, raw + 2352);
        else want.assign(raw + 24, raw + 24 + 2048);
      } else {
        ASSERT_EQ(iso_read_sector(image, lba, user, sizeof user), 1);
        if (c.bytes == 2060) {
          const uint8_t header[12] = {0x00, 0x02, uint8_t(0x20 + (lba - 20)), 0x02};
          want.assign(header, header + 12);
        }
        want.insert(want.end(), user, user + 2048);
      }
      const uint8_t* ram = memory_get_ram_ptr() + dest;
      ASSERT_EQ(std::vector<uint8_t>(ram, ram + c.bytes), want) << "LBA " << lba;
      uint32_t padded = (c.bytes + 3) & ~3u;
      for (uint32_t i = c.bytes; i < padded + 4; ++i) EXPECT_EQ(ram[i], 0) << "past the sector, byte " << i;
      if (c.user_at >= 0) {
        uint32_t tag;
        std::memcpy(&tag, ram + c.user_at, 4);
        EXPECT_EQ(tag, lba);
      }
    }
    iso_close(image);
  }
}

// A sector moved into plain RAM and one moved across the watched word (every
// store there must reach the watched-word ring, so the words go one by one)
// land the same bytes and count the same stores.
TEST_F(CdromDma, SectorRunsIntoPlainAndWatchedRamAgree) {
  struct Case {
    uint8_t mode;
    uint32_t dest;
    uint64_t watched;  // watched-word ring entries the transfer adds
  } cases[] = {
      {0x80, 0x10000, 0},
      {0x80, 0x79C00, 1},
      {0xA0, 0x20000, 0},
      {0xA0, 0x79B00, 1},
  };
  std::vector<uint8_t> first[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " to " << std::hex << c.dest);
    boot("data.cue");
    command(0x0E, {c.mode});
    ASSERT_EQ(wait_and_ack(), 3);
    command(0x02, {0x00, 0x02, 0x20});
    ASSERT_EQ(wait_and_ack(), 3);
    command(0x06);
    ASSERT_EQ(wait_and_ack(), 3);
    ASSERT_EQ(wait_and_ack(), 1);
    reg(0, 0x1F801803, 0x80);
    const uint32_t words = cdrom_dma_sector_word_count();
    uint64_t watched0 = 0;
    memory_get_watched_word_ring(&watched0);
    const uint64_t stores0 = g_guest_store_count, ram_stores0 = g_psx_ram_store_count;
    psx_write_word(kMadr3, c.dest);
    psx_write_word(kBcr3, 0);
    psx_write_word(kChcr3, kStartToRam);
    const uint64_t setup_stores = g_guest_store_count - stores0;  // the three register stores
    for (int i = 0; i < 100000 && dma_busy(); ++i) psx_advance_cycles_slow(64);
    ASSERT_FALSE(dma_busy());
    EXPECT_EQ(g_psx_ram_store_count - ram_stores0, words);
    EXPECT_EQ(g_guest_store_count - stores0 - setup_stores, words);
    uint64_t watched1 = 0;
    memory_get_watched_word_ring(&watched1);
    EXPECT_EQ(watched1 - watched0, c.watched);
    EXPECT_EQ(psx_read_word(kMadr3), c.dest + 4 * words);
    const uint8_t* ram = memory_get_ram_ptr() + c.dest;
    std::vector<uint8_t>& want = first[c.mode == 0xA0];
    if (want.empty()) want.assign(ram, ram + 4 * words);
    else EXPECT_EQ(std::vector<uint8_t>(ram, ram + 4 * words), want);
  }
}

}  // namespace
