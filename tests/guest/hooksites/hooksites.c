/* The route sites of generated code: with the host answering "drawn
   natively" at every site, the leaving routine's body never runs and its
   callers carry on, while the asking and observed routines run each time. */
#include "check.h"

void hs_skipped(void);
void hs_asked(void);
void hs_observed(void);
extern volatile uint32_t hs_skipped_runs, hs_asked_runs, hs_observed_runs;

/* Called through pointers so that each call goes through the dispatcher. */
void (*volatile g_routines[3])(void) = {hs_skipped, hs_asked, hs_observed};

int main(void) {
  check_begin("hooksites");
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 3; ++r) g_routines[r]();
  CHECK_EQ("skipped runs", hs_skipped_runs, 0);
  CHECK_EQ("asked runs", hs_asked_runs, 3);
  CHECK_EQ("observed runs", hs_observed_runs, 3);
  return check_done();
}
