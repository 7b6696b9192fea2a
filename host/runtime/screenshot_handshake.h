// The screenshot handshake between a thread that asks for a screenshot (the
// debug server's) and the code that presents: at most one request waits;
// the presenting code takes its path, writes the picture and reports, and
// the requester waits for the sequence number to move.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define HOST_SHOT_PATH_MAX 511

// 1 when queued (a later request replaces the path of one not yet taken);
// 0 for a null or empty path, a path longer than HOST_SHOT_PATH_MAX, in a
// headless run or on the Vulkan road.
PSX_API int32_t present_shot_request(const char* path);
// 1 with the pending path copied into buffer (cut to size - 1 characters).
PSX_API int32_t present_shot_take(char* buffer, int32_t size);
// Reports a finished attempt: ok first, then the sequence moves.
PSX_API void present_shot_done(int32_t ok);
PSX_API uint32_t present_shot_seq(void);
PSX_API int32_t present_shot_ok(void);
