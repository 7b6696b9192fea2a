// The replay's module state and its status line. Kept apart from the replay
// engine so the debug server's status line links without it.
#include "state/replay/replay_status.h"

#include <stdio.h>

#include "state/replay/replay_internal.h"

namespace input_replay {

ReplayState& replay_state() {
  static ReplayState state;
  return state;
}

int status_json(char* buffer, int size) {
  const ReplayState& r = replay_state();
  return snprintf(buffer, buffer && size > 0 ? size_t(size) : 0,
                  "{\"active\":%s,\"guest_vblank_callbacks\":%llu,\"vblank_latches\":%llu}",
                  r.active ? "true" : "false", (unsigned long long)r.observed.counters.guest_vblank_callbacks,
                  (unsigned long long)r.observed.counters.vblank_latches);
}

}  // namespace input_replay

int input_replay_status_json(char* buffer, int size) { return input_replay::status_json(buffer, size); }
