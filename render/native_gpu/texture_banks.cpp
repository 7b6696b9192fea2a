// No bank storage exists, so no HD texture bank can be held or selected.
#include "render/native_gpu/texture_banks.h"

int gl_renderer_texture_banks_supported(void) { return 0; }
int gl_renderer_select_texture_bank(int) { return 0; }
