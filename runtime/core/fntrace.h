// Function trace: game-start detection as the memory bus asks for it.
#pragma once

#include "runtime/core/export.h"

// 1 once the game's own code has been dispatched.
PSX_API int fntrace_is_game_started(void);
