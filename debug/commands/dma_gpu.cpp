// The DMA controller, the MDEC and the GPU's transfers: the channels and the
// ordering-table walk statistics, the transfer trace, the CD-ROM channel's
// transfer history, the MDEC's state and event trace, the GPU's upload and
// read histories, and the GP1 trace (a ring of the debug server that no
// recorder fills in this system).
#include <algorithm>
#include <stdint.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu_history.h"

namespace {

using ull = unsigned long long;


// Names of the trace kinds as dma_trace_dump prints them. The default keeps a kind outside the
// three cases printable as "unknown", since the result goes straight into a %s.
const char* dma_trace_kind_name(uint32_t kind) {
  switch (kind) {
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_DICR_WRITE: return "write";
    case DMA_TRACE_COMPLETE: return "complete";
    default: return "unknown";
  }
}

// Turns an MDEC event's number into its reply name by indexing a fixed table, so the order of the
// strings is the numbering: kind 2 gives "ctrl_write" and kind 11 "read_underflow".
const char* mdec_event_name(uint32_t kind) {
  static const char* const names[] = {"unknown",      "reset",      "ctrl_write",    "cmd_begin",
                                      "cmd_done",     "decode_done", "dma_in_start", "dma_in_end",
                                      "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
  // The bound is the table's last index. It has to move with the table when a name is added, or
  // the new kind prints as "unknown"; raising it alone would read past the array.
  return kind <= 11 ? names[kind] : "unknown";
}

// A JSON array of words as hex strings, ending early when the block comes
// within 16 bytes of its end.
void add_word_array(DebugTextBlock& b, const char* name, const uint32_t* words, uint32_t n) {
  // The leading comma means this can only follow another field inside an object that is still
  // open.
  b.add(",\"%s\":[", name);
  // One element takes at most 13 characters, the comma, two quotes and ten for the word, so the
  // 16-byte margin also leaves room for the closing bracket and the terminator.
  for (uint32_t i = 0; i < n && b.size - b.length > 16; ++i) b.add("%s\"0x%08X\"", i ? "," : "", words[i]);
  b.add("]");
}

}  // namespace

// Builds one object out of two snapshots: the channels' registers first, then the ordering-table
// statistics with the ring of cancelled lists. The pieces of JSON are left open between the add
// calls, so their order matters.
void debug_cmd_dma_state(int32_t id, const char*) {
  // Both loops stop starting entries at this length, which leaves 192 of the block's 4096 bytes
  // for the entry in progress and the closing brackets.
  constexpr size_t kCut = 3904;
  DebugTextBlock b(4096);
  if (!b.text) return debug_reply_error(id, "oom");
  DmaDebugState s{};
  dma_debug_get_state(&s);
  b.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
  for (int ch = 0; ch < DMA_CHANNELS && b.length < kCut; ++ch) {
    const DmaDebugChannel& c = s.channel[ch];
    // The reply's key names differ from the structure's: remaining_words is value0 and
    // cycles_accum is value1. Clients see only the keys, so a field can be renamed without
    // changing the reply.
    b.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
          "\"remaining_words\":%u,\"cycles_accum\":%u}",
          ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy, c.value0, c.value1);
  }
  DmaGpuOtStats o{};
  dma_debug_get_gpu_ot_stats(&o);
  b.add("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
        "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
        ull(o.lists_started), ull(o.restarts), ull(o.lists_ended), ull(o.lists_cancelled), o.last_nodes, o.max_nodes,
        o.last_steps, o.max_steps, ull(o.last_cycles), ull(o.max_cycles), o.walk_active);
  // cancel_ring_count is the running count of cancelled lists, so it can be larger than the number
  // of entries in gpu_ot_cancels.
  b.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
        "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        ull(o.chcr_reads), ull(o.chcr_reads_walking), o.cancelled_count, o.initiator_pc);
  const uint32_t n = o.cancelled_count < DMA_GPU_CANCELLED_RING ? o.cancelled_count : DMA_GPU_CANCELLED_RING;
  for (uint32_t i = 0; i < n && b.length < kCut; ++i) {
    // Lists the kept entries from oldest to newest. If the ring had 8 slots and 11 lists had been
    // cancelled, n would be 8 and the index would start at (11 - 8) % 8 = 3, run to 7, then wrap
    // to 0, 1 and 2. With fewer cancellations than slots it starts at 0.
    const DmaGpuCancelledList& c = o.cancelled[(o.cancelled_count - n + i) % DMA_GPU_CANCELLED_RING];
    b.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
          i ? "," : "", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.chcr_reads);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// Replies with the last count records in the order they were made, at most the whole ring.
// Sequence numbers drive the walk, and a record's slot is its sequence number modulo the ring's
// length.
void debug_cmd_dma_trace_dump(int32_t id, const char* line) {
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 256), 1, int32_t(DMA_TRACE_RECORDS)));
  uint64_t total = 0;
  const DmaTraceRecord* ring = dma_debug_get_trace(&total);
  // Without a ring the total becomes 0, so the loop below never runs and the null pointer is never
  // indexed; the reply is then an empty list, not an error.
  if (!ring) total = 0;
  const uint64_t oldest = total > DMA_TRACE_RECORDS ? total - DMA_TRACE_RECORDS : 0;
  DebugTextBlock b(size_t(count) * 512 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  // The cut lies 512 bytes before the end of the block, room for one entry begun just below it and
  // for the closing text. With a count of 1 it is 256, still beyond the opening text.
  const size_t cut = size_t(count) * 512 - 256;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
  int emitted = 0;
  // Starts count records before the end, but not before the oldest one still held. With a total of
  // 1000 and a count of 256, and 744 still in the ring, it starts at 744. Testing total > count
  // first keeps the unsigned subtraction from wrapping.
  for (uint64_t seq = total > count && total - count > oldest ? total - count : oldest; seq < total && b.length < cut;
       ++seq) {
    const DmaTraceRecord& r = ring[seq % DMA_TRACE_RECORDS];
    // A slot whose stored sequence number is not the expected one holds some other record and is
    // passed over, so fewer than count entries may come back.
    if (r.sequence != seq) continue;
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
          "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
          emitted ? "," : "", ull(r.sequence), r.frame, dma_trace_kind_name(r.kind), r.channel, r.words, r.madr, r.bcr,
          r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.function, r.store_pc);
    // Counts the entries written, not the slots visited. The comma depends on it, because the
    // first record visited may have been skipped.
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_dma_trace_clear(int32_t id, const char*) {
  dma_debug_clear_trace();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Walks the history forwards by sequence number like the transfer trace, with an optional frame
// range and two ways to choose the starting point.
void debug_cmd_dma_cdrom_history(int32_t id, const char* line) {
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 256), 1, int32_t(DMA_CDROM_HISTORY)));
  // A negative bound means no limit on that side, and both sides are open by default.
  const int32_t frame_lo = debug_arg_int(line, "frame_lo", -1), frame_hi = debug_arg_int(line, "frame_hi", -1);
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  uint64_t total = 0;
  const DmaCdromHistoryRecord* ring = dma_debug_get_cdrom_history(&total);
  if (!ring) total = 0;
  const uint64_t oldest = total > DMA_CDROM_HISTORY ? total - DMA_CDROM_HISTORY : 0;
  DebugTextBlock b(size_t(count) * 1152 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  // Leaves 1152 bytes, one entry's share of the block, after the last point at which an entry may
  // begin. These entries are larger than the trace's because each also carries up to 32 data
  // words.
  const size_t cut = size_t(count) * 1152 - 896;
  // By default the walk starts at the oldest record and returns the first count matches. With
  // newest set it starts count records before the end, so the frame range then filters only that
  // window and older matches are not looked for.
  const uint64_t start = newest && total > count && total - count > oldest ? total - count : oldest;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
  int emitted = 0;
  for (uint64_t seq = start; seq < total && uint64_t(emitted) < count && b.length < cut; ++seq) {
    const DmaCdromHistoryRecord& r = ring[seq % DMA_CDROM_HISTORY];
    if (r.sequence != seq) continue;
    // The sign is tested before the conversion because -1 as unsigned would be 4294967295. Both
    // bounds look at the frame the transfer opened in, so one that opened before the range and
    // closed inside it is left out.
    if ((frame_lo >= 0 && r.frame_open < uint32_t(frame_lo)) || (frame_hi >= 0 && r.frame_open > uint32_t(frame_hi)))
      continue;
    b.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
          "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
          "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
          "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
          "\"completed\":%u",
          emitted ? "," : "", ull(r.sequence), r.frame_open, r.frame_close, r.start, r.close_address, r.total_words,
          r.words_written, r.bcr, r.chcr, r.dpcr, r.dicr_open, r.dicr_close, r.i_stat_open, r.i_stat_close,
          r.function, r.store_pc, r.delivered_lba, int32_t(r.sector_length), int32_t(r.buffer_pos),
          int32_t(r.close_buffer_pos), unsigned(r.sector_mode), unsigned(r.data_available),
          unsigned(r.close_data_available), unsigned(r.close_kind));
    // The stored counts are capped at 16 words, whatever the record says.
    add_word_array(b, "first_words", r.first_words, r.first_count < 16 ? r.first_count : 16);
    add_word_array(b, "last_words", r.last_words, r.last_count < 16 ? r.last_count : 16);
    b.add("}");
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

// Unlike the DMA dumps, an absent ring is answered with an error. The walk goes by position in the
// ring and not by sequence number, and can run in either direction.
void debug_cmd_gp1_dump(int32_t id, const char* line) {
  const DebugRing<Gp1Record>& ring = debug_rings().gp1;
  if (!ring.present()) return debug_reply_error(id, "gp1 trace not initialized");
  const int32_t frame_lo = debug_arg_int(line, "frame_lo", 0);
  const int32_t frame_hi = debug_arg_int(line, "frame_hi", 0x7FFFFFFF);
  const uint32_t count = uint32_t(std::clamp(debug_arg_int(line, "count", 4096), 1, 524288));
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  // From 262144 entries on, the block stays at 128 MiB, which is exactly 262144 times 512 bytes;
  // smaller counts get 512 bytes an entry and 256 more.
  const size_t bytes = count >= 262144 ? size_t(128) << 20 : size_t(count) * 512 + 256;
  DebugTextBlock b(bytes);
  if (!b.text) return debug_reply_error(id, "oom");
  // The reply carries at most DEBUG_REPLY_MAX_BYTES: a larger block stops
  // where one reply still holds the entry that crosses the cut and the end.
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 512);
  const uint64_t total = ring.total;
  const uint64_t available = total < ring.capacity ? total : ring.capacity;
  // Until the ring has filled, the oldest record is in slot 0. After that the write position is
  // the slot to be overwritten next, and so holds the oldest.
  const uint64_t first = total < ring.capacity ? 0 : ring.pos;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull(total), unsigned(available));
  uint32_t emitted = 0;
  // count limits the entries written, not the records examined, so records outside the frame range
  // do not use it up.
  for (uint64_t i = 0; i < available && emitted < count && b.length < cut; ++i) {
    // With newest set, the walk runs backwards and the reply lists the latest match first.
    const uint64_t k = newest ? available - 1 - i : i;
    // The mask stands in for a modulo and works only while the capacity is a power of two. With 8
    // slots, first at 2 and k at 7, the slot is 9 & 7 = 1, the newest.
    const Gp1Record& r = ring.slots[(first + k) & (ring.capacity - 1)];
    // Both sides are compared as signed 64-bit values, so a large unsigned frame number does not
    // turn negative and a negative frame_lo lets every frame pass the lower bound.
    if (int64_t(r.frame) < frame_lo || int64_t(r.frame) > frame_hi) continue;
    b.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
          "\"frame\":%u}",
          emitted ? "," : "", ull(r.seq), r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp, r.a0, r.a1, r.sr, r.epc, r.frame);
    ++emitted;
  }
  b.add("],\"emitted\":%u}", emitted);
  debug_server_send_line(b.text);
}

// The reply has a fixed set of fields, so it is formatted directly without a text block. The event
// total comes from a separate call after the state was copied.
void debug_cmd_mdec_state(int32_t id, const char*) {
  MdecDebugState m{};
  mdec_debug_get_state(&m);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
      id, m.command, m.capacity, m.param_count, m.output_length, m.read_position, unsigned(m.depth),
      unsigned(m.is_signed), unsigned(m.bit15), unsigned(m.busy), unsigned(m.reserved), unsigned(m.dma_in_enable),
      unsigned(m.dma_out_enable), m.last_status, m.macroblocks, m.blocks, m.result_status, m.end_position,
      m.last_decode_entries, m.input_words, m.output_words_read, m.underflows, ull(mdec_debug_get_event_total()));
}

// Copies the wanted events out first and formats them afterwards, so the reply's block can be
// sized by the number actually copied.
void debug_cmd_mdec_trace(int32_t id, const char* line) {
  constexpr uint64_t kEvents = 4096;
  const uint64_t total = mdec_debug_get_event_total();
  const uint64_t oldest = total > kEvents ? total - kEvents : 0;
  // The default range is the last 256 events; both ends are set before the arguments are read.
  // With a total of 5000 it is 4744 to 5000, the upper end excluded, while oldest is 904.
  uint64_t seq_lo = total > 256 ? total - 256 : 0, seq_hi = total;
  debug_arg_num(line, "seq_lo", &seq_lo);
  debug_arg_num(line, "seq_hi", &seq_hi);
  // Both ends are pulled into the span from oldest to total, and the reply reports them as
  // adjusted, not as requested.
  if (seq_hi > total) seq_hi = total;
  if (seq_lo < oldest) seq_lo = oldest;
  const uint32_t count = uint32_t(std::clamp(debug_arg_int(line, "count", 256), 1, int32_t(kEvents)));
  // This block serves as raw storage for the copied events and never holds text. It has to outlive
  // the formatting loop, which reads from it.
  DebugTextBlock events(size_t(count) * sizeof(MdecDebugEvent));
  if (!events.text) return debug_reply_error(id, "oom");
  MdecDebugEvent* copied_events = reinterpret_cast<MdecDebugEvent*>(events.text);
  // An empty or reversed range skips the copy and gives an empty list; count bounds what may be
  // written into the storage above.
  const uint32_t copied = seq_hi > seq_lo ? mdec_debug_copy_events(seq_lo, seq_hi, copied_events, count) : 0;
  DebugTextBlock b(size_t(copied) * 384 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        ull(total), ull(oldest), ull(seq_lo), ull(seq_hi));
  // An event holds its cycle and eight values: the value, command, input
  // count, expected halfwords, output size and position, macroblocks and
  // blocks; it keeps no frame, stop reason or underrun count.
  for (uint32_t i = 0; i < copied && b.length < size_t(copied) * 384 - 128; ++i) {
    const MdecDebugEvent& e = copied_events[i];
    const uint32_t* v = e.values;
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\",\"input_count\":%u,"
          "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
          "\"stop_reason\":%u,\"underruns\":%u}",
          i ? "," : "", ull(e.sequence), 0u, mdec_event_name(e.kind), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
          0u, 0u);
  }
  b.add("],\"emitted\":%u}", copied);
  debug_server_send_line(b.text);
}

void debug_cmd_mdec_trace_clear(int32_t id, const char*) {
  mdec_debug_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Lists the recorded uploads in index order until the count or the block runs out; count in the
// reply is the recorder's figure, not the number of entries listed.
void debug_cmd_a0_history(int32_t id, const char*) {
  DebugTextBlock b(65536);
  if (!b.text) return debug_reply_error(id, "OOM");
  const int count = gpu_get_a0_count();
  b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
  // The last entry may begin with 500 bytes of the block left, which have to hold its ten stack
  // words as well.
  for (int i = 0; i < count && b.length < 65036; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t fw0 = 0, fw1 = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, stk[10] = {};
    int32_t words = 0, frame = 0;
    // One entry is put together from three calls with the same index. The locals are cleared on
    // every pass, so a value from the previous upload cannot carry over.
    gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
    gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
    b.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
          "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
          i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, uint32_t(frame));
    for (int k = 0; k < 10; ++k) b.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
    b.add("]}");
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// The counterpart for reads, with a single call for each entry and no stack words, hence the
// smaller block.
void debug_cmd_c0_history(int32_t id, const char*) {
  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "oom");
  const int count = gpu_get_c0_count();
  b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, count);
  // An entry may begin while at least 301 of the 8192 bytes remain.
  for (int i = 0; i < count && b.length <= 7891; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0;
    int32_t reads = 0;
    gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
    b.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
          i ? "," : "", i, x, y, w, h, func, sp, s1, fw0, fw1, reads);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}
