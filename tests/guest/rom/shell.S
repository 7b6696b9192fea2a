# Test ROM shell: runs at 0x80030000, copied there from the ROM at boot. It
# starts the PS-X EXE that the host placed in RAM at 0x80180000 (header, then
# the text from offset 0x800): copies the text to its load address, runs it
# through the kernel's Exec and reports what it returned. With no program in
# place it boots the disc in the CD-ROM drive (cd_boot, in the ROM, which
# does not come back when a disc is there); with neither it says so and
# returns.
#include "rom.inc"

    .set noreorder
    .section .shell.text, "ax"
FUNC shell_main
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 24($sp)
    sw    $s1, 20($sp)
    la    $a0, msg_banner
    KCALL 0xA0, 0x3E
    nop
    li    $s0, SIDELOAD
    lw    $t0, 0($s0)
    lw    $t1, 4($s0)
    li    $t2, 0x582D5350         # "PS-X"
    li    $t3, 0x45584520         # " EXE"
    bne   $t0, $t2, 3f
    nop
    bne   $t1, $t3, 3f
    nop
    sw    $zero, 0($s0)           # start it once
    lw    $a0, 0x18($s0)          # text: to its load address
    lw    $t0, 0x1C($s0)
    addiu $a1, $s0, 0x800
    addu  $a2, $a0, $t0
1:  sltu  $t0, $a0, $a2
    beqz  $t0, 2f
    nop
    lw    $t1, 0($a1)
    addiu $a1, $a1, 4
    sw    $t1, 0($a0)
    b     1b
    addiu $a0, $a0, 4
2:  KCALL 0xA0, 0x44              # FlushCache
    nop
    addiu $a0, $s0, 0x10
    move  $a1, $zero
    move  $a2, $zero
    KCALL 0xA0, 0x43              # Exec
    nop
    move  $s1, $v0
    la    $a0, msg_exit
    KCALL 0xA0, 0x3E
    nop
    la    $t0, rom_puthex
    jalr  $t0
    move  $a0, $s1
    b     4f
    nop
3:  la    $t0, cd_boot
    jalr  $t0
    nop
    la    $a0, msg_none
    KCALL 0xA0, 0x3E
    nop
4:  lw    $s1, 20($sp)
    lw    $s0, 24($sp)
    lw    $ra, 28($sp)
    jr    $ra
    addiu $sp, $sp, 32
END shell_main

    .section .shell.rodata, "a"
msg_banner: .asciz "shell: test rom\n"
msg_exit:   .asciz "shell: exit "
msg_none:   .asciz "shell: no program\n"
