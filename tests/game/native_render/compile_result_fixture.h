// What fake native GPU services answer for a compiled commit: an endpoint
// naming exactly the commit's identity, digest and display size, from
// backend generation 1.
#pragma once

#include "game/native_render/commits/source_commit.h"
#include "render/native_gpu/services/gl_native_services.h"

inline GlNativeCompileResult compile_result_of(const SourceCommitHeader& h, GlNativeHandle endpoint) {
  GlNativeCompileResult r{};
  r.endpoint = endpoint;
  r.epoch = h.identity.epoch;
  r.source_sequence = h.identity.source_sequence;
  r.guest_vblank = h.identity.guest_vblank;
  r.guest_cycle = h.identity.guest_cycle;
  r.scene_generation = h.identity.scene_generation;
  r.semantic_digest = h.semantic_digest;
  r.width = h.display.width;
  r.height = h.display.height;
  r.format = 1;
  r.backend_generation = 1;
  return r;
}
