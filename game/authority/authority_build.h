/* The build constants of the render authority: the identities and digests
 * that the translator computes from the images it translates and emits into
 * one generated source per translated program (a build without game code
 * carries zeros). An image the build does not carry leaves its digests zero,
 * so every record or descriptor that needs them fails its checks and its
 * gate stays shut. Unit tests link a fixture source in their place.
 *
 * Valid C and C++: the generated source includes it. */
#pragma once

#include <stdint.h>

#include "game/authority/runtime_variant_layout.h"
#include "runtime/core/export.h"

/* The text whose CRC-32 names the native render namespace. */
#define OD_RENDER_NAMESPACE_TEXT "corvane.native_render.field_character_sprites"

/* The relocated field build's digests, in the descriptor's roles. */
typedef struct OdRenderVariantBuildDigests {
  uint8_t artifact[32];    /* the whole image file */
  uint8_t image_code[32];  /* the digest the static overlay dispatch keeps */
  uint8_t code_range[32];
  uint8_t arm_block[32];
  uint8_t vsync_block[32];
  uint8_t routine[OD_RENDER_VARIANT_CONTRACT_COUNT][32]; /* in contract order */
} OdRenderVariantBuildDigests;

/* The game SHA-256 and the manifest SHA-256 of the build. */
PSX_DATA const uint8_t od_render_game_identity[32];
PSX_DATA const uint8_t od_render_manifest_identity[32];
PSX_DATA const uint32_t od_render_namespace_crc32;
/* The code generator's hash as the boot-state header carries it. */
PSX_DATA const uint64_t od_render_codegen_hash;
/* The identity of each manifest record, by record id - 1. */
PSX_DATA const uint8_t od_render_manifest_record_identity[16][32];
/* SHA-256 of the 16 field image bytes at the static call window. */
PSX_DATA const uint8_t od_render_call_window_digest[32];
PSX_DATA const OdRenderVariantBuildDigests od_render_variant_build_digests;
