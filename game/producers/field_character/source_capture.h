/* Field character source capture: the guest words one actor's shadow quad
 * is computed from (the actor record, its position, up vector and scale, the
 * world matrix, the projection distance, the four model-space corners and
 * the buffer index), read through a bounded, address-restricted reader and
 * frozen with the authority binding and the quad's fixed contract in a
 * 448-byte FieldCharacterSource sealed by an eight-lane digest.
 *
 * The record's layout is a format: the digest covers its bytes (padding
 * excluded), so every offset is pinned below. Records are plain values on
 * the caller's stack; nothing here keeps state between calls. Guest thread
 * only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* One capture of an actor's quad: the build's identities, the sequences,
 * the authority binding (filled by the services' bind_capture), the guest
 * inputs and the drawing state. */
typedef struct FieldCharacterCaptureRequest {
  uint8_t game_identity[32];
  uint8_t manifest_identity[32];
  uint64_t capture_sequence;
  uint64_t binding_generation;
  uint64_t binding_generation_second;
  uint64_t binding_sequence;
  uint64_t vram_mutation_serial;
  uint32_t binding_kind;
  uint32_t producer_pc;
  uint32_t actor_index;
  uint32_t actor_entry;
  uint32_t quad_base;
  uint32_t stack_pointer;
  uint32_t buffer_index;
  uint16_t area_x0, area_y0, area_x1, area_y1;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, mask_set, mask_check;
} FieldCharacterCaptureRequest;

/* Reads one guest halfword or word through the context's load routine;
 * false when the context, its routine or out is missing. */
typedef bool (*FieldCharacterRead16)(PsxCpuContext* ctx, uint32_t address, uint16_t* out);
typedef bool (*FieldCharacterRead32)(PsxCpuContext* ctx, uint32_t address, uint32_t* out);

typedef struct FieldCharacterGuestReader {
  PsxCpuContext* ctx;
  FieldCharacterRead16 read16;
  FieldCharacterRead32 read32;
  uint64_t sequence; /* must equal the request's capture sequence */
  uint8_t valid;     /* must be 1 */
} FieldCharacterGuestReader;

/* The plain read routines over ctx->load16 and ctx->load32. */
PSX_API bool od_field_character_guest_read16(PsxCpuContext* ctx, uint32_t address, uint16_t* out);
PSX_API bool od_field_character_guest_read32(PsxCpuContext* ctx, uint32_t address, uint32_t* out);

#define OD_FIELD_CHARACTER_SOURCE_HEADER 0x00003FFF00000002ull
#define OD_FIELD_CHARACTER_SOURCE_MAX_READS 64u

typedef struct FieldCharacterSource {
  uint64_t header; /* OD_FIELD_CHARACTER_SOURCE_HEADER */
  uint8_t game_identity[32];
  uint8_t manifest_identity[32];
  uint32_t producer_pc;
  uint32_t binding_kind;
  uint32_t actor_index;
  uint32_t actor_count;
  uint32_t actor_valid; /* 1 */
  uint8_t pad0[4];
  uint64_t capture_sequence;
  uint64_t binding_generation;
  uint64_t binding_generation_second;
  uint64_t binding_sequence;
  uint64_t vram_mutation_serial;
  uint32_t mode_word;      /* E + 88 */
  uint32_t state_words[3]; /* C + 0, C + 4, C + 20 */
  int16_t up[3];           /* low halves of C + 80, + 84, + 88 */
  uint8_t pad1[2];
  int32_t position[3];  /* E + 32, s16 at A + 132, E + 40 */
  int16_t scale[3];     /* C + 244, + 246, + 248 */
  uint8_t scale_shift;  /* 14 with the large scale, else 12 */
  uint8_t large_scale;
  Host3dVertex corners[4]; /* as read, pad halves included */
  uint32_t world_valid;    /* 1 */
  int16_t world_rotation[3][3];
  uint8_t pad2[2];
  int32_t world_translation[3];
  uint16_t world_matrix_pad; /* the guest matrix's two bytes after the rotation */
  uint8_t pad3[2];
  uint32_t eligibility_masks[5]; /* 0x60, 0x40, 0x102A00, 0x10000, 0x200002 */
  uint8_t global_flag_set;       /* eligible: 0 */
  uint8_t mode_eligible;         /* eligible: 1 */
  uint8_t state_eligible;        /* eligible: 1 */
  uint8_t pad4;
  uint32_t contract_valid; /* 1 */
  uint32_t status_mask;    /* 0x1F */
  uint8_t color[3];
  uint8_t semi_transparent;
  uint8_t u[4];
  uint8_t v[4];
  uint16_t texture_page;
  uint16_t clut_x;
  uint16_t clut_y;
  uint8_t pad5[2];
  uint32_t projection_valid; /* 1 */
  int32_t screen_offset_x;   /* 16.16 */
  int32_t screen_offset_y;
  uint16_t projection_distance;
  uint16_t average_z_scale; /* ZSF4 */
  uint16_t projection_format; /* 0x0110 */
  uint8_t pad6[2];
  uint16_t area_x0, area_y0, area_x1, area_y1;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, mask_set, mask_check;
  uint8_t pad7;
  uint32_t buffer_valid; /* 1 */
  uint32_t buffer_index;
  uint32_t reserved_words[2];
  uint8_t ordering_shift; /* 0..31 */
  uint8_t reserved_bytes[2];
  uint8_t ordering_valid[2]; /* 1, 1 */
  uint8_t pad8[3];
  uint8_t basis_shift;   /* 12 */
  uint8_t basis_zero;    /* 0 */
  uint8_t matrix_shift;  /* 12 */
  uint8_t matrix_zero;   /* 0 */
  uint16_t unit;         /* 4096 */
  uint16_t scale_factor; /* 3072 */
  uint32_t status_flags;
  uint32_t reads;
  uint32_t bytes_read;
  uint32_t reserved_tail[5];
  uint8_t checks[4]; /* 1, 1, 1, 1 */
  uint32_t digest[8];
  uint8_t seal[2]; /* 1, 1 */
  uint8_t pad9[2];
} FieldCharacterSource;

#define OD_FC_SOURCE_AT(field, offset) \
  PSX_STATIC_ASSERT(offsetof(FieldCharacterSource, field) == (offset), "FieldCharacterSource " #field)
PSX_STATIC_ASSERT(sizeof(FieldCharacterSource) == 448, "FieldCharacterSource is 448 bytes");
OD_FC_SOURCE_AT(game_identity, 8);
OD_FC_SOURCE_AT(manifest_identity, 40);
OD_FC_SOURCE_AT(producer_pc, 72);
OD_FC_SOURCE_AT(binding_kind, 76);
OD_FC_SOURCE_AT(actor_index, 80);
OD_FC_SOURCE_AT(actor_count, 84);
OD_FC_SOURCE_AT(actor_valid, 88);
OD_FC_SOURCE_AT(pad0, 92);
OD_FC_SOURCE_AT(capture_sequence, 96);
OD_FC_SOURCE_AT(binding_generation, 104);
OD_FC_SOURCE_AT(binding_generation_second, 112);
OD_FC_SOURCE_AT(binding_sequence, 120);
OD_FC_SOURCE_AT(vram_mutation_serial, 128);
OD_FC_SOURCE_AT(mode_word, 136);
OD_FC_SOURCE_AT(state_words, 140);
OD_FC_SOURCE_AT(up, 152);
OD_FC_SOURCE_AT(pad1, 158);
OD_FC_SOURCE_AT(position, 160);
OD_FC_SOURCE_AT(scale, 172);
OD_FC_SOURCE_AT(scale_shift, 178);
OD_FC_SOURCE_AT(large_scale, 179);
OD_FC_SOURCE_AT(corners, 180);
OD_FC_SOURCE_AT(world_valid, 212);
OD_FC_SOURCE_AT(world_rotation, 216);
OD_FC_SOURCE_AT(pad2, 234);
OD_FC_SOURCE_AT(world_translation, 236);
OD_FC_SOURCE_AT(world_matrix_pad, 248);
OD_FC_SOURCE_AT(pad3, 250);
OD_FC_SOURCE_AT(eligibility_masks, 252);
OD_FC_SOURCE_AT(global_flag_set, 272);
OD_FC_SOURCE_AT(mode_eligible, 273);
OD_FC_SOURCE_AT(state_eligible, 274);
OD_FC_SOURCE_AT(pad4, 275);
OD_FC_SOURCE_AT(contract_valid, 276);
OD_FC_SOURCE_AT(status_mask, 280);
OD_FC_SOURCE_AT(color, 284);
OD_FC_SOURCE_AT(semi_transparent, 287);
OD_FC_SOURCE_AT(u, 288);
OD_FC_SOURCE_AT(v, 292);
OD_FC_SOURCE_AT(texture_page, 296);
OD_FC_SOURCE_AT(clut_x, 298);
OD_FC_SOURCE_AT(clut_y, 300);
OD_FC_SOURCE_AT(pad5, 302);
OD_FC_SOURCE_AT(projection_valid, 304);
OD_FC_SOURCE_AT(screen_offset_x, 308);
OD_FC_SOURCE_AT(screen_offset_y, 312);
OD_FC_SOURCE_AT(projection_distance, 316);
OD_FC_SOURCE_AT(average_z_scale, 318);
OD_FC_SOURCE_AT(projection_format, 320);
OD_FC_SOURCE_AT(pad6, 322);
OD_FC_SOURCE_AT(area_x0, 324);
OD_FC_SOURCE_AT(offset_x, 332);
OD_FC_SOURCE_AT(window_mask_x, 336);
OD_FC_SOURCE_AT(mask_check, 342);
OD_FC_SOURCE_AT(pad7, 343);
OD_FC_SOURCE_AT(buffer_valid, 344);
OD_FC_SOURCE_AT(buffer_index, 348);
OD_FC_SOURCE_AT(reserved_words, 352);
OD_FC_SOURCE_AT(ordering_shift, 360);
OD_FC_SOURCE_AT(reserved_bytes, 361);
OD_FC_SOURCE_AT(ordering_valid, 363);
OD_FC_SOURCE_AT(pad8, 365);
OD_FC_SOURCE_AT(basis_shift, 368);
OD_FC_SOURCE_AT(matrix_shift, 370);
OD_FC_SOURCE_AT(unit, 372);
OD_FC_SOURCE_AT(scale_factor, 374);
OD_FC_SOURCE_AT(status_flags, 376);
OD_FC_SOURCE_AT(reads, 380);
OD_FC_SOURCE_AT(bytes_read, 384);
OD_FC_SOURCE_AT(reserved_tail, 388);
OD_FC_SOURCE_AT(checks, 408);
OD_FC_SOURCE_AT(digest, 412);
OD_FC_SOURCE_AT(seal, 444);
OD_FC_SOURCE_AT(pad9, 446);
#undef OD_FC_SOURCE_AT

/* Results of od_field_character_source_capture. */
#define OD_FC_CAPTURE_OK 0
#define OD_FC_CAPTURE_BAD_REQUEST 1
#define OD_FC_CAPTURE_READER_MISMATCH 2
#define OD_FC_CAPTURE_READ_FAILED 3
#define OD_FC_CAPTURE_INCONSISTENT 4
#define OD_FC_CAPTURE_REFUSED 5
#define OD_FC_CAPTURE_NOT_ELIGIBLE 6

/* Captures the actor's source record into out (cleared first; written for
 * results 0 and 6 only). A null out returns 1. */
PSX_API uint32_t od_field_character_source_capture(const FieldCharacterCaptureRequest* request,
                                                   const FieldCharacterGuestReader* reader,
                                                   FieldCharacterSource* out);
/* The eight digest words of the record's covered bytes, little-endian;
 * all zero for a null record, nothing for a null out. */
PSX_API void od_field_character_source_digest(const FieldCharacterSource* record, uint8_t out[32]);
PSX_API bool od_field_character_source_digest_matches(const FieldCharacterSource* record);
