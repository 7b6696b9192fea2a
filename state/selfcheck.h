// The determinism self-check as the host's audio and frame code see it. It
// is never armed in this program, so it never re-simulates a window.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 while the self-check re-simulates (sound is then discarded); 0 here.
PSX_API int psx_selfcheck_resim_active(void);
// While the self-check mashes buttons: stores its active-low pad word and
// returns 1; never here.
PSX_API int psx_selfcheck_mash_override(uint16_t* word);
// Records a port's pad for the self-check's frame while it captures.
PSX_API void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                                    int analog);
