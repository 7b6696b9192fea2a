// The GPU's native road over the game's native stream (not a scripted one):
// a frame of GP0 packets in guest RAM, sent by block and by list DMA, with
// draws staged and activated for its drawing packets, reaches the
// recording backend as the staged draws; packets nothing was staged for
// take the original road, or the draw a miss resolver serves. With the
// stream off, a block with draws pending is one render transaction over
// the real executor and the GPU's checkpoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/native_render/submission/resource_watch.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"

using namespace gpu_test;

namespace {

using namespace dma_frame;

constexpr uint64_t kScene = 3, kState = 1;

// The packet's draw as the GPU decodes it, marked with a tag that only the
// staged copy carries.
GpuSemanticDraw marked_draw(size_t i, uint32_t tag) {
  const std::vector<uint32_t>& p = kFrame[i];
  GpuNativeEnvironment env{};
  env.texpage = 0x0008;
  GpuSemanticDraw d{};
  if (p[0] >> 29 == 2) gpu_native_line_semantic_from_gp0(p.data(), p.size(), &env, &d);
  else gpu_native_semantic_from_gp0(p.data(), int(p.size()), &env, &d);
  d.native_tag = tag;
  return d;
}

std::vector<uint32_t> s_observed;  // tags the material observer saw
void observe(uint64_t, const GpuSemanticDraw* d) { s_observed.push_back(d->native_tag); }

// The resolver's answers: per asked visual, the tag of the draw it serves
// for the triangle (0: refuses).
uint32_t s_answer_for_scene[8];
bool resolve(const GuestRenderNativeStreamMissRequest* r, GuestRenderNativeStreamVisualId* visual,
             GpuSemanticDraw* out) {
  const uint64_t scene = r->visual.scene_id;
  const uint32_t tag = scene < 8 ? s_answer_for_scene[scene] : 0;
  if (!tag || r->opcode != 0x20) return false;
  *visual = r->visual;
  *out = marked_draw(2, tag);
  return true;
}

class NativeRoad : public RecordingGpuTest {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    gpu_native_packet_stream_reset();
    guest_render_native_stream_seam_reset();
    s_observed.clear();
    for (uint32_t& a : s_answer_for_scene) a = 0;
  }
  void TearDown() override {
    guest_render_native_stream_seam_reset();
    gpu_native_packet_stream_reset();
    RecordingGpuTest::TearDown();
  }

  // Stages the tagged draw of packet i at address for the visual.
  void stage(size_t i, uint32_t address, uint64_t scene = kScene) {
    const GpuSemanticDraw d = marked_draw(i, 0x100 + uint32_t(i));
    ASSERT_EQ(guest_render_native_stream_stage_exact(scene, kState, address, &d), 0u);
  }
  // The frame as one block at kBlockAt; stages the drawing packets of which.
  uint32_t lay_block(const std::vector<size_t>& which) {
    uint32_t at = kBlockAt;
    for (size_t i = 0; i < kFrame.size(); ++i) {
      for (size_t w : which)
        if (w == i) stage(i, at);
      for (uint32_t word : kFrame[i]) psx_write_word(at, word), at += 4;
    }
    return (at - kBlockAt) / 4;
  }
  // The frame as a list at kListAt, a node per packet.
  void lay_list(const std::vector<size_t>& which) {
    uint32_t node = kListAt;
    for (size_t i = 0; i < kFrame.size(); ++i) {
      const auto& p = kFrame[i];
      const uint32_t next = i + 1 == kFrame.size() ? 0xFFFFFF : node + 4 + 4 * uint32_t(p.size());
      psx_write_word(node, uint32_t(p.size()) << 24 | next);
      for (size_t w : which)
        if (w == i) stage(i, node + 4);
      for (size_t k = 0; k < p.size(); ++k) psx_write_word(node + 4 + 4 * uint32_t(k), p[k]);
      node = next;
    }
  }
  // Lays the frame (block or list) staging `which`, activates the visual
  // when anything was staged, and runs it with the stream on.
  void run_frame(bool list, const std::vector<size_t>& which) {
    guest_render_native_stream_set_enabled(true);
    guest_render_native_stream_set_material_observer(observe);
    gpu_native_interpolation_scene_boundary(7);
    uint32_t words = 0;
    if (list) lay_list(which);
    else words = lay_block(which);
    if (!which.empty()) {
      ASSERT_EQ(guest_render_native_stream_activate_visual(kScene, kState), 0u);
    }
    if (list) run_list();
    else run_block(words);
  }
  std::vector<uint32_t> drawn_tags() {
    std::vector<uint32_t> tags;
    for (const GpuSemanticDraw& d : recorder().semantic_draws) tags.push_back(d.native_tag);
    return tags;
  }
  uint64_t plain_digest() {
    const uint32_t words = lay_block({});
    run_block(words);
    const uint64_t digest = vram_digest();
    SetUp();
    return digest;
  }
};

// Each drawing packet reaches the backend once, in order, as its staged
// draw; the stream holds nothing afterwards and the observer saw each.
TEST_F(NativeRoad, EveryStagedDrawIsDrawnOnceByBlockAndByList) {
  const uint64_t plain = plain_digest();
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "block");
    SetUp();
    run_frame(list, {2, 4, 6});
    EXPECT_EQ(drawn_tags(), (std::vector<uint32_t>{0x102, 0x104, 0x106}));
    for (const GpuSemanticDraw& d : recorder().semantic_draws) EXPECT_EQ(d.interpolation_scene, 7u);
    EXPECT_EQ(s_observed, (std::vector<uint32_t>{0x102, 0x104, 0x106}));
    EXPECT_EQ(vram_digest(), plain);
    EXPECT_EQ(native_stream::staged_entries(), 0u);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(8), 0u);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(4), 0u);
    GpuNativePacketStreamSnapshot s;
    ASSERT_EQ(gpu_native_packet_stream_snapshot(&s), 1);
    EXPECT_EQ(s.reservation_state, GPU_NATIVE_RESERVATION_IDLE);
  }
}

// The quad has no staged draw: it is drawn from its own decoding under the
// live environment (no tag) and nothing is consumed for it; the others are
// drawn from their staged draws (event 0 counts the two consumptions). The
// quad is still a native draw, one without a staged source (event 4), not
// one of the GP0 parser's original draws (events 8 and 9).
TEST_F(NativeRoad, APacketWithoutAStagedDrawIsDrawnFromItsOwnDecoding) {
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "block");
    SetUp();
    run_frame(list, {2, 6});
    EXPECT_EQ(drawn_tags(), (std::vector<uint32_t>{0x102, 0, 0x106}));
    EXPECT_EQ(s_observed, (std::vector<uint32_t>{0x102, 0x106}));
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), 2u);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(4), 1u);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(8), 0u);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(9), 0u);
    EXPECT_EQ(native_stream::staged_entries(), 0u);
  }
}

// A miss resolver serves the triangle's draw when one active visual answers
// (or both alike); two visuals answering with different draws leave the
// triangle to its own decoding. The line, which the resolver refuses, is
// drawn from its own decoding too.
TEST_F(NativeRoad, AResolverServesAMissUnlessTwoVisualsDisagree) {
  struct Case {
    const char* name;
    uint32_t first, second;  // the tags scenes 3 and 5 answer with
    std::vector<uint32_t> drawn;
  } cases[] = {
      {"one visual answers", 0x2A, 0, {0x2A, 0x104, 0}},
      {"both answer alike", 0x2A, 0x2A, {0x2A, 0x104, 0}},
      {"the visuals disagree", 0x2A, 0x2B, {0, 0x104, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    guest_render_native_stream_set_enabled(true);
    guest_render_native_stream_set_miss_resolver(resolve);
    s_answer_for_scene[kScene] = c.first;
    s_answer_for_scene[5] = c.second;
    // A second active visual, of another scene, with a draw for another
    // command only.
    const GpuSemanticDraw other = marked_draw(2, 0x99);
    ASSERT_EQ(guest_render_native_stream_stage_exact(5, kState, 0x7000, &other), 0u);
    ASSERT_EQ(guest_render_native_stream_activate_visual(5, kState), 0u);
    run_frame(false, {4});
    EXPECT_EQ(drawn_tags(), c.drawn);
  }
}

// The resolver registry as the stream's miss resolver, with the residual
// draws as its first family: a flat quad at the game's rectangle packet,
// which no producer staged, is served by the residual its routine's inputs
// left (the rectangle and colour the packet carries), staged for the packet
// and drawn from it, leaving nothing staged; the registry hints the family
// for the packet. Without the residual the family refuses, the
// shared-packet decode is not admitted, a negative hint is left and the GPU
// draws the packet from its own decoding.
uint32_t s_residual_asks = 0, s_residual_answers = 0;
ResidualServices residual_services() {
  ResidualServices s{};
  s.describe = [](uint32_t routine, uint32_t out[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS]) {
    out[0] = routine;
    return true;
  };
  s.descriptor_matches = [](const uint32_t*, uint8_t) { return true; };
  s.descriptor_covers_miss = [](const uint32_t*, const GuestRenderNativeStreamMissRequest*) { return true; };
  s.miss_admissible = [](const GuestRenderNativeStreamMissRequest*) { return true; };
  s.range_valid = [](uint32_t, uint32_t, uint32_t) { return true; };
  return s;
}
bool residual_family(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out) {
  static const ResidualServices s = residual_services();
  ++s_residual_asks;
  const bool served = od_render_residual_resolve(r, out, 2, &s);
  s_residual_answers += served;
  return served;
}
bool refusing_family(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

TEST_F(NativeRoad, TheResolverRegistryServesAResidualForAPacketNothingStaged) {
  constexpr uint32_t kPacket = 0x5A250, kInputs = 0x6000;
  const uint32_t quad[] = {0x28332211, vertex(10, 20), vertex(50, 20), vertex(10, 50), vertex(50, 50)};
  static const SharedPacketServices shared = {
      [](uint32_t a) { return psx_read_word(a); }, od_render_shared_packet_gpu_environment_services(),
      [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t { return 1; },  // not admitted
      [](uint64_t* v) { return *v = 0, true; }, [](uint64_t) -> uint64_t { return 1; },
      []() -> uint64_t { return 1; }};
  MissResolverTable table{};
  table.families[0] = residual_family;
  for (uint32_t k = 1; k < OD_RENDER_RESOLVER_FAMILIES; ++k) table.families[k] = refusing_family;
  table.shared_packet = &shared;
  table.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t {
    return kScene;
  };
  table.generation = [](const GuestRenderNativeStreamMissRequest*) -> uint64_t { return 1; };
  table.visual_state = []() -> uint32_t { return 1; };

  for (bool residual : {true, false}) {
    SCOPED_TRACE(residual ? "with the residual" : "without it");
    SetUp();
    od_render_residual_reset();
    od_render_resource_watch_reset();
    ASSERT_TRUE(od_render_resolver_registry_register(&table));
    s_residual_asks = s_residual_answers = 0;
    if (residual) {
      // The rectangle routine's inputs: t0 the rectangle's words, t1 the colour.
      psx_write_word(kInputs, 20u << 16 | 10);
      psx_write_word(kInputs + 4, 30u << 16 | 40);
      PsxCpuContext ctx{};
      ctx.load32 = psx_read_word;
      ctx.gpr[8] = 0x80000000u | kInputs;
      ctx.gpr[9] = 0x00332211;
      const ResidualCapture capture{0, &ctx, 0, 0, 0};
      const ResidualServices services = residual_services();
      od_render_residual_capture(&capture, 2, &services);
      ASSERT_NE(od_render_residual_find(kPacket), nullptr);
    }
    guest_render_native_stream_set_enabled(true);
    guest_render_native_stream_set_miss_resolver(od_render_resolver_registry_resolve);
    for (uint32_t i = 0; i < 5; ++i) psx_write_word(kPacket + 4 * i, quad[i]);
    psx_write_word(kMadr2, kPacket);
    psx_write_word(kBcr2, 1u << 16 | 5);
    psx_write_word(kChcr2, kBlockFromRam);
    dma_advance(6);
    EXPECT_EQ(s_residual_asks, 1u);
    EXPECT_EQ(s_residual_answers, residual ? 1u : 0u);
    EXPECT_EQ(od_render_resolver_registry_hint(kPacket).kind, residual ? 1 : OD_RENDER_HINT_NEGATIVE);
    GuestRenderNativeStreamReserveDiagnostic miss{};
    guest_render_native_stream_reserve_diagnostic(&miss);
    EXPECT_EQ(miss.matching_candidates, residual ? 1u : 0u);
    EXPECT_EQ(miss.miss_flags, residual ? 0u : GUEST_RENDER_MISS_REFUSED);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(1), residual ? 1u : 0u) << "the served draw staged";
    ASSERT_EQ(recorder().semantic_draws.size(), 1u);
    const GpuSemanticDraw& d = recorder().semantic_draws[0];
    EXPECT_EQ(d.triangle_count, 2);
    EXPECT_EQ(d.triangles[0].v[0].r, 0x11);
    EXPECT_EQ(native_stream::staged_entries(), 0u);
    od_render_resolver_registry_unregister(&table);
    od_render_residual_reset();
  }
}

// With the stream off and draws pending for the triangle and the quad, a
// block goes through DMA's transaction offer: one transaction that draws
// the two pending draws between barriers and runs the other packets on the
// GP0 executor. Presented and swapped before the channel's delayed
// completion, it commits, though its own fill, upload and copy moved the
// VRAM serial on; a VRAM change after the block (a GP0 word that bypasses
// the bus) ends it at the present with "vram_serial_changed"; a completion
// before the present is an observation that rolls it back through the
// GPU's checkpoint and replays the block on the executor.
TEST_F(NativeRoad, ABlockWithPendingDrawsIsOneRenderTransaction) {
  enum Then { kPresent, kChangeVramThenPresent, kCompleteFirst };
  struct Case {
    const char* name;
    Then then;
    std::vector<size_t> packets;
  } cases[] = {
      {"environment and two draws, presented", kPresent, {0, 2, 4}},
      {"with its fill, upload and copy, presented", kPresent, {0, 1, 2, 3, 4, 5, 6}},
      {"VRAM changed after the block", kChangeVramThenPresent, {0, 1, 2, 3, 4, 5, 6}},
      {"completion first", kCompleteFirst, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    recorder().answers["commit_validate"] = 1;
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    uint32_t at = kBlockAt, words = 0;
    for (size_t i : c.packets) {
      if (i == 2 || i == 4) {
        const GpuSemanticDraw d = marked_draw(i, 0x200 + uint32_t(i));
        ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, at, &d).result, 0u) << i;
      }
      for (uint32_t word : kFrame[i]) psx_write_word(at, word), at += 4, ++words;
    }
    const uint64_t serial_before = gpu_render_vram_mutation_serial();
    psx_write_word(kMadr2, kBlockAt);
    psx_write_word(kBcr2, 1u << 16 | words);
    psx_write_word(kChcr2, kBlockFromRam);
    const std::string run = gpu_test::calls();
    EXPECT_EQ(run.find("transaction_begin(3,1,"), 0u) << run;
    size_t draws = 0;
    for (size_t f = run.find("draw_semantic("); f != std::string::npos; f = run.find("draw_semantic(", f + 1))
      ++draws;
    EXPECT_EQ(draws, 2u) << run;
    if (c.packets.size() > 3) {
      EXPECT_GT(gpu_render_vram_mutation_serial(), serial_before);
    }
    GuestRenderTransactionSnapshot s{};
    ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
    EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_ACTIVE));
    EXPECT_EQ(s.bound_draws, 2u);
    EXPECT_TRUE(psx_read_word(kChcr2) & (1u << 24));
    const uint64_t committed = s.committed_transactions, committed_draws = s.committed_draws;

    GrPresentRequest present{};
    if (c.then == kCompleteFirst) {
      dma_advance(words + 1);
      ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
      EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_FINISHED));
      EXPECT_EQ(s.ending_reason, uint32_t(GUEST_RENDER_OBSERVE_DELAYED_COMPLETION));
      const std::string after = gpu_test::calls().substr(run.size());
      EXPECT_EQ(after.find(" rollback(3,1) "), 0u) << after;
      EXPECT_NE(after.find("draw_textured_triangle("), std::string::npos) << after;  // the replayed quad
      EXPECT_NE(guest_render_transaction_present(kScene, kState, gpu_render_vram_mutation_serial(), &present), 1u);
      ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
      EXPECT_EQ(s.committed_transactions, committed);
    } else if (c.then == kChangeVramThenPresent) {
      for (uint32_t word : kFrame[1]) gpu_write_gp0(word);
      EXPECT_EQ(guest_render_transaction_present(kScene, kState, gpu_render_vram_mutation_serial(), &present), 12u);
      ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
      EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_FINISHED));
      EXPECT_EQ(s.ending_reason, uint32_t(GUEST_RENDER_OBSERVE_VRAM_SERIAL_CHANGED));
      EXPECT_EQ(s.committed_transactions, committed);
      dma_advance(words + 1);
    } else {
      EXPECT_EQ(guest_render_transaction_present(kScene, kState, gpu_render_vram_mutation_serial(), &present), 1u);
      EXPECT_EQ(guest_render_transaction_post_swap_success(), 0u);
      ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
      EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_IDLE));
      EXPECT_EQ(s.committed_transactions, committed + 1);
      EXPECT_EQ(s.committed_draws, committed_draws + 2);
      dma_advance(words + 1);  // idle: the completion may proceed
    }
    EXPECT_FALSE(psx_read_word(kChcr2) & (1u << 24));
  }
}

}  // namespace
