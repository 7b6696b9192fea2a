/* Model resources: native data derived from one byte range of guest model
 * data, published into the resource repository under an identity that
 * depends only on that source range (its content digest, offset and
 * length, never its owner). The source range belongs to an owner
 * capability whose description names the range; publication re-checks the
 * capability and digests the bytes on both sides.
 *
 * Publication takes two steps: begin checks the source and resource bytes
 * and stages an import; commit digests the source bytes again and makes
 * the import current; cancel drops it. A pending publication keeps the
 * caller's source pointer: the source bytes must stay alive and unchanged
 * until the publication is committed or cancelled (a changed byte makes
 * commit fail with 4 and drops the staged import). Pending imports end at
 * every scene boundary and at reset, so the repository never keeps an
 * orphaned staged import.
 *
 * Results: 0 done; 1 invalid argument or source; 2 request or capability
 * refused (begin also answers 2 for a null request or output, or an owner
 * word of 0); 3 owner mismatch; 4 source bytes do not match the range digest;
 * 5 resource bytes do not match their digest; 6 out of memory or sequence
 * exhausted; 7 not found; 8 conflict (already pending, or the repository's
 * conflict); 9 any other repository result.
 *
 * Guest (producer) thread only; the repository serialises itself.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

#define OD_RENDER_MODEL_RESOURCE_OK 0
#define OD_RENDER_MODEL_RESOURCE_INVALID 1
#define OD_RENDER_MODEL_RESOURCE_REFUSED 2
#define OD_RENDER_MODEL_RESOURCE_OWNER_MISMATCH 3
#define OD_RENDER_MODEL_RESOURCE_SOURCE_DIGEST 4
#define OD_RENDER_MODEL_RESOURCE_RESOURCE_DIGEST 5
#define OD_RENDER_MODEL_RESOURCE_EXHAUSTED 6
#define OD_RENDER_MODEL_RESOURCE_NOT_FOUND 7
#define OD_RENDER_MODEL_RESOURCE_CONFLICT 8
#define OD_RENDER_MODEL_RESOURCE_REPOSITORY 9

/* One byte range of guest model data and the capability that owns it. */
typedef struct ModelResourceSource {
  uint64_t owner;  /* the owner capability's holder word, not 0 */
  uint64_t token;  /* its capability id, not 0 */
  uint32_t kind;   /* capability kind, 1 or 2 */
  uint8_t content_digest[32]; /* the source's identity within its owner; not all zero */
  uint64_t range_offset;
  uint64_t range_length; /* not 0; offset + length fits 64 bits */
  uint64_t range_digest; /* od_render_resource_digest of the range bytes, not 0 */
} ModelResourceSource;

typedef struct ModelResourcePublish {
  ModelResourceSource source;
  uint64_t owner;        /* must equal source.owner */
  uint32_t access_kind;  /* the repository lifetime class, 0..5 */
  uint64_t access_token; /* the owner scope, not 0 */
  const void* source_bytes; /* kept until commit or cancel */
  uint64_t source_length;   /* equals source.range_length */
  const void* resource_bytes;
  uint64_t resource_length;
  uint64_t resource_digest;
} ModelResourcePublish;

/* A pending publication as begin returns it. */
typedef struct ModelResourcePending {
  uint64_t resource_id, serial, sequence;
} ModelResourcePending;

/* A committed publication. */
typedef struct ModelResourceCommitted {
  uint64_t resource_id, serial;
  uint64_t resource_digest;
  uint64_t owner; /* the source owner */
} ModelResourceCommitted;

/* The repository's view of a committed resource and its source. */
typedef struct ModelResourceView {
  ResourceView resource;
  uint32_t kind;
  uint8_t content_digest[32];
  uint64_t range_offset, range_length;
  uint64_t owner;
} ModelResourceView;

/* The four identity words (little-endian in the 32 bytes); 0 when made,
 * 1 for a bad source or an identity whose id would be 0. */
PSX_API int od_render_model_resource_identity(const ModelResourceSource* source, ResourceIdentity* out_identity);

PSX_API int od_render_model_resource_publish_begin(const ModelResourcePublish* request, ModelResourcePending* out);
PSX_API int od_render_model_resource_publish_commit(ModelResourceCommitted* out, const ModelResourcePending* pending);
PSX_API int od_render_model_resource_publish_cancel(const ModelResourcePending* pending);
/* The resource stops being current; its record stays until the resource is
 * gone and a later commit reuses the record. */
PSX_API int od_render_model_resource_retire_current(uint64_t resource_id, uint64_t serial);
PSX_API int od_render_model_resource_view(uint64_t resource_id, uint64_t serial, ModelResourceView* out);

/* Cancels every pending import the repository still holds staged; committed
 * records stay. Reset does the same and frees both tables. */
PSX_API void od_render_model_resources_scene_boundary(void);
PSX_API void od_render_model_resources_reset(void);
