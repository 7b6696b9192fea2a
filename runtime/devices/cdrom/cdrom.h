// The CD-ROM controller as the memory bus, the device clock, the DMA
// controller, the savestate writer, the host and the debug server reach it.
//
// Four byte registers at 0x1F801800..0x1F801803 whose meaning the index
// register selects; a parameter FIFO, a response FIFO and a ring of eight
// sector buffers read through the data register or DMA channel 3; the
// interrupt flags, whose value becomes visible to the interrupt controller
// (line 2) 5,000 cycles after a response is produced. Commands answer at once
// (INT3 or INT5) and some answer again later (INT2 or INT5); sectors arrive
// one per sector period while reading (INT1), XA-ADPCM and CD-DA audio go to
// the SPU's CD audio input. Deadlines are absolute guest cycles of
// psx_cycle_count. Emulation thread only; nothing is locked.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define CDROM_SNAPSHOT_BYTES 4935u   // savestate section 11
#define CDROM_SECTION_ID 11
#define CDROM_IRQ_LINE 2
#define CDROM_SECTOR_BYTES 2340u     // one buffer: header, subheader, data, EDC/ECC
#define CDROM_COMMAND_HISTORY 8192u
#define CDROM_SECTOR_HISTORY 8192u
#define CDROM_TIMING_RECORDS 4096u
#define CDROM_BURSTS 128u
#define CDROM_WARM_ROUTES 16u
#define CDROM_WARM_ROUTE_ENTRIES 64u

// ---- Life cycle, registers and time.

// Opens path as the drive's disc (a null path keeps the open disc) and
// resets the controller; CD audio volumes, region, game speed, instant
// rate and the data read policy survive.
PSX_API void cdrom_init(const char* path);
// 1 when a disc is open and the lid is closed.
PSX_API int cdrom_has_disc(void);
// Registers 0x1F801800-0x1F801803: one byte each; width is ignored.
PSX_API uint32_t cdrom_read(uint32_t address);
PSX_API void cdrom_write(uint32_t address, uint32_t value, uint32_t width);
// Time: the device clock advances the drive by that many cycles.
PSX_API void cdrom_advance(uint32_t cycles);
// One millisecond of guest time (33,868 cycles).
PSX_API void cdrom_tick(void);
// Cycles to the drive's next interrupt-relevant event; 0xFFFFFFFF when mask
// lacks bit 2 or nothing is scheduled, 0 when one is due.
PSX_API uint32_t cdrom_cycles_to_irq(uint32_t mask);
// Cycles to the drive's next change of any kind, for the device service to
// end its steps on: the events above, the lid closing, the next CD-DA
// sector and the end of an accelerated drive's wait. Every change thus
// falls on the cycle it belongs to, and an advance gives the same result
// however the time between two changes is split.
PSX_API uint32_t cdrom_cycles_to_internal_event(void);

// GetID's region bytes: the 4 bytes at p ("SCEA" until set).
PSX_API void cdrom_set_disc_scex(const char* p);
// Setloc's LBA, -1 before any Setloc.
PSX_API int32_t cdrom_get_setloc_lba(void);
// The LBA of the last sector read, -1 before any.
PSX_API int32_t cdrom_get_delivered_lba(void);
// 1 while reading and no XA stream plays.
PSX_API int cdrom_data_read_active(void);
// 1 while an XA stream plays, or reading with mode bits 3, 5 or 6 set.
PSX_API int cdrom_fmv_stream_pending(void);
// The XA stream's active flag (stays set after its last sector until a reset).
PSX_API int cdrom_xa_stream_active(void);

// ---- DMA channel 3.

// The next word of the current sector buffer (0 unless request bit 7 is set
// and four bytes remain).
PSX_API uint32_t cdrom_dma_read(void);
// 1 when request bit 7 is set and four bytes remain in the current buffer.
PSX_API int cdrom_dma_ready(void);
// Words in the current buffer rounded up; for an empty one 585 with mode
// bit 5 set, else 512.
PSX_API uint32_t cdrom_dma_sector_word_count(void);

// ---- Read speed, warm routes and the data read policy.

typedef struct CdromReadRange {
  int32_t first;  // first LBA of the range
  int32_t end;    // LBA past the range
  int32_t rate;   // sectors per frame of 564,480 cycles; 0 = none
} CdromReadRange;
typedef CdromReadRange (*CdromDataReadPolicy)(int32_t lba);

// 1 = console timing, 2..1,024 = that many times faster, 0 = instant.
PSX_API void cdrom_set_speed(int32_t mode);
PSX_API void cdrom_set_game_speed(int32_t mode);
// The game's code started: the speed mode takes the game speed.
PSX_API void cdrom_notify_game_started(void);
// Sectors per frame in instant mode, clamped to 1..4,096; returns 1.
PSX_API int cdrom_set_instant_rate(int32_t rate);
PSX_API int32_t cdrom_get_instant_rate(void);
PSX_API void cdrom_set_data_read_policy(CdromDataReadPolicy policy);
PSX_API int cdrom_set_data_read_policy_enabled(int on);
PSX_API int cdrom_data_read_policy_available(void);
PSX_API int cdrom_data_read_policy_enabled(void);
// Ignored unless 1 <= count <= 64, entries is not null, arm_lba >= 0 and
// fewer than 16 routes exist; the rate is clamped to 1..4,096.
PSX_API void cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int32_t count, int32_t rate);
PSX_API void cdrom_warm_route_set_enabled(int on);
// JSON members without braces; nothing for a null buffer or size <= 0.
PSX_API void cdrom_warm_route_stats_json(char* buffer, int32_t size);

typedef struct CdromReadBurst {
  uint32_t start_frame;
  uint32_t last_frame;
  uint64_t start_ms;  // monotonic clock
  uint64_t last_ms;
  uint32_t sectors;
  uint32_t rate;
  uint32_t speed;
} CdromReadBurst;
// Copies the most recent bursts, newest first; returns how many.
PSX_API int32_t cdrom_get_bursts(CdromReadBurst* out, int32_t max);
PSX_API uint32_t cdrom_get_burst_total(void);
// 1 while the game loads: reading (without XA), or a data sector in the last
// 30 host frames.
PSX_API int cdrom_load_in_progress(void);

// ---- Savestate section 11, post-load boost, lid and disc swap.

PSX_API uint32_t cdrom_snapshot_bytes(void);
PSX_API void cdrom_snapshot_write(uint8_t* out);
// 1 when loaded; 0, changing nothing, for another length, a null pointer
// or a section whose FIFO counts, positions or sizes are out of range.
PSX_API int cdrom_snapshot_read(const uint8_t* in, uint32_t length);
PSX_API void cdrom_accelerate_after_savestate(void);
PSX_API void cdrom_savestate_boost_vblank(void);
PSX_API int cdrom_savestate_cd_wait_active(void);
PSX_API int32_t cdrom_savestate_boost_vblanks_remaining(void);
PSX_API void cdrom_resync_deadlines_after_restore(void);
// Puts another image in the drive: 1, or 0 (the drive keeps its disc) for a
// null or empty path or an image that cannot be opened. The lid reports open
// for 67,737,600 cycles (two seconds) and the guest is told with INT5.
PSX_API int cdrom_swap_disc(const char* path);
// Opens and closes the lid over the same disc.
PSX_API void debug_force_cd_reinsert(void);

// ---- Traces, histories and timing statistics.

// The last event: rewritten by every register access and every note.
typedef struct CdromTraceRecord {
  uint64_t sequence;
  int32_t first;            // address or first value
  int32_t value;
  uint32_t function;        // current guest function
  uint32_t store_pc;        // last guest store PC
  uint32_t frame;           // host frame counter
  uint32_t i_stat;
  uint8_t kind;             // character code
  uint8_t detail;
  uint8_t index, status, ie, iflags, param_count, response_pos, response_len, data_available;
  uint16_t mode_request;    // mode << 8 | request
  uint16_t second_pending_cmd;  // pending << 8 | command
  uint16_t read_cmd_reading;    // read command << 8 | reading
  int32_t buffer_pos;
  int32_t buffer_len;
  int32_t second_cycles;    // cycles until the second response, 0 when none
  int32_t countdown;        // sector countdown
} CdromTraceRecord;

typedef struct CdromCommandEntry {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t frame;
  uint32_t function;
  uint32_t store_pc;
  uint32_t i_stat;
  uint16_t command_kind;  // command << 8 | kind ('C' executed, 'Q' queued)
  uint8_t param_count;
  uint8_t params[16];
  // status, request, IE, IF, mode, Setloc m/s/f, read position m/s/f, read
  // command, reading, second command, second pending, queued command, queued busy
  uint8_t state[17];
} CdromCommandEntry;

typedef struct CdromSectorEntry {
  uint64_t sequence;
  int32_t lba;
  int32_t size;
  uint32_t frame;
  uint8_t mode, raw, header_mode, file, channel, submode, coding;
  uint8_t delivered, xa_played, skipped;
  uint16_t copied;   // at most 128
  uint8_t data[128];
} CdromSectorEntry;

#define CDROM_TIMING_DATA 0x01
#define CDROM_TIMING_DMA_REFILL 0x02
#define CDROM_TIMING_PENDED 0x04
#define CDROM_TIMING_LOST 0x08
#define CDROM_TIMING_ARMED 0x10
#define CDROM_TIMING_EXPOSED 0x20
typedef struct CdromTimingRecord {
  uint64_t index;
  uint64_t scheduled;  // cycle the sector was due
  uint64_t actual;     // cycle it was processed
  uint64_t armed;      // INT1 scheduled
  uint64_t exposed;    // interrupt 2 raised
  uint32_t frame;
  int32_t lba;
  uint8_t flags;
} CdromTimingRecord;

typedef struct CdromDebugSnapshot {
  uint64_t trace_sequence;
  uint8_t index, status, request, ie, iflags, mode;
  uint8_t setloc_minute, setloc_second, setloc_frame;
  uint8_t second_cmd, queued_cmd, queued_busy, queued_count;
  int32_t disc_present;
  int32_t param_count, response_pos, response_len;
  int32_t buffer_pos, data_available, buffer_len;
  int32_t reading, read_minute, read_second, read_frame;
  uint32_t read_cmd_filter_mute;  // read command | file << 8 | channel << 16 | mute << 24
  int32_t countdown;
  int32_t irq_cycles;      // until the interrupt's visibility
  int32_t second_pending;
  int32_t second_cycles;
  int32_t second_phase;
  int32_t speed_mode;
  uint32_t i_stat;
  int32_t delivered_lba, last_size;
  uint32_t last_frame;
  uint16_t last_mode_raw;  // raw << 8 | mode
  uint64_t read_hold[2];   // always 0
  uint64_t pended, lost, empty_reads, overruns, holds, held_cycles;
  uint8_t pended_flag;
} CdromDebugSnapshot;

typedef struct CdromLastSectorInfo {
  int32_t data_available;
  int32_t buffer_pos;
  int32_t buffer_len;
  int32_t delivered_lba;
  int32_t last_size;
  uint32_t last_frame;
  uint32_t raw_mode;  // raw << 8 | mode
} CdromLastSectorInfo;

// Counters of a sector arriving over one whose interrupt the guest had not
// yet acknowledged: how many, and the interrupt codes and host frame of the
// first and the last. The drive does not count them yet.
PSX_DATA uint32_t g_cd_overwrite_count;
PSX_DATA uint8_t g_cd_overwrite_first_prev_int, g_cd_overwrite_first_new_int;
PSX_DATA uint32_t g_cd_overwrite_first_frame;
PSX_DATA uint8_t g_cd_overwrite_last_prev_int, g_cd_overwrite_last_new_int;
PSX_DATA uint32_t g_cd_overwrite_last_frame;

// Notes an event in the last-event record.
PSX_API void cdrom_trace_note(uint8_t kind, int32_t first, int32_t value, uint8_t detail);
PSX_API uint64_t cdrom_debug_get_trace(CdromTraceRecord* out);
PSX_API void cdrom_debug_clear_trace(void);
// out: CDROM_COMMAND_HISTORY entries (slot n mod size holds entry n).
PSX_API uint64_t cdrom_debug_get_command_history(CdromCommandEntry* out);
PSX_API void cdrom_debug_clear_command_history(void);
// out: CDROM_SECTOR_HISTORY entries.
PSX_API uint64_t cdrom_debug_get_sector_history(CdromSectorEntry* out);
PSX_API void cdrom_debug_clear_sector_history(void);
PSX_API void cdrom_debug_snapshot(CdromDebugSnapshot* out);
// Copies min(count, size - offset) bytes of the last sector; returns them.
PSX_API int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t count, uint8_t* out, CdromLastSectorInfo* info);
PSX_API uint64_t cdrom_get_dataready_fires(void);
PSX_API uint64_t cdrom_timing_total(void);
PSX_API int cdrom_timing_record(uint64_t index, CdromTimingRecord* out);
PSX_API void cdrom_timing_reset(void);
PSX_API void cdrom_timing_stats_json(char* buffer, int32_t size);
