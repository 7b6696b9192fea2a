// The input replay's status line for the debug server.
#pragma once

#include "runtime/core/export.h"

// {"active":true|false,"guest_vblank_callbacks":N,"vblank_latches":N} into
// buffer (size bytes); the formatted length.
PSX_API int input_replay_status_json(char* buffer, int size);
