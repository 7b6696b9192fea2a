// HD texture decoding (see hd_decode.h). A PNG is decoded only after its
// header's size has passed the budget, so a small file that declares a huge
// image costs nothing, and the decoder's own buffer becomes the image, so a
// decode holds one copy of the pixels.
#include "mods/runtime/hd/hd_decode.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "mods/packages/mod_files.h"
#include "mods/runtime/hd/hd_pack.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Counts decodes started after the header check, failed ones included. Relaxed order is enough, as
// no other data depends on the count.
std::atomic<uint64_t> s_decode_calls{0};
std::atomic<HdFileReader> s_reader{nullptr};

using Lock = std::unique_lock<std::mutex>;

// The file's bytes when it opens and holds 1 byte to 64 MiB; empty otherwise.
// Only a regular file is read, so a FIFO or a device in a texture's place
// fails at once and never holds up a decoder the teardown joins.
std::vector<unsigned char> read_file(const std::string& path) {
  // A reader that has been set replaces the file access entirely, size limit included.
  if (const HdFileReader reader = s_reader.load()) return reader(path);
  std::vector<unsigned char> data;
  if (!CorvaneV4::mod_read_file(path, data, nullptr, kHdDecodeFileLimit, "")) data.clear();
  return data;
}

// Decodes when the header's size fits the budget; null otherwise.
std::shared_ptr<HdDecodedImage> decode_png(const std::vector<unsigned char>& data, uint64_t budget) {
  if (data.empty()) return nullptr;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &channels)) return nullptr;
  // Four bytes a pixel whatever the file's channels, since the decode below asks for four. The
  // product is taken in 64 bits: 40000 x 40000 x 4 is 6.4 billion and would wrap in 32.
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > budget) return nullptr;
  s_decode_calls.fetch_add(1, std::memory_order_relaxed);
  unsigned char* pixels = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &channels, 4);
  if (!pixels) return nullptr;
  auto image = std::make_shared<HdDecodedImage>();
  // The image owns the buffer from here, and its destructor frees it.
  image->pixels = pixels;
  image->width = uint32_t(w), image->height = uint32_t(h);
  return image;
}

// Drops the least recently used ready images until extra more bytes fit.
void decode_evict(HdTexturePack* pack, uint64_t extra) {
  // The caller holds decode_mutex. Erasing a slot drops only the cache's reference, so pixels a
  // caller has acquired stay valid, though decoded_bytes no longer counts them.
  while (pack->decoded_bytes + extra > pack->decode_budget) {
    auto oldest = pack->decode_slots.end();
    for (auto it = pack->decode_slots.begin(); it != pack->decode_slots.end(); ++it)
      if (it->second.state == kHdSlotReady && (oldest == pack->decode_slots.end() ||
                                               it->second.last_use < oldest->second.last_use))
        oldest = it;
    // Queued, decoding and failed slots are never evicted, so with no ready slot left the loop has
    // to end here.
    if (oldest == pack->decode_slots.end()) return;
    pack->decoded_bytes -= oldest->second.bytes;
    pack->decode_slots.erase(oldest);
  }
}

void decode_worker(HdTexturePack* pack) {
  for (;;) {
    Lock lock(pack->decode_mutex);
    // Checked before each job is taken, so a stop waits at most for the decode in progress and
    // leaves the rest of the queue.
    if (pack->stopping) return;
    // A loop, because a wake can be spurious or another worker may have taken the key first.
    while (pack->decode_queue.empty()) {
      pack->decode_wake.wait(lock);
      if (pack->stopping) return;
    }
    const uint64_t key = pack->decode_queue.front();
    pack->decode_queue.pop_front();
    auto slot = pack->decode_slots.find(key);
    if (slot == pack->decode_slots.end()) continue;
    slot->second.state = kHdSlotDecoding;
    // Path and budget are copied while the lock is held, since the slot may not be touched once it
    // is released.
    const std::string path = slot->second.path;
    const uint64_t budget = pack->decode_budget;
    lock.unlock();

    // File read and decode run without the lock, so requests and acquires do not wait for them.
    std::shared_ptr<HdDecodedImage> image = decode_png(read_file(path), budget);

    lock.lock();
    // Looked up again because other threads may have changed the map meanwhile.
    slot = pack->decode_slots.find(key);
    if (slot == pack->decode_slots.end()) continue;
    HdDecodeSlot& s = slot->second;
    const uint64_t bytes = image ? uint64_t(image->width) * image->height * 4 : 0;
    // The budget may have been lowered during the decode, so the size is tested against the
    // current one.
    if (!image || bytes > pack->decode_budget) {
      // Eviction and forgetting take only ready slots, so a failed one stays and later requests
      // get -1 without another read.
      s.state = kHdSlotFailed;
      continue;
    }
    // This slot is still marked as decoding, so the eviction cannot erase it and s stays valid.
    decode_evict(pack, bytes);
    if (pack->decoded_bytes + bytes > pack->decode_budget) {
      s.state = kHdSlotFailed;
      continue;
    }
    s.image = std::move(image);
    s.bytes = bytes;
    s.last_use = ++pack->use_counter;
    s.state = kHdSlotReady;
    pack->decoded_bytes += bytes;
  }
}

}  // namespace

HdDecodedImage::~HdDecodedImage() {
  if (pixels) stbi_image_free(pixels);
}

void hd_texture_decode_stop(HdTexturePack* pack) {
  {
    // Setting the flag under the mutex keeps a worker from missing it between its test and its
    // wait. The lock is released before the joins, because a waking worker needs it to leave.
    Lock lock(pack->decode_mutex);
    pack->stopping = true;
  }
  pack->decode_wake.notify_all();
  for (std::thread& t : pack->decoders)
    if (t.joinable()) t.join();
}

void hd_texture_set_file_reader(HdFileReader reader) { s_reader.store(reader); }

uint64_t hd_texture_decode_calls() { return s_decode_calls.load(std::memory_order_relaxed); }

// Returns 1 when the image is ready, 0 when it is pending or the queue is full, and -1 when it
// cannot be had.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash) {
  if (!pack) return -1;
  const uint64_t key = hd_texture_key(texture_hash, palette_hash);
  const auto entry = pack->entries.find(key);
  if (entry == pack->entries.end() || entry->second.ambiguous) return -1;
  Lock lock(pack->decode_mutex);
  const auto slot = pack->decode_slots.find(key);
  if (slot != pack->decode_slots.end()) {
    HdDecodeSlot& s = slot->second;
    if (s.state == kHdSlotReady) {
      s.last_use = ++pack->use_counter;
      return 1;
    }
    return s.state == kHdSlotFailed ? -1 : 0;
  }
  if (pack->decode_budget == 0) return -1;
  // No slot is made when the queue is full, so a later request can still queue the key.
  if (pack->decode_queue.size() >= kHdDecodeQueueLimit) return 0;
  HdDecodeSlot s{};
  s.path = entry->second.path;
  // Slot and queue entry are added under one lock. The slot's presence keeps a repeated request
  // from queuing the key twice.
  pack->decode_slots.emplace(key, std::move(s));
  pack->decode_queue.push_back(key);
  // The threads start with the first queued request, so a pack that is never asked for a decode
  // has none.
  if (!pack->decoders_started) {
    pack->decoders_started = true;
    for (int i = 0; i < kHdDecoderThreads; ++i) pack->decoders.emplace_back(decode_worker, pack);
  }
  pack->decode_wake.notify_one();
  return 0;
}

void hd_texture_pack_prefetch(HdTexturePack* pack, uint32_t texture_hash) {
  if (!pack) return;
  const auto list = pack->palettes_by_texture.find(texture_hash);
  if (list == pack->palettes_by_texture.end()) return;
  // Results are ignored: palettes that find the queue full are simply not queued.
  for (const uint32_t palette : list->second) hd_texture_pack_request_decode(pack, texture_hash, palette);
}

int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels* out) {
  if (!out) return -1;
  memset(out, 0, sizeof *out);
  if (!pack) return -1;
  Lock lock(pack->decode_mutex);
  const auto slot = pack->decode_slots.find(hd_texture_key(texture_hash, palette_hash));
  // Unlike a request, this never queues anything; 0 only says there is no image yet.
  if (slot == pack->decode_slots.end()) return 0;
  HdDecodeSlot& s = slot->second;
  if (s.state == kHdSlotFailed) return -1;
  if (s.state != kHdSlotReady || !s.image) return 0;
  // The holder is a reference of its own that keeps the pixels alive after the slot is evicted or
  // forgotten, until hd_texture_pixels_release deletes it.
  auto* holder = new (std::nothrow) std::shared_ptr<HdDecodedImage>(s.image);
  if (!holder) return -1;
  s.last_use = ++pack->use_counter;
  const HdDecodedImage& image = *s.image;
  *out = HdTexturePixels{image.pixels, image.width, image.height, image.width * 4, 0, holder};
  return 1;
}

void hd_texture_pixels_release(HdTexturePixels* pixels) {
  if (!pixels) return;
  delete static_cast<std::shared_ptr<HdDecodedImage>*>(pixels->holder);
  // Clearing the holder makes a second release of the same struct harmless.
  memset(pixels, 0, sizeof *pixels);
}

void hd_texture_pack_forget_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash) {
  if (!pack) return;
  Lock lock(pack->decode_mutex);
  const auto slot = pack->decode_slots.find(hd_texture_key(texture_hash, palette_hash));
  // A queued or decoding slot is left alone, as a worker still has to finish it.
  if (slot == pack->decode_slots.end() || slot->second.state != kHdSlotReady) return;
  pack->decoded_bytes -= slot->second.bytes;
  pack->decode_slots.erase(slot);
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
  if (!pack) return;
  Lock lock(pack->decode_mutex);
  pack->decode_budget = bytes;
  // A lower budget takes effect at once: with three ready 4 MiB images and a new budget of 8 MiB,
  // the least recently used one goes.
  decode_evict(pack, 0);
}
