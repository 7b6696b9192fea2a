/* One guest-code candidate record: the overlay loader notes it, the facade
 * fills it and the authority's gates read it. The same record goes by three
 * names in the runtime's layers: the overlay loader's candidate note, the
 * facade's artifact candidate and the variant's overlay artifact candidate.
 * The 32 bytes after the code digest are the variant digest, reserved, and
 * the artifact digest; the third flag byte is variant-present, captured, and
 * artifact-digest-known: 1 for a captured artifact that carries its digest,
 * 0 for a translated image.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "runtime/disc/game_identity.h"

typedef struct OdRenderArtifactCandidate {
  uint32_t entry_pc;
  uint32_t code_start;
  uint32_t code_length;
  uint32_t candidate_pc;
  PsxGameIdentity identity;
  uint64_t present; /* non-zero */
  uint32_t image_load_address;
  uint32_t image_size;
  uint8_t image_code_digest[32];
  uint8_t artifact_digest[32];
  uint8_t identity_known;
  uint8_t image_known;
  uint8_t artifact_digest_known;
} OdRenderArtifactCandidate;

typedef OdRenderArtifactCandidate OverlayArtifactCandidate;
typedef OdRenderArtifactCandidate OverlayCandidateNote;
