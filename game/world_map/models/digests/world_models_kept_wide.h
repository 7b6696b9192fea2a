// The kept copy's comparisons on hosts with AVX-512 or AVX2: the same answer
// as the portable one, a record's bytes taken 32 at a time.
#pragma once

#include <cstdint>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {

constexpr unsigned kKeptStateBytes = sizeof(Host3dState);
// The state fills four 32-byte blocks and three quadwords of the fifth, the
// block that also holds the first eight kept bytes.
constexpr unsigned kKeptStateTail = kKeptStateBytes - 128;
static_assert(kKeptStateTail == 24, "the state's end falls three quadwords into its fifth block");

// Whether this host runs the AVX-512 comparison.
bool kept_wide_available();
// Whether this host runs the AVX2 comparison.
bool kept_avx2_available();

// Whether the whole records of `bytes` (`record` bytes each: an anchor
// vertex or a primitive; any other size answers false)
// equal their copy: run r holds records [run_first[r], run_first[r + 1])
// with the state states[r], and each record's bytes after its state are
// kept one record after another in `rest`. With AVX-512, then with AVX2.
bool kept_records_equal_wide(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest);
bool kept_records_equal_avx2(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest);

// One road's comparison of a record size, and the pick of the size's.
using KeptRunsEqual = bool (*)(const uint8_t* bytes, const uint32_t* run_first, uint64_t runs,
                               const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest);
inline bool kept_records_equal_sized(unsigned record, KeptRunsEqual anchors, KeptRunsEqual primitives,
                                     const uint8_t* bytes, const uint32_t* run_first, uint64_t runs,
                                     const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest) {
  if (record == sizeof(WorldModelAnchorVertex)) return anchors(bytes, run_first, runs, states, rest);
  if (record == sizeof(WorldModelPrimitive)) return primitives(bytes, run_first, runs, states, rest);
  return false;
}

}  // namespace world_models_builder
