// Shared set-up of the DMA tests: fresh guest memory (2 MiB of zeroed RAM),
// clock, GPU, MDEC, SPU and DMA for each test, register access through the
// memory bus as guest stores make it, and recording stand-ins for the
// neighbours a test scripts (the program wraps them at link time): the
// interrupt raise, the CD-ROM's DMA port, overlay capture, the render
// transaction snapshot and RAM provenance.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <deque>
#include <vector>

#include "game/native_render/guest_render.h"
#include "runtime/devices/dma/dma.h"

namespace dma_test {

constexpr uint32_t kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
constexpr uint32_t kAllEnabled = 0x0FEDCBA9;  // DPCR with every channel enabled
inline uint32_t madr(int n) { return 0x1F801080 + 16 * n; }
inline uint32_t bcr(int n) { return 0x1F801084 + 16 * n; }
inline uint32_t chcr(int n) { return 0x1F801088 + 16 * n; }

// CHCR values.
constexpr uint32_t kFromRam = 1u, kStepBack = 2u, kBusy = 1u << 24, kTrigger = 1u << 28;
constexpr uint32_t kBurst = 0u << 9, kBlock = 1u << 9, kList = 2u << 9;

void store(uint32_t address, uint32_t value);  // a guest word store
uint32_t load(uint32_t address);
// MADR, BCR, then CHCR.
void start(int channel, uint32_t madr_value, uint32_t bcr_value, uint32_t chcr_value);
uint32_t ram(uint32_t address);
void set_ram(uint32_t address, uint32_t value);
void set_ram(uint32_t address, const std::vector<uint32_t>& words);

// Interrupt raises of the DMA line, with their detail values.
std::vector<uint32_t>& dma_raises();

// The scripted CD-ROM drive: words it holds for channel 3 (ready while any
// remain), its sector word count and Setloc LBA.
struct Cdrom {
  std::deque<uint32_t> words;
  uint32_t sector_words = 512;
  int32_t setloc_lba = -1;
};
Cdrom& cdrom();
// Overlay capture calls: {address, length} before and after transfers.
struct Capture {
  uint32_t address, length;
};
std::vector<Capture>& capture_before();
std::vector<Capture>& capture_after();

// The render transaction snapshot the DMA and the GPU read; `fail` makes
// the read fail.
struct Transaction {
  GuestRenderTransactionSnapshot snapshot{};
  bool fail = false;
};
Transaction& transaction();

// RAM provenance: events handed out (0 keeps provenance off) and the words
// noted as MDEC output.
struct Provenance {
  uint64_t next_event = 0;
  std::vector<uint32_t> noted;  // addresses
};
Provenance& provenance();

}  // namespace dma_test

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override;
};
