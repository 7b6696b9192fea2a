# The scene overlay's image (scene.h), carried in the executable's data.
    .section .rodata
    .globl scene_image, scene_image_end
    .balign 4
scene_image: .incbin SCENE_BIN
scene_image_end:
