// VRAM resources: the textures and CLUTs the game uploads with the console
// library's image-load call, kept as immutable repository resources
// (lifetime class 3, the scene's owner scope) that native draws refer to
// instead of reading VRAM. Uploads of one image-load group are captured
// into a pending set of staged imports and committed all at once into the
// resident set (64 publications, one per kind and rectangle); every
// committed resource's bytes are also kept in a carry table so they can be
// carried into the next scene and into savestates ("ODTO").
//
// Guest arguments come from the CPU record: a0 holds the guest RECT (four
// signed 16-bit values), a1 the pixels, read with the record's 16- and 8-bit
// load functions after the capture source's range check.
//
// Guest thread only, no lock of its own; repository calls take the
// repository's lock. Results of the capture calls: 0 done, 1 bad argument or
// refused source, 2 no matching open capture (or the wrong mode), 3 guest
// data unreadable or a stream chunk out of sequence, 4 capacity exhausted,
// 5 import, identity or commit failure. Every refusal counts a failure and
// marks an open capture failed; a failed capture accepts nothing more and
// its commit fails.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_RENDER_VRAM_RESOURCE_SLOTS 64u
#define OD_RENDER_VRAM_RETIREMENTS 16u
#define OD_RENDER_VRAM_IMAGE 0u
#define OD_RENDER_VRAM_CLUT 1u

// Retirement reasons.
#define OD_RENDER_VRAM_RETIRED_OVERWRITTEN 1u
#define OD_RENDER_VRAM_RETIRED_CARRY_OVERWRITTEN 2u
#define OD_RENDER_VRAM_RETIRED_SCOPE_CHANGE 3u
#define OD_RENDER_VRAM_RETIRED_RESET 4u
#define OD_RENDER_VRAM_RETIRED_REPLACED 5u

typedef struct VramResourcePublication {
  ResourceRef ref;
  uint64_t digest;
  uint64_t serial;  // from 1, never 0
  uint16_t x, y, width, height;
  uint32_t kind;  // 0 image, 1 CLUT
  CapabilityRef capability;
  uint8_t live;
} VramResourcePublication;

// What a route handler passes with an upload: a range check of guest
// memory and the capability the upload comes under.
typedef struct VramCaptureSource {
  int (*check_range)(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags);
  CapabilityRef capability;  // kind 1 or 2, holder and id nonzero, not ambient
} VramCaptureSource;

typedef struct VramCarryRecord {
  ResourceIdentity identity;
  ResourceCapabilityDesc provenance;  // the capability the content first came in under
  uint64_t digest;
  uint8_t* data;  // owned copy of the bytes
  uint64_t size;
  uint16_t x, y, width, height;
  uint32_t kind;
  uint8_t live;
} VramCarryRecord;

typedef struct VramResourceRetirement {
  uint64_t serial;  // total retirements after this one
  ResourceRef ref;
  uint64_t digest;
  uint64_t mutation_generation;
  uint64_t mutation_digest;
  uint16_t x, y, width, height;  // the resource's
  uint16_t mutation_x, mutation_y, mutation_width, mutation_height;
  uint16_t mutation_source_x, mutation_source_y;
  uint32_t kind;
  uint32_t mutation_kind;
  uint32_t mutation_class;
  uint32_t attribution[5];
  uint32_t params[4];
  uint8_t opcode;
  uint8_t param_count;
  uint8_t attributed;
  uint32_t reason;
  uint8_t upload;
  uint8_t carry_record;
} VramResourceRetirement;

typedef struct VramResourcesSnapshot {
  uint64_t scope;
  uint64_t last_mutation_generation;
  uint64_t commits;
  uint64_t images_committed;
  uint64_t cluts_committed;
  uint64_t failures;
  uint64_t carries_done;
  uint64_t carries_failed;
  uint64_t mutations_carried;
  uint64_t carry_faults;
  uint32_t resident_count;
  uint32_t carry_count;
  uint16_t last_x, last_y, last_width, last_height;
  uint32_t last_kind;
  uint8_t capture_active;
  uint8_t capture_failed;
} VramResourcesSnapshot;

typedef struct VramResourcePublicationInfo {
  ResourceRef ref;
  uint64_t serial;
  uint64_t digest;
  uint64_t owner_scope;
  uint64_t capability_holder;
  uint64_t capability_id;
  uint64_t zero_texels;
  uint64_t colour_texels;  // low 15 bits nonzero
  uint64_t mask_texels;    // bit 15 set
  uint16_t x, y, width, height;
  uint32_t kind;
  uint32_t capability_kind;
  uint32_t importer_access;
} VramResourcePublicationInfo;

typedef struct VramDrawResources {
  ResourceRef image;
  uint64_t image_digest;
  ResourceRef clut;
  uint64_t clut_digest;
  uint8_t image_found;
  uint8_t clut_found;
} VramDrawResources;

PSX_API void od_render_vram_resources_reset(void);

// ---- Captures -----------------------------------------------------------------
PSX_API int od_render_vram_resources_begin(const PsxCpuContext* context, uint32_t lifetime_class, uint64_t scope,
                                           const VramCaptureSource* source);
PSX_API int od_render_vram_image_begin(uint32_t lifetime_class, uint64_t scope);
PSX_API int od_render_vram_clut_begin(uint32_t lifetime_class, uint64_t scope);
PSX_API int od_render_vram_stream_begin(uint32_t stream_kind, uint32_t lifetime_class, uint64_t scope);
PSX_API int od_render_vram_resources_upload(const PsxCpuContext* context, uint32_t kind, uint64_t scope,
                                            const VramCaptureSource* source);
PSX_API int od_render_vram_resources_upload_region(const PsxCpuContext* context, uint32_t kind, uint64_t scope,
                                                   uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                   uint32_t pixel_address, const VramCaptureSource* source);
PSX_API int od_render_vram_stream_upload(const PsxCpuContext* context, uint64_t scope, const VramCaptureSource* source);
PSX_API int od_render_vram_stream_finish(uint64_t scope);
PSX_API int od_render_vram_resources_commit(uint64_t scope);
// Commits, or quietly drops an empty capture (0).
PSX_API int od_render_vram_resources_commit_optional(uint64_t scope);

// ---- Queries ------------------------------------------------------------------
// 1 with the binding of the newest resident of that kind covering the
// rectangle (none newer overlapping it), else 0.
PSX_API int od_render_vram_resources_lookup(uint32_t kind, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                            VramResourcePublication* out);
// 1 when the image or the CLUT a textured primitive samples was found.
PSX_API int od_render_vram_resources_resolve_draw(const RenderPrimitive* primitive, VramDrawResources* out);
PSX_API void od_render_vram_resources_snapshot(VramResourcesSnapshot* out);
// The pending slots of the open capture (not part of the snapshot).
PSX_API uint32_t od_render_vram_resources_pending_count(void);
// One record per live resident, in slot order, up to capacity; returns the
// number of live residents.
PSX_API uint32_t od_render_vram_resources_publications(VramResourcePublicationInfo* out, uint32_t capacity);
PSX_API uint64_t od_render_vram_resources_retirement_total(void);
// n = min(total, 16); copies the last n oldest first when out holds them.
PSX_API uint32_t od_render_vram_resources_retirements(VramResourceRetirement* out, uint32_t capacity);

// ---- Carry and mutations ----------------------------------------------------------
// Ends the scene: residents retired (reason 4), counters cleared but for the
// carry count and the last mutation generation; with a nonzero scope every
// carry record is carried into it as one committed capture under a
// capability derived from a digest of what is carried.
PSX_API void od_render_vram_resources_scene_boundary(uint64_t scope);
// One completed VRAM mutation as the journal recorded it: retires what it
// overwrote, unless it is a proven move (kind and class 2, the next
// generation, the moved texels, the source identity and a move capability
// that names it, the copy command's words), whose destination resources are
// re-derived with the moved texels instead.
PSX_API void od_render_vram_resources_note_vram_mutation_context(
    uint16_t source_x, uint16_t source_y, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
    uint64_t previous_generation, uint64_t generation, uint64_t payload_digest, uint32_t mutation_kind,
    uint32_t mutation_class, const uint32_t attribution[5], uint8_t opcode, const uint32_t* params,
    uint8_t param_count, uint8_t attributed, const ResourceIdentity* source_identity,
    const CapabilityRef* move_capability, const uint16_t* texels, uint64_t texel_count, uint8_t upload);
// A mutation without context: it can only retire.
PSX_API void od_render_vram_resources_note_vram_mutation(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                         uint64_t generation, uint64_t payload_digest, uint8_t upload);
// 1 when the four words are the GP0 copy command of this move.
PSX_API int od_render_vram_move_command_matches(uint16_t source_x, uint16_t source_y, uint16_t x, uint16_t y,
                                                uint16_t width, uint16_t height, uint8_t opcode,
                                                const uint32_t* params, uint8_t param_count, uint8_t attributed);

// ---- "ODTO" ------------------------------------------------------------------
// The resident set with each resource's bytes and capability. Results of
// write, validate, prepare and restore: 0 done, 1 malformed or bad
// argument, 2 a capture is open (write) or a capability restore cannot
// begin (restore), 5 content or staging refused.
typedef struct VramResourcesStaging VramResourcesStaging;

// 0 when a resident's view fails or is not current, or the sum overflows.
PSX_API uint64_t od_render_vram_resources_checkpoint_size(void);
PSX_API int od_render_vram_resources_checkpoint_write(uint64_t journal_generation, void* destination, uint64_t length);
// 1 and the journal generation the section was written at.
PSX_API int od_render_vram_resources_checkpoint_source_generation(const void* section, uint64_t length,
                                                                  uint64_t* out_generation);
PSX_API int od_render_vram_resources_checkpoint_validate(const void* section, uint64_t length,
                                                         uint64_t restore_generation, uint64_t restore_scope);
// Stages the capabilities (a capability restore must be open) and the
// resources into restore_scope.
PSX_API int od_render_vram_resources_checkpoint_prepare(const void* section, uint64_t length,
                                                        uint64_t restore_generation, uint64_t restore_scope,
                                                        VramResourcesStaging** out_staged);
PSX_API void od_render_vram_resources_checkpoint_commit(VramResourcesStaging* staged);
PSX_API void od_render_vram_resources_checkpoint_cancel(VramResourcesStaging* staged);
// The capability restore begun, prepared and committed, or cancelled.
PSX_API int od_render_vram_resources_checkpoint_restore(const void* section, uint64_t length, uint64_t generation,
                                                        uint64_t scope);
