// The input recorder: once per guest VBlank the host frame hands it the pads
// it has just given the serial port; equal consecutive VBlanks grow one run,
// so memory follows the changes of pad state, not the length of the record.
// A record completes at its stop field (the scene rule held on four
// consecutive frames) or at an orderly close, and is published as a v3
// replay file through "<path>.partial" and a rename: a reader sees no file,
// the whole file, or after any failure the ".incomplete" marker beside it.
// Main thread only; one record per process.
#include <SDL3/SDL_gamepad.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "host/input/host_input.h"
#include "state/evidence/evidence.h"
#include "state/replay/input_replay.h"

namespace input_replay {
namespace {

struct RecordState {
  std::string record_path;
  std::vector<RecordRun> runs;
  uint16_t stop_field = 0;        // 0 for on-close records
  uint64_t vblank_bound = 0;      // greatest guest_vblanks a snapshot may be taken at
  uint64_t guest_vblanks = 0;     // counted since the record began
  uint64_t last_recorded_vblank = 0;
  uint32_t stable_vblanks = 0;    // consecutive frames on which the stop rule held
  bool stop_reached = false;
  bool record_on_close = false;
  bool recording = false;
  bool complete = false;
};

RecordState s_record;

// Pad bit (active low) to what it presses: an SDL button number, or -1 / -2
// for the left / right trigger.
constexpr int kPadBitTarget[16] = {
    SDL_GAMEPAD_BUTTON_BACK,         SDL_GAMEPAD_BUTTON_LEFT_STICK,    SDL_GAMEPAD_BUTTON_RIGHT_STICK,
    SDL_GAMEPAD_BUTTON_START,        SDL_GAMEPAD_BUTTON_DPAD_UP,       SDL_GAMEPAD_BUTTON_DPAD_RIGHT,
    SDL_GAMEPAD_BUTTON_DPAD_DOWN,    SDL_GAMEPAD_BUTTON_DPAD_LEFT,     -1,
    -2,                              SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
    SDL_GAMEPAD_BUTTON_NORTH,        SDL_GAMEPAD_BUTTON_EAST,          SDL_GAMEPAD_BUTTON_SOUTH,
    SDL_GAMEPAD_BUTTON_WEST,
};

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

void write_incomplete_marker() {
  if (s_record.record_path.empty()) return;
  const std::string marker = s_record.record_path + ".incomplete";
  if (FILE* f = fopen(marker.c_str(), "wb")) {
    fputs("schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n", f);
    fclose(f);
  }
}

// The record ends without a file: the marker, and no longer recording.
bool abandon(std::string* error, const char* message) {
  write_incomplete_marker();
  s_record.recording = false;
  return fail(error, message);
}

void append(const ReplayVBlank& v) {
  if (!s_record.runs.empty()) {
    RecordRun& last = s_record.runs.back();
    if (same_pad(last.vblank.player[0], v.player[0]) && same_pad(last.vblank.player[1], v.player[1])) {
      ++last.repeat;
      return;
    }
  }
  s_record.runs.push_back(RecordRun{v, 1});
}

// Writes "<path>.partial" whole and renames it over the destination.
bool write_and_rename() {
  const std::string partial = s_record.record_path + ".partial";
  unlink(partial.c_str());  // a file only: a folder standing there fails the open
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  write_replay_v3(out, s_record.runs, s_record.record_on_close ? 0 : s_record.stop_field);
  out.close();
  if (out.fail()) {
    unlink(partial.c_str());
    return false;
  }
  return rename(partial.c_str(), s_record.record_path.c_str()) == 0;
}

bool publish(std::string* error) {
  if (s_record.runs.empty()) return abandon(error, "input record contains no guest VBlanks");
  // A replay must end on neutral pads; the modes and connections stay.
  ReplayVBlank neutral = s_record.runs.back().vblank;
  for (ReplayPadState& pad : neutral.player) {
    pad.buttons.clear();
    for (int16_t& axis : pad.axes) axis = 0;
  }
  append(neutral);
  if (!write_and_rename()) return abandon(error, "cannot atomically publish input record");
  unlink((s_record.record_path + ".incomplete").c_str());
  s_record.recording = false;
  s_record.complete = true;
  return true;
}

}  // namespace

bool record_begin_impl(const char* path, uint16_t stop_field, uint64_t max_vblanks, bool on_close,
                       std::string* error) {
  if (active() || s_record.recording || !path || !*path || max_vblanks == 0 || (stop_field == 0 && !on_close))
    return fail(error, "invalid input record request");
  // Anything at the destination, a dangling link included, refuses the record.
  struct stat st;
  if (lstat(path, &st) == 0 || errno != ENOENT) return fail(error, "input record destination must not exist");
  s_record = RecordState{};
  s_record.record_path = path;
  s_record.stop_field = stop_field;
  s_record.vblank_bound = max_vblanks;
  s_record.record_on_close = on_close;
  s_record.recording = true;
  return true;
}

bool record_begin(const char* path, uint16_t stop_field, uint64_t max_vblanks, std::string* error) {
  return record_begin_impl(path, stop_field, max_vblanks, false, error);
}

bool record_begin_until_close(const char* path, uint64_t max_vblanks, std::string* error) {
  return record_begin_impl(path, 0, max_vblanks, true, error);
}

bool recording() { return s_record.recording; }

void record_note_guest_vblank() {
  if (s_record.recording) ++s_record.guest_vblanks;
}

void record_note_scene(const Snapshot& snapshot, const LoaderState& loader) {
  if (!s_record.recording || s_record.record_on_close) return;
  const bool holds = snapshot.context_valid && snapshot.scene_word != 0 && snapshot.requested_module == 0 &&
                     snapshot.active_module == 0xFFFFFFFFu && snapshot.field_id == s_record.stop_field &&
                     loader.cd_has_disc != 0 && loader.cd_reading == 0 && loader.cd_pending_pending == 0;
  if (!holds) {
    s_record.stable_vblanks = 0;
    return;
  }
  if (++s_record.stable_vblanks > 3) s_record.stop_reached = true;
}

bool record_snapshot(const host_input::HostInputSnapshot& host, const PsxNetPad& player1, const PsxNetPad& player2,
                     std::string* error) {
  if (host.controllers().size() > 1024) return fail(error, "invalid host input snapshot");
  HostInputSnapshot snapshot;
  const PsxNetPad* pads[2] = {&player1, &player2};
  for (int p = 0; p < 2; ++p) {
    const PsxNetPad& pad = *pads[p];
    HostInputSnapshot::Player& out = snapshot.player[p];
    out.connected = pad.valid != 0;
    out.mode = pad.analog ? PadMode::analog : PadMode::digital;
    for (int bit = 0; bit < 16; ++bit) {
      if (pad.buttons & (1u << bit)) continue;  // active low: set is released
      const int target = kPadBitTarget[bit];
      if (target >= 0) out.buttons[target] = 1;
      else out.axes[target == -1 ? 4 : 5] = 32767;
    }
    if (size_t(p) < host.controllers().size()) {
      for (int a = 0; a < 4; ++a) out.axes[a] = host.controllers()[size_t(p)].axes[a];
    } else {
      const uint8_t sticks[4] = {pad.lx, pad.ly, pad.rx, pad.ry};
      for (int a = 0; a < 4; ++a) out.axes[a] = int16_t((int(sticks[a]) - 128) * 256);
    }
  }
  return record_snapshot(snapshot, error);
}

bool record_snapshot(const HostInputSnapshot& snapshot, std::string* error) {
  if (!s_record.recording || s_record.guest_vblanks == s_record.last_recorded_vblank)
    return fail(error, "input record requires one snapshot per guest VBlank");
  s_record.last_recorded_vblank = s_record.guest_vblanks;
  if (s_record.guest_vblanks > s_record.vblank_bound) return abandon(error, "input record VBlank bound reached");
  ReplayVBlank v;
  for (int p = 0; p < 2; ++p) {
    const HostInputSnapshot::Player& in = snapshot.player[p];
    ReplayPadState& pad = v.player[p];
    for (int b = 0; b < 26; ++b) {
      if (!in.buttons[b]) continue;
      if (const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(b))) pad.buttons.push_back(name);
    }
    std::copy(in.axes, in.axes + 6, pad.axes);
    pad.connected = in.connected != 0;
    pad.mode = uint8_t(in.mode);
  }
  append(v);
  if (s_record.stop_reached) return publish(error);
  return true;
}

bool record_complete() { return s_record.complete; }

RecordSummary record_summary() {
  RecordSummary summary;
  summary.complete = s_record.complete;
  for (const RecordRun& run : s_record.runs) summary.vblanks += run.repeat;
  summary.record_on_close = s_record.record_on_close;
  summary.stop_field = s_record.stop_field;
  return summary;
}

bool record_close(std::string* error) {
  if (!s_record.recording) return true;
  if (s_record.record_on_close) return publish(error);
  // A stop-field record publishes when it stops; closing before that leaves
  // only the marker.
  write_incomplete_marker();
  s_record.recording = false;
  return true;
}

void record_abort() {
  if (!s_record.recording) return;
  write_incomplete_marker();
  s_record.recording = false;
}

}  // namespace input_replay
