// The widescreen layer's aspect configuration. See ws_aspect.h.
#include "runtime/gpu/widescreen/ws_aspect.h"

namespace {

struct WsAspect {
  int32_t n = 4, m = 3, margin = 0, flag = 0, mode = 0;
  int32_t cull_extra = 0;
};
WsAspect g_ws_aspect;

}  // namespace

void gpu_ws_configure(int32_t n, int32_t m, int32_t margin, int32_t flag, int32_t mode) {
  if (n <= 0 || m <= 0) n = 4, m = 3;
  g_ws_aspect.n = n;
  g_ws_aspect.m = m;
  g_ws_aspect.margin = margin;
  g_ws_aspect.flag = flag;
  g_ws_aspect.mode = mode;
}

void gpu_ws_configure_native_cull(int32_t wide, int32_t n, int32_t m, int32_t base_w, int32_t base_h) {
  g_ws_aspect.cull_extra = 0;
  if (!wide || n <= 0 || m <= 0 || int64_t(n) * base_h <= int64_t(m) * base_w) return;
  int32_t width = (base_h * n + m / 2) / m;
  if ((width & 1) != (base_w & 1)) width -= 1;  // the base width's parity
  g_ws_aspect.cull_extra = (width - base_w) / 2;
}

void gpu_ws_configured(int32_t* n, int32_t* m, int32_t* margin, int32_t* flag, int32_t* mode) {
  if (n) *n = g_ws_aspect.n;
  if (m) *m = g_ws_aspect.m;
  if (margin) *margin = g_ws_aspect.margin;
  if (flag) *flag = g_ws_aspect.flag;
  if (mode) *mode = g_ws_aspect.mode;
}

int32_t gpu_ws_native_cull_extra(void) { return g_ws_aspect.cull_extra; }
int gpu_ws_present_native_43(void) { return 1; }
int ws_native_wide_active(void) { return 0; }
int32_t ws_nw_extra(void) { return 0; }
