// The world models' digest pass for hosts with AVX-512 (VBMI2): the same
// digests as the portable pass, two arrays side by side.
#pragma once

#include <cstdint>

#include "game/world_map/models/digests/world_models_kept.h"
#include "game/world_map/models/world_models_guest.h"

namespace world_models_builder {

// Whether this host runs the wide pass (and digests_wide may be called).
bool digests_wide_available();

// The digests of a and b into *out_a and *out_b, each keeper (or null) told
// as the pass gets past its array's bytes.
void digests_wide(const DigestInput& a, uint64_t* out_a, RecordKeeper* keep_a, const DigestInput& b, uint64_t* out_b,
                  RecordKeeper* keep_b);

}  // namespace world_models_builder
