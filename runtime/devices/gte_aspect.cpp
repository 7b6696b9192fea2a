// The GTE's stored widescreen ratio. See gte_aspect.h.
#include "runtime/devices/gte_aspect.h"

#include <numeric>

namespace {
int32_t g_ratio_num = 1, g_ratio_den = 1;
}

void gte_set_display_aspect(int32_t n, int32_t m) {
  if (n <= 0 || m <= 0) {
    g_ratio_num = g_ratio_den = 1;
    return;
  }
  // 16:9 gives 48 and 36, divided by 12 to store 4:3; 4:3 gives 12:12, stored as 1:1. The products
  // are 64-bit because they can exceed int32_t.
  int64_t a = 3 * int64_t(n), b = 4 * int64_t(m), g = std::gcd(a, b);
  g_ratio_num = int32_t(a / g);
  g_ratio_den = int32_t(b / g);
}

void gte_get_display_aspect(int32_t* num, int32_t* den) {
  if (num) *num = g_ratio_num;
  if (den) *den = g_ratio_den;
}
