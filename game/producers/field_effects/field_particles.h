/* The field particles family: screen-facing particles, one semi-transparent
 * textured quad each, rotated only about the view axis and sorted into the
 * ordering table by depth. The family watches the particle initializer and
 * keeps a table of the objects it set up, their quad's shape and texels
 * taken from the guest's table of particle kinds; at the drawing routine's
 * entry in cutover mode it builds the particle's matrix and projection on
 * the host, stages one primitive, writes the packet's colour and corners,
 * links it at the guest's depth and returns to the caller. Guest thread
 * only, no locks, nothing allocated.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/family_types.h"

#define OD_FIELD_PARTICLES_ENTRIES 128
#define OD_FIELD_PARTICLES_KEY_TAG 0x20000000u
/* The guest's rotation table: 4096 words, cosine and sine halves. */
#define OD_FIELD_PARTICLES_ROTATION_TABLE 0x800523F0u
#define OD_FIELD_PARTICLES_ROTATION_BYTES 0x4000u

/* Reject reasons. */
#define OD_FIELD_PARTICLES_REJECT_INPUT 41u
#define OD_FIELD_PARTICLES_REJECT_SOURCE 42u
#define OD_FIELD_PARTICLES_REJECT_PACKET 43u
#define OD_FIELD_PARTICLES_REJECT_PROJECTION 44u
#define OD_FIELD_PARTICLES_REJECT_ADAPTER 45u
#define OD_FIELD_PARTICLES_REJECT_STAGE 46u

/* The services the composition hands the family, in slot order. */
typedef struct FieldParticlesServices {
  OdRenderStageActive stage_active_primitive;
  OdRenderStageTemporal stage_temporal_primitive_identified;
  OdRenderFamilyReject reject; /* the field character reject */
} FieldParticlesServices;

/* One initialized particle object. */
typedef struct ParticleEntry {
  uint64_t stamp; /* 0 = never */
  uint32_t object_address; /* KSEG0 form */
  uint32_t initializer_pc;
  int16_t x[4], y[4]; /* corner model coordinates; z is 0 */
  uint8_t u[4], v[4];
  uint16_t texture_page;
  uint16_t clut_x, clut_y;
  uint8_t command;
  uint8_t tag_length;
  uint8_t semi_transparent;
  uint8_t valid;
} ParticleEntry;

PSX_API bool od_field_particles_shared_data_write_overlaps(uint32_t address, uint32_t length);
PSX_API void od_field_particles_register_code_watches(MutationWatchCallback callback);
PSX_API bool od_field_particles_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_particles_handle_invalidation(const od_render_invalidation_event* event,
                                                    const od_render_invalidation_fanout* fanout);
PSX_API void od_field_particles_reset(void);
PSX_API bool od_field_particles_lookup(uint32_t address, ParticleEntry* out);
PSX_API void od_field_particles_invalidate(uint32_t address);
/* True when the table is full: no initializer is observed until a clear. */
PSX_API bool od_field_particles_table_full(void);

/* True only when an entry was written. */
PSX_API bool od_field_particles_observe_initializer(PsxCpuContext* ctx, uint32_t mode, bool from_authority,
                                                    uint32_t pc);
PSX_API bool od_field_particles_source_matches_memory(const PsxCpuContext* ctx, const ParticleEntry* entry);
/* The particle's matrix: the camera's translation of its position, its own
 * rotation about the view axis scaled by its scale. */
PSX_API bool od_field_particles_build_matrix(const PsxCpuContext* ctx, uint32_t object, uint32_t camera_matrix,
                                             uint32_t scale_vector, uint32_t matrix_mode, Host3dMatrix* out);
/* Non-zero when the drawing routine was replaced. */
PSX_API uint8_t od_field_particles_cutover(PsxCpuContext* ctx, uint32_t pc, const FieldParticlesServices* services);
