// The exit trace (see exit_trace.h). The function trace keeps one record,
// its latest entry; every numbered tail entry shows that record.
#include "host/run/exit_trace.h"

#include <cstdio>

#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/interpreter.h"

void host_write_exit_trace(const PsxCpuContext* ctx, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  const uint64_t seq = g_fntrace_entry_seq;
  std::fprintf(f, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                  "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
               ctx->pending_pc, ctx->gpr[31], ctx->gpr[29], static_cast<unsigned long long>(seq));
  const uint64_t n = seq < 128 ? seq : 128;
  const FnTraceEntry& e = g_fntrace_entry;
  for (uint64_t i = 0; i < n; ++i)
    std::fprintf(f,
                 "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                 static_cast<unsigned long long>(seq - n + i), e.host_frame, e.pc, e.ra, e.sp, e.a0, e.a1,
                 i + 1 < n ? "," : "");
  std::fputs("  ],\n  \"stack\": [\n", f);
  const uint32_t base = (ctx->gpr[29] - 64) & ~3u;
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t addr = base + i * 4;
    const uint32_t val = ctx->load32 ? ctx->load32(addr) : 0;
    std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
  }
  // How the run went: whether compiled main-executable code was allowed (the
  // text-image guard armed on its text), the dispatch rounds, and what the
  // interpreter ran instead.
  std::fprintf(f,
               "  ],\n  \"dispatch\": {\"text_guard_armed\":%d,\"rounds\":%llu,\"native_blocked\":%llu,"
               "\"interpreted_insns\":%llu}\n}\n",
               dirty_ram_text_image_registered() ? 1 : 0, static_cast<unsigned long long>(g_fntrace_dispatch_seq),
               static_cast<unsigned long long>(dirty_ram_text_native_blocked()),
               static_cast<unsigned long long>(g_dirty_ram_insns_run));
  std::fclose(f);
}
