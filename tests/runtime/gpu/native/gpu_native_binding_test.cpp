// Preflight items the native layer has no staged draw for, bound instead to
// where their words came from: vertex words stored from GTE projections
// (the draw then carries the precise positions), or words proven unchanged
// in RAM since the DMA was published. A word changed between preflight and
// arrival fails the re-check: drawn from its words under OpenGL, refused
// without it.
#include <string.h>

#include <vector>

#include "../gpu_fixture.h"
#include "../recording_backend.h"
#include "native_stream_double.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_submit.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

using namespace gpu_test;

namespace {

// Stores a packet in RAM while the origin of its words is tracked, preflights it as a sealed
// one-packet reservation, then submits it word by word and checks the result, the recorded draw
// and the scripted stream's events. The first test backs the vertices with GTE projections and
// passes 0 as the publication bound; the second has no projections and passes a publish event. In
// both, the rewrite stores the value already there, so the history of a word decides the outcome,
// not its content.
constexpr uint32_t kAt = 0x4000;
// The MIPS opcode of SW in the top six bits; cpu_store adds register 8 as the source register.
constexpr uint32_t kSw = 0x2Bu << 26;

class NativeBinding : public RecordingGpuTest {
 protected:
  // The tests call this again at the start of each case, so state that one case leaves behind has
  // to be reset here.
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    stream_double::reset();
    gpu_native_packet_stream_reset();
    memset(&ctx, 0, sizeof ctx);
  }
  void TearDown() override {
    gpu_native_packet_stream_reset();
    // These settings outlive the fixture object and are turned off so that they do not carry over
    // into the next test.
    gte_native_provenance_set_enabled(0);
    ram_provenance_set_preflight_tracking(0);
    ram_provenance_set_cpu_tracking(0);
    gpu_ws_configure_native_cull(0, 0, 0, 0, 0);
    RecordingGpuTest::TearDown();
  }

  // A CPU store of a word with nothing known about the stored value.
  void cpu_store(uint32_t address, uint32_t value) {
    psx_write_word(address, value);
    ram_provenance_note_cpu_store(kSw, address, value);
    // The instruction word passed next names register 8 as its source, so the register has to hold
    // the stored value.
    ctx.gpr[8] = value;
    gte_native_provenance_cpu_store(&ctx, kSw | 8u << 16, address, value);
  }
  // RTPS of (x, y, 0x100) with an identity rotation, then SWC2 of SXY2.
  uint32_t project_into(uint32_t address, int32_t x, int32_t y) {
    // 0x1000 is 1.0 in the GTE's 4.12 format. The vertex is left at zero, so the translation alone
    // sets the position, and H equal to Z makes the perspective factor 1. With (100, 20) the
    // screen point is 100 + 10.25 = 110.25 and 20 + 5.5 = 25.5.
    gte_write_ctrl(&ctx, 0, 0x1000);  // RT11, RT12
    gte_write_ctrl(&ctx, 2, 0x1000);  // RT22, RT23
    gte_write_ctrl(&ctx, 4, 0x1000);  // RT33
    gte_write_ctrl(&ctx, 5, uint32_t(x));
    gte_write_ctrl(&ctx, 6, uint32_t(y));
    gte_write_ctrl(&ctx, 7, 0x100);
    gte_write_ctrl(&ctx, 24, 0x000A4000);  // OFX 10.25
    gte_write_ctrl(&ctx, 25, 0x00058000);  // OFY 5.5
    gte_write_ctrl(&ctx, 26, 0x100);       // H
    gte_write_data(&ctx, 0, 0);
    gte_write_data(&ctx, 1, 0);
    gte_execute_at(&ctx, 0x01 | 1u << 19, 0x80010000u);  // RTPS, sf
    const uint32_t sxy = gte_read_data(&ctx, 14);
    // SXY2 holds whole pixels, so (110.25, 25.5) is stored as 0x0019006E. The call after the write
    // ties this address to the projection, which is where the fractions can be recovered from.
    psx_write_word(address, sxy);
    gte_precision_store_word(address, 14);
    return sxy;
  }
  // Preflights the packet at kAt as a one-packet block, sealed.
  void preflight(const std::vector<uint32_t>& words, uint64_t bound) {
    const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, kAt, kAt / 4, kAt / 4};
    // Publication and packet go between begin and seal. A failed ASSERT leaves this helper but not
    // the calling test.
    ASSERT_EQ(gpu_native_preflight_reservation_begin(), 1);
    gpu_native_preflight_set_dma_publication(0, 0, bound);
    ASSERT_EQ(gpu_native_preflight_gp0_packet(words.data(), words.size(), &src), 1);
    ASSERT_EQ(gpu_native_preflight_reservation_seal(), 1);
  }
  int arrive(const std::vector<uint32_t>& words) {
    int ok = 1;
    // Stops at the first refused word and returns that answer.
    for (size_t i = 0; i < words.size() && ok; ++i) {
      const uint32_t a = kAt + 4 * uint32_t(i);
      // The address moves with the word while the last field stays at the block's start, as in the
      // preflight.
      const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, a, a / 4, kAt / 4};
      ok = gpu_native_submit_gp0_word(words[i], &src);
    }
    return ok;
  }
  std::vector<uint32_t> ram_words(size_t n) {
    std::vector<uint32_t> w;
    for (size_t i = 0; i < n; ++i) w.push_back(psx_read_word(kAt + 4 * uint32_t(i)));
    return w;
  }

  PsxCpuContext ctx;
};

TEST_F(NativeBinding, VertexWordsFromGteProjections) {
  struct Case {
    const char* name;
    bool native_cull, software, rewrite;
    int result;
    bool projective;
  } cases[] = {
      {"bound", false, false, false, 1, true},
      {"bound with the native-cull shift", true, false, false, 1, true},
      {"rewritten, OpenGL", false, false, true, 1, false},
      {"rewritten, software", false, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Has to follow SetUp, which puts the recording backend back.
    if (c.software) use_software();
    gte_native_provenance_set_enabled(1);
    gte_native_provenance_set_dataflow(1);
    gpu_ws_configure_native_cull(c.native_cull, 16, 9, 320, 240);
    const int32_t shift = gpu_ws_native_cull_extra() * 65536;
    // Makes sure the native-cull case really has a shift; with 0 it would only repeat the first
    // case.
    ASSERT_EQ(shift > 0, c.native_cull);
    cpu_store(kAt, 0x20112233);
    project_into(kAt + 4, 100, 20);
    project_into(kAt + 8, 140, 20);
    project_into(kAt + 12, 100, 60);
    const std::vector<uint32_t> words = ram_words(4);
    preflight(words, 0);
    GpuNativePacketStreamSnapshot s;
    gpu_native_packet_stream_snapshot(&s);
    ASSERT_EQ(s.item_count, 1u);
    if (c.rewrite) cpu_store(kAt + 8, words[2]);  // same value, no projection behind it
    EXPECT_EQ(arrive(words), c.result);
    if (c.software) {
      gpu_native_packet_stream_snapshot(&s);
      EXPECT_EQ(s.last_status, GPU_NATIVE_STATUS_NOT_CONSUMED);
      continue;
    }
    ASSERT_EQ(recorder().semantic_draws.size(), 1u);
    const GpuSemanticVertex& v = recorder().semantic_draws[0].triangles[0].v[0];
    // The rewritten triangle is still drawn once under OpenGL, but without precise positions.
    EXPECT_EQ(v.projective, c.projective ? 1 : 0);
    if (c.projective) {
      // 110.25 in 16.16 is 0x006E4000. The cull shift is added to x and also carried apart in
      // wide_shift_x; y is not shifted.
      EXPECT_EQ(v.projective_payload[0], 0x006E4000 + shift);  // 110.25
      EXPECT_EQ(v.projective_payload[1], 0x00198000);            // 25.5
      EXPECT_EQ(v.wide_shift_x, shift);
      EXPECT_EQ(v.view_z, 0x100);
    }
    const std::vector<uint32_t> events = stream_double::script().events;
    EXPECT_EQ(events, c.rewrite ? std::vector<uint32_t>({16}) : std::vector<uint32_t>({10, 2}));
  }
}

TEST_F(NativeBinding, WordsProvenUnchangedInRam) {
  struct Case {
    const char* name;
    bool software, rewrite;
    int result;
    std::vector<uint32_t> events;
  } cases[] = {
      {"proven", false, false, 1, {3}},
      {"rewritten, OpenGL", false, true, 1, {16}},
      {"rewritten, software", true, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.software) use_software();
    ASSERT_EQ(ram_provenance_init(2u << 20), 1);
    ram_provenance_set_cpu_tracking(1);
    ram_provenance_set_preflight_tracking(1);
    const std::vector<uint32_t> tri = {0x20112233, 0x000A000A, 0x000A0028, 0x0028000A};
    for (size_t i = 0; i < tri.size(); ++i) cpu_store(kAt + 4 * uint32_t(i), tri[i]);
    // The event is published after the four stores, so they lie before the bound, while the
    // rewrite below falls after it and breaks the proof.
    preflight(tri, ram_provenance_publish_event());
    if (c.rewrite) cpu_store(kAt + 4, tri[1]);  // the same value, a later revision
    EXPECT_EQ(arrive(tri), c.result);
    EXPECT_EQ(stream_double::script().events, c.events);
    EXPECT_EQ(recorder().semantic_draws.size(), c.software ? 0u : 1u);
  }
}

}  // namespace
