// The guest reference store shared by capture, pairing and comparison:
// the pending picture, the ring of 256 records with their pictures, the
// failure list and the counters. Services mutex held for every access.
#pragma once

#include <stdint.h>

#include "render/native_gpu/diagnostics/native_guest_reference.h"

#define NATIVE_GUEST_RING 256u
#define NATIVE_GUEST_FAILURES 16u

struct NativeGuestSlot {
  GlNativeGuestReference record;
  uint32_t* picture;  // owned until a comparison takes it
  uint64_t sequence;
};

struct NativeGuestPending {
  uint32_t* picture;
  uint64_t vblank, cycle, digest;
  uint32_t width, height;
  uint8_t is_24bit, pending;
};

struct NativeGuestStore {
  NativeGuestPending pending;
  NativeGuestSlot ring[NATIVE_GUEST_RING];
  uint64_t total;
  GlNativeGuestReference failures[NATIVE_GUEST_FAILURES];
  uint64_t failure_sequence[NATIVE_GUEST_FAILURES];
  uint64_t failure_total;
  // Capture, pairing and comparison counters.
  uint64_t attempts, captured, capture_failures;
  uint64_t paired, unpaired, dropped;
  uint64_t compared, matched, mismatched;
  uint64_t last_sequence, last_guest_digest, last_native_digest, last_differences;
  uint32_t last_flags, last_matched;
};

extern NativeGuestStore g_guest;

// Pairs a sealed source's identity with the pending picture in the next
// ring record (the pending picture goes either way).
void native_guest_reference_pair(const uint64_t identity[4], uint32_t scene_generation, uint32_t source_word);
// Every picture freed and the store emptied (services start and shutdown).
void native_guest_reference_reset(void);
