# Branches, jumps and their delay slots. Each routine returns in v0 a value
# that tells which way it went; the C side compares them.
    .set noreorder
    .text

# branch_case(a0, a1, kind): v0 = 1 + 10 * taken for the branch kind (0 beq,
# 1 bne, 2 blez, 3 bgtz, 4 bltz, 5 bgez): the delay slot always adds 1. The
# kind selects its code through a table of addresses, as a switch does.
    .globl branch_case
    .type branch_case, @function
branch_case:
    move  $v0, $zero
    sll   $t0, $a2, 2
    la    $t1, branch_kinds
    addu  $t1, $t1, $t0
    lw    $t1, 0($t1)
    nop
    jr    $t1
    nop
.Lbeq:
10: beq   $a0, $a1, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
.Lbne:
11: bne   $a0, $a1, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
.Lblez:
12: blez  $a0, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
.Lbgtz:
13: bgtz  $a0, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
.Lbltz:
14: bltz  $a0, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
.Lbgez:
15: bgez  $a0, 20f
    addiu $v0, $v0, 1
    jr    $ra
    nop
20: jr    $ra
    addiu $v0, $v0, 10
    .size branch_case, . - branch_case

    .section .rodata
    .align 2
branch_kinds: .word .Lbeq, .Lbne, .Lblez, .Lbgtz, .Lbltz, .Lbgez
    .text

# The condition is read before the delay slot changes its register:
# returns 1 (taken).
    .globl branch_condition_before_slot
    .type branch_condition_before_slot, @function
branch_condition_before_slot:
    li    $t0, 5
    beq   $t0, $a0, 1f            # a0 = 5
    li    $t0, 6
    jr    $ra
    move  $v0, $zero
1:  jr    $ra
    li    $v0, 1
    .size branch_condition_before_slot, . - branch_condition_before_slot

# JR takes its target before the delay slot overwrites the register.
    .globl jr_target_before_slot
    .type jr_target_before_slot, @function
jr_target_before_slot:
    move  $t0, $ra
    li    $v0, 7
    jr    $t0
    move  $t0, $zero
    .size jr_target_before_slot, . - jr_target_before_slot

# Links: v0 = the return address JAL left, v1 = the one JALR left in t9;
# the C side compares them with the addresses of the labels.
    .globl link_values
    .type link_values, @function
link_values:
    move  $t8, $ra
    jal   1f
    nop
    .globl link_after_jal
link_after_jal:
    la    $t0, 2f
    jalr  $t9, $t0
    nop
    .globl link_after_jalr
link_after_jalr:
    move  $ra, $t8
    jr    $ra
    nop
1:  jr    $ra
    move  $v0, $ra
2:  jr    $t9
    move  $v1, $t9
    .size link_values, . - link_values

# BLTZAL and BGEZAL write r31 whether they branch or not: v0 = r31 after a
# not-taken BLTZAL, v1 = 1 when the taken BGEZAL arrived.
    .globl link_not_taken
    .type link_not_taken, @function
link_not_taken:
    move  $t8, $ra
    move  $v1, $zero
    li    $t0, 1
    bltzal $t0, 1f                # not taken
    nop
    .globl link_after_bltzal
link_after_bltzal:
    move  $v0, $ra
    bgezal $t0, 2f                # taken
    nop
    move  $ra, $t8
    jr    $ra
    nop
1:  jr    $t8                     # never reached
    li    $v0, -1
2:  jr    $ra
    li    $v1, 1
    .size link_not_taken, . - link_not_taken

# A loop counting down in a register; v0 = the iterations.
    .globl count_loop
    .type count_loop, @function
count_loop:
    move  $v0, $zero
1:  addiu $a0, $a0, -1
    bnez  $a0, 1b
    addiu $v0, $v0, 1
    jr    $ra
    nop
    .size count_loop, . - count_loop

# Countdown loops and near misses (the translator makes only the first, the
# bare countdown, through its countdown exit): v0 = what is left in a0 after
# the bare countdown of a0 (0) + 0x100 * what is left of a1 after counting
# it down by two to zero + 0x10000 * t0 after counting it down to t1 = 3.
    .globl countdown_shapes
    .type countdown_shapes, @function
countdown_shapes:
    move  $v0, $zero
    .globl countdown_head
countdown_head:
    addiu $a0, $a0, -1
    bnez  $a0, countdown_head
    nop
1:  addiu $a1, $a1, -2           # not by one
    bnez  $a1, 1b
    nop
    li    $t0, 9
    li    $t1, 3
2:  addiu $t0, $t0, -1           # not against zero
    bne   $t0, $t1, 2b
    nop
    sll   $v0, $a1, 8
    or    $v0, $v0, $a0
    sll   $t0, $t0, 16
    jr    $ra
    or    $v0, $v0, $t0
    .size countdown_shapes, . - countdown_shapes

# Entering a delay slot directly: the jump at 1 lands on the delay slot of
# the branch above it, which then runs as an ordinary instruction and falls
# through. v0 = 2 (the slot ran once, after the jump).
    .globl into_delay_slot
    .type into_delay_slot, @function
into_delay_slot:
    move  $v0, $zero
    b     1f
    nop
2:  bnez  $zero, 3f               # never taken
    .globl the_delay_slot
the_delay_slot:
    addiu $v0, $v0, 2
    jr    $ra
    nop
3:  jr    $ra
    li    $v0, -1
1:  j     the_delay_slot
    nop
    .size into_delay_slot, . - into_delay_slot

# A load in a delay slot: v0 = the word at a0, loaded on the taken path.
    .globl load_in_slot
    .type load_in_slot, @function
load_in_slot:
    b     1f
    lw    $v0, 0($a0)
    li    $v0, -1
1:  jr    $ra
    nop
    .size load_in_slot, . - load_in_slot

# Poll loops and near misses (the translator makes only the first, the pure
# poll loop, through its poll exit): each spins a0 passes over I_STAT bit 10,
# which never comes (the pure one with a short countdown in the pass), so
# that each ends by its spin bound. The one with a store counts its passes
# into poll_passes; the last polls a word of RAM.
# v0 = what is left of the three spin registers (0) + 0x10000 * the passes
# stored + the RAM word's bit 10 (0) seen.
    .globl poll_shapes
    .type poll_shapes, @function
poll_shapes:
    lui   $t9, 0x1f80
    la    $t7, poll_passes
    move  $t2, $a0
    .globl poll_head
poll_head:
    lw    $t3, 0x1070($t9)
    nop
    andi  $t4, $t3, 0x400
    bnez  $t4, 1f
    li    $t5, 8
    .globl poll_inner
poll_inner:
    addiu $t5, $t5, -1
    bnez  $t5, poll_inner
    nop
    addiu $t2, $t2, -1
    bnez  $t2, poll_head
    nop
1:  move  $t6, $a0
3:  lw    $t3, 0x1070($t9)
    nop
    andi  $t4, $t3, 0x400
    bnez  $t4, 4f
    nop
    sw    $t6, 0($t7)            # stores
    addiu $t6, $t6, -1
    bnez  $t6, 3b
    nop
4:  move  $t8, $a0
5:  lw    $t3, 0($t7)            # not a poll register
    nop
    andi  $t4, $t3, 0x400
    bnez  $t4, 6f
    nop
    addiu $t8, $t8, -1
    bnez  $t8, 5b
    nop
6:  lw    $t3, 0($t7)
    or    $v0, $t2, $t6
    or    $v0, $v0, $t8
    sll   $t3, $t3, 16
    or    $v0, $v0, $t3
    jr    $ra
    or    $v0, $v0, $t4
    .size poll_shapes, . - poll_shapes

# A pure poll loop whose spins run out before any event: a0 passes over
# I_STAT bit 0, far fewer than a frame holds, so that the loop ends by its
# spin bound (a skip that went past it would leave the spin register wrapped
# and spin on to the VBlank). No global label inside: a function of one
# entry counts its own nesting, so its generated code runs on the fast road,
# where the back edge makes passes at once (poll_shapes, a body of several
# entries, runs on the slow road when it is entered from the dispatcher).
# v0 = what is left of the spin register (0) + 0x10000 * the VBlank bit seen.
    .globl poll_spin_out
    .type poll_spin_out, @function
poll_spin_out:
    lui   $t9, 0x1f80
    move  $t2, $a0
1:  lw    $t3, 0x1070($t9)
    nop
    andi  $t4, $t3, 1
    bnez  $t4, 2f
    nop
    addiu $t2, $t2, -1
    bnez  $t2, 1b
    nop
2:  sll   $t4, $t4, 16
    jr    $ra
    or    $v0, $t2, $t4
    .size poll_spin_out, . - poll_spin_out

    .section .bss
    .align 2
poll_passes:
    .space 4
