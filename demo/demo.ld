/* The demo: loaded at 0x80080000, clear of the game routines the runtime
   knows by address, and entered at _start. Everything the program needs
   lies in one image; BSS is zeroed by the start-up code between
   __bss_start and _end. Data starts on a page of its own, so the
   program's stores never mark a page of its code as modified. The image
   ends below the scene record's pointer word (field.h), which the demo
   writes; should it grow that far, move the load address up. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80080000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  _gp = . + 0x7FF0;
  __bss_start = .;
  .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  . = ALIGN(4);
  _end = .;
  ASSERT(_end <= 0x800B0078, "the demo's image reaches the scene pointer at 0x800B0078")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
