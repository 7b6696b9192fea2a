// Seams of the static authority for its tests: the metadata check over any
// table and validation record.
#pragma once

#include "game/authority/proofs/static_auth.h"

bool od_render_static_auth_metadata_valid_in(const StaticAuthManifestRecord* records, uint32_t count,
                                             const StaticAuthManifestValidation* validation);
