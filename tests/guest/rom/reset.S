# Test ROM, ROM-resident code: the reset vector, the boot-time exception
# vector and the boot sequence. Boot sets the status register, brings up the
# memory registers, copies the kernel (with its vectors, call stubs and
# kernel words) to low RAM and the shell to 0x30000 with ordinary loads and
# stores, initialises the kernel and runs the shell. When the shell returns,
# the ROM jumps to address 0, which ends the run.
#include "rom.inc"

    .set noreorder
    .section .text.reset, "ax"
FUNC _reset
    lui   $t0, 0x0040             # BEV: exceptions go to the ROM vector during boot
    mtc0  $t0, C0_SR
    mtc0  $zero, C0_CAUSE
    j     boot
    nop
END _reset

    .section .text.bev, "ax"
# Exception vector at 0xBFC00180 (while SR.BEV is set): nothing may fault
# during boot, so an exception here is fatal.
FUNC bev_exception
    la    $a0, msg_boot_exception
    jal   rom_puts
    nop
    mfc0  $a0, C0_EPC
    jal   rom_puthex
    nop
    jr    $zero                   # ends the run
    nop
END bev_exception

    .text
FUNC boot
    la    $sp, boot_stack_top     # kernel memory: the program gets its own stack
    li    $s0, IO_BASE
    li    $t0, 0xB88              # 2 MiB of RAM
    sw    $t0, RAM_SIZE($s0)
    sw    $zero, I_MASK($s0)
    sw    $zero, I_STAT($s0)

    la    $a0, __kernel_start     # kernel image: ROM -> 0x80000080
    la    $a1, __kernel_load
    la    $a2, __kernel_end
    jal   rom_copy
    nop
    la    $a0, __kernel_bss_start
    la    $a1, __kernel_bss_end
    jal   rom_zero
    nop
    la    $a0, __shell_start      # shell: ROM -> 0x80030000
    la    $a1, __shell_load
    la    $a2, __shell_end
    jal   rom_copy
    nop

    mtc0  $zero, C0_SR            # exceptions through the kernel from now on
    la    $t0, kernel_init
    jalr  $t0
    nop
    la    $t0, shell_main
    jalr  $t0
    nop
    jr    $zero
    nop
END boot

# rom_copy(dst, src, dst_end): word copy.
FUNC rom_copy
1:  sltu  $t0, $a0, $a2
    beqz  $t0, 2f
    nop
    lw    $t1, 0($a1)
    addiu $a1, $a1, 4
    sw    $t1, 0($a0)
    b     1b
    addiu $a0, $a0, 4
2:  jr    $ra
    nop
END rom_copy

# rom_zero(dst, dst_end)
FUNC rom_zero
1:  sltu  $t0, $a0, $a1
    beqz  $t0, 2f
    nop
    sw    $zero, 0($a0)
    b     1b
    addiu $a0, $a0, 4
2:  jr    $ra
    nop
END rom_zero

# rom_puts(s), rom_puthex(v): console output that needs no kernel.
FUNC rom_puts
    li    $t1, IO_BASE
1:  lbu   $t0, 0($a0)
    nop
    beqz  $t0, 2f
    addiu $a0, $a0, 1
    b     1b
    sb    $t0, TTY_TX($t1)
2:  jr    $ra
    nop
END rom_puts

FUNC rom_puthex
    li    $t1, IO_BASE
    li    $t2, 28
1:  srlv  $t0, $a0, $t2
    andi  $t0, $t0, 15
    sltiu $t3, $t0, 10
    bnez  $t3, 2f
    addiu $t0, $t0, '0'
    addiu $t0, $t0, 'A' - '0' - 10
2:  sb    $t0, TTY_TX($t1)
    bnez  $t2, 1b
    addiu $t2, $t2, -4
    li    $t0, '\n'
    jr    $ra
    sb    $t0, TTY_TX($t1)
END rom_puthex

    .section .rodata
msg_boot_exception: .asciz "rom: exception during boot at "
