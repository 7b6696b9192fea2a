// The dispatch glue of a build without game code, for a test program that
// carries a game identity of its own: no address is game text, and no
// compiled function or overlay runs.
#include "runtime/core/game_compiled.h"
#include "runtime/core/overlay_static.h"

int psx_game_address_in_text(uint32_t) { return 0; }
int psx_dispatch_game_compiled(PsxCpuContext*, uint32_t) { return 0; }
int psx_overlay_dispatch(PsxCpuContext*, uint32_t) { return 0; }
int psx_overlay_static_image_known(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
