# Entry stubs of the kernel calls declared in bios.h: the function number goes
# into t1 in the delay slot of the jump to the table's entry; the kernel
# function returns straight to the caller.
    .set noreorder

.macro KCALL name, table, fn
    .globl \name
    .type \name, @function
\name:
    li    $t2, \table
    jr    $t2
    li    $t1, \fn
    .size \name, . - \name
.endm

    .text
    KCALL bios_putchar, 0xB0, 0x3D
    KCALL bios_puts, 0xB0, 0x3F
    KCALL bios_exec, 0xA0, 0x43
    KCALL bios_flush_cache, 0xA0, 0x44
    KCALL bios_set_irq_handler, 0xA0, 0xC0
    KCALL bios_deliver_event, 0xB0, 0x07
    KCALL bios_open_event, 0xB0, 0x08
    KCALL bios_close_event, 0xB0, 0x09
    KCALL bios_wait_event, 0xB0, 0x0A
    KCALL bios_test_event, 0xB0, 0x0B
    KCALL bios_enable_event, 0xB0, 0x0C
    KCALL bios_disable_event, 0xB0, 0x0D
    KCALL bios_open_thread, 0xB0, 0x0E
    KCALL bios_close_thread, 0xB0, 0x0F
    KCALL bios_change_thread, 0xB0, 0x10

    .globl bios_enter_critical_section
    .type bios_enter_critical_section, @function
bios_enter_critical_section:
    li    $a0, 1
    syscall
    jr    $ra
    nop
    .size bios_enter_critical_section, . - bios_enter_critical_section

    .globl bios_exit_critical_section
    .type bios_exit_critical_section, @function
bios_exit_critical_section:
    li    $a0, 2
    syscall
    jr    $ra
    nop
    .size bios_exit_critical_section, . - bios_exit_critical_section
