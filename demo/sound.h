/* The tune: two SPU voices playing ADPCM samples uploaded by DMA channel 4,
   a lead and a bass, sequenced by the frame number. */
#pragma once

#include <stdint.h>

void sound_init(void);
/* Starts and stops this frame's notes; the lead's note (semitones above
   A3), or -1 while it rests. */
int sound_step(uint32_t frame);
