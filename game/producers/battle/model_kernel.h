/* The native twin of the game's resident model kernel (the guest routine at
 * 0x8002C700): every shared vertex of a model is rotated, translated and
 * projected once at host precision, then each primitive of the model's
 * groups is staged as the exact replacement of the packet the kernel would
 * write for it, optionally bound to a rigid pose of the model.
 *
 * Guest thread only; the two host caches grow to the largest model seen and
 * are reused, so a steady scene allocates nothing.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/producers/family_types.h"
#include "runtime/core/export.h"

#define OD_RENDER_MODEL_KERNEL_PC 0x8002C700u
/* The guest's descriptor table of the primitive types (40-byte entries). */
#define OD_RENDER_MODEL_KERNEL_DESCRIPTORS 0x8004FE6Cu
#define OD_RENDER_MODEL_KERNEL_TYPES 17u

typedef struct ModelKernelRequest {
  uint64_t tag;
  uint64_t camera_key;
  uint32_t call_site;    /* the caller's call instruction */
  uint32_t model_entity; /* 0: publish no pose */
  uint32_t family;       /* 2 battle geometry, 26 battling models */
} ModelKernelRequest;

typedef struct ModelKernelStats {
  uint64_t attempts;
  uint64_t completed;
  uint64_t failures;
  uint64_t primitives_staged;
  uint64_t vertices_projected;
  uint64_t primitives_all_valid;
  uint64_t stage_failures;
  uint64_t poses_published;
  uint64_t pose_failures;
  uint64_t commands_bound;
  uint32_t last_a0;
  uint32_t last_a3;
  uint32_t last_primitive_type;
  uint32_t last_packet;
} ModelKernelStats;

/* The packet bytes of a primitive type (0 above 16). */
PSX_API uint32_t od_render_model_kernel_packet_bytes(uint32_t type);

/* 1 when every primitive of the model was staged, 0 when the capture was
 * refused (draws staged before the refusal stay). Only the proof services'
 * guest range check is used. */
PSX_API int od_render_model_kernel_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                           const ModelKernelRequest* request, ModelKernelStats* stats);
