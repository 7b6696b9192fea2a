/* The fixture's main program: a guest program loaded at 0x80040000, above
   the test ROM's shell at 0x80030000 (its image runs without a gap up to
   the VSync routine, so a lower start would copy over the shell), whose
   code and data stay below the drawing-environment routine at 0x80045534,
   with the VSync routine at 0x8004B54C, and nothing in the overlay window
   from 0x8006F000. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80040000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  _gp = . + 0x7FF0;
  __bss_start = .;
  .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  . = ALIGN(4);
  _end = .;
  ASSERT(_end <= 0x80045534, "the program reaches the drawing-environment routine")
  .fixed.draw_environment 0x80045534 : { KEEP(*(.fixed.draw_environment)) }
  ASSERT(. <= 0x8004B54C, "the drawing-environment routine reaches the VSync routine")
  .fixed.vsync 0x8004B54C : { KEEP(*(.fixed.vsync)) }
  ASSERT(. <= 0x8006F000, "the program reaches the overlay window")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
