// Input record and replay. A replay file is read and armed once after the
// command line is parsed; it then drives one or two SDL virtual gamepads, one
// VBlank at a time, and decides when the run has finished. A record is armed
// once before the guest starts; the host frame hands it each VBlank's pads and
// it publishes a replay file at its stop field or at an orderly close. One
// replay or one record per process, on the main thread (the process-exit
// handler included).
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/devices/sio/pad.h"

struct SDL_Gamepad;
namespace host_input {
class HostInputSnapshot;
}

namespace input_replay {

enum class PadMode : uint8_t { hybrid = 0, analog = 1, digital = 2 };

// One player's pad state of a replay entry.
struct ReplayPadState {
  std::vector<std::string> buttons;  // SDL gamepad button names held down
  int16_t axes[6] = {0, 0, 0, 0, 0, 0};  // left_x, left_y, right_x, right_y, trigger_left, trigger_right
  bool connected = false;
  uint8_t mode = 2;  // a PadMode: 0 hybrid, 1 analog, 2 digital
};

struct ReplayVBlank {
  ReplayPadState player[2];
};

// Same buttons in the same order, same axes, connected flag and mode.
bool same_pad(const ReplayPadState& a, const ReplayPadState& b);
// No buttons and all six axes 0 for both players.
bool is_neutral(const ReplayVBlank& v);

// A scripted pad action (schema v1 only).
struct ReplayAction {
  ReplayPadState player[2];
  uint16_t request_word = 0xFFFF;  // pad word (active low) a counted poll must read
  uint64_t min_polls = 0;
  uint64_t max_vblanks = 0;
  uint64_t repeat_cycles = 0;
  uint32_t until_request = 0;
  bool after_lifecycle = false;
  bool until_change = false;
};

// What a replay file says, once read and checked.
struct ReplayFile {
  int schema = 0;  // 1, 2 or 3
  uint64_t vblank_budget = 0;
  uint32_t checkpoint_address = 0;
  uint16_t checkpoint_equals = 0;
  std::vector<ReplayVBlank> trace;  // one entry per VBlank, repeats expanded
  std::vector<ReplayAction> actions;
  bool full_state = false;  // schema v2 or v3: every entry names every pad key
  bool checkpoint_present = false;
  bool close_trace = false;
  bool baseline_requested = false;
};

// Reads a replay file's text; false with the reason on the first error.
bool parse_replay(std::istream& in, ReplayFile* out, std::string* error);

// The size bound of a replay file. The recorder, the format's writer, writes
// one [[vblank]] entry per change of the pads, so a file holds at most one
// entry per VBlank of the largest budget (1,000,000); its longest entry
// (both pads disconnected in digital mode with every button of the pad
// table held, every axis at its longest value, a seven-digit repeat) is
// under kReplayEntryBound bytes, and the lines before the first entry under
// 4 KiB.
constexpr uint64_t kReplayEntryBound = 700;
constexpr uint64_t kReplayFileBound = 1000000 * kReplayEntryBound + 4096;
// Parses the replay file at path: a regular file of at most
// kReplayFileBound bytes, opened without blocking. "input replay is not a
// regular file" and "input replay is larger than a replay can be" refuse
// the rest.
bool read_replay_file(const char* path, ReplayFile* out, std::string* error);

// A run of equal consecutive VBlanks of a record.
struct RecordRun {
  ReplayVBlank vblank;
  uint64_t repeat = 1;
};
// Writes the v3 text of a record: a checkpoint trace for a non-zero stop
// field, else a close-record trace. The budget is the sum of the repeats.
void write_replay_v3(std::ostream& out, const std::vector<RecordRun>& runs, uint16_t stop_field);

// The game's scene as the host reads it once per frame.
struct Snapshot {
  uint32_t scene_word = 0;        // first word of the scene record
  uint32_t requested_module = 0;
  uint32_t active_module = 0;
  uint32_t scene_aux_word = 0;    // fourth word of the scene record
  uint16_t raw_id = 0;            // the halfword holding the field id
  uint16_t field_id = 0;          // raw_id & 0x7FF
  uint16_t game_progress = 0;     // 0 while the context is not valid
  bool context_valid = false;
};

// The disc and the overlay loader, once per frame.
struct LoaderState {
  uint32_t cd_has_disc = 0, cd_reading = 0, cd_sector_available = 0, cd_pending_pending = 0;
  uint8_t cd_pending_cmd = 0, cd_queued_cmd = 0;
  uint32_t loader_active = 0, loader_registered = 0, loader_regions_checked = 0, loader_file_found = 0;
};

// Movie and CD-XA activity, once per frame.
struct MediaState {
  bool fmv_active = false;
  bool xa_streaming = false;
  uint32_t mdec_decode_count = 0;
};

// The pad read the game performed last.
struct SioReceipt {
  uint64_t polls = 0;  // grows with every pad exchange
  uint8_t slot = 0, id = 0, ack = 0, buttons_low = 0, buttons_high = 0;
  bool analog = false;
};

// The recorder's own per-VBlank pad record, player 1 then player 2.
struct HostInputSnapshot {
  struct Player {
    uint8_t connected = 0;
    PadMode mode = PadMode::digital;
    uint8_t buttons[26] = {};  // by SDL gamepad button number
    int16_t axes[6] = {};      // left_x, left_y, right_x, right_y, trigger_left, trigger_right
  } player[2];
};

// ---- replay ----

// Reads and arms the replay file at path; false with the reason.
bool load(const char* path, std::string* error);
// True while a loaded replay drives the pads.
bool active();
// Creates the virtual gamepads (two when player 2 is ever connected) and
// stores them in slots[0..1]; false with SDL's error text.
bool attach(SDL_Gamepad* slots[2], std::string* error);
// Closes the gamepads in slots and removes the virtual joysticks.
void detach(SDL_Gamepad* slots[2]);
// Writes the next VBlank's pad states into the virtual gamepads; false once
// the replay has stopped.
bool latch_vblank();
// The connected flag and mode of player 0 or 1 in the entry latched last;
// false before the first latch, after the trace, or without full state.
bool current_pad_config(int player, bool* connected, PadMode* mode);
SDL_Gamepad* controller(int player);
// The guest halfword to watch; false without a checkpoint in force.
bool checkpoint(uint32_t* address, uint16_t* value);
void observe_checkpoint(uint16_t value);
bool finished();
// 0 running, 1 checkpoint reached, 2 failure, 3 trace complete, 4 stopped
// before its end (kStoppedBeforeEnd).
uint32_t stop_reason();
inline constexpr uint32_t kStoppedBeforeEnd = 4;
// The run was asked to stop while the replay still played: stop reason 4.
// Nothing once the replay has stopped, or without one.
void stop_before_end();
// With stop reason 2: 1 trace or actions exhausted, 2 player 1 not written,
// 3 player 2 not written.
uint8_t latch_failure();

// ---- observation (the host notes these once per frame) ----

struct ReplayCounters {
  uint64_t vblank_latches = 0;
  uint64_t guest_vblank_callbacks = 0;
  uint64_t trace_state_latches = 0;
  uint64_t provider_updates = 0;
  uint64_t capture_samples = 0;
  uint64_t mapping_reads = 0;
  uint64_t sio_applies = 0;
  uint64_t player1_captures = 0;
  uint64_t player2_captures = 0;
};
// The scene and the loader as the emulation holds them now, in the forms
// the replay and the record note each VBlank.
Snapshot scene_now();
LoaderState loader_now();
void note_guest_vblank();
void note_capture(int player);
void note_mapping();
void note_sio();
void note_snapshot(const Snapshot& snapshot);
void note_media_state(const MediaState& media);
void note_loader_state(const LoaderState& loader);
void note_sio_receipt(const SioReceipt& receipt);
ReplayCounters counters();
// {"active":..,"guest_vblank_callbacks":..,"vblank_latches":..}; the
// formatter's length.
int status_json(char* buffer, int size);

// ---- record ----

// Arms a record that completes at a stop field (non-zero) or at close.
bool record_begin(const char* path, uint16_t stop_field, uint64_t max_vblanks, std::string* error);
bool record_begin_until_close(const char* path, uint64_t max_vblanks, std::string* error);
bool record_begin_impl(const char* path, uint16_t stop_field, uint64_t max_vblanks, bool on_close,
                       std::string* error);
// True while a record is being written.
bool recording();
// One guest VBlank passed; a snapshot may be taken for it.
void record_note_guest_vblank();
// The stop rule: publishes on the fourth consecutive qualifying frame (at
// that frame's snapshot). Nothing in on-close mode.
void record_note_scene(const Snapshot& snapshot, const LoaderState& loader);
// The VBlank's pads as the host handed them to the serial port, with the
// host's controllers for the stick axes.
bool record_snapshot(const host_input::HostInputSnapshot& host, const PsxNetPad& player1, const PsxNetPad& player2,
                     std::string* error);
bool record_snapshot(const HostInputSnapshot& snapshot, std::string* error);
// The record was published.
bool record_complete();
// Orderly shutdown: publishes an on-close record.
bool record_close(std::string* error);
// Abandons a running record: leaves the ".incomplete" marker beside its path.
void record_abort();

}  // namespace input_replay
