// The semantic compositor: what the producers deliver between two source
// boundaries, as fragments, becomes the content of one source frame. A
// fragment replaces only its own earlier contribution, so the compositor
// keeps whole compositions: the building one of the current frame, the
// retained one last accepted, three field submissions kept by screen area,
// three pending field compositions and a field-target composition. Each
// composition has 64 fragment entries (entry i owns bit i of the ownership
// masks) and bounded lists of passes, draws, resources, surface edges, UI
// nodes, glyph runs and glyph placements; identical passes, resources and
// edges are shared by the fragments that bring them, and the composition
// holds one repository reference per listed resource.
//
// Compositions live in static storage and move by whole copies. One byte
// spin lock guards everything; the fragment runtime calls in holding its
// own lock, and the compositor's is taken before the source frame's.
//
// Results: 0 done; 1 boundary open, invalid key or binding, missing array or
// incomplete resource key; 2 the descriptor is not the building
// composition's; 3 the entry is bound to another resource binding this
// frame; 4 resource snapshot conflict or acquisition failure; 5 no free
// entry or no room in a list; 7 the composition is poisoned or the boundary
// is open. Every refusal of an upsert or remove poisons the building
// composition, so its frame is rejected as a whole.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "runtime/core/export.h"

#define OD_RENDER_COMPOSITOR_ENTRIES 64u
#define OD_RENDER_COMPOSITOR_PASSES 32u
#define OD_RENDER_COMPOSITOR_DRAWS 4096u
#define OD_RENDER_COMPOSITOR_RESOURCES 256u
#define OD_RENDER_COMPOSITOR_EDGES 64u
#define OD_RENDER_COMPOSITOR_UI_NODES 256u
#define OD_RENDER_COMPOSITOR_GLYPH_RUNS 256u
#define OD_RENDER_COMPOSITOR_GLYPH_PLACEMENTS 4096u
#define OD_RENDER_COMPOSITOR_FIELD_SLOTS 3u

// Which producer's contribution a fragment is.
typedef struct FragmentKey {
  uint32_t kind;            // below 7
  uint32_t fragment_class;  // at most 5
  uint64_t words[2];        // the first not 0
} FragmentKey;

// What the fragment was built from.
typedef struct FragmentResourceBinding {
  uint32_t scene_generation;  // the descriptor's
  uint64_t words[2];          // both not 0
} FragmentResourceBinding;

typedef struct FragmentEntry {
  FragmentKey key;
  FragmentResourceBinding binding;
  uint8_t in_use;
  uint8_t active;
} FragmentEntry;

typedef struct SemanticCompositorDiagnostics {
  uint64_t operations;
  uint64_t upserts;
  uint64_t removes;
  uint64_t refusals;
  uint64_t field_submissions;
  uint64_t slot_replacements;
  uint64_t resets;
  uint64_t invalidations;
  uint64_t rebinds_requested;
  uint64_t rebinds_applied;
  uint64_t rebinds_not_applicable;
  uint64_t draw_references_rebound;
  uint64_t prepared_compositions;  // class 1
  uint64_t prepared_rebuilt;       // class 2: the retained composition onto a moved display
  uint64_t prepared_empty;
  uint64_t prepared_rejected;
  uint64_t finished_accepted;
  uint64_t finished_refused;
  uint32_t last_reason;
  uint32_t building_passes;
  uint32_t building_draws;
  uint32_t building_resources;
  uint32_t retained_resources;
  uint32_t occupied_field_slots;
  uint8_t building_open;
  uint8_t building_poisoned;
  uint8_t retained_present;
  uint8_t boundary_open;
} SemanticCompositorDiagnostics;

// A composition kept in a field-submission slot (read through the copy
// functions below).
typedef struct SemanticComposition SemanticComposition;
typedef struct SemanticCompositorTransaction SemanticCompositorTransaction;

PSX_API int od_render_semantic_compositor_upsert(const FragmentKey* key, const FragmentResourceBinding* binding,
                                                 const SourceFrameDescriptor* descriptor,
                                                 const FragmentContents* contents);
PSX_API int od_render_semantic_compositor_remove(const FragmentKey* key, const FragmentResourceBinding* binding,
                                                 const SourceFrameDescriptor* descriptor);

// A resource that the composition's draws read was replaced by a new
// snapshot (a proven VRAM move re-derived it): the draws of the building
// composition (the retained one when none is open) that named the old
// resource name the new one. 0 also when nothing draws from it.
PSX_API int od_render_semantic_compositor_rebind_mutated_resource(ResourceSnapshotRef old_resource,
                                                                  ResourceSnapshotRef new_resource, void* user);

// Stores the open field composition that received field content as a
// field submission for the rectangle (inclusive, within VRAM) and the
// source pair; null when nothing was stored.
PSX_API const SemanticComposition* od_render_semantic_compositor_complete_field_submission(
    uint32_t source_word, uint32_t source_word2, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);

// For field descriptors: 1 when the frame would be published from a field
// submission or the retained field composition rebuilt onto a moved
// display, and no target surface for it is found; else 0.
PSX_API int od_render_semantic_compositor_field_boundary_target_required(const SourceFrameDescriptor* descriptor);
// Stores the target surface for the descriptor's frame when it passes the
// target check (a published surface at the display's VRAM position and
// size, viewable with its snapshot word); 1 when set.
PSX_API int od_render_semantic_compositor_set_field_boundary_target(const SourceFrameDescriptor* descriptor,
                                                                    ResourceSnapshotRef target);

// Once per frame: chooses the frame's source and links it into the source
// frame (begun with the source's descriptor and completed). 0 a source was
// emitted, 1 nothing to publish, 6 rejected (the reason recorded: 7
// poisoned, 4 a resource no longer viewable with its snapshot word, 6 a
// reference that does not resolve). out_class (optional): 0 nothing, 1 a
// composition, 2 the retained composition rebuilt, 3 rejected. Again in
// the same boundary: the stored outcome.
PSX_API int od_render_semantic_compositor_prepare_boundary(const SourceFrameDescriptor* descriptor,
                                                           uint32_t* out_class);
// An accepted source becomes the retained composition; a refused one is
// released. Closes the boundary.
PSX_API void od_render_semantic_compositor_finish_boundary(uint8_t accepted);

// 0, 1 for a null out, 4 when a reference could not be taken, 5 out of
// memory, 7 while the boundary is open.
PSX_API int od_render_semantic_compositor_transaction_begin(SemanticCompositorTransaction** out);
PSX_API void od_render_semantic_compositor_transaction_commit(SemanticCompositorTransaction* transaction);
// 1 when the state at begin came back (no boundary, submission,
// invalidation or reset since), else 0; frees the transaction.
PSX_API int od_render_semantic_compositor_transaction_rollback(SemanticCompositorTransaction* transaction);

PSX_API void od_render_semantic_compositor_invalidate_building(void);
PSX_API void od_render_semantic_compositor_reset(void);
PSX_API void od_render_semantic_compositor_diagnostics(SemanticCompositorDiagnostics* out);

// Readers of the building composition (kind 0), the retained one (1) or a
// field-submission slot (2 + slot): the fragment entries and the draws in
// list order with their owner entry; 0, or 1 for a missing composition or
// index. The digest names the composition's whole content.
PSX_API int od_render_semantic_compositor_draw_copy(uint32_t composition, uint32_t index, SourceCommitDraw* out,
                                                    uint32_t* out_owner);
PSX_API int od_render_semantic_compositor_resource_copy(uint32_t composition, uint32_t index,
                                                        ResourceSnapshotRef* out, uint64_t* out_owners);
PSX_API uint64_t od_render_semantic_compositor_digest(uint32_t composition);
