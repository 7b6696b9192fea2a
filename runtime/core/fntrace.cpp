// Function trace with no trace rings: each dispatch only runs the game-start
// test, which starts the game at the first dispatch of its entry address.
#include "runtime/core/fntrace.h"

namespace {
struct FntraceState {
  uint32_t game_entry;  // physical; 0 = unknown
  int game_started;
};
FntraceState s_fntrace;
}  // namespace

void fntrace_record(PsxCpuContext*, uint32_t pc) {
  if (s_fntrace.game_started || !s_fntrace.game_entry) return;
  if ((pc & 0x1FFFFFFF) == s_fntrace.game_entry) s_fntrace.game_started = 1;
}

void fntrace_set_game_range(uint32_t entry, uint32_t) {
  s_fntrace.game_entry = entry & 0x1FFFFFFF;
  s_fntrace.game_started = 0;
}

int fntrace_is_game_started(void) { return s_fntrace.game_started; }
