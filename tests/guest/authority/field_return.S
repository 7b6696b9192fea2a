/* A variant of the static field image whose producer makes its VSync call
   from another return site: at 0x800781BC a JALR that links t0, with ra
   already holding 0x800781D4, where a routine of its own returns for the
   producer. Linked at 0x8006F000 and exactly 0x45000 bytes; everything else
   is zero. */
    .set noreorder
    .set noat
    .text

#define AT(address) .org (address) - 0x8006F000

    .globl field_return_base
    .type field_return_base, @function
field_return_base:
    jr    $ra
    nop
    .size field_return_base, . - field_return_base

AT(0x80075B44)
    .globl field_return_sprites
    .type field_return_sprites, @function
field_return_sprites:
    addiu $sp, $sp, -232    /* 0x27BDFF18 */
    sw    $ra, 228($sp)
    j     field_return_window
    lui   $t1, 0x8004
    .size field_return_sprites, . - field_return_sprites

AT(0x800781B0)
    .globl field_return_window
    .type field_return_window, @function
field_return_window:
    ori   $t1, $t1, 0xB54C  /* the VSync routine */
    lui   $ra, 0x8007
    ori   $ra, $ra, 0x81D4
    jalr  $t0, $t1          /* 0x800781BC */
    move  $a0, $zero
    lw    $ra, 228($sp)     /* 0x800781C4: never returned to */
    nop
    jr    $ra
    addiu $sp, $sp, 232
    .size field_return_window, . - field_return_window

    .globl field_return_elsewhere
    .type field_return_elsewhere, @function
field_return_elsewhere:
    lw    $ra, 228($sp)     /* 0x800781D4 */
    nop
    jr    $ra
    addiu $sp, $sp, 232
    .size field_return_elsewhere, . - field_return_elsewhere

AT(0x800B4000)
