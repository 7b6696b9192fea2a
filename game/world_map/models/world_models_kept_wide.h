// The kept copy's comparison on hosts with AVX-512: the same answer as the
// portable one, a record's bytes taken 64 at a time.
#pragma once

#include <cstdint>

#include "game/native_render/geometry/host_3d.h"

namespace world_models_builder {

constexpr unsigned kKeptStateBytes = sizeof(Host3dState);

// Whether this host runs the wide comparison.
bool kept_wide_available();

// Whether the whole records of `bytes` (`record` bytes each: an anchor
// vertex or a primitive; any other size answers false)
// equal their copy: run r holds records [run_first[r], run_first[r + 1])
// with the state states[r], and each record's bytes after its state are
// kept one record after another in `rest`.
bool kept_records_equal_wide(const uint8_t* bytes, unsigned record, const uint32_t* run_first, uint64_t runs,
                             const uint8_t (*states)[kKeptStateBytes], const uint8_t* rest);

}  // namespace world_models_builder
