// Render transactions begun on the main thread while a services thread
// switches frame interpolation on and off, with the native GPU services'
// mutex in place (the services themselves are not started: their worker
// would draw on a context of its own). Every begin either opens the
// transaction or refuses it as busy, and the flags are read and written
// under the mutex, so ThreadSanitizer finds no race. The software GL
// driver renders on the calling thread here, so that its own threads are
// none of the picture.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gl_test_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

constexpr uint64_t kA = 11, kB = 22, kSerial = 7;

TEST(TransactionThreads, BeginsWhileAServicesThreadSwitchesTheBlend) {
  setenv("LP_NUM_THREADS", "0", 1);
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error)) << error;
  g_nsv.mutex = SDL_CreateMutex();
  ASSERT_NE(g_nsv.mutex, nullptr);

  testing::internal::CaptureStdout();  // the blend's enabled lines
  std::atomic<bool> stop{false};
  std::thread services([&stop] {
    for (int i = 0; !stop; ++i) {
      gl_renderer_set_interpolation(i & 1, 0, 120, 120, 60);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    gl_renderer_set_interpolation(0, 0, 120, 120, 60);
  });
  // Until both answers came often enough, or for at most five seconds.
  int opened = 0, refused = 0, other = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((opened < 20 || refused < 20) && std::chrono::steady_clock::now() < end) {
    const int status = gl_transaction_begin(kA, kB, kSerial);
    if (status == 6) {
      ++refused;
      continue;
    }
    if (status != 0) {
      ++other;
      break;
    }
    ++opened;
    // The rollback's guard may find the blend on: the transaction stays
    // open until the blend is off again.
    int rolled = gl_rollback(kA, kB);
    while (rolled == 6) rolled = gl_rollback(kA, kB);
    if (rolled != 0) {
      ++other;
      break;
    }
  }
  stop = true;
  services.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(other, 0);
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
  int32_t active = -1;
  gl_renderer_interpolation_diag(&active, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 0) << "the blend off";
  EXPECT_EQ(gl_rollback(kA, kB), 0);

  SDL_DestroyMutex(g_nsv.mutex);
  g_nsv.mutex = nullptr;
  gl_test::stop();
}

}  // namespace
