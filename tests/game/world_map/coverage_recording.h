// The temporal coverage publications of a test, recorded: while on, the
// temporal scene answers `scene` and every publication is kept and answered
// `answer` (the test links with --wrap for
// od_render_submission_publish_temporal_coverage and
// od_render_submission_temporal_scene); while off both go to the real
// submission.
#pragma once

#include <stdint.h>

#include <vector>

#include "game/native_render/submission/render_submission.h"

namespace coverage_recording {

struct Publication {
  uint32_t frame, kind;
  std::vector<TemporalCoverageComponent> components;
  std::vector<TemporalCoverageAnchor> anchors;
  std::vector<CoverageCommand> commands;
};

extern std::vector<Publication> publications;
extern bool answer;
extern uint64_t scene;

// Native work mode on with the recording (cleared, answering true, the
// scene 0x5CE0E0001), and both off again.
void start();
void stop();

struct NativeWork {
  NativeWork() { start(); }
  ~NativeWork() { stop(); }
};

}  // namespace coverage_recording
