# Start-up code of the guest test programs: a stack of their own, BSS zeroed,
# main() called, and its result handed back to whoever started the program
# (the kernel's exec returns to its caller).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, __bss_start
    la    $t1, _end
1:  sltu  $t2, $t0, $t1
    beqz  $t2, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jal   main
    nop
    lw    $ra, 16($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
