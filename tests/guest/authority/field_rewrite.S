/* A variant of the static field image whose producer rewrites its call
   window before the call: it stores 0x80080000 over the call's delay slot
   (0x800781C0) and then calls VSync at 0x800781BC as the image does.
   Linked at 0x8006F000 and exactly 0x45000 bytes; everything else is
   zero. */
    .set noreorder
    .set noat
    .text

#define AT(address) .org (address) - 0x8006F000
#define VSYNC 0x8004B54C

    .globl field_rewrite_base
    .type field_rewrite_base, @function
field_rewrite_base:
    jr    $ra
    nop
    .size field_rewrite_base, . - field_rewrite_base

AT(0x80075B44)
    .globl field_rewrite_sprites
    .type field_rewrite_sprites, @function
field_rewrite_sprites:
    addiu $sp, $sp, -232    /* 0x27BDFF18 */
    sw    $ra, 228($sp)
    j     field_rewrite_window
    lui   $t0, 0x8008
    .size field_rewrite_sprites, . - field_rewrite_sprites

AT(0x800781B4)
    .globl field_rewrite_window
    .type field_rewrite_window, @function
field_rewrite_window:
    sw    $t0, -0x7E40($t0) /* 0x800781C0, in the call window */
    move  $a0, $zero
    jal   VSYNC             /* 0x800781BC */
    nop
    lw    $ra, 228($sp)     /* 0x800781C4: the continuation */
    nop
    jr    $ra
    addiu $sp, $sp, 232
    .size field_rewrite_window, . - field_rewrite_window

AT(0x800B4000)
