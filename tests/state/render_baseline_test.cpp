// The native render baseline on the savestate tests' machine: arming,
// ordering-table walks, materials, the display hash, the VBlank budget, the
// host framebuffer request and a complete window.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "state/replay/render_baseline.h"
#include "state/state_fixture.h"

namespace {

// The digests start from this seed, so a digest still equal to it has taken in nothing.
constexpr uint64_t S = NATIVE_RENDER_BASELINE_SEED;
constexpr uint32_t kProducer = 0x80012340u;
constexpr uint32_t kHead = 0x80100000u;
// In order: the producer's address, a budget of 20 VBlanks and a non-zero game digest.
// ArmingRefusals shows which values of each are turned down.
const NativeRenderBaselineRequest kRequest = {kProducer, 20, 0x1234};

// The snapshot can be taken at any point, also after a failure or a refused arming, which is how
// the tests read the reason code.
NativeRenderBaselineState record() {
  NativeRenderBaselineState s;
  native_render_baseline_snapshot(&s);
  return s;
}

// A valid material of a textured, non-raw command from a CPU store.
GpuMaterialRecord material(uint16_t texpage = 0x25, int16_t clut_x = 0x10) {
  GpuMaterialRecord m{};
  m.texpage = texpage;
  // The page fields are decoded from texpage so that they agree with it. For 0x25 this gives
  // page_x 5, page_y 0, semi_mode 1 and depth 0; 0x125 differs only in depth, which becomes 2.
  m.page_x = int16_t(texpage & 0xF);
  m.page_y = int16_t((texpage >> 4) & 1);
  m.semi_mode = (texpage >> 5) & 3;
  m.depth = (texpage >> 7) & 3;
  m.clut_x = clut_x;
  m.clut_y = 0x1F0;
  // The right and bottom edges are inclusive, so 319 and 239 describe a 320 x 240 drawing area.
  m.draw_right = 319;
  m.draw_bottom = 239;
  m.textured = 1;
  m.source_class = 3;
  // This is the address of the GP0 command port. A material with a zero source address is rejected
  // in the Materials test.
  m.source_address = 0x1F801810;
  return m;
}

// A walk of `count` nodes at consecutive words ending at the terminator.
void walk(uint32_t count, uint32_t words = 1) {
  native_render_baseline_ot_begin(kHead);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = kHead + 4 * i;
    // Each node links to the next word and the last one to 0xFFFFFF. For a count of 3 the
    // addresses are 0x80100000, 0x80100004 and 0x80100008, with indexes 0 to 2.
    const NativeRenderBaselineOtNode node = {address, i + 1 == count ? 0xFFFFFFu : address + 4, words, i};
    native_render_baseline_ot_node(&node);
  }
  // Ending with 0 reports a normal finish; the cyclic case below passes 2 instead.
  native_render_baseline_ot_end(0);
}

class RenderBaseline : public testing::Test {
 protected:
  // The machine has to be initialised before show writes to its GPU. The baseline is global state,
  // so it is reset both before and after each test to keep one test's arming out of the next.
  void SetUp() override {
    state_test::machine_init(ctx);
    native_render_baseline_reset();
    show(0, 0, false);
  }
  void TearDown() override { native_render_baseline_reset(); }

  // A 320 x 240 display at (x, y).
  static void show(uint32_t x, uint32_t y, bool depth24) {
    gpu_write_gp1(0x03000000);                      // display on
    // The start address packs x into the low ten bits and y from bit 10 upwards.
    gpu_write_gp1(0x05000000 | y << 10 | x);        // start
    // The range spans 0xC60 - 0x260 = 2560 video clocks, which at 8 clocks per pixel gives 320
    // pixels. The vertical range below spans 0x100 - 0x010 = 240 lines.
    gpu_write_gp1(0x06000000 | 0xC60u << 12 | 0x260u);  // horizontal range
    gpu_write_gp1(0x07000000 | 0x100u << 10 | 0x010u);  // vertical range
    // The value 1 selects the 320-pixel width, and bit 4 switches the display to 24-bit colour.
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
  }
  // The display digest of one armed VBlank.
  static uint64_t display_digest() {
    // Arming again before each observation gives each digest the same starting point, so two
    // results differ only through the display settings or VRAM. The baseline is left armed
    // afterwards.
    EXPECT_EQ(native_render_baseline_arm(&kRequest), 1);
    native_render_baseline_observe_vblank_impl();
    return record().display15_digest;
  }

  PsxCpuContext ctx{};
};

TEST_F(RenderBaseline, FoldOfTheVramGeometry) {
  // Pins the fold to a fixed result for width 1024 followed by height 512, so a change to the
  // seed, the mixing or the order of the values shows up here.
  EXPECT_EQ(native_render_baseline_fold(native_render_baseline_fold(S, 1024), 512), 0xA7FF1300D0D1F6FBull);
}

TEST_F(RenderBaseline, ArmingRefusals) {
  struct Case {
    const char* what;
    bool given;
    NativeRenderBaselineRequest request;
    uint32_t reason;
  } cases[] = {
      {"no request", false, {}, 2},
      {"producer at physical 0", true, {0x80000000u, 10, 1}, 2},
      {"producer beyond 2 MiB", true, {0x80200000u, 10, 1}, 2},
      {"producer not aligned", true, {0x80010002u, 10, 1}, 2},
      {"budget 0", true, {kProducer, 0, 1}, 2},
      {"budget above 65,536", true, {kProducer, 65537, 1}, 2},
      {"no game digest", true, {kProducer, 10, 0}, 3},
  };
  // Finalising without an armed baseline returns 0 and records reason 1, which is distinct from
  // the refusal reasons in the table.
  EXPECT_EQ(native_render_baseline_finalize(), 0);  // nothing armed
  EXPECT_EQ(record().reason, 1u);
  for (const Case& c : cases) {
    EXPECT_EQ(native_render_baseline_arm(c.given ? &c.request : nullptr), 0) << c.what;
    EXPECT_EQ(g_native_render_baseline_armed, 0) << c.what;
    // Finalising after a refused arming must fail too, and must not replace the refusal's reason
    // with the one for a baseline that was never armed.
    EXPECT_EQ(native_render_baseline_finalize(), 0) << c.what;
    EXPECT_EQ(record().reason, c.reason) << c.what;
    EXPECT_EQ(record().enabled, 0u) << c.what;
  }
  ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
  // Reason 10 is the value held while a window is open, and arming alone sets bit 0 of the
  // completeness mask.
  EXPECT_EQ(record().reason, 10u);
  EXPECT_EQ(record().field_completeness_mask, 1u);
}

TEST_F(RenderBaseline, OrderingTableWalks) {
  // Its index is 0, as a first node's should be, but its address is two words past the head given
  // to begin, so it cannot be the node the walk expects.
  const NativeRenderBaselineOtNode stray = {kHead + 8, 0xFFFFFF, 1, 0};
  struct Case {
    const char* what;
    // The cases can be plain functions because the baseline is global; they need nothing from the
    // fixture.
    void (*run)();
    uint32_t reason;  // 10 while still armed
    uint32_t invalid_ot, cyclic_ot, overflow;
  } cases[] = {
      {"4,096 nodes", [] { walk(4096); }, 10, 0, 0, 0},
      {"4,097 nodes", [] { walk(4097); }, 7, 0, 0, 1},
      {"a node of 256 words", [] { walk(2, 256); }, 5, 1, 0, 0},
      {"ended without its terminator",
       [] {
         native_render_baseline_ot_begin(kHead);
         const NativeRenderBaselineOtNode n = {kHead, kHead + 4, 1, 0};
         native_render_baseline_ot_node(&n);
         native_render_baseline_ot_end(0);
       },
       5, 1, 0, 0},
      {"ended without nodes",
       [] {
         native_render_baseline_ot_begin(kHead);
         native_render_baseline_ot_end(0);
       },
       5, 1, 0, 0},
      {"a second begin",
       [] {
         native_render_baseline_ot_begin(kHead);
         native_render_baseline_ot_begin(kHead);
       },
       5, 1, 0, 0},
      {"an end without begin", [] { native_render_baseline_ot_end(0); }, 5, 1, 0, 0},
      {"cyclic", [] {
         native_render_baseline_ot_begin(kHead);
         native_render_baseline_ot_end(2);
       },
       6, 0, 1, 0},
      {"head not a RAM word", [] { native_render_baseline_ot_begin(0x1F800000u); }, 5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case ends with the baseline either failed or still armed. Arming is accepted from both
    // states and starts new counts.
    ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
    c.run();
    const NativeRenderBaselineState r = record();
    EXPECT_EQ(r.reason, c.reason) << c.what;
    EXPECT_EQ(r.invalid_ot, c.invalid_ot) << c.what;
    EXPECT_EQ(r.cyclic_ot, c.cyclic_ot) << c.what;
    EXPECT_EQ(r.overflow, c.overflow) << c.what;
    // The two digests must match after failed walks as well as good ones.
    EXPECT_EQ(r.topology_digest, r.ot_digest) << c.what;
    // A failed walk disarms the baseline at once, so only the case that keeps reason 10 is still
    // armed.
    EXPECT_EQ(g_native_render_baseline_armed, c.reason == 10 ? 1 : 0) << c.what;
  }
  // A node out of sequence.
  ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
  native_render_baseline_ot_begin(kHead);
  native_render_baseline_ot_node(&stray);
  EXPECT_EQ(record().reason, 5u);
  // A good walk sets its mask bit and counts its words.
  ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
  walk(3, 4);
  EXPECT_EQ(record().ot_lists, 1u);
  // Three nodes of four words each make 12 words.
  EXPECT_EQ(record().ot_words, 12u);
  // Bit 0 comes from arming; the walk adds bit 5 and bits 1 to 3, so the mask is 1 + 32 + 14 = 47,
  // or 0x2F.
  EXPECT_EQ(record().field_completeness_mask, 1u | 1u << 5 | 7u << 1);
}

TEST_F(RenderBaseline, Materials) {
  const std::vector<GpuMaterialRecord> set = {material(0x25), material(0x0F, 0x20), material(0x125, 0x30)};
  uint64_t digests[2];
  // The same three materials are noted forwards and then backwards. The digest has to be the same
  // both times, so the order of drawing must not influence it.
  for (int order = 0; order < 2; ++order) {
    ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
    for (size_t i = 0; i < set.size(); ++i) native_render_baseline_note_material(&set[order ? set.size() - 1 - i : i]);
    EXPECT_EQ(record().material_samples, 3u);
    EXPECT_EQ(record().reason, 10u);
    digests[order] = record().material_digest;
  }
  EXPECT_EQ(digests[0], digests[1]);
  // Equal digests would also result if nothing were folded in, so the result must have moved away
  // from the seed.
  EXPECT_NE(digests[0], S);

  // Each record starts out valid and is then given one kind of defect, so a rejection can be put
  // down to that defect alone.
  GpuMaterialRecord raw_untextured = material(), no_token = material(), no_kind = material(), depth3 = material(),
                    clut_unaligned = material(), window = material();
  raw_untextured.textured = 0;
  raw_untextured.raw_texture = 1;
  no_token.source_address = 0;
  no_kind.source_class = 0;
  // 0x180 decodes to depth 3 with page and semi_mode 0. The decoded fields are changed along with
  // it, which leaves the depth itself as the only thing to object to.
  depth3.texpage = 0x180;
  depth3.depth = 3;
  depth3.page_x = 0;
  depth3.page_y = 0;
  depth3.semi_mode = 0;
  // 0x18 is 24, which is not a multiple of 16, the step in which a CLUT's x position can be
  // expressed.
  clut_unaligned.clut_x = 0x18;
  window.window_offset_x = 32;
  const GpuMaterialRecord* bad[] = {&raw_untextured, &no_token, &no_kind, &depth3, &clut_unaligned, &window, nullptr};
  for (const GpuMaterialRecord* m : bad) {
    ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
    native_render_baseline_note_material(m);
    // A rejected material leaves the reason at 10, the same value as while armed. Only the cleared
    // armed flag shows the rejection, so the reason alone must not be used to detect it.
    EXPECT_EQ(record().reason, 10u);
    EXPECT_EQ(g_native_render_baseline_armed, 0);
  }
}

TEST_F(RenderBaseline, DisplayHash) {
  uint16_t* vram = gpu_get_vram_ptr();
  // A 24-bit display hashes only its geometry.
  show(0, 0, true);
  const uint64_t depth24 = display_digest();
  // Pixel (5, 5) lies inside the displayed rectangle, yet in 24-bit mode changing it must leave
  // the digest alone. VRAM rows are 1024 halfwords long.
  vram[5 * 1024 + 5] ^= 0x1234;
  EXPECT_EQ(display_digest(), depth24);
  // A 15-bit display at (1000, 500) wraps to column 0 and row 0.
  show(1000, 500, false);
  // From column 1000 the 320 pixels cover columns 1000 to 1023 and then 0 to 295; from row 500 the
  // 240 lines cover rows 500 to 511 and then 0 to 227.
  const uint64_t wrapped = display_digest();
  EXPECT_NE(wrapped, depth24);
  vram[0] ^= 0x0001;  // (0, 0): inside the wrapped rectangle
  const uint64_t inside = display_digest();
  EXPECT_NE(inside, wrapped);
  // Row 300 and column 500 both fall outside the wrapped ranges, so this change must not be
  // noticed.
  vram[300 * 1024 + 500] ^= 0x0001;  // outside it
  EXPECT_EQ(display_digest(), inside);
  vram[0] ^= 0x8000;  // the mask bit is not part of the picture
  EXPECT_EQ(display_digest(), inside);
  EXPECT_EQ(record().display_digest, record().display15_digest);
  // A disabled display fails the baseline.
  gpu_write_gp1(0x03000001);
  ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
  native_render_baseline_observe_vblank_impl();
  EXPECT_EQ(record().reason, 8u);
}

TEST_F(RenderBaseline, BudgetAutoFinaliseAndHostFramebuffer) {
  const NativeRenderBaselineRequest request = {kProducer, 4, 1};
  ASSERT_EQ(native_render_baseline_arm(&request), 1);
  native_render_baseline_set_auto_finalize_vblanks(5);  // above the budget: ignored
  // The refused count of 5 must leave no trace: the capture is due at once, as it is when no count
  // is set.
  EXPECT_EQ(native_render_baseline_host_framebuffer_capture_due(), 1);  // no count: the first present
  native_render_baseline_set_auto_finalize_vblanks(3);
  std::vector<int> due;
  for (int v = 0; v < 2; ++v) {
    due.push_back(native_render_baseline_host_framebuffer_capture_due());
    native_render_baseline_observe_vblank_impl();
  }
  due.push_back(native_render_baseline_host_framebuffer_capture_due());
  // With a count of 3 the capture falls due after two observations, just before the third one
  // would finalise the window.
  EXPECT_EQ(due, (std::vector<int>{0, 0, 1}));
  native_render_baseline_note_host_framebuffer_digest(77);
  EXPECT_EQ(native_render_baseline_host_framebuffer_capture_due(), 0);  // asked for once
  EXPECT_EQ(record().host_framebuffer_samples, 1u);

  // Without a count the budget's (N+1)th observation fails.
  ASSERT_EQ(native_render_baseline_arm(&request), 1);
  for (int v = 0; v < 4; ++v) native_render_baseline_observe_vblank_impl();
  EXPECT_EQ(record().reason, 10u);
  EXPECT_EQ(record().vblank_delta, 4u);
  // The budget of 4 is inclusive. The fifth observation ends the window with the overflow reason,
  // the same one a walk of too many nodes gets.
  native_render_baseline_observe_vblank_impl();
  EXPECT_EQ(record().reason, 7u);
  EXPECT_EQ(record().overflow, 1u);
}

TEST_F(RenderBaseline, ACompleteWindow) {
  struct Case {
    const char* what;
    bool producer_runs, camera;
    uint32_t reason;
  } cases[] = {
      {"complete", true, true, 0},
      {"the producer never ran", false, true, 4},
      {"no camera digest", true, false, 9},
  };
  uint64_t digest = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(native_render_baseline_arm(&kRequest), 1);
    native_render_baseline_set_auto_finalize_vblanks(3);
    if (c.camera) native_render_baseline_note_camera_actor_digest(0xCA3E);
    // Execution at an unrelated address must not count as the producer running, which is why
    // exactly one native call is expected further down.
    native_render_baseline_note_execution_impl(0x12345678u, 1);  // another PC
    // The physical address 0x00012340 is passed although the request names 0x80012340, so the
    // comparison has to ignore the segment bits. The value 2 is counted as a native call.
    if (c.producer_runs) native_render_baseline_note_execution_impl(kProducer & 0x1FFFFFFF, 2);
    for (int v = 0; v < 3; ++v) {
      walk(2);
      const GpuMaterialRecord m = material();
      native_render_baseline_note_material(&m);
      // The capture has to be noted before the observation that follows, because on the third pass
      // that observation closes the window.
      if (native_render_baseline_host_framebuffer_capture_due()) native_render_baseline_note_host_framebuffer_digest(9);
      native_render_baseline_observe_vblank_impl();  // the third finalises
    }
    const NativeRenderBaselineState r = record();
    EXPECT_EQ(r.reason, c.reason) << c.what;
    EXPECT_EQ(g_native_render_baseline_armed, 0) << c.what;
    if (c.reason != 0) {
      // Finalising again after a failure returns 0 and cannot turn the window into a complete one.
      EXPECT_EQ(native_render_baseline_finalize(), 0) << c.what;  // the first failure stays
      continue;
    }
    EXPECT_EQ(r.complete, 1u);
    // 0x7FF means that all eleven low bits are set, compared with the single bit present straight
    // after arming.
    EXPECT_EQ(r.field_completeness_mask, 0x7FFu);
    EXPECT_EQ(r.native_calls, 1u);
    EXPECT_EQ(r.interpreter_calls, 0u);
    EXPECT_EQ(r.vblank_delta, 3u);
    // The average is an integer division over the three VBlanks, so any remainder is dropped.
    EXPECT_EQ(r.cycles_per_vblank, r.guest_cycle_delta / 3);
    EXPECT_NE(r.normalized_digest, 0u);
    digest = r.normalized_digest;
    // A second finalise recomputes the same record.
    EXPECT_EQ(native_render_baseline_finalize(), 1);
    EXPECT_EQ(record().normalized_digest, digest);
  }
}

}  // namespace
