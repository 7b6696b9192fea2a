/* The field particles family: the particle objects the game's field
 * initializer sets up, drawn natively by the cutover. The family holds no
 * entry yet: the initializer observation captures nothing and the cutover
 * refuses. Its code-write classification, code watches and invalidation
 * handler are those the mutation classifier and the invalidation registry
 * call. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "game/producers/family_types.h"

/* The services the composition hands the family, in slot order. */
typedef struct FieldParticlesServices {
  OdRenderStageActive stage_active_primitive;
  OdRenderStageTemporal stage_temporal_primitive_identified;
  OdRenderFamilyReject reject; /* the field character reject */
} FieldParticlesServices;

PSX_API void od_field_particles_observe_initializer(PsxCpuContext* ctx, uint32_t mode, bool from_authority,
                                                    uint32_t pc);
/* Non-zero when the drawing routine was replaced. */
PSX_API uint8_t od_field_particles_cutover(PsxCpuContext* ctx, uint32_t pc, const FieldParticlesServices* services);
PSX_API void od_field_particles_reset(void);

PSX_API bool od_field_particles_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_particles_register_code_watches(MutationWatchCallback callback);
PSX_API void od_field_particles_handle_invalidation(const od_render_invalidation_event* event,
                                                    const od_render_invalidation_fanout* fanout);
