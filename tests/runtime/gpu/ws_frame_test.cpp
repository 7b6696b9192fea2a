// The widescreen frame state: the ratio, the margins and widths each
// configuration gives, the gameplay gate, and frame suppression as sequences
// over host frames (24-bit display, movie decoding, off-screen geometry,
// sprite-tag recency, the retained-scene hold).
#include <stdlib.h>

#include <functional>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

// Puts the widescreen layer into chosen configurations and host frames and checks the margins and
// decisions it derives. The tests move time themselves by writing s_frame_count, and for movies
// psx_cycle_count, because several decisions depend on how long ago something happened. Within a
// sequence the steps build on each other: a decision taken in one frame can carry over into the
// next.
constexpr uint32_t kGateWord = 0x80001000;

// Installs the values 0x100, 0x101 and so on as those that open the gate when found at kGateWord;
// a count of 0 leaves no gate.
void gate(int values) {
  std::vector<uint32_t> v;
  for (int i = 0; i < values; ++i) v.push_back(0x100 + uint32_t(i));
  gpu_ws_set_gameplay_state_gate(kGateWord, v.data(), values);
}

// The predicate is a plain function, so the test steers its answer through this variable.
int s_retained = 0;
int retained() { return s_retained; }

}  // namespace

class WsFrame : public WsTest {};

TEST_F(WsFrame, RatioMarginsAndWidths) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    // n/d is the squeeze ratio, (16/9) / (4/3) = 4/3 for a squeezed display and 1/1 when the
    // picture is widened instead. Half of the extra width is 320 x (4/3 - 1) / 2 = 53.
    int32_t n, d, margin, half_extra, activation;
  } cases[] = {
      {"16:9 squeezed: ratio 4/3, R = 53", [] { squeezed_16_9(); }, 4, 3, 53, 0, 53},
      {"16:9 squeezed on a suppressed frame: the temporal guard only",
       [] {
         gpu_ws_configure(16, 9, 0, 0, 1);
         // Full 2D is off and there is no gate, so the frame is suppressed: the 53 drops out of
         // the margin, but the ratio stays 4/3.
         gpu_ws_set_temporal_cull_guard_pixels(8);
       },
       4, 3, 8, 0, 8},
      {"16:9 native-wide over 320 pixels: H = 53, guards added",
       [] {
         native_wide_16_9();
         gpu_ws_set_cull_guard_pixels(2);
         gpu_ws_set_temporal_cull_guard_pixels(3);
         // The margin is 53 + 2 + 3 = 58 and activation adds 4 to reach 62, while the half width H
         // takes no guard.
         gpu_ws_set_activation_guard_pixels(4);
       },
       1, 1, 58, 53, 62},
      {"native cull over 320 x 240",
       [] {
         gpu_ws_configure_native_cull(1, 16, 9, 320, 240);
         gpu_ws_set_cull_guard_pixels(1);
       },
       1, 1, 54, 0, 54},
      {"4:3 native-wide: H = 0, M = the temporal guard",
       [] {
         gpu_ws_configure(4, 3, 0, 0, 2);
         gpu_ws_set_temporal_cull_guard_pixels(7);
         // At 4:3 there is nothing to widen, so this guard is left out and the temporal 7 stands
         // alone.
         gpu_ws_set_cull_guard_pixels(9);
       },
       1, 1, 7, 0, 7},
      {"off: ratio 1/1, M = the temporal guard (0)", [] { gpu_ws_configure(16, 9, 0, 0, 0); }, 1, 1, 0, 0, 0},
      {"non-positive aspect becomes 4:3", [] { gpu_ws_configure(0, -1, 0, 0, 1); }, 1, 1, 0, 0, 0},
      {"override 0 beats the guards",
       [] {
         native_wide_16_9();
         gpu_ws_set_cull_guard_pixels(5);
         gpu_ws_set_activation_guard_pixels(5);
         // Activation becomes 0 as well, despite its guard of 5; a positive override, as in the
         // next case, does get the guard added: 5 + 6 = 11.
         gpu_ws_set_margin_override(0);
       },
       1, 1, 0, 53, 0},
      {"override 5: activation 5 + guard",
       [] {
         gpu_ws_set_activation_guard_pixels(6);
         gpu_ws_set_margin_override(5);
       },
       1, 1, 5, 0, 11},
      {"guards clamp to 256",
       [] {
         gpu_ws_set_temporal_cull_guard_pixels(1000);
         // A negative guard counts as 0, so activation equals the clamped margin of 256.
         gpu_ws_set_activation_guard_pixels(-4);
       },
       1, 1, 256, 0, 256},
  };
  for (const Case& c : cases) {
    // Each case starts from the start-up values, or the guards and overrides would add up across
    // cases.
    gpu_ws_init();
    c.setup();
    int32_t n = 1, d = 1;
    ws_squash_ratio(&n, &d);
    EXPECT_EQ(n, c.n) << c.what;
    EXPECT_EQ(d, c.d) << c.what;
    EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.what;
    EXPECT_EQ(ws_native_half_extra(), c.half_extra) << c.what;
    EXPECT_EQ(psx_ws_activation_margin(), c.activation) << c.what;
  }
  gpu_ws_init();
  gpu_ws_configure_native_cull(1, 16, 9, 320, 240);
  // 240 lines at 16:9 are 426.7 pixels wide, and half of the excess over 320 is 53.
  EXPECT_EQ(gpu_ws_native_cull_extra(), 53);
  gpu_ws_configure_native_cull(1, 4, 3, 320, 240);  // not wider than the base
  EXPECT_EQ(gpu_ws_native_cull_extra(), 0);
}

TEST_F(WsFrame, NativeWidePresentationFollowsSuppression) {
  native_wide_16_9();
  EXPECT_EQ(ws_native_wide_active(), 1);
  // The extra width of both sides together, 2 x 53.
  EXPECT_EQ(ws_nw_extra(), 106);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  gpu_ws_set_full_2d(0);  // the gate stays shut: suppressed
  EXPECT_EQ(ws_nw_extra(), 0);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsFrame, GameplayGate) {
  squeezed_16_9();
  gpu_ws_set_full_2d(0);
  struct Case {
    const char* what;
    int values;
    uint32_t word;
    int full_2d, open;
  } cases[] = {
      {"no gate, full 2D", 0, 0, 1, 1},
      {"no gate, nothing recent", 0, 0, 0, 0},
      {"the first value", 16, 0x100, 0, 1},
      {"the sixteenth value", 16, 0x10F, 0, 1},
      {"a seventeenth value is not kept", 17, 0x110, 0, 0},
      {"with a gate full 2D no longer opens it", 16, 0x200, 1, 0},
  };
  for (const Case& c : cases) {
    // Installed anew for each case because the count differs; sixteen values span 0x100 to 0x10F,
    // so 0x110 would be the seventeenth.
    gate(c.values);
    set_ram(kGateWord, {c.word});
    gpu_ws_set_full_2d(c.full_2d);
    EXPECT_EQ(ws_gameplay_gate_open(), c.open) << c.what;
  }
}

TEST_F(WsFrame, Force2dIsReadOnce) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  // Set before the gate is asked, since the first answer is kept.
  setenv("PSX_WS_FORCE_2D", "1", 1);
  EXPECT_EQ(ws_gameplay_gate_open(), 1);
  EXPECT_EQ(psx_ws_x_margin(), 53);
  setenv("PSX_WS_FORCE_2D", "0", 1);
  EXPECT_EQ(ws_gameplay_gate_open(), 1);
  unsetenv("PSX_WS_FORCE_2D");
}

TEST_F(WsFrame, MovieFramesAreSuppressed) {
  squeezed_16_9();
  EXPECT_EQ(ws_frame_suppressed(), 0);
  gpu_test::gp1(0x08000011);  // 24-bit: the movie test is made once per frame
  // The movie test for frame 100 was made by the query above, so the switch to 24-bit shows from
  // frame 101 on.
  EXPECT_EQ(ws_frame_suppressed(), 0);
  for (uint64_t f = 101; f < 104; ++f) {
    s_frame_count = f;
    EXPECT_EQ(ws_frame_suppressed(), 1) << f;
  }
  gpu_test::gp1(0x08000001);
  s_frame_count = 104;
  EXPECT_EQ(ws_frame_suppressed(), 0);

  // A decoded macroblock counts as a movie for 30 frames' worth of cycles.
  mdec_init();
  psx_cycle_count = 1000000;
  mdec_write(0x1F801820, 0x38000006);
  // The command announces six data words, and all six must arrive for the macroblock to be
  // decoded.
  for (int i = 0; i < 6; ++i) mdec_write(0x1F801820, 0xFE000000);
  s_frame_count = 105;
  EXPECT_EQ(ws_frame_suppressed(), 1);
  // 564480 cycles are one frame at 60 Hz, so 31 of them lie just past the 30-frame limit.
  psx_cycle_count = 1000000 + 31 * 564480;  // the movie is over, but the frame's answer stands
  EXPECT_EQ(ws_frame_suppressed(), 1);
  s_frame_count = 106;
  EXPECT_EQ(ws_frame_suppressed(), 0);
  // The cycle count and the decoder are shared state and are put back for later tests.
  psx_cycle_count = 0;
  mdec_init();
}

TEST_F(WsFrame, OffscreenGeometryOpensTheFrame) {
  // Squeezed with a gameplay gate that is open: only geometry beyond the
  // screen edges makes the frame a wide candidate.
  gpu_ws_configure(16, 9, 0, 0, 1);
  gate(1);
  set_ram(kGateWord, {0x100});
  const auto polygons = [] {
    for (int i = 0; i < 4; ++i) gpu_test::feed("gp0 20000000 00000000 00000190 00100000");  // x to 400
  };
  // Polygons drawn in frame 100 do not open that frame but the next one. After the last draw in
  // 101 the frame is still open at 107 and closes at 108.
  struct Step {
    uint64_t frame;
    bool draw;
    int suppressed;
  } steps[] = {{100, true, 1}, {101, true, 0}, {104, false, 0}, {107, false, 0}, {108, false, 1}};
  for (const Step& s : steps) {
    s_frame_count = s.frame;
    if (s.draw) polygons();
    EXPECT_EQ(ws_frame_suppressed(), s.suppressed) << s.frame;
  }
}

TEST_F(WsFrame, SpriteTagsKeepTheGateOpenForThreeFrames) {
  gpu_ws_configure(16, 9, 0x80002000, 1, 1);
  PsxCpuContext ctx{};
  ctx.load32 = psx_read_word;
  ctx.gpr[4] = 0x80010000;
  s_frame_count = 200;
  EXPECT_EQ(ws_gameplay_gate_open(), 0);
  psx_ws_sprite_tag(&ctx);
  // The gate was shut earlier in frame 200 and is open now, so its answer is not fixed for a frame
  // as the movie test is.
  for (uint64_t f : {200, 201, 202}) {
    s_frame_count = f;
    EXPECT_EQ(ws_gameplay_gate_open(), 1) << f;
  }
  s_frame_count = 203;
  EXPECT_EQ(ws_gameplay_gate_open(), 0);
}

TEST_F(WsFrame, RetainedSceneHold) {
  native_wide_16_9();
  psx_mod_set_retained_scene_predicate(retained);
  // The steps form one sequence. The first takes the decision "not suppressed"; predicate 1 and
  // then 2 hold it although full 2D is off by then. Moving the display origin to 320 breaks the
  // hold, and the frame is judged afresh.
  struct Step {
    const char* what;
    int predicate, full_2d;
    uint32_t display_x;
    int suppressed;
  } steps[] = {
      {"nothing retained: the frame's own decision", 0, 1, 0, 0},
      {"arming keeps the decision taken before", 1, 0, 0, 0},
      {"continuing with the same display origin holds it", 2, 0, 0, 0},
      {"still held", 2, 0, 0, 0},
      {"a new display origin ends the hold", 2, 0, 320, 1},
      {"and the new decision stands", 0, 0, 320, 1},
  };
  uint64_t frame = 300;
  for (const Step& s : steps) {
    s_frame_count = frame++;
    s_retained = s.predicate;
    gpu_ws_set_full_2d(s.full_2d);
    gpu_test::gp1(0x05000000 | s.display_x);
    EXPECT_EQ(ws_frame_suppressed(), s.suppressed) << s.what;
  }
  // Removed so that later tests decide their frames without it.
  psx_mod_set_retained_scene_predicate(nullptr);
}

TEST_F(WsFrame, ProjectionCounterDrivesGameMode) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_gte_game_mode(1);
  s_frame_count = 400;
  // Three projections within a frame make it a 3D frame, and the gate then stays open for 45 more
  // frames: 400 + 45 = 445.
  psx_ws_note_gte_project(1);
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_gameplay_gate_open(), 0);  // two projections are no 3D frame
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_gameplay_gate_open(), 1);
  EXPECT_EQ(ws_frame_suppressed(), 0);  // game mode makes the frame a candidate
  s_frame_count = 445;
  EXPECT_EQ(ws_gameplay_gate_open(), 1);
  s_frame_count = 446;
  EXPECT_EQ(ws_gameplay_gate_open(), 0);

  // The GTE reports its projections once start-up has switched the count on.
  PsxCpuContext ctx{};
  // Far beyond the hold from frame 400, so new projections alone can open the gate.
  s_frame_count = 500;
  gte_execute(&ctx, 0x00080030);  // RTPT
  EXPECT_EQ(ws_gameplay_gate_open(), 0);
  gte_ws_count_projections(1);
  gte_execute(&ctx, 0x00080030);
  // Switching the count off does not undo the projections already noted; RTPT transforms three
  // vertices, which is enough in one command.
  gte_ws_count_projections(0);
  EXPECT_EQ(ws_gameplay_gate_open(), 1);
}
