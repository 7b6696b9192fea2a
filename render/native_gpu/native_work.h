// The work of one compiled commit: the operations a native work item holds
// and the per-target sizes the raster setup reads. The compile side fills an
// item on its thread; the item is handed to the worker only once its
// operations are final, so nothing here is locked.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"

#define NATIVE_WORK_TARGETS 80u
#define NATIVE_WORK_SOURCE_NONE 0xFFFFFFFFu

// Operation kinds.
#define NATIVE_OP_WRITE_IMAGE 0u
#define NATIVE_OP_DRAW_PRIMITIVES 1u
#define NATIVE_OP_UPLOAD_VRAM 2u
#define NATIVE_OP_COPY_TO_HISTORY 3u
#define NATIVE_OP_COPY_QUAD 4u
#define NATIVE_OP_RESTORE_VRAM 5u
#define NATIVE_OP_SNAPSHOT_TARGET 6u
#define NATIVE_OP_COPY_QUADS 7u

// One operation. For a draw, `y` is the row origin subtracted from vertex y
// and `count` the mesh primitives at `byte_offset` (0: the embedded draw's
// own triangles); for `copy_quads`, `count` rectangles of NativeCopyRect.
struct NativeWorkOp {
  uint32_t kind;
  uint32_t target;
  uint32_t source;
  uint32_t byte_offset;
  uint32_t colour;      // R in the low byte, then G, B, A
  uint32_t copy_flags;  // bit 0 force mask, bit 1 check mask, bit 2 copy depth keys
  uint32_t count;
  int32_t x, y, w, h;
  float sx, sy, sw, sh;
  uint32_t unused;
  SourceCommitDraw draw;
};

// The 16-byte material tail each mesh primitive carries.
struct NativeMeshMaterial {
  uint16_t texture_page, page_x, page_y, clut_x, clut_y;
  uint8_t color_depth, gouraud, textured, raw_texture, semi_transparent, blend_mode;
};
static_assert(sizeof(NativeMeshMaterial) == 16, "the mesh material tail is 16 bytes");

// One triangle of a mesh, stored back to back in the byte buffer.
struct NativeMeshPrimitive {
  RenderTriangle triangle;
  NativeMeshMaterial material;
};

// One rectangle of a `copy_quads` list.
struct NativeCopyRect {
  float x, y, w, h, sx, sy, sw, sh;
};
static_assert(sizeof(NativeCopyRect) == 32, "copy rectangles are 32 bytes");

// The scaled size of one worker render target.
struct NativeTargetSize {
  uint32_t width, height;
};

struct NativeRasterPlan;
struct NativeItemTargets;

// Arrays a growth replaced, kept until the item is freed so pointers taken
// into them stay valid.
struct NativeRetiredArray {
  void* data;
  NativeRetiredArray* next;
};

#define NATIVE_WORK_STAGING_TARGETS 65u
#define NATIVE_WORK_SCRATCH_BYTES (1u << 20)
#define NATIVE_ENDPOINT_IMAGES 16u  // the display image and 15 phase images

// The endpoint the worker composes from the pass targets (unscaled pixels):
// display rows start at `source_row` (wrapping at 512) and each takes the
// pass target `rows[r]` names; target 0 gives `target0_width` columns from
// `source_x` on, placed at `target0_column`. Phase image l (1..15) comes
// from pass target 64 + l at the phase row and column.
struct NativeEndpoint {
  uint16_t source_x, source_row, width, height;
  uint16_t phase_row, phase_column, target0_width, target0_column;
  uint32_t rows[512];
  uint32_t read_back;  // compose and read back at submission
  uint32_t blank;      // the images stay black
  uint32_t phase_count;
};

// What the endpoint's read-back left: per image its content hash (0 when
// not read back) and, with geometry capture, a copy of its pixels; the
// display image's non-black pixels and its unscaled copy for the
// visual-truth comparison (RGBA bytes, W x H), with the timings.
struct NativeEndpointResults {
  uint64_t hash[NATIVE_ENDPOINT_IMAGES];
  uint8_t* capture[NATIVE_ENDPOINT_IMAGES];
  uint64_t capture_size[NATIVE_ENDPOINT_IMAGES];
  uint64_t non_black;
  uint32_t* visual_truth;
  uint64_t mapped_bytes;
  uint64_t read_back_start_ns, read_back_end_ns, hash_cpu_ns, map_ns;
};

// One phase's GPU work (motion continuity): its own operations and bytes,
// drawn into phase target 65 + k (right after the staging targets) after
// the item's own operations.
#define NATIVE_PHASE_ENTRIES 15u
struct NativePhaseEntry {
  NativeWorkOp* ops;
  uint8_t* bytes;
  uint32_t op_count;
  uint64_t byte_count;
  NativeRasterPlan* plan;
};

struct NativeWorkItem {
  uint32_t scale;  // render scale S; 0: the item cannot be rasterised
  uint32_t op_count;
  uint32_t op_capacity;
  uint32_t published;  // operations handed to the worker; never changed again
  uint32_t staging_ops;  // the first operations, which stage the base image
  NativeWorkOp* ops;
  uint8_t* bytes;
  uint64_t byte_count;
  uint64_t byte_capacity;
  uint32_t failed;  // a growth failed; every later growth is refused
  NativeRetiredArray* retired;
  uint8_t* scratch;
  uint64_t handle;
  SourceCommitIdentity identity;
  uint8_t carried[NATIVE_WORK_STAGING_TARGETS];  // the worker still holds staging target k
  // The guest size of each held target: a target of another size is staged.
  uint16_t carried_width[NATIVE_WORK_STAGING_TARGETS], carried_rows[NATIVE_WORK_STAGING_TARGETS];
  // The generation of the worker's previous-frame targets when the item was
  // made: an item built on this one carries its targets only while it holds.
  uint32_t target_generation;
  uint8_t look_ahead;
  uint8_t discontinuity;
  uint8_t depth_plane;
  uint8_t no_carry;
  double depth_figures[2];  // smoothed depth figures of the compile accounting
  // What the GPU's VRAM word mirror holds after the operations so far, with
  // the spans the CPU wrote since they were last compared.
  uint16_t* vram_copy;
  // The base VRAM image (1024 x 512 words) the item starts from, in `bytes`;
  // restores read it.
  uint64_t base_image_offset;
  uint8_t base_image_present;
  uint16_t row_marks[512];
  uint16_t band_marks[2];
  // The VRAM source each span was last compared with (cached span sync).
  const uint16_t** row_source;  // 512 x 16, allocated on first use
  const uint16_t* band_source[2][16];
  // Staging sizes the compile side writes (guest pixels; 0: target unused),
  // and the scaled pass-target sizes the worker reads, copied from them
  // under the services mutex at every hand-over.
  uint16_t native_width[NATIVE_WORK_TARGETS];
  uint16_t native_rows[NATIVE_WORK_TARGETS];
  NativeTargetSize targets[NATIVE_WORK_TARGETS];
  uint8_t depth_attachments;
  uint8_t depth_view;  // 0..3
  uint8_t wireframe;
  NativeRasterPlan* plan;
  uint32_t vram_uploads;  // texture uploads of the worker's VRAM operation groups
  // The worker's draw counters: texture barriers issued and skipped, copies
  // made for feedback without barriers, target copies, non-primitive draws, primitives drawn.
  uint32_t barriers, skipped_barriers, feedback_copies, target_copies, op_draws, primitive_draws;
  uint32_t depth_tested_draws;  // primitives drawn with their depth test
  // Occlusion queries of the runs of depth-tested primitives (depth
  // statistics): GL names, whether the last one is running, and the samples
  // their results added up to after the fence.
  uint32_t* queries;
  uint32_t query_count, query_capacity;
  uint8_t query_active;
  uint64_t occlusion_samples;
  // Textured primitives off target 0: scene class filtered, not filtered,
  // then the other class filtered, not filtered.
  uint32_t filter_draws[4];
  NativeItemTargets* gpu_targets;  // the worker's pass and history targets (worker side)
  // The display the endpoint composes: VRAM x, y, endpoint width, height,
  // display width and margin; each display row's pass target (0: VRAM).
  uint16_t display[6];
  uint8_t display_24bit, display_15bit, display_disabled;
  uint8_t display_rows[512];
  NativeEndpoint endpoint;
  NativeEndpointResults results;
  // GPU phases: the item draws its endpoint and phase pictures into GPU
  // targets and reads them back; its phase entries, added before the final
  // hand-over, and how many of them the worker has drawn.
  uint8_t gpu_phases;
  NativePhaseEntry phase[NATIVE_PHASE_ENTRIES];
  uint32_t phase_entries;
  uint32_t phases_drawn;
  // The worker's side, read and written under the services mutex: the stage
  // (NativeWorkStage), the hand-over flags, how far execution got, and the
  // frame's completion fence.
  uint32_t stage;
  uint8_t final_portion;     // the compile side handed over the last portion
  uint8_t abandon;           // the compile side gave the item up
  uint8_t execution_failed;  // a step failed to execute; later steps do not draw
  uint8_t work_failed;       // submission or collection failed
  uint32_t progress;         // operations executed
  void* fence;
  uint32_t timestamps[3];    // GL timestamp queries (execution start, draws done, read-back started); 0: none
  uint64_t submitted_ns, completed_ns, step_wall_ns, step_cpu_ns;
};

// Stages of a work item.
enum NativeWorkStage : uint32_t {
  NATIVE_STAGE_IDLE = 0,
  NATIVE_STAGE_SUBMITTED = 1,
  NATIVE_STAGE_FENCE_WAIT = 2,
  NATIVE_STAGE_COMPLETE = 3,
  NATIVE_STAGE_PUBLISHED = 4,
  NATIVE_STAGE_CANCEL = 5,
  NATIVE_STAGE_EXECUTING = 6,
  NATIVE_STAGE_CAUGHT_UP = 7,
};

// Whether the worker still holds staging target `s` at `width` x `rows`
// guest pixels from the previous frame, so that the item need not stage it.
inline bool native_work_item_holds(const NativeWorkItem* item, uint32_t s, uint32_t width, uint32_t rows) {
  return !item->no_carry && s < NATIVE_WORK_STAGING_TARGETS && item->carried[s] && item->carried_width[s] == width &&
         item->carried_rows[s] == rows;
}

// The draw's material: both forms of a draw start with it.
inline const RenderMaterial& native_draw_material(const SourceCommitDraw& d) { return d.primitive.material; }
// The native layer's depth word rides in the primitive's reserved word: the
// compare mode (1 test only, 2 test and write) in the low byte and the key
// bias shift (0..16) in the next.
inline uint32_t native_draw_depth_mode(const SourceCommitDraw& d) { return d.primitive.reserved & 0xFFu; }
inline uint32_t native_draw_depth_bias(const SourceCommitDraw& d) { return (d.primitive.reserved >> 8) & 0xFFu; }
