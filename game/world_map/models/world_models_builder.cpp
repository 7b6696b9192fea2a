// The world models builder's steps (see world_models_builder.h).
#include "game/world_map/models/world_models_builder.h"

uint32_t od_world_models_frame_prepare(const WorldModelsFrameHeader*, const WorldModelsReads*,
                                        const WorldModelsArrays*, WorldModelsFrameHeader*) {
  return OD_WORLD_MODELS_BUILDER_NOT_BUILT;
}

uint32_t od_world_models_frame_build_primitive(const WorldModelsFrameHeader*, uint64_t, const WorldModelFramePrimitive*,
                                                WorldModelVertexRecord*) {
  return OD_WORLD_MODELS_BUILDER_NOT_BUILT;
}

uint32_t od_world_models_frame_build_anchor_vertex(const WorldModelsFrameHeader*, uint64_t, const WorldModelFrameAnchor*,
                                                    WorldModelFrameAnchorVertex*) {
  return OD_WORLD_MODELS_BUILDER_NOT_BUILT;
}

uint32_t od_world_models_frame_finalize(const WorldModelsFrameHeader*, uint64_t, const WorldModelDrawObject*,
                                         const WorldModelObjectSummary*, uint32_t, const WorldModelFramePrimitive*,
                                         const WorldModelVertexRecord*, uint32_t, void*, WorldModelsForward,
                                         WorldModelsEmission, WorldModelsFrameHeader*) {
  return OD_WORLD_MODELS_BUILDER_NOT_BUILT;
}
