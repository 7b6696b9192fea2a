// Run-time text translation on the dispatch road:
// - the function trace of a dispatch with no translation, with translation
//   loaded and applying while the argument registers hold no text, and with
//   tables loaded but both flags off (no more than a nanosecond over bare);
// - the hook alone when a0 points at a 40-byte ASCII string without an entry
//   (extraction and hash of a candidate).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "bench/mods/bench_scratch.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

// Tables with one entry, applying; removed at exit.
void load_translations() {
  static BenchScratch scratch;
  static bool loaded = false;
  if (loaded) return;
  std::filesystem::create_directories(scratch.path / "translations");
  std::ofstream(scratch.path / "translations" / "t.toml") << "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n";
  text_xlate_init(scratch.path.string().c_str(), "en");
  text_xlate_set_language("en");
  loaded = true;
}

void set_flags(bool on) {
  TextXlateTable& t = text_xlate_table();
  t.apply = on;
  t.capture = 0;
  text_xlate_update_hook();
}

void BM_FntraceRecordTranslation(benchmark::State& state) {
  static PsxCpuContext ctx;
  memory_init(TESTROM_ROM);
  if (state.range(0)) load_translations();
  set_flags(state.range(0) == 1);
  if (state.range(0) == 3) g_mod_dispatch_hooks |= 4;  // the trace's full path, the hook returning at once
  // No text: a zero, a small number, RAM holding zeros, an I/O address.
  ctx.gpr[4] = 0;
  ctx.gpr[5] = 1;
  ctx.gpr[6] = 0x80100000;
  ctx.gpr[7] = 0x1F801810;
  ctx.gpr[29] = 0x801FFF00;
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    fntrace_record(&ctx, pc);
    pc ^= 0x40;
  }
  set_flags(false);
  g_mod_dispatch_hooks &= ~4;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FntraceRecordTranslation)->ArgName("mode(0 none,1 apply,2 off,3 full trace)")->DenseRange(0, 3);

void BM_DispatchAsciiCandidate(benchmark::State& state) {
  static PsxCpuContext ctx;
  memory_init(TESTROM_ROM);
  load_translations();
  set_flags(true);
  uint8_t* ram = memory_get_ram_ptr();
  std::memset(ram + 0x30000, 0, 64);
  std::memcpy(ram + 0x30001, "The quick brown fox jumps over a lazy dog", 40);
  ctx.gpr[4] = 0x80030001;
  ctx.gpr[29] = 0x801FFF00;
  for (auto _ : state) {
    text_xlate_on_dispatch(&ctx, 0x80010000);
    benchmark::DoNotOptimize(ctx.gpr[4]);
  }
  set_flags(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchAsciiCandidate);

}  // namespace
BENCHMARK_MAIN();
