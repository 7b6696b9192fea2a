/* The standalone movie's image stand-in, 0x7453 bytes at 0x8006FAF0: the
   test notes it and the library image (movie_library.S) as movie image
   candidates. Neither is ever loaded; their translation gives the build's
   code digests of the known movie images. */
    .set noreorder
    .text
    .globl movie_image_base
    .type movie_image_base, @function
movie_image_base:
    jr    $ra
    nop
    .size movie_image_base, . - movie_image_base
    .space 0x7453 - 8
