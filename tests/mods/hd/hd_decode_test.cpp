// Decoding on packs of PNG files: the decoder threads and the queue, failed
// files, the byte budget and its eviction, forgetting, teardown while a file
// is being read, a header that declares more pixels than the budget, and
// something other than a file in a texture's place.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_scan.h"
#include "runtime/core/util/checksum.h"
#include "support/special_files.h"

namespace {

struct PngPack {
  HdTempDir dir;
  HdPackPtr pack;
  // Images 16 x 16 (1 KiB decoded) for texture hashes 1..count, palette 0.
  explicit PngPack(int count, int size = 16) {
    for (int i = 1; i <= count; ++i) hd_write_png(dir.path / hd_key_name(uint32_t(i), 0), size, size, uint8_t(i));
  }
  void make() {
    HdTexturePack* p = nullptr;
    char error[256];
    ASSERT_EQ(hd_texture_pack_create(dir.path.string().c_str(), &p, error, sizeof error), 1) << error;
    pack.reset(p);
  }
  uint32_t slot_state(uint32_t texture_hash) {
    std::lock_guard<std::mutex> lock(pack->decode_mutex);
    const auto it = pack->decode_slots.find(hd_texture_key(texture_hash, 0));
    return it == pack->decode_slots.end() ? 99 : it->second.state;
  }
};

TEST(HdDecode, RequestsStartThreeDecodersAndBecomeReady) {
  PngPack p(1);
  hd_write_text(p.dir.path / hd_key_name(2, 0), "not a picture");
  p.make();
  EXPECT_EQ(p.pack->decoders.size(), 0u);
  EXPECT_EQ(hd_texture_pack_request_decode(p.pack.get(), 1, 0), 0);
  EXPECT_EQ(p.pack->decoders.size(), 3u);
  EXPECT_EQ(hd_wait_decoded(p.pack.get(), 1, 0), 1);
  EXPECT_EQ(hd_texture_pack_request_decode(p.pack.get(), 2, 0), 0);
  EXPECT_EQ(hd_wait_decoded(p.pack.get(), 2, 0), -1) << "a file that is no PNG fails";
  EXPECT_EQ(hd_texture_pack_request_decode(p.pack.get(), 3, 0), -1) << "no entry";
  EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);

  HdTexturePixels px;
  EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack.get(), 2, 0, &px), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack.get(), 3, 0, &px), 0);
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack.get(), 1, 0, &px), 1);
  EXPECT_EQ(px.width, 16u);
  EXPECT_EQ(px.height, 16u);
  EXPECT_EQ(px.pitch, 64u);
  EXPECT_EQ(memcmp(px.pixels, hd_test_pixels(16, 16, 1).data(), 16 * 16 * 4), 0);
  hd_texture_pixels_release(&px);
  EXPECT_EQ(px.pixels, nullptr);
  EXPECT_EQ(px.holder, nullptr);
  hd_texture_pixels_release(nullptr);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack.get(), 1, 0, nullptr), -1);
  memset(&px, 0xAB, sizeof px);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 0, &px), -1);
  EXPECT_EQ(px.pixels, nullptr);

  // Forgetting a ready image drops it; the next request starts over.
  hd_texture_pack_forget_decoded(p.pack.get(), 1, 0);
  EXPECT_EQ(p.slot_state(1), 99u);
  EXPECT_EQ(p.pack->decoded_bytes, 0u);
  EXPECT_EQ(hd_wait_decoded(p.pack.get(), 1, 0), 1);
}

TEST(HdDecode, QueueAndBudgetLimits) {
  // Decoders marked started but none running, so queued keys stay queued.
  std::vector<HdKey> keys;
  for (uint32_t i = 1; i <= 258; ++i) keys.push_back({i, 0});
  keys.push_back({500, 0, true});
  HdPackPtr pack = hd_pack_with(keys, "/nowhere");
  pack->decoders_started = true;
  for (uint32_t i = 1; i <= 256; ++i) EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), i, 0), 0);
  EXPECT_EQ(pack->decode_queue.size(), 256u);
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 257, 0), 0);
  EXPECT_EQ(pack->decode_slots.size(), 256u) << "a full queue adds no slot";
  EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 500, 0), -1) << "ambiguous";
  // Forget leaves queued and decoding slots alone.
  pack->decode_slots[hd_texture_key(2, 0)].state = kHdSlotDecoding;
  hd_texture_pack_forget_decoded(pack.get(), 1, 0);
  hd_texture_pack_forget_decoded(pack.get(), 2, 0);
  EXPECT_EQ(pack->decode_slots.size(), 256u);

  HdPackPtr none = hd_pack_with({{1, 0}}, "/nowhere");
  hd_texture_pack_set_decode_budget(none.get(), 0);
  EXPECT_EQ(hd_texture_pack_request_decode(none.get(), 1, 0), -1);
  EXPECT_EQ(none->decoders.size(), 0u) << "budget 0 starts no thread";
  hd_texture_pack_set_decode_budget(nullptr, 0);
  hd_texture_pack_prefetch(nullptr, 1);
}

TEST(HdDecode, LoweredBudgetEvictsLeastRecentlyUsed) {
  PngPack p(3);
  hd_write_png(p.dir.path / hd_key_name(4, 0), 32, 32, 4);  // 4 KiB decoded
  p.make();
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(hd_wait_decoded(p.pack.get(), i, 0), 1);
  HdTexturePixels held;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack.get(), 1, 0, &held), 1);
  EXPECT_EQ(hd_texture_pack_request_decode(p.pack.get(), 2, 0), 1);  // 3 is now the oldest use, then 1
  EXPECT_EQ(hd_texture_pack_request_decode(p.pack.get(), 1, 0), 1);
  EXPECT_EQ(p.pack->decoded_bytes, 3072u);
  hd_texture_pack_set_decode_budget(p.pack.get(), 2048);
  EXPECT_EQ(p.slot_state(3), 99u);
  EXPECT_EQ(p.slot_state(1), kHdSlotReady);
  EXPECT_EQ(p.slot_state(2), kHdSlotReady);
  hd_texture_pack_set_decode_budget(p.pack.get(), 1024);
  EXPECT_EQ(p.slot_state(2), 99u);
  hd_texture_pack_set_decode_budget(p.pack.get(), 1000);
  EXPECT_EQ(p.slot_state(1), 99u);
  EXPECT_EQ(p.pack->decoded_bytes, 0u);
  // The held image outlives its slot.
  EXPECT_EQ(memcmp(held.pixels, hd_test_pixels(16, 16, 1).data(), 1024), 0);
  hd_texture_pixels_release(&held);

  // An image beyond the budget fails and evicts nothing.
  hd_texture_pack_set_decode_budget(p.pack.get(), 3000);
  ASSERT_EQ(hd_wait_decoded(p.pack.get(), 2, 0), 1);
  EXPECT_EQ(hd_wait_decoded(p.pack.get(), 4, 0), -1);
  EXPECT_EQ(p.slot_state(2), kHdSlotReady);
  EXPECT_EQ(p.pack->decoded_bytes, 1024u);
}

// A PNG signature and IHDR declaring width x height RGBA, then a few KiB of
// an IDAT that never completes the image.
void write_declared_png(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char(v >> (i * 8)));
  };
  auto chunk = [&](const char* type, const std::string& data) {
    be32(bytes, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    bytes += body;
    be32(bytes, crc32_compute(body.data(), body.size()));
  };
  std::string ihdr;
  be32(ihdr, width), be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", std::string("\x78\x01", 2) + std::string(4000, '\0'));
  hd_write_text(path, bytes);
}

TEST(HdDecode, HeaderBeyondTheBudgetIsNeverDecoded) {
  PngPack p(1);
  write_declared_png(p.dir.path / hd_key_name(9, 0), 30000, 30000);
  p.make();
  ASSERT_EQ(hd_wait_decoded(p.pack.get(), 1, 0), 1);
  const uint64_t calls = hd_texture_decode_calls();
  EXPECT_EQ(hd_wait_decoded(p.pack.get(), 9, 0), -1);
  EXPECT_EQ(hd_texture_decode_calls(), calls);
  EXPECT_LT(std::filesystem::file_size(p.dir.path / hd_key_name(9, 0)), 8192u);
}

// A read that holds its decoder until the test lets it go, and finds
// nothing.
struct HeldRead {
  std::mutex mutex;
  std::condition_variable wake;
  bool reading = false, released = false;
};
HeldRead s_held;

std::vector<unsigned char> held_read(const std::string&) {
  std::unique_lock<std::mutex> lock(s_held.mutex);
  s_held.reading = true;
  s_held.wake.notify_all();
  s_held.wake.wait(lock, [] { return s_held.released; });
  return {};
}

TEST(HdDecode, DestroyWaitsForTheFileBeingRead) {
  PngPack p(1);
  p.make();
  hd_texture_set_file_reader(held_read);
  ASSERT_EQ(hd_texture_pack_request_decode(p.pack.get(), 1, 0), 0);
  {
    std::unique_lock<std::mutex> lock(s_held.mutex);
    ASSERT_TRUE(s_held.wake.wait_for(lock, std::chrono::seconds(5), [] { return s_held.reading; }));
  }
  ASSERT_EQ(p.slot_state(1), kHdSlotDecoding);
  std::atomic<bool> destroyed{false};
  HdTexturePack* pack = p.pack.release();
  std::thread destroyer([&] {
    hd_texture_pack_destroy(pack);
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load()) << "teardown waits for the decoder";
  {
    const std::lock_guard<std::mutex> lock(s_held.mutex);
    s_held.released = true;
  }
  s_held.wake.notify_all();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  hd_texture_set_file_reader(nullptr);
}

// Something other than a file in place of a texture the scan found (a FIFO
// nobody writes to, a folder, a link to /dev/zero): its decode fails at
// once, the pack's other texture decodes, and the teardown that joins the
// decoders ends. A decoder whose open waited on the FIFO would hold up the
// teardown for good, so an alarm ends the test instead.
TEST(HdDecode, SomethingOtherThanAFileInPlaceOfATextureFailsAtOnce) {
  alarm(60);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    SCOPED_TRACE(k.what);
    PngPack p(2);
    p.make();
    const std::filesystem::path texture = p.dir.path / hd_key_name(2, 0);
    std::filesystem::remove(texture);
    ASSERT_TRUE(k.make(texture));
    EXPECT_EQ(hd_wait_decoded(p.pack.get(), 2, 0), -1);
    EXPECT_EQ(hd_wait_decoded(p.pack.get(), 1, 0), 1);
    p.pack.reset();
  }
  alarm(0);
}

}  // namespace
