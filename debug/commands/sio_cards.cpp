// The serial port and the memory cards on it: the port's registers and
// counters, its pacing, its newest byte and interrupt, the card hand-off
// audit, the newest card transaction, the card watches (read summary and
// the guest stores of card data) and the card-manager and control-register
// traces. The port keeps only its newest byte, interrupt and closed
// transaction, so those lists hold at most that record; the PC, chain and
// card traces have no recorder and always answer empty.
#include <algorithm>
#include <stdint.h>
#include <string.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/trace/card_watch.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"

namespace {

using ull = unsigned long long;


// These strings are part of the reply format, so clients may match on them; a kind without a case
// reads as a question mark.
const char* handoff_kind_name(uint8_t kind) {
  switch (kind) {
    case SIO_HANDOFF_ARMED_BY_READ: return "probe_abort";
    case SIO_HANDOFF_IRQ_UNMASKED: return "b7_set";
    case SIO_HANDOFF_IRQ_MASKED: return "b7_clear";
    case SIO_HANDOFF_COMMAND_BYTE: return "tx";
    case SIO_HANDOFF_CARD_IRQ: return "card_ack";
    default: return "?";
  }
}

const char* txn_end_name(uint8_t reason) {
  static const char* const names[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                      "abort_slot", "abort_bad_cmd", "abort_other"};
  // The reason is unsigned, so one upper bound is enough: 6 gives abort_other and 7 gives unknown.
  // A new reason needs both a name at its own index and a higher bound.
  return reason <= 6 ? names[reason] : "unknown";
}

// Takes the raw 64-bit state word, so a value outside 0 to 2, negative ones included, reads as
// unknown and is not used as an index.
const char* bus_owner_name(int64_t owner) {
  return owner == 0 ? "none" : owner == 1 ? "card" : owner == 2 ? "pad" : "unknown";
}

// One transaction, each piece its own fragment of the reply.
void send_txn(const SioCardTxn& t, bool live) {
  // The object goes out in several sends, so nothing else may be sent until the closing brace.
  // Sector and acks are cut to 16 bits, which makes a sector of -1 read 0xFFFF.
  debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                        uint32_t(t.number), unsigned(t.card), unsigned(t.command), unsigned(uint16_t(t.sector)),
                        unsigned(t.bytes), unsigned(uint16_t(t.acked_probes)), uint32_t(t.seq_start),
                        uint32_t(t.seq_end), uint32_t(t.func_start), uint32_t(t.func_end), txn_end_name(t.end_reason),
                        unsigned(t.end_state), live ? "true" : "false");
  // At most 256 bytes are listed in each direction, while the bytes member above carries the count
  // as stored. A client should go by the length of the lists when pairing tx with rx.
  const unsigned n = t.bytes < 256 ? t.bytes : 256;
  for (unsigned i = 0; i < n; ++i) debug_server_send_fmt("%s\"0x%02X\"", i ? "," : "", unsigned(t.tx[i]));
  debug_server_send_fmt("],\"rx\":[");
  for (unsigned i = 0; i < n; ++i) debug_server_send_fmt("%s\"0x%02X\"", i ? "," : "", unsigned(t.rx[i]));
  debug_server_send_fmt("]}");
}

// The longest card-manager record as text: 20 digits of seq, 10 per
// decimal word, 34 hex words and its separator.
constexpr size_t kCardManagerRecordBytes = 768;

// Appends one record to the block; the caller makes sure that kCardManagerRecordBytes are free.
// The first flag, not the position in the ring, decides about the comma, because the caller may
// skip records.
void add_card_manager_record(DebugTextBlock& b, const CardManagerRecord& r, bool first) {
  b.add("%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"v0\":\"0x%08X\",\"t0\":\"0x%08X\","
        "\"t1\":\"0x%08X\"",
        first ? "" : ",", ull(r.seq), r.src, r.rep, r.frame, r.func, r.pc, r.ra, r.a0, r.a1, r.a2, r.a3, r.v0, r.t0,
        r.t1);
  using Word = uint32_t CardManagerRecord::*;
  // Each row pairs a JSON key with a pointer to the member of that name, so one loop prints all 24
  // words. Adding a row lengthens the record, and kCardManagerRecordBytes has to grow with it.
  static const struct {
    const char* name;
    Word word;
  } guest_words[24] = {
      {"s9f20", &CardManagerRecord::s9f20}, {"s9f24", &CardManagerRecord::s9f24}, {"s9f28", &CardManagerRecord::s9f28},
      {"s9f2c", &CardManagerRecord::s9f2c}, {"s9f30", &CardManagerRecord::s9f30}, {"s9f34", &CardManagerRecord::s9f34},
      {"s7258", &CardManagerRecord::s7258}, {"s725c", &CardManagerRecord::s725c}, {"s7264", &CardManagerRecord::s7264},
      {"s74bc", &CardManagerRecord::s74bc}, {"s7500", &CardManagerRecord::s7500}, {"s7504", &CardManagerRecord::s7504},
      {"s7508", &CardManagerRecord::s7508}, {"s750c", &CardManagerRecord::s750c}, {"s7510", &CardManagerRecord::s7510},
      {"s7514", &CardManagerRecord::s7514}, {"s7518", &CardManagerRecord::s7518}, {"s751c", &CardManagerRecord::s751c},
      {"s7520", &CardManagerRecord::s7520}, {"s7528", &CardManagerRecord::s7528}, {"s752c", &CardManagerRecord::s752c},
      {"s7558", &CardManagerRecord::s7558}, {"s7568", &CardManagerRecord::s7568}, {"s756c", &CardManagerRecord::s756c},
  };
  // Applies the member pointer to this record: the row s9f20 prints r.s9f20 as eight hex digits.
  for (const auto& g : guest_words) b.add(",\"%s\":\"0x%08X\"", g.name, r.*g.word);
  b.add("}");
}

}  // namespace

void debug_cmd_sio_state(int32_t id, const char*) {
  // Every value comes from its own getter, and the arguments follow the order of the keys in the
  // format. A new key needs its argument at the same position, or the values after it shift under
  // the wrong names.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
      "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
      "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(), int(sio_get_mc_probe_count()),
      int(sio_get_mc_ack_count()), int(sio_get_mc_cmd_count()), int(sio_get_mc_read_count()),
      int(sio_get_mc_read_done()), sio_get_mc_last_caller(), sio_get_mc_abort_count(), int(sio_get_mc_abort_state()),
      sio_get_mc_abort_ctrl(), int(sio_get_mc_max_state()), int(sio_get_tx_writes()), int(sio_get_tx_gated()),
      sio_get_last_ctrl_on_tx());
}

void debug_cmd_sio_arm_audit(int32_t id, const char*) {
  // Zeroed first, so an entry the port does not fill prints zeros and not stack contents.
  SioArmAudit a[3]{};
  sio_get_card_arm_audit(a);
  // Names go by index into the audit array, so this order must stay that of
  // sio_get_card_arm_audit. It differs from the numbering in bus_owner_name, where none is 0.
  static const char* const devices[3] = {"card", "pad", "none"};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        int(sio_get_card_arm_countdown_after()));
  // One word carries both registers, control in the low half and status in the high half:
  // 0x00051003 prints ctrl_last 0x1003 and stat_pre_last 0x0005.
  for (int i = 0; i < 3; ++i)
    debug_server_send_fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                          "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          i ? "," : "", devices[i], a[i].total, a[i].ack_scheduled, a[i].not_acknowledged,
                          a[i].acknowledged_disabled, a[i].old_status_ctrl & 0xFFFF, a[i].old_status_ctrl >> 16,
                          unsigned(a[i].new_status));
  // Closes by_device and then the reply; the loop has closed the object of each device itself.
  debug_server_send_line("}}\n");
}

void debug_cmd_sio_burst_stats(int32_t id, const char*) {
  // The port hands out its statistics as raw bytes. The first 72 of these 80 are read below as
  // nine 64-bit words.
  uint8_t raw[80];
  sio_get_burst_stats(raw);
  uint64_t v[9];
  // Copying avoids reading a byte array through a 64-bit pointer, which could break alignment and
  // aliasing rules.
  memcpy(v, raw, sizeof v);
  // The ninth word is the code of the last break. A value other than 1, 2 or 3, such as 0, gives
  // n/a.
  const char* reason = v[8] == 1 ? "idle" : v[8] == 2 ? "mode_clear" : v[8] == 3 ? "capped" : "n/a";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
                        "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                        id, ull(v[0]), ull(v[1]), ull(v[2]), ull(v[3]), ull(v[4]), ull(v[5]), ull(v[6]), ull(v[7]),
                        reason);
}

void debug_cmd_pace_state(int32_t id, const char*) {
  // The state is an array known only by position, all 16 entries of which go into the reply. Entry
  // 0 selects the model name and entry 7 the bus owner; the rest print as unsigned numbers.
  int64_t v[16];
  sio_get_pace_state(v);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
      "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
      "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
      "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
      "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
      id, v[0] ? "cycle_paced" : "access_legacy", ull(v[1]), int(g_sio_timing_active), ull(v[2]), ull(v[3]), ull(v[4]),
      ull(v[5]), ull(v[6]), bus_owner_name(v[7]), ull(v[8]), ull(v[9]), ull(v[10]), ull(v[11]), ull(v[12]), ull(v[13]),
      ull(v[14]), ull(v[15]));
}

void debug_cmd_sio_trace(int32_t id, const char* line) {
  (void)debug_arg_int(line, "count", 0);
  const SioLastByte* b = nullptr;
  const uint32_t total = sio_get_trace(&b, nullptr);
  // Both the counter and the pointer are needed: a port that has recorded nothing gives a count of
  // 0 and an empty list.
  const bool shown = total && b;
  // Total is the port's own counter, while count is the number of entries in this reply, so total
  // 500 with count 1 is normal.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, shown ? 1 : 0);
  if (shown) debug_sio_byte_json(*b);
  debug_server_send_line("]}\n");
}

void debug_cmd_sio_irq_dump(int32_t id, const char* line) {
  const int32_t src = debug_arg_int(line, "src", -1);
  const SioIrqRecord* r = nullptr;
  const uint32_t total = sio_get_irq_ring(&r, nullptr);
  const bool shown = total && r;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                        shown ? 1 : 0, src);
  // A negative src means no filter. The header has been sent by now, so shown says whether a
  // record exists and emitted, at the end, whether it passed: with another device's record they
  // read 1 and 0.
  const bool emit = shown && (src < 0 || r->device_kind == src);
  if (emit) debug_sio_irq_json(*r);
  debug_server_send_fmt("],\"emitted\":%d}\n", emit ? 1 : 0);
}

void debug_cmd_sio_pc_trace(int32_t id, const char* line) {
  uint32_t ignored;
  debug_arg_hex(line, "addr_lo", &ignored);
  debug_arg_hex(line, "addr_hi", &ignored);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n", id);
}

void debug_cmd_chain_trace(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void debug_cmd_sio_ctrl_reg_clear(int32_t id, const char*) {
  // Only the control-register ring is passed here; the card-manager ring has its own clear command
  // below.
  debug_ring_reset(debug_rings().sio_ctrl);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_card_handoff(int32_t id, const char* line) {
  const int32_t count = debug_arg_int(line, "count", 64);
  uint32_t head = 0, total = 0;
  const SioCardHandoff* ring = sio_get_card_handoff(&head, &total);
  const uint32_t cap = sio_card_handoff_cap();
  // Held in 64 signed bits so that a negative count stays negative in the comparisons with the
  // unsigned limits and is then raised to 0. As a 32-bit unsigned value, -1 would have passed for
  // a huge request.
  int64_t n = count;
  if (n > cap) n = cap;
  if (n > total) n = total;
  // A null ring also ends up here with no entries, so the loop below does not touch it.
  if (n < 0 || !ring) n = 0;
  // The header states the count before the entries follow, so n has to be final at this point.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                        sio_card_handoff_armed(), int(total), int(n));
  for (int64_t i = 0; i < n; ++i) {
    // Head is taken as the slot after the newest entry, and the walk runs from older to newer.
    // With cap 8, head 2 and n 3 it visits slots 7, 0 and 1. Adding cap before subtracting n keeps
    // the unsigned sum from wrapping below zero.
    const SioCardHandoff& r = ring[(head + cap - uint32_t(n) + uint32_t(i)) % cap];
    // One word holds two things: the low byte is the kind and the bits above it the byte on the
    // wire, so 0x8103 means kind 3 with byte 0x81.
    debug_server_send_fmt("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                          "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                          i ? "," : "", handoff_kind_name(uint8_t(r.kind_byte)), unsigned(r.kind_byte >> 8),
                          unsigned(r.irq_mask), r.store_pc, r.function, r.control & 0xFFFF, r.status & 0xFFFF,
                          r.card_state, ull(r.cycle));
  }
  debug_server_send_line("]}\n");
}

void debug_cmd_card_txn_dump(int32_t id, const char* line) {
  const int32_t slot = debug_arg_int(line, "slot", -1);
  const SioCardTxn* closed = nullptr;
  int32_t live_flag = 0;
  const uint32_t total = sio_get_card_txns(&closed, nullptr, &live_flag);
  const SioCardTxn* live = sio_get_card_txn_live();
  // The count covers the closed transaction alone, before the slot filter. An open one shows in
  // the open member, and emitted at the end gives the number of entries really sent.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, total, live ? "true" : "false", slot, total ? 1 : 0);
  int emitted = 0;
  // The closed transaction comes first and the open one second; send_txn gets its live flag from
  // that position. Without any closed transaction the first place is null and skipped.
  const SioCardTxn* const shown[2] = {total ? closed : nullptr, live};
  for (int i = 0; i < 2; ++i) {
    if (!shown[i] || (slot >= 0 && shown[i]->card != slot)) continue;
    // The comma depends on what was sent, not on i: if the filter drops the closed transaction,
    // the open one must not start with a comma.
    if (emitted) debug_server_send_fmt(",");
    send_txn(*shown[i], i == 1);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void debug_cmd_card_read_summary(int32_t id, const char*) {
  CardReadSummary reads[CARD_READ_SUMMARY_MAX];
  const uint32_t count = card_read_summary_get(reads);
  DebugTextBlock b(16384);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count, CARD_READ_SUMMARY_MAX);
  // Stops unless at least 513 bytes of the 16384 are free, which leaves room for one more entry
  // and the closing brackets. The count in the header is the one the watch reported, so the list
  // may be shorter.
  for (uint32_t i = 0; i < count && i < CARD_READ_SUMMARY_MAX && b.length <= 15871; ++i) {
    const CardReadSummary& r = reads[i];
    // Sixteen bytes as two digits each, plus the terminator. Every snprintf writes its own
    // terminator, which the next one overwrites.
    char peek[33];
    for (int k = 0; k < 16; ++k) snprintf(peek + 2 * k, 3, "%02X", r.data[k]);
    b.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
          "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
          "\"data_peek\":\"%s\"}",
          i ? "," : "", ull(r.seq), ull(r.cycle), unsigned(r.slot), unsigned(r.cmd), unsigned(r.sector),
          unsigned(r.checksum), unsigned(r.data_idx), r.current_func, r.last_store_pc, r.dest_ram, peek);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_card_read_summary_reset(int32_t id, const char*) {
  // Clears the read summary only; the recorded card data stores are reset by their own command.
  card_read_summary_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void debug_cmd_card_data_writes(int32_t id, const char* line) {
  // A count of 0 or less becomes 1. The upper limit also keeps n within the ring, which the index
  // arithmetic below relies on.
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, CARD_DATA_WRITES_MAX);
  const CardDataWrite* ring = nullptr;
  uint64_t total = 0;
  uint32_t next = 0;
  const uint32_t avail = card_data_writes_get(&ring, &total, &next);
  // The smaller of request and stock, or 0 without a ring: count 256 with 40 stores recorded gives
  // 40.
  const uint32_t n = ring && uint32_t(count) > avail ? avail : ring ? uint32_t(count) : 0;
  DebugTextBlock b(65536);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id, ull(total), avail,
        int(n));
  // Leaves more than 512 bytes for the next entry and the closing brackets. The list runs from
  // older to newer, so if the block fills up it is the newest of the selected stores that are left
  // out.
  for (uint32_t i = 0; i < n && b.length < 65024; ++i) {
    // Next is taken as the slot to be written next, so the walk starts n slots before it. With a
    // ring of 8, next 2 and n 3 it reads slots 7, 0 and 1.
    const CardDataWrite& w = ring[(next + CARD_DATA_WRITES_MAX - n + i) % CARD_DATA_WRITES_MAX];
    b.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
          "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
          i ? "," : "", ull(w.seq), ull(w.cycle), w.address, w.value, unsigned(w.width), unsigned(w.card_state),
          unsigned(w.card_index), unsigned(w.slot), w.last_store_pc, w.current_func);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_card_data_writes_reset(int32_t id, const char*) {
  card_data_writes_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void debug_cmd_card_trace_dump(int32_t id, const char* line) {
  const int32_t count = debug_arg_int(line, "count", 200);
  uint64_t ignored;
  // The two bounds are parsed only to learn whether either was given, which the filtered member
  // reports; their values are not used.
  const bool lo = debug_arg_num(line, "addr_lo", &ignored);
  const bool hi = debug_arg_num(line, "addr_hi", &ignored);
  DebugTextBlock b(2u << 20);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
        count < 65536 ? count : 65536, lo || hi ? 1 : 0);
  debug_server_send_line(b.text);
}

void debug_cmd_card_mgr_trace(int32_t id, const char* line) {
  const uint64_t count = uint64_t(std::clamp(debug_arg_int(line, "count", 256), 1, 65536));
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  // An exclusive upper bound for paging: passing the smallest seq of one reply fetches the records
  // just before it. Negative means from the newest.
  const int32_t before = debug_arg_int(line, "before", -1);
  const DebugRing<CardManagerRecord>& ring = debug_rings().card_manager;
  // A ring that is not present counts as empty; n then becomes 0 and no slot is looked up.
  const uint64_t total = ring.present() ? ring.total : 0;
  // Sequence numbers below this have been overwritten. With total 1000 and capacity 300 the ring
  // still covers 700 to 999.
  const uint64_t oldest = total > ring.capacity ? total - ring.capacity : 0;
  uint64_t end = before < 0 || uint64_t(before) > total ? total : uint64_t(before);
  // A bound older than the ring is raised to its start, giving an empty list. Without this, end -
  // oldest would wrap to a huge unsigned number.
  if (end < oldest) end = oldest;
  const uint64_t n = count < end - oldest ? count : end - oldest;
  // Room for n records of the longest form, and 256 bytes for the header and closing brackets.
  DebugTextBlock b(size_t(n) * kCardManagerRecordBytes + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
  bool first = true;
  for (uint64_t i = 0; i < n && b.size - b.length >= kCardManagerRecordBytes; ++i) {
    // Both orders cover the same window, the n records just below end. With end 800 and n 100,
    // newest runs from 799 down to 700, otherwise from 700 up to 799.
    const uint64_t seq = newest ? end - 1 - i : end - n + i;
    const CardManagerRecord& r = *ring.slot(seq);
    // A slot whose stored number differs does not hold the wanted record, so it is left out and
    // the reply can have fewer than n entries.
    if (r.seq != seq) continue;
    add_card_manager_record(b, r, first);
    first = false;
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_card_mgr_clear(int32_t id, const char*) {
  // Resets the whole ring, so a sequence number a client kept for paging should be dropped along
  // with it.
  debug_ring_reset(debug_rings().card_manager);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
