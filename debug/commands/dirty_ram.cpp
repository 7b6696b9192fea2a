// Dirty-RAM interpreter commands: the interpreter's counters with its per-PC
// table and page bitmaps, the last unsupported instruction, and the three
// single-record logs (instruction, control flow, dirty block), listed or
// written to a file beneath the debug output folder.
#include <stdio.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/dirty_ram_logs.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/interpreter.h"

namespace {

using ull = unsigned long long;

// A record's keys in the order the replies and files list them.
void add_insn_record(DebugTextBlock& b, const DirtyRamInsnRecord& r, bool with_task) {
  b.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
        "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
        "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
        ull(r.seq), r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0, r.v1, r.a0, r.a1,
        r.a2, r.a3, r.t0, r.t1, r.t2);
  if (with_task)
    b.add(",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
          "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\"",
          r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode);
  b.add(",\"frame\":%u,\"transferred\":%u}", r.frame, unsigned(r.transferred));
}

void add_flow_record(DebugTextBlock& b, const DirtyRamFlowRecord& r) {
  b.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
        ull(r.seq), r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
}

// The reply lists sp before the temporaries, the file after them.
void add_block_record(DebugTextBlock& b, const DirtyRamBlockRecord& r, bool sp_first) {
  b.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\"",
        ull(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
  if (sp_first) b.add(",\"sp\":\"0x%08X\"", r.sp);
  b.add(",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"", r.t0, r.t1, r.t2);
  if (!sp_first) b.add(",\"sp\":\"0x%08X\"", r.sp);
  b.add(",\"frame\":%u}", r.frame);
}

// A log listing: the header with the range under its two key names, the
// newest record when it falls in the range, and the count emitted.
template <typename Add>
void send_log(int32_t id, size_t bytes, uint64_t total, const char* lo_key, const char* hi_key, uint32_t lo,
              uint32_t hi, const char* extra, bool listed, Add add) {
  DebugTextBlock b(bytes);
  if (!b.text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    return;
  }
  const uint64_t available = total > 0 ? 1 : 0;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"%s\":\"0x%08X\",\"%s\":\"0x%08X\"%s,\"entries\":[", id,
        ull(total), ull(available), lo_key, lo, hi_key, hi, extra);
  listed = listed && total > 0;
  if (listed) add(b);
  b.add("],\"emitted\":%d}\n", listed ? 1 : 0);
  debug_server_send_line(b.text);
}

void range_args(const char* line, const char* lo_key, const char* hi_key, uint32_t* lo, uint32_t* hi) {
  *lo = 0;
  *hi = 0xFFFFFFFFu;
  debug_arg_hex(line, lo_key, lo);
  debug_arg_hex(line, hi_key, hi);
}

// Writes "[", the record when there is one, and "]\n" to the file the path
// names beneath the debug output folder.
template <typename Add>
void dump_file(int32_t id, const char* line, const char* fallback, bool present, Add add) {
  char path[512];
  const char* why = nullptr;
  if (!debug_output_path_arg(line, "path", fallback, path, sizeof path, &why)) return debug_reply_error(id, why);
  bool outside = false;
  FILE* f = debug_output_fopen(path, &outside);
  if (!f) {
    if (outside) return debug_reply_error(id, DEBUG_OUTPUT_OUTSIDE);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    return;
  }
  DebugTextBlock b(4096);
  b.add("[");
  if (present) add(b);
  b.add("]\n");
  const bool written = b.text && fwrite(b.text, 1, b.length, f) == b.length;
  if (fclose(f) != 0 || !written) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"write failed\"}\n", id);
    return;
  }
  char echo[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(echo, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, echo, present ? 1 : 0);
}

}  // namespace

void debug_cmd_dirty_ram_stats(int32_t id, const char*) {
  DebugTextBlock b(64u << 10);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"unknown_overlay_dispatches\":%llu,\"unknown_overlay_insns\":%llu,"
        "\"static_known_interp_dispatches\":%llu,\"static_known_interp_insns\":%llu,\"dirty_bitmap\":\"0x%08X\","
        "\"per_pc\":[",
        id, ull(g_dirty_ram_blocks_run), ull(g_dirty_ram_insns_run), ull(g_dirty_ram_aborts),
        ull(g_dirty_ram_guard_yields), ull(g_dirty_ram_native_handoffs), ull(g_dirty_window_dispatches),
        ull(g_dirty_window_insns_run), ull(g_dirty_static_overlay_dispatches), ull(g_dirty_static_overlay_insns_run),
        dirty_ram_get_bitmap());
  // The table keeps no occupancy check, so its two fields print as 0.
  bool first = true;
  for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_SIZE && b.length <= 63487; ++i) {
    const DirtyRamPcRecord& r = g_dirty_ram_pc_table[i];
    if (!r.pc || !r.visits) continue;
    b.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
          "\"ext_ra\":\"0x%08X\"}",
          first ? "" : ",", r.pc, ull(r.visits), ull(r.insns), ull(r.fresh_entries), 0u, 0u, r.ra);
    first = false;
  }
  b.add("],\"dirty_bitmap_words\":[");
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < words && b.length <= 65471; ++i) b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_get_bitmap_word(i));
  uint64_t mismatches = 0;
  DirtyRamTextMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  b.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        ull(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(), ull(mismatches), last.range_start,
        last.range_length, last.address, last.ram_byte, last.image_byte);
  for (uint32_t i = 0; i < words && b.length < 65472; ++i)
    b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_modified_bitmap_word(i));
  b.add("],\"text_diverged_bitmap_words\":[");
  for (uint32_t i = 0; i < words && b.length < 65472; ++i)
    b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_diverged_bitmap_word(i));
  b.add("]}\n");
  debug_server_send_line(b.text);
}

void debug_cmd_dirty_ram_unsupported(int32_t id, const char*) {
  const DirtyRamUnsupported& u = g_dirty_ram_last_unsupported;
  char reason[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(reason, u.reason ? u.reason : "");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                        "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                        id, ull(g_dirty_ram_aborts), ull(g_dirty_ram_unsupported_midblock), u.entry, u.entry_ra,
                        u.entry_sp, u.insns, u.pc, u.insn, reason);
}

void debug_cmd_dirty_insn_log(int32_t id, const char* line) {
  uint32_t lo, hi;
  range_args(line, "pc_lo", "pc_hi", &lo, &hi);
  const bool changed_only = debug_arg_int(line, "changed_only", 0) != 0;
  const DirtyRamInsnRecord r = g_dirty_ram_insn_log;
  char extra[32];
  snprintf(extra, sizeof extra, ",\"changed_only\":%d", changed_only ? 1 : 0);
  const bool listed = lo <= r.pc && r.pc < hi && (!changed_only || r.after_s0 != r.before_s0);
  send_log(id, 16u << 20, g_dirty_ram_insn_log_seq, "pc_lo", "pc_hi", lo, hi, extra, listed,
           [&](DebugTextBlock& b) { add_insn_record(b, r, true); });
}

void debug_cmd_dirty_flow_log(int32_t id, const char* line) {
  uint32_t lo, hi;
  range_args(line, "target_lo", "target_hi", &lo, &hi);
  const DirtyRamFlowRecord r = g_dirty_ram_flow_log;
  send_log(id, 2u << 20, g_dirty_ram_flow_log_seq, "target_lo", "target_hi", lo, hi, "",
           lo <= r.target && r.target < hi, [&](DebugTextBlock& b) { add_flow_record(b, r); });
}

void debug_cmd_dirty_block_log(int32_t id, const char* line) {
  uint32_t lo, hi;
  range_args(line, "target_lo", "target_hi", &lo, &hi);
  const DirtyRamBlockRecord r = g_dirty_ram_block_log;
  send_log(id, 4u << 20, g_dirty_ram_block_log_seq, "target_lo", "target_hi", lo, hi, "",
           lo <= r.target && r.target < hi, [&](DebugTextBlock& b) { add_block_record(b, r, true); });
}

void debug_cmd_dirty_insn_dump_file(int32_t id, const char* line) {
  const DirtyRamInsnRecord r = g_dirty_ram_insn_log;
  dump_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq != 0,
            [&](DebugTextBlock& b) { add_insn_record(b, r, false); });
}

void debug_cmd_dirty_block_dump_file(int32_t id, const char* line) {
  const DirtyRamBlockRecord r = g_dirty_ram_block_log;
  dump_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq != 0,
            [&](DebugTextBlock& b) { add_block_record(b, r, false); });
}
