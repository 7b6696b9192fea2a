// The surface graph: which host surfaces exist and how their pixels flow
// into each other. A node is a publication, a repository resource of kind
// 4 or 5 (a surface the render authority publishes) or 6 (a surface attached
// together with the edge that fills it, such as a movie frame). An edge
// copies a source rectangle of one publication into a destination rectangle
// of another, with the layout words the native compiler needs. Changes come
// as single publications, as transactions validated against the repository
// before they replace the graph, and as reversible publications.
//
// Capacities: 128 publications, 64 edges. The generation moves with every
// change (skipping 0). No lock: the render authority and the savestate hooks
// call it on the guest thread; the repository calls it makes take the
// repository lock.
//
// Results: 0 success; 1 invalid request, edge or rectangle; 2 lookup of an
// identity that is not published; 3 stale or inconsistent (generation moved,
// end missing, resource no longer agrees, duplicate edge, injected fault);
// 4 capacity or injected fault; 5 repository failure or injected fault. A
// failed call leaves the graph as it was.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

#define OD_RENDER_SURFACE_PUBLICATIONS 128u
#define OD_RENDER_SURFACE_EDGES 64u

// Surface formats.
#define OD_RENDER_SURFACE_16BIT 0u  // 2 bytes per pixel
#define OD_RENDER_SURFACE_RGBA8 1u  // 4 bytes per pixel
#define OD_RENDER_SURFACE_RGB8 2u   // 3 bytes per pixel

typedef struct SurfacePublication {
  ResourceRef resource;
  ResourceIdentity identity;
  uint32_t kind;            // 4 or 5 published, 6 attached
  uint32_t lifetime_class;  // 3 for kinds 4 and 5, 4 for kind 6
  uint32_t format;
  CapabilityRef capability;
  uint64_t owner_scope;
  uint64_t digest;
  uint32_t width, height;
  ResourceDescriptor descriptor;
  uint64_t size;
} SurfacePublication;

typedef struct SurfacePublishRequest {
  ResourceIdentity identity;  // identity id nonzero
  uint32_t kind;              // 4 or 5
  uint32_t format;
  CapabilityRef capability;   // ambient, or valid for class 3 and the owner scope
  uint64_t owner_scope;
  uint32_t width, height;
  ResourceDescriptor descriptor;
  const void* data;
  uint64_t size;
} SurfacePublishRequest;

typedef struct SurfaceAttachment {
  ResourceRef resource;
  uint32_t kind;            // 6
  uint32_t lifetime_class;  // 4
  uint32_t format;
  CapabilityRef capability;  // ambient, or valid for class 4 and the owner scope
  uint64_t owner_scope;
  uint64_t digest;
  uint32_t width, height;
  uint64_t size;
} SurfaceAttachment;

// One copy of a rectangle; the field order of source commits. The carried
// fields are the compiler's; the graph only stores them.
typedef struct SurfaceEdge {
  ResourceRef source;
  ResourceRef destination;
  uint32_t mode;  // edge kind 0..3; an attachment's edge is 3
  uint32_t pass_id;
  uint32_t carried_words[3];
  uint16_t carried_half;
  uint32_t source_x, source_y;  // below 2^31
  uint32_t source_width, source_height;
  int32_t destination_x, destination_y;
  uint32_t destination_width, destination_height;
  uint32_t layout[3];  // the first 1 or 2, the others 1..3
  ResourceRef auxiliary;  // identity id 0 (and generation 0) for none
  uint16_t carried_halves[2];
  uint8_t carried_bytes[4];
  uint32_t code_a;  // 0..2
  uint32_t code_b;  // 0..3
  uint8_t flags[4];
  uint32_t slot;  // below slot_count, or 0 when it is 0
  uint32_t slot_count;
} SurfaceEdge;

typedef struct SurfaceGraphSnapshot {
  uint32_t nodes;
  uint32_t edges;
  uint64_t publications;
  uint64_t restored;  // 1 after a checkpoint restore, 0 after reset
  uint64_t rejections;
} SurfaceGraphSnapshot;

PSX_STATIC_ASSERT(sizeof(SurfacePublication) == 184, "SurfacePublication is 184 bytes");
PSX_STATIC_ASSERT(sizeof(SurfaceEdge) == 152, "SurfaceEdge is 152 bytes");
PSX_STATIC_ASSERT(sizeof(SurfaceGraphSnapshot) == 32, "SurfaceGraphSnapshot is 32 bytes");

// Owned by the caller from the call that makes them to the one that
// consumes them.
typedef struct SurfaceGraphTransaction SurfaceGraphTransaction;
typedef struct SurfacePublicationToken SurfacePublicationToken;
typedef struct SurfaceGraphStaging SurfaceGraphStaging;

// Clears publications, edges, counters and the transaction fault; returns the
// new generation.
PSX_API uint64_t od_render_surface_graph_reset(void);
PSX_API int od_render_surface_graph_publish(const SurfacePublishRequest* request, SurfacePublication* out);
PSX_API int od_render_surface_graph_attach_resource_with_edge(const SurfaceAttachment* attachment,
                                                              const SurfaceEdge* edge, SurfacePublication* out);
PSX_API int od_render_surface_graph_append_edge(const SurfaceEdge* edge);
PSX_API int od_render_surface_graph_lookup(uint64_t identity_id, SurfacePublication* out);
PSX_API int od_render_surface_graph_copy_publications(SurfacePublication* out, uint32_t capacity, uint32_t* out_count);
PSX_API int od_render_surface_graph_copy_edges(SurfaceEdge* out, uint32_t capacity, uint32_t* out_count);
PSX_API void od_render_surface_graph_snapshot(SurfaceGraphSnapshot* out);

// Transactions: a private copy of the graph with one staged publication,
// validated against the repository and installed by commit.
PSX_API int od_render_surface_graph_transaction_begin(const SurfacePublishRequest* request,
                                                      SurfaceGraphTransaction** out_transaction,
                                                      SurfacePublication* out);
PSX_API int od_render_surface_graph_transaction_append_edge(SurfaceGraphTransaction* transaction,
                                                            const SurfaceEdge* edge);
PSX_API int od_render_surface_graph_transaction_attach_resource_with_edge(SurfaceGraphTransaction* transaction,
                                                                          const SurfaceAttachment* attachment,
                                                                          const SurfaceEdge* edge,
                                                                          SurfacePublication* out);
// Both free the transaction.
PSX_API int od_render_surface_graph_transaction_commit(SurfaceGraphTransaction* transaction);
PSX_API void od_render_surface_graph_transaction_cancel(SurfaceGraphTransaction* transaction);
// The next commit fails: 1 as stale (3), 2 at capacity (4), 3 as an import
// failure (5); 0 disarms.
PSX_API void od_render_surface_graph_transaction_fault_inject(uint32_t mode);

// A publication that can be taken back while the generation has not moved.
PSX_API int od_render_surface_graph_publish_reversible(const SurfacePublishRequest* request, SurfacePublication* out,
                                                       SurfacePublicationToken** out_token);
// Both free the token.
PSX_API void od_render_surface_graph_publication_accept(SurfacePublicationToken* token);
PSX_API int od_render_surface_graph_publication_rollback(SurfacePublicationToken* token);

// The "ODSG" v6 savestate section. owner_scope is the scope every restored
// publication and capability takes.
// Results: 0; 1 missing argument or size mismatch; 3 (restore) a capability
// restore runs already; 5 the graph cannot be written, or staging failed;
// 6 malformed or inconsistent section.
// The section's size; 0 when the graph cannot be saved now.
PSX_API uint64_t od_render_surface_graph_checkpoint_size(void);
PSX_API int od_render_surface_graph_checkpoint_write(uint8_t* out, uint64_t size);
PSX_API int od_render_surface_graph_checkpoint_validate(const uint8_t* section, uint64_t length, uint64_t owner_scope);
PSX_API int od_render_surface_graph_checkpoint_prepare(const uint8_t* section, uint64_t length, uint64_t owner_scope,
                                                       SurfaceGraphStaging** out_staging);
// shared_refs: staged resources another section staged first (the movie
// frame), taken in place of staging a publication's bytes again.
PSX_API int od_render_surface_graph_checkpoint_prepare_with_shared_resources(const uint8_t* section, uint64_t length,
                                                                             uint64_t owner_scope,
                                                                             const ResourceRef* shared_refs,
                                                                             uint32_t shared_count,
                                                                             SurfaceGraphStaging** out_staging);
// Both consume the staging; null is ignored.
PSX_API void od_render_surface_graph_checkpoint_commit(SurfaceGraphStaging* staging);
PSX_API void od_render_surface_graph_checkpoint_cancel(SurfaceGraphStaging* staging);
// The whole load with its own capability restore.
PSX_API int od_render_surface_graph_checkpoint_restore(const uint8_t* section, uint64_t length, uint64_t owner_scope);
