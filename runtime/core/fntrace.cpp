// Function trace. Without a game range the game never counts as started.
#include "runtime/core/fntrace.h"

namespace {
struct FntraceState {
  int game_started;
};
FntraceState s_fntrace;
}  // namespace

int fntrace_is_game_started(void) { return s_fntrace.game_started; }
