// BIOS, HLE, thread and exception trace commands: the active BIOS image,
// the high-level-emulated calls, the guest console, the BIOS call records,
// the I_MASK write trace, the event-control-block walk counters, and the
// saved-register, thread context, thread-switch and restore traces.
#include <algorithm>
#include <stddef.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/kernel/guest_tty.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"

namespace {

using ull = unsigned long long;


// Counts the records still stored, the smaller of total and capacity, and 0 when the ring has no
// storage. The dump commands subtract it from total to get the oldest stored sequence: a capacity
// of 4 and a total of 10 give 4, so sequences 6 to 9 remain.
template <typename Record>
uint64_t available_of(const DebugRing<Record>& ring) {
  // The check comes first so that an absent ring reads as empty, whatever its counters hold.
  if (!ring.present()) return 0;
  return ring.total < ring.capacity ? ring.total : ring.capacity;
}

// The record of seq while its slot still holds it, else null.
template <typename Record>
const Record* record_at(const DebugRing<Record>& ring, uint64_t seq) {
  // Slots are reused as the ring wraps, so the stored sequence has to be compared with the
  // requested one. Without the comparison a caller could print a different record under the
  // sequence it asked for.
  const Record* r = ring.slot(seq);
  return r && r->seq == seq ? r : nullptr;
}

// Appends one JSON object. first leaves out the leading comma, so the caller passes true for the
// first object it really emits, not for the first one it looks at.
void add_thread_switch(DebugTextBlock& b, const ThreadSwitchRecord& r, bool first) {
  b.add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\"", first ? "" : ",", ull(r.seq), r.kind,
        debug_thread_event_name(r.kind));
  // The names are matched to the record by position alone: entry i labels the i-th 32-bit word
  // from current_tcb on. A field added, removed or moved in that part of ThreadSwitchRecord needs
  // the same change here.
  static const char* const kNames[] = {
      "current_tcb", "target_tcb", "current_state", "target_state", "current_ptr", "target_pc", "func",
      "store_pc",    "ra",         "sp",            "a0",           "a1",          "a2",        "a3",
      "s0",          "s1",         "s2",            "s3",           "sr",          "epc",       "saved_a0",
      "saved_a1",    "saved_a2",   "saved_a3",      "saved_s0",     "saved_s1",    "saved_s2",  "saved_s3",
      "saved_sp",    "saved_ra",   "saved_pc",      "saved_sr",     "task_ptr",    "task_state", "task_mode",
      "task_submode", "istat",     "imask"};
  // The 38 fields are read as one run of words starting at current_tcb. This works only while they
  // are adjacent 32-bit members without padding, which the assertion after the function checks by
  // distance.
  const uint32_t* words = &r.current_tcb;
  for (uint32_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) b.add(",\"%s\":\"0x%08X\"", kNames[i], words[i]);
  b.add(",\"frame\":%u,\"in_exc\":%u}", r.frame, unsigned(r.in_exc));
}
// 38 names times 4 bytes put frame 152 bytes after current_tcb. An inserted or dropped word breaks
// the build here, but two swapped fields keep the distance and would only show as wrong labels.
static_assert(offsetof(ThreadSwitchRecord, frame) - offsetof(ThreadSwitchRecord, current_tcb) == 38 * 4,
              "the thread-switch words from current_tcb to imask lie together");

// Shared by the plain restore dump and the byte_seq window. The dump sets aside 512 bytes for each
// object and the window stops 512 bytes before the end of its block, so a longer object here means
// raising those margins too.
void add_restore(DebugTextBlock& b, const RestoreRecord& r, bool first) {
  b.add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
        "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", ull(r.seq), r.kind, debug_restore_event_name(r.kind), r.jmp, r.target, r.cpu_pc, r.func,
        r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.sr, r.epc, r.istat,
        r.imask, r.frame, unsigned(r.in_exc));
}

}  // namespace

// Reports the description of the active BIOS image beside the checksum of what is loaded in
// memory. match is 1 only when the image's own word sum equals the loaded one, so a differing BIOS
// shows up as 0 with both sums printed.
void debug_cmd_bios_info(int32_t id, const char*) {
  const PsxBiosImage& img = psx_bios_image;
  const uint32_t loaded = memory_get_bios_checksum();
  DebugTextBlock b(1024);
  if (!b.text) return debug_reply_error(id, "oom");
  // The two string members may be null and are replaced by empty text, since a %s conversion needs
  // a valid pointer.
  b.add("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
        "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
        "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, img.image_id ? img.image_id : "", img.sha256 ? img.sha256 : "", img.crc32, img.size, img.bundled,
        img.kbless_ram_lo, img.kbless_ram_hi, img.kbless_rom_off, img.shell_entry_phys, img.deliver_event_ret,
        img.image_wordsum, loaded, img.image_wordsum == loaded ? 1 : 0);
  debug_server_send_line(b.text);
}

// Has two forms. Without a positive tail it answers with the backend name, the boot flags and the
// total; with one it lists call records, filtered by fn and route.
void debug_cmd_hle_dump(int32_t id, const char* line) {
  const int32_t tail = debug_arg_int(line, "tail", 0);
  const int32_t fn = debug_arg_int(line, "fn", -1), route = debug_arg_int(line, "route", -1);
  const int32_t since = debug_arg_int(line, "since", -1);
  const uint64_t total = psx_hle_ring_seq();
  if (tail <= 0) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                          "\"total\":%llu}\n",
                          id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
                          psx_bios_hle_boot_turbo_active(), ull(total));
    return;
  }
  // A negative since, or one that lies before the newest record, starts the walk at the newest
  // record. With a total of 100, since 50 gives start 99, while since 100 stays 100 and yields an
  // empty list. An empty ring starts at 0, which avoids computing 0 - 1 in unsigned arithmetic.
  const uint64_t start =
      since < 0 || uint64_t(since) + 1 < total ? (total ? total - 1 : 0) : uint64_t(since);
  DebugTextBlock b(8u << 20);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, ull(total), ull(start));
  bool first = true, truncated = false;
  for (uint64_t seq = start; seq < total; ++seq) {
    const PsxHleRingEntry* e = psx_hle_ring_entry(seq);
    // A negative fn or route means no filter. The sign is tested before the cast, so the default
    // -1 is never compared as 0xFFFFFFFF. Sequences without an entry are passed over in the same
    // step.
    if (!e || (fn >= 0 && e->function != uint32_t(fn)) || (route >= 0 && e->mode != uint32_t(route))) continue;
    // The limit is the 8 MiB block less 512 bytes, kept for one more entry and the closing text.
    // The test follows the filters, so truncated is set only when a matching record was really
    // left out.
    if (b.length > 8388096) {
      truncated = true;
      break;
    }
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
          "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
          first ? "" : ",", ull(e->seq), ull(e->first_cycle), ull(e->last_cycle), e->vector, e->function, e->a0,
          e->a1, e->a2, e->a3, e->r31, e->result, e->repeat, e->tcb, unsigned(e->in_exception), unsigned(e->mode));
    first = false;
  }
  b.add("],\"truncated\":%d}\n", truncated ? 1 : 0);
  debug_server_send_line(b.text);
}

// Sends the newest console bytes as hex, because guest output can hold quotes, control characters
// or bytes that would not survive inside a JSON string.
void debug_cmd_guest_tty_dump(int32_t id, const char* line) {
  // The clamp is done on the signed value before widening, so a negative tail becomes 0 instead of
  // a huge unsigned size.
  const uint64_t want = uint64_t(std::clamp(debug_arg_int(line, "tail", 4096), 0, 65536));
  // The extra byte keeps the allocation from being empty when tail is 0.
  DebugTextBlock bytes(want + 1);
  // Each byte takes two hex digits, and 128 bytes cover the JSON around them: the default of 4096
  // gives a block of 8320 bytes.
  DebugTextBlock b(want * 2 + 128);
  if (!bytes.text || !b.text) return debug_reply_error(id, "oom");
  uint64_t total = 0;
  // The snapshot may return fewer bytes than wanted. Both the tail member and the hex text use
  // copied, so the unfilled part of the buffer is not sent.
  const uint64_t copied = psx_guest_tty_snapshot(bytes.text, want, &total);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, ull(total), ull(copied));
  b.add_hex(bytes.text, copied);
  b.add("\"}\n");
  debug_server_send_line(b.text);
}

// Without a positive tail the reply holds the call counts per table and index pair; with one it
// holds the newest call records. The table and index filters work on both forms.
void debug_cmd_bioscall_dump(int32_t id, const char* line) {
  const int32_t tail = debug_arg_int(line, "tail", 0), index = debug_arg_int(line, "index", -1);
  uint64_t table = 0;
  const bool by_table = debug_arg_num(line, "table", &table);
  // The table filter is switched on by the by_table flag and not by its value, so 0 can be asked
  // for. The index filter is switched on by any value that is not negative.
  auto matches = [&](uint32_t t, uint32_t i) {
    return (!by_table || t == uint32_t(table)) && (index < 0 || i == uint32_t(index));
  };
  DebugTextBlock b(2u << 20);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = debug_bioscall_total();
  bool first = true;
  if (tail <= 0) {
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, ull(total),
          int(debug_bioscall_distinct()));
    const DebugBiosCallPair* pairs = debug_bioscall_pairs();
    // The scan covers the whole pair array, as used pairs need not be adjacent. The length limit
    // is the 2 MiB block less 256 bytes, room for one more count object and the closing brackets.
    for (uint32_t i = 0; i < DEBUG_BIOSCALL_PAIRS && b.length <= 2096896; ++i) {
      const DebugBiosCallPair& p = pairs[i];
      // A count of 0 marks a pair with no recorded calls, which is left out whatever the filters
      // say.
      if (!p.count || !matches(p.table, p.index)) continue;
      b.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", p.table, p.index, ull(p.count));
      first = false;
    }
  } else {
    const uint64_t available = total < DEBUG_BIOSCALL_RECORDS ? total : DEBUG_BIOSCALL_RECORDS;
    // The window is the newest n records, chosen before the filters run, so a filtered reply can
    // hold fewer entries than tail. A total of 10 and a tail of 3 visit sequences 7, 8 and 9.
    const uint64_t n = uint64_t(tail) < available ? uint64_t(tail) : available;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, ull(total), tail);
    // Subtracting cannot go below zero because n is at most available, which is at most total. The
    // limit leaves 512 bytes here, as these objects are longer than the count objects.
    for (uint64_t seq = total - n; seq < total && b.length <= 2096640; ++seq) {
      const DebugBiosCallRecord& r = *debug_bioscall_slot(seq);
      if (!matches(r.table, r.index)) continue;
      b.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,"
            "\"frame\":%u}",
            first ? "" : ",", ull(r.seq), r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra, r.current_func,
            unsigned(r.in_exc), r.frame);
      first = false;
    }
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// Lists the newest I_MASK writes in the order they were made, after the counts of bit 7 being set
// and cleared.
void debug_cmd_imask_trace(int32_t id, const char* line) {
  uint32_t position = 0, total = 0;
  const ImaskTraceEntry* trace = memory_get_imask_trace(&position, &total);
  const bool only_b7c = debug_arg_int(line, "only_b7c", 0) != 0;
  int32_t n = debug_arg_int(line, "count", 64);
  // The counter goes on past the size of the trace, so the number of entries that can be read is
  // the smaller of the two.
  const int32_t limit = int32_t(total < PSX_IMASK_TRACE_ENTRIES ? total : PSX_IMASK_TRACE_ENTRIES);
  if (n > limit) n = limit;
  if (n < 1) n = 1;
  DebugTextBlock b(size_t(n) * 160 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
        int(memory_get_imask_bit7_set_count()), int(memory_get_imask_bit7_clear_count()), int(total), n);
  bool first = true;
  for (int32_t k = 0; k < n && trace; ++k) {
    // position is the slot after the newest entry, so k = n - 1 reads position - 1. With position
    // 10 and n 4 the walk reads slots 6 to 9. If n exceeds position the unsigned difference wraps,
    // and the modulo then finds the right slot when the entry count is a power of two.
    const ImaskTraceEntry& e = trace[(position - uint32_t(n) + uint32_t(k)) % PSX_IMASK_TRACE_ENTRIES];
    // The filter runs inside the chosen window: the count member tells how many entries were
    // examined, not how many were printed.
    if (only_b7c && !e.bit7_cleared) continue;
    b.add("%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
          "\"b7c\":%d,\"exc\":%d}",
          first ? "" : ",", e.old_mask, e.new_mask, e.func_addr, e.store_pc, int(e.width_bits), int(e.bit7_set),
          int(e.bit7_cleared), int(e.in_exception));
    first = false;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// The entry, exit and unwound counters sit beside the ring in DebugRings and are reported even
// when the ring has no storage; only total depends on it. ring_cap and max_entries are constants
// written here, not values read from the ring.
void debug_cmd_evcb_walk_stats(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
                        id, ull(r.evcb.present() ? r.evcb.total : 0), ull(r.evcb_entry_count),
                        ull(r.evcb_exit_count), ull(r.evcb_unwound_count), r.evcb_pending_active, 4096, 32);
}

// The window: a start sequence from seq_lo or the count, visited upwards
// (or from the newest down), with the optional tcb, function and frame
// filters; at most count records.
void debug_cmd_sreg_trace_dump(int32_t id, const char* line) {
  const DebugRing<SavedRegRecord>& ring = debug_rings().saved_regs;
  // The stored sequences run from oldest up to, but not including, total. The start is clamped to
  // this range further down.
  const uint64_t total = ring.present() ? ring.total : 0, available = available_of(ring), oldest = total - available;
  const int32_t n = std::clamp(debug_arg_int(line, "count", 256), 1, 4096);
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  // The defaults span the full range and double as the sign that no limit was given.
  uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
  const bool has_seq = debug_arg_num(line, "seq_lo", &seq_lo);
  const bool has_tcb = debug_arg_hex(line, "tcb", &tcb);
  debug_arg_hex(line, "func_lo", &func_lo);
  debug_arg_hex(line, "func_hi", &func_hi);
  debug_arg_num(line, "frame_lo", &frame_lo);
  debug_arg_num(line, "frame_hi", &frame_hi);
  // seq_lo is not counted as a filter: it moves the start of the window but does not reject
  // records.
  const bool filtering = has_tcb || func_lo || frame_lo || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
  uint64_t start;
  // With 1000 records in total and 600 stored, oldest is 400: a seq_lo of 100 becomes 400, and one
  // of 2000 becomes 1000, which gives an empty list.
  if (has_seq) start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
  else start = filtering ? oldest : total - (uint64_t(n) < available ? uint64_t(n) : available);
  const size_t bytes = size_t(n) * 1024 + 256;
  DebugTextBlock b(bytes);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id, ull(total),
        ull(available), ull(oldest));
  int32_t emitted = 0;
  // Both directions cover the same sequences from start to total - 1, so with newest set a given
  // seq_lo is the floor at which the walk ends. The walk also stops at n emitted records or when
  // fewer than about 1024 bytes of the block remain.
  for (uint64_t k = 0; k < total - start && emitted < n && b.length + 1024 < bytes; ++k) {
    const uint64_t seq = newest ? total - 1 - k : start + k;
    const SavedRegRecord* r = record_at(ring, seq);
    if (!r) continue;
    // The function range excludes its upper end while the frame range includes it: func_hi
    // 0x80020000 rejects a record at exactly that address, but frame_hi 100 accepts frame 100.
    if (filtering && ((has_tcb && r->tcb != tcb) || r->func < func_lo || r->func >= func_hi || r->frame < frame_lo ||
                      r->frame > frame_hi))
      continue;
    b.add("%s{\"seq\":%llu", emitted ? "," : "", ull(r->seq));
    // As in the thread-switch output, labels match fields by position, here for the 31 words from
    // tcb to task_submode.
    static const char* const kNames[] = {"tcb",   "func",  "ra",    "sp",      "s0",      "s1",      "s2",
                                         "s3",    "s4",    "s5",    "s6",      "s7",      "prev_s0", "prev_s1",
                                         "prev_s2", "prev_s3", "a0", "a1",     "a2",      "a3",      "stk10",
                                         "stk14", "stk18", "stk1c", "stk20",   "stk28",   "stk40",   "task_ptr",
                                         "task_state", "task_mode", "task_submode"};
    const uint32_t* words = &r->tcb;
    for (uint32_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) b.add(",\"%s\":\"0x%08X\"", kNames[i], words[i]);
    b.add(",\"frame\":%u,\"reason\":%u}", r->frame, r->reason);
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}
// 31 names times 4 bytes put frame 124 bytes after tcb. A change in the number of words breaks the
// build, while a change in their order has to be carried into kNames by hand.
static_assert(offsetof(SavedRegRecord, frame) - offsetof(SavedRegRecord, tcb) == 31 * 4,
              "the saved-register words from tcb to task_submode lie together");

// The capacity is a constant in this reply, so a ring without storage still reports it while total
// and available read 0.
void debug_cmd_sreg_trace_stats(int32_t id, const char*) {
  const DebugRing<SavedRegRecord>& ring = debug_rings().saved_regs;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                        ull(ring.present() ? ring.total : 0), ull(available_of(ring)), 262144u);
}

void debug_cmd_sreg_trace_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().saved_regs);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// This ring is a plain global array with its own sequence counter, not a DebugRing, so the stored
// count and the slot index are worked out here.
void debug_cmd_thread_ctx_ring(int32_t id, const char* line) {
  const uint64_t total = g_thread_ctx_ring_seq;
  const uint64_t available = total < PSX_THREAD_CTX_RING_ENTRIES ? total : PSX_THREAD_CTX_RING_ENTRIES;
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 64), 0, 256));
  const uint64_t n = count < available ? count : available;
  DebugTextBlock b(size_t(n) * 240 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(available));
  // The newest n entries are printed oldest first. A count of 0 makes the loop empty and still
  // gives a complete reply.
  for (uint64_t seq = total - n; seq < total; ++seq) {
    const PsxThreadCtxEntry& e = g_thread_ctx_ring[seq % PSX_THREAD_CTX_RING_ENTRIES];
    // stamp packs two numbers, the sequence in its low 32 bits and the frame in its high 32 bits:
    // 0x0000000A00000005 prints as seq 5, frame 10. Every kind other than 1 is labelled save.
    b.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
          seq == total - n ? "" : ",", uint32_t(e.stamp), uint32_t(e.stamp >> 32), e.kind == 1 ? "restore" : "save",
          e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// Works like the saved-register dump, with a window from seq_lo or count, either direction and
// optional filters. Here n also shrinks to what is left after seq_lo, and a count of 0 is allowed.
void debug_cmd_thread_trace(int32_t id, const char* line) {
  const DebugRing<ThreadSwitchRecord>& ring = debug_rings().thread_switches;
  const uint64_t total = ring.present() ? ring.total : 0, available = available_of(ring), oldest = total - available;
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 200), 0, 2048));
  uint64_t n = count < available ? count : available;
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, current = 0, target = 0, tcb = 0;
  const bool has_seq = debug_arg_num(line, "seq_lo", &seq_lo);
  debug_arg_num(line, "frame_lo", &frame_lo);
  debug_arg_num(line, "frame_hi", &frame_hi);
  const bool has_kind = debug_arg_num(line, "kind", &kind);
  const bool has_current = debug_arg_num(line, "current_tcb", &current);
  const bool has_target = debug_arg_num(line, "target_tcb", &target);
  const bool has_tcb = debug_arg_num(line, "tcb", &tcb);
  // The identifier filters depend on whether the argument was given, so a kind or tcb of 0 can be
  // searched for. The frame limits depend on differing from their defaults.
  const bool filtering = frame_lo || frame_hi != 0xFFFFFFFFu || has_kind || has_current || has_target || has_tcb;
  uint64_t start;
  if (has_seq) {
    start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    // Keeps the block no larger than needed: with a total of 1000 and seq_lo 990, at most 10
    // records can follow and n drops from 200 to 10.
    if (total - start < n) n = total - start;
  } else {
    // As filters can reject records, a filtered walk begins at the oldest one and n limits only
    // the matches emitted.
    start = filtering ? oldest : total - n;
  }
  const size_t bytes = size_t(n) * 1152 + 256;
  DebugTextBlock b(bytes);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(available));
  const uint64_t low = start > oldest ? start : oldest;
  uint64_t emitted = 0;
  // Each record has 1152 bytes set aside, the same figure used to size the block; the two have to
  // change together.
  for (uint64_t k = 0; k < total - low && emitted < n && b.length + 1152 <= bytes; ++k) {
    const uint64_t seq = newest ? total - 1 - k : low + k;
    const ThreadSwitchRecord* r = record_at(ring, seq);
    if (!r) continue;
    // tcb matches a record on either side of the switch and rejects it only when neither
    // current_tcb nor target_tcb is equal. The other two filters each test one side.
    if (filtering && (r->frame < frame_lo || r->frame > frame_hi || (has_kind && r->kind != uint32_t(kind)) ||
                      (has_current && r->current_tcb != uint32_t(current)) ||
                      (has_target && r->target_tcb != uint32_t(target)) ||
                      (has_tcb && r->current_tcb != uint32_t(tcb) && r->target_tcb != uint32_t(tcb))))
      continue;
    add_thread_switch(b, *r, emitted == 0);
    ++emitted;
  }
  b.add("],\"emitted\":%d,\"oldest_seq\":%llu}", int(emitted), ull(oldest));
  debug_server_send_line(b.text);
}

void debug_cmd_thread_trace_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().thread_switches);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Prints the newest count records, oldest first and without filters. The largest count, 65536,
// needs a block of 33554688 bytes, so the allocation check matters here.
void debug_cmd_restore_trace(int32_t id, const char* line) {
  const DebugRing<RestoreRecord>& ring = debug_rings().restores;
  const uint64_t total = ring.present() ? ring.total : 0, available = available_of(ring);
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 200), 0, 65536));
  const uint64_t n = count < available ? count : available;
  const size_t bytes = size_t(n) * 512 + 256;
  DebugTextBlock b(bytes);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(available));
  bool first = true;
  for (uint64_t seq = total - n; seq < total && b.length + 512 <= bytes; ++seq) {
    const RestoreRecord* r = record_at(ring, seq);
    if (!r) continue;
    add_restore(b, *r, first);
    first = false;
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// Finds the restores recorded around one byte_seq. That argument is required, and a missing or
// negative one is refused before anything is allocated.
void debug_cmd_restore_trace_window(int32_t id, const char* line) {
  const int32_t byte_seq = debug_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
  const int32_t before = debug_arg_int(line, "before", 8), after = debug_arg_int(line, "after", 16);
  // The window includes both ends, and negative before or after values count as 0. With the
  // defaults, byte_seq 20 covers 12 to 36; byte_seq 5 covers 0 to 21, because the lower end stops
  // at 0 rather than wrapping.
  const uint32_t lower = before >= byte_seq ? 0 : uint32_t(byte_seq - (before < 0 ? 0 : before));
  // Two non-negative 32-bit signed values are added as unsigned, so even the largest sum,
  // 0xFFFFFFFE, does not overflow.
  const uint32_t upper = after < 0 ? uint32_t(byte_seq) : uint32_t(byte_seq) + uint32_t(after);
  const DebugRing<RestoreRecord>& ring = debug_rings().restores;
  const uint64_t total = ring.present() ? ring.total : 0, available = available_of(ring);
  DebugTextBlock b(4u << 20);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id, ull(total),
        ull(available), byte_seq);
  int32_t emitted = 0;
  // byte_seq is a field of the record and not its ring position, so every stored record is
  // examined. The walk stops once fewer than 512 bytes of the 4 MiB block are left.
  for (uint64_t seq = total - available; seq < total && b.length <= 4193792; ++seq) {
    const RestoreRecord* r = record_at(ring, seq);
    if (!r || r->byte_seq < lower || r->byte_seq > upper) continue;
    add_restore(b, *r, emitted == 0);
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_restore_trace_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().restores);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
