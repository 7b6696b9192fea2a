// The motion publication of the wrapper (route kind 1) and part-chain
// (route kind 2) callers of the model draw routine.
#pragma once

#include "game/producers/model_pipeline/pipeline_state.h"

namespace model_pipeline {

// Publishes the model's motion into state.motion (or, for refined chains,
// state.refine); false leaves the model to be built without motion.
bool publish_model_motion(PsxCpuContext* ctx, const ModelPipelineServices* family, ModelDrawState& state);

}  // namespace model_pipeline
