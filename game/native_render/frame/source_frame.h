// Source frames: the frame-sized staging record between the semantic
// compositor and a sealed source commit. The compositor opens it with the
// frame's descriptor and fills it with passes, draws, surface edges, UI
// records and resource references (one repository reference per listed
// resource); completion puts the draws and UI records into their order and
// freezes the frame. Every fragment the producers hand in carries a
// SourceFrameDescriptor naming the source, display and scene generation its
// output belongs to.
//
// One instance under a byte spin lock, the innermost of the fragment
// runtime's, the compositor's and its own. Results of begin and the
// appends: 0 ok; 3 null or incomplete argument (an append also rejects the
// frame); 4 no open frame or the frame already complete (begin: a frame is
// open); 5 capacity exceeded (rejected); 6 a reference could not be taken or
// the descriptor differs (rejected).
//
// Two descriptors have the same identity when their source keys (with the
// kind) and scene generations are equal; they are equal when their displays
// are equal as well, a resolution scale of 0 counted as 1.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "runtime/core/export.h"

typedef struct SourceFrameDescriptor {
  SourceCommitSourceKey source_key;  // kind 0..6: the producing family
  SemanticDisplayDescriptor display;
  uint32_t scene_generation;  // never 0 for a valid descriptor
  uint32_t source_interval;   // guest VBlanks the frame stands for; 0: computed at publish
  uint8_t discontinuity;
  uint8_t source_continuity;
} SourceFrameDescriptor;

// A fragment's records (a count above 0 needs its array); the draw tag is
// kept with each draw.
typedef struct FragmentContents {
  const SourceCommitPass* passes;
  uint32_t pass_count;
  const SourceCommitDraw* draws;
  uint32_t draw_count;
  const ResourceSnapshotRef* resources;
  uint32_t resource_count;
  const SurfaceEdge* surface_edges;
  uint32_t surface_edge_count;
  const UiNode* ui_nodes;
  uint32_t ui_node_count;
  const UiGlyphRun* glyph_runs;
  uint32_t glyph_run_count;
  const SourceCommitUiGlyphPlacement* glyph_placements;
  uint32_t glyph_placement_count;
  uint8_t draw_tag;
} FragmentContents;

#define OD_RENDER_FRAME_PASSES 32u
#define OD_RENDER_FRAME_DRAWS 4096u
#define OD_RENDER_FRAME_EDGES 64u
#define OD_RENDER_FRAME_UI_NODES 256u
#define OD_RENDER_FRAME_GLYPH_RUNS 256u
#define OD_RENDER_FRAME_GLYPH_PLACEMENTS 4096u
#define OD_RENDER_FRAME_RESOURCES 256u

// The host's capture of sealed commits.
typedef struct SourceFrameHostCallbacks {
  int (*capture)(uint64_t commit, const SourceCommitHeader* header, void* user);
  void (*notify)(void* user);
  void* user;
} SourceFrameHostCallbacks;

typedef struct SourceFrameSnapshot {
  uint64_t epoch;
  uint32_t scene_generation;
  uint32_t pass_count;
  uint32_t draw_count;
  uint32_t surface_edge_count;
  uint32_t ui_node_count;
  uint8_t open;
  uint8_t complete;
  uint8_t rejected;
} SourceFrameSnapshot;

PSX_API int od_render_source_frame_begin(const SourceFrameDescriptor* descriptor);
PSX_API int od_render_source_frame_append_pass(const SourceCommitPass* pass);
PSX_API int od_render_source_frame_append_draw(const SourceCommitDraw* draw);
PSX_API int od_render_source_frame_append_surface_edge(const SurfaceEdge* edge);
PSX_API int od_render_source_frame_append_ui_node(const UiNode* node);
PSX_API int od_render_source_frame_append_ui_glyph_run(const UiGlyphRun* run);
PSX_API int od_render_source_frame_append_ui_glyph_placement(const SourceCommitUiGlyphPlacement* placement);
PSX_API int od_render_source_frame_append_resource(ResourceSnapshotRef resource);
PSX_API int od_render_source_frame_append_fragment(const SourceFrameDescriptor* descriptor,
                                                   const FragmentContents* fragment, void* user);
// 4 without an open, incomplete frame; 2 (and rejected) for a rejected
// frame or one without a pass; else sorts and freezes it.
PSX_API int od_render_source_frame_complete(void);
PSX_API void od_render_source_frame_reject(void);
// Releases every reference and clears the frame; the next published frame
// starts a new continuity.
PSX_API void od_render_source_frame_reset(void);
// 1 when both capture and notify are given (installed), else 0.
PSX_API int od_render_source_frame_configure_host_callbacks(const SourceFrameHostCallbacks* callbacks);
PSX_API void od_render_source_frame_clear_host_callbacks(void);
PSX_API void od_render_source_frame_snapshot(SourceFrameSnapshot* out);
// Publishes the complete frame at the source boundary: the surface graph's
// publications and edges merged in, a sealed commit of the next timeline
// identity shown to the host's capture and queued. 0 published; 1 no open
// frame; 2 incomplete or rejected; 3, 4, 5 the commit layer's 1, 2, 3; 6
// any other failure; 7 the capture refused the commit. Every result but 0
// and 1 leaves the frame cleared.
PSX_API int od_render_source_frame_publish_boundary(void);

// Readers of the open frame's lists (0, or 1 past the end).
PSX_API int od_render_source_frame_draw_copy(uint32_t index, SourceCommitDraw* out);
PSX_API int od_render_source_frame_pass_copy(uint32_t index, SourceCommitPass* out);
PSX_API int od_render_source_frame_resource_copy(uint32_t index, ResourceSnapshotRef* out);

#ifdef __cplusplus
namespace od_render_frame {

bool same_identity(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b);
bool descriptors_equal(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b);
// Whether every non-zero count of a fragment has its array.
bool arrays_present(const FragmentContents& c);

}  // namespace od_render_frame
#endif
