/* Fixed-point sine and cosine: 256 steps a turn, results scaled by 4096. */
#pragma once

#include <stdint.h>

static inline int isin(int a) {
  /* Index 64 is the peak, reached by the mirrored quarters at a = 64 and a = 192, hence 65
     entries. */
  static const int16_t quarter[65] = {
      0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
      1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
      3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
      3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};
  /* Wraps negative angles too: -56 becomes 200, which gives -quarter[56] = -4017. */
  a &= 255;
  if (a < 64) return quarter[a];
  if (a < 128) return quarter[128 - a];
  if (a < 192) return -quarter[a - 128];
  return -quarter[256 - a];
}

/* The sum may pass 255, since isin wraps it. */
static inline int icos(int a) { return isin(a + 64); }
