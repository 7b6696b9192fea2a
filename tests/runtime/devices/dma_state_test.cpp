// Savestate section 12: a round trip of a controller with every kind of
// transfer in flight, the refusal of corrupt sections (the running state
// stays as it was), and channel 1's provenance captured again after a load.
#include <cstring>
#include <vector>

#include "dma_fixture.h"
#include "mdec_encoder.h"
#include "runtime/devices/mdec/mdec.h"

namespace {

using namespace dma_test;

constexpr uint32_t kMdecData = 0x1F801820;

std::vector<uint8_t> section() {
  std::vector<uint8_t> s(dma_snapshot_bytes());
  dma_snapshot_write(s.data());
  return s;
}

void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
}

// MDEC out, CD-ROM and a linked list in the middle of their transfers, an
// SPU completion pending and a DICR flag set.
void busy_controller() {
  for (uint32_t w : mdec_test::encode_frame(mdec_test::colour_bars(16, 16), 16, 16, 3, mdec_test::fine_tables(), 1))
    mdec_write(kMdecData, w);
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00FF0000);
  start(6, 0x100, 1, kBusy);  // flag 6
  start(1, 0x3000, 0x00010020, kBusy | kBlock);
  cdrom().words = {1, 2, 3};
  start(3, 0x6000, 8, kBusy);
  for (uint32_t i = 0; i < 20; ++i)  // 20 nodes of 3 words: 80 cycles
    set_ram(0x7000 + 16 * i, 3u << 24 | (i == 19 ? DMA_LIST_END : 0x7000 + 16 * (i + 1)));
  start(2, 0x7000, 0, kBusy | kList | kFromRam);
  start(4, 0x4000, 0x10, kBusy | kFromRam);
  dma_advance(30);
}

TEST_F(DmaTest, SnapshotRoundTrip) {
  busy_controller();
  const std::vector<uint8_t> saved = section();
  ASSERT_EQ(saved.size(), 253u);
  DmaDebugState before;
  dma_debug_get_state(&before);

  dma_init();
  EXPECT_NE(section(), saved);
  ASSERT_EQ(dma_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  EXPECT_EQ(section(), saved);
  DmaDebugState after;
  dma_debug_get_state(&after);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);

  // The loaded transfers carry on: the walk ends the list, MDEC out and the
  // SPU complete, the CD-ROM waits for data.
  dma_advance(800);
  EXPECT_EQ(load(madr(2)), DMA_LIST_END);
  EXPECT_FALSE(load(chcr(4)) & kBusy);
  EXPECT_EQ(load(kDicr) & 0x7F000000, 0x56000000u);  // channels 1, 2, 4 and 6

  // Bits a stored DICR never holds are dropped.
  std::vector<uint8_t> odd = saved;
  put32(odd, 88, 0xFFFFFFFF);
  ASSERT_EQ(dma_snapshot_read(odd.data(), uint32_t(odd.size())), 1);
  EXPECT_EQ(section()[88] | section()[89] << 8 | section()[90] << 16 | uint32_t(section()[91]) << 24, 0x7FFF807Fu);
}

TEST_F(DmaTest, CorruptSectionsAreRefusedAndChangeNothing) {
  busy_controller();
  const std::vector<uint8_t> good = section();
  struct Case {
    const char* name;
    size_t at;
    int width;  // 1 or 4
    uint32_t value;
  } cases[] = {
      {"MDEC-in stream with more words remaining than in total", 98, 4, 1},
      {"MDEC-out stream longer than RAM", 112, 4, 0x80001},
      {"CD-ROM stream starting past RAM", 142, 4, 0x200000},
      {"CD-ROM stream starting between words", 142, 4, 0x6002},
      {"stream flag of 2", 110, 1, 2},
      {"walk index past its node", 166, 4, 5},
      {"walk node of more than 255 words", 162, 4, 0x100},
      {"walk phase 4", 147, 1, 4},
      {"walk flag of 2", 148, 1, 2},
      {"timer flag of 2", 190 + 9 * 5, 1, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.width == 1) bad[c.at] = uint8_t(c.value);
    else put32(bad, c.at, c.value);
    if (c.at == 166) put32(bad, 162, 4);  // node of 4 words, index 5
    EXPECT_EQ(dma_snapshot_read(bad.data(), uint32_t(bad.size())), 0) << c.name;
    EXPECT_EQ(section(), good) << c.name;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(dma_snapshot_read(longer.data(), 254), 0);
  EXPECT_EQ(dma_snapshot_read(good.data(), 252), 0);
  EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
  EXPECT_EQ(section(), good);
  dma_snapshot_write(nullptr);  // writes nothing, and does not fail
}

TEST_F(DmaTest, MdecOutProvenanceIsCapturedAgainAfterALoad) {
  provenance().next_event = 100;
  for (uint32_t w : mdec_test::encode_frame(mdec_test::colour_bars(16, 16), 16, 16, 3, mdec_test::fine_tables(), 1))
    mdec_write(kMdecData, w);
  store(kDpcr, kAllEnabled);
  start(1, 0x3000, 0x00010020, kBusy | kBlock);
  dma_advance(14 * 3);
  EXPECT_EQ(provenance().noted, (std::vector<uint32_t>{0x3000, 0x3004, 0x3008}));
  const std::vector<uint8_t> saved = section();
  ASSERT_EQ(dma_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  provenance().noted.clear();
  dma_advance(14);
  EXPECT_EQ(provenance().noted, (std::vector<uint32_t>{0x3000, 0x3004, 0x3008, 0x300C}));
  EXPECT_EQ(provenance().next_event, 102u);  // one event at the start, one after the load
}

}  // namespace
