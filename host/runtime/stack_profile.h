// The host's stack samples as the debug server and the last-run report read
// them: the current sample and a ring of 512 {frame, KiB}. Stack use is not
// measured, so every sample's size is 0.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// {"now":{"f":%u,"kb":%u},"max_kb":0,"stride":128,"count":%u,"samples":[...]}
// into buffer (bounded); the length.
PSX_API int32_t stack_profile_json(char* buffer, int32_t size);

// The host frame's sample: the current one every frame, and one into the
// ring every 128th frame.
void stack_profile_note_frame(uint64_t frame_count);
