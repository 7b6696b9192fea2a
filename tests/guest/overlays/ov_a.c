/* Test overlay A, loaded at 0x80100000. */
#include "overlay_api.h"

/* For 10 this gives 31 where overlay B gives 52, so the result shows whose code ran. */
static int compute(int x) { return x * 3 + 1; }

static int sum(const int* values, int count) {
  int s = 0;
  for (int i = 0; i < count; ++i) s += values[i];
  return s;
}

static int call_back(int (*fn)(int), int x) { return fn(x) + 1; }

const OverlayApi overlay_a OVERLAY_HEADER = {compute, sum, call_back};
