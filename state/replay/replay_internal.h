// The replay's module state, shared by the replay engine (input_replay.cpp)
// and its observation record (replay_observe.cpp). Main thread only.
#pragma once

#include "state/replay/input_replay.h"
#include "state/replay/render_baseline.h"

namespace input_replay {

struct SemanticTransition {
  uint64_t vblank = 0;  // vblank_latches when taken
  Snapshot scene;
  uint32_t cd_has_disc = 0, cd_reading = 0, cd_sector_available = 0, cd_pending_pending = 0;
  uint8_t cd_pending_cmd = 0, cd_queued_cmd = 0;
  uint32_t loader_active = 0, loader_registered = 0, loader_file_found = 0, loader_regions_checked = 0;
};

struct ReplayTransition {
  SemanticTransition state;
  bool fmv_active = false, xa_streaming = false;
  uint32_t mdec_decode_count = 0;
};

// What the host reported of the frames, for the evidence report.
struct ObservationRecord {
  Snapshot last_snapshot;
  LoaderState last_loader;
  MediaState last_media;
  SioReceipt last_receipt;
  uint64_t last_receipt_polls = 0;
  // Movies and CD-XA.
  uint64_t samples = 0;
  bool fmv_seen = false;
  uint64_t fmv_active_samples = 0, fmv_first_vblank = 0, fmv_last_vblank = 0;
  bool xa_seen = false;
  uint64_t xa_streaming_samples = 0, xa_first_vblank = 0, xa_last_vblank = 0;
  uint32_t first_mdec_decode_count = 0, max_mdec_decode_count = 0;
  // Pad reads of the game.
  uint64_t neutral_count = 0, start_count = 0, cross_count = 0, cross_first = 0, cross_last = 0, other_count = 0;
  std::vector<SemanticTransition> semantic_transitions;  // at most 64
  bool semantic_overflow = false;
  std::vector<ReplayTransition> transitions;  // at most 16
  ReplayCounters counters;
};

struct ReplayState {
  bool active = false;
  ReplayFile file;  // budget, checkpoint, trace, actions and the file kind
  uint32_t virtual_joystick_ids[2] = {0, 0};
  SDL_Gamepad* controllers[2] = {nullptr, nullptr};
  uint64_t trace_index = 0;  // VBlanks latched; the next trace entry
  uint64_t action_index = 0;
  uint64_t action_polls = 0;
  uint64_t action_vblanks = 0;
  uint8_t lifecycle_stage = 0;  // 0..4
  uint64_t lifecycle_neutral_polls = 0;
  uint64_t completed_cycles = 0;
  Snapshot change_reference;
  bool change_armed = false;
  bool checkpoint_seen = false;
  uint64_t checkpoint_seen_vblank = 0;
  Snapshot checkpoint_snapshot;
  uint32_t stop_reason = 0;
  uint8_t latch_failure = 0;
  bool baseline_armed = false;
  NativeRenderBaselineRequest baseline_config{};
  bool cold_enabled = false, family_requested = false, family_enabled = false;
  ObservationRecord observed;
};

ReplayState& replay_state();

// Any of the eight scene fields differs.
bool scene_differs(const Snapshot& a, const Snapshot& b);

// The action engine's and the lifecycle's share of the notes.
void replay_on_snapshot(const Snapshot& snapshot);
void replay_on_new_receipt(const SioReceipt& receipt);

}  // namespace input_replay
