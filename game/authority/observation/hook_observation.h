/* Hook observation: the hooks of the generated code and the interpreter as
 * the composition serves them before the facade's own hook-sequence proof
 * (the UI ordering table's call-site observation and the field character's
 * source sites), the field character's services, the small capture entry
 * points the facade forwards, the two questions whether a PC is authorised
 * and the field zoom's binding check. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_zoom.h"
#include "runtime/core/export.h"

typedef struct PsxCpuContext PsxCpuContext;
typedef struct GpuSemanticDraw GpuSemanticDraw;

/* Hook kinds as they reach the composition. */
#define OD_RENDER_HOOK_ENTRY 0u
#define OD_RENDER_HOOK_CALL 1u
#define OD_RENDER_HOOK_RETURN 2u
#define OD_RENDER_HOOK_SOURCE_PRE 5u
#define OD_RENDER_HOOK_SOURCE_COMMIT 6u

/* The field character producer routine that native work proves. */
#define OD_RENDER_FIELD_CHARACTER_PC 0x800764B4u
#define OD_RENDER_FIELD_ZOOM_PC 0x800A6884u

/* Bits of the authorisation flags word. */
#define OD_RENDER_AUTH_FLAG_READY 0x1u
#define OD_RENDER_AUTH_FLAG_ENTRY_SEEN 0x2u
#define OD_RENDER_AUTH_FLAG_CALL_SEEN 0x4u
#define OD_RENDER_AUTH_FLAG_SOURCE_MATCH 0x8u
#define OD_RENDER_AUTH_FLAG_ADMISSIBLE 0x10u
#define OD_RENDER_AUTH_FLAG_PROOF_COMPLETE 0x20u
#define OD_RENDER_AUTH_FLAG_PENDING_INSERTION 0x40u
#define OD_RENDER_AUTH_FLAG_METADATA_VALID 0x80u
#define OD_RENDER_AUTH_FLAG_IDENTITY_BOUND 0x100u

/* True when the hook is consumed; false lets the facade run its own proof. ctx may be null. */
PSX_API bool od_render_runtime_composition_observe_auth_hook(PsxCpuContext* ctx, uint32_t hook_source,
                                                             uint32_t hook_kind, uint32_t pc, uint32_t word_a,
                                                             uint32_t word_b);
PSX_API bool od_render_runtime_composition_source_site_lookup(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out);
PSX_API bool od_render_runtime_composition_source_pc_relevant(uint32_t pc);
PSX_API bool od_render_runtime_composition_source_observe(PsxCpuContext* ctx, uint32_t hook_source,
                                                          uint32_t hook_kind, uint32_t pc, uint32_t word_a,
                                                          uint32_t word_b);
PSX_API bool od_render_runtime_composition_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc,
                                                                uint32_t word);
PSX_API void od_render_runtime_composition_capture_model_ft3_link(PsxCpuContext* ctx);
PSX_API bool od_render_runtime_composition_is_transition_mask(const GpuSemanticDraw* draw, uint32_t command_id);
PSX_API void od_render_runtime_composition_capture_clear_tile(PsxCpuContext* ctx);
PSX_API void od_render_runtime_composition_capture_logo_sprite(uint32_t a, uint32_t b);
PSX_API void od_render_runtime_composition_capture_tile_write(PsxCpuContext* ctx, uint32_t a, uint32_t b, uint32_t c);
PSX_API bool od_render_runtime_composition_authority_authorizes_pc(uint32_t pc);
PSX_API bool od_render_runtime_composition_pending_authorizes_pc(uint32_t pc);

/* The field character's services (slots 1, 3, 6 and 7 of its table). */
PSX_API bool od_render_runtime_composition_field_character_authorize(uint32_t hook_source, uint32_t* out_flags);
PSX_API bool od_render_runtime_composition_field_character_bind_capture(FieldCharacterCaptureRequest* request);
/* 0 staged, 1 no primitive, draw or proof (native work) or refused, 2 the pre-scene queue refused. */
PSX_API uint32_t od_render_runtime_composition_field_character_stage(const RenderPrimitive* primitive,
                                                                     const GpuSemanticDraw* draw,
                                                                     uint32_t guest_command, uint32_t slot,
                                                                     uint32_t ordering_index,
                                                                     uint64_t binding_generation,
                                                                     uint64_t binding_sequence);
PSX_API void od_render_runtime_composition_field_character_notify_reject(void);
/* The reject forward, and the reject that applies only while the scene is open and unproven. */
PSX_API bool od_render_runtime_composition_field_character_reject(uint32_t reason);
PSX_API bool od_render_runtime_composition_field_character_reject_if_unproven(uint32_t reason);

/* The field zoom services' binding check (slot 4): 1 when a replayed zoom
 * packet may be drawn from the source, 0 when not. The source must stand on
 * the authority's proof of the zoom routine or on its local producer
 * authentication of this scene serial. The binding is the one the miss
 * request carries: the GP0 source's kind, its command address and source
 * base (a linked list's node, which a kind-3 binding must be the header of),
 * and as its serial the request's visual scene, which the resolver registry
 * makes the scene serial + 1 for a miss asked without an active visual. Only
 * DMA sources (kinds 2, 3 and 4) carry a binding. */
PSX_API uint8_t od_render_runtime_composition_field_zoom_binding_check(const FieldZoomSource* source,
                                                                     const GuestRenderNativeStreamMissRequest* request);
