// The native GPU services on a real context (SDL's offscreen driver on
// llvmpipe): start-up and its rollback, the switches, the timing files, the
// slots and handles, and the worker's stages.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "native_services_fixture.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/services/native_lifecycle_seam.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/services/native_timing.h"
#include "support/temp_path.h"

namespace {

// SDL's log lines of the render category, counted while a test runs.
struct LogCapture {
  // The output function is one setting for the whole process, so one capture stands for all
  // threads, and SDL holds a raw pointer to this object until the destructor runs.
  LogCapture() { SDL_SetLogOutputFunction(&LogCapture::out, this); }
  // Puts back SDL's default output, not whatever was set before, so captures must not be nested.
  ~LogCapture() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }
  static void out(void* self, int category, SDL_LogPriority, const char* message) {
    if (category == SDL_LOG_CATEGORY_RENDER) static_cast<LogCapture*>(self)->lines.push_back(message);
  }
  std::vector<std::string> lines;
};

int count_windows() {
  int n = 0;
  // SDL hands over the array but keeps the windows, so only the array is freed.
  SDL_Window** all = SDL_GetWindows(&n);
  SDL_free(all);
  return n;
}

TEST_F(NativeServicesTest, StartsOnceAndStopsOnce) {
  const int windows = count_windows();
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(gl_renderer_native_worker_state(), 1);
  EXPECT_EQ(g_glr.scale, 1);  // the native path draws the scene itself
  EXPECT_TRUE(compile_.compile && compile_.status && compile_.release_compiled && compile_.release_endpoint);
  EXPECT_TRUE(present_.status && present_.present && present_.swap && present_.release && present_.tick);
  EXPECT_EQ(present_.generation, gl_renderer_native_services_generation());
  EXPECT_NE(present_.generation, 0u);
  EXPECT_EQ(count_windows(), windows + 1);  // "Native GPU"
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);

  // A second start while the first runs must be refused and write nothing: the tables begin
  // zeroed, so a null entry afterwards shows they were left alone, and the generation must not
  // move.
  GlNativeCompileServices again{};
  GlNativePresentServices again_present{};
  const uint64_t generation = gl_renderer_native_services_generation();
  EXPECT_EQ(gl_renderer_native_init_services(&again, &again_present), 0);
  EXPECT_EQ(again.compile, nullptr);
  EXPECT_EQ(gl_renderer_native_services_generation(), generation);
  EXPECT_EQ(gl_renderer_native_worker_state(), 1);

  gl_renderer_native_shutdown();
  EXPECT_EQ(gl_renderer_native_services_active(), 0);
  EXPECT_EQ(g_glr.native_services_active, 0);
  EXPECT_EQ(count_windows(), windows);
  // A repeated shutdown must do nothing, since the fixture's TearDown calls it once more after
  // every test.
  gl_renderer_native_shutdown();
  EXPECT_EQ(gl_renderer_native_services_active(), 0);
}

TEST_F(NativeServicesTest, RefusesForeignThreadsAndContextsSilently) {
  LogCapture log;
  // Begins at -1 so that a 0 can only come from the start that ran on the other thread.
  int there = -1;
  std::thread other([&] { there = start(); });
  other.join();
  EXPECT_EQ(there, 0);
  // Detaches the context on the right thread, so the missing context is the only ground for
  // refusal; it is made current again before the null argument is tried for the same reason.
  SDL_GL_MakeCurrent(g_glctx.window, nullptr);
  EXPECT_EQ(start(), 0);
  SDL_GL_MakeCurrent(g_glctx.window, g_glctx.context);
  EXPECT_EQ(gl_renderer_native_init_services(nullptr, &present_), 0);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(g_glr.native_services_active, 0);
  // Shutdown from another thread stops only the reference pool.
  ASSERT_EQ(start(), 1);
  std::thread stopper([] { gl_renderer_native_shutdown(); });
  stopper.join();
  EXPECT_EQ(gl_renderer_native_services_active(), 1);
  EXPECT_EQ(gl_renderer_native_worker_state(), 1);
}

TEST_F(NativeServicesTest, EachFailedResourceRollsBackWithOneLine) {
  const NativeLifecycleFailure failures[] = {kNativeFailMutex,   kNativeFailWindow,  kNativeFailWorkerContext,
                                             kNativeFailPresentingContext, kNativeFailProgram, kNativeFailThread};
  const int windows = count_windows();
  for (NativeLifecycleFailure f : failures) {
    SCOPED_TRACE(int(f));
    // Made anew in each round, so the count of one line below belongs to this failure alone.
    LogCapture log;
    native_lifecycle_force_failure(f);
    EXPECT_EQ(start(), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test;
    // the reason that follows is not checked.
    EXPECT_EQ(log.lines[0].rfind("Native GL service initialization failed: ", 0), 0u);
    EXPECT_EQ(g_glr.native_services_active, 0);
    EXPECT_EQ(gl_renderer_native_services_active(), 0);
    EXPECT_EQ(g_glr.scale, 1);
    EXPECT_EQ(count_windows(), windows);
    // Start-up works with contexts of its own, so the caller's context and window must be current
    // again even after a failure part way through.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), g_glctx.window);
    gl_renderer_native_set_worker_notify(nullptr, nullptr);  // no mutex left: nothing happens
  }
  native_lifecycle_force_failure(kNativeFailNone);
  EXPECT_EQ(start(), 1);  // nothing was left behind that blocks a start
}

SDL_ThreadID s_owner = 0;
std::atomic<int> s_worker_draws{0};
decltype(g_gl.DrawArrays) s_real_draw;
// Stands in for the loader's DrawArrays pointer. A plain function pointer carries no state, hence
// the statics above; the counter is atomic because the worker adds to it while the owner thread
// reads it. Draws on the owner thread are passed on but not counted.
void APIENTRY counting_draw(GLenum mode, GLint first, GLsizei count) {
  if (SDL_GetCurrentThreadID() != s_owner) ++s_worker_draws;
  s_real_draw(mode, first, count);
}

// The driver as the worker thread sees it: a GL error once the self-test
// has drawn, so the program build before it passes.
decltype(g_gl.GetError) s_real_get_error;
// Reading this error does not clear it: after the first worker draw, every query on the worker
// thread reports it again, while the owner thread still gets the driver's real answer.
GLenum APIENTRY worker_error(void) {
  const bool drawn = SDL_GetCurrentThreadID() != s_owner && s_worker_draws.load() > 0;
  return drawn ? GLenum(GL_INVALID_OPERATION) : s_real_get_error();
}

TEST_F(NativeServicesTest, SelfTestDrawsEveryTriangleQuadAndImage) {
  // Set before the start, because the hook tells the worker's draws from the owner's by comparing
  // with this id.
  s_owner = SDL_GetCurrentThreadID();
  s_worker_draws = 0;
  s_real_draw = g_gl.DrawArrays;
  g_gl.DrawArrays = counting_draw;
  EXPECT_EQ(start(), 1);
  g_gl.DrawArrays = s_real_draw;
  EXPECT_EQ(s_worker_draws.load(), 48 + 2) << "48 triangles, the quad and the image";
}

TEST_F(NativeServicesTest, SelfTestErrorFailsTheStartWithOneLine) {
  LogCapture log;
  s_owner = SDL_GetCurrentThreadID();
  s_worker_draws = 0;
  s_real_draw = g_gl.DrawArrays;
  s_real_get_error = g_gl.GetError;
  g_gl.DrawArrays = counting_draw;
  g_gl.GetError = worker_error;
  EXPECT_EQ(start(), 0);
  // Both hooks come out before the assertions, since a failed ASSERT leaves the test at once. The
  // second start below needs this too: the draw count is still above zero, so the hooked query
  // would fail it from its first call.
  g_gl.GetError = s_real_get_error;
  g_gl.DrawArrays = s_real_draw;
  EXPECT_GT(s_worker_draws.load(), 0) << "the error came from the self-test's draws";
  ASSERT_EQ(log.lines.size(), 1u) << "the self-test logs nothing of its own";
  EXPECT_EQ(log.lines[0].rfind("Native GL service initialization failed: ", 0), 0u);
  EXPECT_EQ(gl_renderer_native_services_active(), 0);
  EXPECT_EQ(start(), 1) << "the failed worker left nothing behind";
  EXPECT_EQ(gl_renderer_native_worker_state(), 1);
}

TEST_F(NativeServicesTest, GenerationSkipsZero) {
  // The next generation after the largest value wraps to 0, which must be passed over, so the
  // start reports 1.
  native_lifecycle_set_generation(UINT64_MAX);
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(present_.generation, 1u);
}

TEST_F(NativeServicesTest, SwitchesReadAtStart) {
  struct Case {
    const char *recipe, *record, *depth, *frame;
    int recipe_on, record_on, depth_on;
    uint64_t geometry_frame;
  };
  const Case cases[] = {
      {"1", "0", nullptr, "1234", 1, 1, 1, 1234},  // recipe audit forces the other two
      {"0", "1", "1", nullptr, 0, 1, 1, 0},
      {"11", "yes", " 1", "x", 0, 0, 0, 0},  // exactly "1" only
  };
  // A null value removes the variable, so the table can tell an unset switch from one set to "0".
  auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipe);
    put("PSX_NATIVE_RECIPE_AUDIT", c.recipe);
    put("PSX_NATIVE_RECORD_AUDIT", c.record);
    put("PSX_NATIVE_DEPTH_STATS", c.depth);
    put("PSX_NATIVE_GEOMETRY_FRAME", c.frame);
    ASSERT_EQ(start(), 1);
    // A reference, not a copy, so the check after the shutdown sees the live value go back to 0,
    // as from 1234 in the first case.
    const NativeServicesSwitches& w = g_nsv.switches;
    EXPECT_EQ(w.recipe_audit, c.recipe_on);
    EXPECT_EQ(w.record_audit, c.record_on);
    EXPECT_EQ(w.depth_stats, c.depth_on);
    EXPECT_EQ(w.geometry_frame, c.geometry_frame);
    // Needed in each round, as a start is refused while the services run and the next case's
    // variables would not be read.
    gl_renderer_native_shutdown();
    EXPECT_EQ(w.geometry_frame, 0u);
  }
  for (const char* n : {"PSX_NATIVE_RECIPE_AUDIT", "PSX_NATIVE_RECORD_AUDIT", "PSX_NATIVE_DEPTH_STATS",
                        "PSX_NATIVE_GEOMETRY_FRAME"})
    unsetenv(n);
}

// ---- Timing files ---------------------------------------------------------

std::vector<std::string> read_lines(const std::string& path) {
  // A file that cannot be opened gives an empty list, so a missing file shows up as a wrong line
  // count.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Steps past one comma per column: for "a,b,c" and index 1, at becomes 2 and the next comma is at
// 3, giving "b". In the last column find returns npos and substr stops at the end of the line. The
// index must name an existing column, because a failed find plus 1 wraps to 0 and starts the line
// again.
std::string field(const std::string& line, int index) {
  size_t at = 0;
  for (int i = 0; i < index; ++i) at = line.find(',', at) + 1;
  return line.substr(at, line.find(',', at) - at);
}

TEST(NativeTiming, LastRecordsWithOffsetStampsAndPhaseLines) {
  std::string folder = test_support::temp_path("native_timing_XXXXXX");
  // mkdtemp writes the folder's final name over the X's in place, so it needs the string's own
  // writable buffer.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string timing = std::string(folder) + "/timing.csv", phase = std::string(folder) + "/phase.csv";
  // The records outlive a single test, so earlier ones are dropped here and this test's own at the
  // end.
  native_timing_reset();
  for (uint64_t n = 0; n < 10000; ++n) {
    NativeTimingRecord r{};
    r.epoch = n;
    r.begin_ns = n % 2 ? 1000 + n : 0;  // every other stamp is absent
    r.compile_cpu_ns = 7;                // a duration, written as stored
    native_timing_append(r);
  }
  native_phase_append(NativePhaseRecord{1, 2, 3, 4, 5, 6, 7, 8});
  setenv("PSX_NATIVE_TIMING_OUT", timing.c_str(), 1);
  setenv("PSX_NATIVE_PHASE_OUT", phase.c_str(), 1);
  native_timing_write_files(500);
  const std::vector<std::string> lines = read_lines(timing);
  // Of the 10000 records the last 8192 are kept, plus the header line. The oldest one kept is
  // therefore 10000 - 8192 = 1808.
  ASSERT_EQ(lines.size(), 8193u);
  EXPECT_EQ(lines[0].rfind("epoch,sequence,vblank,gpu,", 0), 0u);
  EXPECT_EQ(field(lines[1], 0), "1808");
  EXPECT_EQ(field(lines[1], 10), "0");  // record 1,808: no stamp
  // Record 1809 is odd and has a stamp: 1000 + 1809 = 2809, written as 3309 with the offset of
  // 500. An absent stamp stays 0 instead of turning into 500.
  EXPECT_EQ(field(lines[2], 10), std::to_string(1000 + 1809 + 500));
  EXPECT_EQ(field(lines[2], 11), "7");
  EXPECT_EQ(field(lines[8192], 0), "9999");
  EXPECT_EQ(read_lines(phase),
            (std::vector<std::string>{"epoch,sequence,vblank,phase,producer,draws,moved_draws,moved_vertices",
                                      "1,2,3,4,5,6,7,8"}));
  // An empty timing path writes neither file.
  unlink(timing.c_str()), unlink(phase.c_str());
  // The phase path is still set here, and both files were removed just before, so finding either
  // one afterwards would mean this call wrote it.
  setenv("PSX_NATIVE_TIMING_OUT", "", 1);
  native_timing_write_files(0);
  EXPECT_NE(access(timing.c_str(), F_OK), 0);
  EXPECT_NE(access(phase.c_str(), F_OK), 0);
  unsetenv("PSX_NATIVE_TIMING_OUT");
  unsetenv("PSX_NATIVE_PHASE_OUT");
  // rmdir removes only an empty folder, which holds here because both files are gone.
  rmdir(folder.c_str());
  native_timing_reset();
}

}  // namespace
