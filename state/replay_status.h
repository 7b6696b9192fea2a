// The input replay's status line for the debug server.
#pragma once

#include "runtime/core/export.h"

// {"active":true|false,"guest_vblank_callbacks":%u,"vblank_latches":%u}
// into buffer (size bytes); the formatted length. The two counters have no
// producer in this system and stay 0.
PSX_API int input_replay_status_json(char* buffer, int size);
