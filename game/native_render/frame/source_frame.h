// Source frames: the frame-sized staging record between the semantic
// compositor and a sealed source commit. Every fragment the producers hand
// in carries a SourceFrameDescriptor naming the source, display and scene
// generation its output belongs to.
//
// Two descriptors have the same identity when their source keys (with the
// kind) and scene generations are equal; they are equal when their displays
// are equal as well, a resolution scale of 0 counted as 1.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/export.h"

typedef struct SourceFrameDescriptor {
  SourceCommitSourceKey source_key;  // kind 0..6: the producing family
  SemanticDisplayDescriptor display;
  uint32_t scene_generation;  // never 0 for a valid descriptor
  uint32_t source_interval;   // guest VBlanks the frame stands for; 0: computed at publish
  uint8_t discontinuity;
  uint8_t source_continuity;
} SourceFrameDescriptor;

#ifdef __cplusplus
namespace od_render_frame {

bool same_identity(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b);
bool descriptors_equal(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b);

}  // namespace od_render_frame
#endif
