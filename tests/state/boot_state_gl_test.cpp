// A refused load on the OpenGL renderer (a program of its own: it needs a
// context): the roll-back puts VRAM back as GL holds it, including what GL
// drew after the CPU copy was last brought up to date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl/gl_test_context.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

TEST(GlSavestate, RefusedLoadKeepsWhatGlDrew) {
  PsxCpuContext ctx;
  machine_init(ctx);
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error)) << error;
  Image image(save_raw(ctx));  // reads VRAM back from GL
  ASSERT_FALSE(image.sections.empty());
  put32(image.get(7)->payload, 140, 5);  // a GPU state its owner refuses
  gr_draw_flat_rect(10, 10, 4, 4, gl_test::rgb15(5, 10, 15));  // GL ahead of the CPU copy
  EXPECT_EQ(load(image.bytes(), ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "Invalid device data in state section 7");
  EXPECT_EQ(gr_vram_read(11, 11), gl_test::rgb15(5, 10, 15));
  gl_test::stop();
}
