// Arming an input replay or an input record at start-up. The replay state
// holds the file read by parse_replay; the record state holds what a record
// needs before its first VBlank. A record is never written in place: until
// it is published, only its ".incomplete" marker may appear beside the path,
// which readers refuse.
#include "state/input_replay.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace input_replay {
namespace {

struct ReplayState {
  bool active = false;
  ReplayFile file;
};

struct RecordState {
  std::string record_path;
  uint16_t stop_field = 0;
  uint64_t vblank_bound = 0;
  bool record_on_close = false;
  bool recording = false;
};

ReplayState s_replay;
RecordState s_record;
PadCounts s_pad_counts;

void set_error(std::string* error, const char* message) {
  if (error) *error = message;
}

void write_incomplete_marker() {
  if (s_record.record_path.empty()) return;
  const std::string marker = s_record.record_path + ".incomplete";
  if (FILE* f = std::fopen(marker.c_str(), "wb")) {
    std::fputs("schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n", f);
    std::fclose(f);
  }
}

bool record_begin_impl(const char* path, uint16_t stop_field, uint64_t max_vblanks, bool on_close,
                       std::string* error) {
  if (s_replay.active || s_record.recording || !path || !*path || max_vblanks == 0 ||
      (stop_field == 0 && !on_close)) {
    set_error(error, "invalid input record request");
    return false;
  }
  // Anything at the destination, a dangling link included, refuses the record.
  struct stat st;
  if (lstat(path, &st) == 0 || errno != ENOENT) {
    set_error(error, "input record destination must not exist");
    return false;
  }
  s_record = RecordState{};
  s_record.record_path = path;
  s_record.stop_field = stop_field;
  s_record.vblank_bound = max_vblanks;
  s_record.record_on_close = on_close;
  s_record.recording = true;
  return true;
}

}  // namespace

bool load(const char* path, std::string* error) {
  s_replay = ReplayState{};
  std::ifstream in;
  if (path && *path) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    set_error(error, "cannot open input replay");
    return false;
  }
  if (!parse_replay(in, &s_replay.file, error)) return false;
  s_replay.active = true;
  return true;
}

bool active() { return s_replay.active; }

void note_capture(int port) {
  ++s_pad_counts.captures;
  if (port == 0 || port == 1) ++s_pad_counts.port_captures[port];
}
void note_mapping() { ++s_pad_counts.mappings; }
void note_sio() { ++s_pad_counts.sio; }
const PadCounts& pad_counts() { return s_pad_counts; }

bool record_begin(const char* path, uint16_t stop_field, uint64_t max_vblanks, std::string* error) {
  return record_begin_impl(path, stop_field, max_vblanks, false, error);
}

bool record_begin_until_close(const char* path, uint64_t max_vblanks, std::string* error) {
  return record_begin_impl(path, 0, max_vblanks, true, error);
}

bool recording() { return s_record.recording; }

void record_abort() {
  if (!s_record.recording) return;
  write_incomplete_marker();
  s_record.recording = false;
}

}  // namespace input_replay
