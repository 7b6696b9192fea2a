// The native packet stream and native submission against the scripted
// native render stream (native_stream_double.h) and the recording backend:
// a frame of packets in guest RAM sent by block and by list DMA, the word
// collector's edge cases, the reservation lifecycle, the failure messages
// the GP0 port and the DMA controller stop with, and the render-transaction
// offer of a block to the scripted transaction executor.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../gpu_fixture.h"
#include "../recording_backend.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "dma_frame.h"
#include "native_stream_double.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "runtime/gpu/native/gpu_native_submit.h"

using namespace gpu_test;

namespace {

using namespace dma_frame;

void set_ram(uint32_t address, uint32_t value) { psx_write_word(address, value); }

bool drawing(const std::vector<uint32_t>& p) { return p[0] >= 0x20000000 && p[0] < 0x80000000; }

GpuSemanticDraw marked_draw(const std::vector<uint32_t>& p, uint32_t tag) {
  GpuNativeEnvironment env{};
  GpuSemanticDraw d{};
  if (p[0] >> 29 == 2) gpu_native_line_semantic_from_gp0(p.data(), p.size(), &env, &d);
  else gpu_native_semantic_from_gp0(p.data(), int(p.size()), &env, &d);
  d.native_tag = tag;
  return d;
}

GpuNativePacketIdentity identity(uint32_t address, uint32_t node, uint32_t kind, const std::vector<uint32_t>& p) {
  GpuNativePacketIdentity id{};
  id.address = address;
  id.node_address = node;
  id.kind = kind;
  id.command = uint8_t(p[0] >> 24);
  id.word_count = p.size();
  return id;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("^$.|?*+()[]{}\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

class NativeStream : public RecordingGpuTest {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    stream_double::reset();
    gpu_native_packet_stream_reset();
    g_guest_render_native_stream_on = 0;
  }
  void TearDown() override {
    g_guest_render_native_stream_on = 0;
    gpu_native_packet_stream_reset();
    RecordingGpuTest::TearDown();
  }

  // The frame as one block at kBlockAt; stages a tagged draw per drawing
  // packet when staged is set.
  uint32_t lay_block(bool staged) {
    uint32_t at = kBlockAt;
    for (size_t i = 0; i < kFrame.size(); ++i) {
      const auto& p = kFrame[i];
      if (staged && drawing(p))
        stream_double::stage(identity(at, kBlockAt, GPU_GP0_SOURCE_DMA_BLOCK, p), marked_draw(p, 0x100 + i));
      for (uint32_t w : p) set_ram(at, w), at += 4;
    }
    return (at - kBlockAt) / 4;
  }
  // The frame as a list at kListAt, a node per packet.
  void lay_list(bool staged) {
    uint32_t node = kListAt;
    for (size_t i = 0; i < kFrame.size(); ++i) {
      const auto& p = kFrame[i];
      const uint32_t next = i + 1 == kFrame.size() ? 0xFFFFFF : node + 4 + 4 * uint32_t(p.size());
      set_ram(node, uint32_t(p.size()) << 24 | next);
      if (staged && drawing(p))
        stream_double::stage(identity(node + 4, node, GPU_GP0_SOURCE_DMA_LIST, p), marked_draw(p, 0x100 + i));
      for (size_t k = 0; k < p.size(); ++k) set_ram(node + 4 + 4 * uint32_t(k), p[k]);
      node = next;
    }
  }
  std::vector<uint32_t> drawn_tags() {
    std::vector<uint32_t> tags;
    for (const GpuSemanticDraw& d : recorder().semantic_draws) tags.push_back(d.native_tag);
    return tags;
  }
};

// Each drawing packet reaches the renderer once, as its staged draw with the
// current scene; everything else changes VRAM as the plain road does.
TEST_F(NativeStream, AFrameByBlockAndByListDrawsEachStagedDrawOnce) {
  const std::vector<uint32_t> expected_tags = {0x102, 0x104, 0x106};
  const uint32_t words = lay_block(false);
  run_block(words);
  const uint64_t plain = vram_digest();
  ASSERT_NE(plain, 0u);

  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "block");
    SetUp();
    gpu_native_interpolation_scene_boundary(7);
    if (list) {
      lay_list(true);
      stream_double::script().reserve_answer = 1;  // no reservations: direct matches
    } else {
      lay_block(true);
    }
    g_guest_render_native_stream_on = 1;
    if (list) run_list();
    else run_block(words);
    g_guest_render_native_stream_on = 0;
    EXPECT_EQ(drawn_tags(), expected_tags);
    for (const GpuSemanticDraw& d : recorder().semantic_draws) EXPECT_EQ(d.interpolation_scene, 7u);
    EXPECT_EQ(vram_digest(), plain);
    for (const auto& e : stream_double::script().entries) EXPECT_TRUE(e.consumed);
    GpuNativePacketStreamSnapshot s;
    ASSERT_EQ(gpu_native_packet_stream_snapshot(&s), 1);
    EXPECT_EQ(s.collecting, 0);
    EXPECT_EQ(s.reservation_state, GPU_NATIVE_RESERVATION_IDLE);
    EXPECT_EQ(stream_double::script().draw_sources,
              (std::vector<uint32_t>{0x20 << 1 | 1, 0x2C << 1 | 1, 0x40 << 1 | 1}));
  }
  // The block went through one sealed reservation, consumed in order.
  EXPECT_EQ(stream_double::script().rasterized, 3u);
}

// With the software backend drawing packets are refused and reported so;
// other commands are still performed.
TEST_F(NativeStream, SubmissionByBackendAndStagedKind) {
  GpuSemanticDraw polygon = marked_draw(kFrame[2], 1);
  struct Case {
    const char* name;
    bool software;
    std::vector<uint32_t> packet;
    const GpuSemanticDraw* staged;
    int performed;
    const char* attribution;
  } cases[] = {
      {"software triangle", true, kFrame[2], nullptr, 0, "20/0/1/4000"},
      {"line given a polygon draw", false, kFrame[6], &polygon, 0, "40/0/1/4000"},
      {"line out of reach", false, {0x40FFFFFF, vertex(0, 0), vertex(1024, 0)}, nullptr, 1, "40/0/0/4000"},
      {"wrong word count", false, {0x02000000, 0}, nullptr, 0, "02/0/1/4000"},
      {"software fill", true, {0x020000FF, vertex(0x3F5, 0), vertex(1, 1)}, nullptr, 1, "02/0/0/4000"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.software) use_software();
    const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, 0x4000, 0x1000, 0x1000};
    EXPECT_EQ(gpu_native_submit_gp0_packet(c.packet.data(), c.packet.size(), c.staged, &src), c.performed) << c.name;
    EXPECT_EQ(stream_double::script().attributions, std::vector<std::string>{c.attribution}) << c.name;
    EXPECT_TRUE(recorder().semantic_draws.empty()) << c.name;
  }
  // The last case's fill was rounded to x 0x3F0 and 16 wide.
  EXPECT_EQ(gpu_get_vram_ptr()[0x3F0], 0x001F);
  EXPECT_EQ(gpu_get_vram_ptr()[0x3FF], 0x001F);
  EXPECT_EQ(gpu_get_vram_ptr()[0x3EF], 0);
}

TEST_F(NativeStream, WordCollectorEdges) {
  auto word = [](uint32_t w, uint32_t kind, uint32_t address, uint64_t node) {
    const GpuGp0Source src = {kind, address, address / 4, node};
    return gpu_native_submit_gp0_word(w, &src);
  };
  GpuNativePacketStreamSnapshot s;
  // The end-of-list marker and a list node's own header are skipped.
  EXPECT_EQ(word(0x00FFFFFF, 0, 0xFFFFFFFF, 0), 1);
  EXPECT_EQ(word(0x03005010, GPU_GP0_SOURCE_DMA_LIST, 0x5000, 0x5000 / 4), 1);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.collecting, 0);

  // An upload of 2 x 2 expects its size once the size word is in: 5 words.
  word(0xA0000000, GPU_GP0_SOURCE_DMA_BLOCK, 0x4000, 0);
  word(0, GPU_GP0_SOURCE_DMA_BLOCK, 0x4004, 0);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.expected, 0u);
  word(0x00020002, GPU_GP0_SOURCE_DMA_BLOCK, 0x4008, 0);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.expected, 5u);
  EXPECT_EQ(s.packet_source.guest_address, 0x4000u);
  word(0x7FFF7FFF, GPU_GP0_SOURCE_DMA_BLOCK, 0x400C, 0);
  word(0x7FFF7FFF, GPU_GP0_SOURCE_DMA_BLOCK, 0x4010, 0);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.collecting, 0);
  EXPECT_EQ(gpu_get_vram_ptr()[0], 0x7FFF);

  // An upload longer than the collector's first storage (16 words): every
  // word reaches VRAM, and the snapshot's tail source is the last word's.
  const uint32_t upload_at = 0x6000;
  word(0xA0000000, GPU_GP0_SOURCE_DMA_BLOCK, upload_at, 0);
  word(vertex(0, 8), GPU_GP0_SOURCE_DMA_BLOCK, upload_at + 4, 0);
  word(0x00080008, GPU_GP0_SOURCE_DMA_BLOCK, upload_at + 8, 0);
  for (uint32_t i = 0; i < 32; ++i) {
    if (i == 31) {
      char message[512];
      gpu_native_stream_format_failure(message, sizeof message, "probe", 0, 0);
      EXPECT_NE(strstr(message, "tail_source=0x00006084"), nullptr) << message;
    }
    word((2 * i + 1) << 16 | (2 * i), GPU_GP0_SOURCE_DMA_BLOCK, upload_at + 12 + 4 * i, 0);
  }
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.collecting, 0);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(gpu_get_vram_ptr()[(8 + i / 8) * 1024 + i % 8], i) << i;

  // A polyline's terminator as its third word is a vertex; as the fourth
  // word after it, the end. In native work mode the polyline is drawn from
  // its words, a segment at a time.
  gpu_set_native_work_draw_hook([](const GpuSemanticDraw*) { return 1; });
  const uint32_t poly[] = {0x48FFFFFF, vertex(5, 5), 0x50005000, vertex(10, 10), 0x50005000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(word(poly[i], GPU_GP0_SOURCE_DMA_BLOCK, 0x4100 + 4 * i, 0), 1);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.collected, 4u);
  EXPECT_EQ(word(poly[4], GPU_GP0_SOURCE_DMA_BLOCK, 0x4110, 0), 1);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.collecting, 0);
  EXPECT_EQ(stream_double::script().line_segments, 2u);
  EXPECT_EQ(recorder().semantic_draws.size(), 2u);
}

TEST_F(NativeStream, ReservationLifecycle) {
  GpuNativePacketStreamSnapshot s;
  EXPECT_EQ(gpu_native_preflight_reservation_seal(), 0);  // nothing open
  ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
  EXPECT_EQ(gpu_native_preflight_reservation_begin(), 0);
  const uint64_t first = gpu_native_preflight_reservation_id();
  EXPECT_NE(first, 0u);
  // An empty reservation seals back to idle without an id.
  EXPECT_EQ(gpu_native_preflight_reservation_seal(), 1);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.reservation_state, GPU_NATIVE_RESERVATION_IDLE);
  EXPECT_EQ(gpu_native_preflight_reservation_id(), 0u);

  // A reserved packet seals; the abort releases it with the stream.
  const auto& tri = kFrame[2];
  const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, kBlockAt, kBlockAt / 4, kBlockAt / 4};
  stream_double::stage(identity(kBlockAt, kBlockAt, GPU_GP0_SOURCE_DMA_BLOCK, tri), marked_draw(tri, 1));
  ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
  const uint64_t second = gpu_native_preflight_reservation_id();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(gpu_native_preflight_gp0_packet(tri.data(), 3, &src), 0);  // a triangle has 4 words
  EXPECT_EQ(gpu_native_preflight_gp0_packet(tri.data(), tri.size(), &src), 1);
  EXPECT_EQ(gpu_native_preflight_reservation_seal(), 1);
  gpu_native_packet_stream_snapshot(&s);
  EXPECT_EQ(s.reservation_state, GPU_NATIVE_RESERVATION_SEALED);
  EXPECT_EQ(s.item_count, 1u);
  gpu_native_preflight_reservation_abort();
  EXPECT_EQ(stream_double::script().released, std::vector<uint64_t>{second});

  // The id after all ones is 1: ids skip 0, which means no reservation.
  psx_gpu_native::g_reservation.last_id = UINT64_MAX;
  ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
  EXPECT_EQ(gpu_native_preflight_reservation_id(), 1u);
  gpu_native_preflight_reservation_abort();

  // Reservation answers other than a miss refuse with 20 + the answer; an
  // undecodable packet with 22.
  struct Case {
    int answer;
    std::vector<uint32_t> packet;
    uint8_t status;
  } cases[] = {{3, tri, 23}, {8, tri, 28}, {-1, {0x24000000, 0, 0, 0, 0x01800000, 0, 0}, 22}};
  for (const Case& c : cases) {
    stream_double::script().reserve_answer = c.answer;
    ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
    EXPECT_EQ(gpu_native_preflight_gp0_packet(c.packet.data(), c.packet.size(), &src), 0);
    gpu_native_packet_stream_snapshot(&s);
    EXPECT_EQ(s.last_status, c.status);
    gpu_native_preflight_reservation_abort();
  }
}

// A sealed item meets a packet other than the one preflighted: the GP0 port
// stops with the stream's message, the reserved and actual values in it.
TEST_F(NativeStream, SealedItemMismatchStopsTheRun) {
  const auto& tri = kFrame[2];
  struct Case {
    const char* name;
    uint32_t changed_word;  // index of a word changed after preflight, or 0
    uint32_t arrival_at;
    int status;
  } cases[] = {{"digest", 3, kBlockAt, 3}, {"identity", 0, kBlockAt + 0x40, 2}};
  for (const Case& c : cases) {
    SetUp();
    const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, kBlockAt, kBlockAt / 4, kBlockAt / 4};
    stream_double::stage(identity(kBlockAt, kBlockAt, GPU_GP0_SOURCE_DMA_BLOCK, tri), marked_draw(tri, 1));
    ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
    ASSERT_EQ(gpu_native_preflight_gp0_packet(tri.data(), tri.size(), &src), 1);
    ASSERT_EQ(gpu_native_preflight_reservation_seal(), 1);
    std::vector<uint32_t> arriving = tri;
    if (c.changed_word) arriving[c.changed_word] ^= 1;
    const uint64_t reserved = gpu_native_packet_digest(tri.data(), tri.size());
    const uint64_t actual = gpu_native_packet_digest(arriving.data(), arriving.size());
    char expected[512];
    snprintf(expected, sizeof expected,
             "Native stream submission failed for GP0 command 0x%08X (status 2, pending=0x20/4/4 "
             "packet_source=0x%08X tail_source=0x%08X reservation=2/%d/1/0 stream=1/1/1 visual=1/24301 "
             "reserved=0x00004000/0x00004000/2/0x20/4/0x%016llX actual=0x%08X/0x00004000/2/0x20/4/0x%016llX)",
             c.arrival_at, c.arrival_at, c.arrival_at + 12, c.status, (unsigned long long)reserved, c.arrival_at,
             (unsigned long long)(c.changed_word ? actual : reserved));
    auto arrive = [&] {
      g_guest_render_native_stream_on = 1;
      for (size_t i = 0; i < arriving.size(); ++i) {
        const uint32_t a = c.arrival_at + 4 * uint32_t(i);
        const GpuGp0Source w = {GPU_GP0_SOURCE_DMA_BLOCK, a, a / 4, kBlockAt / 4};
        gpu_set_gp0_source(&w);
        gpu_write_gp0(arriving[i]);
      }
    };
    EXPECT_EXIT(
        {
          arrive();
          _exit(0);
        },
        ::testing::ExitedWithCode(1), escaped(expected))
        << c.name;
  }
}

// The DMA controller's native packet message, every field from the stream,
// and its fixed texts when nothing was formatted.
TEST_F(NativeStream, DmaNativeFailureMessages) {
  const auto& tri = kFrame[2];
  const uint64_t digest = gpu_native_packet_digest(tri.data(), tri.size());
  char render[512];
  snprintf(render, sizeof render,
           "Native packet render at 0x0000400C opcode 0x00 pending=0x20/4/4 source=0x00004000 "
           "reservation=2/4/1/0 reserved=0x00004000/0x00004000/2/0x20/4/0x%016llX "
           "actual=0x00004000/0x00004000/2/0x20/4/0x%016llX",
           (unsigned long long)digest, (unsigned long long)digest);
  struct Case {
    const char* name;
    int reserve_answer, consume_answer;
    bool parser_busy;
    std::string message;
  } cases[] = {
      {"binding", 3, -1, false,
       "Native packet preflight binding at 0x00004000 opcode 0x20 pending=0x00/0/0 source=0xFFFFFFFF "
       "reservation=1/23/0/0 reserved=0x00000000/0x00000000/0/0x00/0/0x0000000000000000 "
       "actual=0x00000000/0x00000000/0/0x00/0/0x0000000000000000"},
      {"render", -1, 8, false, render},
      {"parser busy", -1, -1, true, "Native DMA block preflight rejected an unauthenticated command"},
  };
  for (const Case& c : cases) {
    SetUp();
    use_software();
    uint32_t at = kBlockAt;
    for (uint32_t w : tri) set_ram(at, w), at += 4;
    stream_double::stage(identity(kBlockAt, kBlockAt, GPU_GP0_SOURCE_DMA_BLOCK, tri), marked_draw(tri, 1));
    stream_double::script().reserve_answer = c.reserve_answer;
    stream_double::script().consume_answer = c.consume_answer;
    if (c.parser_busy) gp0({0x02000000});
    EXPECT_EXIT(
        {
          g_guest_render_native_stream_on = 1;
          run_block(uint32_t(tri.size()));
          _exit(0);
        },
        ::testing::ExitedWithCode(1), "fatal halt: " + escaped(c.message))
        << c.name;
  }
}

// The stream writes a consumed draw straight into the record submission
// works on; drawn from there it must come out as it does from a copy of it,
// also for a line whose first segment is out of reach and is dropped.
TEST_F(NativeStream, AStagedDrawInTheSubmissionRecordDrawsAsItsCopy) {
  GpuSemanticDraw line = marked_draw(kFrame[6], 2);
  line.line_count = 2;
  line.lines[1] = line.lines[0];
  line.lines[1].v[1].x = 7 << 16;
  line.lines[0].v[1].x = 2000 << 16;
  const struct Case {
    const char* name;
    std::vector<uint32_t> packet;
    GpuSemanticDraw staged;
  } cases[] = {{"polygon", kFrame[4], marked_draw(kFrame[4], 1)}, {"line", kFrame[6], line}};
  const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, 0x4000, 0x1000, 0x1000};
  for (const Case& c : cases) {
    SetUp();
    const GpuSemanticDraw copy = c.staged;
    ASSERT_EQ(gpu_native_submit_gp0_packet(c.packet.data(), c.packet.size(), &copy, &src), 1) << c.name;
    GpuSemanticDraw* record = psx_gpu_native::submission_record();
    *record = c.staged;
    ASSERT_EQ(gpu_native_submit_gp0_packet(c.packet.data(), c.packet.size(), record, &src), 1) << c.name;
    const auto& drawn = recorder().semantic_draws;
    ASSERT_EQ(drawn.size(), 2u) << c.name;
    EXPECT_EQ(memcmp(&drawn[0], &drawn[1], sizeof drawn[0]), 0) << c.name;
  }
  EXPECT_EQ(recorder().semantic_draws[1].line_count, 1u);
  EXPECT_EQ(recorder().semantic_draws[1].lines[0].v[1].x, 7 << 16);
}

TEST_F(NativeStream, RefusedDrawingTargetStopsTheRun) {
  EXPECT_EXIT(
      {
        gpu_set_native_work_environment_hook([](int64_t, const GpuGp0Source*) { return 0; });
        const uint32_t e3 = 0xE3000000;
        gpu_native_submit_gp0_packet(&e3, 1, nullptr, nullptr);
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "Native draw target was not accepted");
}

// In native work mode every drawn record goes to the native-work draw hook
// with its adapter; the publisher stops the run when that cannot be done.
TEST_F(NativeStream, PublisherStopsTheRun) {
  GpuSemanticDraw polygon = marked_draw(kFrame[2], 1);
  // A staged line whose first segment is out of reach: the adapter, one
  // segment decoded from the packet, keeps none.
  GpuSemanticDraw line = marked_draw(kFrame[6], 2);
  line.line_count = 2;
  line.lines[1] = line.lines[0];
  line.lines[0].v[1].x = 2000 << 16;
  struct Case {
    const char* name;
    bool accept;
    std::vector<uint32_t> packet;
    const GpuSemanticDraw* staged;
    const char* message;
  } cases[] = {
      {"refused", false, kFrame[2], nullptr, "GPU native_work packet_adapter draw capture rejected"},
      {"adapter not decoded", true, {0x24808080, 0, 0, vertex(16, 0), 0x01800000, vertex(0, 16), 0}, &polygon,
       "GPU native_work packet_adapter draw decode failed"},
      {"adapter without segments", true, kFrame[6], &line, "GPU native_work packet_adapter invalid line count"},
  };
  for (const Case& c : cases) {
    auto submit = [&] {
      if (c.accept) gpu_set_native_work_draw_hook([](const GpuSemanticDraw*) { return 1; });
      else gpu_set_native_work_draw_hook([](const GpuSemanticDraw*) { return 0; });
      const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, 0x4000, 0x1000, 0x1000};
      gpu_native_submit_gp0_packet(c.packet.data(), c.packet.size(), c.staged, &src);
    };
    EXPECT_EXIT(
        {
          submit();
          _exit(0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.name;
  }
}

using stream_double::TxOp;

std::vector<uint8_t> section7() {
  std::vector<uint8_t> bytes(gpu_snapshot_bytes());
  gpu_snapshot_write(bytes.data());
  return bytes;
}

// A block with draws pending goes to the transaction executor as records;
// its result decides whether the words are replayed to GP0 and whether the
// scene returns to the guest's own rendering.
TEST_F(NativeStream, TransactionOfferResults) {
  const std::vector<uint32_t> block = {0x020000FF, vertex(0, 0), vertex(16, 1), 0xE1000005};
  struct Case {
    int result;
    bool replayed, forced;
  } cases[] = {{0, false, false}, {9, true, false}, {13, false, true}, {5, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SetUp();
    use_software();
    for (size_t i = 0; i < block.size(); ++i) set_ram(kBlockAt + 4 * uint32_t(i), block[i]);
    stream_double::script().pending = 2;
    stream_double::script().tx_result = c.result;
    guest_render_bridge_reset_scene();
    GuestRenderBridgeSnapshot before{}, after{};
    guest_render_bridge_snapshot(&before);
    run_block(uint32_t(block.size()));
    guest_render_bridge_snapshot(&after);
    const auto& s = stream_double::script();
    ASSERT_EQ(s.offers, 1u);
    ASSERT_EQ(s.offered_records.size(), 2u);
    const GuestRenderTransactionCommand& fill = s.offered_records[0];
    const GuestRenderTransactionCommand& e1 = s.offered_records[1];
    EXPECT_EQ(fill.command_id, kBlockAt);
    EXPECT_EQ(fill.word_count, 3u);
    EXPECT_EQ(fill.previous_id, ~0ull);
    EXPECT_EQ(fill.next_id, kBlockAt + 12);
    EXPECT_EQ(e1.word_offset, 3u);
    EXPECT_EQ(e1.previous_id, kBlockAt);
    EXPECT_EQ(e1.next_id, ~0ull);
    EXPECT_EQ(s.offered_words, block);
    EXPECT_EQ(gpu_get_vram_ptr()[0] == 0x001F, c.replayed);
    EXPECT_EQ((gpustat() & 0xF) == 5, c.replayed);
    EXPECT_EQ(after.fallback_count - before.fallback_count, c.forced ? 1u : 0u);
    EXPECT_EQ(after.scene_fallback_reason, c.forced ? uint32_t(GUEST_RENDER_FALLBACK_BACKEND_FAILURE) : 0u);
    EXPECT_EQ(s.pending, c.forced ? 0u : 2u);
    EXPECT_EQ(psx_read_word(kMadr2), kBlockAt + 16);
  }
}

// The executor's checkpoint around a replay: rolled back, the GPU's state
// section is as it was before the replay; committed, the replay stays.
TEST_F(NativeStream, TransactionCheckpointAroundAReplay) {
  const std::vector<uint32_t> block = {0xE1000005, 0xE6000001};
  struct Case {
    TxOp last;
    bool restored;
  } cases[] = {{stream_double::kTxRollback, true}, {stream_double::kTxCommit, false}};
  for (const Case& c : cases) {
    SetUp();
    for (size_t i = 0; i < block.size(); ++i) set_ram(kBlockAt + 4 * uint32_t(i), block[i]);
    stream_double::script().pending = 1;
    stream_double::script().tx_ops = {stream_double::kTxBegin, stream_double::kTxCapturedReplay, c.last};
    const std::vector<uint8_t> before = section7();
    run_block(uint32_t(block.size()));
    EXPECT_EQ(stream_double::script().tx_op_results, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(section7() == before, c.restored);
    EXPECT_EQ((gpustat() & 0xF) == 5, !c.restored);
  }
}

// A downward block, or one that meets a half-received command, goes to GP0
// word by word and leaves the pending draws alone.
TEST_F(NativeStream, BlocksThatAreNotOffered) {
  use_software();
  stream_double::script().pending = 3;
  set_ram(kBlockAt, 0xE1000005);
  set_ram(kBlockAt - 4, 0xE1000006);
  psx_write_word(kMadr2, kBlockAt);
  psx_write_word(kBcr2, 1u << 16 | 2);
  psx_write_word(kChcr2, kBlockFromRam | 2u);  // step -4
  dma_advance(3);
  EXPECT_EQ(gpustat() & 0xF, 6u);  // the lower word came last

  gp0({0x020000FF});  // a fill waits for its position and size
  set_ram(kBlockAt, vertex(0, 0));
  set_ram(kBlockAt + 4, vertex(16, 1));
  run_block(2);
  EXPECT_EQ(gpu_get_vram_ptr()[0], 0x001F);
  EXPECT_EQ(stream_double::script().offers, 0u);
  EXPECT_EQ(stream_double::script().pending, 3u);
  EXPECT_EQ(stream_double::script().pending_cleared, 0u);
}

}  // namespace
