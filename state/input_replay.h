// Input record and replay, as start-up uses them: a replay file is read and
// armed once after the command line is parsed, and an input record is armed
// once before the guest starts. One replay or one record per process, on the
// main thread (the process-exit handler included).
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace input_replay {

// One player's pad state of a replay entry.
struct ReplayPadState {
  std::vector<std::string> buttons;  // SDL gamepad button names held down
  int16_t axes[6] = {0, 0, 0, 0, 0, 0};  // left_x, left_y, right_x, right_y, trigger_left, trigger_right
  bool connected = false;
  uint8_t mode = 2;  // 0 hybrid, 1 analog, 2 digital
};

struct ReplayVBlank {
  ReplayPadState player[2];
};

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

// Reads and arms the replay file at path; false with the reason.
bool load(const char* path, std::string* error);
// True while a loaded replay drives the pads.
bool active();

// Arms a record that completes at a stop field (non-zero) or at close.
bool record_begin(const char* path, uint16_t stop_field, uint64_t max_vblanks, std::string* error);
bool record_begin_until_close(const char* path, uint64_t max_vblanks, std::string* error);
// True while a record is being written.
bool recording();
// Pad-path statistics of a replay: captures (all, and by port 0 or 1),
// mapping passes and transfers into the serial port.
struct PadCounts {
  uint64_t captures = 0;
  uint64_t port_captures[2] = {0, 0};
  uint64_t mappings = 0;
  uint64_t sio = 0;
};
void note_capture(int port);
void note_mapping();
void note_sio();
const PadCounts& pad_counts();

// Abandons a running record: leaves the ".incomplete" marker beside its path.
void record_abort();

}  // namespace input_replay
