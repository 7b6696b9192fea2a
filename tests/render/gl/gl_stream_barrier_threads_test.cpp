// The stream barrier called on the main thread while a services thread
// holds a captured frame and lets it go, and switches frame interpolation
// on and off, with the native GPU services' mutex in place. The barrier
// answers 6 while either is in force and 0 otherwise, and reads both under
// the mutex, so ThreadSanitizer finds no race.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>

#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/raster/gl_transfer.h"
#include "services_thread_fixture.h"

namespace {

// A frame in the history, as a capture leaves it (under the mutex).
void hold_a_frame() {
  SDL_LockMutex(g_nsv.mutex);
  g_glinterp.capture_count = 1;
  SDL_UnlockMutex(g_nsv.mutex);
}

using StreamBarrierThreads = ServicesThreadTest;

TEST_F(StreamBarrierThreads, AnswersWhileAServicesThreadSwitchesTheHoldAndTheBlend) {
  start_services(
      [](int i) {
        switch (i & 3) {
          case 0: hold_a_frame(); break;
          case 1: gl_interp_reset_capture(); break;
          case 2: gl_renderer_set_interpolation(1, 0, 120, 120, 60); break;
          default: gl_renderer_set_interpolation(0, 0, 120, 120, 60);
        }
      },
      [] {
        gl_renderer_set_interpolation(0, 0, 120, 120, 60);
        gl_interp_reset_capture();
      });
  // Until both answers came often enough, or for at most five seconds.
  int clear = 0, waiting = 0, other = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((clear < 20 || waiting < 20) && other == 0 && std::chrono::steady_clock::now() < end) {
    const int status = gl_stream_barrier();
    clear += status == 0;
    waiting += status == 6;
    other += status != 0 && status != 6;
  }
  stop_services();
  EXPECT_EQ(other, 0);
  EXPECT_GE(clear, 20);
  EXPECT_GE(waiting, 20);

  EXPECT_EQ(gl_stream_barrier(), 0) << "neither the blend nor a held frame";
  hold_a_frame();
  EXPECT_EQ(gl_stream_barrier(), 6) << "a held frame, the blend off";
  gl_interp_reset_capture();
  EXPECT_EQ(gl_stream_barrier(), 0);
}

}  // namespace
