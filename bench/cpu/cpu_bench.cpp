// CPU benchmark: one guest workload (cpu_work.c: integer work, loads and
// stores, calls) run translated through the dispatcher, and the same source
// compiled for the host. Prints guest instructions per second, emulated
// guest time against the console's 33.8688 MHz, and the ratio to native,
// with a closing summary of the three.
//
// The interpreter's figures come from child processes started before
// anything else runs (the best of five alternating rounds of each), with PSX_FORCE_INTERP=1 (read once per process), which
// run the same workload through the fallback chain and the interpreter and
// count the instructions the interpreter executed: once as it runs, and
// once with PGXP on in CPU mode, its taps following every instruction.
//
// The instruction count of a run is measured once, by offering every block
// to a counting stand-in for the precise-slice runner (the generated code
// passes each block's instruction count); timed runs have slices off.
//
// bench_cpu --count-runs N [--interpreted [--pgxp | --cold-route]] skips the timed
// benchmarks and runs the workload N times inside bench_cpu_counted_runs
// (interpreted with PGXP on in CPU mode, or with the render authority's cold
// route on, when asked), printing the guest
// instructions those runs executed: scripts/bench-count counts the host
// instructions of that one function under callgrind.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_work.h"
#include "game/authority/render_authority.h"
#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/devices/gte/pgxp.h"
#include "tools/common/elf32.h"

namespace {

constexpr uint32_t kRounds = 20;
constexpr double kConsoleHz = 33868800.0;

uint64_t s_counted_instructions;

// Guest instructions per second of CPU time of each road's last measured
// run, for the summary.
double s_translated_ips, s_native_ips, s_console_time_ratio;

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int __real_psx_slice_block_impl(PsxCpuContext* ctx, uint32_t block, uint32_t count, uint32_t flags);
extern "C" int __wrap_psx_slice_block_impl(PsxCpuContext*, uint32_t, uint32_t count, uint32_t) {
  s_counted_instructions += count;
  return 0;  // the block runs compiled
}

namespace {

struct Guest {
  PsxCpuContext ctx;
  uint32_t entry = 0;
  uint64_t instructions = 0;  // per run
  uint32_t result = 0;
};

Guest& guest_machine() {
  static Guest g;
  static bool ready = false;
  if (ready) return g;
  std::string error;
  uint32_t start = 0;
  if (!guest::machine_init(g.ctx, TESTROM_IMAGE, "TESTROM", error) || !guest::load_exe(CPU_GUEST_EXE, start, error)) {
    std::fprintf(stderr, "cpu bench: %s\n", error.c_str());
    std::exit(1);
  }
  tools::Elf32File elf;
  if (!elf.load(CPU_GUEST_ELF, error) || !elf.find_symbol("cpu_work")) {
    std::fprintf(stderr, "cpu bench: %s\n", error.c_str());
    std::exit(1);
  }
  g.entry = elf.find_symbol("cpu_work")->value;
  g_psx_precise_slice = 1;
  s_counted_instructions = 0;
  g.ctx.gpr[4] = kRounds;
  guest::run_function(g.ctx, g.entry);
  g_psx_precise_slice = 0;
  g.instructions = s_counted_instructions;
  g.result = g.ctx.gpr[2];
  ready = true;
  return g;
}

void BM_CpuTranslated(benchmark::State& state) {
  Guest& g = guest_machine();
  const uint64_t cycles0 = psx_get_cycle_count();
  uint32_t result = 0;
  const double t0 = thread_seconds();
  for (auto _ : state) {
    g.ctx.gpr[4] = kRounds;
    guest::run_function(g.ctx, g.entry);
    result = g.ctx.gpr[2];
  }
  const double seconds = thread_seconds() - t0;
  s_translated_ips = double(g.instructions) * double(state.iterations()) / seconds;
  s_console_time_ratio = double(psx_get_cycle_count() - cycles0) / kConsoleHz / seconds;
  if (result != g.result || result != cpu_work(kRounds)) state.SkipWithError("translated result differs from native");
  const double runs = double(state.iterations());
  const double cycles = double(psx_get_cycle_count() - cycles0);
  state.counters["guest_insns_per_s"] = benchmark::Counter(double(g.instructions) * runs, benchmark::Counter::kIsRate);
  state.counters["insns_vs_33.8688MHz"] =
      benchmark::Counter(double(g.instructions) * runs / kConsoleHz, benchmark::Counter::kIsRate);
  state.counters["console_time_ratio"] = benchmark::Counter(cycles / kConsoleHz, benchmark::Counter::kIsRate);
  state.counters["guest_insns_per_run"] = double(g.instructions);
  state.counters["guest_cycles_per_run"] = cycles / runs;
}
BENCHMARK(BM_CpuTranslated)->Unit(benchmark::kMillisecond);

void BM_CpuNative(benchmark::State& state) {
  const Guest& g = guest_machine();
  uint32_t sink = 0;
  const double t0 = thread_seconds();
  for (auto _ : state) {
    sink += cpu_work(kRounds);
    benchmark::DoNotOptimize(sink);
  }
  s_native_ips = double(g.instructions) * double(state.iterations()) / (thread_seconds() - t0);
  state.counters["guest_insns_equiv_per_s"] =
      benchmark::Counter(double(g.instructions) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuNative)->Unit(benchmark::kMillisecond);

// Interpreted figures: guest instructions per second, guest time against
// the console's, and whether the result matched native.
struct InterpFigures {
  double ips = 0, console_time_ratio = 0;
  uint64_t insns_per_run = 0;
  int ok = 0;
};

InterpFigures measure_interpreted_once(bool pgxp, double run_seconds) {
  InterpFigures f;
  int fds[2];
  if (pipe(fds) != 0) return f;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("PSX_FORCE_INTERP", "1", 1);
    Guest& g = guest_machine();
    if (pgxp) {
      pgxp_set_enabled(1);
      pgxp_set_cpu_mode(1);
    }
    const uint64_t i0 = g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
    const double t0 = thread_seconds();
    uint32_t runs = 0, result = 0;
    do {
      g.ctx.gpr[4] = kRounds;
      guest::run_function(g.ctx, g.entry);
      result = g.ctx.gpr[2];
      ++runs;
    } while (thread_seconds() - t0 < run_seconds);
    const double seconds = thread_seconds() - t0;
    InterpFigures out;
    out.ips = double(g_dirty_ram_insns_run - i0) / seconds;
    out.console_time_ratio = double(psx_get_cycle_count() - c0) / kConsoleHz / seconds;
    out.insns_per_run = (g_dirty_ram_insns_run - i0) / runs;
    out.ok = result == g.result && result == cpu_work(kRounds);
    if (write(fds[1], &out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &f, sizeof f) != sizeof f) f = InterpFigures{};
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return f;
}

// The interpreter's figures without and with PGXP, each the best of five
// children run in alternation: on a shared machine a single run can land on
// a slow moment, and the ratio of two single runs then says little.
void measure_interpreted(InterpFigures& plain, InterpFigures& with_pgxp) {
  bool ok[2] = {true, true};
  for (int round = 0; round < 5; ++round) {
    for (bool pgxp : {false, true}) {
      const InterpFigures f = measure_interpreted_once(pgxp, 0.4);
      InterpFigures& best = pgxp ? with_pgxp : plain;
      if (f.ips > best.ips) best = f;
      ok[pgxp] = ok[pgxp] && f.ok;
    }
  }
  plain.ok = ok[0];  // one differing result marks the figures
  with_pgxp.ok = ok[1];
}

}  // namespace

// The runs whose host instructions scripts/bench-count counts; returns the
// guest instructions they executed.
extern "C" __attribute__((noinline)) uint64_t bench_cpu_counted_runs(uint32_t runs, int interpreted) {
  Guest& g = guest_machine();
  const uint64_t i0 = g_dirty_ram_insns_run;
  for (uint32_t i = 0; i < runs; ++i) {
    g.ctx.gpr[4] = kRounds;
    guest::run_function(g.ctx, g.entry);
    if (g.ctx.gpr[2] != g.result) return 0;
  }
  return interpreted ? g_dirty_ram_insns_run - i0 : g.instructions * runs;
}

namespace {

int count_mode(uint32_t runs, bool interpreted, bool pgxp, bool cold_route) {
  if (interpreted) setenv("PSX_FORCE_INTERP", "1", 1);
  guest_machine();  // the set-up and the counting run stay outside the count
  if (cold_route) psx_od_render_auth_cold_enable(1);
  if (pgxp) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
  }
  const uint64_t insns = bench_cpu_counted_runs(runs, interpreted);
  if (insns == 0) {
    std::fprintf(stderr, "cpu bench: the %s runs went wrong\n", interpreted ? "interpreted" : "translated");
    return 1;
  }
  std::printf("guest instructions: %llu\n", (unsigned long long)insns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--count-runs") {
    const int runs = std::atoi(argv[2]);
    const std::string option = argc >= 5 ? argv[4] : "";
    return count_mode(runs > 0 ? uint32_t(runs) : 1, argc >= 4 && std::string(argv[3]) == "--interpreted",
                      option == "--pgxp", option == "--cold-route");
  }
  InterpFigures interp, with_pgxp;
  measure_interpreted(interp, with_pgxp);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_translated_ips > 0) {
    std::printf("translated: %.1f M guest instructions/s, %.2fx the console's 33.8688 MHz in instructions, "
                "%.2fx its speed in guest cycles",
                s_translated_ips / 1e6, s_translated_ips / kConsoleHz, s_console_time_ratio);
    if (s_native_ips > 0) std::printf(", %.4f of native speed (native %.1fx faster)", s_translated_ips / s_native_ips,
                                      s_native_ips / s_translated_ips);
    std::printf("\n");
  }
  if (interp.ips > 0) {
    std::printf("interpreted: %.1f M guest instructions/s (%llu per run%s), %.2fx the console's 33.8688 MHz in "
                "instructions, %.2fx its speed in guest cycles",
                interp.ips / 1e6, (unsigned long long)interp.insns_per_run, interp.ok ? "" : ", RESULT DIFFERS",
                interp.ips / kConsoleHz, interp.console_time_ratio);
    if (s_translated_ips > 0) std::printf("; translated is %.1fx the interpreter", s_translated_ips / interp.ips);
    std::printf("\n");
  } else {
    std::printf("interpreted: no figures (the interpreted run failed)\n");
  }
  if (interp.ips > 0 && with_pgxp.ips > 0)
    std::printf("interpreted with PGXP in CPU mode: %.1f M guest instructions/s%s, %.2fx the time without\n",
                with_pgxp.ips / 1e6, with_pgxp.ok ? "" : " (RESULT DIFFERS)", interp.ips / with_pgxp.ips);
  return 0;
}
