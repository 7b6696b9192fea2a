// Compile blocker codes: why a compile refused a commit. A compile records at
// most one, with the offending item's index and reference; the first stands.
#pragma once

#include <stdint.h>

#define NATIVE_BLOCKER_NONE 0u
#define NATIVE_BLOCKER_HEADER_COPY 1u
#define NATIVE_BLOCKER_INVALID_DISPLAY 3u
#define NATIVE_BLOCKER_PASS_COPY 4u
#define NATIVE_BLOCKER_DRAW_COPY 5u
#define NATIVE_BLOCKER_RESOURCE_COPY 6u
#define NATIVE_BLOCKER_VIEW_UNAVAILABLE 7u
#define NATIVE_BLOCKER_DIGEST_MISMATCH 8u
#define NATIVE_BLOCKER_EDGE_COPY 9u
#define NATIVE_BLOCKER_UI_NODE_COPY 10u
#define NATIVE_BLOCKER_GLYPH_RUN_COPY 11u
#define NATIVE_BLOCKER_GLYPH_PLACEMENT_COPY 12u
#define NATIVE_BLOCKER_TARGET_RESOURCE 13u
#define NATIVE_BLOCKER_TEXTURE_RESOURCE 14u
#define NATIVE_BLOCKER_UI_RESOURCE 15u
#define NATIVE_BLOCKER_EDGE_LAYOUT 16u
#define NATIVE_BLOCKER_MOVIE_LAYOUT 17u
#define NATIVE_BLOCKER_NO_ENDPOINT 18u
#define NATIVE_BLOCKER_ALLOCATION 20u
#define NATIVE_BLOCKER_NO_COMPILED_SLOT 21u
#define NATIVE_BLOCKER_INVALID_RECORD 22u
#define NATIVE_BLOCKER_PASS_DEPENDENCY 23u
#define NATIVE_BLOCKER_UI_SEMANTICS 24u
#define NATIVE_BLOCKER_NO_DISPLAY_PASS 25u
#define NATIVE_BLOCKER_STALE_HISTORY 26u
#define NATIVE_BLOCKER_VRAM_OPERATION 27u

struct NativeBlocker {
  uint64_t key[2];  // the offending reference, or zero
  uint32_t code;    // NATIVE_BLOCKER_*
  uint32_t index;   // the item's index in its part list
};

// Records the blocker unless one is already recorded; always false, so a
// failing path can return it.
inline bool native_blocker_set(NativeBlocker* b, uint32_t code, uint32_t index, uint64_t key0 = 0,
                               uint64_t key1 = 0) {
  if (b && b->code == NATIVE_BLOCKER_NONE) *b = NativeBlocker{{key0, key1}, code, index};
  return false;
}
