/*
 * Keeps one watch bit and one descriptor bit per RAM word, and four invalidated bits for its
 * bytes. Adding a watch makes the bytes fresh, a guest write marks them invalidated, and
 * needs_invalidation reports whether a write still hits a fresh byte. The cycle starts over when
 * the resource is rebuilt and its range added again.
 */
#include "game/native_render/submission/resource_watch.h"

#include <cstring>

namespace {

constexpr uint32_t kWords = 0x80000;  // 2 MiB of RAM
constexpr uint32_t kLastByte = 0x1FFFFF;

uint64_t g_watched[kWords / 64];
uint8_t g_invalidated[kWords];  // bit b: byte b of the word
uint64_t g_descriptors[kWords / 64];
bool g_any_descriptor = false;
ResourceWatchCallback g_callback = nullptr;

struct Range {
  uint32_t first, last;  // byte addresses, inclusive
};

bool range_of(uint32_t address, uint32_t length, Range& r) {
  // Segment bits above the mask are ignored, so 0x80001000 is accepted as 0x1000, while 0x80200000
  // lies past the 2 MiB and is refused. The end is computed in 64 bits so that a huge length is
  // clamped instead of wrapping.
  if ((address & 0x1FE00000u) != 0 || length == 0) return false;
  r.first = address & 0x1FFFFFFFu;
  const uint64_t end = uint64_t(r.first) + length - 1;
  r.last = end > kLastByte ? kLastByte : uint32_t(end);
  return true;
}

bool test(const uint64_t* bits, uint32_t word) { return (bits[word >> 6] >> (word & 63)) & 1; }
void set(uint64_t* bits, uint32_t word) { bits[word >> 6] |= uint64_t{1} << (word & 63); }

// Sets the bits of the words first to last, a bitmap word at a time.
void set_range(uint64_t* bits, uint32_t first, uint32_t last) {
  for (uint32_t w = first; w <= last;) {
    // Words 60 to 130 take three steps: 60 to 63, 64 to 127, 128 to 130.
    const uint32_t top = (w | 63) < last ? (w | 63) : last;  // the last word in this bitmap word
    const uint32_t n = top - w + 1;
    // A shift by 64 is undefined in C++, so a full bitmap word gets its mask directly.
    bits[w >> 6] |= (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << (w & 63);
    w = top + 1;
  }
}

// The bits of the range's bytes within one word.
uint8_t byte_mask(const Range& r, uint32_t word) {
  // For bytes 0x1002 to 0x1008, word 0x400 gives lo 2 and hi 3, mask 0xC; word 0x402 gives lo 0
  // and hi 0, mask 0x1.
  const uint32_t lo = word * 4 < r.first ? r.first - word * 4 : 0;
  const uint32_t hi = word * 4 + 3 > r.last ? r.last - word * 4 : 3;
  return uint8_t(((2u << hi) - 1) & ~((1u << lo) - 1));
}

template <typename F>
void for_words(const Range& r, F f) {
  for (uint32_t w = r.first >> 2; w <= r.last >> 2; ++w) f(w);
}

template <typename F>
bool any_word(const Range& r, F f) {
  for (uint32_t w = r.first >> 2; w <= r.last >> 2; ++w)
    if (f(w)) return true;
  return false;
}

}  // namespace

void od_render_resource_watch_register(ResourceWatchCallback callback) { g_callback = callback; }

void od_render_resource_watch_add(uint32_t address, uint32_t length) {
  Range r;
  if (!range_of(address, length, r)) return;
  const uint32_t first = r.first >> 2, last = r.last >> 2;
  // The end words may be covered in part; the words between are covered
  // whole, so none of their bytes stays invalidated (only the low four
  // bits of a word's mask are ever set).
  g_invalidated[first] &= uint8_t(~byte_mask(r, first));
  g_invalidated[last] &= uint8_t(~byte_mask(r, last));
  if (last > first + 1) std::memset(&g_invalidated[first + 1], 0, last - first - 1);
  set_range(g_watched, first, last);
  // The callback runs after the bitmaps are updated and gets the length as passed in, not clamped
  // to RAM.
  if (g_callback) g_callback(address & 0x1FFFFFFFu, length);
}

void od_render_resource_watch_add_model_ft3_descriptor(uint32_t address, uint32_t length) {
  Range r;
  if (!range_of(address, length, r)) return;
  // The descriptor bits are set before the watch is added, so the callback fired by the add
  // already sees them.
  for_words(r, [&](uint32_t w) { set(g_descriptors, w); });
  g_any_descriptor = true;
  od_render_resource_watch_add(address, length);
}

bool od_render_resource_watch_overlaps(uint32_t address, uint32_t length) {
  Range r;
  return range_of(address, length, r) && any_word(r, [](uint32_t w) { return test(g_watched, w); });
}

bool od_render_resource_watch_model_ft3_descriptor_overlaps(uint32_t address, uint32_t length) {
  Range r;
  // The flag spares the bitmap scan while no descriptor has been added.
  if (!g_any_descriptor || !range_of(address, length, r)) return false;
  return any_word(r, [](uint32_t w) { return test(g_descriptors, w); });
}

bool od_render_resource_watch_needs_invalidation(uint32_t address, uint32_t length) {
  Range r;
  if (!range_of(address, length, r)) return false;
  return any_word(r, [&](uint32_t w) {
    const uint8_t m = byte_mask(r, w);
    return test(g_watched, w) && (g_invalidated[w] & m) != m;
  });
}

void od_render_resource_watch_mark_invalidated(uint32_t address, uint32_t length) {
  Range r;
  if (!range_of(address, length, r)) return;
  for_words(r, [&](uint32_t w) {
    // Unwatched words are skipped. Once the bytes are marked, needs_invalidation is false for them
    // until the next add.
    if (test(g_watched, w)) g_invalidated[w] |= byte_mask(r, w);
  });
}

void od_render_resource_watch_reset(void) {
  // The descriptor bits and the callback survive this reset; descriptors have a reset of their
  // own.
  std::memset(g_watched, 0, sizeof g_watched);
  std::memset(g_invalidated, 0, sizeof g_invalidated);
}

void od_render_resource_watch_reset_model_ft3_descriptors(void) {
  if (!g_any_descriptor) return;
  std::memset(g_descriptors, 0, sizeof g_descriptors);
  g_any_descriptor = false;
}

void od_render_resource_watch_handle_invalidation(const InvalidationEvent* event) {
  if (!event) return;
  if (event->kind == OD_INVALIDATION_GUEST_WRITE && event->flags[5])
    od_render_resource_watch_mark_invalidated(event->address, event->length);
  else if (event->kind == OD_INVALIDATION_RESET)
    od_render_resource_watch_reset();
}
