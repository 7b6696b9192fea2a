/* Calls into the console kernel's three function tables (A0, B0, C0) and
   its SYSCALL services, as the test ROM provides them. Each call loads the
   function number into t1 and jumps to the table's entry; arguments and
   results follow the usual MIPS calling convention. */
#pragma once

#include <stdint.h>

/* Console output (B0:3D, B0:3F). */
int bios_putchar(int c);
int bios_puts(const char* s);

/* Programs (A0:43, A0:44). info points at a PS-X EXE header + 0x10. */
int bios_exec(const void* info, int a, int b);
void bios_flush_cache(void);

/* Interrupts: the handler of a line (0 VBlank, 4-6 timers), called from the
   kernel's exception handler after the line was acknowledged (A0:C0). */
typedef void (*irq_handler_t)(int line);
irq_handler_t bios_set_irq_handler(int line, irq_handler_t handler);

/* Events (B0:07..0D). A descriptor is 0xF1000000 | index. */
#define EV_CLASS_VBLANK 0xF2000003u
#define EV_SPEC_INTERRUPT 0x0002u
#define EV_MODE_CALL 0x1000u
#define EV_MODE_MARK 0x2000u
int bios_deliver_event(uint32_t cls, uint32_t spec);
uint32_t bios_open_event(uint32_t cls, uint32_t spec, uint32_t mode, void (*handler)(void));
int bios_close_event(uint32_t event);
int bios_wait_event(uint32_t event);
int bios_test_event(uint32_t event);
int bios_enable_event(uint32_t event);
int bios_disable_event(uint32_t event);

/* Threads (B0:0E..10). A handle is 0xFF000000 | index; the main thread is
   0xFF000000. */
#define BIOS_MAIN_THREAD 0xFF000000u
uint32_t bios_open_thread(void (*pc)(void), void* sp, void* gp);
int bios_close_thread(uint32_t thread);
int bios_change_thread(uint32_t thread);

/* SYSCALL 1 and 2: returns whether interrupts were enabled / enables them. */
int bios_enter_critical_section(void);
void bios_exit_critical_section(void);
