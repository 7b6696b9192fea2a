// The decode service under two callers: the main thread requests and
// acquires while a second thread, in the place of the native GPU worker,
// acquires, releases and forgets the same keys, with the decoders running.
// Built for the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_scan.h"

namespace {

TEST(HdDecodeThreads, TwoCallersAndTheDecoders) {
  HdTempDir dir;
  constexpr uint32_t kKeys = 8;
  for (uint32_t i = 1; i <= kKeys; ++i) hd_write_png(dir.path / hd_key_name(i, 0), 8, 8, uint8_t(i));
  HdTexturePack* raw = nullptr;
  ASSERT_EQ(hd_texture_pack_create(dir.path.string().c_str(), &raw, nullptr, 0), 1);
  HdPackPtr pack(raw);
  hd_texture_pack_set_decode_budget(pack.get(), 4 * 8 * 8 * 4);  // half the images fit

  std::atomic<bool> done{false};
  std::atomic<uint64_t> worker_acquired{0};
  std::thread worker([&] {
    for (uint32_t n = 0; !done; ++n) {
      const uint32_t key = 1 + n % kKeys;
      HdTexturePixels px;
      if (hd_texture_pack_acquire_decoded(pack.get(), key, 0, &px) == 1) {
        EXPECT_EQ(px.pixels[2], key) << "texel (0, 0) carries the image's seed";
        ++worker_acquired;
        hd_texture_pixels_release(&px);
        hd_texture_pack_forget_decoded(pack.get(), key, 0);
      } else {
        hd_texture_pack_request_decode(pack.get(), key, 0);
      }
    }
  });
  uint64_t main_acquired = 0;
  // Until both callers have had their images often enough: on a loaded
  // machine the decoders may not run at all during a fixed count of
  // requests. The deadline only stops a broken service from hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (uint32_t n = 0; (main_acquired < 200 || worker_acquired < 200) && std::chrono::steady_clock::now() < deadline;
       ++n) {
    const uint32_t key = 1 + (n * 5) % kKeys;
    hd_texture_pack_prefetch(pack.get(), key);
    HdTexturePixels px;
    if (hd_texture_pack_acquire_decoded(pack.get(), key, 0, &px) == 1) {
      ++main_acquired;
      EXPECT_EQ(px.width, 8u);
      hd_texture_pixels_release(&px);
    }
    if (n % 64 == 0) std::this_thread::yield();
  }
  done = true;
  worker.join();
  EXPECT_GT(main_acquired + worker_acquired, 0u);
  std::lock_guard<std::mutex> lock(pack->decode_mutex);
  uint64_t ready = 0;
  for (const auto& [key, slot] : pack->decode_slots)
    if (slot.state == kHdSlotReady) ready += slot.bytes;
  EXPECT_EQ(pack->decoded_bytes, ready);
  EXPECT_LE(pack->decoded_bytes, pack->decode_budget);
}

}  // namespace
