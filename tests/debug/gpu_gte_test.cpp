// The GPU, GTE and texture commands over loopback: gouraud quads and
// display settings sent through GP0 and GP1, GTE executions counted by the
// attribution table, and an ordering table walked by DMA channel 2.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "mods/runtime/hd_texture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/gpu/gpu.h"
#include "support/json_check.h"

namespace {

using debug_fixture::serve;

// Checks the debug server's JSON replies against device state the tests set up themselves. A test
// writes GP0 or GP1 words, DMA registers or attribution records straight to the emulated devices,
// sends a command through serve() or ask(), and compares the reply as text. SetUp rebuilds memory,
// server and GPU before a test, and exact counts such as one GP0 write rest on that. The texture
// and attribution switches lie outside SetUp, so the tests that use them switch them off at the
// end.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugGpuGte : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no request goes to a server that did
  // not start.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    gpu_init();
  }
  // Uses EXPECT because the ASSERT macros cannot stand in a function that returns a value; after
  // bad JSON the caller's own comparisons still run.
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  // A gouraud quad with its corner at (x, y), 8 pixels a side.
  static void draw_shaded_quad(uint32_t x, uint32_t y) {
    // Colour and position words alternate, and the top byte of the first colour word is the
    // command, 0x38. A position holds y in the high half: (10, 20) gives 0x0014000A. The corners
    // run top left, top right, bottom left, bottom right.
    const uint32_t words[] = {0x38000010u, y << 16 | x,       0x00002000u, y << 16 | (x + 8),
                              0x00300000u, (y + 8) << 16 | x, 0x00404040u, (y + 8) << 16 | (x + 8)};
    for (uint32_t w : words) gpu_write_gp0(w);
  }
};

TEST_F(DebugGpuGte, QuadCaptureAndCommandCounters) {
  EXPECT_EQ(serve(R"({"cmd":"gpu_opcodes","id":1})").text, "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n");
  EXPECT_EQ(serve(R"({"cmd":"capture_quads","id":2})").text, "{\"id\":2,\"ok\":true}\n");
  EXPECT_EQ(serve(R"({"cmd":"get_quads","id":3})").text, "{\"id\":3,\"ok\":true,\"count\":0,\"quads\":[]}\n");

  gpu_write_gp0(0xE3000000);                     // drawing area from (0, 0)
  gpu_write_gp0(0xE4000000 | 511u << 10 | 1023);  // to (1023, 511)
  // The get_quads above ended the first capture, so recording has to be armed again before
  // drawing.
  serve(R"({"cmd":"capture_quads","id":4})");
  // Forty quads overrun the list, which holds 32.
  for (uint32_t i = 0; i < 40; ++i) draw_shaded_quad(i * 10, 20);
  const std::string quads = ask(R"({"cmd":"get_quads","id":5})");
  // The list starts with the quad at (0, 20), so the earliest quads are kept and the last eight
  // dropped. Colours come back without the command byte: 0x38000010 reads 0x000010.
  EXPECT_TRUE(has(quads, "\"count\":32,\"quads\":[{\"v\":[0,20,8,20,0,28,8,28],"
                         "\"c\":[\"0x000010\",\"0x002000\",\"0x300000\",\"0x404040\"]}"))
      << quads.substr(0, 300);
  EXPECT_EQ(debug_fixture::count_of(quads, "{\"v\":"), 32u);
  // Reading ended the capture: later quads are not recorded, the same list
  // comes back.
  draw_shaded_quad(500, 20);
  // The id is 5 again so that the two replies can be compared whole.
  const std::string again = ask(R"({"cmd":"get_quads","id":5})");
  EXPECT_EQ(again, quads);

  const std::string ops = ask(R"({"cmd":"gpu_opcodes","id":6})");
  // 41 is the forty quads of the loop plus the one drawn after the capture ended: counting does
  // not depend on capturing. Colour and position words are not counted as opcodes.
  EXPECT_EQ(ops, "{\"id\":6,\"ok\":true,\"opcodes\":{\"0x38\":41,\"0xE3\":1,\"0xE4\":1}}\n");
  EXPECT_TRUE(has(ask(R"({"cmd":"gpu_ring_stats","id":7})"),
                  "\"total\":0,\"capacity\":1048576,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}"));
}

TEST_F(DebugGpuGte, GpuStateAgreesWithTheDisplay) {
  gpu_write_gp1(0x05000000 | 8u << 10 | 64);  // display start (64, 8)
  gpu_write_gp1(0x08000000 | 0x10);           // 24-bit colour
  // x sits in the low 11 bits and y above them, so (5, 3) is 0x1805. It is the one GP0 word this
  // test writes, hence gp0_writes and gp0_env of 1 below; the GP1 writes do not count there.
  gpu_write_gp0(0xE5000000 | 3u << 11 | 5);   // drawing offset (5, 3)
  GpuDisplayInfo d{};
  // Width, height and centre offset are taken from the GPU, so the test checks agreement and fixes
  // no sizes of its own.
  gpu_get_display_info(&d);
  const std::string r = ask(R"({"cmd":"gpu_state","id":1})");
  char expect[160];
  snprintf(expect, sizeof expect,
           "{\"id\":1,\"ok\":true,\"display_x\":64,\"display_y\":8,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
           "\"depth\":24,\"depth24\":1,",
           d.width, d.height, d.center_offset);
  EXPECT_TRUE(has(r, expect)) << r;
  snprintf(expect, sizeof expect, "\"gpustat\":\"0x%08X\",\"gp0_writes\":1,", gpu_read_gpustat());
  EXPECT_TRUE(has(r, expect)) << r;
  EXPECT_TRUE(has(r, "\"gp0_env\":1,\"gp0_copy\":0,")) << r;
  // From here on some patterns stop before a value: they prove that the key is there and leave its
  // value open.
  EXPECT_TRUE(has(r, "\"draw_offset\":[5,3],\"vertical_split\":{\"active\":")) << r;
  EXPECT_TRUE(has(r, ",\"ws\":{\"configured\":")) << r;
  EXPECT_TRUE(has(r, "\"queue_highwater\":[")) << r;
  EXPECT_TRUE(has(r, "\"terrain_angle\":{\"calls\":")) << r;
}

TEST_F(DebugGpuGte, HdTexturesSwitchAndTheSoftwareRenderersZeros) {
  // Switched on first, so that the answer to enable 2 shows the setting was kept and not merely
  // off already.
  hd_texture_runtime_set_enabled(1);
  const std::string kept = ask(R"({"cmd":"hd_textures","id":1,"enable":2})");
  EXPECT_TRUE(has(kept, "\"enabled\":1,")) << kept;
  const std::string off = ask(R"({"cmd":"hd_textures","id":2,"enable":0})");
  EXPECT_TRUE(has(off, "\"enabled\":0,")) << off;
  EXPECT_TRUE(has(off, "\"native_resident\":0,\"native_bytes\":0,\"native_failed\":0,\"legacy_resident\":0,"
                       "\"legacy_bytes\":0,\"legacy_failed\":0,\"native_draws\":0,\"recent\":[]}"))
      << off;
  // Puts the switch off directly too, so a failed command above cannot leave it on for later
  // tests.
  hd_texture_runtime_set_enabled(0);
  const std::string mip = serve(R"({"cmd":"mipmap_diag","id":3})").text;
  EXPECT_EQ(mip.rfind("{\"id\":3,\"ok\":true,\"enabled\":", 0), 0u) << mip;
  EXPECT_TRUE(has(mip, ",\"bound_draws\":0}\n")) << mip;
}

// The GTE rings record nothing: zero totals and empty lists in every form.
TEST_F(DebugGpuGte, GteRingsAnswerEmpty) {
  // The odd arguments are the point: offset -5 is answered as 0, offset 7 is echoed although
  // nothing is there to skip, and frame -2 counts as missing, just like no frame at all.
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"gte_latch_dump","id":1,"count":9999})",
       "{\"id\":1,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
      {R"({"cmd":"gte_frame_stats","id":2})", "{\"id\":2,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
      {R"({"cmd":"gte_intpl_dump","id":3,"offset":-5,"count":0})",
       "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
      {R"({"cmd":"gte_intpl_dump","id":4,"offset":7})",
       "{\"id\":4,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":7,\"entries\":[]}\n"},
      {R"({"cmd":"gte_ring_dump","id":5,"newest":0,"frame":3})",
       "{\"id\":5,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
      {R"({"cmd":"gpu_frame_dump","id":6,"frame":5})",
       "{\"id\":6,\"ok\":true,\"frame\":5,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
      {R"({"cmd":"gpu_frame_dump","id":7})", "{\"id\":7,\"ok\":false,\"error\":\"missing frame\"}\n"},
      {R"({"cmd":"ot_frame_dump","id":8,"frame":-2})", "{\"id\":8,\"ok\":false,\"error\":\"missing frame\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
}

TEST_F(DebugGpuGte, GteAttributionListsSitesFromAnOffset) {
  gte_attribution_reset();
  // Four executions at three addresses: the repeated 0x80010010 must merge into one site with
  // count 2, giving site_count 3 and total_count 4.
  for (uint32_t pc : {0x80010000u, 0x80010010u, 0x80010010u, 0x80010020u}) {
    const GteAttributionExecution e{pc, 0x80001008, 1, 1, 0x4A180001, 1};
    gte_attribution_record_execute(&e);
  }
  const std::string all = ask(R"({"cmd":"gte_attribution","id":1})");
  // The counts are printed as quoted strings, while site_count and offset are plain numbers.
  EXPECT_TRUE(has(all, "\"total_count\":\"4\",\"inside_producer_count\":\"0\",\"outside_producer_count\":\"4\","))
      << all;
  EXPECT_TRUE(has(all, "\"site_count\":3,\"offset\":0,\"emitted\":3,\"overflow_reason\":0,\"blocked\":false,"))
      << all;
  EXPECT_TRUE(has(all, "\"guest_pc_known\":true,\"guest_pc\":\"0x80010010\",\"caller_known\":true,"
                       "\"caller\":\"0x80001008\",\"command_known\":true,\"command\":\"0x4A180001\",\"count\":\"2\"}"))
      << all;
  // Offset 2 of three sites leaves one, and count 0 must still list it.
  const std::string one = ask(R"({"cmd":"gte_attribution","id":2,"offset":2,"count":0})");
  EXPECT_TRUE(has(one, "\"offset\":2,\"emitted\":1,")) << one;
  EXPECT_EQ(debug_fixture::count_of(one, "\"inside_producer\":"), 1u);
  // An offset past the end is held to the number of sites, so 50 comes back as 3 with an empty
  // list.
  const std::string beyond = ask(R"({"cmd":"gte_attribution","id":3,"offset":50})");
  EXPECT_TRUE(has(beyond, "\"site_count\":3,\"offset\":3,\"emitted\":0,")) << beyond;
  EXPECT_TRUE(has(beyond, "\"sites\":[]}")) << beyond;
  gte_attribution_set_enabled(0);
}

TEST_F(DebugGpuGte, OrderingTableWalkOfOneFrame) {
  dma_init();
  dma_debug_clear_ot_trace();
  // Three nodes: 0x3000 -> 0x3008 -> 0x3014 (two packet words) -> end.
  const uint32_t table[] = {0x00003008, 0, 0x02003014, 7, 8, 0x00FFFFFF};
  memcpy(memory_get_ram_ptr() + 0x3000, table, sizeof table);
  // Sets the enable bit of the DMA channels in the control register; channel 2 needs it for the
  // transfer to run.
  dma_write(0x1F8010F0, 0x0FEDCBA9);
  dma_write(0x1F8010A0, 0x3000);
  dma_write(0x1F8010A4, 0);
  // Written last because bit 24 starts the transfer, which needs the start address in place. 0x400
  // selects linked-list mode and bit 0 the direction from RAM to the GPU.
  dma_write(0x1F8010A8, 0x01000401);
  dma_advance(100);
  DmaOtListRecord list{};
  // An ASSERT, since the requests below are built from this record's frame number.
  ASSERT_TRUE(dma_debug_get_ot_list(0, &list));
  const std::string frame = std::to_string(list.frame);

  const std::string r = ask(R"({"cmd":"ot_frame_dump","id":1,"frame":)" + frame + "}");
  EXPECT_TRUE(has(r, "\"list_total\":1,\"node_total\":3,\"lists\":[{\"seq\":0,\"frame\":" + frame +
                         ",\"start\":\"0x00003000\",\"node_start_seq\":0,\"node_count\":3,\"actual_words\":5,"))
      << r;
  EXPECT_TRUE(has(r, "\"mode\":0,\"status\":\"valid\",\"nodes\":[")) << r;
  // Only the newest node is held: it is listed, the older two make the walk
  // incomplete.
  EXPECT_TRUE(has(r, "\"nodes\":[{\"seq\":2,\"list_seq\":0,\"frame\":" + frame +
                         ",\"addr\":\"0x00003014\",\"next\":\"0x00FFFFFF\",\"packet_words\":0,\"ordinal\":3}]}"))
      << r;
  EXPECT_TRUE(has(r, "],\"emitted_lists\":1,\"emitted_nodes\":1,\"complete\":false,\"truncated\":false}")) << r;
  // list_count 1 with its one list written: truncated.
  EXPECT_TRUE(has(ask(R"({"cmd":"ot_frame_dump","id":2,"list_count":1,"frame":)" + frame + "}"),
                  "\"emitted_lists\":1,\"emitted_nodes\":1,\"complete\":false,\"truncated\":true}"));
  // A frame without lists is an empty answer that counts as complete, not an error.
  EXPECT_TRUE(has(ask(R"({"cmd":"ot_frame_dump","id":4,"frame":)" + std::to_string(list.frame + 1) + "}"),
                  "\"lists\":[],\"emitted_lists\":0,\"emitted_nodes\":0,\"complete\":true,\"truncated\":false}"));
}

}  // namespace
