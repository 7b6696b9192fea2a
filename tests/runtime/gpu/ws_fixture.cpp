// Shared set-up of the widescreen tests (see ws_fixture.h).
#include "ws_fixture.h"

#include <string.h>

#include "recording_backend.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace ws_test {

// Feeds the widescreen tests through guest RAM and GP0, and brings the layer to a known state
// around each test. submit and build_list store their words through set_ram, and walk_list reads
// them back as it plays the list.
void set_ram(uint32_t address, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) {
    // The mask drops the segment bits and aligns to a word, so 0x80001000 and 0x00001000 name the
    // same place in the 2 MB of RAM.
    memcpy(g_psx_ram + (address & 0x1FFFFC), &w, 4);
    address += 4;
  }
}

void set_ram(uint32_t address, std::initializer_list<uint32_t> words) {
  set_ram(address, std::vector<uint32_t>(words));
}

void submit(uint32_t address, const std::vector<uint32_t>& words) {
  set_ram(address, words);
  uint32_t a = address;
  for (uint32_t w : words) {
    const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_LIST, a, a / 4, 0};
    gpu_set_gp0_source(&src);
    gpu_write_gp0(w);
    a += 4;
  }
}

OrderingTable build_list(uint32_t base, const std::vector<OtNode>& nodes) {
  OrderingTable t{base, {}};
  uint32_t at = base;
  for (size_t i = 0; i < nodes.size(); ++i) {
    uint32_t size = 0;
    for (const auto& p : nodes[i].packets) size += uint32_t(p.size());
    // The next node follows the header and its words: two 3-word packets at 0x100000 put it at
    // 0x100000 + 4 + 24 = 0x10001C.
    const uint32_t next = i + 1 < nodes.size() ? (at + 4 + 4 * size) & 0xFFFFFF : 0xFFFFFF;
    set_ram(at, {size << 24 | next});
    uint32_t w = at + 4;
    t.packet_addresses.emplace_back();
    for (const auto& p : nodes[i].packets) {
      t.packet_addresses.back().push_back(w & 0x1FFFFF);
      set_ram(w, p);
      w += 4 * uint32_t(p.size());
    }
    at = w;
  }
  return t;
}

void walk_list(uint32_t start) {
  // Has to come before the walk, because the checks below compare each node with what this call
  // recorded.
  gpu_ws_prepass_linked_list(start);
  uint32_t node = start & 0x1FFFFC;
  // Ends at the 0xFFFFFF link alone, so the list passed in must reach one.
  for (;;) {
    const uint32_t header = psx_read_word(node), size = header >> 24;
    gpu_ws_validate_linked_list_header(node, header);
    gpu_ws_validate_linked_list_node(node, size);
    for (uint32_t i = 0; i < size; ++i) {
      const uint32_t a = node + 4 + 4 * i;
      const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_LIST, a, a / 4, node / 4};
      gpu_set_gp0_source(&src);
      gpu_write_gp0(psx_read_word(a));
    }
    if ((header & 0xFFFFFF) == 0xFFFFFF) return;
    node = header & 0x1FFFFC;
  }
}

std::string draws() {
  std::string out;
  for (const std::string& c : gpu_test::recorder().calls)
    if (c.rfind("draw_", 0) == 0) out += (out.empty() ? "" : " ") + c;
  return out;
}

void squeezed_16_9() {
  gpu_ws_configure(16, 9, 0, 1, 1);
  gpu_ws_set_full_2d(1);
}

void native_wide_16_9() {
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_full_2d(1);
}

}  // namespace ws_test

void WsTest::SetUp() {
  memory_init(zero_bios_path().c_str());
  RecordingGpuTest::SetUp();
  gpu_ws_init();
  gpu_test::gp1(0x08000001);  // 320 x 240, 15-bit
  gpu_test::gp1(0x03000000);  // display on
  gpu_test::feed("gp0 E3000000 E407FFFF");
  // Discards what the set-up commands logged, so a test sees its own calls.
  gpu_test::clear();
  s_frame_count = 100;
}

void WsTest::TearDown() {
  gpu_ws_init();
  RecordingGpuTest::TearDown();
}
