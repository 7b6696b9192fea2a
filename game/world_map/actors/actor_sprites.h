/* The world actor sprites' native builder. The main executable's sprite
 * routine (entry 0x8001E298, called once per actor by the world overlay's
 * actor routine) turns an actor's sprite parts into FT4 packets and links
 * them into the ordering table. At the call's site 0x8001E2B4 the builder
 * reads the actor from guest RAM, computes its transforms, rebuilds every
 * part as a native primitive and predicts, word for word, the packets,
 * ordering-table links and corner buffers the routine is about to write.
 *
 * All guest reads go through a WorldGuestReader within a fixed budget (866
 * reads, 1,740 bytes: one actor of 63 parts and eight slots). The builder
 * never writes guest memory and allocates nothing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_ACTOR_SPRITES_ROUTINE 0x8001E298u
#define OD_ACTOR_SPRITES_SITE 0x8001E2B4u
#define OD_ACTOR_SPRITES_COMMIT_SITE 0x8001E2E0u
#define OD_ACTOR_SPRITES_CALLER 0x80085EACu

#define OD_ACTOR_SPRITES_CAMERA_X 0x8009BE28u
#define OD_ACTOR_SPRITES_CAMERA_Z 0x8009BE30u
#define OD_ACTOR_SPRITES_SINE_TABLE 0x800523F0u /* 4,096 words: sin low, cos high */
#define OD_ACTOR_SPRITES_CAMERA_MATRIX 0x8004FBB8u
#define OD_ACTOR_SPRITES_STANDING_CORNERS 0x8004FB98u
#define OD_ACTOR_SPRITES_GROUND_CORNERS 0x8004FAD8u
#define OD_ACTOR_SPRITES_RENDER_HEADER 0x8009BE3Cu /* its +112: the ordering table */
#define OD_ACTOR_SPRITES_PACKET_CURSOR 0x80059580u
#define OD_ACTOR_SPRITES_PACKET_LIMIT 0x80059534u

#define OD_ACTOR_SPRITES_MAX_PARTS 63u
#define OD_ACTOR_SPRITES_MAX_RECORDS 126u
#define OD_ACTOR_SPRITES_SLOTS 8u
#define OD_ACTOR_SPRITES_VISIBLE_SZ 2816u
#define OD_ACTOR_SPRITES_MAX_READS 866u
#define OD_ACTOR_SPRITES_MAX_BYTES 1740u
#define OD_ACTOR_SPRITES_PACKET_WORDS 9u

/* Range kinds of the reader. */
#define OD_ACTOR_SPRITES_RANGE_ACTOR 0u
#define OD_ACTOR_SPRITES_RANGE_DESCRIPTOR 1u
#define OD_ACTOR_SPRITES_RANGE_PARTS 2u
#define OD_ACTOR_SPRITES_RANGE_SLOT 3u /* 2-byte aligned */
#define OD_ACTOR_SPRITES_RANGE_ORDERING_BASE 4u
#define OD_ACTOR_SPRITES_RANGE_SINE 5u
#define OD_ACTOR_SPRITES_RANGE_CAMERA 6u
#define OD_ACTOR_SPRITES_RANGE_CORNERS 7u
#define OD_ACTOR_SPRITES_RANGE_GLOBALS 8u

/* Prepare codes. */
#define OD_ACTOR_SPRITES_OK 0u
#define OD_ACTOR_SPRITES_INVALID 1u
#define OD_ACTOR_SPRITES_READER 2u
#define OD_ACTOR_SPRITES_READ_FAILED 3u
#define OD_ACTOR_SPRITES_UNSUPPORTED 4u
#define OD_ACTOR_SPRITES_RANGE 5u
#define OD_ACTOR_SPRITES_BUILD_FAILED 6u
#define OD_ACTOR_SPRITES_DOES_NOT_FIT 7u

/* Record kinds. */
#define OD_ACTOR_SPRITE_STANDING 0u
#define OD_ACTOR_SPRITE_GROUND 1u

typedef struct ActorSpriteSource {
  uint64_t token;
  uint32_t routine;        /* OD_ACTOR_SPRITES_ROUTINE */
  uint32_t site;           /* OD_ACTOR_SPRITES_SITE */
  uint32_t return_address; /* saved in the routine's frame */
  uint32_t s0;             /* the actor record */
  uint32_t s1;             /* the ordering-table entry */
  int32_t screen_offset_x, screen_offset_y;
  uint16_t projection_distance;
  int16_t depth_cue_slope;
  int32_t depth_cue_base;
  int16_t zsf4;
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t complete[2];
} ActorSpriteSource;

typedef struct ActorSpritePart {
  int16_t x, y; /* top-left corner offset */
  uint8_t u, v, width, height;
  uint8_t extra_width, extra_height; /* added to the quad, not the UVs */
  uint16_t texture_page;
  uint16_t clut;
  uint16_t pad;
  uint32_t colour; /* r, g, b, code 0x2C..0x2F */
  uint32_t flags;  /* bits 0-2 slot, 4 keep left-to-right, 5 swap top and bottom */
} ActorSpritePart;

typedef struct ActorSpriteSlot {
  int16_t rotation[3][3];
  int32_t translation[3]; /* zero */
  int32_t dx, dy;
  uint8_t active;
} ActorSpriteSlot;

typedef struct ActorSpriteEntry {
  int32_t x, y, z;    /* 20.12, z negated */
  int32_t fx, fy, fz; /* fractions, 1/65536 */
  Host3dMatrix matrix; /* the descriptor's, as the guest computed it */
  ActorSpriteSlot slots[OD_ACTOR_SPRITES_SLOTS];
  Host3dVertex standing_corners[4], ground_corners[4];
  const ActorSpritePart* parts;
  uint32_t part_count;
  int16_t scale; /* 4096 = 1.0 */
  int16_t ground_height;
  int8_t anchor_x, anchor_y;
  uint8_t shift;
  uint8_t hidden_slots;
  uint8_t enabled[2];
  uint8_t anchor_mirror;
  uint8_t mirror;
  uint8_t flip;
  uint8_t ground_pass;
  uint8_t slot_ordering;
  uint8_t slot_transforms;
} ActorSpriteEntry;

typedef struct ActorSpriteScene {
  Host3dState state; /* the camera matrix and the call's GTE registers */
  RenderMaterial material;
  int32_t camera_x, camera_z, width_x, width_z; /* wrap values; 0 here */
  const ActorSpriteEntry* entries;
  uint32_t entry_count;
} ActorSpriteScene;

typedef struct ActorAnchor {
  int16_t x, y, z;
  Host3dState standing;
  Host3dState ground;
  uint32_t flag;
  uint32_t ordering_index; /* SZ >> 4 */
  uint16_t sz;
  uint8_t visible;
} ActorAnchor;

typedef struct ActorSpriteRecord {
  SpriteFt4Result built;
  Host3dVertex corners[4];
  uint32_t words[OD_ACTOR_SPRITES_PACKET_WORDS]; /* packet words 1..9 */
  uint32_t masks[OD_ACTOR_SPRITES_PACKET_WORDS];
  uint32_t packet;
  uint32_t entry; /* ordering-table entry */
  uint64_t identity; /* part index high, actor index low */
  uint32_t ordering_index;
  uint32_t colour;
  uint16_t texture_page;
  uint16_t clut;
  uint8_t slot;
  uint8_t length; /* 9 */
  uint8_t uv[8];
  uint32_t kind;
} ActorSpriteRecord;

typedef struct ActorSpriteBatch {
  uint16_t standing_expected[16];
  uint32_t standing_address;
  uint8_t standing_kind, standing_set; /* 3, 1 when a standing record set it */
  uint16_t ground_expected[16];
  uint32_t ground_address;
  uint8_t ground_kind, ground_set; /* 5, 1 when a ground record set it */
  uint64_t token;
  uint32_t actor;
  uint32_t descriptor;
  uint32_t part_array;
  uint32_t cursor_before;
  uint32_t cursor_after;
  uint32_t limit;
  uint32_t record_count;
  uint32_t reserved[2];
  uint32_t commit_site;
  uint32_t reads;
  uint32_t bytes_read;
  uint8_t has_records;
  uint8_t complete[2];
} ActorSpriteBatch;

/* 0 on success, else an OD_ACTOR_SPRITES_* code; the batch is zeroed first. */
PSX_API uint32_t od_world_actor_sprites_native_prepare(const ActorSpriteSource* source, const WorldGuestReader* reader,
                                                       ActorSpriteRecord* records, uint32_t capacity,
                                                       ActorSpriteBatch* batch, uint64_t token);
/* 0; 1 null arguments; 2 an invalid scene or index; 4 a failed projection. */
PSX_API uint32_t od_world_actor_sprites_adapt_actor(const ActorSpriteScene* scene, uint32_t index,
                                                    ActorAnchor* anchor);
/* 0 with the count; 1 null arguments; 2 an invalid scene or part; 3 more
 * records than the capacity; 4 a failed projection or primitive. */
PSX_API uint32_t od_world_actor_sprites_build(const ActorSpriteScene* scene, ActorSpriteRecord* records,
                                              uint32_t capacity, uint32_t* count);
