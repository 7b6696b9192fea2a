// Proofs of the field drawing routine, rejections, and the reports of code
// writes, loader mismatches and bad entries that end a proof.
//
// A proof is the sequence of three hooks in the field overlay's code: the
// routine's entry, its call of the VSync routine and the continuation after
// that call returns. While it runs an authority scene records what the
// producers do; a completed sequence proves the current epoch. Anything that
// breaks the sequence or changes the code it depends on rejects the scene
// (the first reason stays for diagnostics) and the frame falls back to the
// guest's own drawing.
//
// Guest thread only, except the completed-proof snapshot, which any thread
// may take: the record is written and read under the proof lock.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Hook kinds.
#define OD_RENDER_AUTH_HOOK_PRODUCER_ENTRY 0u
#define OD_RENDER_AUTH_HOOK_INTERNAL_OBSERVATION 1u
#define OD_RENDER_AUTH_HOOK_CONTINUATION 2u
#define OD_RENDER_AUTH_HOOK_PRODUCER_EXIT 3u
#define OD_RENDER_AUTH_HOOK_FOREIGN_INTERIOR 4u

// Rejection sources (0 none).
#define OD_RENDER_AUTH_REJECT_RUNTIME_HOOK 1u
#define OD_RENDER_AUTH_REJECT_VARIANT_HOOK 2u
#define OD_RENDER_AUTH_REJECT_LOADER_MISMATCH 3u
#define OD_RENDER_AUTH_REJECT_NATIVE_BAD_ENTRY 4u
#define OD_RENDER_AUTH_REJECT_CODE_PAGE_MUTATION 5u

// Abort reasons of the authority scene.
#define OD_RENDER_AUTH_ABORT_BINDING 1u
#define OD_RENDER_AUTH_ABORT_SEQUENCE 2u
#define OD_RENDER_AUTH_ABORT_CODE_PAGE 5u
#define OD_RENDER_AUTH_ABORT_FOREIGN_ENTRY 6u
#define OD_RENDER_AUTH_ABORT_STEP 7u

// The last completed proof and the first rejection noted after it.
typedef struct OdRenderCompletedProof {
  uint8_t present;
  uint8_t rejection_noted;
  // Producer record, call-site record, the two version words, producer
  // entry and call pc of the proven run.
  uint32_t identity[6];
  uint32_t hook_source;  // 1 interpreter, 2 generated code
  uint64_t producer[2];  // the bridge producer's scene and state ids
  uint64_t events[3];    // sequence numbers of the run's last three scene events
  uint8_t entry_authenticated;
  uint8_t pre_scene_flushed;
  uint32_t rejection_reason;
  uint32_t rejection_source;
  uint32_t rejection_hook_kind;
  uint32_t rejection_pc;
  uint8_t rejection_from_hook;
} OdRenderCompletedProof;

#ifdef __cplusplus
struct OdRenderRejection;
#else
typedef struct OdRenderRejection OdRenderRejection;
#endif

// "producer_entry", "internal_observation", "continuation", "producer_exit",
// "foreign_interior", "source_pre", "source_commit"; "none" for 7 and above.
PSX_API const char* psx_od_render_auth_hook_name(uint32_t kind);
// "runtime_hook", "variant_hook", "loader_mismatch", "native_bad_entry",
// "code_page_mutation"; "none" for 0 and 6 and above.
PSX_API const char* psx_od_render_auth_rejection_source_name(uint32_t source);
// Null outputs do nothing.
PSX_API void psx_od_render_auth_rejection_snapshot(struct OdRenderRejection* out);
PSX_API void psx_od_render_auth_completed_proof_snapshot(OdRenderCompletedProof* out);

// A store into a watched code word (the page's code-write generation before
// and after it), or a DMA into RAM (generations 0 and 1).
PSX_API void psx_od_render_auth_note_code_write(uint64_t old_page_generation, uint64_t new_page_generation,
                                                uint32_t address, uint32_t length);
// The overlay loader found another image than the expected one at pc.
PSX_API void psx_od_render_auth_loader_mismatch(uint32_t pc);
// A generated overlay function was entered with a label not its own: true
// when that rejected the authority scene.
PSX_API bool psx_od_render_auth_native_bad_entry(uint32_t function, uint32_t pending);
// True with the entry pc when a proof completed in the current epoch.
PSX_API bool psx_od_render_auth_authenticated_producer_entry(uint32_t* out);

#ifdef __cplusplus
// Clears the completed-proof record (the authority's reset).
void od_render_auth_proof_record_reset();
#endif
