/* The movie frames' library image stand-in: 0x16000 bytes at 0x801D3000
   (see movie_image.S). */
    .set noreorder
    .text
    .globl movie_library_base
    .type movie_library_base, @function
movie_library_base:
    jr    $ra
    nop
    .size movie_library_base, . - movie_library_base
    .space 0x16000 - 8
