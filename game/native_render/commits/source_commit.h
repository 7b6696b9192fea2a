// Source commits: one frame of the game's native layer, frozen so that the
// presentation host and the native GPU services' compile threads can read it
// while the guest goes on. Two producers fill commits: the source frame
// publisher builds a compositor commit (passes, prepared draws, surface
// edges, UI nodes, glyph runs and placements); native work builds a
// native-work commit (native operations with their motion and temporal
// coverage bindings). Resources may be pinned on both paths. A producer
// begins a commit, appends, seals it (commit_seal.cpp proves it consistent
// and digests it); readers take read references and copy it out one record
// at a time through the copy readers; it ends by retirement (or, while
// building, by cancel or a refused seal).
//
// Sixteen lanes hold commits. A lane's record is allocated on its first
// commit and reused, with its grown draw and native-operation arrays, until
// od_render_source_commit_reset. A handle is the lane in the low 32 bits and
// the lane's generation in the high 32; every end of a commit advances the
// generation (skipping 0), so a handle of an ended commit stays refused
// although the lane is reused.
//
// Threads: the guest thread builds and seals; the presentation threads and
// the compile threads queue, read, copy and retire. One byte spin lock (it
// busy-waits) guards every lane and is held by each operation from start to
// end; operations call the resource repository inside it, never the reverse.
//
// Results (u32, one meaning per number): 0 success; 1 invalid argument;
// 2 invalid handle, wrong state or wrong path; 3 capacity exhausted or out of
// memory; 4 invalid content or an unavailable resource; 5 ordering or
// consistency violation; 6 epoch mismatch; 8 index out of range. A refusal
// leaves the commit as it was, except that a refused seal ends it failed and
// a refused native operation may have grown the operation array.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_RENDER_COMMIT_LANES 16u

// Capacities of the part lists.
#define OD_RENDER_COMMIT_PASSES 32u
#define OD_RENDER_COMMIT_DRAWS 4096u
#define OD_RENDER_COMMIT_RESOURCES 256u
#define OD_RENDER_COMMIT_SURFACE_EDGES 64u
#define OD_RENDER_COMMIT_UI_NODES 256u
#define OD_RENDER_COMMIT_UI_GLYPH_RUNS 256u
#define OD_RENDER_COMMIT_UI_GLYPH_PLACEMENTS 4096u
#define OD_RENDER_COMMIT_NATIVE_OPERATIONS 16384u
#define OD_RENDER_COMMIT_MOTION_RESOURCES 256u
#define OD_RENDER_COMMIT_TEMPORAL_COVERAGES 256u
#define OD_RENDER_COMMIT_TEMPORAL_PUBLICATIONS 256u
// The grown arrays start at this many records and double up to their limit.
#define OD_RENDER_COMMIT_ARRAY_START 256u

// Commit states.
#define OD_RENDER_COMMIT_BUILDING 1u
#define OD_RENDER_COMMIT_SEALED 2u
#define OD_RENDER_COMMIT_QUEUED 3u
#define OD_RENDER_COMMIT_RETIRED 4u
#define OD_RENDER_COMMIT_FAILED 5u
#define OD_RENDER_COMMIT_CANCELLED 6u

// Result codes.
#define OD_RENDER_COMMIT_OK 0u
#define OD_RENDER_COMMIT_INVALID_ARGUMENT 1u
#define OD_RENDER_COMMIT_INVALID_HANDLE 2u
#define OD_RENDER_COMMIT_CAPACITY 3u
#define OD_RENDER_COMMIT_INVALID_CONTENT 4u
#define OD_RENDER_COMMIT_ORDER 5u
#define OD_RENDER_COMMIT_EPOCH 6u
#define OD_RENDER_COMMIT_INDEX 8u

// The commit's place on the presentation timeline.
typedef struct SourceCommitIdentity {
  uint64_t epoch;            // never 0
  uint64_t source_sequence;  // never 0
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint32_t scene_generation;
} SourceCommitIdentity;

// The first six fields of the producer's frame description, copied verbatim;
// the commit only hashes them.
typedef struct SourceCommitSourceKey {
  uint32_t profile;           // the static authority profile
  uint64_t identity_words[2];
  uint64_t key_words[2];
  uint32_t kind;              // the producing family's kind (the scene mode, 0..6)
} SourceCommitSourceKey;

typedef struct SemanticDisplayDescriptor {
  uint16_t width, height;  // 1..1024, 1..512 unless display_disabled
  uint16_t vram_x, vram_y;  // at most 1023, 511
  uint16_t aspect_x, aspect_y;  // the output aspect pair (4 and 3); non-zero
  uint8_t is_24bit;
  uint8_t interlaced;
  uint8_t display_disabled;
  uint16_t wide_width, wide_height, side_margin;  // carried for the compiler
  uint16_t frames_per_second;  // 0 unless native pacing is configured
  uint16_t resolution_scale;   // 0..8; 0 means 1
  uint8_t dither_off;          // the trailing 16-bit word, as two flags
  uint8_t depth_plane;
} SemanticDisplayDescriptor;

// The header as od_render_source_commit_header_copy fills it: the header
// proper, then the state and the four flag bytes.
typedef struct SourceCommitHeader {
  SourceCommitIdentity identity;
  SourceCommitSourceKey source_key;
  SemanticDisplayDescriptor display;
  uint64_t semantic_digest;  // 0 while building; written by the seal
  uint32_t pass_count;
  uint32_t draw_count;
  uint32_t resource_count;
  uint32_t surface_edge_count;
  uint32_t ui_node_count;
  uint32_t ui_glyph_run_count;
  uint32_t ui_glyph_placement_count;
  uint32_t native_operation_count;
  uint32_t motion_resource_count;
  uint32_t temporal_coverage_count;
  uint32_t temporal_publication_count;
  uint32_t source_interval_vblanks;  // at least 1 for a compositor commit
  uint32_t state;                    // OD_RENDER_COMMIT_*
  uint8_t discontinuity;             // the commit starts a new continuity
  uint8_t source_continuity;         // only without a discontinuity; cleared on the native-work path
  uint8_t native_work;               // 1 on the native-work path
  uint8_t source_boundary;           // the commit closes a guest frame (and carries a display)
} SourceCommitHeader;

PSX_STATIC_ASSERT(sizeof(SourceCommitIdentity) == 40, "SourceCommitIdentity is 40 bytes");
PSX_STATIC_ASSERT(sizeof(SourceCommitSourceKey) == 48, "SourceCommitSourceKey is 48 bytes");
PSX_STATIC_ASSERT(sizeof(SemanticDisplayDescriptor) == 28, "SemanticDisplayDescriptor is 28 bytes");
PSX_STATIC_ASSERT(sizeof(SourceCommitHeader) == 184, "the header copy is 184 bytes");

// The order key of draws and UI records, compared field by field: pass id
// (unsigned), the two signed terms, the unsigned term, the 16-bit term.
typedef struct SourceCommitOrderKey {
  uint32_t pass_id;  // a pass of the commit
  int32_t layer;     // 0 for submission draws
  int32_t order;     // the negated order word for submission draws
  uint32_t sequence;
  uint16_t tie;
} SourceCommitOrderKey;

typedef struct SourceCommitPass {
  uint32_t pass_id;  // 0..31, unique
  ResourceRef target;  // listed among the resources; kind 4, 5 or 6
  uint32_t dependency_mask;  // bit n: reads the result of pass n (an earlier one)
  uint32_t x, y, width, height;  // within the target; width and height not 0
  uint32_t load_op;  // carried: 0 history, 1 clear, 2 load
  uint8_t stored_target;
  uint8_t final_pass;  // exactly one; needs stored_target
} SourceCommitPass;

// A line record in place of a primitive's triangles.
typedef struct SourceCommitLine {
  RenderVertex vertices[2];
} SourceCommitLine;

typedef struct SourceCommitLinePrimitive {
  RenderMaterial material;
  uint32_t reserved;
  uint8_t triangle_count;  // 0
  SourceCommitLine lines[2];
} SourceCommitLinePrimitive;

// The HD replacement key the compiler looks textures up by (carried).
typedef struct SourceCommitHdKey {
  uint32_t texture_hash, palette_hash;
  int32_t map_x, map_y;
  uint16_t map_width, map_height;
  uint8_t limits[4];
  uint8_t present;
} SourceCommitHdKey;

// One prepared semantic draw as the compositor hands it over.
typedef struct SourceCommitDraw {
  SourceCommitOrderKey order;  // non-decreasing within the commit
  uint64_t binding[3];         // the producer binding; 0 unless has_binding
  uint32_t primitive_index;    // carried
  ResourceRef texture;         // identity id 0 untextured
  ResourceRef palette;         // identity id 0 when none is needed
  uint8_t has_binding;
  uint8_t has_interpolation_identity;  // carried
  uint64_t identity_pair;              // carried: second id low, id high
  union {
    RenderPrimitive primitive;            // form 0
    SourceCommitLinePrimitive line_primitive;  // form 1
  };
  uint32_t form;  // 0 triangles, 1 lines
  uint8_t line_count;
  uint8_t classification;  // 0..2
  uint8_t indexed;         // 0 or 1
  uint16_t index;          // below 340 when indexed, else 0
  // Carried for the compiler.
  uint8_t origin[2];
  uint8_t sprite;
  uint8_t feedback;
  uint64_t feedback_source;
  int32_t wave_tag;  // 1: a field-wave quad
  uint16_t wave_entry;
  SourceCommitHdKey hd_key;
} SourceCommitDraw;

PSX_STATIC_ASSERT(sizeof(SourceCommitPass) == 56, "SourceCommitPass layout");
PSX_STATIC_ASSERT(sizeof(SourceCommitDraw) == 816, "SourceCommitDraw layout");

typedef struct UiNode {
  uint64_t id;         // not 0, unique
  uint64_t parent_id;  // 0 for a root, else an earlier node
  uint32_t owner;      // 1..12; owner, owner_word and owner_key are the node's semantics key
  uint32_t owner_word;  // not 0
  uint64_t owner_key;   // not 0
  SourceCommitOrderKey order;
  uint32_t mode;  // 0..9; 9 has a mask
  uint32_t clip_x, clip_y;  // carried
  int32_t x, y;             // not negative
  uint32_t clip_width, clip_height;  // carried
  int32_t width, height;  // not negative; non-zero when sized
  ResourceRef image;    // kind 0, 3, 4, 5 or 6
  ResourceRef palette;  // kind 1
  ResourceRef mask;     // kind 2; exactly in mode 9
  uint64_t bar_value;   // carried, with the five words after it
  uint32_t bar_maximum;
  uint32_t tint;
  uint32_t extra[3];
  uint32_t reserved;  // 0
  uint8_t visible;    // carried
  uint8_t sized;
} UiNode;

typedef struct UiGlyphRun {
  uint64_t id;       // not 0, unique
  uint64_t node_id;  // a node of the commit, whose semantics key the next three repeat
  uint32_t owner;
  uint32_t owner_word;
  uint64_t owner_key;
  SourceCommitOrderKey order;
  uint32_t kind;  // carried
  ResourceRef font;  // kind 3
  uint32_t clip_x, clip_y;  // carried
  int32_t x, y;
  uint32_t clip_width, clip_height;  // carried
  int32_t width, height;
  uint32_t first_placement;
  uint32_t placement_count;
  uint32_t glyph_floor;  // the visible glyphs; at most glyph_count
  uint32_t glyph_count;
  uint32_t reserved;  // 0
  uint8_t sized;
} UiGlyphRun;

typedef struct SourceCommitUiGlyphPlacement {
  uint64_t run_id;
  uint32_t glyph_key;
  int32_t x, y;
  uint16_t atlas_x, atlas_y;  // u_start >> 16, v_start >> 16
  uint16_t width, height;     // not 0
  uint32_t tint;              // carried
  uint32_t layer;             // 0 or 1
  uint64_t u_start, v_start, u_end, v_end;  // 16.16 texels of the atlas rectangle
  uint32_t glyph_index;    // below the run's glyph count
  uint16_t palette_index;  // below the font's palette count
} SourceCommitUiGlyphPlacement;

PSX_STATIC_ASSERT(sizeof(UiNode) == 176, "UiNode layout");
PSX_STATIC_ASSERT(sizeof(UiGlyphRun) == 128, "UiGlyphRun layout");
PSX_STATIC_ASSERT(sizeof(SourceCommitUiGlyphPlacement) == 80, "SourceCommitUiGlyphPlacement layout");

// A draw's binding to a model motion: the motion resource, the entry and the
// triangle count (1 or 2 for a semantic draw, 0 for a mesh). All zero is
// unbound.
typedef struct MotionBinding {
  ResourceSnapshotRef motion;
  uint32_t entry_index;
  uint32_t triangle_count;
} MotionBinding;

// The binding area of a native operation: the binding, then the words the
// motion code keeps with it (the model vertices the draw's corners matched).
typedef struct MotionCommand {
  MotionBinding binding;
  uint32_t exact_only;
  int16_t model_vertices[6][3];  // the two triangles' model vertices
  uint32_t vertex_numbers[6];
} MotionCommand;

// A semantic draw's binding to one component of a temporal coverage. All
// zero is unbound.
typedef struct TemporalBinding {
  ResourceSnapshotRef coverage;
  uint64_t component_id;
} TemporalBinding;

PSX_STATIC_ASSERT(sizeof(MotionBinding) == 32, "MotionBinding layout");
PSX_STATIC_ASSERT(sizeof(MotionCommand) == 96, "MotionCommand layout");
PSX_STATIC_ASSERT(sizeof(TemporalBinding) == 32, "TemporalBinding layout");

// Native operation kinds.
#define OD_RENDER_NATIVE_SEMANTIC_DRAW 0u
#define OD_RENDER_NATIVE_VRAM_UPLOAD 1u
#define OD_RENDER_NATIVE_VRAM_COPY 2u
#define OD_RENDER_NATIVE_VRAM_FILL 3u
#define OD_RENDER_NATIVE_VRAM_REGION 4u
#define OD_RENDER_NATIVE_HOST_VRAM 5u
#define OD_RENDER_NATIVE_MESH_DRAW 6u

// One native operation. An appended operation keeps only its kind's fields;
// the others are stored as 0.
typedef struct SourceCommitNativeOperation {
  uint32_t kind;
  GpuSemanticDraw semantic;  // kinds 0 and 6; of a copy (2) only field_wave, its field-wave flag
  MotionCommand motion;      // kinds 0 and 6
  TemporalBinding temporal;  // kind 0
  uint16_t source_x, source_y;          // kind 2
  uint16_t x, y, width, height;         // kinds 1..5, VRAM texels
  uint16_t fill;                        // kind 3
  uint8_t set_mask, check_mask;         // kinds 1, 2, 3 and 5, carried
  ResourceSnapshotRef pixels;           // kind 1: a 16-bit image or CLUT resource
  uint64_t host_value;                  // kind 5, not 0
  uint8_t hd_texture[16];               // kind 0, carried: the HD texture resolution
  uint64_t feedback_source;             // kind 0, carried
  uint32_t wave_tag;                    // kind 0, carried
  ResourceSnapshotRef mesh_instance;    // kind 6
  ResourceSnapshotRef mesh_geometry;    // kind 6
} SourceCommitNativeOperation;

PSX_STATIC_ASSERT(sizeof(SourceCommitNativeOperation) == 1256, "SourceCommitNativeOperation layout");

// A temporal coverage published into the commit once `operation_index`
// operations were appended.
typedef struct TemporalPublication {
  ResourceSnapshotRef coverage;
  uint32_t operation_index;
} TemporalPublication;

PSX_STATIC_ASSERT(sizeof(TemporalPublication) == 32, "TemporalPublication layout");

// ---- Lifecycle --------------------------------------------------------------
PSX_API uint32_t od_render_source_commit_begin(const SourceCommitIdentity* identity,
                                               const SourceCommitSourceKey* source_key,
                                               const SemanticDisplayDescriptor* display,
                                               uint32_t source_interval_vblanks, uint8_t discontinuity,
                                               uint8_t source_continuity, uint64_t* out_handle);
PSX_API uint32_t od_render_source_commit_set_native_work(uint64_t handle, uint8_t source_boundary);
PSX_API uint32_t od_render_source_commit_set_native_display(uint64_t handle, const SemanticDisplayDescriptor* display);
PSX_API uint32_t od_render_source_commit_set_native_identity(uint64_t handle, const SourceCommitIdentity* identity);
// commit_seal.cpp.
PSX_API uint32_t od_render_source_commit_seal(uint64_t handle, uint64_t* out_handle);
PSX_API void od_render_source_commit_cancel(uint64_t handle);
PSX_API uint32_t od_render_source_commit_mark_queued(uint64_t handle);
PSX_API uint32_t od_render_source_commit_retire(uint64_t handle);
PSX_API uint32_t od_render_source_commit_acquire_read(uint64_t handle);
PSX_API uint32_t od_render_source_commit_release_read(uint64_t handle);
PSX_API void od_render_source_commit_cancel_builders(void);
PSX_API void od_render_source_commit_reset(void);

// ---- Appends ----------------------------------------------------------------
PSX_API uint32_t od_render_source_commit_append_pass(uint64_t handle, const SourceCommitPass* pass);
PSX_API uint32_t od_render_source_commit_append_draw(uint64_t handle, const SourceCommitDraw* draw);
PSX_API uint32_t od_render_source_commit_append_resource(uint64_t handle, const ResourceSnapshotRef* resource);
PSX_API uint32_t od_render_source_commit_append_surface_edge(uint64_t handle, const SurfaceEdge* edge);
PSX_API uint32_t od_render_source_commit_append_ui_node(uint64_t handle, const UiNode* node);
PSX_API uint32_t od_render_source_commit_append_ui_glyph_run(uint64_t handle, const UiGlyphRun* run);
PSX_API uint32_t od_render_source_commit_append_ui_glyph_placement(uint64_t handle,
                                                                   const SourceCommitUiGlyphPlacement* placement);
// native_operations.cpp and temporal_coverage.cpp.
PSX_API uint32_t od_render_source_commit_append_native_operation(uint64_t handle,
                                                                 const SourceCommitNativeOperation* operation);
PSX_API uint32_t od_render_source_commit_append_temporal_coverage(uint64_t handle, ResourceSnapshotRef coverage);

// ---- Copy readers -----------------------------------------------------------
// 1 invalid handle or null out; 2 neither sealed nor queued; 8 index not
// below the count. A retire-pending commit can still be copied.
PSX_API uint32_t od_render_source_commit_header_copy(uint64_t handle, SourceCommitHeader* out);
PSX_API uint32_t od_render_source_commit_pass_copy(uint64_t handle, uint64_t index, SourceCommitPass* out);
PSX_API uint32_t od_render_source_commit_draw_copy(uint64_t handle, uint64_t index, SourceCommitDraw* out);
PSX_API uint32_t od_render_source_commit_resource_copy(uint64_t handle, uint64_t index, ResourceSnapshotRef* out);
PSX_API uint32_t od_render_source_commit_surface_edge_copy(uint64_t handle, uint64_t index, SurfaceEdge* out);
PSX_API uint32_t od_render_source_commit_ui_node_copy(uint64_t handle, uint64_t index, UiNode* out);
PSX_API uint32_t od_render_source_commit_ui_glyph_run_copy(uint64_t handle, uint64_t index, UiGlyphRun* out);
PSX_API uint32_t od_render_source_commit_ui_glyph_placement_copy(uint64_t handle, uint64_t index,
                                                                 SourceCommitUiGlyphPlacement* out);
PSX_API uint32_t od_render_source_commit_copy_native_operation(uint64_t handle, uint64_t index,
                                                               SourceCommitNativeOperation* out);
PSX_API uint32_t od_render_source_commit_motion_resource_copy(uint64_t handle, uint64_t index,
                                                              ResourceSnapshotRef* out);
PSX_API uint32_t od_render_source_commit_temporal_coverage_copy(uint64_t handle, uint64_t index,
                                                                ResourceSnapshotRef* out);
PSX_API uint32_t od_render_source_commit_temporal_publication_copy(uint64_t handle, uint64_t index,
                                                                   TemporalPublication* out);
