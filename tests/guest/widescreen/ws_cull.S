# The cull routine of a game in the shape the widescreen hooks stand for:
# one object, one of six tests chosen by its kind. The sites the widescreen
# layer replaces carry local ws_site_* labels; the build turns them into a
# header of addresses and instruction words for the host test, and lists
# them to the translator.
    .set noreorder
    .text

# cull_object(a0 = object): v0 = 1 to keep it, 0 to cull it. The object is
# {int16 x, u8 kind, u8 type, int16 z, int16 y}.
    .globl cull_object
    .type cull_object, @function
cull_object:
    lh    $t0, 0($a0)
    lbu   $t8, 2($a0)
    la    $t9, cull_kinds
    sll   $t8, $t8, 2
    addu  $t9, $t9, $t8
    lw    $t9, 0($t9)
    nop
    jr    $t9
    nop

# Kind 0: a screen-space bias, then a world-range compare: -39 <= x < 360.
.Lrange:
ws_site_bias:
    addiu $t1, $t0, 39
ws_site_range:
    sltiu $v0, $t1, 399
    jr    $ra
    nop

# Kind 1: an unsigned compare with the screen width and one with the height:
# 0 <= x < 321 and y < 241.
.Lscreen:
    sltiu $v0, $t0, 321
    lh    $t3, 6($a0)
    nop
    sltiu $t1, $t3, 241
    jr    $ra
    and   $v0, $v0, $t1

# Kind 2: the left edge by the sign of x, the right edge in the delay slot:
# 0 <= x < 320.
.Ledge:
ws_site_edge_left:
    bltz  $t0, .Lcull
ws_site_edge_right:
    slti  $t1, $t0, 320
    beqz  $t1, .Lcull
    nop
    jr    $ra
    addiu $v0, $zero, 1
.Lcull:
    jr    $ra
    move  $v0, $zero

# Kind 3: the bearing 4|x - 160| from the view's centre against a half
# field-of-view angle of 512 (45 degrees).
.Langle:
    addiu $t0, $t0, -160
    sra   $t1, $t0, 31
    xor   $t0, $t0, $t1
    subu  $t0, $t0, $t1
    sll   $t0, $t0, 2
ws_site_angle:
    addiu $t3, $zero, 512
    jr    $ra
    slt   $v0, $t0, $t3

# Kind 4: kept left of x = 200.
.Lkeep:
    addiu $t2, $zero, 200
ws_site_keep:
    slt   $v0, $t0, $t2
    jr    $ra
    nop

# Kind 5: inside the view cone 2|x - 160| <= z around the forward axis; the
# site's SLT says "outside".
.Lcone:
    addiu $t4, $t0, -160
    lh    $t5, 4($a0)
    sra   $t1, $t4, 31
    xor   $t7, $t4, $t1
    subu  $t7, $t7, $t1
    sll   $t7, $t7, 1
ws_site_cone:
    slt   $t3, $t5, $t7
    jr    $ra
    xori  $v0, $t3, 1

    .data
    .align 2
cull_kinds:
    .word .Lrange, .Lscreen, .Ledge, .Langle, .Lkeep, .Lcone
