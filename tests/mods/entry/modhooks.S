# Guest code for the native mods' hooks, at fixed addresses (the linker
# script puts this section at 0x80010500):
# - mod_six(a..f) = a + 2b + 4c + 8d + 16e + 32f, with v1 = e: the fifth and
#   sixth arguments come from sp+16 and sp+20;
# - mod_loop(n) adds v1 = 1 to v0 n times: its loop starts with a block
#   (the ADDIU at mod_loop_block) that follows an ADDIU;
# - mod_jal() calls mod_leaf (v0 = 10) and adds v1 = 1 that the JAL's delay
#   slot sets: a block there starts in a delay slot;
# - mod_victim, which main overwrites and never calls;
# - mod_ten, ten instructions (v0 = a0 + 8), for the guest call bench;
# - mod_elsewhere(ra), which leaves through mod_resume (v0 = 77) to the
#   return address it is given instead of its own.
    .set noreorder
    .section .text.modhooks, "ax"

    .globl mod_six
    .type mod_six, @function
mod_six:                       # 0x80010500
    lw    $t0, 16($sp)
    lw    $t1, 20($sp)
    sll   $a1, $a1, 1
    sll   $a2, $a2, 2
    sll   $a3, $a3, 3
    sll   $t2, $t0, 4
    sll   $t1, $t1, 5
    addu  $v0, $a0, $a1
    addu  $v0, $v0, $a2
    addu  $v0, $v0, $a3
    addu  $v0, $v0, $t2
    addu  $v0, $v0, $t1
    jr    $ra
    move  $v1, $t0
    .size mod_six, . - mod_six

    .org 0x40
    .globl mod_loop
    .type mod_loop, @function
mod_loop:                      # 0x80010540
    move  $v0, $zero
    addiu $t0, $a0, 0
    .globl mod_loop_block
mod_loop_block:                # 0x80010548
1:  addiu $v1, $zero, 1
    addu  $v0, $v0, $v1
    addiu $t0, $t0, -1
    bnez  $t0, 1b
    nop
    jr    $ra
    nop
    .size mod_loop, . - mod_loop

    .org 0x80
    .globl mod_leaf
    .type mod_leaf, @function
mod_leaf:                      # 0x80010580
    jr    $ra
    addiu $v0, $zero, 10
    .size mod_leaf, . - mod_leaf

    .org 0xC0
    .globl mod_jal
    .type mod_jal, @function
mod_jal:                       # 0x800105C0
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   mod_leaf
    .globl mod_jal_slot
mod_jal_slot:                  # 0x800105CC
    addiu $v1, $zero, 1
    addu  $v0, $v0, $v1
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
    .size mod_jal, . - mod_jal

    .org 0x100
    .globl mod_victim
    .type mod_victim, @function
mod_victim:                    # 0x80010600
    addiu $v0, $zero, 99
    jr    $ra
    nop
    .size mod_victim, . - mod_victim

    .org 0x140
    .globl mod_ten
    .type mod_ten, @function
mod_ten:                       # 0x80010640
    addiu $v0, $a0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    addiu $v0, $v0, 1
    jr    $ra
    nop
    .size mod_ten, . - mod_ten

    .org 0x180
    .globl mod_elsewhere
    .type mod_elsewhere, @function
mod_elsewhere:                 # 0x80010680
    move  $ra, $a0
    lui   $t0, %hi(mod_resume)
    addiu $t0, $t0, %lo(mod_resume)
    jr    $t0
    nop
    .size mod_elsewhere, . - mod_elsewhere

    .org 0x1C0
    .globl mod_resume
    .type mod_resume, @function
mod_resume:                    # 0x800106C0
    jr    $ra
    addiu $v0, $zero, 77
    .size mod_resume, . - mod_resume
