// A semantic draw as the CPU reference renderer and the work item take it:
// the prepared draw in the source-commit draw's layout.
#pragma once

#include "game/native_render/commits/source_commit.h"
#include "runtime/gpu/native/gpu_semantic.h"

// False when the draw has more than two triangles or line segments.
bool native_prepared_draw_from_semantic(const GpuSemanticDraw& s, SourceCommitDraw* out);
