// Present state and the table's present operations (see gl_present.h).
#include "render/gl/gl_present.h"

GlPresentState g_glpresent = [] {
  GlPresentState p{};
  p.last_present_kind = -1;
  return p;
}();

int gl_present_vram(int, int, int, int, int, int) { return 0; }
int gl_present_cpu_frame(const uint32_t*, int, int, int, int, int) { return 0; }
int gl_present_native_cpu_frame(const uint32_t*, int, int, int, int, int) { return 0; }
