// The code ranges a field effects family watches: one table per family, the
// same overlap test, registration and classification for each.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/capture/guest_capture.h"

namespace field_effects {

struct CodeWatch {
  uint32_t address, length;
};

template <size_t N>
bool code_watches_overlap(const CodeWatch (&table)[N], uint32_t address, uint32_t length) {
  if (length == 0) return false;
  const uint64_t begin = od_render_runtime_physical(address), end = begin + length;
  for (const CodeWatch& w : table) {
    const uint64_t wb = od_render_runtime_physical(w.address);
    if (begin < wb + w.length && wb < end) return true;
  }
  return false;
}

template <size_t N>
void code_watches_register(const CodeWatch (&table)[N], MutationWatchCallback callback) {
  if (!callback) return;
  for (const CodeWatch& w : table) callback(od_render_runtime_physical(w.address), w.length);
}

// A write into any watched range sets the drawing-code flags and the
// family's mask bit.
template <size_t N>
bool code_watches_classify(const CodeWatch (&table)[N], uint32_t address, uint32_t length, uint32_t mask,
                           MutationClassification* out) {
  if (!out) return false;
  std::memset(out, 0, sizeof *out);
  if (!code_watches_overlap(table, address, length)) return false;
  for (uint32_t flag : {0u, 1u, 2u, 8u, 9u, 10u, 11u}) out->flags[flag] = 1;
  out->mask = mask;
  return true;
}

}  // namespace field_effects
