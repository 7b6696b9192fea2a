/* The mutation classifier: when the guest writes into memory that holds
 * code, every producer family whose routines live there must learn of it.
 * The classifier keeps the classification sources (one per family that
 * watches guest code, and the runtime variant), tells the host which guest
 * ranges to watch, and sorts each reported code write into a classification
 * record by asking only the sources whose watched pages the write touches.
 *
 * Up to 16 sources in registration order; source i owns mask bit 1 << i. A
 * page table of 512 words (one per 4 KiB page of the 2 MiB RAM) holds the
 * bits of the sources watching each page; the global mask holds the sources
 * consulted for every write. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define OD_RENDER_MUTATION_SOURCE_CAPACITY 16u
#define OD_RENDER_MUTATION_PAGE_COUNT 512u

/* Mask word bits in use. */
#define OD_RENDER_MUTATION_MASK_RUNTIME_VARIANT 0x1u
#define OD_RENDER_MUTATION_MASK_FIELD_ZOOM 0x4u
#define OD_RENDER_MUTATION_MASK_FIELD_PROJECTED 0x8u
#define OD_RENDER_MUTATION_MASK_WORLD_SKY 0x10u
#define OD_RENDER_MUTATION_MASK_WORLD_HORIZON 0x20u
#define OD_RENDER_MUTATION_MASK_WORLD_EFFECTS 0x40u
#define OD_RENDER_MUTATION_MASK_MODEL_CODE 0x80u
#define OD_RENDER_MUTATION_MASK_SPRITE_CODE 0x100u
#define OD_RENDER_MUTATION_MASK_MODEL_DATA 0x200u
#define OD_RENDER_MUTATION_MASK_FIELD_PARTICLES 0x400u
#define OD_RENDER_MUTATION_MASK_CAPTURE_RANGE 0x800u

/* Twelve flag bytes and the mask word; each family's Part says which bytes
 * it sets and reads. Sources fill a zeroed record; records combine by OR. */
typedef struct MutationClassification {
  uint8_t flags[12];
  uint32_t mask;
} MutationClassification;

/* The host's code-write watch: (guest address on its low 29 bits, length). */
typedef void (*MutationWatchCallback)(uint32_t address, uint32_t length);
/* true when the write concerns the source (out then holds its flags). */
typedef bool (*MutationClassifyFn)(uint32_t address, uint32_t length, MutationClassification* out);
/* Calls the callback once per watched range. */
typedef void (*MutationRegisterWatchesFn)(MutationWatchCallback callback);

typedef struct MutationSource {
  MutationClassifyFn classify;                /* required */
  MutationRegisterWatchesFn register_watches; /* optional */
  uint8_t page_indexed; /* 1: consulted only for writes on its watched pages */
} MutationSource;

/* The facade's flags: the write hit a live capture range; it hit the static
 * producer's entry word or its call window; a facade state flag; a VRAM
 * resource watch needs invalidation. */
typedef struct MutationFacadeFlags {
  uint8_t capture_range;
  uint8_t static_producer;
  uint8_t facade_state;
  uint8_t resource_watch;
} MutationFacadeFlags;

/* The compiled-in sources, in registration order. */
PSX_API const MutationSource* od_render_mutation_source_table(uint32_t* count);

/* No sources, global mask 0, pages cleared; the host callback and the list of
 * functions already called with it stay. */
PSX_API void od_render_mutation_classifier_clear_sources(void);
/* false for a null source, one without classify, or a full registry. */
PSX_API bool od_render_mutation_classifier_register_source(const MutationSource* source);
/* Installs the host watch callback and calls every registered source's
 * register-watches function not yet called with it. */
PSX_API void od_render_mutation_register_watches(MutationWatchCallback callback);
PSX_API void od_render_mutation_classify(uint32_t address, uint32_t length, const MutationFacadeFlags* facade,
                                         MutationClassification* out);
/* Byte 2 of the classification without facade flags. */
PSX_API uint8_t od_render_mutation_executable_overlaps(uint32_t address, uint32_t length);
