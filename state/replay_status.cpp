// The replay status line (see replay_status.h).
#include "state/replay_status.h"

#include <stdio.h>

#include "state/input_replay.h"

// Formats the status line with both counters fixed at 0; a null buffer or non-positive size only
// yields the length.
int input_replay_status_json(char* buffer, int size) {
  return snprintf(buffer, buffer && size > 0 ? size_t(size) : 0,
                  "{\"active\":%s,\"guest_vblank_callbacks\":%u,\"vblank_latches\":%u}",
                  input_replay::active() ? "true" : "false", 0u, 0u);
}
