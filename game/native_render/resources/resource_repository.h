// The resource repository: every byte of host-side render data that the
// native layer keeps between frames (VRAM captures and palettes, surfaces,
// font atlases, meshes, motion and coverage data). Producers import a copy
// under a capability (resource_identity.h) and get a ResourceRef back;
// readers acquire uses of a generation and view its bytes. Each identity has
// at most one current generation; older ones live while someone holds them,
// so a frame being compiled on another thread keeps its data although the
// producer has replaced it. The repository also carries the resource side of
// savestate restore (restore-staged imports) and the invalidation rules that
// end resources by lifetime class and owner.
//
// Threads: the guest thread imports, retires and invalidates; the
// presentation worker and the native GPU threads acquire, view and release.
// Every operation runs under the repository lock, which the capability store
// shares; nothing is called back while it is held.
//
// Results: 0 success; 1 invalid argument or reference, capability mismatch
// on import; 2 digest mismatch; 3 exhausted (generation counter, use count,
// injected fault); 4 allocation failure or injected fault; 5 entry not
// found; 6 entry not current (stale); 7 wrong state (staged import pending,
// not staged, uses held, over-release); 8 identity collision. A failed call
// changes nothing but the counters.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/resources/resource_identity.h"
#include "runtime/core/export.h"

// One generation of one identity; both words nonzero.
typedef struct ResourceRef {
  uint64_t identity_id;
  uint64_t generation;
} ResourceRef;

// A reference with the digest of the content it expects.
typedef struct ResourceSnapshotRef {
  ResourceRef ref;
  uint64_t digest;
} ResourceSnapshotRef;

// Resource kinds.
#define OD_RENDER_RESOURCE_VRAM_IMAGE 0u
#define OD_RENDER_RESOURCE_VRAM_PALETTE 1u
#define OD_RENDER_RESOURCE_NATIVE 2u
#define OD_RENDER_RESOURCE_UI_FONT 3u
#define OD_RENDER_RESOURCE_SURFACE 4u
#define OD_RENDER_RESOURCE_SURFACE_SHARED 5u
#define OD_RENDER_RESOURCE_SURFACE_ATTACHED 6u

// Import modes and entry states.
#define OD_RENDER_IMPORT_STAGED 1u
#define OD_RENDER_IMPORT_NATIVE 2u
#define OD_RENDER_RESOURCE_STAGED 1u
#define OD_RENDER_RESOURCE_PUBLISHED 2u

typedef struct ResourceImport {
  uint64_t identity_id;      // nonzero; the identity's first 8 bytes when it is given
  uint32_t kind;             // 0..6
  uint32_t lifetime_class;   // 0..5
  uint64_t owner_scope;      // nonzero
  uint32_t mode;             // 1 staged; 2 native and restore; 2..4 immediate
  CapabilityRef capability;  // well formed
  uint64_t expected_digest;  // the data's content digest
  const void* data;          // copied
  uint64_t size;
  ResourceIdentity identity;      // optional
  ResourceDescriptor descriptor;  // optional
} ResourceImport;

// An entry as od_render_resource_view copies it. data stays valid while the
// caller holds a use of that generation.
typedef struct ResourceView {
  uint64_t identity_id;
  uint64_t generation;
  uint32_t kind;
  uint32_t lifetime_class;
  uint64_t owner_scope;
  uint32_t state;
  CapabilityRef capability;
  uint64_t digest;
  const uint8_t* data;
  uint64_t size;
  uint32_t use_count;
  uint8_t current;
  uint8_t has_identity;
  ResourceIdentity identity;
  ResourceDescriptor descriptor;
} ResourceView;

#define OD_RENDER_REPOSITORY_COUNTERS 15
typedef struct RepositoryDiagnostics {
  uint64_t staged_imports;       // begin, native, restore stage
  uint64_t commits;              // imports made current
  uint64_t cancellations;        // staged imports cancelled
  uint64_t publications;         // moves with commits
  uint64_t retirements;          // stopped being current other than by replacement
  uint64_t entries_freed;
  uint64_t stale_accesses;       // lookups of a missing or non-current entry
  uint64_t over_releases;        // releases of an entry with no uses
  uint64_t identity_rows;        // created
  uint64_t identity_collisions;  // an identity id met with another 32-byte identity
  uint64_t entries_in_use;       // counted at copy time
  uint64_t entries_with_uses;    // counted at copy time
  uint64_t active_capabilities;  // counted at copy time
  uint64_t capabilities_in_use;  // counted at copy time
  uint64_t reference_failures;   // failed acquire, retain and release calls
} RepositoryDiagnostics;

PSX_STATIC_ASSERT(sizeof(RepositoryDiagnostics) == 8 * OD_RENDER_REPOSITORY_COUNTERS, "fifteen counters");

// Frees every entry, the identity table and the capability store, zeroes the
// counters, ends a restore and the fault injection and draws a new
// capability id seed. The generation counter continues.
PSX_API void od_render_resource_repository_reset(void);

// A staged import (mode 1); commit or cancel it.
PSX_API int od_render_resource_import_begin(const ResourceImport* import, ResourceRef* out_ref);
PSX_API int od_render_resource_import_commit(uint64_t identity_id, uint64_t generation);
// All or nothing: every reference is checked before any is committed.
PSX_API int od_render_resource_import_commit_many(const ResourceRef* refs, uint64_t count);
PSX_API int od_render_resource_import_cancel(uint64_t identity_id, uint64_t generation);
// A staged import and its commit in one step (mode 2).
PSX_API int od_render_resource_import_native(const ResourceImport* import, ResourceRef* out_ref);
// An immediate import, current at once with state = mode (2..4).
PSX_API int od_render_resource_import(const ResourceImport* import, ResourceRef* out_ref);

// The resource side of a savestate restore (mode 2).
PSX_API int od_render_resource_restore_stage(const ResourceImport* import, ResourceRef* out_ref);
PSX_API int od_render_resource_restore_commit(uint64_t identity_id, uint64_t generation);
PSX_API void od_render_resource_restore_cancel(uint64_t identity_id, uint64_t generation);
// Makes restore_stage fail once countdown stages have passed: with 4 for
// mode 1, with 3 for any other mode; mode 0 disarms.
PSX_API void od_render_resource_restore_fault_inject(uint32_t mode, uint32_t countdown);

PSX_API int od_render_resource_retire_current(uint64_t identity_id, uint64_t generation);
// Makes previous current again in place of current (a reversible publication
// taken back).
PSX_API int od_render_resource_rollback_current(uint64_t current_identity_id, uint64_t current_generation,
                                                uint64_t previous_identity_id, uint64_t previous_generation);

PSX_API int od_render_resource_retain(uint64_t identity_id, uint64_t generation);
// A use of the current generation; out_use_count (optional) gets the new count.
PSX_API int od_render_resource_acquire_current(uint64_t identity_id, uint64_t generation, uint64_t expected_digest,
                                               uint32_t* out_use_count);
// A use of a published generation that is current or still held.
PSX_API int od_render_resource_acquire_snapshot(uint64_t identity_id, uint64_t generation, uint64_t expected_digest);
PSX_API int od_render_resource_release(uint64_t identity_id, uint64_t generation);
// count uses at once, as count acquire_snapshot calls that all succeed;
// when the first would fail, or the count would pass its limit, nothing is
// taken and nothing counted (the caller asks one at a time then): 1..7.
PSX_API int od_render_resource_acquire_snapshots(uint64_t identity_id, uint64_t generation, uint64_t expected_digest,
                                                 uint32_t count);
// count releases, one after another.
PSX_API void od_render_resource_release_many(uint64_t identity_id, uint64_t generation, uint32_t count);
PSX_API int od_render_resource_view(uint64_t identity_id, uint64_t generation, ResourceView* out_view);

// Invalidation: entries and capabilities of one class and owner scope; of
// class 2 and above (transient); of class 3 and above (scene boundary); of a
// class and above.
PSX_API void od_render_resource_invalidate_owner(uint32_t lifetime_class, uint64_t owner_scope);
PSX_API void od_render_resource_invalidate_transient(void);
PSX_API void od_render_resource_invalidate_scene_boundary(void);
PSX_API void od_render_resource_invalidate_from_owner(uint32_t lifetime_class);

PSX_API void od_render_resource_repository_diagnostics(RepositoryDiagnostics* out);
