# One widescreen site of every kind, each alone in a case of wk_site
# (a0 = case, a1 = x or the address of a word holding it, a2 = a second
# operand; v0 = the result). Each site carries a local wk_* label, by which
# the program's game.toml lists it: the interpreter takes the sites from
# the tables start-up fills from that file, the translation from the list
# the same file gives.
    .set noreorder
    .text

    .globl wk_site
    .type wk_site, @function
wk_site:
    la    $t9, .Lcase_table
    sll   $t8, $a0, 2
    addu  $t9, $t9, $t8
    lw    $t9, 0($t9)
    sltiu $t0, $a1, 241         # a height compare: the BLTZ and BGEZ cases below look like a screen cull
    jr    $t9
    nop

.Lbias:
wk_bias:
    addiu $v0, $a1, 10
    jr    $ra
    nop
.Lrange:
wk_range:
    sltiu $v0, $a1, 399
    jr    $ra
    nop
.Lslti:
wk_slti:
    slti  $v0, $a1, 300
    jr    $ra
    nop
.Lslti_lower:
wk_slti_lower:
    slti  $v0, $a1, 0
    jr    $ra
    nop
# The edge tests, followed by a width compare into a register nobody reads,
# as the automatic detection of the interpreter looks for them.
.Lbltz:
wk_bltz:
    bltz  $a1, 1f
    slti  $t0, $a1, 320
    jr    $ra
    move  $v0, $zero
1:  jr    $ra
    addiu $v0, $zero, 1
.Lbgez:
wk_bgez:
    bgez  $a1, 1f
    slti  $t0, $a1, 320
    jr    $ra
    move  $v0, $zero
1:  jr    $ra
    addiu $v0, $zero, 1
.Lnegsub:
wk_negsub:
    subu  $v0, $zero, $a1
    jr    $ra
    nop
.Lvxrange:
wk_vxrange:
    sltiu $v0, $a1, 321
    jr    $ra
    nop
.Ldepth_slti:
wk_depth_slti:
    slti  $v0, $a1, 1000
    jr    $ra
    nop
.Ldepth_sltiu:
wk_depth_sltiu:
    sltiu $v0, $a1, 999
    jr    $ra
    nop
.Lplane_nx:
wk_plane_nx:
    lw    $v0, 0($a1)
    jr    $ra
    nop
.Lxclip_load:
wk_xclip_load:
    lw    $v0, 0($a1)
    jr    $ra
    nop
.Lscreen_bias:
wk_screen_bias:
    addiu $v0, $a1, 39
    jr    $ra
    nop
.Lworld_range:
wk_world_range:
    sltiu $v0, $a1, 399
    jr    $ra
    nop
.Lleft_edge:
wk_left_edge:
    sub   $v0, $zero, $a1
    jr    $ra
    nop
.Lmasked_screen_x:
wk_masked_screen_x:
    sltiu $v0, $a1, 320
    jr    $ra
    nop
.Lfrustum_plane_x:
wk_frustum_plane_x:
    lw    $v0, 0($a1)
    jr    $ra
    nop
.Lsigned_screen_x:
wk_signed_screen_x:
    slti  $v0, $a1, 320
    jr    $ra
    nop
.Ldepth_bound_slti:
wk_depth_bound_slti:
    slti  $v0, $a1, 1000
    jr    $ra
    nop
.Ldepth_bound_sltiu:
wk_depth_bound_sltiu:
    sltiu $v0, $a1, 1000
    jr    $ra
    nop
.Lxclip_bound:
wk_xclip_bound:
    lw    $v0, 0($a1)
    jr    $ra
    nop
.Lkeep_0:
wk_keep_0:
    slt   $v0, $a1, $a2
    jr    $ra
    nop
.Lkeep_1:
wk_keep_1:
    sltiu $v0, $a1, 10
    jr    $ra
    nop
.Langle:
wk_angle:
    addiu $v0, $zero, 512
    jr    $ra
    nop
.Lbound_addiu:
wk_bound_addiu:
    addiu $v0, $zero, -160
    jr    $ra
    nop
.Lbound_ori:
wk_bound_ori:
    ori   $v0, $zero, 160
    jr    $ra
    nop
.Lbound_lui:
wk_bound_lui:
    lui   $v0, 320
    jr    $ra
    nop
.Lbackdrop_addiu:
wk_backdrop_addiu:
    addiu $v0, $a1, 64
    jr    $ra
    nop
.Lbackdrop_sh:
wk_backdrop_sh:
    sh    $a2, 0($a1)
    jr    $ra
    lh    $v0, 0($a1)

    .data
    .align 2
.Lcase_table:
    .word .Lbias, .Lrange, .Lslti, .Lslti_lower, .Lbltz, .Lbgez, .Lnegsub, .Lvxrange, .Ldepth_slti
    .word .Ldepth_sltiu, .Lplane_nx, .Lxclip_load, .Lscreen_bias, .Lworld_range, .Lleft_edge, .Lmasked_screen_x
    .word .Lfrustum_plane_x, .Lsigned_screen_x, .Ldepth_bound_slti, .Ldepth_bound_sltiu, .Lxclip_bound, .Lkeep_0
    .word .Lkeep_1, .Langle, .Lbound_addiu, .Lbound_ori, .Lbound_lui, .Lbackdrop_addiu, .Lbackdrop_sh
