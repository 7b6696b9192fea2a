// Interrupts, root counters, VBlank counters and the CD-ROM drive: its
// registers, last-access record, command and sector histories, the last
// delivered sector, read timing, bursts, the CD DMA log, the warm read route
// and the host's load acceleration switches.
#include <algorithm>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <new>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "host/audio/audio_pump.h"
#include "host/frame/runtime_diag.h"
#include "host/frame/speed_control.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu.h"

namespace {

using ull = unsigned long long;


// Inclusive bounds; -1 leaves that side open.
struct Bounds {
  int64_t lo, hi;
  // The comparison is 64-bit so that unsigned frame numbers above 2147483647 stay positive. With
  // lo 10 and hi -1, 9 fails while 10 and everything above pass.
  bool holds(int64_t v) const { return (lo == -1 || v >= lo) && (hi == -1 || v <= hi); }
};

// A missing key reads as -1, the open side, so a request without either key filters nothing out.
Bounds read_bounds(const char* line, const char* lo_key, const char* hi_key) {
  return {debug_arg_int(line, lo_key, -1), debug_arg_int(line, hi_key, -1)};
}

// Case matters in these letters: 'A' is audio and 'a' a skip, and S/s and F/f differ in the same
// way. An unlisted byte still yields a string, so the reply stays well formed.
const char* trace_kind_name(uint8_t kind) {
  switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
  }
}

const char* command_kind_name(uint8_t kind) { return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown"; }


// A switch key: 0 or 1 applies, anything else only reads.
bool switch_value(const char* line, const char* key, int32_t* out) {
  // The default -1 is neither switch value, so a missing key and an out-of-range one take the same
  // path: false is returned and out is left untouched. Callers must test the result before using
  // out.
  const int32_t v = debug_arg_int(line, key, -1);
  if (v != 0 && v != 1) return false;
  *out = v;
  return true;
}

}  // namespace

void debug_cmd_irq_state(int32_t id, const char*) {
  // Before a CPU context is set the status register reads as 0, and IEc, IM2 and BEV in the reply
  // are then 0 too.
  const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
  // Pending holds the sources both raised and enabled: i_stat 0x05 with i_mask 0x04 gives 0x04.
  // The three flags are bits 0, 10 and 22 of the status register, so 0x40000401 reports IEc 1, IM2
  // 1 and BEV 0.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
      "\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
      id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1), int((sr >> 10) & 1), int((sr >> 22) & 1), dma_get_dpcr(),
      dma_get_dicr());
}

void debug_cmd_cycles_to_next_event(int32_t id, const char*) {
  // The mask is read once, so the four per-device figures are worked out against the same mask
  // that the reply prints.
  const uint32_t mask = i_mask;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,\"timers\":%u,"
      "\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
      id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
      dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

// Nothing is reset here: the raise and delivery figures are running counts, so a rate comes from
// the difference between two calls.
void debug_cmd_vblank_rate(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
      "\"doff_max\":%d,\"doff_cnt\":%u}",
      id, ull(g_vblank_raise_count), ull(g_vblank_deliver_count), ull(g_pollhack_vblank_count), g_doff_min_last,
      g_doff_max_last, uint32_t(g_doff_cnt_last));
}

void debug_cmd_timers_state(int32_t id, const char*) {
  uint16_t values[3], targets[3];
  uint32_t modes[3], lines[3], fracs[3];
  // One call fills all five arrays, each indexed by channel, and each needs room for three
  // entries.
  timers_get_snapshot(values, modes, targets, lines, fracs);
  DebugTextBlock b(1024);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
  for (int ch = 0; ch < 3; ++ch)
    b.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", ch ? "," : "", ch,
          unsigned(values[ch]), modes[ch], unsigned(targets[ch]), int(lines[ch]), fracs[ch]);
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_state(int32_t id, const char*) {
  CdromDebugSnapshot s{};
  cdrom_debug_snapshot(&s);
  // Four bytes share this word, lowest first: read command, filter file, filter channel, mute.
  // 0x01030206 is reported as read_cmd 0x06, filter_file 2, filter_channel 3 and muted 1.
  const uint32_t rcfm = s.read_cmd_filter_mute;
  // Arguments match the keys by position only, so a new field must go into the format and the list
  // at the same place. The two fast_map_load values come from their own calls, not from the
  // snapshot. last_mode_raw holds the mode in its low byte and have_raw above it: 0x0120 gives
  // mode 0x20 and have_raw 1.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"fast_map_load_available\":%d,"
      "\"fast_map_load\":%d,\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,"
      "\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\","
      "\"read_delay\":%d,\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
      "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,"
      "\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
      "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,"
      "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
      id, ull(s.trace_sequence), s.disc_present, unsigned(s.index), unsigned(s.status), unsigned(s.request),
      unsigned(s.ie), unsigned(s.iflags), unsigned(s.mode), cdrom_data_read_policy_available(),
      cdrom_data_read_policy_enabled(), s.param_count, s.response_pos, s.response_len, s.data_available, s.buffer_pos,
      s.buffer_len, s.reading, s.read_minute, s.read_second, s.read_frame, rcfm & 0xFF, s.countdown,
      ull(s.read_hold[0]), ull(s.read_hold[1]), ull(s.pended), ull(s.lost), unsigned(s.pended_flag),
      ull(s.holds), ull(s.held_cycles), ull(s.empty_reads), ull(s.overruns), (rcfm >> 8) & 0xFF, (rcfm >> 16) & 0xFF,
      rcfm >> 24, unsigned(s.setloc_minute), unsigned(s.setloc_second), unsigned(s.setloc_frame),
      unsigned(s.second_cmd), s.second_pending, s.second_cycles, s.second_phase, s.delivered_lba, s.last_size,
      s.last_frame, unsigned(s.last_mode_raw & 0xFF), unsigned(s.last_mode_raw >> 8), s.i_stat);
}

void debug_cmd_cdrom_trace_dump(int32_t id, const char* line) {
  (void)debug_arg_int(line, "count", 0);
  const Bounds frames = read_bounds(line, "frame_lo", "frame_hi");
  CdromTraceRecord r{};
  // The drive hands back a single record together with its running count, so the entries list has
  // at most one item and the request's count has no effect.
  const uint64_t total = cdrom_debug_get_trace(&r);
  DebugTextBlock b(616);
  if (!b.text) return debug_reply_error(id, "oom");
  // Numbers in the reply start from 0 while the drive's start from 1: after five accesses total is
  // 5, and both oldest and the entry's seq are 4. With no access yet, oldest stays 0 instead of
  // wrapping below zero.
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total),
        ull(total ? total - 1 : 0));
  int emitted = 0;
  // The drive numbers its accesses from 1: the record held is the newest
  // while its number is the count.
  if (total && r.sequence == total && frames.holds(r.frame)) {
    // Several fields are packed in pairs. mode_request has the request in its low byte and the
    // mode above it; second_pending_cmd and read_cmd_reading have the command in the low byte and
    // its flag above.
    b.add("{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
          "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
          "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\","
          "\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
          ull(r.sequence - 1), trace_kind_name(r.kind), uint32_t(r.first), uint32_t(r.value), unsigned(r.detail),
          r.function, r.store_pc, r.frame, r.i_stat, unsigned(r.index), unsigned(r.status),
          unsigned(r.mode_request & 0xFF), unsigned(r.ie), unsigned(r.iflags), unsigned(r.mode_request >> 8),
          unsigned(r.param_count), unsigned(r.response_pos), unsigned(r.response_len), unsigned(r.data_available),
          r.buffer_pos, r.buffer_len, unsigned(r.second_pending_cmd & 0xFF), unsigned(r.second_pending_cmd >> 8),
          r.second_cycles, unsigned(r.read_cmd_reading & 0xFF), unsigned(r.read_cmd_reading >> 8), r.countdown);
    emitted = 1;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_trace_clear(int32_t id, const char*) {
  cdrom_debug_clear_trace();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cdrom_command_history(int32_t id, const char* line) {
  const int32_t count = std::clamp(debug_arg_int(line, "count", 128), 1, int32_t(CDROM_COMMAND_HISTORY));
  const Bounds frames = read_bounds(line, "frame_lo", "frame_hi");
  // Each requested entry is budgeted 640 bytes, so 128 entries give a cap of 81920. The block gets
  // 256 bytes more for the closing text.
  const size_t cap = size_t(count) * 640;
  // The whole ring is copied to the heap whatever count was asked for, because the frame filter
  // may have to look past the newest entries. nothrow turns a failed allocation into a null
  // pointer, which becomes the oom reply below.
  std::unique_ptr<CdromCommandEntry[]> h(new (std::nothrow) CdromCommandEntry[CDROM_COMMAND_HISTORY]);
  DebugTextBlock b(cap + 256);
  if (!h || !b.text) return debug_reply_error(id, "oom");
  const uint64_t total = cdrom_debug_get_command_history(h.get());
  // The oldest number the ring can still hold. With a ring of 100 slots and 130 commands recorded,
  // numbers 30 to 129 remain.
  const uint64_t oldest = total > CDROM_COMMAND_HISTORY ? total - CDROM_COMMAND_HISTORY : 0;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
  int emitted = 0;
  // Walks from the newest entry back to the oldest, so the reply is in descending order. It also
  // stops when fewer than 384 bytes of the cap remain, so an entry is not started without room,
  // and emitted may then be below count.
  for (uint64_t seq = total; seq > oldest && emitted < count && b.length < cap - 384;) {
    // seq starts one past the newest entry, so it is lowered before use: with total 130 and 100
    // slots, the first look is number 129 in slot 29. The loop header has no step of its own; this
    // is the only place seq moves.
    const CdromCommandEntry& e = h[--seq % CDROM_COMMAND_HISTORY];
    // A slot whose stored number differs from the one expected does not hold that entry and is
    // passed over. Skipped entries do not use up count, so a narrow frame range can search the
    // whole ring.
    if (e.sequence != seq || !frames.holds(e.frame)) continue;
    // command_kind carries the kind letter in its low byte and the command above it: 0x0243 prints
    // as kind exec, since 0x43 is 'C', with cmd 0x02.
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":[",
          emitted ? "," : "", ull(e.sequence), ull(e.cycle), e.frame, command_kind_name(uint8_t(e.command_kind)),
          unsigned(e.command_kind >> 8), unsigned(e.param_count));
    // At most 16 parameters are listed, while param_count is printed as stored, so the list can be
    // shorter than that number.
    const unsigned params = e.param_count < 16 ? e.param_count : 16;
    for (unsigned i = 0; i < params && b.length < cap + 160; ++i) b.add("%s\"0x%02X\"", i ? "," : "", unsigned(e.params[i]));
    // The state bytes are positional and must keep the order of the keys below: 5 to 7 are the
    // seek position, 8 to 10 the read position, and 11 to 16 three pairs of a command and its
    // flag.
    const uint8_t* s = e.state;
    b.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
          "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
          "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
          s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15], s[16],
          e.function, e.store_pc, e.i_stat);
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_command_history_clear(int32_t id, const char*) {
  cdrom_debug_clear_command_history();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Works like the command history, newest first over a copy of the ring, but filters by one exact
// sector number instead of a frame range. That number goes through the hex reader, unlike lba_lo
// and lba_hi in the timing dump and the read log.
void debug_cmd_cdrom_sector_history(int32_t id, const char* line) {
  const int32_t count = std::clamp(debug_arg_int(line, "count", 64), 1, int32_t(CDROM_SECTOR_HISTORY));
  uint32_t lba = 0;
  const bool by_lba = debug_arg_hex(line, "lba", &lba);
  const size_t cap = size_t(count) * 760;
  std::unique_ptr<CdromSectorEntry[]> h(new (std::nothrow) CdromSectorEntry[CDROM_SECTOR_HISTORY]);
  DebugTextBlock b(cap + 256);
  if (!h || !b.text) return debug_reply_error(id, "oom");
  const uint64_t total = cdrom_debug_get_sector_history(h.get());
  const uint64_t oldest = total > CDROM_SECTOR_HISTORY ? total - CDROM_SECTOR_HISTORY : 0;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
  int emitted = 0;
  // An entry can carry 256 hex digits besides its keys, hence the larger reserve of 504 bytes here
  // and the 760 budgeted per entry.
  for (uint64_t seq = total; seq > oldest && emitted < count && b.length < cap - 504;) {
    const CdromSectorEntry& e = h[--seq % CDROM_SECTOR_HISTORY];
    if (e.sequence != seq || (by_lba && e.lba != int32_t(lba))) continue;
    // bytes_len in the reply is this limited length, not the number of bytes kept: an entry with
    // 2048 copied bytes reports 128 and shows 256 hex digits.
    const unsigned len = e.copied < 128 ? e.copied : 128;
    b.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":\"0x%02X\","
          "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
          "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
          emitted ? "," : "", ull(e.sequence), e.lba, e.size, e.frame, unsigned(e.mode), unsigned(e.raw),
          unsigned(e.header_mode), unsigned(e.file), unsigned(e.channel), unsigned(e.submode), unsigned(e.coding),
          unsigned(e.delivered), unsigned(e.xa_played), unsigned(e.skipped), len);
    b.add_hex(e.data, len);
    b.add("\"}");
    ++emitted;
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_sector_history_clear(int32_t id, const char*) {
  cdrom_debug_clear_sector_history();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cdrom_sector_dump(int32_t id, const char* line) {
  int32_t offset = debug_arg_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  // The upper limit must stay equal to the size of the bytes array, since len is what tells the
  // copy how much it may write there.
  const int32_t len = std::clamp(debug_arg_int(line, "len", 128), 1, 2340);
  uint8_t bytes[2340];
  CdromLastSectorInfo info{};
  int32_t copied = cdrom_debug_copy_last_sector(offset, len, bytes, &info);
  // A negative result from the copy is treated as no bytes: the reply is still ok, with len 0, an
  // empty hex string and the sector details from info.
  if (copied < 0) copied = 0;
  // Two hex digits per byte plus room for the keys: the default 128 bytes give a block of 768.
  DebugTextBlock b(size_t(len) * 2 + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  // len here is the number of bytes copied, which can be below the number requested. raw_mode is
  // split as in the state reply, mode in the low byte and have_raw above.
  b.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
        "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%d,\"hex\":\"",
        id, info.data_available, info.buffer_pos, info.buffer_len, info.delivered_lba, info.last_size, info.last_frame,
        info.raw_mode & 0xFF, info.raw_mode >> 8, offset, copied);
  b.add_hex(bytes, size_t(copied));
  b.add("\"}");
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_timing(int32_t id, const char* line) {
  // The reset comes before the figures are gathered, so a request with reset 1 is answered with
  // the statistics after the reset. Other values only read.
  if (debug_arg_int(line, "reset", 0) == 1) cdrom_timing_reset();
  char keys[2048];
  // Ends the string up front, so the reply below never prints uninitialised memory if nothing is
  // written into keys.
  keys[0] = '\0';
  cdrom_timing_stats_json(keys, int32_t(sizeof keys));
  // keys is placed inside the reply's own object, so it must be bare members separated by commas,
  // without outer braces.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, keys);
}

void debug_cmd_cdrom_timing_dump(int32_t id, const char* line) {
  const int32_t tail = std::clamp(debug_arg_int(line, "tail", 1024), 1, 4096);
  const Bounds lbas = read_bounds(line, "lba_lo", "lba_hi");
  DebugTextBlock b(size_t(tail) * 256 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = cdrom_timing_total();
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  bool first = true;
  // Runs oldest to newest, the reverse of the two histories. With total 3000 and tail 1024 it
  // starts at 1976; with a total below tail it starts at 0, as the unsigned subtraction would
  // wrap. The tail is cut before the sector filter, so a filtered reply can hold far fewer entries
  // than tail.
  for (uint64_t seq = total > uint64_t(tail) ? total - uint64_t(tail) : 0; seq < total; ++seq) {
    CdromTimingRecord r{};
    if (!cdrom_timing_record(seq, &r) || !lbas.holds(r.lba)) continue;
    // One bit per step, from bit 0: data, dma, pended, lost, irq_armed, intc_seen. Flags of 0x33
    // report data, dma, irq_armed and intc_seen as 1 and the other two as 0.
    const unsigned f = r.flags;
    b.add("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
          "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
          first ? "" : ",", ull(r.index), r.lba, r.frame, ull(r.scheduled), ull(r.actual), ull(r.armed), ull(r.exposed),
          f & 1, (f >> 1) & 1, (f >> 2) & 1, (f >> 3) & 1, (f >> 4) & 1, (f >> 5) & 1);
    first = false;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_bursts(int32_t id, const char* line) {
  const int32_t count = std::clamp(debug_arg_int(line, "count", 32), 1, 128);
  // The array size and the upper limit of count must change together, because count is passed as
  // the capacity.
  CdromReadBurst bursts[128];
  const int32_t n = cdrom_get_bursts(bursts, count);
  DebugTextBlock b(size_t(count) * 192 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id, cdrom_get_burst_total(),
        cdrom_get_instant_rate());
  for (int32_t i = 0; i < n; ++i) {
    const CdromReadBurst& r = bursts[i];
    // Both end frames belong to the burst, so a burst from frame 100 to 104 counts 5 frames. The
    // milliseconds are a plain difference.
    b.add("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
          i ? "," : "", r.start_frame, r.last_frame, r.last_frame - r.start_frame + 1, ull(r.last_ms - r.start_ms),
          r.sectors, r.rate, r.speed);
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

void debug_cmd_cdrom_instant_rate(int32_t id, const char* line) {
  const int32_t n = debug_arg_int(line, "n", 0);
  // Zero, a negative number or a missing key leaves the rate alone, so the command also serves to
  // read it.
  if (n > 0) cdrom_set_instant_rate(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void debug_cmd_cd_read_log(int32_t id, const char* line) {
  const int32_t tail = debug_arg_int(line, "tail", 256);
  const Bounds lbas = read_bounds(line, "lba_lo", "lba_hi");
  const int32_t max_entries = debug_arg_int(line, "max_entries", 65536);
  const uint64_t total = cd_dma_log_get_total();
  // The window covers at most the newest 65536 transfers. A tail of 0 empties it, and a negative
  // tail leaves it at that limit.
  uint64_t n = total < 65536 ? total : 65536;
  if (tail >= 0 && uint64_t(tail) < n) n = uint64_t(tail);
  // The smaller of the window and max_entries, with 0 for a limit of zero or less. It sizes the
  // block, so the loop must not emit more: the defaults give at most 256 entries and 16640 bytes.
  const size_t listed = max_entries <= 0 ? 0 : n < uint64_t(max_entries) ? size_t(n) : size_t(max_entries);
  DebugTextBlock b(listed * 64 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  // count is the size of the window searched, not the number of entries listed, which filters and
  // max_entries can reduce.
  b.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, uint32_t(total), int(n));
  size_t emitted = 0;
  // Goes from the oldest transfer of the window upwards: total 1000 with tail 256 covers 744 to
  // 999. When max_entries cuts the list short, the newest matches are therefore the ones left out.
  for (uint64_t i = total - n; i < total && emitted < listed; ++i) {
    // Preset to -1 so that an entry the log does not fill in is dropped by the negative check
    // below.
    int32_t lba = -1;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(i, &lba, &dest, &size);
    if (lba < 0 || !lbas.holds(lba)) continue;
    b.add("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", emitted ? "," : "", lba, dest, size);
    ++emitted;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

void debug_cmd_cd_overwrite(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
      "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
      id, g_cd_overwrite_count, unsigned(g_cd_overwrite_first_prev_int), unsigned(g_cd_overwrite_first_new_int),
      g_cd_overwrite_first_frame, unsigned(g_cd_overwrite_last_prev_int), unsigned(g_cd_overwrite_last_new_int),
      g_cd_overwrite_last_frame);
}

void debug_cmd_warm_cd_route(int32_t id, const char* line) {
  int32_t on = 0;
  // The switch is applied before the statistics are gathered, so the reply describes the route
  // after the change.
  if (switch_value(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
  char keys[512];
  keys[0] = '\0';
  cdrom_warm_route_stats_json(keys, int32_t(sizeof keys));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, keys);
}

void debug_cmd_turbo_loads(int32_t id, const char* line) {
  HostRuntimeSettings& rt = host_runtime_settings();
  int32_t on = 0;
  // rt refers to the live host settings, so the change is seen by whatever reads them next. A
  // request without n only reports.
  if (switch_value(line, "n", &on)) rt.turbo_loads = on != 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
      int(rt.turbo_loads), cdrom_load_in_progress(), fntrace_is_game_started(), ull(g_turbo_loads_frames));
}

void debug_cmd_turbo_audio_sink(int32_t id, const char* line) {
  HostRuntimeSettings& rt = host_runtime_settings();
  int32_t on = 0;
  if (switch_value(line, "n", &on)) rt.turbo_audio_sink = on != 0;
  // enabled is the setting and active a separate flag held elsewhere, so the two can differ, for
  // instance right after the setting was changed.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                        int(rt.turbo_audio_sink), int(g_turbo_audio_sink_active), ull(g_turbo_audio_sink_frames));
}

void debug_cmd_load_transitions(int32_t id, const char* line) {
  const int32_t count = std::clamp(debug_arg_int(line, "count", 128), 1, int32_t(HOST_LOAD_TRANSITION_RING));
  DebugTextBlock b(size_t(count) * 128 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = load_transition_total();
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, ull(total));
  // The separator follows what was written, not the loop number: if the first transitions are
  // skipped, the list must still not open with a comma.
  bool first = true;
  // Lists the newest count transitions, oldest first. With 100 recorded and a count of 128 it
  // starts at 0, since subtracting would wrap.
  for (uint64_t seq = total > uint64_t(count) ? total - uint64_t(count) : 0; seq < total; ++seq) {
    LoadTransitionEntry t{};
    // A transition that can no longer be fetched is left out, so the seq values in the reply may
    // start later than expected or have gaps.
    if (!load_transition_get(seq, &t)) continue;
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
          first ? "" : ",", ull(seq), t.frame, t.host_ms, unsigned(t.read), unsigned(t.load), unsigned(t.turbo),
          unsigned(t.load_run));
    first = false;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}
