// Resource identity and capabilities: the vocabulary that the resource
// repository, the surface graph and the UI resources share. The content
// digest names bytes; a 32-byte ResourceIdentity names a resource (its
// identity id is its first 8 bytes); a ResourceDescriptor says what an image
// resource holds. A capability is a registered, checkable statement of who
// may import resources of which lifetime class and owner scope: every import
// names one, and what was imported under it dies with it. Capabilities
// survive savestates as 224-byte "ODCA" checkpoint records and a two-phase
// restore (stage, then commit or cancel).
//
// The capability store shares the repository lock (resource_repository.h);
// callers come from the guest thread, the presentation worker and the
// native GPU threads. Digest, identity id, descriptor and checkpoint
// validation take no lock.
//
// Results: 0 success; 1 invalid argument, malformed reference or record;
// 2 conflict (another capability, class or scope; staged elsewhere); 3 no
// slot or capability id left; 4 capability not found; 5 found but inactive
// or not matching; 6 no restore in progress. A failed call leaves the store
// unchanged except that reclaim may run.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// An opaque key chosen by the producer; all zero means none.
typedef struct ResourceIdentity {
  uint8_t bytes[32];
} ResourceIdentity;

// Descriptor kinds.
#define OD_RENDER_DESCRIPTOR_NO_IMAGE 1u
#define OD_RENDER_DESCRIPTOR_RGBA8 2u   // 4 bytes per pixel
#define OD_RENDER_DESCRIPTOR_RGB8 3u    // 3 bytes per pixel
#define OD_RENDER_DESCRIPTOR_16BIT 4u   // 2 bytes per pixel
#define OD_RENDER_DESCRIPTOR_4BIT 5u    // 4 bits per pixel
#define OD_RENDER_DESCRIPTOR_8BIT 6u    // 1 byte per pixel
#define OD_RENDER_DESCRIPTOR_PALETTE 7u // CLUT rows of 16-bit entries
#define OD_RENDER_DESCRIPTOR_VRAM_BACKED 1u  // flags bit 0

// What an image resource holds; all zero means no descriptor.
typedef struct ResourceDescriptor {
  uint32_t version;  // 1
  uint32_t kind;     // 1..7
  uint32_t width, height, pitch;
  uint32_t vram_x, vram_y, vram_width, vram_height;  // VRAM-backed only
  uint32_t depth;    // 0..2
  uint32_t code_a, code_b;  // 0..3 each
  uint32_t flags;    // bit 0 VRAM-backed
} ResourceDescriptor;

// The game code that stands behind a capability.
typedef struct ArtifactIdentity {
  uint32_t image_base;  // guest address
  uint32_t image_size;
  uint32_t reserved;
  uint8_t image_digest[32];  // SHA-256 of the code image
} ArtifactIdentity;

PSX_STATIC_ASSERT(sizeof(ResourceDescriptor) == 52, "ResourceDescriptor is 52 bytes");
PSX_STATIC_ASSERT(sizeof(ArtifactIdentity) == 44, "ArtifactIdentity is 44 bytes");

#define OD_RENDER_CAPABILITY_AMBIENT 0u
#define OD_RENDER_CAPABILITY_OWNER 1u
#define OD_RENDER_CAPABILITY_IMPORTER 2u

// A capability as it is registered.
typedef struct ResourceCapabilityDesc {
  uint32_t kind;             // 1 owner, 2 importer
  uint64_t holder;           // nonzero: the registrant's own value
  uint32_t authority_level;  // 1..5
  uint32_t lifetime_class;   // 0..5
  uint64_t owner_scope;      // nonzero
  ArtifactIdentity artifact;  // owner: image size nonzero, digest not all zero
  uint32_t access;            // owner 0 or 1; importer 1..7
  ResourceIdentity resource_identity;
  uint64_t locator;  // producer-defined source position (VRAM: y x 1024 + x)
  uint64_t resource_size;
  uint64_t resource_digest;
  ArtifactIdentity importer_artifact;
} ResourceCapabilityDesc;

// What a holder keeps and passes with every import. Kind 1 or 2: ambient 0,
// holder and id nonzero. Kind 0 is the ambient reference (ambient 1, holder
// and id 0): it passes every check without naming a capability.
typedef struct CapabilityRef {
  uint32_t kind;
  uint64_t holder;
  uint64_t capability_id;
  uint8_t ambient;
} CapabilityRef;

// The packed "ODCA" savestate record of one capability, little-endian:
// magic, version 1, id, the description's fields, then four FNV-1a check
// lanes over bytes 0..191.
#define OD_RENDER_CAPABILITY_RECORD_BYTES 224u
typedef struct CapabilityCheckpointRecord {
  uint8_t bytes[OD_RENDER_CAPABILITY_RECORD_BYTES];
} CapabilityCheckpointRecord;

PSX_STATIC_ASSERT(sizeof(CapabilityCheckpointRecord) == 224, "CapabilityCheckpointRecord is 224 bytes");

// The content digest: FNV-1a 64 of the bytes from 0x14650FB0739D0383, with
// runs of zero words taken one multiplication per word. A null pointer with a
// nonzero size gives 0.
PSX_API uint64_t od_render_resource_digest(const void* data, uint64_t size);
// The digest of size bytes whose bytes from used on are zero, reading only
// the first used bytes (for records of a fixed size mostly left zero): equal
// to od_render_resource_digest(data, size) for such bytes. A used past the
// size counts as the size.
PSX_API uint64_t od_render_resource_digest_zero_tail(const void* data, uint64_t size, uint64_t used);
// The first 8 bytes, little-endian (0 for null).
PSX_API uint64_t od_render_resource_identity_id(const ResourceIdentity* identity);
// 1 for an all-zero descriptor or one that obeys the rules, else 0.
PSX_API int od_render_resource_descriptor_validate(const ResourceDescriptor* descriptor);

PSX_API int od_render_resource_capability_register(const ResourceCapabilityDesc* desc, CapabilityRef* out_ref);
// out_created (required): 1 when a new capability was made, 0 when an equal
// active one was returned.
PSX_API int od_render_resource_capability_register_tracked(const ResourceCapabilityDesc* desc, CapabilityRef* out_ref,
                                                           uint8_t* out_created);
// Whether ref may be used for the class and scope; out_desc (optional) gets
// the named capability's description.
PSX_API int od_render_resource_capability_validate(const CapabilityRef* ref, uint32_t lifetime_class,
                                                   uint64_t owner_scope, ResourceCapabilityDesc* out_desc);
// The holder is done with it; it lives on for what was imported under it.
PSX_API int od_render_resource_capability_retire(uint64_t kind, uint64_t holder, uint64_t capability_id,
                                                 uint64_t ambient);
// Ends it now and drops what was imported under it.
PSX_API int od_render_resource_capability_revoke(uint64_t kind, uint64_t holder, uint64_t capability_id,
                                                 uint64_t ambient);
PSX_API int od_render_resource_capability_checkpoint(const CapabilityRef* ref, uint32_t lifetime_class,
                                                     uint64_t owner_scope, CapabilityCheckpointRecord* out_record);
PSX_API int od_render_resource_capability_checkpoint_validate(const CapabilityCheckpointRecord* record,
                                                              const CapabilityRef* ref, uint32_t lifetime_class,
                                                              uint64_t owner_scope, ResourceCapabilityDesc* out_desc);
// 1 when a restore began, 0 when one was already in progress.
PSX_API int od_render_resource_capability_restore_begin(void);
// Stages a capability that is still alive under a class and scope.
PSX_API int od_render_resource_capability_restore_stage(uint32_t lifetime_class, uint64_t owner_scope, uint64_t kind,
                                                        uint64_t holder, uint64_t capability_id, uint64_t ambient);
// Stages the capability of a checkpoint record under new_scope: the live one
// of the saved id, one already restored from it, or a new one.
PSX_API int od_render_resource_capability_checkpoint_restore_stage(const CapabilityCheckpointRecord* record,
                                                                   const CapabilityRef* saved_ref,
                                                                   uint32_t lifetime_class, uint64_t saved_scope,
                                                                   uint64_t new_scope, CapabilityRef* out_ref);
PSX_API void od_render_resource_capability_restore_commit(void);
PSX_API void od_render_resource_capability_restore_cancel(void);
