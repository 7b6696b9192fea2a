// Picture comparison of the OpenGL tests (see gl_compare.h).
#include "gl_compare.h"

#include <stdio.h>

namespace gl_test {

namespace {

// a and b agree within the tolerance where both drew.
bool agree(uint16_t a, uint16_t b, const Tolerance& t) {
  // With texel_mask set, a mask bit present only in b is copied into a before the comparison. The
  // reverse, a bit present only in a, still fails below, so callers must pass the software word
  // first.
  if (t.texel_mask && (b & 0x8000)) a |= 0x8000;
  if ((a & 0x8000) != (b & 0x8000)) return false;
  for (int shift = 0; shift < 15; shift += 5) {
    const int d = int((a >> shift) & 31) - int((b >> shift) & 31);
    if (d < -t.steps || d > t.steps) return false;
  }
  return true;
}

}  // namespace

Diff compare(const uint16_t* sw, const uint16_t* gl, int w, int h, const Tolerance& t) {
  Diff d;
  d.mask.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const uint16_t a = sw[i], b = gl[i];
      // Equal words leave the mask at 0 and enter no count, so total is always within + outline +
      // bad.
      if (a == b) continue;
      ++d.total;
      d.mask[i] = 1;
      if (agree(a, b, t)) {
        ++d.within;
        continue;
      }
      bool outline = false;
      // k walks the 3 x 3 neighbourhood row by row: 0 is (x-1, y-1), 4 the pixel itself, 8 (x+1,
      // y+1).
      for (int k = 0; k < 9 && t.outlines && !outline; ++k) {
        const int nx = x + k % 3 - 1, ny = y + k / 3 - 1;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || k == 4) continue;
        const size_t j = size_t(ny) * w + nx;
        outline = agree(sw[j], b, t) || agree(a, gl[j], t);
      }
      if (outline) {
        ++d.outline;
      } else if (++d.bad <= 8) {
        // bad counts every failure, but only the first eight are spelled out.
        char e[64];
        snprintf(e, sizeof e, " (%d,%d) %04X/%04X", x, y, a, b);
        d.examples += e;
      }
    }
  return d;
}

std::string summary(const Diff& d) {
  char s[128];
  snprintf(s, sizeof s, "%d differing (%d within tolerance, %d on outlines, %d out)", d.total, d.within, d.outline,
           d.bad);
  return s;
}

}  // namespace gl_test
