// The overlay capture store's configuration (see overlay_capture.h). No
// capture is ever taken in this build: the interpreter leaves no evidence of
// executed code here, so the store stays empty, CD-ROM transfers are neither
// snapshotted nor captured, and nothing is written.
#include "runtime/core/overlay_capture.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

constexpr const char* kDefaultStore = "overlay_captures.json";

struct OverlayCaptureState {
  char path[OVERLAY_CAPTURE_PATH_BYTES] = "overlay_captures.json";
  int enabled = 0;
  int autocapture = 0;
  int durable_history = 0;
  std::string immutable_dir;
  std::string game_tag = "UNKNOWN";
};

OverlayCaptureState s_capture;

// The game name as a history tag: letters, digits, "-" and "_" kept, every
// other byte "_", at most 63 characters.
std::string history_tag(const char* name) {
  if (!name || !*name) return "UNKNOWN";
  std::string tag;
  for (const char* p = name; *p && tag.size() < 63; ++p) {
    const char c = *p;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    tag += keep ? c : '_';
  }
  return tag;
}

}  // namespace

int overlay_capture_set_path(const char* path) {
  if (!path || !*path) path = kDefaultStore;
  const size_t length = strlen(path);
  if (length >= OVERLAY_CAPTURE_PATH_BYTES) {
    fprintf(stderr, "corvane: overlay capture path is too long (%zu bytes)\n", length);
    return 0;
  }
  memcpy(s_capture.path, path, length + 1);
  return 1;
}

const char* overlay_capture_path(void) { return s_capture.path; }
int overlay_capture_set_enabled(int on) { return s_capture.enabled = on ? 1 : 0; }
int overlay_capture_enabled(void) { return s_capture.enabled; }
int32_t overlay_capture_count(void) { return 0; }

void overlay_capture_configure_history(int durable, const char* immutable_dir, const char* game_name) {
  s_capture.durable_history = durable ? 1 : 0;
  s_capture.immutable_dir = immutable_dir ? immutable_dir : "";
  s_capture.game_tag = history_tag(game_name);
  if (!s_capture.durable_history) return;
  std::string dir = s_capture.path;
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  const std::string log = dir + "/overlay_captures.addendum.jsonl";
  const bool has_immutable = !s_capture.immutable_dir.empty();
  printf("corvane: durable overlay capture history enabled (%s%s%s)\n", log.c_str(),
         has_immutable ? "; immutable dir=" : "", has_immutable ? s_capture.immutable_dir.c_str() : "");
}

int overlay_autocapture_set_enabled(int on) { return s_capture.autocapture = on ? 1 : 0; }

void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta) {
  if (enabled) *enabled = uint32_t(s_capture.autocapture);
  if (triggers) *triggers = 0;
  if (last_dispatch_delta) *last_dispatch_delta = 0;
}

void overlay_capture_before_dma(uint32_t, uint32_t) {}
int overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) { return 0; }
