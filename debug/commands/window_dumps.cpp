// Window and snapshot commands: the interpreter's call/return window, the
// event ring written to a file, the event-control-block walks and a live
// walk, and the serial port's interrupt, transfer and control-register
// windows. The port keeps only its last interrupt and its last transfer, so
// each window shows at most that one record.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio.h"

namespace {

using ull = unsigned long long;

// [lower, upper] around a byte sequence: before >= byte_seq gives 0 as the
// lower end, a negative after gives byte_seq as the upper end.
void byte_window(int32_t byte_seq, int32_t before, int32_t after, uint32_t* lower, uint32_t* upper) {
  // A negative "before" counts as 0. Byte 100 with 8 before and 16 after gives 92 to 116, and byte
  // 5 with the same margins gives 0 to 21.
  if (before < 0) before = 0;
  *lower = before >= byte_seq ? 0 : uint32_t(byte_seq - before);
  *upper = uint32_t(byte_seq) + uint32_t(after < 0 ? 0 : after);
}

// Builds a little-endian word from four byte reads, so the address need not be aligned. The bytes
// 78 56 34 12 give 0x12345678.
uint32_t read_word_bytes(uint32_t address) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) w |= uint32_t(psx_read_byte(address + i)) << (8 * i);
  return w;
}

// The disarm flag: a JSON true or false, or an int (non-zero disarms).
bool disarm_asked(const char* line) {
  char text[16];
  // The member is looked at as text first, so that true and false are settled before the integer
  // reading is tried. An absent member does not disarm.
  if (!debug_arg_text(line, "disarm", sizeof text, text)) return false;
  if (strcmp(text, "true") == 0 || strcmp(text, "false") == 0) return text[0] == 't';
  return debug_arg_int(line, "disarm", 0) != 0;
}

}  // namespace

// Sends one snapshot as a complete JSON object, in several pieces. It adds no comma or surrounding
// member of its own, so the ring dump and the live walk each supply theirs around the call.
void debug_evcb_snapshot_json(const EvcbSnapshotRecord& r) {
  debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                        "\"frame\":%u,\"entries\":[",
                        ull(r.seq), ull(r.fn_entry_seq), r.exit ? "exit" : "entry", r.evcb_base, r.evcb_total_bytes,
                        r.entry_count, r.a0, r.a1, r.v0, r.counter_7514, r.flag_755a, r.flag_75c0, r.frame);
  // The count is printed as recorded, but at most 32 blocks are listed, so "entry_count" can be
  // larger than the list.
  for (uint32_t i = 0; i < r.entry_count && i < 32; ++i) {
    const EvcbBlock& b = r.blocks[i];
    debug_server_send_fmt("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                          i ? "," : "", i, b.cls, b.status, b.spec, b.mode, b.fhandler);
  }
  debug_server_send_line("]}");
}

// Arms, disarms or dumps the call/return window, depending on the keys present. Disarm wins over
// everything, then both bounds arm, then "lo" alone is handled, and what remains, including "hi"
// alone, dumps the ring.
void debug_cmd_callret_watch(int32_t id, const char* line) {
  const bool disarm = disarm_asked(line);
  uint32_t lo = 0, hi = 0;
  const bool has_lo = debug_arg_hex(line, "lo", &lo), has_hi = debug_arg_hex(line, "hi", &hi);
  // Resetting the sequence along with the bounds empties the dump as well, since the number of
  // entries shown is derived from the sequence.
  auto clear = [] {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
  };
  if (disarm) {
    clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    return;
  }
  // Arming starts the sequence again at 0, so earlier records drop out of the dump. An empty
  // window is stored all the same, and the reply says that it does not record.
  if (has_lo && has_hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
    g_callret_seq = 0;
    const bool armed = callret_armed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
                          armed ? "true" : "false",
                          armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    return;
  }
  // A non-zero "lo" without "hi" is refused and the window stays as it was. A zero "lo" alone is
  // the older way to disarm and clears it.
  if (has_lo) {
    if (lo) {
      debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
                            "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
                            "stop; window left unchanged\"}\n",
                            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
      return;
    }
    clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                          "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                          id);
    return;
  }
  // At most one ring's worth of records can still be read. The block allows 512 bytes for each,
  // plus one more share for the header, so an empty ring still gets a block.
  const uint64_t n = g_callret_seq < PSX_CALLRET_RING ? g_callret_seq : PSX_CALLRET_RING;
  DebugTextBlock b(size_t(n + 1) * 512);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
        callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, ull(g_callret_seq));
  // Walks the newest n records from oldest to newest; with 10 recorded in a larger ring, sequences
  // 0 to 9. The list ends early once fewer than 600 bytes remain, so it may be shorter than
  // "total" suggests.
  for (uint64_t seq = g_callret_seq - n; seq < g_callret_seq && b.size - b.length >= 600; ++seq) {
    const PsxCallRetRecord& r = g_callret_ring[seq % PSX_CALLRET_RING];
    b.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
          "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
          "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
          "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
          seq == g_callret_seq - n ? "" : ",", ull(r.cycle), r.frame, r.call_pc, r.target, r.outcome, r.sp, r.ra,
          r.s0, r.s3, r.pending, r.ra_after, r.sp_after, r.s0_after, r.s3_after, r.v0_after, unsigned(r.bail),
          unsigned(r.rfe_pending), unsigned(r.escape), unsigned(r.in_exception), r.d_static_hits, r.d_blocks_run,
          r.d_exceptions, r.last_func);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// Writes the event ring to a file and answers with its path and the number of entries. The file is
// opened here first, and the dump then writes by way of that open descriptor instead of opening
// the asked path itself.
void debug_cmd_event_ring_dump(int32_t id, const char* line) {
  char path[256];
  const char* why = nullptr;
  if (!debug_output_path_arg(line, "path", "event_ring.json", path, sizeof path, &why))
    return debug_reply_error(id, why);
  bool outside = false;
  const int fd = debug_output_open(path, &outside);
  // A refused location and a plain open failure get different messages; outside tells which of the
  // two it was.
  if (fd < 0) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "event_ring file open failed");
  char proc[32];
  // This path is made from the descriptor, so fd has to stay open until event_ring_dump_file has
  // returned. Closing it earlier would leave the dump without its target.
  debug_output_proc_path(fd, proc);
  const int entries = event_ring_dump_file(proc);
  close(fd);
  if (entries < 0) return debug_reply_error(id, "event_ring file open failed");
  char echo[DEBUG_JSON_ESCAPE_BYTES];
  // The path came from the request and may hold quotes or backslashes, which would break the
  // reply's JSON if echoed as they are.
  debug_json_escape(echo, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, echo, entries);
}

// Sends the newest recorded snapshots, oldest of them first, in pieces and without a reply block.
// The count defaults to 8 and is held between 1 and 4096, then cut to what the ring still has.
void debug_cmd_evcb_walk_dump(int32_t id, const char* line) {
  const DebugRing<EvcbSnapshotRecord>& ring = debug_rings().evcb;
  if (!ring.present()) return debug_reply_error(id, "evcb ring not allocated");
  int32_t count = debug_arg_int(line, "count", 8);
  count = count < 1 ? 1 : count > 4096 ? 4096 : count;
  const uint64_t available = ring.total < ring.capacity ? ring.total : ring.capacity;
  const uint64_t shown = uint64_t(count) < available ? uint64_t(count) : available;
  const DebugRings& r = debug_rings();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"shown\":%d,\"snapshots\":[",
                        id, ull(ring.total), ull(r.evcb_entry_count), ull(r.evcb_exit_count), int(shown));
  // With a total of 10 and 8 shown, sequences 2 to 9 are sent.
  for (uint64_t seq = ring.total - shown; seq < ring.total; ++seq) {
    // The comma goes out as a piece of its own, because debug_evcb_snapshot_json begins directly
    // with the object's brace.
    if (seq != ring.total - shown) debug_server_send_line(",");
    debug_evcb_snapshot_json(*ring.slot(seq));
  }
  debug_server_send_line("]}");
}

// Walks the event control blocks in guest memory at the moment of the request and sends the result
// in the form of a recorded snapshot. Nothing is stored in the ring.
void debug_cmd_evcb_snapshot(int32_t id, const char*) {
  PsxCpuContext* ctx = debug_cpu_ptr;
  if (!ctx) return debug_reply_error(id, "no cpu ptr");
  EvcbSnapshotRecord s{};
  // The live snapshot has no place in the ring, so both sequence numbers are set to all ones,
  // which no normal count reaches. The exit flag stays false, so its tag prints as "entry".
  s.seq = s.fn_entry_seq = ~0ull;
  s.evcb_base = read_word_bytes(0x120);
  s.evcb_total_bytes = read_word_bytes(0x124);
  // A block is 28 bytes, and the record has room for 32. A table of 448 bytes gives 16 blocks; one
  // of 2000 bytes would give 71 and is cut to 32.
  s.entry_count = s.evcb_total_bytes / 28 > 32 ? 32 : s.evcb_total_bytes / 28;
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    // The mask turns the guest pointer into an offset within 2 MiB of RAM: a base of 0x8000E028
    // becomes 0xE028.
    const uint32_t at = (s.evcb_base & 0x1FFFFF) + 28 * i;
    // Five words, 20 of the block's 28 bytes, are read. A block whose words would pass the end of
    // RAM stops the walk, and the count is lowered to the blocks already read: at 0x1FFFF0 the end
    // would be 0x200004.
    if (at + 20 > 0x200000) {
      s.entry_count = i;
      break;
    }
    EvcbBlock& b = s.blocks[i];
    b.cls = read_word_bytes(at);
    b.status = read_word_bytes(at + 4);
    b.spec = read_word_bytes(at + 8);
    b.mode = read_word_bytes(at + 12);
    b.fhandler = read_word_bytes(at + 16);
  }
  // In the MIPS register numbering, 4 is a0 and 2 is v0.
  s.a0 = ctx->gpr[4];
  s.v0 = ctx->gpr[2];
  s.counter_7514 = read_word_bytes(0x7514);
  s.flag_755a = psx_read_byte(0x755A);
  s.flag_75c0 = read_word_bytes(0x75C0);
  s.frame = uint32_t(psx_core::host_frame_count());
  // The reply is sent in three parts that have to stay in this order: the opening with the
  // "snapshot" key, the object itself, and the closing brace.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  debug_evcb_snapshot_json(s);
  debug_server_send_line("}");
}

// Sends the port's last transfer as one object. The _pre and _post pairs show the card state and
// the device selection before and after the byte, so a reader can see what that byte changed.
void debug_sio_byte_json(const SioLastByte& b) {
  debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                        "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,"
                        "\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                        b.seq, b.byte, b.reply, b.card_state_before, b.card_state_after, b.selection_before,
                        b.selection_after, b.control, b.function, b.card_abort, b.countdown, b.in_exception,
                        b.guest_byte_7514, b.cpu_status, b.card0_state, b.card1_state);
}

// Sends one interrupt record as an object. Device kind 1 is named "card", 2 "pad" and anything
// else "unknown". The delay is a constant 0, and only the low 16 bits of the control word are
// shown.
void debug_sio_irq_json(const SioIrqRecord& r) {
  debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                        r.count, r.device_kind == 1 ? "card" : r.device_kind == 2 ? "pad" : "unknown", unsigned(r.port),
                        0u, r.transfer_seq, r.card_state, r.selection, r.control & 0xFFFF, r.function,
                        r.guest_byte_7514, r.istat_before, r.istat_after);
}

// Shows the port's last interrupt if the transfer it belongs to falls in the asked window. "src"
// is compared with the device kind, so 1 keeps card interrupts and 2 pad ones, while a negative
// value keeps both.
void debug_cmd_sio_irq_window(int32_t id, const char* line) {
  const int32_t byte_seq = debug_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
  const int32_t src = debug_arg_int(line, "src", -1);
  uint32_t lower, upper;
  byte_window(byte_seq, debug_arg_int(line, "before", 8), debug_arg_int(line, "after", 16), &lower, &upper);
  const SioIrqRecord* r = nullptr;
  const uint32_t total = sio_get_irq_ring(&r, nullptr);
  // "total" counts all interrupts so far, but "available" is at most 1 because one record is kept.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                        "\"entries\":[",
                        id, total, total ? 1u : 0u, byte_seq, src);
  int emitted = 0;
  // Both ends of the window are inclusive. The pointer is tested as well as the total before the
  // record is read.
  if (total && r && r->transfer_seq >= lower && r->transfer_seq <= upper && (src < 0 || r->device_kind == src)) {
    debug_sio_irq_json(*r);
    emitted = 1;
  }
  debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void debug_cmd_sio_trace_window(int32_t id, const char* line) {
  const int32_t seq = debug_arg_int(line, "seq", -1);
  if (seq < 0) return debug_reply_error(id, "missing seq");
  const int32_t before = debug_arg_int(line, "before", 8), after = debug_arg_int(line, "after", 16);
  const SioLastByte* b = nullptr;
  const uint32_t total = sio_get_trace(&b, nullptr);
  // Only the last transfer is kept, so the oldest sequence that can be shown is also the newest,
  // total - 1.
  const uint32_t oldest = total ? total - 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                        oldest, seq);
  int emitted = 0;
  if (total && b) {
    // The window is cut to what is held. With a total of 50, seq 45, 8 before and 16 after, both
    // ends become 49 and a record numbered 49 is shown. For seq 20 the range is 49 to 36, which is
    // empty. The 64-bit sums keep a large "after" from overflowing.
    const int64_t from = before < seq && int64_t(seq) - before >= oldest ? int64_t(seq) - before : int64_t(oldest);
    const int64_t want = after < 0 ? int64_t(seq) : int64_t(seq) + after;
    const int64_t to = want < int64_t(total) - 1 ? want : int64_t(total) - 1;
    if (int64_t(b->seq) >= from && int64_t(b->seq) <= to) {
      debug_sio_byte_json(*b);
      emitted = 1;
    }
  }
  debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

// The control-register trace (its writer is empty in this system, so the
// ring holds nothing unless a recorder fills it).
static void add_ctrl_record(const SioCtrlRecord& r, bool first) {
  // The caller says whether this is the first entry sent, since records may be skipped and the
  // position in the ring cannot decide the comma.
  debug_server_send_fmt("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                        "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                        first ? "" : ",", ull(r.seq), r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra, r.sp, r.v0,
                        r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, unsigned(r.width),
                        unsigned(r.in_exc), unsigned(r.ctr));
}

// Lists the control-register writes whose transfer number lies in the asked window, oldest first.
// Unlike the interrupt and transfer windows it searches a whole ring, so it can return many
// entries.
void debug_cmd_sio_ctrl_reg_window(int32_t id, const char* line) {
  const int32_t byte_seq = debug_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
  uint32_t lower, upper;
  byte_window(byte_seq, debug_arg_int(line, "before", 8), debug_arg_int(line, "after", 16), &lower, &upper);
  const DebugRing<SioCtrlRecord>& ring = debug_rings().sio_ctrl;
  // An absent ring counts as empty: the total is then 0, so nothing is available and no slot is
  // touched.
  const uint64_t total = ring.present() ? ring.total : 0, available = total < ring.capacity ? total : ring.capacity;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                        ull(total), ull(available), byte_seq);
  int emitted = 0;
  for (uint64_t seq = total - available; seq < total; ++seq) {
    const SioCtrlRecord& r = *ring.slot(seq);
    // A slot whose record does not carry the expected sequence number is passed over, so that a
    // record from another position is not shown in its place.
    if (r.seq != seq || r.byte_seq < lower || r.byte_seq > upper) continue;
    add_ctrl_record(r, emitted == 0);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

// Lists the newest control-register writes without a window. The count defaults to 200 and is cut
// to what the ring holds; a negative count gives an empty list.
void debug_cmd_sio_ctrl_reg_trace(int32_t id, const char* line) {
  const DebugRing<SioCtrlRecord>& ring = debug_rings().sio_ctrl;
  const uint64_t total = ring.present() ? ring.total : 0, available = total < ring.capacity ? total : ring.capacity;
  const int32_t count = debug_arg_int(line, "count", 200);
  const uint64_t n = count < 0 ? 0 : uint64_t(count) < available ? uint64_t(count) : available;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total),
                        ull(available));
  // Starts n records before the end: a total of 500 with n = 200 sends 300 to 499, and the first
  // of them goes out without a comma.
  for (uint64_t seq = total - n; seq < total; ++seq) add_ctrl_record(*ring.slot(seq), seq == total - n);
  debug_server_send_line("]}");
}

// No ring is read here. The request still needs its byte_seq, and a well-formed one gets an empty
// list with zero counts, in the same form as the control-register window.
void debug_cmd_sio_pc_window(int32_t id, const char* line) {
  const int32_t byte_seq = debug_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],"
                        "\"emitted\":0}",
                        id, byte_seq);
}
