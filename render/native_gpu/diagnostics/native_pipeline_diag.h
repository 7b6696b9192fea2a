// The pipeline diagnostics the compile, present and capture paths keep:
// the last endpoint published or presented and the source captures. Services mutex held
// by every writer.
#pragma once

#include <stdint.h>

#include "render/native_gpu/services/gl_native_services.h"

struct NativePipelineState {
  uint64_t source_attempts, source_accepted, source_rejected;
  uint64_t captured_identity[4];
  uint32_t captured_scene_generation, captured_source_word;
  uint32_t last_capture_status;  // 1 accepted, 2 rejected
  uint64_t last_source_word[3];
  GlNativeHandle last_endpoint;
  uint64_t last_generation;
  uint64_t last_identity[4];
  uint32_t last_scene_generation;
  uint32_t last_width, last_height, last_format;
  uint32_t last_target_width, last_target_height;
  uint64_t last_content_key, last_previous_key;
  uint64_t last_present_record;  // presentation record of the last successful present
};

extern NativePipelineState g_native_pipeline;

void native_pipeline_note_endpoint(const GlNativeCompileResult& r, uint32_t target_width, uint32_t target_height);
// A successful present of r, written as presentation record `record`.
void native_pipeline_note_present(const GlNativeCompileResult& r, uint64_t record);
void native_pipeline_reset(void);
