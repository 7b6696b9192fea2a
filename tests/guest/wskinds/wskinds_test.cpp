// Every kind of widescreen site, compiled and interpreted: the program's
// game.toml lists one site of each kind (wskinds.S); start-up's hand-over
// gives its tables to the interpreter, and the translation took its site
// list from the same file. Each case's results on its inputs must agree
// between the program translated and interpreted, widescreen off (4:3) and
// native-wide 16:9 on, and every case must widen: a case whose results do
// not move with the margin lost its site on both roads.
//
// Each run is a fresh child process: the interpreter switch is read once per
// process and the runtime's state is process-wide.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "config/game_config.h"
#include "guest_harness.h"
#include "host/startup/game_config/game_config_apply.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "wk_layout.h"
#include "wk_symbols.h"

namespace {

struct Outcome {
  uint32_t results[WK_CASES][WK_INPUTS];
  int32_t margin;
  int32_t passed;
  uint64_t interpreted;
};

const char* const kCaseNames[WK_CASES] = {
    "bias",           "range",         "slti",          "slti-lower",      "bltz",
    "bltz at BGEZ",   "negsub",        "vxrange",       "depth, SLTI",     "depth, SLTIU",
    "plane-nx",       "xclip-load",    "screen-bias",   "world-range",     "left-edge",
    "masked-screen-x", "frustum-plane-x", "signed-screen-x", "depth-bound, SLTI", "depth-bound, SLTIU",
    "xclip-bound",    "keep-0",        "keep-1",        "angle",           "signed-x-bound, ADDIU",
    "signed-x-bound, ORI", "signed-x-bound, LUI", "backdrop, ADDIU", "backdrop, SH",
};

void run_child(Outcome& out, bool interpreted, bool wide) {
  guest::choose_interpreter(interpreted);
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) _exit(3);
  gpu_init();
  dma_init();
  host_hand_over_widescreen(CorvaneV4::load_game_config(WK_GAME_TOML));
  if (wide) gpu_ws_configure(16, 9, 0, 0, 2);
  g_ws_bd_margin = 8;  // scroll limits open by 8 during the backdrop pass
  if (!guest::sideload_exe(GUEST_EXE, error)) _exit(4);
  guest::run_from_reset(ctx);
  for (uint32_t c = 0; c < WK_CASES; ++c)
    for (uint32_t i = 0; i < WK_INPUTS; ++i)
      out.results[c][i] = psx_read_word(WK_RESULTS + 4 * (c * WK_INPUTS + i));
  out.margin = psx_ws_x_margin();
  out.passed = guest::console_verdict("PASS wskinds");
  out.interpreted = g_dirty_ram_insns_run;
}

Outcome run(bool interpreted, bool wide) {
  static Outcome out;
  EXPECT_TRUE(guest::run_in_child(out, [&](Outcome& o) { run_child(o, interpreted, wide); })) << "the child's run";
  EXPECT_EQ(out.passed, 1) << "the program's PASS line";
  return out;
}

std::string row(const Outcome& o, int c) {
  std::string s;
  for (uint32_t v : o.results[c]) s += std::to_string(int32_t(v)) + " ";
  return s;
}

}  // namespace

TEST(GuestWidescreenKinds, CompiledSitesTakeTheInterpretersResults) {
  const Outcome off[] = {run(false, false), run(true, false)};
  const Outcome wide[] = {run(false, true), run(true, true)};
  EXPECT_EQ(off[0].margin, 0);
  EXPECT_GT(wide[0].margin, 0);
  EXPECT_EQ(off[0].interpreted, 0u);
  EXPECT_GT(off[1].interpreted, 1000u);
  for (int c = 0; c < WK_CASES; ++c) {
    SCOPED_TRACE(kCaseNames[c]);
    EXPECT_EQ(row(off[0], c), row(off[1], c)) << "widescreen off: compiled, then interpreted";
    EXPECT_EQ(row(wide[0], c), row(wide[1], c)) << "native-wide 16:9: compiled, then interpreted";
    EXPECT_NE(row(wide[1], c), row(off[1], c)) << "the margin moves the case";
  }
}
