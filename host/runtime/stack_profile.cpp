// The stack profile (see stack_profile.h).
#include "host/runtime/stack_profile.h"

#include <stdio.h>

namespace {

// Keeps the latest frame sample and a ring of older ones, and writes both as JSON with the oldest
// ring entry first.
constexpr uint32_t kRing = 512;

struct StackSample {
  uint32_t frame, kb;
};

struct StackProfile {
  StackSample now;
  StackSample ring[kRing];
  uint32_t count;
};

StackProfile s_stack;

}  // namespace

int32_t stack_profile_json(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  const size_t cap = size_t(size);
  const uint32_t m = s_stack.count < kRing ? s_stack.count : kRing;
  int n = snprintf(buffer, cap, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                   s_stack.now.frame, s_stack.now.kb, 0u, 128u, m);
  // An entry takes at most 33 characters, so the 48 spare bytes keep it whole and leave room for
  // the closing brackets.
  for (uint32_t i = 0; i < m && n >= 0 && size_t(n) + 48 < cap; ++i) {
    // After 600 samples the ring holds 512, so reading starts at index 600 - 512 = 88, the oldest
    // one left.
    const StackSample& s = s_stack.ring[(s_stack.count - m + i) % kRing];
    n += snprintf(buffer + n, cap - size_t(n), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
  }
  if (n < 0) return 0;
  if (size_t(n) + 2 < cap) snprintf(buffer + n, cap - size_t(n), "]}");
  return n + 2;
}

void stack_profile_note_frame(uint64_t frame_count) {
  s_stack.now = {uint32_t(frame_count), 0};
  // True for frames 0, 128, 256 and so on; the modulo overwrites the oldest entry once the ring is
  // full.
  if ((frame_count & 127) == 0) s_stack.ring[s_stack.count++ % kRing] = s_stack.now;
}
