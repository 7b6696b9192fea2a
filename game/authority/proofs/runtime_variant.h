/* Runtime variant descriptors: a descriptor describes one build of the field
 * overlay whose code lies at other addresses than the static authority pins,
 * and maps it onto the static proof. It names the variant's image and code
 * range with their digests, the two short blocks framing the variant's own
 * producer call and VSync call, the model dispatch words, the source sites
 * the field character source observer watches, and the native cutover
 * contracts (guest PCs with expected words, each tied to a whole routine and
 * its digest). The module validates descriptors (an invalid one is skipped
 * by every operation), selects the active variant from the hook stream,
 * answers lookups, registers code watches, classifies code writes and
 * gates overlay artifact candidates (PSX_OVERLAY_NO_GATES switches the gates
 * off).
 *
 * Guest addresses are compared on their low 29 bits. Process-wide state,
 * guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "runtime/core/export.h"
#include "runtime/disc/game_identity.h"

#define OD_RENDER_VARIANT_SITE_SLOTS 64u
#define OD_RENDER_VARIANT_CONTRACT_SLOTS 64u
#define OD_RENDER_VARIANT_MODEL_WORD_SLOTS 16u

/* Source site kinds. */
#define OD_RENDER_SITE_LOAD 0u
#define OD_RENDER_SITE_STORE 1u
#define OD_RENDER_SITE_GTE_STORE 2u
#define OD_RENDER_SITE_CALL 3u
#define OD_RENDER_SITE_SHIFT 4u

/* Observe results. */
#define OD_RENDER_VARIANT_NOT_RELEVANT 0
#define OD_RENDER_VARIANT_ARMED 1
#define OD_RENDER_VARIANT_ENTERED 2
#define OD_RENDER_VARIANT_CALLED 3
#define OD_RENDER_VARIANT_RETURNED 4
#define OD_RENDER_VARIANT_OUTSIDE 5
#define OD_RENDER_VARIANT_BROKEN 6

typedef struct RuntimeVariantSourceSite {
  uint32_t pc;
  uint32_t word;
  uint8_t kind;
  uint8_t width;
  uint8_t effect;
} RuntimeVariantSourceSite;

typedef struct RuntimeVariantCutoverContract {
  uint32_t pc;
  uint32_t word;
  uint32_t auxiliary;
  uint32_t routine_start;
  uint32_t routine_length;
  uint8_t routine_sha256[32];
  uint8_t contract_class; /* 0 plain, 1 auxiliary address, 2 routine entry, 3 post-dispatch */
  uint8_t kind;           /* 0 to 24 */
} RuntimeVariantCutoverContract;

typedef struct RuntimeVariantDescriptor {
  uint32_t producer_record_id;
  uint32_t call_site_record_id;
  PsxGameIdentity identity;
  uint8_t artifact_digest[32];
  uint8_t image_code_digest[32];
  uint32_t image_size;
  uint32_t image_load_address;
  uint32_t code_start;
  uint32_t code_length;
  uint8_t code_range_digest[32];
  uint32_t static_producer_entry;
  uint32_t static_call_pc;
  uint32_t static_callee;
  uint32_t static_return_pc;
  uint32_t arm_block_start;
  uint32_t arm_block_length;
  uint8_t arm_block_digest[32];
  uint32_t arm_call_pc;
  uint32_t arm_call_opcode;
  uint32_t arm_call_target;
  uint32_t arm_delay_word;
  uint32_t producer_entry;
  uint32_t vsync_block_start;
  uint32_t vsync_block_length;
  uint8_t vsync_block_digest[32];
  uint32_t vsync_call_pc;
  uint32_t vsync_call_opcode;
  uint32_t vsync_call_target;
  uint32_t vsync_delay_word;
  uint32_t vsync_return_pc;
  uint32_t model_words_pc;
  uint32_t model_matrix_offset;
  uint32_t model_word_count;
  uint32_t model_words[OD_RENDER_VARIANT_MODEL_WORD_SLOTS];
  uint32_t site_count;
  RuntimeVariantSourceSite sites[OD_RENDER_VARIANT_SITE_SLOTS];
  uint32_t contract_count;
  RuntimeVariantCutoverContract contracts[OD_RENDER_VARIANT_CONTRACT_SLOTS];
} RuntimeVariantDescriptor;

typedef struct RuntimeVariantModelDispatchContract {
  const uint32_t* words;
  uint32_t word_count;
  uint32_t matrix_offset;
} RuntimeVariantModelDispatchContract;

typedef struct RuntimeVariantSiteMatch {
  uint32_t kind;
  uint32_t effect;
  uint8_t width;
} RuntimeVariantSiteMatch;

PSX_DATA const uint32_t od_render_runtime_variant_descriptor_count;
PSX_DATA const RuntimeVariantDescriptor od_render_runtime_variant_descriptors[1];

PSX_API bool od_render_runtime_variant_no_gates_enabled(void);
PSX_API int od_render_runtime_variant_observe(uint32_t hook_kind, uint32_t pc, uint32_t word_a, uint32_t word_b,
                                              uint32_t r31, uint64_t token);
PSX_API bool od_render_runtime_variant_event_is_exact(int result, uint32_t pc);
PSX_API bool od_render_runtime_variant_hook_relevant(uint32_t hook_kind, uint32_t pc);
/* A variant is active (armed or proving). */
PSX_API bool od_render_runtime_variant_active(void);
/* pc is the arming call of a descriptor, valid or not. */
PSX_API bool od_render_runtime_variant_arms_at(uint32_t pc);
PSX_API void od_render_runtime_variant_reset(void);
PSX_API void od_render_runtime_variant_handle_invalidation(const od_render_invalidation_event* event,
                                                           const od_render_invalidation_fanout* fanout);
PSX_API bool od_render_runtime_variant_source_site_lookup(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out);
PSX_API bool od_render_runtime_variant_source_pc_relevant(uint32_t pc);
PSX_API bool od_render_runtime_variant_native_cutover_contract_lookup(uint32_t pc, uint32_t word,
                                                                      RuntimeVariantCutoverContract* out);
PSX_API bool od_render_runtime_variant_native_cutover_lookup(uint32_t pc, uint32_t word, uint32_t* kind,
                                                             uint32_t* auxiliary);
PSX_API bool od_render_runtime_variant_native_dispatch_pc_relevant(uint32_t pc);
PSX_API bool od_render_runtime_variant_native_dispatch_post_pc_relevant(uint32_t pc);
PSX_API uint32_t od_render_runtime_variant_model_dispatch_contract_count(void);
PSX_API bool od_render_runtime_variant_model_dispatch_contract_at(uint32_t index,
                                                                  RuntimeVariantModelDispatchContract* out);
PSX_API bool od_render_runtime_variant_candidate_matches(const OdRenderArtifactCandidate* candidate);
PSX_API bool od_render_runtime_variant_artifact_candidate_matches(const OdRenderArtifactCandidate* candidate);
PSX_API bool od_render_runtime_variant_artifact_candidate_authorizes_pc(const OdRenderArtifactCandidate* candidate,
                                                                       uint32_t pc);
PSX_API void od_render_runtime_variant_register_descriptor_code_watches(MutationWatchCallback callback);
PSX_API uint32_t od_render_runtime_variant_descriptor_code_write_overlap_mask(uint32_t address, uint32_t length);
PSX_API bool od_render_runtime_variant_classify_code_write(uint32_t address, uint32_t length,
                                                           MutationClassification* out);
