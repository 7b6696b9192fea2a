// Present state and the table's present operations (see gl_present.h).
#include "render/gl/gl_present.h"

GlPresentState g_glpresent = {-1, 0, 0};

void gl_renderer_set_ws_ablate(int level) { g_glpresent.ws_ablate = level < 0 ? 0 : level > 3 ? 3 : level; }

int gl_present_vram(int, int, int, int, int, int) { return 0; }
int gl_present_cpu_frame(const uint32_t*, int, int, int, int, int) { return 0; }
int gl_present_native_cpu_frame(const uint32_t*, int, int, int, int, int) { return 0; }
