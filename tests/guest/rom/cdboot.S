# Test ROM, boot from the CD-ROM drive, run from the ROM (a program loaded at
# 0x80010000 may be large enough to cover the shell at 0x80030000). With a
# disc in the drive it initialises the devices, reads the disc through the
# drive's commands, its interrupt flags and DMA channel 3 (GetStat, Init,
# Setmode, then Setloc / ReadN / Pause per read), finds SYSTEM.CNF in the
# ISO9660 root directory, takes the file named by its BOOT line (a file in
# the root directory; its ";1" version dropped) and its STACK value, loads
# that PS-X EXE's text to its load address and starts it through the
# kernel's Exec. When the program returns, the result is printed and the run
# ends. Without a disc it returns 0 at once and prints nothing.
#
# The drive is polled: interrupt line 2 in I_STAT tells an answer is there,
# the flags register gives its type (1 sector ready, 2 second answer,
# 3 first answer, 5 error); every answer is acknowledged and the line
# cleared before the next command.
#include "rom.inc"

#define CD_INDEX   0x1800          /* from IO_BASE; index (write), status (read) */
#define CD_CMD     0x1801          /* command (index 0), response FIFO (read) */
#define CD_PARAM   0x1802          /* parameter FIFO (index 0), IE (index 1) */
#define CD_REQ     0x1803          /* request (index 0), flags / acknowledge (index 1) */
#define DMA3_MADR  0x10B0
#define DMA3_BCR   0x10B4
#define DMA3_CHCR  0x10B8
#define DPCR       0x10F0
#define DICR       0x10F4
#define GP1        0x1814
#define SPU_VOL_L  0x1D80
#define SPU_KOFF   0x1D8C
#define SPU_CNT    0x1DAA
#define TMR_MODE0  0x1104

#define WAIT_LIMIT 0x400000        /* polls before a wait gives up */
#define SECTOR     2048
#define DIR_SECTORS 4              /* root directory read at most */

#define CMD_GETSTAT 0x01
#define CMD_SETLOC  0x02
#define CMD_READN   0x06
#define CMD_PAUSE   0x09
#define CMD_INIT    0x0A
#define CMD_SETMODE 0x0E

# \r to upper case (a..z only), with \tmp scratch; no branches.
.macro UPPER r, tmp
    addiu \tmp, \r, -97
    sltiu \tmp, \tmp, 26
    sll   \tmp, \tmp, 5
    subu  \r, \r, \tmp
.endm

# \dst = \src (0..99) in BCD; \tmp scratch. Leaves two instructions after
# MFHI before any later division.
.macro BCD dst, src, tmp
    li    \tmp, 10
    divu  $zero, \src, \tmp
    mflo  \dst
    mfhi  \tmp
    sll   \dst, \dst, 4
    or    \dst, \dst, \tmp
.endm

    .set noreorder
    .text

# cd_wait(): waits for the drive's interrupt, keeps up to 16 response bytes
# in cd_resp, acknowledges the interrupt and clears its line; v0 = its type,
# 0 when nothing came in time.
FUNC cd_wait
    li    $t9, IO_BASE
    li    $t8, WAIT_LIMIT
1:  lw    $t0, I_STAT($t9)
    addiu $t8, $t8, -1
    andi  $t0, $t0, 4
    bnez  $t0, 2f
    nop
    bnez  $t8, 1b
    nop
    jr    $ra
    move  $v0, $zero
2:  li    $t0, 1
    sb    $t0, CD_INDEX($t9)      # index 1: the flags
    lbu   $v0, CD_REQ($t9)
    la    $t1, cd_resp
    andi  $v0, $v0, 7
    addiu $t2, $t1, 16
3:  lbu   $t0, CD_INDEX($t9)
    nop
    andi  $t0, $t0, 0x20          # response bytes left
    beqz  $t0, 4f
    nop
    lbu   $t0, CD_CMD($t9)
    sltu  $t3, $t1, $t2
    beqz  $t3, 3b
    nop
    sb    $t0, 0($t1)
    b     3b
    addiu $t1, $t1, 1
4:  li    $t0, 0x1F
    sb    $t0, CD_REQ($t9)        # acknowledge every flag
    sb    $zero, CD_INDEX($t9)
    li    $t0, ~4
    jr    $ra
    sw    $t0, I_STAT($t9)
END cd_wait

# cd_answer(): the next answer that is not a sector (a sector still coming
# after a command is dropped); v0 = its type, 0 when none came in time.
FUNC cd_answer
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
1:  jal   cd_wait
    nop
    li    $t0, 1
    beq   $v0, $t0, 1b
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
END cd_answer

# cd_command(cmd, params, count): sends the parameters and the command and
# waits for its first answer; v0 = the answer's type.
FUNC cd_command
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    li    $t9, IO_BASE
    sb    $zero, CD_INDEX($t9)
1:  beqz  $a2, 2f
    nop
    lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    addiu $a2, $a2, -1
    b     1b
    sb    $t0, CD_PARAM($t9)
2:  jal   cd_answer
    sb    $a0, CD_CMD($t9)
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
END cd_command

# cd_read(lba, count, dest): reads count 2048-byte sectors from lba to dest
# (channel 3 enabled, Setloc, ReadN, one DMA channel-3 block of 512 words
# per sector, Pause);
# v0 = 1, or 0 when the drive failed or did not answer.
FUNC cd_read
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    sw    $s1, 12($sp)
    sw    $s2, 8($sp)
    move  $s1, $a1
    move  $s2, $a2
    li    $t9, IO_BASE
    lw    $t0, DPCR($t9)
    nop
    ori   $t0, $t0, 0x8000        # channel 3 on
    sw    $t0, DPCR($t9)
    addiu $a0, $a0, 150           # disc address: minutes, seconds, frames
    li    $t0, 4500
    divu  $zero, $a0, $t0
    mflo  $t1
    mfhi  $t2
    li    $t0, 75
    nop
    divu  $zero, $t2, $t0
    mflo  $t3
    mfhi  $t4
    nop
    BCD   $t5, $t1, $t0
    BCD   $t6, $t3, $t0
    BCD   $t7, $t4, $t0
    la    $a1, cd_param
    sb    $t5, 0($a1)
    sb    $t6, 1($a1)
    sb    $t7, 2($a1)
    li    $a0, CMD_SETLOC
    jal   cd_command
    li    $a2, 3
    li    $t0, 3
    bne   $v0, $t0, 9f
    move  $s0, $zero
    li    $a0, CMD_READN
    jal   cd_command
    move  $a2, $zero
    li    $t0, 3
    bne   $v0, $t0, 9f
    nop
1:  beqz  $s1, 5f
    nop
    jal   cd_wait                 # the next sector
    nop
    li    $t0, 1
    bne   $v0, $t0, 6f
    li    $t9, IO_BASE
    li    $t0, 0x80
    sb    $t0, CD_REQ($t9)        # the sector into the data FIFO
    li    $t0, 0x1FFFFC
    and   $t0, $s2, $t0
    sw    $t0, DMA3_MADR($t9)
    li    $t0, 0x00010200         # one block of 512 words
    sw    $t0, DMA3_BCR($t9)
    li    $t0, 0x11000000         # start, to RAM
    sw    $t0, DMA3_CHCR($t9)
    li    $t8, WAIT_LIMIT
2:  lw    $t0, DMA3_CHCR($t9)
    addiu $t8, $t8, -1
    srl   $t0, $t0, 24
    andi  $t0, $t0, 1
    beqz  $t0, 3f
    nop
    bnez  $t8, 2b
    nop
    b     6f
    nop
3:  sb    $zero, CD_REQ($t9)
    addiu $s2, $s2, SECTOR
    b     1b
    addiu $s1, $s1, -1
5:  li    $s0, 1
6:  li    $a0, CMD_PAUSE          # stop reading, after success or failure
    jal   cd_command
    move  $a2, $zero
    li    $t0, 3
    bne   $v0, $t0, 8f
    nop
    jal   cd_answer               # Pause's second answer
    nop
    li    $t0, 2
    beq   $v0, $t0, 9f
    nop
8:  move  $s0, $zero
9:  move  $v0, $s0
    lw    $s2, 8($sp)
    lw    $s1, 12($sp)
    lw    $s0, 16($sp)
    lw    $ra, 20($sp)
    jr    $ra
    addiu $sp, $sp, 24
END cd_read

# iso_find(name): looks the NUL-terminated name up in the directory held in
# cd_dir (cd_dir_len bytes), ignoring case and the ";1" version of the
# recorded names; v0 = the file's first sector, v1 = its size, both 0 when
# it is not there.
FUNC iso_find
    la    $t0, cd_dir
    la    $t1, cd_dir_len
    lw    $t1, 0($t1)
    nop
    addu  $t1, $t0, $t1
1:  sltu  $t2, $t0, $t1
    beqz  $t2, 9f
    nop
    lbu   $t2, 0($t0)             # record length
    nop
    bnez  $t2, 2f
    nop
    la    $t3, cd_dir             # 0: the rest of this sector is padding
    subu  $t4, $t0, $t3
    addiu $t4, $t4, SECTOR
    li    $t5, ~(SECTOR - 1)
    and   $t4, $t4, $t5
    b     1b
    addu  $t0, $t3, $t4
2:  lbu   $t3, 32($t0)            # name length
    addiu $t4, $t0, 33
    addu  $t3, $t4, $t3           # end of the recorded name
    move  $t5, $a0
3:  lbu   $t6, 0($t5)
    sltu  $t7, $t4, $t3
    beqz  $t7, 4f
    nop
    lbu   $t7, 0($t4)
    nop
    xori  $t8, $t7, ';'
    beqz  $t8, 4f
    nop
    UPPER $t6, $t8
    UPPER $t7, $t8
    bne   $t6, $t7, 5f
    addiu $t4, $t4, 1
    b     3b
    addiu $t5, $t5, 1
4:  bnez  $t6, 5f                 # the wanted name goes on
    nop
    lwl   $v0, 5($t0)             # extent and size, little-endian, unaligned
    lwr   $v0, 2($t0)
    lwl   $v1, 13($t0)
    lwr   $v1, 10($t0)
    jr    $ra
    nop
5:  lbu   $t2, 0($t0)
    nop
    b     1b
    addu  $t0, $t0, $t2
9:  move  $v0, $zero
    jr    $ra
    move  $v1, $zero
END iso_find

# cnf_find(key): the first place in the NUL-terminated text at cd_sect where
# the upper-case key stands, ignoring case; v0 = the byte after it, or 0.
FUNC cnf_find
    la    $t0, cd_sect
1:  lbu   $t1, 0($t0)
    nop
    beqz  $t1, 9f
    move  $t2, $t0
    move  $t3, $a0
2:  lbu   $t4, 0($t3)
    lbu   $t5, 0($t2)
    beqz  $t4, 8f                 # the whole key matched
    nop
    UPPER $t5, $t6
    bne   $t4, $t5, 3f
    addiu $t3, $t3, 1
    b     2b
    addiu $t2, $t2, 1
3:  b     1b
    addiu $t0, $t0, 1
8:  jr    $ra
    move  $v0, $t2
9:  jr    $ra
    move  $v0, $zero
END cnf_find

# dev_init(): the devices as the boot leaves them for a program: the GPU
# reset, DMA priorities set with no channel enabled and its interrupts off,
# the sound processor off and silent with every voice keyed off, the root
# counters in their reset mode, the drive's interrupts enabled and
# acknowledged, and CD audio routed left to left and right to right.
FUNC dev_init
    li    $t9, IO_BASE
    sw    $zero, GP1($t9)
    li    $t0, 0x07654321
    sw    $t0, DPCR($t9)
    sw    $zero, DICR($t9)
    sh    $zero, SPU_CNT($t9)
    sh    $zero, SPU_VOL_L($t9)
    sh    $zero, SPU_VOL_L + 2($t9)
    li    $t0, 0xFFFF
    sh    $t0, SPU_KOFF($t9)
    sh    $t0, SPU_KOFF + 2($t9)
    sh    $zero, TMR_MODE0($t9)
    sh    $zero, TMR_MODE0 + 0x10($t9)
    sh    $zero, TMR_MODE0 + 0x20($t9)
    li    $t0, 1
    sb    $t0, CD_INDEX($t9)
    li    $t0, 0x1F
    sb    $t0, CD_PARAM($t9)      # IE: every interrupt
    sb    $t0, CD_REQ($t9)        # acknowledge what is pending
    li    $t0, 2
    sb    $t0, CD_INDEX($t9)
    li    $t0, 0x80
    sb    $t0, CD_PARAM($t9)      # left to left
    sb    $zero, CD_REQ($t9)      # right to left
    li    $t1, 3
    sb    $t1, CD_INDEX($t9)
    sb    $t0, CD_CMD($t9)        # right to right
    sb    $zero, CD_PARAM($t9)    # left to right
    li    $t0, 0x20
    sb    $t0, CD_REQ($t9)        # apply the volumes
    sb    $zero, CD_INDEX($t9)
    li    $t0, ~4
    jr    $ra
    sw    $t0, I_STAT($t9)
END dev_init

# cd_boot(): boots the disc in the drive (see the top of this file). Returns
# 0 when there is no disc; otherwise it does not return: after a failure it
# prints why, after the program's return its result, and the run ends.
FUNC cd_boot
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    sw    $s1, 12($sp)
    sw    $s2, 8($sp)
    li    $t9, IO_BASE
    li    $t0, 1
    sb    $t0, CD_INDEX($t9)
    li    $t0, 0x1F
    sb    $t0, CD_PARAM($t9)      # IE: every interrupt
    sb    $t0, CD_REQ($t9)
    sb    $zero, CD_INDEX($t9)
    li    $t0, ~4
    sw    $t0, I_STAT($t9)
    li    $a0, CMD_GETSTAT
    jal   cd_command
    move  $a2, $zero
    li    $t0, 3
    bne   $v0, $t0, 1f            # no drive answer: nothing to boot
    nop
    la    $t0, cd_resp
    lbu   $t0, 0($t0)
    nop
    andi  $t0, $t0, 0x10          # shell open: no disc
    beqz  $t0, 2f
    nop
1:  lw    $s2, 8($sp)
    lw    $s1, 12($sp)
    lw    $s0, 16($sp)
    lw    $ra, 20($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 24

2:  jal   dev_init
    nop
    la    $a0, msg_boot
    jal   rom_puts
    nop
    li    $a0, CMD_INIT
    jal   cd_command
    move  $a2, $zero
    li    $t0, 3
    bne   $v0, $t0, fail_drive
    nop
    jal   cd_answer
    nop
    li    $t0, 2
    bne   $v0, $t0, fail_drive
    nop
    la    $a1, cd_param
    li    $t0, 0x80               # double speed, 2048-byte sectors
    sb    $t0, 0($a1)
    li    $a0, CMD_SETMODE
    jal   cd_command
    li    $a2, 1
    li    $t0, 3
    bne   $v0, $t0, fail_drive
    nop

    li    $a0, 16                 # the primary volume descriptor
    li    $a1, 1
    la    $a2, cd_sect
    jal   cd_read
    nop
    beqz  $v0, fail_drive
    nop
    la    $t0, cd_sect
    lwl   $t1, 3($t0)             # type 1, "CD001"
    lwr   $t1, 0($t0)
    lbu   $t2, 4($t0)
    lbu   $t3, 5($t0)
    li    $t4, 0x30444301
    bne   $t1, $t4, fail_iso
    li    $t4, '0'
    bne   $t2, $t4, fail_iso
    li    $t4, '1'
    bne   $t3, $t4, fail_iso
    nop
    lwl   $s0, 161($t0)           # the root directory's record at 156
    lwr   $s0, 158($t0)
    lwl   $s1, 169($t0)
    lwr   $s1, 166($t0)
    nop
    sltiu $t1, $s1, DIR_SECTORS * SECTOR + 1
    bnez  $t1, 3f
    nop
    li    $s1, DIR_SECTORS * SECTOR
3:  la    $t0, cd_dir_len
    sw    $s1, 0($t0)
    move  $a0, $s0
    addiu $a1, $s1, SECTOR - 1
    srl   $a1, $a1, 11
    la    $a2, cd_dir
    jal   cd_read
    nop
    beqz  $v0, fail_drive
    nop

    la    $a0, name_cnf           # SYSTEM.CNF: its first sector as text
    jal   iso_find
    nop
    beqz  $v0, fail_cnf
    move  $s1, $v1
    move  $a0, $v0
    li    $a1, 1
    la    $a2, cd_sect
    jal   cd_read
    nop
    beqz  $v0, fail_drive
    sltiu $t0, $s1, SECTOR
    bnez  $t0, 4f
    nop
    li    $s1, SECTOR - 1
4:  la    $t0, cd_sect
    addu  $t0, $t0, $s1
    sb    $zero, 0($t0)

    la    $a0, key_cdrom          # BOOT = cdrom:\NAME;1
    jal   cnf_find
    nop
    beqz  $v0, fail_cnf
    nop
5:  lbu   $t0, 0($v0)             # separators before the name
    li    $t1, '\\'
    beq   $t0, $t1, 5b
    addiu $v0, $v0, 1
    li    $t1, '/'
    beq   $t0, $t1, 5b
    nop
    addiu $v0, $v0, -1
    la    $t2, cd_name
    addiu $t3, $t2, 31
6:  lbu   $t0, 0($v0)
    nop
    sltiu $t1, $t0, 33            # NUL, tab, line ends, space
    bnez  $t1, 7f
    li    $t1, ';'
    beq   $t0, $t1, 7f
    li    $t1, '\\'
    beq   $t0, $t1, fail_dir
    li    $t1, '/'
    beq   $t0, $t1, fail_dir
    sltu  $t1, $t2, $t3
    beqz  $t1, fail_cnf
    nop
    sb    $t0, 0($t2)
    addiu $t2, $t2, 1
    b     6b
    addiu $v0, $v0, 1
7:  sb    $zero, 0($t2)
    la    $t0, cd_name
    beq   $t0, $t2, fail_cnf
    nop

    la    $t0, cd_stack           # STACK = hex, when given
    sw    $zero, 0($t0)
    la    $a0, key_stack
    jal   cnf_find
    nop
    beqz  $v0, 10f
    nop
8:  lbu   $t0, 0($v0)             # to the value: spaces and '='
    li    $t1, ' '
    beq   $t0, $t1, 8b
    addiu $v0, $v0, 1
    li    $t1, '\t'
    beq   $t0, $t1, 8b
    li    $t1, '='
    beq   $t0, $t1, 8b
    nop
    addiu $v0, $v0, -1
    move  $t2, $zero
9:  lbu   $t0, 0($v0)
    nop
    UPPER $t0, $t1
    addiu $t1, $t0, -48           # '0'..'9'
    sltiu $t3, $t1, 10
    bnez  $t3, 11f
    nop
    addiu $t1, $t0, -55           # 'A'..'F'
    addiu $t3, $t0, -65
    sltiu $t3, $t3, 6
    beqz  $t3, 12f
    nop
11: sll   $t2, $t2, 4
    or    $t2, $t2, $t1
    b     9b
    addiu $v0, $v0, 1
12: la    $t0, cd_stack
    sw    $t2, 0($t0)

10: la    $a0, cd_name            # the boot file: header, then its text
    jal   iso_find
    nop
    beqz  $v0, fail_exe
    nop
    move  $s0, $v0
    move  $a0, $v0
    li    $a1, 1
    la    $a2, cd_exe
    jal   cd_read
    nop
    beqz  $v0, fail_drive
    nop
    la    $t0, cd_exe
    lw    $t1, 0($t0)
    lw    $t2, 4($t0)
    li    $t3, 0x582D5350         # "PS-X"
    bne   $t1, $t3, fail_exe
    nop
    li    $t3, 0x45584520         # " EXE"
    bne   $t2, $t3, fail_exe
    nop
    addiu $a0, $s0, 1
    lw    $a1, 0x1C($t0)          # text size
    lw    $a2, 0x18($t0)          # text address
    addiu $a1, $a1, SECTOR - 1
    beqz  $a2, fail_exe
    srl   $a1, $a1, 11
    jal   cd_read
    nop
    beqz  $v0, fail_drive
    nop
    la    $t0, cd_stack
    lw    $t1, 0($t0)
    la    $t0, cd_exe
    beqz  $t1, 13f
    nop
    sw    $t1, 0x30($t0)          # SYSTEM.CNF's stack over the header's
    sw    $zero, 0x34($t0)

13: la    $a0, msg_boot_file
    jal   rom_puts
    nop
    la    $a0, cd_name
    jal   rom_puts
    nop
    la    $a0, msg_newline
    jal   rom_puts
    nop
    KCALL 0xA0, 0x44              # FlushCache
    nop
    la    $a0, cd_exe + 0x10
    move  $a1, $zero
    move  $a2, $zero
    KCALL 0xA0, 0x43              # Exec
    nop
    move  $s0, $v0
    la    $a0, msg_exit
    jal   rom_puts
    nop
    jal   rom_puthex
    move  $a0, $s0
    jr    $zero                   # ends the run
    nop

fail_drive:
    la    $a0, msg_drive
    b     fail
    nop
fail_iso:
    la    $a0, msg_iso
    b     fail
    nop
fail_cnf:
    la    $a0, msg_cnf
    b     fail
    nop
fail_dir:
    la    $a0, msg_dir
    b     fail
    nop
fail_exe:
    la    $a0, msg_exe
fail:
    jal   rom_puts
    nop
    jr    $zero                   # ends the run
    nop
END cd_boot

    .section .rodata
name_cnf:      .asciz "SYSTEM.CNF"
key_cdrom:     .asciz "CDROM:"
key_stack:     .asciz "STACK"
msg_boot:      .asciz "boot: cd-rom\n"
msg_boot_file: .asciz "boot: "
msg_newline:   .asciz "\n"
msg_exit:      .asciz "boot: exit "
msg_drive:     .asciz "boot: the drive failed\n"
msg_iso:       .asciz "boot: no ISO9660 volume\n"
msg_cnf:       .asciz "boot: no boot file named in SYSTEM.CNF\n"
msg_dir:       .asciz "boot: the boot file is not in the root directory\n"
msg_exe:       .asciz "boot: the boot file is not a PS-X EXE\n"

    .section .kernel.bss, "aw", @nobits
    .align 4
cd_sect:    .space SECTOR + 4
cd_exe:     .space SECTOR
cd_dir:     .space DIR_SECTORS * SECTOR
cd_dir_len: .space 4
cd_stack:   .space 4
cd_resp:    .space 16
cd_param:   .space 4
cd_name:    .space 32
