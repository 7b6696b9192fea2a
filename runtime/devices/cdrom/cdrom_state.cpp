// CD-ROM savestate section 11, the post-load boost that shortens the drive's
// waits after a load, and the lid: disc swap, forced reinsert, the lid-open
// notice and the automatic close two seconds later.
//
// The section keeps one sector buffer (the one the guest reads, or the one a
// pended data-ready will announce) and stores deadlines as cycles remaining,
// rebased on load. A section is checked whole before anything is changed:
// a refused section leaves the running drive untouched.
#include <stdio.h>
#include <string.h>

#include "runtime/core/util/env_switch.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/spu/spu.h"

namespace psx_cdrom {

namespace {

using psx_devices::LeReader;
using psx_devices::LeWriter;

constexpr int32_t kBoostVblanks = 180;
constexpr int32_t kBoostCap = 4096;

int probe_enabled() {
  static int on = -1;
  if (on < 0) on = psx_env_switch_one("PSX_POST_LOAD_PROBE");
  return on;
}

void lid_clear() {
  g_cd.lid_open = 0;
  g_cd.shell_latch = 0;
  g_cd.lid_notice = 0;
  g_cd.lid_close_at = 0;
}

// Steps 1 and 3 to 6 of a disc change: what the guest sees of the lid.
void open_lid(int swapped) {
  g_cd.status &= uint8_t(~kStatPlay);
  stop_reading();
  stop_cdda();
  reset_xa();
  spu_cd_audio_reset();
  g_cd.status = kStatShellOpen | kStatError;
  g_cd.pended = 0;
  g_cd.pended_release_at = 0;
  g_cd.lid_open = 1;
  g_cd.shell_latch = 1;
  g_cd.lid_close_at = now() + kLidOpenCycles;
  g_cd.lid_notice = 1;
  if (g_cd.iflags == 0) deliver_lid_notice();
  note('O', swapped, int32_t(kLidOpenCycles));
}

// The three waits that the boost shortens to kBoostCap cycles.
void cap_waits(bool report) {
  uint64_t t = now(), cap = t + kBoostCap;
  if (g_cd.second_pending && g_cd.second_deadline > cap) {
    if (report)
      fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cd.second_cmd,
              cycles_until(g_cd.second_deadline), kBoostCap);
    g_cd.second_deadline = cap;
  }
  if (g_cd.reading && !g_cd.xa_active && g_cd.countdown > kBoostCap) {
    if (report) fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.countdown, kBoostCap);
    g_cd.countdown = kBoostCap;
    g_cd.next_sector_at = cap;
  }
  if (g_cd.irq_visible_at > cap) g_cd.irq_visible_at = cap;
}

int32_t flag(int32_t v) { return v ? 1 : 0; }
// Decoder history holds decoded samples; anything wider would overflow the
// filter arithmetic.
int32_t sample(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// The buffer the section keeps: a pended data-ready's sector, so that the
// announcement after a load still carries it; else the one being read.
const SectorBuffer& kept_buffer() { return g_cd.buf[g_cd.pended ? g_cd.pended_buffer : g_cd.cur]; }

}  // namespace

void deliver_lid_notice() {
  static const uint8_t notice[2] = {kStatShellOpen | kStatError, 0x08};
  respond(notice, 2);
  g_cd.status = kStatShellOpen | kStatError;
  schedule_irq(kIntError);
  try_raise_irq();
  g_cd.lid_notice = 0;
}

void lid_step() {
  if (g_cd.lid_notice && g_cd.iflags == 0) deliver_lid_notice();
  if (g_cd.lid_open && now() >= g_cd.lid_close_at) {
    g_cd.lid_open = 0;
    g_cd.lid_close_at = 0;
    g_cd.status = uint8_t((g_cd.status & 0x1E) | (g_cd.disc ? kStatShellOpen | kStatMotor : kStatShellOpen));
    note('w', 0, g_cd.disc ? 1 : 0);
  }
}

}  // namespace psx_cdrom

using namespace psx_cdrom;

uint32_t cdrom_snapshot_bytes(void) { return CDROM_SNAPSHOT_BYTES; }

void cdrom_snapshot_write(uint8_t* out) {
  if (!out) return;
  LeWriter w(out);
  const Drive& d = g_cd;
  w.u8(d.index);
  w.u8(d.status);
  w.u8(d.request);
  w.u8(d.ie);
  w.u8(d.iflags);
  w.u32(uint32_t(d.irq_raised));
  w.u32(uint32_t(d.irq_seq));
  w.u32(uint32_t(d.irq_seq_at_raise));
  w.u32(uint32_t(d.irq_visible_at ? cycles_until(d.irq_visible_at) : 0));
  w.bytes(d.params, 16);
  w.u32(uint32_t(d.param_count));
  w.bytes(d.response, 16);
  w.u32(uint32_t(d.response_pos));
  w.u32(uint32_t(d.response_len));
  const SectorBuffer& b = kept_buffer();
  w.bytes(b.data, CDROM_SECTOR_BYTES);
  w.u32(uint32_t(b.pos));
  w.u32(b.length > 0 && b.pos < b.length ? 1 : 0);
  w.u32(uint32_t(b.length));
  w.bytes(d.last, CDROM_SECTOR_BYTES);
  w.u32(uint32_t(d.delivered_lba));
  w.u32(uint32_t(d.last_size));
  w.bytes(d.q, 12);
  w.u32(uint32_t(d.q_latched));
  w.u32(0);  // the last sector's frame is not kept
  const SectorInfo& i = d.last_info;
  w.u8(i.mode);
  w.u8(i.raw);
  w.u8(i.header_mode);
  w.u8(i.file);
  w.u8(i.channel);
  w.u8(i.submode);
  w.u8(i.coding);
  w.u8(d.setloc_m);
  w.u8(d.setloc_s);
  w.u8(d.setloc_f);
  w.u32(uint32_t(d.setloc_lba));
  w.u32(uint32_t(d.far_seek));
  w.u32(uint32_t(d.reading));
  w.u32(uint32_t(d.read_m));
  w.u32(uint32_t(d.read_s));
  w.u32(uint32_t(d.read_f));
  w.u8(d.mode);
  w.u8(d.read_cmd);
  w.u32(uint32_t(d.countdown));
  w.u8(d.filter_file);
  w.u8(d.filter_channel);
  w.u8(d.muted);
  w.u32(uint32_t(d.cdda_playing));
  w.u32(uint32_t(d.cdda_track));
  w.u32(uint32_t(d.cdda_lba));
  w.u32(uint32_t(d.cdda_countdown));
  w.u32(uint32_t(d.cdda_end_owed));
  w.u32(uint32_t(d.data_end_owed));
  w.u64(d.cdda_sectors);
  w.u32(uint32_t(d.xa_hist[0][0]));
  w.u32(uint32_t(d.xa_hist[0][1]));
  w.u32(uint32_t(d.xa_hist[1][0]));
  w.u32(uint32_t(d.xa_hist[1][1]));
  w.u8(d.xa_file);
  w.u8(d.xa_channel);
  w.u8(d.xa_coding);
  w.u32(uint32_t(d.xa_active));
  w.u32(uint32_t(d.speed_mode));
  w.u32(uint32_t(g_cd_keep.game_speed));
  w.u32(uint32_t(g_cd_keep.instant_rate));
  w.u8(d.second_cmd);
  w.u32(uint32_t(d.second_pending));
  w.u32(uint32_t(d.second_pending ? cycles_until(d.second_deadline) : 0));
  w.u32(uint32_t(d.second_phase));
  w.u8(d.queued_cmd);
  w.bytes(d.queued_params, 16);
  w.u32(uint32_t(d.queued_count));
  w.u32(uint32_t(d.queued_busy));
  w.u8(uint8_t(d.pended ? 1 : 0));
  w.u8(d.pended_status);
}

int cdrom_snapshot_read(const uint8_t* in, uint32_t length) {
  if (!in || length != CDROM_SNAPSHOT_BYTES) return 0;
  LeReader r(in, length);
  // Everything is read into a copy first; the drive changes only when the
  // whole section holds together.
  static Drive d;
  d = g_cd;
  d.index = r.u8() & 3;
  d.status = r.u8();
  d.request = r.u8();
  d.ie = r.u8();
  d.iflags = r.u8();
  d.irq_raised = flag(r.i32());
  d.irq_seq = r.i32();
  d.irq_seq_at_raise = r.i32();
  int32_t irq_cycles = r.i32();
  r.bytes(d.params, 16);
  d.param_count = r.i32();
  r.bytes(d.response, 16);
  d.response_pos = r.i32();
  d.response_len = r.i32();
  for (SectorBuffer& b : d.buf) b.length = b.pos = 0;
  SectorBuffer& b0 = d.buf[0];
  r.bytes(b0.data, CDROM_SECTOR_BYTES);
  b0.pos = r.i32();
  (void)r.i32();  // unread-data flag: follows from position and length
  b0.length = r.i32();
  if (b0.length < 0 || b0.length > int32_t(CDROM_SECTOR_BYTES)) b0.length = 0;
  if (b0.pos < 0 || b0.pos > b0.length) b0.pos = 0;
  d.cur = d.write = d.pended_buffer = 0;
  d.pended_release_at = 0;
  r.bytes(d.last, CDROM_SECTOR_BYTES);
  d.delivered_lba = r.i32();
  d.last_size = r.i32();
  r.bytes(d.q, 12);
  d.q_latched = flag(r.i32());
  (void)r.u32();  // the last sector's frame is not kept
  d.last_frame = 0;
  d.last_info.mode = r.u8();
  d.last_info.raw = r.u8();
  d.last_info.header_mode = r.u8();
  d.last_info.file = r.u8();
  d.last_info.channel = r.u8();
  d.last_info.submode = r.u8();
  d.last_info.coding = r.u8();
  d.setloc_m = r.u8();
  d.setloc_s = r.u8();
  d.setloc_f = r.u8();
  d.setloc_lba = r.i32();
  d.far_seek = flag(r.i32());
  d.reading = flag(r.i32());
  d.read_m = r.i32();
  d.read_s = r.i32();
  d.read_f = r.i32();
  d.mode = r.u8();
  d.read_cmd = r.u8();
  d.countdown = r.i32();
  d.filter_file = r.u8();
  d.filter_channel = r.u8();
  d.muted = uint8_t(r.u8() ? 1 : 0);
  d.cdda_playing = flag(r.i32());
  d.cdda_track = r.i32();
  d.cdda_lba = r.i32();
  d.cdda_countdown = r.i32();
  d.cdda_end_owed = flag(r.i32());
  d.data_end_owed = flag(r.i32());
  d.cdda_sectors = r.u64();
  for (auto& channel : d.xa_hist)
    for (int32_t& h : channel) h = sample(r.i32());
  d.xa_file = r.u8();
  d.xa_channel = r.u8();
  d.xa_coding = r.u8();
  d.xa_active = flag(r.i32());
  d.speed_mode = r.i32();
  int32_t game_speed = r.i32();
  int32_t instant_rate = r.i32();
  d.second_cmd = r.u8();
  d.second_pending = flag(r.i32());
  int32_t second_cycles = r.i32();
  d.second_phase = flag(r.i32());
  d.queued_cmd = r.u8();
  r.bytes(d.queued_params, 16);
  d.queued_count = r.i32();
  d.queued_busy = flag(r.i32());
  d.pended = r.u8() ? 1 : 0;
  d.pended_status = r.u8();

  // FIFO counts and positions index fixed arrays: out of range is corruption.
  if (!r.ok() || d.param_count < 0 || d.param_count > 16 || d.response_len < 0 || d.response_len > 16 ||
      d.response_pos < 0 || d.response_pos > d.response_len || d.queued_count < 0 || d.queued_count > 16 ||
      d.last_size < 0 || d.last_size > int32_t(CDROM_SECTOR_BYTES))
    return 0;

  uint64_t t = now();
  d.setloc_since_read = 0;
  d.irq_visible_at = irq_cycles > 0 ? t + uint64_t(irq_cycles) : 0;
  d.second_deadline = d.second_pending ? t + uint64_t(second_cycles > 0 ? second_cycles : 0) : 0;
  if (!d.reading) d.next_sector_at = 0;
  else if (d.countdown > 0) d.next_sector_at = t + uint64_t(d.countdown);
  d.policy_cache = CdromReadRange{0, 0, 0};
  // A data-ready pended after the guest's acknowledge was only waiting out
  // the release delay; nothing else would release it now.
  if (d.pended && d.iflags == 0) d.pended_release_at = t + kReleaseDelay;
  d.lid_open = d.shell_latch = d.lid_notice = 0;
  d.lid_close_at = 0;
  if (d.disc) {
    if ((d.status & 0x11) == 0x11) {
      d.lid_open = 1;
      d.shell_latch = 1;
      d.lid_close_at = t + kLidOpenCycles;
    } else if (d.status & kStatShellOpen) {
      d.shell_latch = 1;
    }
  }
  g_cd = d;
  g_cd_keep.game_speed = game_speed;
  g_cd_keep.instant_rate = instant_rate < 1 ? 1 : (instant_rate > kMaxRate ? kMaxRate : instant_rate);
  return 1;
}

void cdrom_accelerate_after_savestate(void) {
  g_cd.boost_vblanks = kBoostVblanks;
  bool report = probe_enabled();
  cap_waits(report);
  if (report) fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
  if (g_cd.boost_vblanks <= 0) return;
  cap_waits(false);
  --g_cd.boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
  if (g_cd.boost_vblanks < 1) return 0;
  return (g_cd.second_pending && g_cd.second_deadline > now()) || (g_cd.reading && !g_cd.xa_active);
}

int32_t cdrom_savestate_boost_vblanks_remaining(void) { return g_cd.boost_vblanks; }

void cdrom_resync_deadlines_after_restore(void) {
  if (g_cd.reading && g_cd.countdown > 0) g_cd.next_sector_at = now() + uint64_t(g_cd.countdown);
  else if (!g_cd.reading) g_cd.next_sector_at = 0;
  lid_clear();
}

int cdrom_swap_disc(const char* path) {
  if (!path || !*path) return 0;
  IsoReader* next = iso_open(path);
  if (!next) return 0;
  iso_close(g_cd.disc);
  g_cd.disc = next;
  g_cd.delivered_lba = -1;
  g_cd.q_latched = 0;
  g_cd.q_replacements = iso_has_subq_replacements(next);
  if (g_cd.q_replacements) latch_q(0);
  open_lid(1);
  return 1;
}

void debug_force_cd_reinsert(void) { open_lid(0); }
