// The FT4 and FT3 group captures of the model draw routine's two seams:
// one record a primitive, predicted at the seam, filled in by the guest's
// own pass and checked (and in cutover committed) at the model's finish.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_sprite_pipeline.h"
#include "runtime/core/cpu_context.h"

namespace model_pipeline {

struct ModelFt4Capture {
  RenderPrimitive primitive;
  uint8_t depth_known;
  od_render_producer_proof proof;
  uint32_t screen[4];
  uint32_t packet;
  uint32_t descriptor;
  uint32_t expected_link;
  uint32_t command;
  uint64_t identity;  // model identity low, primitive id high
  uint32_t index[4];
  uint16_t uv[4];
  uint16_t texture_page;
  uint16_t clut;
  uint32_t ot_index;
  uint8_t has_identity, consistent, observed, ot_linked;
  uint8_t staged;  // before the scene: 1 by packet, 2 by identity with bounds
};

// FT3 prediction flags.
enum : uint16_t {
  kFt3Front = 1 << 0,
  kFt3OffBottom = 1 << 1,
  kFt3OffRight = 1 << 2,
  kFt3GuestVisible = 1 << 3,
  kFt3Error = 1 << 4,
  kFt3GuestDraws = 1 << 5,
  kFt3GuestDrawsAtDepth = 1 << 6,
  kFt3NativeDraws = 1 << 7,
  kFt3NativeDrawsAtDepth = 1 << 8,
};

struct ModelFt3Capture {
  RenderPrimitive primitive;
  od_render_producer_proof proof;
  uint32_t packet;
  uint32_t descriptor;
  ProjectedPosition projected[3];
  uint32_t screen[3];
  uint32_t command;
  uint32_t expected_link;
  uint16_t uv[3];
  uint16_t texture_page;
  uint16_t clut;
  uint16_t ot_index;
  uint16_t flags;
  uint8_t observed, ot_linked, consistent;
  uint8_t staged;  // before the scene: 1 by packet, 2 by identity with bounds
};

// The state of one seam's group between its seam and the model's finish.
struct SeamGroup {
  uint32_t count = 0;
  uint32_t packet_cursor = 0;
  uint32_t packet_counter = 0;
  uint32_t stream_cursor = 0;
  uint32_t passes = 0;
  uint32_t failure = 0;  // the last capture failure code
};

// Each side's counters (diagnostics).
using SeamCounters = ModelPipelineSeamCounters;

struct SeamSide {
  std::vector<ModelFt4Capture> ft4;
  std::vector<ModelFt3Capture> ft3;
  SeamGroup ft4_group, ft3_group;
  SeamCounters ft4_counters{}, ft3_counters{};
};

SeamSide& seams();

// The counters of the side a capture type belongs to.
template <class Capture>
SeamCounters& counters_of();
template <>
inline SeamCounters& counters_of<ModelFt4Capture>() { return seams().ft4_counters; }
template <>
inline SeamCounters& counters_of<ModelFt3Capture>() { return seams().ft3_counters; }

// A seam capture's material from the repository: the packet's template,
// else the descriptor's; each lookup counts as a hit or a miss.
template <class Capture>
bool seam_template_material(uint32_t material, uint32_t mode, const ModelPipelineServices* family, Capture& c) {
  const ModelRepositoryServices* repository = family ? family->model : nullptr;
  const ModelPacketTemplate* t = od_render_model_repository_find_packet_template(c.packet, mode, repository);
  if (!t) t = od_render_model_repository_find_descriptor_template(material, mode, repository);
  SeamCounters& n = counters_of<Capture>();
  if (!t) {
    ++n.template_misses;
    return false;
  }
  ++n.template_hits;
  c.descriptor = t->descriptor_address;
  c.command = t->command_word;
  std::memcpy(c.uv, t->uv, sizeof c.uv);
  c.texture_page = t->texture_page;
  c.clut = t->clut;
  return true;
}
void reset_seam_side();

constexpr uint32_t kCaptureLimit = 65535;

// Grows a capture array to hold n (from 16, doubling, at most 65,535).
template <typename T>
bool grow_captures(std::vector<T>& captures, uint32_t n) {
  if (n > kCaptureLimit) return false;
  size_t size = captures.size() < 16 ? 16 : captures.size();
  while (size < n) size *= 2;
  if (size > kCaptureLimit) size = kCaptureLimit;
  try {
    if (captures.size() < size) captures.resize(size);
  } catch (...) {
    return false;
  }
  return true;
}

// Guest globals the seams, passes and finish read.
constexpr uint32_t kPacketCounter = 0x80059578u;
constexpr uint32_t kClipRight = 0x800500F8u, kClipBottom = 0x800500FCu;
constexpr uint32_t kOtShift = 0x80050100u;
constexpr uint32_t kLightColour = 0x80059598u;

// Both seams' preconditions: a bit a failure, 0 when they hold.
uint32_t seam_preconditions(const PsxCpuContext* ctx);

// The group walk of both captures: finds the seam's group (entries at a0)
// among the header's groups, running the material walk over every
// primitive before it, and hands each of the group's primitives (1-based
// j, its entry, its material cursor, texture page and CLUT) to one().
// Returns 0 or the capture failure code.
struct GroupWalk {
  uint32_t code;            // 13 or 5
  uint32_t material_bytes;  // the seam's descriptor step
  uint32_t (*one)(PsxCpuContext* ctx, uint32_t j, uint32_t entry, uint32_t material, uint16_t texture_page,
                  uint16_t clut, void* user);
  void* user;
};
uint32_t walk_seam_group(PsxCpuContext* ctx, const GroupWalk& walk);

// Whether an OT index lies in the table with a valid entry.
bool ot_entry_valid(uint32_t ot, uint32_t index);

// The projection words of the GTE now against the state's (bit 0
// rotation, 1 translation, 2 screen offset, 3 distance and depth cue).
uint32_t projection_change(PsxCpuContext* ctx);

// The capture index of a guest pass's entry a0, false when it names none.
bool pass_index(const SeamGroup& group, uint32_t a0, uint32_t* index);

// The texture page and CLUT decoded into a textured material with the GPU's
// drawing state; false when they do not decode.
bool decode_material(uint32_t command, uint16_t texture_page, uint16_t clut, RenderMaterial* out);

// Identity stamps on every corner (state 2: owner and vertex number).
void stamp_corners(RenderPrimitive& primitive, uint32_t identity, const uint32_t* vertex_of_corner);

// The pre-scene item of a capture: keyed by its packet, or by its identity
// pair when it was staged with bounds.
SubmissionPrimitive pre_scene_key(uint32_t packet, uint32_t identity, uint32_t index, bool with_bounds);

// Stages a committed source's primitive as the exact replacement of the
// packet's GP0 command (native work mode only; elsewhere true at once),
// in the scene of the motion record when there is one.
bool stage_committed(const RenderPrimitive& primitive, uint32_t packet, uint32_t identity, uint32_t identity_index,
                     const od_render_motion_handle& motion);

}  // namespace model_pipeline
