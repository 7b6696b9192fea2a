// CD-ROM diagnostics: the last-event record, the command and sector
// histories, the per-sector timing records with their statistics, and the
// state snapshot the debug server and the DMA controller read.
//
// Rings never allocate: entry n of a ring of N lives in slot n mod N, and a
// reader checks that the slot still holds entry n. No controller behaviour
// depends on anything here.
#include <stdio.h>
#include <string.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

// The host shell's frame counter (absent in programs without a host shell).
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace psx_cdrom {

namespace {

// Drive code pushes events in through note, the history functions and the timing functions, and
// the cdrom_* queries copy them out. It all lands in one static struct, where each ring is paired
// with a 64-bit count of entries ever written; that count numbers the next entry and picks its
// slot. Timing records are built in steps: timing_append returns an index, and timing_mark later
// adds flags and cycle stamps through it. The snapshot and the statistics also read the live drive
// state in g_cd. Nothing here takes a lock.
struct Traces {
  CdromTraceRecord last;
  uint64_t sequence;
  CdromCommandEntry commands[CDROM_COMMAND_HISTORY];
  uint64_t command_seq;
  CdromSectorEntry sectors[CDROM_SECTOR_HISTORY];
  uint64_t sector_seq;
  CdromTimingRecord timing[CDROM_TIMING_RECORDS];
  uint64_t timing_total;
};
Traces s_tr;

// Returns null for an index not yet written or already overwritten. Both tests matter: a zeroed
// slot 0 has index 0 and would pass for record 0 without the check against the total. With a ring
// of 4, index 1 is refused once record 5 has taken slot 1.
CdromTimingRecord* timing_slot(uint64_t index) {
  CdromTimingRecord& r = s_tr.timing[index % CDROM_TIMING_RECORDS];
  return index < s_tr.timing_total && r.index == index ? &r : nullptr;
}

}  // namespace

// A weak symbol that nothing defines has a null address, so the address is tested before the value
// is read. The 64-bit counter is cut to its low 32 bits.
uint32_t host_frame() { return &s_frame_count ? uint32_t(s_frame_count) : 0; }

// Each call overwrites the single last record, so earlier events survive only in the sequence
// number. The increment comes first: the first event is number 1, and 0 means nothing has been
// noted.
void note(uint8_t kind, int32_t first, int32_t value, uint8_t detail) {
  const Drive& d = g_cd;
  const SectorBuffer& b = d.buf[d.cur];
  CdromTraceRecord& t = s_tr.last;
  t.sequence = ++s_tr.sequence;
  t.first = first;
  t.value = value;
  t.function = g_debug_current_func_addr;
  t.store_pc = g_debug_last_store_pc;
  t.frame = host_frame();
  t.i_stat = i_stat;
  t.kind = kind;
  t.detail = detail;
  t.index = d.index;
  t.status = d.status;
  t.ie = d.ie;
  t.iflags = d.iflags;
  t.param_count = uint8_t(d.param_count);
  t.response_pos = uint8_t(d.response_pos);
  t.response_len = uint8_t(d.response_len);
  // Stricter than the field of the same name in cdrom_debug_snapshot: unread bytes count here only
  // while bit 7 of the request register is set.
  t.data_available = (d.request & 0x80) && b.length > 0 && b.pos < b.length;
  // Two bytes share each of these 16-bit fields: mode 0x20 with request 0x80 gives 0x2080.
  t.mode_request = uint16_t(d.mode << 8 | d.request);
  t.second_pending_cmd = uint16_t((d.second_pending ? 1 : 0) << 8 | d.second_cmd);
  t.read_cmd_reading = uint16_t(d.read_cmd << 8 | (d.reading ? 1 : 0));
  t.buffer_pos = b.pos;
  t.buffer_len = b.length;
  // The deadline means something only while a second response is pending, so 0 is stored
  // otherwise.
  t.second_cycles = d.second_pending ? cycles_until(d.second_deadline) : 0;
  t.countdown = d.countdown;
}

// The number is taken before the counter advances, so entries count from 0 and command_seq is the
// total ever logged.
void history_command(uint8_t cmd, uint8_t kind, const uint8_t* params, int count) {
  const Drive& d = g_cd;
  uint64_t n = s_tr.command_seq++;
  CdromCommandEntry& e = s_tr.commands[n % CDROM_COMMAND_HISTORY];
  e.sequence = n;
  e.cycle = now();
  e.frame = host_frame();
  e.function = g_debug_current_func_addr;
  e.store_pc = g_debug_last_store_pc;
  e.i_stat = i_stat;
  e.command_kind = uint16_t(cmd << 8 | kind);
  e.param_count = uint8_t(count);
  // Copies 16 bytes whatever count says, so params must point at 16 readable bytes even for a
  // command without parameters. Only the first param_count of them belong to the command.
  memcpy(e.params, params, 16);
  // The position of a byte is its only label in the entry, so a reader of state depends on this
  // order.
  const uint8_t state[17] = {d.status,
                             d.request,
                             d.ie,
                             d.iflags,
                             d.mode,
                             d.setloc_m,
                             d.setloc_s,
                             d.setloc_f,
                             uint8_t(d.read_m),
                             uint8_t(d.read_s),
                             uint8_t(d.read_f),
                             d.read_cmd,
                             uint8_t(d.reading ? 1 : 0),
                             d.second_cmd,
                             uint8_t(d.second_pending ? 1 : 0),
                             d.queued_cmd,
                             uint8_t(d.queued_busy ? 1 : 0)};
  memcpy(e.state, state, sizeof state);
}

// The mode, file, channel, submode and coding come from g_cd.last_info, not from the arguments, so
// last_info must already describe this sector when the call is made.
void history_sector(int32_t lba, const uint8_t* data, int32_t size, uint8_t delivered, uint8_t xa, uint8_t skipped) {
  const SectorInfo& i = g_cd.last_info;
  uint64_t n = s_tr.sector_seq++;
  CdromSectorEntry& e = s_tr.sectors[n % CDROM_SECTOR_HISTORY];
  e.sequence = n;
  e.lba = lba;
  e.size = size;
  e.frame = host_frame();
  e.mode = i.mode;
  e.raw = i.raw;
  e.header_mode = i.header_mode;
  e.file = i.file;
  e.channel = i.channel;
  e.submode = i.submode;
  e.coding = i.coding;
  e.delivered = delivered;
  e.xa_played = xa;
  e.skipped = skipped;
  // The entry keeps at most 128 bytes while size keeps the value passed in: 2048 stores 128 bytes,
  // 12 stores 12, and a negative size stores none.
  e.copied = uint16_t(size < 0 ? 0 : (size > 128 ? 128 : size));
  // A reused slot still holds the previous sector's bytes; clearing first keeps them from showing
  // after a short copy.
  memset(e.data, 0, sizeof e.data);
  memcpy(e.data, data, e.copied);
}

// The returned index is the handle for timing_mark. The actual time is the moment of this call,
// and the zeroed stamps and flags are left for later marks.
uint64_t timing_append(uint64_t scheduled, int32_t lba) {
  uint64_t n = s_tr.timing_total++;
  CdromTimingRecord& r = s_tr.timing[n % CDROM_TIMING_RECORDS];
  r = CdromTimingRecord{n, scheduled, now(), 0, 0, host_frame(), lba, 0};
  return n;
}

// Flags accumulate over calls, and a stamp of 0 means "leave as it is", so one event can be marked
// without disturbing another. A mark for a record the ring has since reused is dropped silently.
void timing_mark(uint64_t index, uint8_t flags, uint64_t armed, uint64_t exposed) {
  CdromTimingRecord* r = timing_slot(index);
  if (!r) return;
  r->flags |= flags;
  if (armed) r->armed = armed;
  if (exposed) r->exposed = exposed;
}

// The traces are static storage, zero until the drive first notes one: the
// first clear (the first cdrom_init) has nothing to do.
static bool s_tr_zero = true;

void traces_clear() {
  // Entries and counters go to zero together, so numbering restarts and indices handed out earlier
  // no longer refer to their records.
  if (!s_tr_zero) memset(&s_tr, 0, sizeof s_tr);
  s_tr_zero = false;
}

}  // namespace psx_cdrom

using namespace psx_cdrom;

// None of the clear or reset functions in this file touch these counters.
PSX_DEFINE uint32_t g_cd_overwrite_count = 0;
PSX_DEFINE uint8_t g_cd_overwrite_first_prev_int = 0, g_cd_overwrite_first_new_int = 0;
PSX_DEFINE uint32_t g_cd_overwrite_first_frame = 0;
PSX_DEFINE uint8_t g_cd_overwrite_last_prev_int = 0, g_cd_overwrite_last_new_int = 0;
PSX_DEFINE uint32_t g_cd_overwrite_last_frame = 0;

void cdrom_trace_note(uint8_t kind, int32_t first, int32_t value, uint8_t detail) { note(kind, first, value, detail); }

// A null out still returns the sequence, so a caller can poll for a change without copying the
// record.
uint64_t cdrom_debug_get_trace(CdromTraceRecord* out) {
  if (out) *out = s_tr.last;
  return s_tr.sequence;
}

void cdrom_debug_clear_trace(void) {
  memset(&s_tr.last, 0, sizeof s_tr.last);
  s_tr.sequence = 0;
}

// Copies the whole ring in slot order, so out needs room for CDROM_COMMAND_HISTORY entries. The
// returned total locates the oldest: with a ring of 4 and 6 commands, the slots hold 4, 5, 2, 3
// and the oldest is in slot 6 mod 4 = 2.
uint64_t cdrom_debug_get_command_history(CdromCommandEntry* out) {
  if (out) memcpy(out, s_tr.commands, sizeof s_tr.commands);
  return s_tr.command_seq;
}

// The counter is reset with the entries because it also selects the slot: the next command is
// entry 0 in slot 0 again.
void cdrom_debug_clear_command_history(void) {
  memset(s_tr.commands, 0, sizeof s_tr.commands);
  s_tr.command_seq = 0;
}

// Same contract as the command history: slot order, room for CDROM_SECTOR_HISTORY entries, and the
// total as the result even when out is null.
uint64_t cdrom_debug_get_sector_history(CdromSectorEntry* out) {
  if (out) memcpy(out, s_tr.sectors, sizeof s_tr.sectors);
  return s_tr.sector_seq;
}

void cdrom_debug_clear_sector_history(void) {
  memset(s_tr.sectors, 0, sizeof s_tr.sectors);
  s_tr.sector_seq = 0;
}

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
  if (!out) return;
  const Drive& d = g_cd;
  const SectorBuffer& b = d.buf[d.cur];
  CdromDebugSnapshot& s = *out;
  // Zeroing first gives padding and any field not assigned below a fixed value.
  memset(&s, 0, sizeof s);
  s.trace_sequence = s_tr.sequence;
  s.index = d.index;
  s.status = d.status;
  s.request = d.request;
  s.ie = d.ie;
  s.iflags = d.iflags;
  s.mode = d.mode;
  s.setloc_minute = d.setloc_m;
  s.setloc_second = d.setloc_s;
  s.setloc_frame = d.setloc_f;
  s.second_cmd = d.second_cmd;
  s.queued_cmd = d.queued_cmd;
  s.queued_busy = uint8_t(d.queued_busy);
  s.queued_count = uint8_t(d.queued_count);
  s.disc_present = cdrom_has_disc();
  s.param_count = d.param_count;
  s.response_pos = d.response_pos;
  s.response_len = d.response_len;
  s.buffer_pos = b.pos;
  s.data_available = b.pos < b.length;
  s.buffer_len = b.length;
  s.reading = d.reading;
  s.read_minute = d.read_m;
  s.read_second = d.read_s;
  s.read_frame = d.read_f;
  // One byte each, lowest first: command 0x06, file 1, channel 2 and muted 1 pack to 0x01020106.
  // The casts keep the shift by 24 out of the sign bit of an int.
  s.read_cmd_filter_mute = uint32_t(d.read_cmd) | uint32_t(d.filter_file) << 8 | uint32_t(d.filter_channel) << 16 |
                           uint32_t(d.muted) << 24;
  s.countdown = d.countdown;
  // A visible time of 0 stands for no interrupt waiting, so it must not be turned into a distance
  // from now.
  s.irq_cycles = d.irq_visible_at ? cycles_until(d.irq_visible_at) : 0;
  s.second_pending = d.second_pending;
  s.second_cycles = d.second_pending ? cycles_until(d.second_deadline) : 0;
  s.second_phase = d.second_phase;
  s.speed_mode = d.speed_mode;
  s.i_stat = i_stat;
  s.delivered_lba = d.delivered_lba;
  s.last_size = d.last_size;
  s.last_frame = d.last_frame;
  s.last_mode_raw = uint16_t(d.last_info.raw << 8 | d.last_info.mode);
  s.pended = d.pended_count;
  s.lost = d.lost;
  s.empty_reads = d.starved;
  s.overruns = d.overruns;
  s.holds = d.holds;
  s.held_cycles = d.held_cycles;
  s.pended_flag = uint8_t(d.pended ? 1 : 0);
}

// Info is filled before the range checks, so it is valid even when the result is 0. It reports the
// position in the current buffer, while the bytes come from the separate copy in last; reading
// them does not advance the drive's buffer.
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t count, uint8_t* out, CdromLastSectorInfo* info) {
  const Drive& d = g_cd;
  if (info) {
    const SectorBuffer& b = d.buf[d.cur];
    *info = CdromLastSectorInfo{b.pos < b.length, b.pos, b.length, d.delivered_lba, d.last_size, d.last_frame,
                                uint32_t(d.last_info.raw) << 8 | d.last_info.mode};
  }
  if (!out || d.last_size <= 0 || offset < 0 || offset >= d.last_size || count <= 0) return 0;
  // Compares count with what remains instead of adding it to offset, which could overflow. With a
  // last size of 2048, offset 2000 and count 100, 48 bytes are copied.
  int32_t n = d.last_size - offset < count ? d.last_size - offset : count;
  memcpy(out, d.last + offset, size_t(n));
  return n;
}

uint64_t cdrom_get_dataready_fires(void) { return g_cd.fired; }

uint64_t cdrom_timing_total(void) { return s_tr.timing_total; }

int cdrom_timing_record(uint64_t index, CdromTimingRecord* out) {
  // Refuses records older than the ring holds: with a ring of 4 and a total of 10, index 6 is the
  // oldest accepted and 5 is refused.
  if (!out || index == ~0ull || index >= s_tr.timing_total || s_tr.timing_total - index > CDROM_TIMING_RECORDS) return 0;
  const CdromTimingRecord* r = timing_slot(index);
  if (!r) return 0;
  *out = *r;
  return 1;
}

// Starts a new measuring window without erasing records: the ring and its numbering continue, so
// older indices can still be read and marked. stream_starts is not reset.
void cdrom_timing_reset(void) {
  Drive& d = g_cd;
  d.read_starts = d.read_start_cycles = 0;
  d.pause_count = d.pause_cycles = d.seek_count = d.seek_cycles = 0;
  d.motor_count = d.motor_cycles = d.stop_count = d.stop_cycles = 0;
  d.window_start = now();
  d.first_record = s_tr.timing_total;
}

// Writes key and value pairs without enclosing braces, so the caller supplies the object around
// them. Output that does not fit is cut off and still terminated.
void cdrom_timing_stats_json(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const Drive& d = g_cd;
  uint64_t total = s_tr.timing_total;
  uint64_t from = total > CDROM_TIMING_RECORDS ? total - CDROM_TIMING_RECORDS : 0;
  // The scan starts at the later of the oldest held record and the window start: a ring of 4 and a
  // total of 10 give 6, or 8 if the window began at record 8.
  if (d.first_record > from) from = d.first_record;
  uint64_t exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0, 0, 0, 0, 0};
  uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
  uint64_t pended = 0, lost = 0, refills = 0, data = 0, first_sched = ~0ull, last_actual = 0;
  for (uint64_t n = from; n < total; ++n) {
    const CdromTimingRecord* r = timing_slot(n);
    // Every count in this loop covers data records only; records and dropped, computed after it,
    // cover all kinds.
    if (!r || !(r->flags & CDROM_TIMING_DATA)) continue;
    ++data;
    if (r->scheduled < first_sched) first_sched = r->scheduled;
    if (r->actual > last_actual) last_actual = r->actual;
    // Early sectors are kept apart because the unsigned difference would wrap to a huge delay.
    // They enter neither the late sum nor the bins, so the bins add up to exact plus late.
    if (r->actual < r->scheduled) {
      ++early;
    } else {
      uint64_t dl = r->actual - r->scheduled;
      if (dl == 0) ++exact;
      else ++late;
      late_sum += dl;
      if (dl > late_max) late_max = dl;
      // Upper bounds are inclusive: a delay of 64 falls in bin 1, 65 in bin 2, 5000 in bin 3 and
      // 5001 in bin 4.
      ++bins[dl == 0 ? 0 : dl <= 64 ? 1 : dl <= 1024 ? 2 : dl <= 5000 ? 3 : 4];
    }
    if (r->flags & CDROM_TIMING_ARMED) {
      // A stamp before the sector's actual time counts as zero delay, not as a wrapped difference.
      uint64_t a = r->armed > r->actual ? r->armed - r->actual : 0;
      ++armed;
      arm_sum += a;
      if (a > arm_max) arm_max = a;
    }
    if (r->flags & CDROM_TIMING_EXPOSED) {
      uint64_t e = r->exposed > r->actual ? r->exposed - r->actual : 0;
      ++exposed;
      exp_sum += e;
      if (e > exp_max) exp_max = e;
      if (e > uint64_t(kSinglePeriod)) ++over;
    }
    if (r->flags & CDROM_TIMING_PENDED) ++pended;
    if (r->flags & CDROM_TIMING_LOST) ++lost;
    if (r->flags & CDROM_TIMING_DMA_REFILL) ++refills;
  }
  // Counts everything appended since the window began, including overwritten records. With a ring
  // of 4, a total of 10 and a window start of 3, that is 7 records, 3 of them reported as dropped.
  uint64_t records = total - d.first_record;
  // A plain sum of the five cycle totals; overlap between them is not subtracted.
  uint64_t latency = d.read_start_cycles + d.pause_cycles + d.seek_cycles + d.motor_cycles + d.stop_cycles;
  typedef unsigned long long ull;
  // Arguments must follow the format's order exactly. The casts match %llu where uint64_t is
  // another type, and each average is guarded against an empty set.
  snprintf(buffer, size_t(size),
           "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
           "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
           "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
           "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
           "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
           "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
           "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
           "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
           ull(d.stream_starts), ull(records), ull(records > CDROM_TIMING_RECORDS ? records - CDROM_TIMING_RECORDS : 0),
           ull(data), ull(exact), ull(early), ull(late), ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]),
           ull(bins[1]), ull(bins[2]), ull(bins[3]), ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0),
           ull(arm_max), ull(exposed), ull(exposed ? exp_sum / exposed : 0), ull(exp_max), ull(over), ull(pended),
           ull(lost), ull(refills), ull(data && last_actual > first_sched ? last_actual - first_sched : 0),
           ull(now() - d.window_start), ull(d.read_starts), ull(d.read_start_cycles), ull(d.pause_count),
           ull(d.pause_cycles), ull(d.seek_count), ull(d.seek_cycles), ull(d.motor_count), ull(d.motor_cycles),
           ull(d.stop_count), ull(d.stop_cycles), ull(latency));
}
