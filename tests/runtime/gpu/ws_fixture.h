// Shared set-up of the widescreen tests: fresh guest memory (zeroed RAM) for
// the words the layer reads, a 320 x 240 15-bit display drawing into the
// whole of VRAM, the widescreen layer at its start-up values, the recording
// backend, and host frame 100 (so that frame markers of kNever are long
// past). TearDown puts the layer back for the other GPU tests.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gpu_fixture.h"

namespace ws_test {

void set_ram(uint32_t address, std::initializer_list<uint32_t> words);
void set_ram(uint32_t address, const std::vector<uint32_t>& words);
// Sends a packet to GP0 as DMA would from guest address `address` (its
// first word), and stores it there as well.
void submit(uint32_t address, const std::vector<uint32_t>& words);
// An ordering table in guest RAM: node i at base + its offset, its header
// (size << 24 | next) followed by its packets' words; the last node ends the
// list. Returns the first node's address; packet(i, j) is the address of
// node i's packet j.
struct OtNode {
  std::vector<std::vector<uint32_t>> packets;
};
struct OrderingTable {
  uint32_t start;
  std::vector<std::vector<uint32_t>> packet_addresses;
  uint32_t packet(size_t node, size_t index) const { return packet_addresses[node][index]; }
};
OrderingTable build_list(uint32_t base, const std::vector<OtNode>& nodes);
// The pre-pass, then every node as the DMA walk delivers it: the header and
// node checks, then its words to GP0.
void walk_list(uint32_t start);
// The drawing calls logged since the last clear.
std::string draws();
// 16:9 squeezed (mode 1) with the frame treated (full 2D opens the gate).
void squeezed_16_9();
// 16:9 native-wide (mode 2), frame treated.
void native_wide_16_9();

}  // namespace ws_test

class WsTest : public RecordingGpuTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};
