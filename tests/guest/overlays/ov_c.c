/* Test overlay C, loaded at 0x80120000: a recursive function, so calls and
   returns cross inside the overlay itself. */
#include "overlay_api.h"

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static int sum(const int* values, int count) { return count ? values[0] + sum(values + 1, count - 1) : 0; }

static int call_back(int (*fn)(int), int x) { return fn(fn(x)); }

const OverlayApi overlay_c OVERLAY_HEADER = {fib, sum, call_back};
