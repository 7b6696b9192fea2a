# The demo's screen-edge cull (edge.h), written out so that its two compares
# are fixed instructions at labelled addresses: demo_ws_left, a lower bound,
# and demo_ws_right, in the branch's delay slot. The demo's game.toml lists
# them as the widescreen layer's slti-lower and slti sites, which widen each
# bound by the cull margin.
    .set noreorder
    .text

# edge_visible(a0 = x): v0 = 1 when -7 <= x < 328, else 0.
    .globl edge_visible
    .type edge_visible, @function
edge_visible:
demo_ws_left:
    slti  $t0, $a0, -7
    bnez  $t0, 1f
demo_ws_right:
    slti  $v0, $a0, 328
    jr    $ra
    nop
1:  jr    $ra
    move  $v0, $zero
    .size edge_visible, . - edge_visible
