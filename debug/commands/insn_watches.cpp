// Instruction-watch commands: the instruction freeze (the nth offer of an
// address to the overlay loader freezes the instruction log) with its
// status, freeze-on-target and snapshot, the return-address load watch, the
// s3 smear watch and the instruction gate.
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/dirty_ram_logs.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/trace/insn_watches.h"

namespace {

// `"regs":{` and the 32 registers under their names, then `}}`.
void add_regs(DebugTextBlock& b, const uint32_t regs[32]) {
  // The text before this must already end in a comma, and nothing may be added after the call: the
  // second closing brace ends the caller's reply object, not just the register list.
  b.add("\"regs\":{");
  for (uint32_t r = 0; r < 32; ++r) b.add("%s\"%s\":\"0x%08X\"", r ? "," : "", psx_gpr_name(r), regs[r]);
  b.add("}}\n");
}

}  // namespace

// Re-arms the freeze on every call: the count returns to zero and the log runs again, whatever
// arguments came. Without addr the stored address stays, but a missing nth means 1, not the former
// value.
void debug_cmd_insn_freeze(int32_t id, const char* line) {
  uint32_t addr = g_insn_freeze_addr;
  const bool has_addr = debug_arg_hex(line, "addr", &addr);
  const uint32_t nth = uint32_t(debug_arg_int(line, "nth", 1));
  // The mask drops the top three address bits, so the cached and uncached views of RAM name the
  // same place: 0x80012340 and 0xA0012340 both become 0x00012340.
  if (has_addr) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
  g_insn_freeze_nth = nth;
  g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                        g_insn_freeze_nth);
}

void debug_cmd_insn_freeze_status(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                        "\"insn_log_seq\":%llu}\n",
                        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen ? 1 : 0,
                        static_cast<unsigned long long>(g_dirty_ram_insn_log_seq));
}

// The log is released and the old snapshot marked invalid on each call, even one without a target.
// The target is stored without the mask that debug_cmd_insn_freeze applies to its address.
void debug_cmd_insn_freeze_target(int32_t id, const char* line) {
  debug_arg_hex(line, "target", &g_freeze_snap.on_target);
  g_insn_log_frozen = 0;
  g_freeze_snap.valid = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_freeze_snap.on_target);
}

void debug_cmd_insn_freeze_snapshot(int32_t id, const char*) {
  const PsxFreezeSnapshot& s = g_freeze_snap;
  DebugTextBlock b(2048);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",",
        id, s.valid, s.pc, s.insn, s.tcb, s.on_target);
  add_regs(b, s.regs);
  debug_server_send_line(b.text);
}

// Arms and reports in one command. A new value clears only the valid flag, so the other fields can
// still show the former capture and mean something for the new value only once valid is set.
void debug_cmd_ra_load_watch(int32_t id, const char* line) {
  PsxRaLoadWatch& w = g_ra_load_watch;
  if (debug_arg_hex(line, "value", &w.value)) w.valid = 0;
  DebugTextBlock b(2048);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
        id, w.value, w.valid, w.load_pc, w.insn, w.before_ra, w.src_addr);
  add_regs(b, w.regs);
  debug_server_send_line(b.text);
}

void debug_cmd_s3_smear_watch(int32_t id, const char* line) {
  PsxS3SmearWatch& w = g_s3_smear_watch;
  uint32_t lo = 0, hi = 0, excl = 0;
  // lo is the key that arms: hi or excl sent without it change nothing. Sending lo and hi both as
  // 0 leaves an empty range, which the reply reports as not armed.
  if (debug_arg_hex(line, "lo", &lo)) {
    debug_arg_hex(line, "hi", &hi);
    debug_arg_hex(line, "excl", &excl);
    w.lo = lo;
    w.hi = hi;
    w.excl = excl;
    w.valid = 0;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
                        "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                        id, w.lo < w.hi ? "true" : "false", w.lo, w.hi, w.excl, w.valid, w.pc, w.insn, w.s3_old,
                        w.s3_new, w.call_target, w.frame);
}

void debug_cmd_dirty_insn_gate(int32_t id, const char* line) {
  // Starting from the current bounds lets a request move one side of the gate and keep the other.
  uint32_t lo = g_insn_gate_lo, hi = g_insn_gate_hi;
  debug_arg_hex(line, "lo", &lo);
  debug_arg_hex(line, "hi", &hi);
  g_insn_gate_lo = lo;
  g_insn_gate_hi = hi;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                        g_insn_gate_hi);
}
