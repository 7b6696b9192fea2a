/* A pad poll through the serial port the way a game does it: select the
   port, send 0x01 and the poll command 0x42, then read the pad's identity,
   0x5A and its data bytes, waiting for each byte's reply and acknowledging
   the pad's interrupt. */
#pragma once

#include <stdint.h>

/* Sets the serial port's mode and baud rate for the pads. */
void sio_pad_setup(void);
/* Polls a port (0 or 1); fills out (9 bytes) with the reply bytes from the
   identity on and returns how many arrived before the pad stopped
   acknowledging. */
int sio_pad_poll(int port, uint8_t* out);
