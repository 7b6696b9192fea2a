/* Every kind of widescreen site on a row of inputs: wk_site (wskinds.S)
   runs case c on each input, and the results go to wk_results, which the
   host test compares between the program compiled and interpreted, with
   widescreen off and on. The load cases read the input from a word, the
   backdrop store stores it as a halfword and reads it back. Prints
   "PASS wskinds". */
#include <stdint.h>

#include "check.h"
#include "wk_layout.h"

uint32_t wk_site(uint32_t c, uint32_t a, uint32_t b);

uint32_t wk_results[WK_CASES][WK_INPUTS];

static const int32_t s_inputs[WK_INPUTS] = WK_INPUT_VALUES;
static volatile uint32_t s_word;
static volatile int16_t s_half;

static uint32_t run(uint32_t c, int32_t x) {
  switch (c) {
    case WKC_PLANE_NX: case WKC_XCLIP_LOAD: case WKC_FRUSTUM_PLANE_X: case WKC_XCLIP_BOUND:
      s_word = (uint32_t)x;
      return wk_site(c, (uint32_t)&s_word, 0);
    case WKC_BACKDROP_SH: return wk_site(c, (uint32_t)&s_half, (uint32_t)x);
    case WKC_KEEP_0: return wk_site(c, (uint32_t)x, WK_KEEP_BOUND);
    default: return wk_site(c, (uint32_t)x, 0);
  }
}

int main(void) {
  check_begin("wskinds");
  for (uint32_t c = 0; c < WK_CASES; ++c)
    for (int i = 0; i < WK_INPUTS; ++i) wk_results[c][i] = run(c, s_inputs[i]);
  return check_done();
}
