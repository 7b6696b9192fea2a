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

#include "game/authority/proofs/runtime_variant_layout.h"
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

/* The overlay images of the artifact table, in table order, by the overlay
 * names the build gives them; the images without a name of their own are
 * named by load address, size and build order. */
#define OD_RENDER_OVERLAY_ARTIFACT_IMAGES 8
typedef struct OdRenderOverlayArtifactImageName {
  uint32_t load_address;
  uint32_t size;
  const char* name;
} OdRenderOverlayArtifactImageName;
static const OdRenderOverlayArtifactImageName od_render_overlay_artifact_image_names[OD_RENDER_OVERLAY_ARTIFACT_IMAGES] = {
    {0x801DC000u, 0xC800u, "gear_helper_image"},
    {0x8006FAF0u, 0x7453u, "movie_image"},
    {0x8006FAF0u, 0x3FAFEu, "image_8006faf0_3fafe"},
    {0x801D3000u, 0x16000u, "image_801d3000_16000"},
    {0x801B2000u, 0x42004u, "image_801b2000_42004_1"},
    {0x801B2000u, 0x42004u, "image_801b2000_42004_2"},
    {0x80090000u, 0xA004u, "image_80090000_a004"},
    {0x8006FAF0u, 0x22E69u, "battling_image"},
};
/* The code digest of each named image (zero when the build has none). */
PSX_DATA const uint8_t od_render_overlay_artifact_image_digests[OD_RENDER_OVERLAY_ARTIFACT_IMAGES][32];

/* The game's fifteen drawing producers, by producer number: entry address,
 * code size in bytes and the overlay image the entry is read from. The
 * first instruction word of each, as the build's image holds it, is a build
 * constant (zero when the build carries no such image, so the producer
 * never qualifies for a code capability). */
#define OD_RENDER_PRODUCER_COUNT 15
typedef struct OdRenderProducerRow {
  uint32_t entry;
  uint32_t size;
  const char* image;
} OdRenderProducerRow;
static const OdRenderProducerRow od_render_producer_rows[OD_RENDER_PRODUCER_COUNT] = {
    {0x800748E8u, 2340u, "field_image"},       {0x800848F4u, 1036u, "field_image"},
    {0x80075B44u, 2416u, "field_image"},       {0x801DC5C0u, 648u, "gear_helper_image"},
    {0x801DC848u, 1004u, "gear_helper_image"}, {0x801DCC3Cu, 336u, "gear_helper_image"},
    {0x801DCD8Cu, 140u, "gear_helper_image"},  {0x801DCEC8u, 3376u, "gear_helper_image"},
    {0x8009F5B8u, 336u, "battle_image"},       {0x8009F844u, 4084u, "battle_image"},
    {0x800A48ECu, 592u, "battle_image"},       {0x8008A63Cu, 188u, "battling_image"},
    {0x80072D18u, 840u, "field_image"},        {0x80082E60u, 872u, "field_image"},
    {0x80087B74u, 708u, "field_image"},
};
PSX_DATA const uint32_t od_render_producer_first_words[OD_RENDER_PRODUCER_COUNT];

/* The battle-effect overlay that draws the framebuffer ripple (loaded at
 * 0x801FC000, named "battle_fx_image" by the build): its code digest and
 * the two identity words derived from it; zero when the build carries no
 * such image. */
#define OD_RENDER_BATTLE_FX_IMAGE "battle_fx_image"
PSX_DATA const uint8_t od_render_battle_fx_code_digest[32];
PSX_DATA const uint64_t od_render_battle_fx_identity[2];
