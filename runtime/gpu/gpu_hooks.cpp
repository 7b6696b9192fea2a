// The GPU's hook slots (see gpu_hooks.h), the DMA controller's forwarding
// calls, the native-work draw publisher and the interpolation scene number.
#include "runtime/core/crash/crash_trace.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace psx_gpu {
// Keeps one function pointer per GPU event in g_hooks and gives the DMA side wrappers that cope
// with an empty slot. A setter overwrites its slot at once, with no chaining, so the last caller
// wins and null removes the hook. Draws pass through gpu_native_work_publish_draw, which offers
// them to two hooks in a fixed order. The interpolation scene number is separate state that no
// hook touches.
GpuHookSet g_hooks;
}

namespace {
uint64_t s_interpolation_scene = 0;
}

using namespace psx_gpu;

void gpu_set_submission_hook(GpuSubmissionHook hook) { g_hooks.submission = hook; }
void gpu_set_ordering_table_submission_hook(GpuOrderingTableSubmissionHook hook) {
  g_hooks.ordering_table_submission = hook;
}
void gpu_set_ordering_table_completion_hook(GpuOrderingTableCompletionHook hook) {
  g_hooks.ordering_table_completion = hook;
}
void gpu_set_semantic_current_hook(GpuSemanticCurrentHook hook) { g_hooks.semantic_current = hook; }
void gpu_set_native_work_draw_hook(GpuNativeWorkDrawHook hook) { g_hooks.native_work_draw = hook; }
void gpu_set_native_work_environment_hook(GpuNativeWorkEnvironmentHook hook) {
  g_hooks.native_work_environment = hook;
}
// Reopens presents on any call, including one that clears the slot with null.
void gpu_set_source_boundary_hook(GpuBoundaryHook hook) {
  g_hooks.source_boundary = hook;
  g_present.fail_closed = 0;
}
void gpu_set_host_quantum_boundary_hook(GpuBoundaryHook hook) { g_hooks.host_quantum_boundary = hook; }
void gpu_set_vram_upload_commit_hook(GpuVramUploadCommitHook hook) { g_hooks.vram_upload_commit = hook; }
void gpu_set_vram_readback_complete_hook(GpuVramReadbackCompleteHook hook) {
  g_hooks.vram_readback_complete = hook;
}
void gpu_set_vram_move_complete_hook(GpuVramMoveCompleteHook hook) { g_hooks.vram_move_complete = hook; }
void gpu_set_vram_clear_complete_hook(GpuVramClearCompleteHook hook) { g_hooks.vram_clear_complete = hook; }
void gpu_set_vram_event_hook(GpuVramEventHook hook) { g_hooks.vram_event = hook; }

int gpu_native_work_active(void) { return g_hooks.native_work_draw ? 1 : 0; }

void gpu_prepare_submission(void) {
  // The hook gets word 0 and a null source here, so it must not read through the source unchecked.
  if (g_hooks.submission) g_hooks.submission(0, nullptr);
}

int gpu_prepare_ordering_table_submission(uint32_t head) {
  // Without a hook the answer is 1, the opposite default to the semantic-current result below,
  // which is 0.
  return g_hooks.ordering_table_submission ? g_hooks.ordering_table_submission(head) : 1;
}

void gpu_complete_ordering_table_submission(uint32_t list, uint32_t nodes) {
  if (g_hooks.ordering_table_completion) g_hooks.ordering_table_completion(list, nodes);
}

int gpu_native_work_publish_draw(const GpuSemanticDraw* adapter, const GpuSemanticDraw* submitted) {
  // The pointer is read once, so every segment of a line draw goes to the same hook even if the
  // slot is replaced meanwhile.
  if (GpuNativeWorkDrawHook hook = g_hooks.native_work_draw) {
    if (!adapter) psx_fatal_halt("GPU native_work packet_adapter draw decode failed");
    if (adapter->kind == GPU_SEMANTIC_LINE) {
      if (adapter->line_count != 1 && adapter->line_count != 2)
        psx_fatal_halt("GPU native_work packet_adapter invalid line count");
      // One static buffer serves every segment and every call, so a hook that wants to keep a draw
      // must copy it.
      static GpuSemanticDraw segment;
      for (uint8_t i = 0; i < adapter->line_count; ++i) {
        segment = *adapter;
        // A two-line draw A, B becomes two calls, with A and then B in lines[0]. The other entries
        // are left over from the copy, so the hook must go by line_count.
        segment.line_count = 1;
        segment.lines[0] = adapter->lines[i];
        if (!hook(&segment)) psx_fatal_halt("GPU native_work packet_adapter draw capture rejected");
      }
    } else if (!hook(adapter)) {
      psx_fatal_halt("GPU native_work packet_adapter draw capture rejected");
    }
  }
  // Reached whether or not a draw hook is installed; the draw hook's own result never becomes the
  // return value.
  if (submitted && g_hooks.semantic_current) return g_hooks.semantic_current(submitted);
  return 0;
}

// A given 0 is stored as 1, so 0 keeps meaning that no boundary has happened yet.
void gpu_native_interpolation_scene_boundary(uint64_t scene) { s_interpolation_scene = scene ? scene : 1; }

uint64_t gpu_native_interpolation_scene(void) { return s_interpolation_scene; }
