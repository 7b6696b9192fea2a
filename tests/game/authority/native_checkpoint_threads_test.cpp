// A prepared native checkpoint restore holds the authority lock until its
// cancel: another thread's movie-owner query waits for it, and every
// section is as it was afterwards. Also run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>

#include "checkpoint_fixture.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/render_authority.h"

using namespace checkpoint_test;

namespace {

TEST_F(NativeCheckpoint, CancelReleasesTheLockAndLeavesEverySection) {
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  const Sections before = write_sections();
  OdRenderCheckpointStaging* staging = nullptr;
  ASSERT_TRUE(psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging));

  std::atomic<bool> answered{false};
  std::thread reader([&] {
    psx_od_render_auth_movie_owner_active();
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(answered.load());  // still waiting for the lock
  psx_od_render_auth_checkpoint_cancel(staging);
  reader.join();
  EXPECT_TRUE(answered.load());
  EXPECT_TRUE(write_sections() == before);
}

}  // namespace
