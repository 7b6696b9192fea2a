# A function whose code the program rewrites at run time, and a loop whose
# body the program patches between runs.
        .set noreorder
        .text
        .globl patched_value
patched_value:
        jr      $ra
        li      $v0, 1          # rewritten to "li $v0, 42"

        .globl patched_loop
# v0 = a0 times the loop's step (the immediate of the addiu below).
patched_loop:
        move    $v0, $zero
1:      .globl patched_loop_step
patched_loop_step:
        addiu   $v0, $v0, 3     # rewritten to another step
        addiu   $a0, $a0, -1
        bgtz    $a0, 1b
        nop
        jr      $ra
        nop
