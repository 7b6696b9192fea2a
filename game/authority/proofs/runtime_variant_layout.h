/* Where the game's field overlay keeps the code the render authority
 * trusts: the static field image's proof window and the relocated build's
 * blocks, model dispatch words, source sites and cutover routines. The
 * runtime checks live guest code against these places; the translator
 * hashes the same places of the images it translates. Game data, kept here
 * once.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

/* The static field image and its proof. */
#define OD_RENDER_FIELD_IMAGE_LOAD 0x8006F000u
/* The image ends just before 0x800B4000. The producer and its call window lie inside that range,
   while the callee at 0x8004B54C lies below it. */
#define OD_RENDER_FIELD_IMAGE_SIZE 0x45000u
#define OD_RENDER_STATIC_PRODUCER_ENTRY 0x80075B44u
#define OD_RENDER_STATIC_CALL_PC 0x800781BCu
#define OD_RENDER_STATIC_CALLEE 0x8004B54Cu
/* A MIPS call returns past its delay slot, so this must stay the call address plus 8; the metadata
   check in static_auth.cpp fails for another value. */
#define OD_RENDER_STATIC_RETURN_PC 0x800781C4u
/* Sixteen bytes from here take in two words before the call, the call at 0x800781BC and its delay
   slot, ending exactly at the return address. */
#define OD_RENDER_CALL_WINDOW_START 0x800781B4u
#define OD_RENDER_CALL_WINDOW_LENGTH 16u

/* The relocated build. */
#define OD_RENDER_VARIANT_IMAGE_LOAD 0x8006F000u
/* One word more than the static image at the same load address, so the two sizes are not
   interchangeable. */
#define OD_RENDER_VARIANT_IMAGE_SIZE 0x45004u
#define OD_RENDER_VARIANT_ARM_BLOCK 0x8007540Cu
#define OD_RENDER_VARIANT_ARM_CALL_PC 0x80075414u
#define OD_RENDER_VARIANT_PRODUCER_ENTRY 0x800764B4u
#define OD_RENDER_VARIANT_ARM_DELAY_WORD 0x248400CCu
#define OD_RENDER_VARIANT_VSYNC_BLOCK 0x8007568Cu
#define OD_RENDER_VARIANT_VSYNC_CALL_PC 0x80075694u
#define OD_RENDER_VARIANT_VSYNC_DELAY_WORD 0x34040001u
#define OD_RENDER_VARIANT_VSYNC_RETURN_PC 0x8007569Cu
/* Both blocks have the shape of the static window: the call is the third word and its delay slot
   the fourth. The VSync block therefore ends at 0x8007568C + 16 = 0x8007569C, its return address. */
#define OD_RENDER_VARIANT_BLOCK_LENGTH 16u
#define OD_RENDER_VARIANT_MODEL_WORDS_PC 0x8007516Cu
#define OD_RENDER_VARIANT_MODEL_MATRIX_OFFSET 0x58u
#define OD_RENDER_VARIANT_MODEL_WORD_COUNT 12u
#define OD_RENDER_VARIANT_SITE_COUNT 14u
/* The counts size the tables below. An extra row fails to compile, but a missing one leaves a
   zeroed row at the end without an error. */
#define OD_RENDER_VARIANT_CONTRACT_COUNT 35u

typedef struct OdRenderVariantSiteRow {
  uint32_t pc;
  uint32_t word;
  uint8_t kind;
  /* Four for the load and store rows, zero for the call and the register shift, which have no
     memory operand. */
  uint8_t width;
  uint8_t effect;
} OdRenderVariantSiteRow;

typedef struct OdRenderVariantContractRow {
  uint32_t pc;
  uint32_t word;
  /* A second guest address, set only in the two rows of class 1. It may lie outside the row's
     routine: 0x80076A28 is well past the four-byte range at 0x800765DC. */
  uint32_t auxiliary;
  uint32_t routine_start;
  /* The range is half open and holds pc, which need not be its first word: the row at 0x80070F4C
     sits 0x10 bytes into a routine that starts at 0x80070F3C. */
  uint32_t routine_length;
  uint8_t contract_class;
  /* Not a key: kinds 11 to 13 and 15 to 21 each appear for two routines, and kind 20 even under
     two classes. It is pc that differs from row to row. */
  uint8_t kind;
} OdRenderVariantContractRow;

/* Consecutive words, so entry i belongs at the base address plus 4 * i: the call in entry 10 is at
   0x80075194, and the zero after it is the nop in its delay slot. */
static const uint32_t od_render_variant_model_words[OD_RENDER_VARIANT_MODEL_WORD_COUNT] = {
    0x8E040004u, 0x3C02800Bu, 0x8C42DB08u, 0x86070012u, 0x3C06800Cu, 0x8CC6426Cu,
    0x00021080u, 0x00501021u, 0x8C450008u, 0x24C640D0u, 0x0C00B1C0u, 0x00000000u};

static const OdRenderVariantSiteRow od_render_variant_sites[OD_RENDER_VARIANT_SITE_COUNT] = {
    {0x80076858u, 0xE8590000u, 2, 4, 0}, {0x8007685Cu, 0xE85A0004u, 2, 4, 0}, {0x80076860u, 0xE85B0008u, 2, 4, 0},
    {0x800769C8u, 0x0C0129EFu, 3, 0, 1}, {0x800769D4u, 0x8E430008u, 0, 4, 0}, {0x800769D8u, 0x8FA800D0u, 0, 4, 0},
    {0x800769E4u, 0x8C630100u, 0, 4, 0}, {0x800769E8u, 0x8E040020u, 0, 4, 0}, {0x800769ECu, 0x00621007u, 4, 0, 2},
    {0x800769F8u, 0x8CA20000u, 0, 4, 0}, {0x80076A08u, 0xAE040020u, 1, 4, 0}, {0x80076A0Cu, 0x8CA30000u, 0, 4, 0},
    {0x80076A10u, 0x8E420008u, 0, 4, 0}, {0x80076A24u, 0xACA30000u, 1, 4, 0},
};

/* Rows are grouped by routine and not sorted by address: 0x8007AC58 comes before 0x8007A7F4, so a
   binary search on pc would miss rows. */
static const OdRenderVariantContractRow od_render_variant_contracts[OD_RENDER_VARIANT_CONTRACT_COUNT] = {
    {0x80070340u, 0x27BDFFB0u, 0, 0x80070340u, 0x148u, 0, 15},
    {0x80070414u, 0x0C011225u, 0, 0x80070340u, 0x148u, 0, 16},
    {0x8007044Cu, 0x0C011225u, 0, 0x80070340u, 0x148u, 0, 17},
    {0x80070480u, 0x03E00008u, 0, 0x80070340u, 0x148u, 0, 18},
    {0x80070F4Cu, 0x001398C0u, 0, 0x80070F3Cu, 0x68u, 0, 19},
    {0x80070F80u, 0x0C008A9Cu, 0, 0x80070F3Cu, 0x68u, 3, 20},
    {0x80070FA0u, 0x0C00C83Au, 0, 0x80070F3Cu, 0x68u, 0, 21},
    {0x80074108u, 0x27BDFF08u, 0, 0x80074108u, 0x594u, 0, 22},
    {0x800741ECu, 0x0C011225u, 0, 0x80074108u, 0x594u, 0, 23},
    {0x80074694u, 0x03E00008u, 0, 0x80074108u, 0x594u, 0, 24},
    {0x800765DCu, 0xAFA00028u, 0x80076A28u, 0x800765DCu, 0x4u, 1, 0},
    {0x8007AB6Cu, 0x27BDFFB8u, 0, 0x8007AB6Cu, 0x4u, 2, 1},
    {0x8007AC58u, 0x27BDFFB8u, 0, 0x8007AC58u, 0x4u, 2, 2},
    {0x8007A7F4u, 0x27BDFF30u, 0, 0x8007A7F4u, 0x250u, 0, 11},
    {0x8007A9F4u, 0xACC30004u, 0, 0x8007A7F4u, 0x250u, 0, 12},
    {0x8007AA3Cu, 0x03E00008u, 0, 0x8007A7F4u, 0x250u, 0, 13},
    {0x8007AA44u, 0x27BDFFE0u, 0, 0x8007AA44u, 0x128u, 0, 11},
    {0x8007AB2Cu, 0xACC30004u, 0, 0x8007AA44u, 0x128u, 0, 12},
    {0x8007AB64u, 0x03E00008u, 0, 0x8007AA44u, 0x128u, 0, 13},
    {0x800771F8u, 0x27BDFFD0u, 0, 0x800771F8u, 0x70u, 0, 15},
    {0x8007722Cu, 0x0C011225u, 0, 0x800771F8u, 0x70u, 0, 16},
    {0x80077248u, 0x0C011225u, 0, 0x800771F8u, 0x70u, 0, 17},
    {0x80077260u, 0x03E00008u, 0, 0x800771F8u, 0x70u, 0, 18},
    {0x800A5600u, 0x00003021u, 0, 0x800A5600u, 0xA8u, 0, 3},
    {0x800A5694u, 0x28C20005u, 0, 0x800A5600u, 0xA8u, 0, 4},
    {0x800A6408u, 0x27BDFF78u, 0, 0x800A6408u, 0x234u, 0, 5},
    {0x800A6490u, 0xAFA2004Cu, 0x800A6608u, 0x800A6408u, 0x234u, 1, 6},
    {0x800A663Cu, 0x27BDFF98u, 0, 0x800A663Cu, 0x2E8u, 0, 7},
    {0x800A6884u, 0xAE430004u, 0, 0x800A663Cu, 0x2E8u, 0, 14},
    {0x800A68F0u, 0x8FBF0064u, 0, 0x800A663Cu, 0x2E8u, 0, 8},
    {0x800A8EACu, 0x27BDFF68u, 0, 0x800A8EACu, 0x208u, 0, 9},
    {0x800A9B54u, 0x27BDFF38u, 0, 0x800A9B54u, 0x3C4u, 2, 10},
    {0x800AB808u, 0x27BDFF80u, 0, 0x800AB808u, 0x290u, 0, 19},
    {0x800ABA0Cu, 0x0C011225u, 0, 0x800AB808u, 0x290u, 0, 20},
    {0x800ABA90u, 0x03E00008u, 0, 0x800AB808u, 0x290u, 0, 21},
};
