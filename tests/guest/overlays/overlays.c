/* Loads code overlays at run time and calls into them: two images that share
   one load address (the code in RAM decides which translation runs), a third
   elsewhere with recursion inside it, and calls from an overlay back into
   the program. */
#include "bios.h"
#include "check.h"
#include "overlay_api.h"

extern const char ov_a_image[], ov_a_image_end[];
extern const char ov_b_image[], ov_b_image_end[];
extern const char ov_c_image[], ov_c_image_end[];

#define SHARED_AT 0x80100000u
#define C_AT 0x80120000u

static const OverlayApi* load(const char* begin, const char* end, uint32_t at) {
  char* dst = (char*)at;
  for (const char* p = begin; p < end; ++p) *dst++ = *p;
  bios_flush_cache();
  return (const OverlayApi*)at;
}

static int twice(int x) { return 2 * x; }

int main(void) {
  check_begin("overlays");
  static const int values[] = {1, 2, 3, 4};
  const OverlayApi* a = load(ov_a_image, ov_a_image_end, SHARED_AT);
  CHECK_EQ("a compute", a->compute(10), 31);
  CHECK_EQ("a sum", a->sum(values, 4), 10);
  CHECK_EQ("a calls back", a->call_back(twice, 7), 15);

  const OverlayApi* b = load(ov_b_image, ov_b_image_end, SHARED_AT);
  CHECK_EQ("b compute", b->compute(10), 52);
  CHECK_EQ("b sum", b->sum(values, 4), 30);
  CHECK_EQ("b calls back", b->call_back(twice, 7), 28);

  const OverlayApi* c = load(ov_c_image, ov_c_image_end, C_AT);
  CHECK_EQ("c recursion", c->compute(15), 610);
  CHECK_EQ("c recursive sum", c->sum(values, 4), 10);
  CHECK_EQ("c calls back twice", c->call_back(twice, 3), 12);

  a = load(ov_a_image, ov_a_image_end, SHARED_AT);
  CHECK_EQ("a again", a->compute(1), 4);
  return check_done();
}
