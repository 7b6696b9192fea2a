// CD-ROM command executor: the first response of every command, the second
// response of the six commands that answer twice, and their delays.
//
// A command runs with its parameters already in the parameter FIFO; any
// command cancels a second response still waiting, so it is never
// delivered. Parameters in BCD are decoded without validation. Delays are
// guest cycles from the command; seeks and the short delay follow the speed
// mode, the pause delay grows with the distance from the disc's start.
#include <string.h>

#include "runtime/core/trace/event_ring.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/spu/spu.h"

namespace psx_cdrom {

namespace {

constexpr uint8_t kGetStat = 0x01, kSetloc = 0x02, kPlay = 0x03, kReadN = 0x06, kMotorOn = 0x07;
constexpr uint8_t kStop = 0x08, kPause = 0x09, kInit = 0x0A, kMute = 0x0B, kDemute = 0x0C;
constexpr uint8_t kSetfilter = 0x0D, kSetmode = 0x0E, kGetparam = 0x0F, kGetlocL = 0x10;
constexpr uint8_t kGetlocP = 0x11, kGetTN = 0x13, kGetTD = 0x14, kSeekL = 0x15, kSeekP = 0x16;
constexpr uint8_t kTest = 0x19, kGetID = 0x1A, kReadS = 0x1B, kReadTOC = 0x1E;

constexpr int64_t kShortDelay = 30000;
// Four sectors at single speed, 4 * 451,584.
constexpr int64_t kFarSeek = 1806336;
constexpr int64_t kNearSeek = 2048;
constexpr int64_t kInitDelay = 131072;
constexpr int64_t kGetIdDelay = 33868;
constexpr int64_t kReadTocDelay = 30000000;

// Only schedules the interrupt; execute_command and complete_command try to raise it once the
// whole response is in place.
void answer(uint8_t type, const uint8_t* bytes, int n) {
  respond(bytes, n);
  schedule_irq(type);
}
void answer_status(uint8_t type, uint8_t status) { answer(type, &status, 1); }
void ack() { answer_status(kIntAck, g_cd.status); }
// The extra bits go into the reply alone. g_cd.status keeps its value, so the next command does
// not report the error again.
void error(uint8_t extra_bits) { answer_status(kIntError, g_cd.status | extra_bits); }
void error2(uint8_t extra_bits, uint8_t code) {
  uint8_t r[2] = {uint8_t(g_cd.status | extra_bits), code};
  answer(kIntError, r, 2);
}

int64_t at_least(int64_t v, int64_t floor) { return v < floor ? floor : v; }

// A wait that the speed mode shortens: divided by it, or one instant-mode
// sector at speed mode 0.
int64_t sped_delay(int64_t base) {
  int32_t s = g_cd.speed_mode;
  // A base of 30,000 at speed 4 waits 7,500 cycles, and high speeds stop at kMinInterval. In the
  // other branch the base plays no part: an instant rate of 16 gives 564,480 / 16 = 35,280. That
  // rate must not be 0.
  if (s > 0) return at_least(base / s, kMinInterval);
  return at_least(kFrameCycles / g_cd_keep.instant_rate, kMinInterval);
}

int64_t short_delay() { return g_cd.xa_active ? kShortDelay : sped_delay(kShortDelay); }

int64_t seek_delay() {
  // setloc chooses between the two by distance, and a completed seek sets far_seek back to 0.
  int64_t base = g_cd.far_seek ? kFarSeek : kNearSeek;
  return g_cd.xa_active ? base : sped_delay(base);
}

int64_t pause_delay() {
  int64_t p;
  // Depends on the reading flag and the status bits, so it has to run before the drive is stopped.
  // An idle drive gets the fixed 5,000 cycles.
  if (g_cd.reading) p = read_position_lba();
  else if (g_cd.status & (kStatPlay | kStatRead)) p = g_cd.delivered_lba;
  else return 5000;
  if (p < 0) p = 0;
  // At LBA 4,500 this is 42,596 + 1,124,584 = 1,167,180 cycles, doubled to 2,334,360 when the
  // speed bit is clear.
  int64_t d = p * 42596 / 4500 + 1124584;
  return (g_cd.mode & kModeSpeed) ? d : 2 * d;
}

// Keeps one second response at a time; complete_command later picks its answer from second_cmd.
// The deadline is absolute, while the counters add up the delay itself.
void schedule_second(uint8_t cmd, int64_t delay) {
  g_cd.second_pending = 1;
  g_cd.second_phase = 1;
  g_cd.second_cmd = cmd;
  g_cd.second_deadline = now() + uint64_t(delay);
  switch (cmd) {
    case kPause: ++g_cd.pause_count; g_cd.pause_cycles += uint64_t(delay); break;
    case kSeekL: case kSeekP: ++g_cd.seek_count; g_cd.seek_cycles += uint64_t(delay); break;
    case kMotorOn: ++g_cd.motor_count; g_cd.motor_cycles += uint64_t(delay); break;
    case kStop: ++g_cd.stop_count; g_cd.stop_cycles += uint64_t(delay); break;
    default: break;
  }
}

// Reading and CD-DA exclude each other, so the read is stopped first. The first sector plays one
// full period later, and an end still owed by earlier playing is forgotten.
void start_cdda(int32_t lba, int32_t track) {
  stop_reading();
  reset_audio();
  g_cd.cdda_playing = 1;
  g_cd.cdda_lba = lba;
  g_cd.cdda_track = track;
  g_cd.cdda_countdown = int32_t(kSinglePeriod);
  g_cd.cdda_end_owed = 0;
}

void get_stat() {
  if (!g_cd.disc || g_cd.lid_open) {
    g_cd.status |= kStatShellOpen;
    ack();
    // An open lid keeps the shell bit and the latch, so the next call reports it again. With the
    // lid closed and no disc, the latch is still cleared below, after ack has copied the status
    // into the response.
    if (g_cd.disc || g_cd.lid_open) return;
  } else {
    g_cd.status |= kStatMotor;
    ack();
  }
  // The answer carried "shell opened"; the stored status forgets it once.
  if (g_cd.shell_latch) {
    g_cd.shell_latch = 0;
    g_cd.status &= uint8_t(~kStatShellOpen);
  }
}

void setloc() {
  // Too few parameters leave the old target in place, yet the command is still acknowledged.
  if (g_cd.param_count < 3) {
    ack();
    return;
  }
  // Must be taken before the new target overwrites the fields: it is the reference for the
  // distance when no sector has been delivered.
  int32_t previous = msf_lba(g_cd.setloc_m, g_cd.setloc_s, g_cd.setloc_f);
  g_cd.setloc_m = uint8_t(from_bcd(g_cd.params[0]));
  g_cd.setloc_s = uint8_t(from_bcd(g_cd.params[1]));
  g_cd.setloc_f = uint8_t(from_bcd(g_cd.params[2]));
  // Disc time starts 150 sectors before LBA 0, so 00:02:16 becomes 2 * 75 + 16 - 150 = 16.
  g_cd.setloc_lba = g_cd.setloc_m * 4500 + g_cd.setloc_s * 75 + g_cd.setloc_f - 150;
  int64_t reference = g_cd.delivered_lba >= 0 ? g_cd.delivered_lba : previous;
  int64_t distance = reference - g_cd.setloc_lba;
  // From LBA 100, a target of 116 is still near and 117 is far.
  g_cd.far_seek = (distance < 0 ? -distance : distance) > 16;
  g_cd.setloc_since_read = 1;
  warm_route_match(g_cd.setloc_lba);
  ack();
}

void play() {
  if (!cdrom_has_disc()) {
    error(kStatError);
    return;
  }
  // The track number is BCD; 0 or no parameter means playing from the Setloc position.
  int32_t t = g_cd.param_count > 0 ? from_bcd(g_cd.params[0]) : 0;
  if (t != 0) {
    if (t <= iso_track_count(g_cd.disc) && iso_track_is_audio(g_cd.disc, t)) {
      start_cdda(int32_t(iso_track_start_lba(g_cd.disc, t)), t);
    } else {
      error2(kStatError, 0x10);
      return;
    }
  } else {
    // -1 stands for no stored LBA, and the position is then worked out from the minute, second and
    // frame fields.
    int32_t pos = g_cd.setloc_lba != -1 ? g_cd.setloc_lba : msf_lba(g_cd.setloc_m, g_cd.setloc_s, g_cd.setloc_f);
    if (pos < 0) pos = 0;
    // Ends as the last track whose pregap starts at or before pos, so a position inside a pregap
    // belongs to the track that follows it. 0 means that no track matched.
    int32_t track = 0;
    for (int i = 1, n = iso_track_count(g_cd.disc); i <= n; ++i)
      if (int64_t(iso_track_pregap_lba(g_cd.disc, i)) <= pos) track = i;
    if (track && iso_track_is_audio(g_cd.disc, track)) start_cdda(pos, track);
    else stop_reading();  // no audio here: the drive reports playing and plays nothing
  }
  // Clears read and seek, then sets motor and play: 0x22 becomes 0x82. This comes before ack so
  // that the reply already shows playing.
  g_cd.status = uint8_t((g_cd.status & 0x1D) | 0x82);
  ack();
}

void read_command(uint8_t cmd) {
  if (!cdrom_has_disc()) {
    error(kStatError);
    return;
  }
  bool same_place = g_cd.read_m == g_cd.setloc_m && g_cd.read_s == g_cd.setloc_s && g_cd.read_f == g_cd.setloc_f;
  // A repeated read command without a new target, or with the same one, lets the running read go
  // on; restarting would lose its progress. Otherwise start_read begins anew.
  if (g_cd.reading && (!g_cd.setloc_since_read || same_place)) g_cd.setloc_since_read = 0;
  else start_read(cmd);
  ack();
}

void getloc_l() {
  int64_t p = g_cd.delivered_lba != -1 ? int64_t(g_cd.delivered_lba) + 150
                                       : int64_t(g_cd.read_m) * 4500 + g_cd.read_s * 75 + g_cd.read_f;
  if (p < 0) p = 0;
  const SectorInfo& i = g_cd.last_info;
  // The minute is put into BCD by hand: sector count 56,606 is 12:34:56, and 56606 / 45000 * 16 +
  // 56606 / 4500 % 10 gives 0x12. A header mode of 0 is reported as 2.
  uint8_t r[8] = {uint8_t(p / 45000 * 16 + p / 4500 % 10), bcd(int32_t(p / 75 % 60)), bcd(int32_t(p % 75)),
                  uint8_t(i.header_mode ? i.header_mode : 2), i.file, i.channel, i.submode, i.coding};
  answer(kIntAck, r, 8);
}

void getloc_p() {
  int32_t lba, track = 1;
  int64_t start = 0;
  // The position comes from whatever is running: CD-DA first, then a read, then the last delivered
  // sector or the Setloc target. Only CD-DA supplies a real track and start; the others count as
  // track 1 from LBA 0.
  if (g_cd.cdda_playing) {
    lba = g_cd.cdda_lba;
    track = g_cd.cdda_track;
    start = iso_track_start_lba(g_cd.disc, track);
  } else if (g_cd.reading) {
    lba = read_position_lba();
  } else {
    lba = g_cd.delivered_lba != -1 ? g_cd.delivered_lba : msf_lba(g_cd.setloc_m, g_cd.setloc_s, g_cd.setloc_f);
  }
  if (g_cd.q_replacements) latch_q(lba);
  uint8_t r[8];
  if (g_cd.q_latched) {
    // Skips the first byte of q; the eight bytes after it have the layout built below: track,
    // index, time in track, disc time.
    memcpy(r, g_cd.q + 1, 8);
  } else {
    r[0] = bcd(track);
    r[1] = 0x01;
    // LBA 1,000 on track 1 from 0 gives 00:13:25 here and 00:15:25 for the disc time. Inside a
    // pregap the difference is negative and put_msf writes 0.
    put_msf(r + 2, lba - start);
    put_msf(r + 5, int64_t(lba) + 150);
  }
  answer(kIntAck, r, 8);
}

void get_tn() {
  int n = g_cd.disc ? iso_track_count(g_cd.disc) : 1;
  uint8_t r[3] = {g_cd.status, 0x01, bcd(n < 1 ? 1 : n)};
  answer(kIntAck, r, 3);
}

void get_td() {
  if (!cdrom_has_disc()) {
    error2(kStatError, 0x80);
    return;
  }
  uint8_t p = g_cd.param_count > 0 ? g_cd.params[0] : 0xAA;
  // Track 0, 0xAA or a missing parameter asks for the end of the disc.
  int64_t target = (p == 0xAA || from_bcd(p) == 0) ? iso_sector_count(g_cd.disc)
                                                    : iso_track_start_lba(g_cd.disc, from_bcd(p));
  uint8_t msf[3];
  put_msf(msf, target + 150);
  // The frame is left out: a track at LBA 0 is sector 150 and answers 00:02.
  uint8_t r[3] = {g_cd.status, msf[0], msf[1]};
  answer(kIntAck, r, 3);
}

void seek(uint8_t cmd) {
  if (!cdrom_has_disc()) {
    error(kStatError | kStatSeekError);
    return;
  }
  stop_reading();
  reset_xa();
  reset_audio();
  stop_cdda();
  // Makes the target the read position too, so getloc_l without a delivered sector and the
  // same-place test in read_command both use it.
  g_cd.read_m = g_cd.setloc_m;
  g_cd.read_s = g_cd.setloc_s;
  g_cd.read_f = g_cd.setloc_f;
  // The first response shows seeking; complete_command replaces that bit with the read bit.
  g_cd.status = uint8_t((g_cd.status & 0x7F) | kStatSeek);
  ack();
  schedule_second(cmd, seek_delay());
}

void run(uint8_t cmd) {
  switch (cmd) {
    case kGetStat: get_stat(); break;
    case kSetloc: setloc(); break;
    case kPlay: play(); break;
    case kReadN: case kReadS: read_command(cmd); break;
    case kMotorOn:
      // A motor that already turns is an error. The motor bit is set only with the second
      // response.
      if (g_cd.status & kStatMotor) {
        error2(kStatError, 0x20);
      } else {
        ack();
        schedule_second(cmd, short_delay());
      }
      break;
    case kStop:
      g_cd.status &= uint8_t(~kStatPlay);
      stop_reading();
      stop_cdda();
      reset_xa();
      reset_audio();
      // Drops read, seek and play but keeps the motor bit, which goes with the second response:
      // 0x22 answers 0x02, then 0x00.
      g_cd.status &= 0x1F;
      ack();
      schedule_second(cmd, short_delay());
      break;
    case kPause: {
      // Taken first because stop_reading clears the flag that pause_delay looks at.
      int64_t d = pause_delay();
      stop_reading();
      stop_cdda();
      g_cd.status &= uint8_t(~kStatPlay);
      reset_xa();
      reset_audio();
      g_cd.status &= 0x5F;
      ack();
      schedule_second(cmd, d);
      break;
    }
    case kInit:
      g_cd.status &= uint8_t(~kStatPlay);
      stop_reading();
      stop_cdda();
      reset_audio();
      reset_xa();
      g_cd.status = cdrom_has_disc() ? kStatMotor : kStatShellOpen;
      ack();
      schedule_second(cmd, kInitDelay);
      break;
    // Muting skips XA decoding altogether, while CD-DA keeps advancing and pushes silence.
    case kMute: g_cd.muted = 1; ack(); break;
    case kDemute: g_cd.muted = 0; ack(); break;
    case kSetfilter:
      if (g_cd.param_count >= 2) {
        g_cd.filter_file = g_cd.params[0];
        g_cd.filter_channel = g_cd.params[1];
        // Ends the current stream, so the next accepted sector starts with a cleared history.
        reset_xa();
      }
      ack();
      break;
    case kSetmode:
      if (g_cd.param_count > 0) {
        g_cd.mode = g_cd.params[0];
        // With the XA bit off no more sectors are decoded, so the stream and the audio already
        // handed to the SPU are dropped.
        if (!(g_cd.mode & kModeXa)) {
          reset_xa();
          reset_audio();
        }
      }
      ack();
      break;
    case kGetparam: {
      uint8_t r[5] = {g_cd.status, g_cd.mode, 0x00, g_cd.filter_file, g_cd.filter_channel};
      answer(kIntAck, r, 5);
      break;
    }
    case kGetlocL: getloc_l(); break;
    case kGetlocP: getloc_p(); break;
    case kGetTN: get_tn(); break;
    case kGetTD: get_td(); break;
    case kSeekL: case kSeekP: seek(cmd); break;
    case kTest:
      if (g_cd.param_count > 0 && g_cd.params[0] == 0x20) {
        static const uint8_t version[4] = {0x94, 0x09, 0x19, 0xC0};
        answer(kIntAck, version, 4);
      } else {
        ack();
      }
      break;
    // Acknowledged even without a disc; the missing disc is reported by the second response.
    case kGetID: ack(); schedule_second(cmd, kGetIdDelay); break;
    case kReadTOC: ack(); schedule_second(cmd, kReadTocDelay); break;
    default: error(kStatError); break;
  }
}

}  // namespace

// Drops a sector still held back but leaves the status byte and the sector buffers alone; callers
// clear the status bits themselves.
void stop_reading() {
  g_cd.reading = 0;
  g_cd.read_cmd = 0;
  g_cd.countdown = 0;
  g_cd.pended = 0;
  g_cd.pended_release_at = 0;
}

// Also cancels an end not yet answered, so a stopped track sends no late data-end interrupt.
void stop_cdda() {
  g_cd.cdda_playing = 0;
  g_cd.cdda_track = 0;
  g_cd.cdda_countdown = 0;
  g_cd.cdda_end_owed = 0;
}

void reset_xa() {
  g_cd.xa_active = 0;
  g_cd.xa_file = g_cd.xa_channel = g_cd.xa_coding = 0xFF;
  memset(g_cd.xa_hist, 0, sizeof g_cd.xa_hist);
}

void reset_audio() { spu_cd_audio_reset(); }

void execute_command(uint8_t cmd) {
  note('C', 0, cmd);
  event_ring_record(EVENT_RING_ENQ, cmd);
  if (g_cd.second_pending) {
    note('X', 0, g_cd.second_cmd);
    g_cd.second_pending = 0;
    g_cd.second_deadline = 0;
  }
  // Copied for the history, which is written after the command has run and its parameter count is
  // cleared.
  uint8_t params[16];
  int count = g_cd.param_count < 0 ? 0 : (g_cd.param_count > 16 ? 16 : g_cd.param_count);
  memcpy(params, g_cd.params, sizeof params);
  // Unread bytes of the previous response are lost here, before run writes the new one.
  g_cd.response_len = g_cd.response_pos = 0;
  run(cmd);
  g_cd.param_count = 0;
  try_raise_irq();
  history_command(cmd, 'C', params, count);
}

void complete_command() {
  uint8_t cmd = g_cd.second_cmd;
  // Cleared before the answer so that the same second response cannot complete twice.
  g_cd.second_pending = 0;
  g_cd.second_deadline = 0;
  g_cd.response_len = g_cd.response_pos = 0;
  switch (cmd) {
    case kMotorOn: g_cd.status |= kStatMotor; answer_status(kIntComplete, g_cd.status); break;
    case kStop: g_cd.status &= 0x1D; answer_status(kIntComplete, g_cd.status); break;
    case kPause: g_cd.status &= 0xDF; answer_status(kIntComplete, g_cd.status); break;
    case kInit: case kReadTOC: answer_status(kIntComplete, g_cd.status); break;
    case kSeekL: case kSeekP:
      g_cd.far_seek = 0;
      g_cd.setloc_since_read = 0;
      // Swaps seek for read: 0x42 becomes 0x22.
      g_cd.status = uint8_t((g_cd.status & 0x9F) | kStatRead);
      answer_status(kIntComplete, g_cd.status);
      break;
    case kGetID:
      // The disc is checked now, not when the command was written, so a change in between decides
      // the answer.
      if (cdrom_has_disc()) {
        uint8_t r[8] = {g_cd.status, 0x00, 0x20, 0x00};
        memcpy(r + 4, g_cd_keep.region, 4);
        answer(kIntComplete, r, 8);
      } else {
        error2(kStatIdError, 0x80);
      }
      break;
    default: break;
  }
  try_raise_irq();
}

}  // namespace psx_cdrom
