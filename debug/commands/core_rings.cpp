// The execution core's control-flow rings, read: the stores to the watched
// word at 0x79D44, the interrupt entries, the stack-domain switches and the
// dispatched PCs. The core writes them on the same thread that serves the
// request, so a dump sees each ring whole.
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

// Forces the argument into 1..hi, so a caller may cast it to uint64_t: a count of -5 or 0 reads as
// 1, not as a huge unsigned number.
int32_t clamped(const char* line, const char* key, int32_t fallback, int32_t hi) {
  const int32_t v = debug_arg_int(line, key, fallback);
  return v < 1 ? 1 : v > hi ? hi : v;
}

// The smallest of the three, so total - n can't go below zero in the callers. With total 10, count
// 64 and capacity 128 the result is 10.
uint64_t newest(uint64_t total, uint64_t count, uint64_t capacity) {
  const uint64_t n = count < total ? count : total;
  return n < capacity ? n : capacity;
}

using ull = unsigned long long;

}  // namespace

void debug_cmd_d44_ring(int32_t id, const char*) {
  uint64_t total = 0;
  const MemoryWatchedWordEntry* ring = memory_get_watched_word_ring(&total);
  // The ring's size stands in for the count too, so this command takes no count and asks for all
  // entries held.
  const uint64_t n = newest(total, PSX_WATCHED_WORD_ENTRIES, PSX_WATCHED_WORD_ENTRIES);
  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  // An entry's text is at most 202 characters, so one started at length 7935 still leaves room for
  // the closing brackets in 8192.
  for (uint64_t i = 0; i < n && b.length <= 7935; ++i) {
    // The oldest wanted entry comes first. With a ring of 4, total 10 and n 4, the slots read are
    // 2, 3, 0, 1.
    const MemoryWatchedWordEntry& e = ring[(total - n + i) % PSX_WATCHED_WORD_ENTRIES];
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
          "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
          i ? "," : "", ull(e.seq), e.frame, e.old_value, e.value, e.store_pc, e.dma_depth, int32_t(e.dma_channel),
          e.dma_madr, e.dma_bcr);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_irqctx_ring(int32_t id, const char* line) {
  // A bound that is absent or negative is left open; a given one is inclusive.
  const int32_t lo = debug_arg_int(line, "frame_lo", -1), hi = debug_arg_int(line, "frame_hi", -1);
  const uint64_t total = g_irqctx_seq;
  const uint64_t n = newest(total, uint64_t(clamped(line, "count", 128, PSX_IRQCTX_RING_ENTRIES)), PSX_IRQCTX_RING_ENTRIES);
  // An entry may start below cut. The 512 bytes past it are for the entry that crosses it and for
  // the tail.
  const size_t cut = size_t(n) * 410;
  DebugTextBlock b(cut + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  int emitted = 0;
  for (uint64_t i = 0; i < n && b.length < cut; ++i) {
    // The mask equals a modulo just for a power of two, so PSX_IRQCTX_RING_ENTRIES must stay one.
    const PsxIrqCtxRecord& r = g_irqctx_ring[(total - n + i) & (PSX_IRQCTX_RING_ENTRIES - 1)];
    // The frame range filters within the newest n records; it doesn't search further back to make
    // up the count.
    if ((lo >= 0 && r.frame < uint32_t(lo)) || (hi >= 0 && r.frame > uint32_t(hi))) continue;
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
          "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
          "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
          "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
          "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
          emitted ? "," : "", ull(r.seq), ull(r.cycle), r.frame, r.vblank_pending, r.watched_word, r.cdrom_dma_active,
          int32_t(r.dma_exec_depth), r.sr, r.i_stat, r.i_mask, r.resume_pc, r.epc, r.exit_pc, r.reason, r.same_thread,
          r.restored, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, r.r31_exit, r.r31_saved, r.restarts, r.r29,
          r.dirty_check_site);
    // The comma depends on this count and not on i, because the records before the first one
    // written may have been filtered out.
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_sp_ring(int32_t id, const char* line) {
  const uint64_t total = g_fntrace_stack_seq;
  const uint64_t n = newest(total, uint64_t(clamped(line, "count", 64, PSX_STACK_SWITCH_ENTRIES)), PSX_STACK_SWITCH_ENTRIES);
  // The longest entry is 181 characters even with 20-digit counters, so 200 for each lets all n
  // through.
  const size_t cut = size_t(n) * 200;
  DebugTextBlock b(cut + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  for (uint64_t i = 0; i < n && b.length < cut; ++i) {
    const StackSwitchEntry& e = g_fntrace_stack_ring[(total - n + i) % PSX_STACK_SWITCH_ENTRIES];
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
          i ? "," : "", ull(e.seq), ull(e.cycle), e.host_frame, e.prev_sp, e.new_sp, e.pc, e.ra, e.kernel_word);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_disp_ring(int32_t id, const char* line) {
  const uint64_t total = g_fntrace_dispatch_seq;
  const uint64_t count = uint64_t(clamped(line, "count", 64, PSX_DISPATCH_TAIL_ENTRIES));
  // count is already within the ring's size, so this is the smaller of count and total; an empty
  // ring gives 0 and an empty list.
  const uint64_t n = total < PSX_DISPATCH_TAIL_ENTRIES && count > total ? total : count;
  const size_t cut = size_t(n) * 130 + 56;
  DebugTextBlock b(cut + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  // The loop runs over sequence numbers, not offsets: the reply's seq comes from here, and the
  // slot is that number modulo the ring's size.
  for (uint64_t seq = total - n; seq < total && b.length < cut; ++seq) {
    const DispatchTailEntry& e = g_fntrace_dispatch_ring[seq % PSX_DISPATCH_TAIL_ENTRIES];
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
          seq == total - n ? "" : ",", ull(seq), ull(e.cycle), e.pc, e.ra, e.sp);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}
