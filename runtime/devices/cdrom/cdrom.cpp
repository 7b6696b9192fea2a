// CD-ROM controller: the register file, the FIFOs, the interrupt flags and
// their deferred visibility, the queued command, and the device-clock entry
// points.
//
// A response sets IF at once (a read of 0x1F801803 shows it) and becomes
// visible to the interrupt controller kIrqDelay cycles later; it is raised
// only while IE allows it. Nothing ever overwrites an unacknowledged
// response: a command written while IF is set waits in the single queued
// slot, and sector, second-response, lid and audio notices wait or are
// pended until the guest acknowledges.
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"

namespace psx_cdrom {

// Keeps the controller in one global Drive, plus a Keep that outlives cdrom_init. Register
// accesses change FIFOs and flags at once, while timed work is stored as absolute cycles or
// countdowns and carried out by cdrom_advance. A response's interrupt passes through schedule_irq,
// which sets the flags, and then try_raise_irq, which raises the line once the delay is over. The
// two cdrom_cycles_to functions tell the clock how far it may run before the next step, so their
// conditions must match those of the advance.
Drive g_cd;
Keep g_cd_keep = {
    {0x80, 0x00, 0x00, 0x80}, {0x80, 0x00, 0x00, 0x80}, {'S', 'C', 'E', 'A'}, 1, 32, nullptr, 1, -1,
};

uint64_t now() { return psx_get_cycle_count(); }

// Deadlines already reached give 0, and distances too large for the return type are capped at
// 0x7FFFFFFF instead of turning negative.
int32_t cycles_until(uint64_t at) {
  uint64_t t = now();
  if (at <= t) return 0;
  uint64_t d = at - t;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(d);
}

// Replaces the whole FIFO: unread bytes of the previous response are dropped, and bytes past the
// sixteenth are ignored.
void respond(const uint8_t* bytes, int n) {
  g_cd.response_len = 0;
  g_cd.response_pos = 0;
  for (int i = 0; i < n && g_cd.response_len < 16; ++i) g_cd.response[g_cd.response_len++] = bytes[i];
}

void respond_status(uint8_t status) { respond(&status, 1); }

void schedule_irq(uint8_t type) {
  g_cd.iflags = type;
  // A response produced at cycle 100,000 becomes visible at 105,000. Clearing irq_raised below
  // lets try_raise_irq fire for this new response.
  g_cd.irq_visible_at = now() + kIrqDelay;
  ++g_cd.irq_seq;
  g_cd.irq_raised = 0;
  note('I', 0, type);
  event_ring_record(EVENT_RING_DEQ, type);
}

void try_raise_irq() {
  if (g_cd.iflags == 0) return;
  if ((g_cd.ie & g_cd.iflags & 7) == 0) {
    note('f', 0, g_cd.iflags);
    return;
  }
  // irq_raised limits a response to one raise, so this method can be called at every advance.
  if (g_cd.irq_raised || (g_cd.irq_visible_at && g_cd.irq_visible_at > now())) return;
  psx_irq_raise(CDROM_IRQ_LINE, g_cd.iflags);
  g_cd.irq_raised = 1;
  g_cd.irq_seq_at_raise = g_cd.irq_seq;
  event_ring_record(EVENT_RING_ISTAT_RAISE, CDROM_IRQ_LINE);
  note('F', 0, g_cd.iflags);
  if (g_cd.iflags == kIntDataReady && g_cd.has_expose_record) {
    timing_mark(g_cd.expose_record, CDROM_TIMING_EXPOSED, 0, now());
    g_cd.has_expose_record = 0;
  }
}

// Moves the slot into the live parameters and empties it before executing, so the command runs
// with queued_busy already 0.
void run_queued_command() {
  memcpy(g_cd.params, g_cd.queued_params, sizeof g_cd.params);
  g_cd.param_count = g_cd.queued_count;
  uint8_t cmd = g_cd.queued_cmd;
  g_cd.queued_cmd = 0;
  g_cd.queued_count = 0;
  g_cd.queued_busy = 0;
  memset(g_cd.queued_params, 0, sizeof g_cd.queued_params);
  execute_command(cmd);
}

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

bool buffer_has_data() {
  const SectorBuffer& b = g_cd.buf[g_cd.cur];
  return (g_cd.request & 0x80) && b.length > 0 && b.pos < b.length;
}

// An empty read while the guest wants data: counted when the drive has
// already filled a newer buffer than the one the guest is reading.
void note_empty_read() {
  if ((g_cd.request & 0x80) && !buffer_has_data() && g_cd.cur != g_cd.write) ++g_cd.starved;
}

// The FIFO bits are worked out afresh at each read: with index 0, both FIFOs empty, no data and no
// queued command the result is 0x18.
uint8_t status_register() {
  uint8_t v = g_cd.index;
  if (g_cd.param_count == 0) v |= 0x08;
  if (g_cd.param_count < 16) v |= 0x10;
  if (g_cd.response_pos < g_cd.response_len) v |= 0x20;
  if (buffer_has_data()) v |= 0x40;
  if (g_cd.queued_busy) v |= 0x80;
  return v;
}

uint8_t read_data_byte() {
  if (!buffer_has_data()) {
    note_empty_read();
    return 0;
  }
  SectorBuffer& b = g_cd.buf[g_cd.cur];
  return b.data[b.pos++];
}

void write_command(uint8_t cmd) {
  if (g_cd.iflags == 0) {
    execute_command(cmd);
    return;
  }
  // The parameters move into the slot along with the command and the FIFO is emptied, so the guest
  // can write the next command's parameters without mixing the two.
  int n = g_cd.param_count < 0 ? 0 : (g_cd.param_count > 16 ? 16 : g_cd.param_count);
  g_cd.queued_cmd = cmd;
  memcpy(g_cd.queued_params, g_cd.params, sizeof g_cd.params);
  g_cd.queued_count = n;
  g_cd.queued_busy = 1;
  g_cd.param_count = 0;
  note('Q', 0, cmd);
  history_command(cmd, 'Q', g_cd.queued_params, n);
}

bool second_due() { return g_cd.second_pending && now() >= g_cd.second_deadline; }

void acknowledge(uint8_t v) {
  uint8_t before = g_cd.iflags;
  // Writing a 1 clears that flag: with flags 3, writing 0x07 leaves 0, while writing 0x01 leaves 2
  // and the response still counts as unacknowledged.
  g_cd.iflags &= uint8_t(~(v & 0x1F));
  if (v & 0x40) g_cd.param_count = 0;
  if ((before & 0x1F) && !(g_cd.iflags & 0x1F)) {
    g_cd.irq_raised = 0;
    if (g_cd.lid_notice && g_cd.iflags == 0) deliver_lid_notice();
  }
  // The zero test starts the release delay only once, so further acknowledge writes do not push it
  // back.
  if (g_cd.pended && g_cd.pended_release_at == 0) g_cd.pended_release_at = now() + kReleaseDelay;
  // A due second response goes ahead of the queued command. The flags are tested again afterwards,
  // so the command keeps waiting if that response has set them.
  if (second_due()) {
    if (g_cd.iflags != 0) return;
    complete_command();
  }
  if (g_cd.queued_busy && g_cd.iflags == 0) run_queued_command();
}

void apply_volumes() { memcpy(g_cd_keep.volume, g_cd_keep.volume_pending, 4); }

// Nothing for an advance to do: no lid, response, command, sector, CD-DA
// sector or notice waits for time, and the interrupt flags are clear or
// raised and enabled (a pending masked flag is noted at every advance).
bool idle() {
  const Drive& d = g_cd;
  if (d.lid_open | d.lid_notice | d.second_pending | d.queued_busy | d.reading | d.cdda_playing | d.cdda_end_owed |
      d.data_end_owed)
    return false;
  return !d.pended_release_at && (d.iflags == 0 || (d.irq_raised && (d.ie & d.iflags & 7)));
}

}  // namespace

}  // namespace psx_cdrom

using namespace psx_cdrom;

void cdrom_init(const char* path) {
  if (g_cd_keep.dma_trace < 0) g_cd_keep.dma_trace = psx_env_switch_on("PSX_CD_DMA_TRACE");
  // The disc and its Q data are put aside because the memset below clears the whole Drive; without
  // this a null path would lose the open disc.
  IsoReader* disc = g_cd.disc;
  int replacements = g_cd.q_replacements, latched = g_cd.q_latched;
  uint8_t q[12];
  memcpy(q, g_cd.q, sizeof q);
  if (path) {
    // The old image is closed before the new one is opened, so a failed open leaves no disc and
    // the status reports an open shell.
    iso_close(disc);
    disc = iso_open(path);
    latched = 0;
    replacements = disc ? iso_has_subq_replacements(disc) : 0;
  }
  memset(&g_cd, 0, sizeof g_cd);
  g_cd.disc = disc;
  g_cd.q_replacements = replacements;
  g_cd.q_latched = latched;
  memcpy(g_cd.q, q, sizeof q);
  if (path && replacements) latch_q(0);
  g_cd.ie = 0x1F;
  g_cd.delivered_lba = -1;
  g_cd.setloc_lba = -1;
  g_cd.xa_file = g_cd.xa_channel = g_cd.xa_coding = 0xFF;
  g_cd.speed_mode = 1;
  g_cd.policy_seen_enabled = g_cd_keep.policy_enabled;
  warm_routes_clear();
  traces_clear();
  spu_cd_audio_reset();
  g_cd.status = disc ? kStatMotor : kStatShellOpen;
  note('N', 0, disc ? 1 : 0);
}

int cdrom_has_disc(void) { return g_cd.disc && !g_cd.lid_open; }

uint32_t cdrom_read(uint32_t address) {
  uint8_t v = 0;
  switch (address & 3) {
    case 0:
      v = status_register();
      note_empty_read();
      break;
    case 1:
      // Reading takes the byte out of the FIFO; an empty FIFO reads 0.
      if (g_cd.response_pos < g_cd.response_len) v = g_cd.response[g_cd.response_pos++];
      break;
    case 2:
      v = read_data_byte();
      break;
    case 3:
      // The three upper bits read as ones, so flags of 3 read as 0xE3. Odd indexes show the flags,
      // even ones the enable mask.
      v = (g_cd.index & 1) ? uint8_t(g_cd.iflags | 0xE0) : g_cd.ie;
      break;
  }
  note('R', int32_t(address), v, 1);
  return v;
}

void cdrom_write(uint32_t address, uint32_t value, uint32_t) {
  uint8_t v = uint8_t(value);
  note('W', int32_t(address), v, 1);
  uint8_t* pending = g_cd_keep.volume_pending;  // LL, LR, RL, RR
  // The case value is the register number times four plus the index: 0x1F801803 with index 1 gives
  // 0xD, the acknowledge.
  switch ((address & 3) << 2 | g_cd.index) {
    case 0x0: case 0x1: case 0x2: case 0x3:
      g_cd.index = v & 3;
      break;
    case 0x4:
      write_command(v);
      break;
    case 0x7:
      pending[3] = v;
      break;
    case 0x8:
      if (g_cd.param_count < 16) g_cd.params[g_cd.param_count++] = v;
      break;
    case 0x9:
      g_cd.ie = v & 0x1F;
      break;
    case 0xA:
      pending[0] = v;
      break;
    case 0xB:
      pending[2] = v;
      break;
    case 0xC:
      g_cd.request = v;
      // Clearing bit 7 rewinds the current buffer, so setting it again reads the sector from its
      // start.
      if (!(v & 0x80)) g_cd.buf[g_cd.cur].pos = 0;
      break;
    case 0xD:
      acknowledge(v);
      break;
    case 0xE:
      pending[1] = v;
      break;
    case 0xF:
      // Volume writes only collect in the pending bytes until bit 5 is written here, so the four
      // change together.
      if (v & 0x20) apply_volumes();
      break;
    default:  // 0x1F801801 with index 1 or 2
      break;
  }
}

void cdrom_advance(uint32_t cycles) {
  if (cycles == 0 || idle()) return;
  // The lid and interrupt steps run at both ends of the advance: first for what is already due,
  // then again for flags changed by the steps between.
  lid_step();
  try_raise_irq();
  bool held = false;
  if (second_due()) {
    if (g_cd.iflags != 0) held = true;
    else complete_command();
  }
  if (!held && g_cd.queued_busy && g_cd.iflags == 0) run_queued_command();
  release_pended();
  read_step(cycles);
  cdda_step(cycles);
  deliver_data_end();
  lid_step();
  try_raise_irq();
}

void cdrom_tick(void) { cdrom_advance(33868); }

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << CDROM_IRQ_LINE))) return kNoEvent;
  uint32_t best = kNoEvent;
  auto take = [&](uint32_t c) {
    if (c < best) best = c;
  };
  // A raised interrupt is waiting for the guest, not for time.
  if ((g_cd.ie & g_cd.iflags & 7) && !g_cd.irq_raised) take(uint32_t(cycles_until(g_cd.irq_visible_at)));
  if (g_cd.second_pending) {
    int32_t c = cycles_until(g_cd.second_deadline);
    // An overdue second response held back by unacknowledged flags adds no event, because it waits
    // for the guest and not for time.
    if (c > 0) take(uint32_t(c));
    else if (g_cd.iflags == 0) take(0);
  }
  if (g_cd.pended_release_at) take(uint32_t(cycles_until(g_cd.pended_release_at)));
  if (g_cd.reading && g_cd.countdown > 0) {
    // A drive running under a route or policy rate waits while its sector is blocked, so the
    // countdown is no event then. Otherwise the countdown always counts.
    bool waits = route_active() || policy_rate() > 0;
    bool blocked = g_cd.pended || (g_cd.iflags && !dma_cdrom_transfer_active());
    if (!(waits && blocked)) take(uint32_t(g_cd.countdown));
  }
  return best;
}

uint32_t cdrom_cycles_to_internal_event(void) {
  if (idle()) return kNoEvent;
  // As a mask, kNoEvent has every bit set, so the interrupt line test passes.
  uint32_t best = cdrom_cycles_to_irq(kNoEvent);
  auto take = [&](int64_t c) {
    // A countdown at or below zero means due now; the cap keeps a large value from wrapping in the
    // 32-bit result.
    const uint32_t d = c <= 0 ? 0 : c >= kNoEvent ? kNoEvent : uint32_t(c);
    if (d < best) best = d;
  };
  if (g_cd.lid_open) take(cycles_until(g_cd.lid_close_at));
  if (g_cd.cdda_playing) take(g_cd.cdda_countdown);
  if (const int64_t hold = read_hold_left()) take(hold);
  return best;
}

void cdrom_set_disc_scex(const char* p) {
  // Copies exactly four bytes, so p needs no terminator; null keeps the current region.
  if (p) memcpy(g_cd_keep.region, p, 4);
}

int32_t cdrom_get_setloc_lba(void) { return g_cd.setloc_lba; }
