/* Guest ROM: 512 KiB at 0xBFC00000, entered at the reset vector (its first
   word); the boot-time exception vector sits at 0xBFC00180. Code that runs
   from RAM is linked at its run address with its load address in the ROM,
   and the ROM copies it down before use:
   - the kernel (__kernel_load -> __kernel_start .. __kernel_end) from
     0x80000080: its exception vector, call stubs and kernel words come
     first (.kernel.low, placed with .org), its code from 0x80000500, then
     its data;
   - the shell (__shell_load -> __shell_start .. __shell_end) at 0x80030000,
     code then data.
   Kernel BSS follows the kernel in RAM. */
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  . = 0xBFC00000;
  .text : {
    KEEP(*(.text.reset))
    . = 0x180;
    KEEP(*(.text.bev))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(16);
  __kernel_load = .;
  .kernel 0x80000080 : AT(__kernel_load)
  {
    __kernel_start = .;
    KEEP(*(.kernel.low))
    KEEP(*(.kernel.text .kernel.text.*))
    . = ALIGN(16);
  }
  .kdata : AT(__kernel_load + SIZEOF(.kernel))
  {
    *(.kernel.rodata .kernel.rodata.*)
    *(.kernel.data .kernel.data.*)
    . = ALIGN(16);
    __kernel_end = .;
  }
  .kbss (NOLOAD) : { __kernel_bss_start = .; *(.kernel.bss .kernel.bss.*) . = ALIGN(4); __kernel_bss_end = .; }
  __shell_load = __kernel_load + SIZEOF(.kernel) + SIZEOF(.kdata);
  .shell 0x80030000 : AT(__shell_load)
  {
    __shell_start = .;
    KEEP(*(.shell.text .shell.text.*))
    . = ALIGN(16);
  }
  .shdata : AT(__shell_load + SIZEOF(.shell))
  {
    *(.shell.rodata .shell.rodata.*)
    *(.shell.data .shell.data.*)
    . = ALIGN(16);
    __shell_end = .;
  }
  /DISCARD/ : { *(.data .data.*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
