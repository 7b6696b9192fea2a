// Countdown loops in generated code: ADDIU r, r, -1 at the loop's head,
// BNE r, $0 back to it, a NOP in the delay slot. Such a loop touches
// nothing but r and the clock, so once one pass has run with every fetch a
// hit and no load outstanding, each further pass costs the same three
// cycles and ends in the same quiet interrupt check, until the register
// reaches zero, a device is due or the check stops being quiet. The
// translator makes the loop's back edge through psx_gen_exit_countdown
// (generated_state.h), which hands such passes here to be made at once.
//
// Guest thread only. Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PSX_COUNTDOWN_PASS_CYCLES 3u
#define PSX_COUNTDOWN_PASS_WORDS 3u

// After a quiet exit to the loop at head (nothing batched): makes the
// passes whose exits would all be quiet checks before the next device
// service and the host's next question, leaving at least one pass to run
// (the one that ends the loop, or the one that meets the event): register
// reg lowered by their number, the clock advanced by their cycles and their
// quiet checks counted. Returns the passes made (0 when the loop's words are
// not all cached or the check would not be quiet).
PSX_API uint32_t psx_countdown_skip(PsxCpuContext* ctx, uint32_t head, uint32_t reg);
