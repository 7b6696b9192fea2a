// The DMA, MDEC, GPU transfer and GP1 trace commands over loopback: the
// controller driven through its registers (a DICR write and an
// ordering-table clear on channel 6), uploads and a read sent through GP0,
// and the GP1 ring, which nothing fills, filled by hand.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/protocol/reply.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "host/runtime/mod_settings.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_history.h"
#include "mdec_encoder.h"
#include "support/json_check.h"

namespace {

using debug_fixture::seqs_of;
using debug_fixture::serve;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugDma : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    dma_init();
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugDma, StateAndTraceOfAnOrderingTableClear) {
  // Channel 6 leaves the GPU's ordering-table walks as other cases left them.
  DmaGpuOtStats ot{};
  dma_debug_get_gpu_ot_stats(&ot);
  dma_write(0x1F8010F0, 0x0FEDCBA9);  // every channel enabled
  dma_write(0x1F8010F4, 0x00C00000);  // channel 6 interrupt enabled, master on
  dma_write(0x1F8010E0, 0x100);       // channel 6: MADR, BCR, then start
  dma_write(0x1F8010E4, 2);
  dma_write(0x1F8010E8, 0x11000002);
  dma_advance(100);

  const std::string state = ask(R"({"cmd":"dma_state","id":1})");
  EXPECT_TRUE(has(state, "\"dpcr\":\"0x0FEDCBA9\",")) << state;
  EXPECT_TRUE(has(state, "{\"ch\":6,\"madr\":\"0x00000100\",\"bcr\":\"0x00000002\",")) << state;
  EXPECT_TRUE(has(state, "],\"gpu_ot\":{\"starts\":" + std::to_string(ot.lists_started) + ",")) << state;
  EXPECT_TRUE(has(state, "\"gpu_ot_cancels\":[]}")) << state;

  // The DICR write, the start and the completion; count 0 is raised to 1.
  const std::string all = ask(R"({"cmd":"dma_trace_dump","id":2})");
  EXPECT_EQ(seqs_of(all), (std::vector<uint64_t>{0, 1, 2})) << all;
  EXPECT_TRUE(has(all, "{\"seq\":0,\"frame\":0,\"kind\":\"write\",")) << all;
  EXPECT_TRUE(has(all, "\"kind\":\"start\",\"ch\":6,\"words\":2,\"madr\":\"0x00000100\"")) << all;
  const std::string one = ask(R"({"cmd":"dma_trace_dump","id":3,"count":0})");
  EXPECT_EQ(seqs_of(one), std::vector<uint64_t>{2});
  EXPECT_TRUE(has(one, "\"kind\":\"complete\"")) << one;
  EXPECT_TRUE(has(one, "],\"emitted\":1}")) << one;
  EXPECT_EQ(serve(R"({"cmd":"dma_trace_clear","id":4})").text, "{\"id\":4,\"ok\":true}\n");
  EXPECT_TRUE(has(ask(R"({"cmd":"dma_trace_dump","id":5})"), "\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}"));
  EXPECT_TRUE(has(ask(R"({"cmd":"dma_cdrom_history","id":6,"newest":1,"count":10})"),
                  "\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}"));
}

TEST_F(DebugDma, Gp1DumpOrdersFiltersAndStaysEmptyUntilFilled) {
  EXPECT_TRUE(has(ask(R"({"cmd":"gp1_dump","id":1})"), "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}"));
  DebugRings& rings = debug_rings();
  ASSERT_TRUE(rings.gp1.present());
  for (uint32_t i = 0; i < 4; ++i) {
    Gp1Record* r = debug_ring_append(rings.gp1);
    r->val = 0x08000000 + i;
    r->frame = 10 + i;
  }
  struct Case {
    const char* request;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {R"({"cmd":"gp1_dump","id":2})", {0, 1, 2, 3}},
      {R"({"cmd":"gp1_dump","id":3,"newest":1,"count":2})", {3, 2}},
      {R"({"cmd":"gp1_dump","id":4,"frame_lo":11,"frame_hi":12})", {1, 2}},
      // The largest count keeps to what one reply carries.
      {R"({"cmd":"gp1_dump","id":5,"count":524288})", {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const std::string r = ask(c.request);
    EXPECT_TRUE(has(r, "\"total\":4,\"available\":4,")) << r;
    EXPECT_EQ(seqs_of(r), c.seqs) << c.request << "\n" << r;
  }
  EXPECT_TRUE(has(ask(R"({"cmd":"gp1_dump","id":6,"count":1})"), "\"val\":\"0x08000000\",")) << "";
}

TEST_F(DebugDma, MdecStateAndAnEmptyEventTrace) {
  mdec_debug_clear();
  const std::string state = ask(R"({"cmd":"mdec_state","id":1})");
  EXPECT_TRUE(has(state, "{\"id\":1,\"ok\":true,\"command\":\"0x")) << state;
  EXPECT_TRUE(has(state, "\"trace_total\":0}")) << state;
  EXPECT_TRUE(has(ask(R"({"cmd":"mdec_trace","id":2})"),
                  "\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"));
  EXPECT_TRUE(has(ask(R"({"cmd":"mdec_trace","id":3,"seq_lo":9,"seq_hi":4})"), "\"entries\":[],\"emitted\":0}"));
  EXPECT_EQ(serve(R"({"cmd":"mdec_trace_clear","id":4})").text, "{\"id\":4,\"ok\":true}\n");
}

// 10,000 events fed through the device's recording entry point: the ring
// holds the newest 4,096, so a window from 0 starts at 5,904.
TEST_F(DebugDma, MdecTraceKeepsTheNewestEventsOfALongRun) {
  mdec_debug_clear();
  for (uint32_t i = 0; i < 10000; ++i) {
    const uint32_t values[8] = {i, 0x30000000u | i, 1, 2, 3, 4, 5, 6};
    mdec_debug_record_event(1 + i % 12, values);
  }
  const std::string from_zero = ask(R"({"cmd":"mdec_trace","id":1,"seq_lo":0,"count":3})");
  EXPECT_TRUE(has(from_zero, "\"total\":10000,\"oldest\":5904,\"seq_lo\":5904,\"seq_hi\":10000,")) << from_zero;
  EXPECT_EQ(seqs_of(from_zero), (std::vector<uint64_t>{5904, 5905, 5906})) << from_zero;
  // 5,904 % 12 + 1 = 1: a reset with the values in the reply's order.
  EXPECT_TRUE(has(from_zero, "{\"seq\":5904,\"frame\":0,\"kind\":\"reset\",\"value\":\"0x00001710\","
                             "\"command\":\"0x30001710\",\"input_count\":1,\"expected_halfwords\":2,"
                             "\"output_size\":3,\"output_pos\":4,\"macroblocks\":5,\"blocks\":6,"
                             "\"stop_reason\":0,\"underruns\":0}"))
      << from_zero;
  EXPECT_TRUE(has(from_zero, "],\"emitted\":3}")) << from_zero;

  // The default window: the newest 256; a kind past the names is "unknown".
  const std::string recent = ask(R"({"cmd":"mdec_trace","id":2})");
  const std::vector<uint64_t> seqs = seqs_of(recent);
  ASSERT_EQ(seqs.size(), 256u);
  EXPECT_EQ(seqs.front(), 9744u);
  EXPECT_EQ(seqs.back(), 9999u);
  EXPECT_TRUE(has(recent, "{\"seq\":9995,\"frame\":0,\"kind\":\"unknown\",")) << recent.substr(recent.size() - 2000);
  EXPECT_TRUE(has(ask(R"({"cmd":"mdec_trace","id":3,"seq_lo":9000,"seq_hi":8000})"), "\"entries\":[],\"emitted\":0}"));
  // The largest count still lists only what the ring holds.
  EXPECT_EQ(seqs_of(ask(R"({"cmd":"mdec_trace","id":4,"seq_lo":0,"count":99999})")).size(), 4096u);
  mdec_debug_clear();
}

// A 32 x 16 frame of the test encoder's colour bars decoded through the
// MDEC's registers: two macroblocks of six blocks, every output word read.
TEST_F(DebugDma, MdecStateAfterADecodeThroughTheRegisters) {
  constexpr uint32_t kData = 0x1F801820;
  mdec_init();
  const mdec_test::Tables tables = mdec_test::fine_tables();
  std::vector<uint32_t> in = mdec_test::set_quant_command(tables);
  const std::vector<uint32_t> scale = mdec_test::set_scale_command();
  const std::vector<uint32_t> frame = mdec_test::encode_frame(mdec_test::colour_bars(32, 16), 32, 16, 2, tables, 1);
  in.insert(in.end(), scale.begin(), scale.end());
  in.insert(in.end(), frame.begin(), frame.end());
  const uint32_t decodes = mdec_get_decode_count();
  for (uint32_t w : in) mdec_write(kData, w);
  for (int i = 0; i < 32 * 16 * 3 / 4; ++i) mdec_read(kData);

  const std::string state = ask(R"({"cmd":"mdec_state","id":1})");
  char expect[64];
  snprintf(expect, sizeof expect, "{\"id\":1,\"ok\":true,\"command\":\"0x%08X\",", frame[0]);
  EXPECT_TRUE(has(state, expect)) << state;
  EXPECT_TRUE(has(state, "\"output_depth\":2,")) << state;
  EXPECT_TRUE(has(state, "\"decode_macroblocks\":2,\"decode_blocks\":12,")) << state;
  const std::string fmv = ask(R"({"cmd":"fmv_state","id":2})");
  EXPECT_TRUE(has(fmv, "\"mdec_decode_count\":" + std::to_string(decodes + 1) + ",\"mdec_decode_macroblocks\":2,"))
      << fmv;
}

TEST_F(DebugDma, UploadAndReadHistoriesOfTheGpu) {
  gpu_init();
  EXPECT_EQ(serve(R"({"cmd":"c0_history","id":1})").text, "{\"id\":1,\"ok\":true,\"count\":0,\"reads\":[]}\n");
  // 200 uploads of 2 x 1 pixels at x = i: the newest 128 remain.
  for (uint32_t i = 0; i < 200; ++i)
    for (uint32_t word : {0xA0000000u, i, 0x00010002u, 0x11110000u | i}) gpu_write_gp0(word);
  const std::string a0 = ask(R"({"cmd":"a0_history","id":2})");
  EXPECT_TRUE(has(a0, "\"count\":128,\"uploads\":[{\"i\":0,\"x\":72,\"y\":0,\"w\":2,\"h\":1,\"fw0\":\"0x11110048\",")) << a0.substr(0, 300);
  EXPECT_EQ(debug_fixture::count_of(a0, "\"stk\":["), 128u);
  EXPECT_TRUE(has(a0, "{\"i\":127,\"x\":199,")) << a0.substr(a0.size() - 600);
  for (uint32_t word : {0xC0000000u, 0x00000005u, 0x00010002u}) gpu_write_gp0(word);
  gpu_read_gpuread();
  EXPECT_TRUE(has(ask(R"({"cmd":"c0_history","id":3})"), "\"count\":1,\"reads\":[{\"i\":0,\"x\":5,\"y\":0,\"w\":2,\"h\":1,"));
}

// The movie pipeline: the skip settings and the configuration path (escaped),
// the MDEC's decode counter, and nothing started by a movie owner.
TEST_F(DebugDma, FmvStateReportsTheSkipSettingsAndAnIdleMoviePipeline) {
  HostRuntimeSettings& rt = host_runtime_settings();
  const HostRuntimeSettings saved = rt;
  rt.auto_skip_fmv = true;
  rt.fmv_skip_total_table = 0x80123450;
  rt.fmv_skip_movie_id = 0x2A;
  rt.fmv_skip_no_xa_hold = 1;
  const char* saved_path = g_active_config_path;
  g_active_config_path = "games/a\"b\\c.toml";
  const std::string r = ask(R"({"cmd":"fmv_state","id":7})");
  g_active_config_path = saved_path;
  rt = saved;
  EXPECT_TRUE(has(r, "{\"id\":7,\"ok\":true,\"config_path\":\"games/a\\\"b\\\\c.toml\",\"auto_skip_fmv\":1,"
                     "\"fmv_skip_no_xa_hold\":1,\"fmv_skip_total_table\":\"0x80123450\","
                     "\"fmv_skip_movie_id\":\"0x0000002A\",\"mdec_decode_count\":")) << r;
  EXPECT_TRUE(has(r, "\"movie_owner_start_attempts\":0,")) << r;
  EXPECT_TRUE(has(r, "\"movie_mdec_surface_rect\":[0,0,0,0],")) << r;
  EXPECT_TRUE(has(r, "\"movie_publisher_complete_available\":false,")) << r;
  EXPECT_TRUE(has(r, "\"source_frame_blocked\":false,")) << r;
  EXPECT_TRUE(has(r, ",\"pad1\":\"0x")) << r;
  // The keys' order: the configuration first, the pad last.
  const char* const order[] = {"config_path", "mdec_dma_out_words", "movie_owner_expected_callback",
                               "movie_boundary_results", "movie_publisher_cancelled_frames", "source_frame_edges",
                               "xa_stream_active", "cd_dataready_fires", "cd_irq_delivered", "pad1"};
  size_t at = 0;
  for (const char* key : order) {
    const size_t found = r.find(std::string("\"") + key + "\":");
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, at) << key;
    at = found;
  }
}

// A process whose server never started has no GP1 ring: the dump says so.
// The command runs in a process of its own, so no earlier case can have
// made the rings.
TEST(DebugGp1Uninitialised, TheDumpSaysTheTraceIsNotInitialized) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto body = [] {
    debug_reply_begin();
    debug_cmd_gp1_dump(1, "{}");
    debug_reply_end();
    const std::string reply = debug_reply().data ? debug_reply().data : "";
    const bool ok = reply == debug_fixture::error(1, "gp1 trace not initialized");
    if (!ok) fprintf(stderr, "reply: %s", reply.c_str());
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
