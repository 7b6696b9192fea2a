// The freeze dump: a second JSON file beside the last-run report, with the
// debug server's trace rings, written once per process by the first fatal
// stop or crash signal ("psx_freeze_dump_<label>_<epoch seconds>_<n>.json"
// in the working directory); and the policy that decides when a detected
// wedge deserves a dump (offered to callers; the runtime itself dumps only
// on fatal stops).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Wedge kinds.
#define FREEZE_WEDGE_HARD_FREEZE 1
#define FREEZE_WEDGE_REENTRY_STORM 2
#define FREEZE_WEDGE_SLOW_FRAMES 3
#define FREEZE_WEDGE_FATAL 4
#define FREEZE_WEDGE_SPIN_FREEZE 5

typedef struct FreezeDumpPolicy {
  uint32_t dumps_written;
  uint32_t dump_failures;
  uint32_t dumps_suppressed;
  uint32_t quiet_checks;
  uint32_t current_kind;
  uint32_t pending_kind;
  uint32_t hard_freeze_failures;
  uint32_t other_failures;
  uint32_t other_kinds_done;
  uint32_t hard_freeze_done;
  uint32_t active;
} FreezeDumpPolicy;

// The process label of dump names (first 31 characters; null or empty
// keeps "psx-runtime"). Nothing is started.
PSX_API void freeze_heartbeat_start(const char* label);
// Emulation paused by request (a paused run is not a freeze); returns paused.
PSX_API int freeze_heartbeat_set_paused(int paused);
PSX_API int freeze_heartbeat_paused(void);
// Writes the freeze dump, once per process and never twice at once. Safe
// inside a crash handler.
PSX_API void freeze_heartbeat_fatal_dump(const char* reason);
// "psx_freeze_dump_<label>_<epoch>_<counter>.json" into buffer: 1, or 0 for
// a null buffer or label, no capacity or a name that does not fit.
PSX_API int freeze_dump_format_path(char* buffer, size_t capacity, const char* label, long long epoch,
                                    unsigned counter);
// "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze", "unknown".
PSX_API const char* freeze_dump_wedge_kind_name(uint32_t kind);
// One observation (kind 0: a healthy check): 1 when a dump should be
// written now.
PSX_API int freeze_dump_policy_observe(FreezeDumpPolicy* policy, uint32_t kind, int suppress);
PSX_API void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);
