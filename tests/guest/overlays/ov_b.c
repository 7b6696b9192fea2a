/* Test overlay B, loaded at the same address as A with different code. */
#include "overlay_api.h"

static int compute(int x) { return x * 5 + 2; }

static int sum(const int* values, int count) {
  int s = 0;
  for (int i = 0; i < count; ++i) s += values[i] * values[i];
  return s;
}

static int call_back(int (*fn)(int), int x) { return fn(x) * 2; }

const OverlayApi overlay_b OVERLAY_HEADER = {compute, sum, call_back};
