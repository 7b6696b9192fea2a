/* The fixture's main program: a guest program loaded at 0x80040000, above
   the test ROM's shell at 0x80030000 (its image runs without a gap up to
   the VSync routine, so a lower start would copy over the shell), whose
   code and data stay below the drawing-environment routine at 0x80045534,
   with the card routines at 0x80040464 and 0x80040554 after the start-up
   code, the VSync routine at 0x8004B54C, and nothing in the overlay window
   from 0x8006F000. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80040000;
  .text.start : { KEEP(*(.text.start)) }
  ASSERT(. <= 0x80040464, "the start-up code reaches the card BU initialisation routine")
  .fixed.card_bu_init 0x80040464 : { KEEP(*(.fixed.card_bu_init)) }
  ASSERT(. <= 0x80040554, "the card BU initialisation routine reaches the card store routine")
  .fixed.card_store 0x80040554 : { KEEP(*(.fixed.card_store)) }
  .text : { *(.text .text.*) }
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
