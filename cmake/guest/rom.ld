/* Guest ROM: 512 KiB at 0xBFC00000, entered at the reset vector (its first
   word). Code that runs from RAM (the kernel) is linked at its run address in
   RAM with its load address in the ROM; the ROM copies it down before use:
   __kernel_load (ROM), __kernel_start.. __kernel_end (RAM). */
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.reset)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(16);
  __kernel_load = .;
  .kernel 0x80000500 : AT(__kernel_load)
  {
    __kernel_start = .;
    KEEP(*(.kernel.text .kernel.text.*))
    *(.kernel.rodata .kernel.rodata.*)
    *(.kernel.data .kernel.data.*)
    . = ALIGN(4);
    __kernel_end = .;
  }
  .kernel.bss (NOLOAD) : { __kernel_bss_start = .; *(.kernel.bss .kernel.bss.*) . = ALIGN(4); __kernel_bss_end = .; }
  /DISCARD/ : { *(.data .data.*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
