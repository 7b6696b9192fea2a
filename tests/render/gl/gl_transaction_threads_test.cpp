// Render transactions begun on the main thread while a services thread
// switches frame interpolation on and off, with the native GPU services'
// mutex in place. Every begin either opens the transaction or refuses it
// as busy, and the flags are read and written under the mutex, so
// ThreadSanitizer finds no race.
#include <gtest/gtest.h>

#include <chrono>

#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/transactions/gl_transaction.h"
#include "services_thread_fixture.h"

namespace {

constexpr uint64_t kA = 11, kB = 22, kSerial = 7;

using TransactionThreads = ServicesThreadTest;

TEST_F(TransactionThreads, BeginsWhileAServicesThreadSwitchesTheBlend) {
  start_services([](int i) { gl_renderer_set_interpolation(i & 1, 0, 120, 120, 60); },
                 [] { gl_renderer_set_interpolation(0, 0, 120, 120, 60); });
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
  stop_services();
  EXPECT_EQ(other, 0);
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
  int32_t active = -1;
  gl_renderer_interpolation_diag(&active, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 0) << "the blend off";
  EXPECT_EQ(gl_rollback(kA, kB), 0);
}

}  // namespace
