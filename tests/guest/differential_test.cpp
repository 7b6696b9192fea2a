// One self-checking guest program run twice, each time in a fresh child
// process booted through the test ROM: once as translated code and once
// with PSX_FORCE_INTERP=1, which sends every RAM address above 0xFFFF to the
// interpreter. The interpreter charges the compiled code's cycles and takes
// interrupts at its check points, so both runs must end with the same
// registers, the same RAM (SHA-256), the same console text and the same
// guest cycle count.
//
// The two roads differ by design in two places, both in BIOS code, which
// both runs execute compiled: ADD/ADDI/SUB overflow (compiled BIOS code
// traps, the interpreter wraps) and misaligned word and halfword accesses
// (compiled BIOS code stops the run, the interpreter raises the guest's
// address-error exception). Compiled game code masks a misaligned address
// where the interpreter raises the exception; kKnownDifferences names every
// program whose run shows such a difference, and the test reports it by
// name instead of failing on it.
//
// The build compiles this file once per program, like program_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guest_harness.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"

namespace {

struct Outcome {
  uint32_t gpr[32];
  uint32_t hi, lo, sr, cause, epc;
  uint8_t ram_sha256[32];
  uint64_t cycles;
  uint64_t interpreted;  // instructions the interpreter ran
  uint32_t console_len;
  char console[4096];
};

struct KnownDifference {
  const char* program;
  const char* what;
};
// No program of the suite reaches either difference today.
constexpr KnownDifference kKnownDifferences[] = {{"", ""}};

const char* known_difference(const std::string& program) {
  for (const KnownDifference& k : kKnownDifferences)
    if (program == k.program) return k.what;
  return nullptr;
}

void run_child(Outcome& out, bool interpreted) {
  guest::choose_interpreter(interpreted);
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::sideload_exe(GUEST_EXE, error)) _exit(3);
  guest::run_from_reset(ctx);
  memcpy(out.gpr, ctx.gpr, sizeof out.gpr);
  out.hi = ctx.hi;
  out.lo = ctx.lo;
  out.sr = ctx.cop0[12];
  out.cause = ctx.cop0[13];
  out.epc = ctx.cop0[14];
  psx_sha256_compute(g_psx_ram, g_psx_ram_size, out.ram_sha256);
  out.cycles = psx_get_cycle_count();
  out.interpreted = g_dirty_ram_insns_run;
  const std::string text = guest::console();
  out.console_len = uint32_t(std::min(text.size(), sizeof out.console));
  memcpy(out.console, text.data(), out.console_len);
}

bool run(bool interpreted, Outcome& out) {
  return guest::run_in_child(out, [&](Outcome& o) { run_child(o, interpreted); });
}

std::string hex(const uint8_t* d, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

TEST(GuestDifferential, GUEST_PROGRAM) {
  Outcome compiled, interp;
  ASSERT_TRUE(run(false, compiled)) << "translated run failed";
  ASSERT_TRUE(run(true, interp)) << "interpreted run failed";
  const std::string program = GUEST_PROGRAM_NAME;
  // The forced run really interpreted the program (the translated run
  // interprets only code no translation covers, such as loaded overlays).
  EXPECT_GT(interp.interpreted, compiled.interpreted + 50);

  const std::string c_console(compiled.console, compiled.console_len);
  const std::string i_console(interp.console, interp.console_len);
  EXPECT_NE(c_console.find("shell: exit 00000000\n"), std::string::npos) << c_console;

  std::string diffs;
  for (int r = 0; r < 32; ++r)
    if (compiled.gpr[r] != interp.gpr[r]) diffs += " r" + std::to_string(r);
  if (compiled.hi != interp.hi) diffs += " hi";
  if (compiled.lo != interp.lo) diffs += " lo";
  if (compiled.sr != interp.sr || compiled.cause != interp.cause || compiled.epc != interp.epc) diffs += " cop0";
  if (memcmp(compiled.ram_sha256, interp.ram_sha256, 32) != 0)
    diffs += " ram(" + hex(compiled.ram_sha256, 32) + " vs " + hex(interp.ram_sha256, 32) + ")";
  if (compiled.cycles != interp.cycles)
    diffs += " cycles(" + std::to_string(compiled.cycles) + " vs " + std::to_string(interp.cycles) + ")";
  if (c_console != i_console) diffs += " console";

  if (const char* named = known_difference(program)) {
    RecordProperty("known_difference", named);
    if (!diffs.empty()) GTEST_SKIP() << program << " differs by design (" << named << "):" << diffs;
  }
  EXPECT_EQ(diffs, "") << "interpreted console:\n" << i_console;
}

}  // namespace
