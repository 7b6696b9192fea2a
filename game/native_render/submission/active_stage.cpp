// Active staging stages nothing yet (see active_stage.h).
#include "game/native_render/submission/active_stage.h"

bool od_render_submission_stage_active_primitive(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t, uint32_t* out_status) {
  if (out_status) *out_status = 0;
  return false;
}
