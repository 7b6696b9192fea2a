// The motion worker pools without GL: row bands by core and row count, a
// band whose thread fails, the phase pool by core count, and the pool
// stopping with the native GPU worker and not coming back.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "motion_scene.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_services.h"

using namespace motion_scene;

namespace {

std::vector<uint32_t> rows_picture(const NativeRecipe* r, uint16_t rows) {
  uint32_t* p = nullptr;
  if (!native_rows_render(r, nullptr, nullptr, 0, false, nullptr, 0, rows, &p)) return {};
  std::vector<uint32_t> out(p, p + size_t(r->width) * rows);
  free(p);
  return out;
}

class MotionPools : public commit_test::CommitTest {
 protected:
  void TearDown() override {
    native_reference_pool_set_cores(0);
    native_pools_fail_threads(0);
    CommitTest::TearDown();
  }
};

const std::vector<Sprite> kSprites = {{1, 4, 0, 31, 0, 0}, {2, 40, 1, 0, 31, 0}, {3, 20, 30, 0, 0, 31}};

TEST_F(MotionPools, BandsByCoresAndRows) {
  Scene s(kSprites, commit_test::kCycle);
  struct Case {
    int cores;
    uint16_t rows;
    uint32_t bands;
  };
  const Case cases[] = {{6, 100, 2}, {16, 3, 2}, {12, 4, 4}, {11, 48, 2}, {5, 48, 1}, {16, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cores << " cores, " << c.rows << " rows");
    EXPECT_EQ(native_rows_band_count(c.rows, c.cores), c.bands);
  }
  // Three rows on 16 cores: row 0 and rows 1..2, the same picture as one band.
  native_reference_pool_set_cores(1);
  const std::vector<uint32_t> one = rows_picture(s.recipe, 3);
  native_reference_pool_set_cores(16);
  const std::vector<uint32_t> two = rows_picture(s.recipe, 3);
  EXPECT_EQ(native_rows_last_bands(), 2u);
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(one == two);
  // A band whose thread cannot start is drawn on the calling thread.
  native_reference_pool_set_cores(12);
  const std::vector<uint32_t> whole = rows_picture(s.recipe, kH);
  native_pools_fail_threads(2);
  EXPECT_TRUE(rows_picture(s.recipe, kH) == whole);
  native_reference_pool_set_cores(1);
  EXPECT_TRUE(rows_picture(s.recipe, kH) == whole);
}

// A draw the renderer refuses (an out-of-range classification) fails the
// whole picture wherever its rows are, with one band or four: the band that
// holds its rows refuses it, and a draw in no band's rows is refused by all.
TEST_F(MotionPools, ARefusedDrawFailsThePictureWhereverItsRowsAre) {
  struct Case {
    const char* name;
    int32_t y;  // the refused sprite's top row
  };
  const Case cases[] = {{"first band", 2}, {"last band", 40}, {"below the target", 60}};
  for (int cores : {1, 12})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << cores << " cores, " << c.name);
      std::vector<Sprite> sprites = kSprites;
      sprites.push_back({4, 8, c.y, 31, 31, 0});
      Scene s(sprites, commit_test::kCycle);
      native_reference_pool_set_cores(cores);
      ASSERT_FALSE(rows_picture(s.recipe, kH).empty());
      s.recipe->draws[3].semantic.classification = 3;
      EXPECT_TRUE(rows_picture(s.recipe, kH).empty());
    }
}

// The pool is tried once per process, so its cases run in order in one test.
TEST_F(MotionPools, PhasePoolLifetime) {
  Scene s(kSprites, commit_test::kCycle);
  std::vector<NativeProjectedDraw> out(3 * s.recipe->draw_count);
  NativePhaseJob jobs[3]{};
  for (uint32_t b = 0; b < 3; ++b) {
    jobs[b].recipe = s.recipe;
    jobs[b].projected = &out[b * s.recipe->draw_count];
    jobs[b].phase = b, jobs[b].phases = 4;
  }
  // Six cores: no pool, the jobs run on the calling thread.
  native_reference_pool_set_cores(6);
  EXPECT_EQ(native_phase_pool_run(jobs, 3, 0), 0);
  EXPECT_FALSE(native_phase_pool_running());
  for (const NativePhaseJob& j : jobs) EXPECT_EQ(j.done, 1u);
  native_phase_pool_forget();

  // Sixteen cores: four "native-phase" threads take them.
  native_reference_pool_set_cores(16);
  ASSERT_EQ(native_phase_pool_run(jobs, 3, 0), 1);
  EXPECT_TRUE(native_phase_pool_running());
  native_phase_pool_wait();
  for (const NativePhaseJob& j : jobs) EXPECT_EQ(j.done, 1u);
  ASSERT_EQ(native_phase_pool_run(jobs, 3, 0), 1);
  native_phase_pool_wait_job(&jobs[2]);
  native_phase_pool_wait();

  // Stopping the worker joins the threads; later jobs run on the caller.
  gl_renderer_native_stop_gpu_worker();
  EXPECT_FALSE(native_phase_pool_running());
  EXPECT_EQ(native_phase_pool_run(jobs, 3, 0), 0);
  EXPECT_FALSE(native_phase_pool_running());
  for (NativePhaseJob& j : jobs) native_phase_job_free(&j);
}

}  // namespace
