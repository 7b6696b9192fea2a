// The motion worker pools without GL: row bands by core and row count, a
// band whose thread fails, the phase pool by core count, the pool
// stopping with the native GPU worker and not coming back, and GPU phases
// recorded on the pool while the compile thread takes them in order; the
// phase ring appended to by many threads at once.
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_thread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "motion_scene.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_timing.h"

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

// GPU phases with the pool running: every job records its phase's GPU work
// on a "native-phase" thread, and the compile thread takes phase 0 while
// phase 2's job is still recording (that job waits for phase 0's hand-over;
// a compile thread that waited for every job first would let it time out).
struct Recorded {
  SDL_Mutex* lock;
  SDL_Semaphore* phase0_taken;
  SDL_ThreadID compile_thread;
  std::vector<SDL_ThreadID> mode1_threads;
  bool timed_out;
} g_rec;

void observe(const NativePhaseJob* job, uint32_t mode) {
  if (mode != 1) return;
  if (job->phase == 2 && !SDL_WaitSemaphoreTimeout(g_rec.phase0_taken, 5000)) g_rec.timed_out = true;
  SDL_LockMutex(g_rec.lock);
  g_rec.mode1_threads.push_back(SDL_GetCurrentThreadID());
  SDL_UnlockMutex(g_rec.lock);
}

void phase_taken(uint32_t k) {
  if (k == 0) SDL_SignalSemaphore(g_rec.phase0_taken);
}

TEST_F(MotionPools, GpuPhasesRecordOnThePoolWhileTheCompileThreadTakesThem) {
  native_motion_reset();
  native_phase_pool_forget();
  native_reference_pool_set_cores(16);
  g_rec = Recorded{SDL_CreateMutex(), SDL_CreateSemaphore(0), SDL_GetCurrentThreadID(), {}, false};
  native_phase_set_job_observer(observe);
  native_motion_set_phase_hook(phase_taken);
  std::vector<Sprite> after = kSprites;
  for (Sprite& p : after) p.x += 8, p.y += 4;
  Scene before(kSprites, commit_test::kCycle), now(after, commit_test::kCycle + 4 * kPeriodCycles);
  before.run();
  before.adopt();
  auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  item->scale = 1, item->gpu_phases = 1;
  now.history->work_item = item;
  now.run();
  native_motion_set_phase_hook(nullptr);
  native_phase_set_job_observer(nullptr);
  EXPECT_TRUE(native_phase_pool_running());
  EXPECT_EQ(now.copy->temporal_status, 6u);
  EXPECT_EQ(now.result.phases, 3u);
  EXPECT_EQ(item->phase_entries, 3u);
  EXPECT_EQ(now.copy->motion_draws, 9u);  // three sprites in three phases
  EXPECT_FALSE(g_rec.timed_out) << "phase 0 was taken only after phase 2's job";
  ASSERT_EQ(g_rec.mode1_threads.size(), 3u);
  for (SDL_ThreadID t : g_rec.mode1_threads) EXPECT_NE(t, g_rec.compile_thread);
  now.history->work_item = nullptr;
  native_work_item_free(item);
  native_phase_pool_shutdown();
  native_phase_pool_forget();
  SDL_DestroySemaphore(g_rec.phase0_taken);
  SDL_DestroyMutex(g_rec.lock);
  native_motion_reset();
}

// The phase jobs publish their records from the pool's threads at once:
// the phase ring keeps every record however many threads append together.
TEST(PhaseRing, RecordsAppendedByManyThreadsAtOnceAreAllKept) {
  constexpr uint32_t kThreads = 8, kEach = 4000;
  native_timing_reset();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&go, t] {
      while (!go.load()) std::this_thread::yield();
      for (uint32_t i = 0; i < kEach; ++i) native_phase_append(NativePhaseRecord{1, 2, 3, 1, t, i, 0, 0});
    });
  go = true;
  for (std::thread& th : threads) th.join();

  std::vector<std::string> lines = phase_file_records();
  // Each thread's records, counted while they keep that thread's order.
  std::vector<uint32_t> in_order(kThreads, 0);
  for (const std::string& line : lines) {
    unsigned producer = 0, draws = 0;
    ASSERT_EQ(sscanf(line.c_str(), "1,2,3,1,%u,%u,0,0", &producer, &draws), 2) << line;
    ASSERT_LT(producer, kThreads) << line;
    if (draws == in_order[producer]) ++in_order[producer];
  }
  EXPECT_EQ(lines.size(), size_t(kThreads) * kEach);
  EXPECT_EQ(in_order, std::vector<uint32_t>(kThreads, kEach));
}


}  // namespace
