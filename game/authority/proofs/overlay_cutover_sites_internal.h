// The artifact tests over a table of the artifact table's layout, so that
// tests can run them with image digests of their own.
#pragma once

#include "game/authority/proofs/overlay_cutover_sites.h"

bool overlay_artifact_matches_in(const OverlayArtifactImage* table, uint32_t count,
                                 const OdRenderArtifactCandidate* candidate);
bool overlay_artifact_authorizes_pc_in(const OverlayArtifactImage* table, uint32_t count,
                                       const OdRenderArtifactCandidate* candidate, uint32_t pc);
