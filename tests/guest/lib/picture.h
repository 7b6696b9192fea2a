/* The picture of the host's windowed runs: the display on at 320 x 240
   (NTSC, 15-bit), showing a dark blue field with a red 128 x 128 square in
   the middle. */
#pragma once

void picture_show(void);
