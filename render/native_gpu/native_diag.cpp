// Batch counters and the HD texture cache as the native GPU services see
// them (see native_diag.h).
#include "render/native_gpu/native_diag.h"

void gl_renderer_batch_diag(GlBatchDiag* out) {
  if (out) *out = g_glbatch.diag;
}
