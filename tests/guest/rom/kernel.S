# Test ROM kernel: runs from low RAM, copied there from the ROM at boot.
#
# Layout from 0x80000080: the exception vector (a two-word address load and
# a jump to the handler), the A0/B0/C0 call stubs in the LUI t0 / ADDIU t0 /
# JR t0 / NOP form, and the kernel words the runtime reads: 0x108 points at
# the process control block (whose first word is the current TCB), 0x110 and
# 0x114 give the TCB array (192-byte TCBs) and its size, 0x120 and 0x124 the
# EvCB array (28-byte EvCBs) and its size. Kernel code starts at 0x80000500.
#
# Services (function number in t1, arguments in a0..a3, result in v0):
#   A0:3C putchar(c)     A0:3E puts(s)       A0:43 Exec(info, a, b)
#   A0:44 FlushCache()   A0:C0 SetIrqHandler(line, fn)
#   B0:07 DeliverEvent(class, spec)   B0:08 OpenEvent(class, spec, mode, fn)
#   B0:09 CloseEvent(ev) B0:0A WaitEvent(ev)  B0:0B TestEvent(ev)
#   B0:0C EnableEvent(ev) B0:0D DisableEvent(ev)
#   B0:0E OpenThread(pc, sp, gp)  B0:0F CloseThread(t)  B0:10 ChangeThread(t)
#   B0:3D putchar(c)     B0:3F puts(s)
# Any other number prints a note and returns -1.
#
# The exception handler saves the interrupted thread in its TCB, serves
# interrupts (acknowledging each line, delivering the root-counter events of
# VBlank and the timers, calling the line's handler) and SYSCALLs 1 (enter
# critical section), 2 (exit critical section) and 3 (change thread), and
# returns to the current thread with RFE; other exceptions end the run.
#include "rom.inc"

    .set noreorder

#define A0_COUNT 0xC1
#define B0_COUNT 0x40
#define C0_COUNT 0x20

    .section .kernel.low, "ax"
FUNC exc_vector
    lui   $k0, %hi(exc_handler)
    addiu $k0, $k0, %lo(exc_handler)
    jr    $k0
    nop
END exc_vector
    .org  0x20                    # 0xA0
    lui   $t0, %hi(a0_dispatch)
    addiu $t0, $t0, %lo(a0_dispatch)
    jr    $t0
    nop
    .org  0x30                    # 0xB0
    lui   $t0, %hi(b0_dispatch)
    addiu $t0, $t0, %lo(b0_dispatch)
    jr    $t0
    nop
    .org  0x40                    # 0xC0
    lui   $t0, %hi(c0_dispatch)
    addiu $t0, $t0, %lo(c0_dispatch)
    jr    $t0
    nop
    .org  0x88                    # 0x108: kernel words
    .word pcb, 4
    .word tcbs, TCB_SIZE * TCB_COUNT
    .word 0, 0
    .word evcbs, EVCB_SIZE * EVCB_COUNT
    .org  0x480                   # kernel code from 0x500

    .section .kernel.text, "ax"

# The table dispatchers: t1 is the function number.
.macro DISPATCH name, table, count, id
FUNC \name
    sltiu $t0, $t1, \count
    beqz  $t0, 1f
    sll   $t0, $t1, 2
    la    $t2, \table
    addu  $t2, $t2, $t0
    lw    $t2, 0($t2)
    nop
    beqz  $t2, 1f
    nop
    jr    $t2
    nop
1:  j     bad_call
    li    $a2, \id
END \name
.endm
    DISPATCH a0_dispatch, a0_table, A0_COUNT, 0xA0
    DISPATCH b0_dispatch, b0_table, B0_COUNT, 0xB0
    DISPATCH c0_dispatch, c0_table, C0_COUNT, 0xC0

# bad_call: a2 = table, t1 = function; prints "kernel: no call A0:0000003F".
FUNC bad_call
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    sw    $s0, 12($sp)
    sw    $s1, 8($sp)
    move  $s0, $a2
    move  $s1, $t1
    la    $a0, msg_bad_call
    jal   k_puts
    nop
    li    $t0, IO_BASE
    srl   $t1, $s0, 4
    addiu $t1, $t1, 'A' - 10
    sb    $t1, TTY_TX($t0)
    li    $t1, '0'
    sb    $t1, TTY_TX($t0)
    li    $t1, ':'
    sb    $t1, TTY_TX($t0)
    jal   k_puthex
    move  $a0, $s1
    lw    $s1, 8($sp)
    lw    $s0, 12($sp)
    lw    $ra, 16($sp)
    addiu $sp, $sp, 24
    jr    $ra
    li    $v0, -1
END bad_call

FUNC k_putchar
    li    $t0, IO_BASE
    sb    $a0, TTY_TX($t0)
    jr    $ra
    move  $v0, $a0
END k_putchar

FUNC k_puts
    li    $t1, IO_BASE
1:  lbu   $t0, 0($a0)
    nop
    beqz  $t0, 2f
    addiu $a0, $a0, 1
    b     1b
    sb    $t0, TTY_TX($t1)
2:  jr    $ra
    li    $v0, 1
END k_puts

# k_puthex(v): eight hex digits and a newline.
FUNC k_puthex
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
END k_puthex

FUNC k_flush_cache
    jr    $ra
    move  $v0, $zero
END k_flush_cache

# Exec(info, a, b): runs a loaded program (info = its PS-X EXE header + 0x10:
# pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size)
# with a0 = a, a1 = b: clears its BSS, sets its stack and gp, calls it and
# returns what it returns.
FUNC k_exec
    la    $t0, exec_save
    sw    $ra, 0($t0)
    sw    $sp, 4($t0)
    sw    $fp, 8($t0)
    sw    $gp, 12($t0)
    sw    $s0, 16($t0)
    sw    $s1, 20($t0)
    sw    $s2, 24($t0)
    move  $s0, $a0
    move  $s1, $a1
    move  $s2, $a2
    lw    $t1, 0x18($s0)          # BSS
    lw    $t2, 0x1C($s0)
    nop
    addu  $t2, $t1, $t2
1:  sltu  $t3, $t1, $t2
    beqz  $t3, 2f
    nop
    sw    $zero, 0($t1)
    b     1b
    addiu $t1, $t1, 4
2:  lw    $t1, 0x20($s0)          # stack
    lw    $t2, 0x24($s0)
    nop
    beqz  $t1, 3f
    addu  $t1, $t1, $t2
    move  $sp, $t1
    move  $fp, $t1
3:  lw    $gp, 4($s0)
    lw    $t0, 0($s0)
    move  $a0, $s1
    jalr  $t0
    move  $a1, $s2
    la    $t0, exec_save
    lw    $ra, 0($t0)
    lw    $sp, 4($t0)
    lw    $fp, 8($t0)
    lw    $gp, 12($t0)
    lw    $s0, 16($t0)
    lw    $s1, 20($t0)
    lw    $s2, 24($t0)
    jr    $ra
    nop
END k_exec

FUNC k_set_irq_handler
    sltiu $t0, $a0, 11
    beqz  $t0, 1f
    sll   $t0, $a0, 2
    la    $t1, irq_handlers
    addu  $t1, $t1, $t0
    lw    $v0, 0($t1)
    jr    $ra
    sw    $a1, 0($t1)
1:  jr    $ra
    li    $v0, -1
END k_set_irq_handler

# ---- Events ------------------------------------------------------------

# t0 = the EvCB of descriptor a0; branches to \bad when it is out of range.
.macro EVCB bad
    andi  $t0, $a0, 0xFFFF
    sltiu $t1, $t0, EVCB_COUNT
    beqz  $t1, \bad
    sll   $t1, $t0, 5             # index * 28
    sll   $t0, $t0, 2
    subu  $t0, $t1, $t0
    la    $t1, evcbs
    addu  $t0, $t1, $t0
.endm

FUNC k_open_event
    la    $t0, evcbs
    move  $t1, $zero
    li    $t2, EVCB_COUNT
1:  lw    $t3, EV_STATUS($t0)
    nop
    beqz  $t3, 2f
    addiu $t1, $t1, 1
    bne   $t1, $t2, 1b
    addiu $t0, $t0, EVCB_SIZE
    jr    $ra
    li    $v0, -1
2:  sw    $a0, EV_CLASS($t0)
    sw    $a1, EV_SPEC($t0)
    sw    $a2, EV_MODE($t0)
    sw    $a3, EV_HANDLER($t0)
    li    $t3, EV_DISABLED
    sw    $t3, EV_STATUS($t0)
    addiu $t1, $t1, -1
    lui   $v0, 0xF100
    jr    $ra
    or    $v0, $v0, $t1
END k_open_event

FUNC k_close_event
    EVCB  1f
    sw    $zero, EV_STATUS($t0)
    jr    $ra
    li    $v0, 1
1:  jr    $ra
    move  $v0, $zero
END k_close_event

FUNC k_test_event
    EVCB  1f
    lw    $t1, EV_STATUS($t0)
    li    $t2, EV_READY
    bne   $t1, $t2, 1f
    li    $t2, EV_ENABLED
    sw    $t2, EV_STATUS($t0)
    jr    $ra
    li    $v0, 1
1:  jr    $ra
    move  $v0, $zero
END k_test_event

# WaitEvent: 1 once the event is ready (it becomes enabled again); 0 at once
# for an event that is not enabled.
FUNC k_wait_event
    EVCB  2f
1:  lw    $t1, EV_STATUS($t0)
    li    $t2, EV_READY
    beq   $t1, $t2, 3f
    li    $t2, EV_ENABLED
    beq   $t1, $t2, 1b
    nop
2:  jr    $ra
    move  $v0, $zero
3:  sw    $t2, EV_STATUS($t0)
    jr    $ra
    li    $v0, 1
END k_wait_event

FUNC k_enable_event
    EVCB  2f
    lw    $t1, EV_STATUS($t0)
    li    $t2, EV_ENABLED
    beqz  $t1, 1f
    nop
    sw    $t2, EV_STATUS($t0)
1:  jr    $ra
    li    $v0, 1
2:  jr    $ra
    move  $v0, $zero
END k_enable_event

FUNC k_disable_event
    EVCB  2f
    lw    $t1, EV_STATUS($t0)
    li    $t2, EV_DISABLED
    beqz  $t1, 1f
    nop
    sw    $t2, EV_STATUS($t0)
1:  jr    $ra
    li    $v0, 1
2:  jr    $ra
    move  $v0, $zero
END k_disable_event

# DeliverEvent(class, spec): every enabled event of that class and spec
# becomes ready (mode 0x2000) or has its handler called (mode 0x1000).
FUNC k_deliver_event
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    sw    $s0, 0($sp)
    sw    $s1, 4($sp)
    sw    $s2, 8($sp)
    sw    $s3, 12($sp)
    move  $s2, $a0
    move  $s3, $a1
    la    $s0, evcbs
    li    $s1, EVCB_COUNT
1:  lw    $t0, EV_STATUS($s0)
    li    $t1, EV_ENABLED
    bne   $t0, $t1, 3f
    nop
    lw    $t0, EV_CLASS($s0)
    nop
    bne   $t0, $s2, 3f
    nop
    lw    $t0, EV_SPEC($s0)
    nop
    bne   $t0, $s3, 3f
    nop
    lw    $t0, EV_MODE($s0)
    li    $t1, EV_MODE_MARK
    bne   $t0, $t1, 2f
    li    $t1, EV_READY
    b     3f
    sw    $t1, EV_STATUS($s0)
2:  li    $t1, EV_MODE_CALL
    bne   $t0, $t1, 3f
    nop
    lw    $t0, EV_HANDLER($s0)
    nop
    beqz  $t0, 3f
    nop
    jalr  $t0
    nop
deliver_event_return:             # where event handlers return to
3:  addiu $s1, $s1, -1
    bnez  $s1, 1b
    addiu $s0, $s0, EVCB_SIZE
    lw    $s3, 12($sp)
    lw    $s2, 8($sp)
    lw    $s1, 4($sp)
    lw    $s0, 0($sp)
    lw    $ra, 16($sp)
    addiu $sp, $sp, 24
    jr    $ra
    move  $v0, $zero
END k_deliver_event

# ---- Threads -----------------------------------------------------------

# t0 = the TCB of handle a0; branches to \bad when it is out of range.
.macro TCB bad
    andi  $t0, $a0, 0xFFFF
    sltiu $t1, $t0, TCB_COUNT
    beqz  $t1, \bad
    sll   $t1, $t0, 7             # index * 192
    sll   $t0, $t0, 6
    addu  $t0, $t1, $t0
    la    $t1, tcbs
    addu  $t0, $t1, $t0
.endm

# OpenThread(pc, sp, gp): a free TCB set up to start at pc with interrupts
# enabled; its handle 0xFF000000 | index, or -1.
FUNC k_open_thread
    la    $t0, tcbs + TCB_SIZE
    li    $t1, 1
    li    $t2, TCB_COUNT
    li    $t4, TCB_USED
1:  lw    $t3, TCB_STATUS($t0)
    nop
    bne   $t3, $t4, 2f
    addiu $t1, $t1, 1
    bne   $t1, $t2, 1b
    addiu $t0, $t0, TCB_SIZE
    jr    $ra
    li    $v0, -1
2:  sw    $t4, TCB_STATUS($t0)
    sw    $a0, TCB_EPC($t0)
    sw    $a1, TCB_REG(29)($t0)
    sw    $a1, TCB_REG(30)($t0)
    sw    $a2, TCB_REG(28)($t0)
    sw    $zero, TCB_REG(31)($t0)
    li    $t3, 0x404              # after the return from exception: IEc and IM2
    sw    $t3, TCB_SR($t0)
    addiu $t1, $t1, -1
    lui   $v0, 0xFF00
    jr    $ra
    or    $v0, $v0, $t1
END k_open_thread

FUNC k_close_thread
    TCB   1f
    li    $t1, TCB_FREE
    sw    $t1, TCB_STATUS($t0)
    jr    $ra
    li    $v0, 1
1:  jr    $ra
    move  $v0, $zero
END k_close_thread

# ChangeThread(handle): SYSCALL 3 with the TCB in a1; returns 1 when this
# thread runs again (v0 is set before the call: a switch made by the runtime
# resumes the thread with the registers it had at the SYSCALL).
FUNC k_change_thread
    TCB   1f
    move  $a1, $t0
    li    $a0, 3
    li    $v0, 1
    syscall
    jr    $ra
    nop
1:  jr    $ra
    move  $v0, $zero
END k_change_thread

# ---- Exception handler -------------------------------------------------

    .set noat
FUNC exc_handler
    lw    $k0, 0x108($zero)       # process control block
    nop
    lw    $k0, 0($k0)             # current TCB
    nop
    sw    $1, TCB_REG(1)($k0)
    sw    $2, TCB_REG(2)($k0)
    sw    $3, TCB_REG(3)($k0)
    sw    $4, TCB_REG(4)($k0)
    sw    $5, TCB_REG(5)($k0)
    sw    $6, TCB_REG(6)($k0)
    sw    $7, TCB_REG(7)($k0)
    sw    $8, TCB_REG(8)($k0)
    sw    $9, TCB_REG(9)($k0)
    sw    $10, TCB_REG(10)($k0)
    sw    $11, TCB_REG(11)($k0)
    sw    $12, TCB_REG(12)($k0)
    sw    $13, TCB_REG(13)($k0)
    sw    $14, TCB_REG(14)($k0)
    sw    $15, TCB_REG(15)($k0)
    sw    $16, TCB_REG(16)($k0)
    sw    $17, TCB_REG(17)($k0)
    sw    $18, TCB_REG(18)($k0)
    sw    $19, TCB_REG(19)($k0)
    sw    $20, TCB_REG(20)($k0)
    sw    $21, TCB_REG(21)($k0)
    sw    $22, TCB_REG(22)($k0)
    sw    $23, TCB_REG(23)($k0)
    sw    $24, TCB_REG(24)($k0)
    sw    $25, TCB_REG(25)($k0)
    sw    $27, TCB_REG(27)($k0)
    sw    $28, TCB_REG(28)($k0)
    sw    $29, TCB_REG(29)($k0)
    sw    $30, TCB_REG(30)($k0)
    sw    $31, TCB_REG(31)($k0)
    mfhi  $t0
    sw    $t0, TCB_HI($k0)
    mflo  $t0
    sw    $t0, TCB_LO($k0)
    mfc0  $t0, C0_EPC
    nop
    sw    $t0, TCB_EPC($k0)
    mfc0  $t0, C0_SR
    nop
    sw    $t0, TCB_SR($k0)
    mfc0  $t0, C0_CAUSE
    nop
    sw    $t0, TCB_CAUSE($k0)
    move  $s0, $k0                # the interrupted thread
    la    $sp, exc_stack_top
    srl   $t1, $t0, 2
    andi  $t1, $t1, 0x1F
    beqz  $t1, exc_interrupt
    li    $t2, 8
    beq   $t1, $t2, exc_syscall
    nop
    # Anything else is fatal: report it and end the run.
    la    $a0, msg_exception
    jal   k_puts
    move  $s1, $t1
    jal   k_puthex
    move  $a0, $s1
    la    $a0, msg_at
    jal   k_puts
    nop
    lw    $a0, TCB_EPC($s0)
    jal   k_puthex
    nop
    jr    $zero
    nop

exc_interrupt:
    li    $s1, IO_BASE
    lw    $t0, I_STAT($s1)
    lw    $t1, I_MASK($s1)
    nop
    and   $s2, $t0, $t1
    andi  $s2, $s2, 0x7FF          # pending lines
    move  $s3, $zero               # line number
1:  beqz  $s2, 4f
    andi  $t0, $s2, 1
    beqz  $t0, 3f
    li    $t0, 1
    sllv  $t0, $t0, $s3
    nor   $t0, $t0, $zero
    sw    $t0, I_STAT($s1)         # acknowledge the line
    # VBlank and the root counters deliver their events.
    lui   $a0, 0xF200
    bnez  $s3, 2f
    li    $a1, 2
    jal   k_deliver_event
    ori   $a0, $a0, 3
    b     21f
    nop
2:  addiu $t0, $s3, -4
    sltiu $t1, $t0, 3
    beqz  $t1, 21f
    nop
    jal   k_deliver_event
    or    $a0, $a0, $t0
21: la    $t0, irq_handlers        # then the line's own handler
    sll   $t1, $s3, 2
    addu  $t0, $t0, $t1
    lw    $t0, 0($t0)
    nop
    beqz  $t0, 3f
    nop
    jalr  $t0
    move  $a0, $s3
3:  srl   $s2, $s2, 1
    b     1b
    addiu $s3, $s3, 1
4:  # Resume after a GTE command at EPC: the command ran before the interrupt.
    lw    $t0, TCB_EPC($s0)
    nop
    lw    $t1, 0($t0)
    lui   $t2, 0xFE00
    and   $t1, $t1, $t2
    lui   $t2, 0x4A00
    bne   $t1, $t2, exc_return
    addiu $t0, $t0, 4
    b     exc_return
    sw    $t0, TCB_EPC($s0)

exc_syscall:
    lw    $t0, TCB_EPC($s0)        # resume after the SYSCALL
    lw    $t1, TCB_REG(4)($s0)
    addiu $t0, $t0, 4
    sw    $t0, TCB_EPC($s0)
    lw    $t3, TCB_SR($s0)
    li    $t2, 1
    beq   $t1, $t2, sys_enter_critical
    li    $t2, 2
    beq   $t1, $t2, sys_exit_critical
    li    $t2, 3
    beq   $t1, $t2, sys_change_thread
    nop
    b     exc_return
    nop
sys_enter_critical:                # v0 = interrupts were enabled; disable them
    srl   $t0, $t3, 2
    andi  $t0, $t0, 1
    sw    $t0, TCB_REG(2)($s0)
    li    $t0, ~4
    and   $t3, $t3, $t0
    b     exc_return
    sw    $t3, TCB_SR($s0)
sys_exit_critical:
    ori   $t3, $t3, 0x404
    b     exc_return
    sw    $t3, TCB_SR($s0)
sys_change_thread:                 # to the TCB in a1, when it is in use
    li    $t0, 1
    sw    $t0, TCB_REG(2)($s0)
    lw    $t2, TCB_REG(5)($s0)
    nop
    lw    $t0, TCB_STATUS($t2)
    li    $t1, TCB_USED
    bne   $t0, $t1, exc_return
    nop
    lw    $t0, 0x108($zero)
    nop
    sw    $t2, 0($t0)

exc_return:                        # restore the current thread and return
    lw    $k0, 0x108($zero)
    nop
    lw    $k0, 0($k0)
    nop
    lw    $t0, TCB_HI($k0)
    nop
    mthi  $t0
    lw    $t0, TCB_LO($k0)
    nop
    mtlo  $t0
    lw    $t0, TCB_SR($k0)
    nop
    mtc0  $t0, C0_SR
    lw    $1, TCB_REG(1)($k0)
    lw    $2, TCB_REG(2)($k0)
    lw    $3, TCB_REG(3)($k0)
    lw    $4, TCB_REG(4)($k0)
    lw    $5, TCB_REG(5)($k0)
    lw    $6, TCB_REG(6)($k0)
    lw    $7, TCB_REG(7)($k0)
    lw    $8, TCB_REG(8)($k0)
    lw    $9, TCB_REG(9)($k0)
    lw    $10, TCB_REG(10)($k0)
    lw    $11, TCB_REG(11)($k0)
    lw    $12, TCB_REG(12)($k0)
    lw    $13, TCB_REG(13)($k0)
    lw    $14, TCB_REG(14)($k0)
    lw    $15, TCB_REG(15)($k0)
    lw    $16, TCB_REG(16)($k0)
    lw    $17, TCB_REG(17)($k0)
    lw    $18, TCB_REG(18)($k0)
    lw    $19, TCB_REG(19)($k0)
    lw    $20, TCB_REG(20)($k0)
    lw    $21, TCB_REG(21)($k0)
    lw    $22, TCB_REG(22)($k0)
    lw    $23, TCB_REG(23)($k0)
    lw    $24, TCB_REG(24)($k0)
    lw    $25, TCB_REG(25)($k0)
    lw    $27, TCB_REG(27)($k0)
    lw    $28, TCB_REG(28)($k0)
    lw    $29, TCB_REG(29)($k0)
    lw    $30, TCB_REG(30)($k0)
    lw    $31, TCB_REG(31)($k0)
    lw    $k0, TCB_EPC($k0)
    nop
    jr    $k0
    rfe
END exc_handler
    .set at

# kernel_init: the main thread's TCB in use, the others free, and the three
# function tables filled from their (number, function) lists.
FUNC kernel_init
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    la    $t0, tcbs
    li    $t1, TCB_USED
    sw    $t1, TCB_STATUS($t0)
    li    $t1, TCB_FREE
    li    $t2, TCB_COUNT - 1
1:  addiu $t0, $t0, TCB_SIZE
    addiu $t2, $t2, -1
    bnez  $t2, 1b
    sw    $t1, TCB_STATUS($t0)
    la    $a0, a0_table
    la    $a1, a0_list
    jal   fill_table
    nop
    la    $a0, b0_table
    la    $a1, b0_list
    jal   fill_table
    nop
    lw    $ra, 16($sp)
    addiu $sp, $sp, 24
    jr    $ra
    nop
END kernel_init

# fill_table(table, list): list of (number, function) pairs ending with -1.
FUNC fill_table
1:  lw    $t0, 0($a1)
    lw    $t1, 4($a1)
    li    $t2, -1
    beq   $t0, $t2, 2f
    sll   $t0, $t0, 2
    addu  $t0, $a0, $t0
    sw    $t1, 0($t0)
    b     1b
    addiu $a1, $a1, 8
2:  jr    $ra
    nop
END fill_table

    .section .kernel.rodata, "a"
a0_list:
    .word 0x3C, k_putchar, 0x3E, k_puts, 0x43, k_exec, 0x44, k_flush_cache, 0xC0, k_set_irq_handler, -1, 0
b0_list:
    .word 0x07, k_deliver_event, 0x08, k_open_event, 0x09, k_close_event, 0x0A, k_wait_event
    .word 0x0B, k_test_event, 0x0C, k_enable_event, 0x0D, k_disable_event
    .word 0x0E, k_open_thread, 0x0F, k_close_thread, 0x10, k_change_thread
    .word 0x3D, k_putchar, 0x3F, k_puts, -1, 0
msg_bad_call:  .asciz "kernel: no call "
msg_exception: .asciz "kernel: exception "
msg_at:        .asciz "kernel: at "

    .section .kernel.data, "aw"
    .align 2
pcb: .word tcbs                    # the current TCB

    .section .kernel.bss, "aw", @nobits
    .align 3
tcbs:         .space TCB_SIZE * TCB_COUNT
evcbs:        .space EVCB_SIZE * EVCB_COUNT
irq_handlers: .space 4 * 11
exec_save:    .space 4 * 8
a0_table:     .space 4 * A0_COUNT
b0_table:     .space 4 * B0_COUNT
c0_table:     .space 4 * C0_COUNT
exc_stack:    .space 1024
exc_stack_top:
    .globl boot_stack_top
boot_stack:   .space 2048
boot_stack_top:
