/* Guest code the authority recognises without the hook-sequence proof:
 *
 * - the overlay cutover sites: 106 pairs of guest PC and expected
 *   instruction word inside the game's overlays where a producer family
 *   may take over the guest's drawing, kept in a 256-slot open-addressed
 *   table that the route dispatch probes on every FT4 bypass site;
 * - the overlay artifact table: per known overlay image (load address,
 *   size, code digest from the build) the guest PCs that an artifact of
 *   that image may run natively. The "authoritative" tests put the
 *   PSX_OVERLAY_NO_GATES switch in front of the artifact tests.
 *
 * Guest addresses are compared on their low 29 bits. Read-only tables; any
 * thread.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "runtime/core/export.h"

#define OD_RENDER_OVERLAY_CUTOVER_SLOTS 256u
#define OD_RENDER_OVERLAY_CUTOVER_SITES 106u
#define OD_RENDER_OVERLAY_ARTIFACT_ENTRIES 22u

/* True when the slot table holds the pair. */
PSX_API bool od_render_overlay_cutover_relevant(uint32_t pc, uint32_t word);
/* True when any slot holds the PC, whatever its word. */
PSX_API bool od_render_overlay_cutover_pc_relevant(uint32_t pc);
PSX_API uint32_t od_render_overlay_cutover_site_count(void);
/* The index-th filled slot in slot order (PC on its low 29 bits). Each
 * output is written when given; true only when both are given and the
 * index is below the count. */
PSX_API bool od_render_overlay_cutover_site_at(uint32_t index, uint32_t* out_pc, uint32_t* out_word);

/* One known overlay image; a size of 0 marks an unused entry. */
typedef struct OverlayArtifactImage {
  uint32_t load_address;
  uint32_t size;
  const uint8_t* code_digest; /* 32 bytes; all zero when the build has none */
  const uint32_t* pcs;
  uint32_t pc_count;
} OverlayArtifactImage;

/* The 22 entries in table order. */
PSX_API const OverlayArtifactImage* od_render_overlay_artifact_table(void);

/* A sane candidate (present, the build's game identity, image and code
 * ranges inside RAM) matching an entry whose PC list reaches into the
 * candidate's code range. */
PSX_API bool od_render_overlay_artifact_candidate_matches(const OdRenderArtifactCandidate* candidate);
/* As the match, and the PC is a word of the code range in that entry's list. */
PSX_API bool od_render_overlay_artifact_candidate_authorizes_pc(const OdRenderArtifactCandidate* candidate,
                                                                uint32_t pc);
/* With the gates off any candidate matches and any word of its code range
 * is authorised; otherwise the artifact tests. */
PSX_API bool od_render_authoritative_overlay_artifact_candidate_matches(const OdRenderArtifactCandidate* candidate);
PSX_API bool od_render_authoritative_overlay_artifact_candidate_authorizes_pc(
    const OdRenderArtifactCandidate* candidate, uint32_t pc);
