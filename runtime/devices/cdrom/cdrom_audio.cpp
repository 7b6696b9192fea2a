// CD audio: XA-ADPCM sectors decoded during a read and CD-DA sectors of the
// disc's audio tracks, both turned into 16-bit stereo frames at 44,100 Hz,
// mixed through the applied CD audio volumes and pushed into the SPU's CD
// audio input.
//
// XA decoding keeps one history per channel for the stream being decoded
// (file, channel, coding); a sector of another stream restarts it. CD-DA
// always plays at single speed, one sector (588 frames) per 451,584 cycles,
// at most 16 sectors per device step. All sample storage is fixed.
#include <string.h>

#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/spu/spu.h"

namespace psx_cdrom {

namespace {

constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kUnitSamples = 28;
// Mono gives each unit its own frames, 18 * 8 * 28 = 4,032. Stereo needs half as many, since two
// units share 28 frames.
constexpr int kMaxSourceFrames = kGroups * 8 * kUnitSamples;  // mono
// The longest output: 4,032 mono frames at 18,900 Hz become 4,032 * 44,100 / 18,900 = 9,408. A
// lower source rate would need more room.
constexpr uint32_t kMaxOutFrames = 9408;
constexpr int32_t kOutRate = 44100;
constexpr int kCddaFrames = 588;
constexpr int kCddaBurst = 16;
constexpr uint32_t kSilenceRun = 63;

// Prediction weights in 1/64 units, for the previous sample (kK0) and the one before it (kK1).
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

int16_t s_source[kMaxSourceFrames * 2];
int16_t s_out[kMaxOutFrames * 2];
int16_t s_cdda[kCddaFrames * 2];

inline int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Sound unit u of a group: 28 samples written every `stride` shorts of out.
void decode_unit(const uint8_t* group, int u, int32_t* hist, int16_t* out, int stride) {
  uint8_t param = group[4 + u];
  int range = param & 0x0F;
  // Ranges 13 to 15 would make the shift negative, so they decode with shift 0.
  int shift = range <= 12 ? 12 - range : 0;
  int filter = (param >> 4) & 3;
  int32_t k0 = kK0[filter], k1 = kK1[filter];
  int32_t old = hist[0], older = hist[1];
  for (int i = 0; i < kUnitSamples; ++i) {
    // Units are interleaved: row i has 4 bytes, each with sample i of two units, the even unit in
    // the low nibble. Unit 5 reads the high nibbles of bytes 18, 22, 26 and so on.
    uint8_t b = group[16 + 4 * i + u / 2];
    int32_t nibble = (u & 1) ? b >> 4 : b & 0x0F;
    int32_t s = int32_t(uint32_t(nibble) << 28) >> 28;  // sign-extend 4 bits
    s = int32_t(uint32_t(s) << shift);
    // The clamped value enters the history, so the next prediction builds on what was output.
    // Filter 1 with s = 0 and old = 6400 gives (6400 * 60 + 32) >> 6 = 6000.
    int32_t v = clamp16(s + ((old * k0 + older * k1 + 32) >> 6));
    older = old;
    old = v;
    out[i * stride] = int16_t(v);
  }
  hist[0] = old;
  hist[1] = older;
}

// Decodes the 18 sound groups into s_source; returns the frames.
int decode_groups(const uint8_t* data, bool stereo) {
  int n = 0;
  for (int g = 0; g < kGroups; ++g) {
    const uint8_t* group = data + g * kGroupBytes;
    if (stereo) {
      // Units 2k and 2k+1 are left and right of the same 28 frames, so n advances once per pair:
      // 112 frames a group, 2,016 a sector.
      for (int k = 0; k < 4; ++k) {
        decode_unit(group, 2 * k, g_cd.xa_hist[0], s_source + 2 * n, 2);
        decode_unit(group, 2 * k + 1, g_cd.xa_hist[1], s_source + 2 * n + 1, 2);
        n += kUnitSamples;
      }
    } else {
      for (int u = 0; u < 8; ++u) {
        decode_unit(group, u, g_cd.xa_hist[0], s_source + 2 * n, 2);
        for (int i = 0; i < kUnitSamples; ++i) s_source[2 * (n + i) + 1] = s_source[2 * (n + i)];
        n += kUnitSamples;
      }
    }
  }
  if (!stereo) memcpy(g_cd.xa_hist[1], g_cd.xa_hist[0], sizeof g_cd.xa_hist[0]);
  return n;
}

// Linear interpolation from `rate` to 44,100 Hz.
uint32_t resample(int n, int32_t rate) {
  // The phase counts 1/44,100ths of a source frame and starts at 0 for each sector. At 37,800 Hz
  // seven output frames use up six source frames, so 2,016 become 2,352.
  uint32_t m = 0;
  int32_t phase = 0;
  int i = 0;
  while (i < n && m < kMaxOutFrames) {
    // The last frame has no successor in this sector and is interpolated with itself.
    int j = i + 1 < n ? i + 1 : i;
    for (int c = 0; c < 2; ++c) {
      int32_t a = s_source[2 * i + c], b = s_source[2 * j + c];
      s_out[2 * m + c] = int16_t(a + (b - a) * phase / kOutRate);
    }
    ++m;
    phase += rate;
    while (phase >= kOutRate) {
      phase -= kOutRate;
      ++i;
    }
  }
  return m;
}

// Diagnostics: every run of silent frames longer than kSilenceRun.
void trace_silence(const int16_t* frames, uint32_t count, int32_t lba, uint32_t flag) {
  uint32_t run = 0;
  // Goes one step past the end so that a run reaching the last frame is reported too; the i <
  // count test keeps that step from reading the array.
  for (uint32_t i = 0; i <= count; ++i) {
    bool silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
    if (silent) {
      ++run;
      continue;
    }
    if (run > kSilenceRun) {
      // Packs the length into bits 0-13 and the starting frame from bit 14, leaving bit 28 for the
      // flag. 100 silent frames from frame 200 give 100 | 200 << 14 = 3,276,900.
      uint32_t len = run > 16383 ? 16383 : run;
      audio_trace_event(AUDIO_EVENT_CD_SILENCE, lba, int32_t(len | (i - run) << 14 | flag));
    }
    run = 0;
  }
}

// The volumes are applied in place, so the caller's buffer is changed despite the const and must
// be writable.
void push(const int16_t* frames, uint32_t count) {
  apply_volume(const_cast<int16_t*>(frames), count);
  spu_cd_audio_push(frames, count);
}

void report(int32_t lba) {
  int64_t p = int64_t(lba) + 150;
  if (p < 0) p = 0;
  int32_t f = int32_t(p % 75);
  // Only frames 0, 10, 20 to 70 of a second report, and a report that meets a pending interrupt is
  // dropped, not kept for later.
  if (f % 10 != 0 || g_cd.iflags != 0) return;
  int64_t start = iso_track_start_lba(g_cd.disc, g_cd.cdda_track);
  uint8_t r[8] = {g_cd.status, bcd(g_cd.cdda_track), uint8_t(lba >= start ? 1 : 0)};
  // Odd tens report the time within the track, marked by 0x80 in the seconds; even tens the disc
  // time. LBA 985 is frame 10 of its second: with the track starting at 0 it reports 00, 0x93,
  // 0x10. Before the track's start the time counts down.
  if ((f / 10) & 1) {
    int64_t rel = lba - start;
    put_msf(r + 3, rel < 0 ? -rel : rel);
    r[4] |= 0x80;
  } else {
    put_msf(r + 3, p);
  }
  int32_t peak = 0;
  for (int i = 0; i < kCddaFrames; ++i) {
    int32_t v = s_cdda[2 * i];
    if (v < 0) v = -v;
    if (v > peak) peak = v;
  }
  // Negating -32768 gives 32768, one more than the 15-bit peak can hold.
  if (peak > 0x7FFF) peak = 0x7FFF;
  r[6] = uint8_t(peak);
  r[7] = uint8_t(peak >> 8);
  respond(r, 8);
  schedule_irq(kIntDataReady);
  try_raise_irq();
}

// Expects cdda_lba to be already advanced to the next sector. A track ends where the next one's
// pregap begins, the last track at the end of the disc; a lookup that returns 0 ends it as well.
bool track_continues() {
  int32_t count = iso_track_count(g_cd.disc);
  if (g_cd.cdda_track < count) {
    uint32_t pregap = iso_track_pregap_lba(g_cd.disc, g_cd.cdda_track + 1);
    return pregap != 0 && int64_t(g_cd.cdda_lba) < int64_t(pregap);
  }
  uint32_t sectors = iso_sector_count(g_cd.disc);
  return sectors != 0 && int64_t(g_cd.cdda_lba) < int64_t(sectors);
}

// Both callers check that no interrupt is pending first. Clearing cdda_end_owed makes sure the end
// is answered once.
void answer_cdda_end() {
  respond_status(g_cd.status);
  schedule_irq(kIntDataEnd);
  try_raise_irq();
  g_cd.cdda_end_owed = 0;
}

// One CD-DA sector; false when playing stopped.
bool play_sector() {
  int32_t lba = g_cd.cdda_lba;
  static uint8_t raw[kRawBytes];
  if (!g_cd.disc || lba < 0 || !iso_read_raw_sector(g_cd.disc, uint32_t(lba), raw, kRawBytes)) {
    // Silence, and a damaged image says so.
    memset(raw, 0, sizeof raw);
    if (g_cd.disc && lba >= 0) sector_damaged(lba);
  }
  for (int i = 0; i < 2 * kCddaFrames; ++i) s_cdda[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
  // Comes before muting and push, so the reported peak is the level on the disc, not the level
  // heard.
  if (g_cd.mode & kModeReport) report(lba);
  if (g_cd.muted) memset(s_cdda, 0, sizeof s_cdda);
  push(s_cdda, kCddaFrames);
  ++g_cd.cdda_sectors;
  note('a', 0, lba, uint8_t(g_cd.cdda_track));
  // Adding to the countdown instead of setting it keeps the overshoot, so playback does not drift.
  g_cd.cdda_countdown += int32_t(kSinglePeriod);
  ++g_cd.cdda_lba;
  if (track_continues()) return true;
  int32_t next = g_cd.cdda_track + 1;
  if ((g_cd.mode & kModeAutoPause) || next > iso_track_count(g_cd.disc) || !iso_track_is_audio(g_cd.disc, next)) {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_countdown = 0;
    g_cd.status &= uint8_t(~kStatPlay);
    // The play bit is already cleared, so the answer shows a stopped drive. If an interrupt is
    // pending, cdda_step answers later.
    g_cd.cdda_end_owed = 1;
    if (g_cd.iflags == 0) answer_cdda_end();
    return false;
  }
  g_cd.cdda_track = next;
  return true;
}

}  // namespace

void apply_volume(int16_t* frames, uint32_t count) {
  const uint8_t* v = g_cd_keep.volume;  // LL, LR, RL, RR
  // 0x80 is unity gain because the products are shifted right by 7; these four values would change
  // nothing.
  if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
  int32_t ll = v[0], lr = v[1], rl = v[2], rr = v[3];
  for (uint32_t i = 0; i < count; ++i) {
    int32_t l = frames[2 * i], r = frames[2 * i + 1];
    // Gains reach 255/128, and two inputs are added, hence the clamp. With ll and rl at 0x40, l =
    // 1000 and r = 2000 give 500 + 1000 = 1500.
    frames[2 * i] = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
    frames[2 * i + 1] = clamp16(((l * lr) >> 7) + ((r * rr) >> 7));
  }
}

int decode_xa_sector(const uint8_t* raw, int32_t lba, const SectorInfo& info) {
  if (!(g_cd.mode & kModeXa) || g_cd.muted || info.header_mode != 2 || (info.submode & 0x44) != 0x44) return 0;
  int32_t ident = int32_t(uint32_t(info.file) << 16 | uint32_t(info.channel) << 8 | info.coding);
  if ((g_cd.mode & kModeFilter) && (info.file != g_cd.filter_file || info.channel != g_cd.filter_channel)) {
    note('a', 0, ident);
    return 0;
  }
  int rate_code = (info.coding >> 2) & 3;
  // decode_unit reads 4-bit samples only and the output is sized for two rates, so other codings
  // are refused before the stream state changes.
  if (rate_code > 1 || ((info.coding >> 4) & 3) != 0) {
    note('X', 0, ident);
    return 0;
  }
  bool stereo = info.coding & 1;
  // Old samples of another stream would leak into the first predictions. reset_xa clears
  // xa_active, so even the same stream starts afresh after it.
  if (!(g_cd.xa_active && info.file == g_cd.xa_file && info.channel == g_cd.xa_channel && info.coding == g_cd.xa_coding)) {
    g_cd.xa_file = info.file;
    g_cd.xa_channel = info.channel;
    g_cd.xa_coding = info.coding;
    g_cd.xa_active = 1;
    memset(g_cd.xa_hist, 0, sizeof g_cd.xa_hist);
  }
  // The groups follow 12 sync, 4 header and 8 subheader bytes.
  int n = decode_groups(raw + 24, stereo);
  trace_silence(s_source, uint32_t(n), lba, 0);
  uint32_t m = resample(n, rate_code ? 18900 : 37800);
  trace_silence(s_out, m, lba, 1u << 28);
  push(s_out, m);
  note('A', 0, int32_t(uint32_t(info.file) << 24 | uint32_t(info.channel) << 16 | uint32_t(info.coding) << 8 | (m / 32)));
  return 1;
}

void cdda_step(uint32_t cycles) {
  if (g_cd.cdda_playing) {
    int64_t c = int64_t(g_cd.cdda_countdown) - cycles;
    g_cd.cdda_countdown = int32_t(c < INT32_MIN ? INT32_MIN : c);
    if (g_cd.cdda_countdown <= 0) {
      // Catches up after a long step: a countdown of -999,000 plays three sectors and ends at
      // 355,752. If the burst limit is reached, the remaining debt is dropped and the next sector
      // is due one period later.
      for (int n = 0; n < kCddaBurst; ++n) {
        if (!play_sector() || g_cd.cdda_countdown > 0) break;
        if (n == kCddaBurst - 1 && g_cd.cdda_countdown <= 0) g_cd.cdda_countdown = int32_t(kSinglePeriod);
      }
    }
  }
  if (g_cd.cdda_end_owed && g_cd.iflags == 0) answer_cdda_end();
}

}  // namespace psx_cdrom

int cdrom_xa_stream_active(void) { return psx_cdrom::g_cd.xa_active; }
