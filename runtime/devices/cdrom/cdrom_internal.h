// State of the CD-ROM controller shared by its files: registers and
// interrupts (cdrom.cpp), commands (cdrom_commands.cpp), sectors and buffers
// (cdrom_sectors.cpp), CD audio (cdrom_audio.cpp), read speed
// (cdrom_speed.cpp), savestate, lid and swap (cdrom_state.cpp) and traces
// (cdrom_trace.cpp). Not part of the exported surface.
//
// Two records: `g_cd` is the drive, reset whole by cdrom_init; `g_cd_keep`
// holds what outlives cdrom_init (CD audio volumes, region, game speed,
// instant rate, data read policy). Times are absolute guest cycles; 0 means
// "none" for the deadlines that say so.
#pragma once

#include <stdint.h>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/disc/image/iso_access.h"

namespace psx_cdrom {

// Status byte bits.
constexpr uint8_t kStatError = 0x01;
constexpr uint8_t kStatMotor = 0x02;
constexpr uint8_t kStatSeekError = 0x04;
constexpr uint8_t kStatIdError = 0x08;
constexpr uint8_t kStatShellOpen = 0x10;
constexpr uint8_t kStatRead = 0x20;
constexpr uint8_t kStatSeek = 0x40;
constexpr uint8_t kStatPlay = 0x80;

// Mode bits.
constexpr uint8_t kModeAutoPause = 0x02;
constexpr uint8_t kModeReport = 0x04;
constexpr uint8_t kModeFilter = 0x08;
constexpr uint8_t kModeSize = 0x20;
constexpr uint8_t kModeXa = 0x40;
constexpr uint8_t kModeSpeed = 0x80;
constexpr uint8_t kModeRealTime = 0x68;  // filter, sector size or XA: console timing, no hold

// Interrupt types.
constexpr uint8_t kIntDataReady = 1;
constexpr uint8_t kIntComplete = 2;
constexpr uint8_t kIntAck = 3;
constexpr uint8_t kIntDataEnd = 4;
constexpr uint8_t kIntError = 5;

constexpr uint64_t kIrqDelay = 5000;        // response to interrupt visibility
constexpr uint64_t kReleaseDelay = 500;     // acknowledge to a pended data-ready
constexpr int64_t kSinglePeriod = 451584;   // one sector at single speed
constexpr int64_t kDoublePeriod = 225792;
constexpr int64_t kFrameCycles = 564480;    // a frame for speed rates
constexpr int64_t kMinInterval = 500;
constexpr uint64_t kLidOpenCycles = 67737600;  // two seconds
constexpr int32_t kMaxRate = 4096;

constexpr int kBuffers = 8;
constexpr int kUserBytes = 2048;
constexpr int kRawBytes = 2352;

struct SectorBuffer {
  uint8_t data[CDROM_SECTOR_BYTES];
  int32_t length;  // 0 = empty
  int32_t pos;
};

// What the last sector read said about itself.
struct SectorInfo {
  uint8_t mode;         // controller mode at delivery
  uint8_t raw;          // read raw
  uint8_t header_mode;  // raw byte 15
  uint8_t file, channel, submode, coding;  // subheader (header mode 2 only)
};

struct WarmRoute {
  int32_t arm_lba;
  int32_t entries[CDROM_WARM_ROUTE_ENTRIES];
  int32_t count;
  int32_t rate;
};

struct Drive {
  IsoReader* disc;

  // Registers and FIFOs.
  uint8_t index, status, request, ie, iflags;
  uint8_t params[16];
  int32_t param_count;
  uint8_t response[16];
  int32_t response_len, response_pos;

  // Interrupt schedule.
  uint64_t irq_visible_at;  // 0 = none
  int32_t irq_raised;
  int32_t irq_seq, irq_seq_at_raise;

  // The command written while IF was set.
  uint8_t queued_cmd;
  uint8_t queued_params[16];
  int32_t queued_count;
  int32_t queued_busy;

  // Lid.
  int32_t lid_open, shell_latch, lid_notice;
  uint64_t lid_close_at;

  // Commands.
  uint8_t mode;
  uint8_t setloc_m, setloc_s, setloc_f;
  int32_t setloc_lba;
  int32_t setloc_since_read, far_seek;
  uint8_t filter_file, filter_channel, muted;
  int32_t second_pending;
  uint8_t second_cmd;
  uint64_t second_deadline;
  int32_t second_phase;

  // Sector buffers and reading.
  SectorBuffer buf[kBuffers];
  int32_t cur, write;
  int32_t reading;
  uint8_t read_cmd;
  int32_t read_m, read_s, read_f;
  int32_t countdown;
  uint64_t next_sector_at;
  int64_t hold_acc;
  int32_t pended;
  uint8_t pended_status;
  int32_t pended_buffer;
  uint64_t pended_release_at;  // 0 = unset
  uint64_t pended_record;
  int32_t data_end_owed;
  uint8_t last[CDROM_SECTOR_BYTES];
  int32_t last_size;
  int32_t delivered_lba;
  uint32_t last_frame;
  SectorInfo last_info;
  int32_t q_replacements, q_latched;
  uint8_t q[12];
  // Sectors the image could not deliver (damaged), and the CRC-32 of the
  // reason said last: each damaged spot is said once, however often read.
  uint64_t read_errors;
  uint32_t read_error_said;

  // XA stream and CD-DA.
  int32_t xa_active;
  uint8_t xa_file, xa_channel, xa_coding;
  int32_t xa_hist[2][2];  // [left, right][old, older]
  int32_t cdda_playing, cdda_track, cdda_lba, cdda_countdown, cdda_end_owed;
  uint64_t cdda_sectors;

  // Read speed.
  int32_t speed_mode;
  CdromReadRange policy_cache;
  int32_t policy_seen_enabled;
  WarmRoute routes[CDROM_WARM_ROUTES];
  int32_t route_count, routes_configured, routes_enabled;
  int32_t armed, armed_lba, active, active_route, next_entry, last_matched;
  uint64_t route_matches, route_mismatches, route_sectors, route_waits, route_wait_cycles;
  CdromReadBurst bursts[CDROM_BURSTS];
  uint32_t burst_total;

  // Post-load boost.
  int32_t boost_vblanks;

  // Counters.
  uint64_t fired, pended_count, lost, holds, held_cycles, overruns, starved;
  uint64_t stream_starts, read_starts, read_start_cycles;
  uint64_t pause_count, pause_cycles, seek_count, seek_cycles;
  uint64_t motor_count, motor_cycles, stop_count, stop_cycles;
  uint64_t window_start, first_record;
  // The timing record that the next INT1 raise marks exposed; valid while
  // has_expose_record.
  uint64_t expose_record;
  int32_t has_expose_record;
};

struct Keep {
  uint8_t volume_pending[4];  // LL, LR, RL, RR
  uint8_t volume[4];
  char region[4];
  int32_t game_speed;
  int32_t instant_rate;
  CdromDataReadPolicy policy;
  int32_t policy_enabled;
  int32_t dma_trace;  // PSX_CD_DMA_TRACE, read by the first cdrom_init (-1 before)
};

extern Drive g_cd;
extern Keep g_cd_keep;

// Guest cycle count now.
uint64_t now();
// LBA of a position in plain numbers (a loaded savestate may hold any).
inline int32_t msf_lba(int32_t m, int32_t s, int32_t f) {
  int64_t v = (int64_t(m) * 60 + s) * 75 + f - 150;
  return int32_t(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}
inline uint8_t bcd(int32_t v) { return uint8_t((v / 10) * 16 + v % 10); }
inline int32_t from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }
// BCD minute, second and frame of a sector count (negative counts as 0).
inline void put_msf(uint8_t* out, int64_t sectors) {
  if (sectors < 0) sectors = 0;
  out[0] = bcd(int32_t(sectors / 4500));
  out[1] = bcd(int32_t(sectors / 75 % 60));
  out[2] = bcd(int32_t(sectors % 75));
}
// Cycles from now to an absolute time: 0 when passed, at most INT32_MAX.
int32_t cycles_until(uint64_t at);

// Registers and interrupts (cdrom.cpp).
void respond(const uint8_t* bytes, int n);
void respond_status(uint8_t status);
void schedule_irq(uint8_t type);
void try_raise_irq();
void run_queued_command();

// Commands (cdrom_commands.cpp).
void execute_command(uint8_t cmd);
void complete_command();
void stop_reading();
void stop_cdda();
void reset_xa();
void reset_audio();

// Sectors (cdrom_sectors.cpp).
void start_read(uint8_t cmd);
void read_step(uint32_t cycles);
void release_pended();
void deliver_data_end();
void latch_q(int32_t lba);
int32_t read_position_lba();
// After a failed read of the sector: true when the image is damaged there,
// said on standard error with the image's reason, once for each reason (a
// damaged hunk is one, whichever of its sectors is read, and how often).
bool sector_damaged(int32_t lba);
// Cycles until an accelerated drive's wait for the guest ends (0 when it
// does not wait).
int64_t read_hold_left();

// CD audio (cdrom_audio.cpp).
int decode_xa_sector(const uint8_t* raw, int32_t lba, const SectorInfo& info);
void cdda_step(uint32_t cycles);
void apply_volume(int16_t* frames, uint32_t count);

// Read speed (cdrom_speed.cpp).
int32_t sector_interval(int64_t nominal);
int32_t policy_rate();
void policy_cache_clear();
void warm_route_match(int32_t lba);
void warm_routes_clear();
void note_burst_sector();
bool route_active();

// Lid (cdrom_state.cpp).
void lid_step();
void deliver_lid_notice();

// Traces (cdrom_trace.cpp).
void note(uint8_t kind, int32_t first, int32_t value, uint8_t detail = 0);
void history_command(uint8_t cmd, uint8_t kind, const uint8_t* params, int count);
void history_sector(int32_t lba, const uint8_t* data, int32_t size, uint8_t delivered, uint8_t xa, uint8_t skipped);
uint64_t timing_append(uint64_t scheduled, int32_t lba);
void timing_mark(uint64_t index, uint8_t flags, uint64_t armed, uint64_t exposed);
void traces_clear();
uint32_t host_frame();

}  // namespace psx_cdrom
