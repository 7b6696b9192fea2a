// Precise vertices end to end on the precision guest program, booted by the
// test ROM with geometry correction, texture correction and the provenance
// data flow on, its GPU calls going to the recording backend. Generated code
// reaches PGXP only through the GTE transfers and SWC2, so translated, the
// SWC2 packet is precise from PGXP (with its depths), the copied packet from
// the geometry grid and the shifted one not at all; interpreted, the copies
// carry PGXP too and the shifted packet follows the CPU mode. The provenance
// records follow the copies in both: the copied word is the projection, the
// shifted one its X + 4.0 and no longer in range.
//
// Each run is a fresh child process (the interpreter switch is read once).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "guest_harness.h"
#include "mods/runtime/mod_runtime.h"
#include "pr_symbols.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/recording_backend.h"

namespace {

struct Outcome {
  char calls[512];  // the triangles' precise and perspective set-ups
  uint64_t stats[10];
  int loads[2];
  GteProjectedVertex vertex[2];
  uint64_t interpreted;
  int passed;
};

// The words of packet i's first vertex (node word 2).
constexpr uint32_t vertex_word(int packet) { return PR_NODES + uint32_t(packet) * 32 + 8; }

void run_child(Outcome& out, bool interpreted, bool cpu_mode) {
  guest::choose_interpreter(interpreted);
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) _exit(3);
  gpu_test::use(gpu_test::recording_table());
  gpu_init();
  dma_init();
  pgxp_set_cpu_mode(cpu_mode);
  gte_geometry_correction_set(1);
  gpu_texture_correction_set(1);
  gte_native_provenance_set_enabled(1);
  if (!guest::sideload_exe(GUEST_EXE, error)) _exit(4);
  gpu_test::clear();
  guest::run_from_reset(ctx);
  std::string calls;
  for (const std::string& c : gpu_test::recorder().calls)
    if (c.rfind("set_precise", 0) == 0 || c.rfind("set_perspective_triangle(1", 0) == 0) calls += c + " ";
  snprintf(out.calls, sizeof out.calls, "%s", calls.c_str());
  pgxp_get_stats(out.stats);
  for (int i = 0; i < 2; ++i)
    out.loads[i] = gte_native_provenance_load(vertex_word(i + 1), psx_read_word(vertex_word(i + 1)), &out.vertex[i]);
  out.interpreted = g_dirty_ram_insns_run;
  out.passed = guest::console_verdict("PASS precision");
}

Outcome run(bool interpreted, bool cpu_mode) {
  static Outcome out;
  EXPECT_TRUE(guest::run_in_child(out, [&](Outcome& o) { run_child(o, interpreted, cpu_mode); })) << "the child's run";
  EXPECT_EQ(out.passed, 1) << "the program's PASS line";
  return out;
}

// The projection: (80.25, 80.375), (240.25, 80.375), (160.25, 200.375) at
// depths 256, 512 and 1024.
const std::string kExact = "set_precise_triangle(1,504000,506000,F04000,506000,A04000,C86000) ";
const std::string kShifted = "set_precise_triangle(1,544000,506000,F44000,506000,A44000,C86000) ";
const std::string kInteger = "set_precise_triangle(0,0,0,0,0,0,0) ";
const std::string kDepths = "set_perspective_triangle(1,1,0.5,0.25) ";

enum Stat { kQueries, kPgxpHits, kGeometryHits, kMisses, kMismatches, kPosition, kTolerance, kDepthHits, kPushes,
            kGteStores };

void expect_provenance(const Outcome& o, const char* what) {
  EXPECT_EQ(o.loads[0], 1) << what;
  EXPECT_EQ(o.vertex[0].precise_x, 0x504000) << what;
  EXPECT_EQ(o.vertex[0].precise_y, 0x506000) << what;
  EXPECT_EQ(o.vertex[0].sz, 256) << what;
  EXPECT_EQ(o.vertex[0].in_range, 1) << what;
  EXPECT_EQ(o.loads[1], 1) << what;
  EXPECT_EQ(o.vertex[1].precise_x, 0x544000) << what << ": X + 4.0";
  EXPECT_EQ(o.vertex[1].in_range, 0) << what;
}

TEST(GuestPrecision, TranslatedReachesPgxpThroughSwc2Only) {
  const Outcome o = run(false, true);
  EXPECT_EQ(o.interpreted, 0u);
  EXPECT_EQ(std::string(o.calls), kExact + kDepths + kExact + kInteger);
  EXPECT_EQ(o.stats[kQueries], 9u);
  EXPECT_EQ(o.stats[kPgxpHits], 3u) << "the SWC2 packet";
  EXPECT_EQ(o.stats[kGeometryHits], 3u) << "the copied packet, from the grid";
  EXPECT_EQ(o.stats[kMisses], 3u) << "the shifted packet";
  EXPECT_EQ(o.stats[kDepthHits], 3u);
  EXPECT_EQ(o.stats[kPushes], 3u);
  EXPECT_EQ(o.stats[kGteStores], 3u);
  expect_provenance(o, "translated");
}

TEST(GuestPrecision, InterpretedCopiesCarryPgxpAndTheShiftFollowsTheCpuMode) {
  const Outcome on = run(true, true);
  EXPECT_GT(on.interpreted, 1000u);
  EXPECT_EQ(std::string(on.calls), kExact + kDepths + kExact + kDepths + kShifted);
  EXPECT_EQ(on.stats[kPgxpHits], 9u);
  EXPECT_EQ(on.stats[kGeometryHits], 0u);
  EXPECT_EQ(on.stats[kDepthHits], 6u) << "the shifted words keep no depth";
  expect_provenance(on, "interpreted");

  const Outcome off = run(true, false);
  EXPECT_EQ(std::string(off.calls), kExact + kDepths + kExact + kDepths + kInteger);
  EXPECT_EQ(off.stats[kPgxpHits], 6u);
  EXPECT_EQ(off.stats[kMisses], 3u);
  expect_provenance(off, "interpreted, CPU mode off");
}

// The interpreter's two roads with PGXP alone on (no provenance data flow):
// the page runner, and the general loop, which a native mod's hook flag
// (with no block to hook) keeps every instruction on. Both must leave the
// same PGXP records (the whole savestate block: RAM, scratchpad, CPU and
// GTE records) and the same counters.
struct RoadOutcome {
  uint64_t stats[10];
  uint64_t block_digest;
  uint32_t block_bytes;
  uint64_t interpreted;
  int passed;
};

uint64_t digest(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

void run_road_child(RoadOutcome& out, const char* exe, const char* pass, bool general, bool cpu_mode) {
  guest::choose_interpreter(true);
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) _exit(3);
  gpu_test::use(gpu_test::recording_table());
  gpu_init();
  dma_init();
  pgxp_set_cpu_mode(cpu_mode);
  gte_geometry_correction_set(1);
  if (!guest::sideload_exe(exe, error)) _exit(4);
  if (general) g_mod_native_blocks_hooked = 1;
  guest::run_from_reset(ctx);
  g_mod_native_blocks_hooked = 0;
  pgxp_get_stats(out.stats);
  std::string block(pgxp_snapshot_bytes(), '\0');
  if (!pgxp_snapshot_write(reinterpret_cast<uint8_t*>(block.data()), uint32_t(block.size()))) _exit(5);
  out.block_bytes = uint32_t(block.size());
  out.block_digest = digest(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  out.interpreted = g_dirty_ram_insns_run;
  out.passed = guest::console_verdict(pass);
}

RoadOutcome run_road(const char* exe, const char* pass, bool general, bool cpu_mode) {
  static RoadOutcome out;
  EXPECT_TRUE(guest::run_in_child(out, [&](RoadOutcome& o) { run_road_child(o, exe, pass, general, cpu_mode); }))
      << "the child's run";
  EXPECT_EQ(out.passed, 1) << "the program's PASS line";
  return out;
}

// The precision program (projections copied and shifted through CPU
// registers and RAM), the ALU program (every ALU form on chosen operands)
// and the unaligned-access program, in both CPU modes.
TEST(GuestPrecision, InterpretedPgxpRecordsAreTheSameOnThePageRunnerAndTheGeneralLoop) {
  struct Program {
    const char* exe;
    const char* pass;
    uint32_t min_records;
  };
  const Program programs[] = {
      {GUEST_EXE, "PASS precision", 10}, {ALU_EXE, "PASS alu", 10}, {LWLR_EXE, "PASS lwlr", 10}};
  for (const Program& program : programs) {
    for (const bool cpu_mode : {true, false}) {
      SCOPED_TRACE(std::string(program.pass) + (cpu_mode ? ", CPU mode on" : ", CPU mode off"));
      const RoadOutcome page = run_road(program.exe, program.pass, false, cpu_mode);
      const RoadOutcome general = run_road(program.exe, program.pass, true, cpu_mode);
      EXPECT_GT(page.interpreted, 1000u);
      EXPECT_EQ(page.interpreted, general.interpreted);
      if (cpu_mode) {  // with CPU mode off only the GTE makes records
        EXPECT_GT(page.block_bytes, PGXP_BLOCK_HEADER_BYTES + program.min_records * PGXP_BLOCK_RECORD_BYTES)
            << "records were left";
      }
      EXPECT_EQ(page.block_bytes, general.block_bytes);
      EXPECT_EQ(page.block_digest, general.block_digest) << "the PGXP records";
      for (int i = 0; i < 10; ++i) EXPECT_EQ(page.stats[i], general.stats[i]) << "counter " << i;
    }
  }
}

}  // namespace
