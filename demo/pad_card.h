/* Serial port 0: the pad in slot 1 and the memory card in slot 1, by the
   controllers' byte protocols. */
#pragma once

#include <stdint.h>

void sio_setup(void);
/* Pad 1's buttons (active low), or 0xFFFF when no pad answers. */
uint16_t pad_read(void);

/* The card's 128-byte frames; 1 when the card answered with a good end. */
int card_read_frame(uint32_t frame, uint8_t out[128]);
int card_write_frame(uint32_t frame, const uint8_t in[128]);

/* The demo's save: a one-block file named CARD_FILE_NAME in the card's
   directory, whose third frame holds CARD_SAVE_TEXT (a blank card is
   formatted first); card_load finds it through the directory and checks
   it. 0 on success, else a short reason. */
#define CARD_FILE_NAME "BADEMO-00026CVDEMO"
#define CARD_SAVE_TEXT "CORVANE DEMO SAVE 1"
const char* card_save(void);
const char* card_load(void);
