/* The static field image of the render authority's fixture: linked at
   0x8006F000 and exactly 0x45000 bytes. It holds the field character sprite
   producer at 0x80075B44, whose VSync call sits at 0x800781BC (a NOP in its
   delay slot) and continues at 0x800781C4, and the field pacing routine
   whose VSync call sits at 0x800756CC. Everything else is zero. */
    .set noreorder
    .set noat
    .text

#define AT(address) .org (address) - 0x8006F000
#define VSYNC 0x8004B54C

    .globl field_image_base
    .type field_image_base, @function
field_image_base:
    jr    $ra
    nop
    .size field_image_base, . - field_image_base

/* The field pacing routine: one VSync wait per frame. */
AT(0x800756C4)
    .globl field_pacing
    .type field_pacing, @function
field_pacing:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jal   VSYNC             /* 0x800756CC */
    nop
    lw    $ra, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
    .size field_pacing, . - field_pacing

/* The producer: its frame, then the call window. */
AT(0x80075B44)
    .globl field_character_sprites
    .type field_character_sprites, @function
field_character_sprites:
    addiu $sp, $sp, -232    /* 0x27BDFF18 */
    sw    $ra, 228($sp)
    j     field_vsync_window
    nop
    .size field_character_sprites, . - field_character_sprites

AT(0x800781B4)
    .globl field_vsync_window
    .type field_vsync_window, @function
field_vsync_window:
    move  $a0, $zero
    nop
    jal   VSYNC             /* 0x800781BC */
    nop
    lw    $ra, 228($sp)     /* 0x800781C4: the continuation */
    nop
    jr    $ra
    addiu $sp, $sp, 232
    .size field_vsync_window, . - field_vsync_window

AT(0x800B4000)
