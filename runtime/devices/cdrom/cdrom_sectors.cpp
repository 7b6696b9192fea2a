// CD-ROM data side: starting a read, the sector clock, reading and
// classifying each sector, the ring of eight sector buffers behind the data
// register and DMA channel 3, the data-ready interrupt held back while the
// guest has not acknowledged the previous one, and the Q subchannel latch.
//
// Invariants: `cur` is the buffer the guest reads and changes only when a
// sector is announced (or refilled under a running DMA), when a pended
// data-ready is released or when a read restarts; `write` is the buffer filled
// last. At most one sector is processed per device step, and the disc reader
// is called synchronously into fixed storage.
#include <stdio.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"

namespace psx_cdrom {

namespace {

int64_t nominal_period() { return (g_cd.mode & kModeSpeed) ? kDoublePeriod : kSinglePeriod; }

void advance_read_position() {
  if (++g_cd.read_f >= 75) {
    g_cd.read_f = 0;
    if (++g_cd.read_s >= 60) {
      g_cd.read_s = 0;
      ++g_cd.read_m;
    }
  }
}

bool dma_running() { return dma_cdrom_transfer_active() != 0; }

void announce(uint8_t status, int32_t buffer, uint64_t record) {
  respond_status(status);
  g_cd.cur = buffer;
  schedule_irq(kIntDataReady);
  timing_mark(record, CDROM_TIMING_ARMED, now(), 0);
  g_cd.expose_record = record;
  g_cd.has_expose_record = 1;
  try_raise_irq();
  ++g_cd.fired;
}

int bisect_enabled() {
  static int on = -1;
  if (on < 0) on = psx_env_switch_on("PSX_RB_CD_BISECT");
  return on;
}

struct SectorResult {
  bool delivered;
  bool data_end;
  bool damaged;  // the image could not deliver it: nothing was read
};

// A sector the image holds but cannot deliver ends the read as a disc with
// an unreadable spot does: the drive stops and answers a seek error.
void answer_read_error(int32_t lba) {
  stop_reading();
  g_cd.status &= uint8_t(~(kStatRead | kStatSeek));
  respond_status(uint8_t(g_cd.status | kStatError | kStatSeekError));
  schedule_irq(kIntError);
  try_raise_irq();
  note('E', 0, lba);
}

// Reads the sector at m:s:f into the next buffer (or only into the
// last-sector copy when it is skipped) and says what it was.
SectorResult read_sector(int32_t m, int32_t s, int32_t f) {
  static uint8_t raw[kRawBytes];
  int32_t lba = msf_lba(m, s, f);
  SectorInfo info = {g_cd.mode, 0, 0, 0, 0, 0, 0};
  const uint8_t* user = raw + 24;
  memset(raw, 0, sizeof raw);
  if (g_cd.disc && lba >= 0) {
    if (iso_read_raw_sector(g_cd.disc, uint32_t(lba), raw, kRawBytes)) {
      info.raw = 1;
      info.header_mode = raw[15];
      if (info.header_mode == 2) {
        info.file = raw[16];
        info.channel = raw[17];
        info.submode = raw[18];
        info.coding = raw[19];
      }
    } else {
      // The user data alone, where raw sectors cannot be had; zeros if not even that.
      memset(raw, 0, sizeof raw);
      if (!iso_read_sector(g_cd.disc, uint32_t(lba), raw + 24, kUserBytes)) {
        memset(raw, 0, sizeof raw);
        if (sector_damaged(lba)) return {false, false, true};
      }
    }
    if (g_cd.q_replacements) latch_q(lba);
  }

  bool xa = decode_xa_sector(raw, lba, info) != 0;
  bool eof_audio = (info.submode & 0x84) == 0x84;
  bool realtime_audio = info.header_mode == 2 && (info.submode & 0x44) == 0x44;
  bool filter_on = (g_cd.mode & kModeFilter) != 0;
  bool filter_match = info.file == g_cd.filter_file && info.channel == g_cd.filter_channel;
  bool skipped = xa || (filter_on && realtime_audio);
  SectorResult r = {!skipped, eof_audio && (!filter_on || filter_match), false};
  if (r.data_end) {
    g_cd.data_end_owed = 1;
    if (g_cd.mode & kModeAutoPause) {
      stop_reading();
      g_cd.next_sector_at = 0;
    }
  }

  if (r.delivered) {
    g_cd.write = (g_cd.write + 1) % kBuffers;
    SectorBuffer& b = g_cd.buf[g_cd.write];
    if (b.length > 0 && b.pos < b.length) ++g_cd.overruns;
    if (!(g_cd.mode & kModeSize)) {
      memcpy(b.data, user, kUserBytes);
      b.length = kUserBytes;
    } else if (info.raw) {
      memcpy(b.data, raw + 12, CDROM_SECTOR_BYTES);
      b.length = CDROM_SECTOR_BYTES;
    } else {
      // No raw sector: a header of our own in front of the user data.
      memset(b.data, 0, 12);
      b.data[0] = bcd(m);
      b.data[1] = bcd(s);
      b.data[2] = bcd(f);
      b.data[3] = 0x02;
      memcpy(b.data + 12, user, kUserBytes);
      b.length = 12 + kUserBytes;
    }
    b.pos = 0;
    memcpy(g_cd.last, b.data, size_t(b.length));
    g_cd.last_size = b.length;
    note_burst_sector();
  } else {
    memcpy(g_cd.last, user, kUserBytes);
    memset(g_cd.last + kUserBytes, 0, CDROM_SECTOR_BYTES - kUserBytes);
    g_cd.last_size = kUserBytes;
  }
  g_cd.delivered_lba = lba;
  g_cd.last_info = info;
  g_cd.last_frame = host_frame();
  history_sector(lba, g_cd.last, g_cd.last_size, r.delivered, xa, skipped);
  note('S', 0, lba);
  if (!r.delivered)
    note('s', lba, int32_t(uint32_t(info.file) << 24 | uint32_t(info.channel) << 16 | uint32_t(info.submode) << 8 | info.coding));
  return r;
}

// One sector period has ended: process the sector with IF as it is now.
void process_sector() {
  uint64_t t = now();
  uint64_t record = timing_append(g_cd.next_sector_at ? g_cd.next_sector_at : t, read_position_lba());
  int32_t m = g_cd.read_m, s = g_cd.read_s, f = g_cd.read_f;
  if (g_cd.iflags != 0) {
    bool dma = dma_running();
    SectorResult r = read_sector(m, s, f);
    // A damaged sector is tried again once the guest has taken its interrupt.
    if (!r.damaged) advance_read_position();
    if (r.delivered) {
      g_cd.cur = g_cd.write;
      if (dma) {
        timing_mark(record, CDROM_TIMING_DATA | CDROM_TIMING_DMA_REFILL, 0, 0);
      } else {
        timing_mark(record, CDROM_TIMING_DATA | CDROM_TIMING_PENDED, 0, 0);
        if (g_cd.pended) {
          ++g_cd.lost;
          note('P', 0, g_cd.delivered_lba);
          timing_mark(g_cd.pended_record, CDROM_TIMING_LOST, 0, 0);
        }
        ++g_cd.pended_count;
        g_cd.pended = 1;
        g_cd.pended_status = g_cd.status;
        g_cd.pended_buffer = g_cd.write;
        g_cd.pended_record = record;
      }
    }
  } else {
    const SectorBuffer& c = g_cd.buf[g_cd.cur];
    if (c.length > 0 && c.pos < c.length) note('O', 0, c.pos);
    SectorResult r = read_sector(m, s, f);
    if (r.damaged) {
      answer_read_error(msf_lba(m, s, f));
      return;
    }
    advance_read_position();
    if (r.data_end) {
      g_cd.data_end_owed = 0;
      respond_status(g_cd.status);
      schedule_irq(kIntDataEnd);
      timing_mark(record, CDROM_TIMING_DATA | CDROM_TIMING_ARMED, t, 0);
      g_cd.expose_record = record;
      g_cd.has_expose_record = 1;
      try_raise_irq();
    } else if (r.delivered) {
      timing_mark(record, CDROM_TIMING_DATA, 0, 0);
      announce(g_cd.status, g_cd.write, record);
    }
  }
  if (!g_cd.reading) return;  // auto-pause ended the read
  g_cd.hold_acc = 0;
  int64_t c = int64_t(g_cd.countdown) + sector_interval(nominal_period());
  if (c <= 0) c = sector_interval(nominal_period());
  g_cd.countdown = int32_t(c);
  g_cd.next_sector_at = t + uint64_t(c);
}

}  // namespace

int32_t read_position_lba() { return msf_lba(g_cd.read_m, g_cd.read_s, g_cd.read_f); }

bool sector_damaged(int32_t lba) {
  const char* why = iso_read_error(g_cd.disc);
  if (!why) return false;
  const uint32_t said = crc32_compute(why, strlen(why));
  if (g_cd.read_errors == 0 || g_cd.read_error_said != said)
    fprintf(stderr, "corvane: disc read error at sector %d: %s\n", lba, why);
  ++g_cd.read_errors;
  g_cd.read_error_said = said;
  return true;
}

void latch_q(int32_t lba) {
  if (!g_cd.disc || lba < 0) return;
  uint8_t q[12];
  int regular = 0;
  if (iso_read_subq(g_cd.disc, uint32_t(lba), q, sizeof q, &regular) && regular) {
    memcpy(g_cd.q, q, sizeof q);
    g_cd.q_latched = 1;
  }
}

void start_read(uint8_t cmd) {
  g_cd.status &= uint8_t(~kStatPlay);
  g_cd.request &= 0x7F;
  policy_cache_clear();
  stop_cdda();
  for (SectorBuffer& b : g_cd.buf) b.length = b.pos = 0;
  g_cd.cur = g_cd.write = 0;
  g_cd.pended = 0;
  g_cd.pended_release_at = 0;
  if (g_cd.mode & kModeXa) {
    reset_xa();
    spu_cd_audio_reset();
  }
  g_cd.read_cmd = cmd;
  g_cd.setloc_since_read = 0;
  g_cd.read_m = g_cd.setloc_m;
  g_cd.read_s = g_cd.setloc_s;
  g_cd.read_f = g_cd.setloc_f;
  int32_t delay = sector_interval(2 * nominal_period());
  g_cd.countdown = delay;
  g_cd.next_sector_at = now() + uint64_t(delay);
  g_cd.hold_acc = 0;
  g_cd.reading = 1;
  g_cd.status |= kStatRead;
  ++g_cd.stream_starts;
  ++g_cd.read_starts;
  g_cd.read_start_cycles += uint64_t(delay);
  event_ring_record(EVENT_RING_ENQ, uint32_t(delay));
  if (bisect_enabled()) {
    fprintf(stderr,
            "corvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
            "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
            (unsigned long long)now(), interrupts_get_cycles_since_vblank(), delay, g_cd.mode, g_cd.speed_mode,
            cmd, read_position_lba(), g_cd.read_m, g_cd.read_s, g_cd.read_f, g_cd.iflags,
            cycles_until(g_cd.irq_visible_at));
  }
}

namespace {

bool read_blocked() { return g_cd.pended || (g_cd.iflags && !dma_running()); }

// An accelerated drive waits up to one nominal period for a guest that has
// not taken the last sector (neither a warm route nor the read policy sets
// the pace).
bool accelerated_wait(bool blocked) {
  return blocked && !g_cd.xa_active && !(g_cd.mode & kModeRealTime) && g_cd.speed_mode != 1;
}

}  // namespace

int64_t read_hold_left() {
  if (!g_cd.reading || route_active() || policy_rate() > 0 || !accelerated_wait(read_blocked())) return 0;
  const int64_t left = nominal_period() - int64_t(g_cd.hold_acc);
  return left > 0 ? left : 0;
}

void read_step(uint32_t cycles) {
  if (!g_cd.reading) return;
  bool blocked = read_blocked();
  if (route_active()) {
    if (blocked) {
      ++g_cd.route_waits;
      g_cd.route_wait_cycles += cycles;
      return;
    }
  } else if (policy_rate() > 0) {
    if (blocked) return;
  } else if (accelerated_wait(blocked)) {
    if (g_cd.hold_acc < nominal_period()) {
      g_cd.hold_acc += cycles;
      ++g_cd.holds;
      g_cd.held_cycles += cycles;
      return;
    }
  }
  int64_t c = int64_t(g_cd.countdown) - cycles;
  g_cd.countdown = int32_t(c < INT32_MIN ? INT32_MIN : c);
  if (g_cd.countdown > 0) return;
  process_sector();
}

void release_pended() {
  if (!g_cd.pended_release_at || now() < g_cd.pended_release_at) return;
  g_cd.pended_release_at = 0;
  if (!g_cd.pended || g_cd.iflags != 0) return;
  g_cd.pended = 0;
  announce(g_cd.pended_status, g_cd.pended_buffer, g_cd.pended_record);
}

void deliver_data_end() {
  if (!g_cd.data_end_owed || g_cd.iflags != 0) return;
  g_cd.data_end_owed = 0;
  respond_status(g_cd.status);
  schedule_irq(kIntDataEnd);
  try_raise_irq();
}

}  // namespace psx_cdrom

using namespace psx_cdrom;

uint32_t cdrom_dma_read(void) {
  SectorBuffer& b = g_cd.buf[g_cd.cur];
  if (PSX_UNLIKELY(!(g_cd.request & 0x80) || b.pos + 3 >= b.length)) return 0;
  uint32_t w;
  memcpy(&w, b.data + b.pos, 4);  // the host is little-endian, as the guest
  b.pos += 4;
  if (PSX_UNLIKELY(g_cd_keep.dma_trace > 0)) note('D', 0, int32_t(w), 4);
  return w;
}

int cdrom_dma_ready(void) {
  const SectorBuffer& b = g_cd.buf[g_cd.cur];
  if ((g_cd.request & 0x80) && b.pos + 3 < b.length) return 1;
  if (b.pos + 3 >= b.length && g_cd.cur != g_cd.write) ++g_cd.starved;
  return 0;
}

uint32_t cdrom_dma_sector_word_count(void) {
  const SectorBuffer& b = g_cd.buf[g_cd.cur];
  if (b.length <= 0) return (g_cd.mode & kModeSize) ? 585 : 512;
  return uint32_t(b.length + 3) / 4;
}

int32_t cdrom_get_delivered_lba(void) { return g_cd.delivered_lba; }

int cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_active; }

int cdrom_fmv_stream_pending(void) { return g_cd.xa_active || (g_cd.reading && (g_cd.mode & kModeRealTime)); }
