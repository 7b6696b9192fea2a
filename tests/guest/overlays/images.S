# The overlay images the program loads at run time, carried in its data.
    .section .rodata
.macro IMAGE name, path
    .globl \name, \name\()_end
    .balign 4
\name: .incbin "\path"
\name\()_end:
.endm
    IMAGE ov_a_image, OV_A_BIN
    IMAGE ov_b_image, OV_B_BIN
    IMAGE ov_c_image, OV_C_BIN
