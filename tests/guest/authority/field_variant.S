/* The relocated field build of the render authority's fixture: linked at
   0x8006F000 and exactly 0x45004 bytes. It holds the arm block at
   0x8007540C (the JAL to the variant producer at 0x80075414, delay word
   0x248400CC), the variant producer at 0x800764B4, the VSync block at
   0x8007568C (the JAL to 0x8004B54C at 0x80075694, delay word 0x34040001),
   the model dispatch words at 0x8007516C, the source-site words, every
   cutover contract's word inside its routine, and the three local producer
   routines with their write and commit words at the contract PCs: two fill
   a packet at a2 field by field, the zoom's initializer writes its quad
   packets through s2. Everything else is zero. */
    .set noreorder
    .set noat
    .text

#define AT(address) .org (address) - 0x8006F000
#define WORD(address, value) AT(address); .word value

    .globl field_variant_base
    .type field_variant_base, @function
field_variant_base:
    jr    $ra
    nop
    .size field_variant_base, . - field_variant_base

/* Two-call routine at 0x80070340 (0x148 bytes). */
WORD(0x80070340, 0x27BDFFB0)
WORD(0x80070414, 0x0C011225)
WORD(0x8007044C, 0x0C011225)
WORD(0x80070480, 0x03E00008)
/* One-call routine at 0x80070F3C (0x68 bytes). */
WORD(0x80070F4C, 0x001398C0)
WORD(0x80070F80, 0x0C008A9C)
WORD(0x80070FA0, 0x0C00C83A)
/* One-call routine at 0x80074108 (0x594 bytes). */
WORD(0x80074108, 0x27BDFF08)
WORD(0x800741EC, 0x0C011225)
WORD(0x80074694, 0x03E00008)

/* The model dispatch words. */
AT(0x8007516C)
    .word 0x8E040004, 0x3C02800B, 0x8C42DB08, 0x86070012, 0x3C06800C, 0x8CC6426C
    .word 0x00021080, 0x00501021, 0x8C450008, 0x24C640D0, 0x0C00B1C0, 0x00000000

/* The arm block: the call of the variant producer. */
AT(0x8007540C)
    .globl field_variant_arm
    .type field_variant_arm, @function
field_variant_arm:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jal   field_variant_producer  /* 0x80075414 */
    addiu $a0, $a0, 204           /* 0x248400CC */
    lw    $ra, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
    .size field_variant_arm, . - field_variant_arm

/* The VSync block, which the producer jumps to. */
AT(0x8007568C)
    .globl field_variant_vsync
    .type field_variant_vsync, @function
field_variant_vsync:
    nop
    nop
    jal   0x8004B54C              /* 0x80075694 */
    ori   $a0, $zero, 1           /* 0x34040001 */
    lw    $ra, 228($sp)           /* 0x8007569C: the VSync return */
    nop
    jr    $ra
    addiu $sp, $sp, 232
    .size field_variant_vsync, . - field_variant_vsync

AT(0x800764B4)
    .globl field_variant_producer
    .type field_variant_producer, @function
field_variant_producer:
    addiu $sp, $sp, -232
    sw    $ra, 228($sp)
    j     field_variant_vsync
    nop
    .size field_variant_producer, . - field_variant_producer

WORD(0x800765DC, 0xAFA00028)
/* The source sites. */
WORD(0x80076858, 0xE8590000)
WORD(0x8007685C, 0xE85A0004)
WORD(0x80076860, 0xE85B0008)
WORD(0x800769C8, 0x0C0129EF)
WORD(0x800769D4, 0x8E430008)
WORD(0x800769D8, 0x8FA800D0)
WORD(0x800769E4, 0x8C630100)
WORD(0x800769E8, 0x8E040020)
WORD(0x800769EC, 0x00621007)
WORD(0x800769F8, 0x8CA20000)
WORD(0x80076A08, 0xAE040020)
WORD(0x80076A0C, 0x8CA30000)
WORD(0x80076A10, 0x8E420008)
WORD(0x80076A24, 0xACA30000)
/* Two-call routine at 0x800771F8 (0x70 bytes). */
WORD(0x800771F8, 0x27BDFFD0)
WORD(0x8007722C, 0x0C011225)
WORD(0x80077248, 0x0C011225)
WORD(0x80077260, 0x03E00008)

/* Local producer kind 1 at 0x8007A7F4 (0x250 bytes): fills a packet at a2
   (tag, then colour and corner words), its write at 0x8007A9F4 and its
   commit at 0x8007AA3C. */
AT(0x8007A7F4)
    .globl local_producer_a
    .type local_producer_a, @function
local_producer_a:
    addiu $sp, $sp, -208          /* 0x27BDFF30 */
    sw    $ra, 200($sp)
    lui   $v1, 0x0900
    sw    $v1, 0($a2)
    lui   $v1, 0x2C80
    ori   $v1, $v1, 0x8080
AT(0x8007A9F4)
    sw    $v1, 4($a2)             /* 0xACC30004: the write */
    sw    $a0, 8($a2)
    sw    $a1, 12($a2)
    sw    $a3, 16($a2)
    lw    $ra, 200($sp)
    addiu $sp, $sp, 208
AT(0x8007AA3C)
    jr    $ra                     /* 0x03E00008: the commit */
    nop
    .size local_producer_a, . - local_producer_a

/* Local producer kind 2 at 0x8007AA44 (0x128 bytes). */
    .globl local_producer_b
    .type local_producer_b, @function
local_producer_b:
    addiu $sp, $sp, -32           /* 0x27BDFFE0 */
    lui   $v1, 0x0400
    sw    $v1, 0($a2)
    lui   $v1, 0x2880
    ori   $v1, $v1, 0x4040
AT(0x8007AB2C)
    sw    $v1, 4($a2)             /* 0xACC30004: the write */
    sw    $a0, 8($a2)
    sw    $a1, 12($a2)
    addiu $sp, $sp, 32
AT(0x8007AB64)
    jr    $ra                     /* 0x03E00008: the commit */
    nop
    .size local_producer_b, . - local_producer_b

WORD(0x8007AB6C, 0x27BDFFB8)
WORD(0x8007AC58, 0x27BDFFB8)
/* Routine at 0x800A5600 (0xA8 bytes). */
WORD(0x800A5600, 0x00003021)
WORD(0x800A5694, 0x28C20005)
/* Routine at 0x800A6408 (0x234 bytes). */
WORD(0x800A6408, 0x27BDFF78)
WORD(0x800A6490, 0xAFA2004C)

/* Local producer kind 3 at 0x800A663C (0x2E8 bytes), the zoom's initializer:
   a0 = a1 (0 or 1) select the semi-transparency; ten writes through s2 at
   its write point, two to each quad packet of the second set (16 bytes
   apart, the next pair 80 bytes on), then the commit. */
AT(0x800A663C)
    .globl local_producer_zoom
    .type local_producer_zoom, @function
local_producer_zoom:
    addiu $sp, $sp, -104          /* 0x27BDFF98 */
    sw    $ra, 100($sp)
    sw    $s2, 96($sp)
    lui   $s2, 0x800B
    addiu $s2, $s2, 0x129C
    li    $t0, 10
    li    $t2, 16                 /* the strides, swapped after each write */
    li    $t3, 64
    lui   $v1, 0x0C00
AT(0x800A6884)
1:  sw    $v1, 4($s2)             /* 0xAE430004: the write */
    addiu $v1, $v1, 1
    addu  $s2, $s2, $t2
    move  $t4, $t2
    move  $t2, $t3
    addiu $t0, $t0, -1
    bgtz  $t0, 1b
    move  $t3, $t4
    nop
AT(0x800A68F0)
    lw    $ra, 100($sp)           /* 0x8FBF0064: the commit */
    lw    $s2, 96($sp)
    jr    $ra
    addiu $sp, $sp, 104
    .size local_producer_zoom, . - local_producer_zoom

WORD(0x800A8EAC, 0x27BDFF68)
WORD(0x800A9B54, 0x27BDFF38)
/* One-call routine at 0x800AB808 (0x290 bytes). */
WORD(0x800AB808, 0x27BDFF80)
WORD(0x800ABA0C, 0x0C011225)
WORD(0x800ABA90, 0x03E00008)

AT(0x800B4004)
