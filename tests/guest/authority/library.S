/* The fixture's library routines at the places the game has them. */
    .set noreorder

    .section .fixed.draw_environment, "ax"
    .globl authority_draw_environment
    .type authority_draw_environment, @function
/* (packet, environment): writes the drawing area's corners and offset as E3,
   E4 and E5 (those of the environment the fixture passes: (0, 0) 320 x 240
   at offset (0, 0)). */
authority_draw_environment:
    addiu $sp, $sp, -64           /* 0x27BDFFC0 */
    lui   $t0, 0xE300
    sw    $t0, 4($a0)
    lui   $t0, 0xE403
    ori   $t0, $t0, 0xBD3F        /* (319, 239) */
    sw    $t0, 8($a0)
    lui   $t0, 0xE500
    sw    $t0, 12($a0)
    jr    $ra
    addiu $sp, $sp, 64
    .size authority_draw_environment, . - authority_draw_environment

    .section .fixed.vsync, "ax"
    .globl authority_vsync
    .type authority_vsync, @function
/* (mode): keeps its argument where a test can read it. */
authority_vsync:
    lui   $t0, %hi(authority_vsync_arg)
    sw    $a0, %lo(authority_vsync_arg)($t0)
    jr    $ra
    move  $v0, $zero
    .size authority_vsync, . - authority_vsync

    .section .fixed.card_bu_init, "ax"
    .globl authority_card_bu_init
    .type authority_card_bu_init, @function
/* (): counts its runs where a test can read them. */
authority_card_bu_init:
    lui   $t0, %hi(authority_card_bu_init_runs)
    lw    $t1, %lo(authority_card_bu_init_runs)($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, %lo(authority_card_bu_init_runs)($t0)
    jr    $ra
    move  $v0, $zero
    .size authority_card_bu_init, . - authority_card_bu_init

    .section .fixed.card_store, "ax"
    .globl authority_card_store
    .type authority_card_store, @function
/* (a0, a1, length): keeps its length where a test can read it. */
authority_card_store:
    lui   $t0, %hi(authority_card_store_length)
    sw    $a2, %lo(authority_card_store_length)($t0)
    jr    $ra
    move  $v0, $zero
    .size authority_card_store, . - authority_card_store

    .data
    .globl authority_vsync_arg
authority_vsync_arg:
    .word 0
    .globl authority_card_bu_init_runs
authority_card_bu_init_runs:
    .word 0
    .globl authority_card_store_length
authority_card_store_length:
    .word 0
