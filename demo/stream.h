/* The CD-ROM drive: the stream file found through the disc's ISO9660
   directory, then read sector by sector while the demo runs, each sector
   moved to RAM by DMA channel 3 and checked. */
#pragma once

#include <stdint.h>

/* Finds STREAM.BIN; 0 when there is none (no disc, or no such file). */
int stream_open(void);
/* Starts reading the file. */
void stream_start(void);
/* Takes the sectors that arrived; call it often. The number of sectors
   received so far. */
int stream_poll(void);
/* Sectors in the file. */
int stream_total(void);
/* 0 while every sector arrived intact; else 1 + the first bad sector's
   index, or -1 when the drive reported an error. */
int stream_failed(void);
/* A colour for sector i's slot of the progress bar, from its data. */
uint32_t stream_color(int i);
