/* Polls both controller ports through the serial port the way a game does
   (sio_pad.h). The host test puts a known input on both ports before the
   program starts: port 1 a digital pad with Cross and Start held, port 2 an
   analog pad with Triangle held, the left stick full right and the right
   stick full up. Prints "PASS pad" or one FAIL line per wrong byte. */
#include <stdint.h>

#include "check.h"
#include "sio_pad.h"
#include "tty.h"

static void expect_pad(const char* name, int port, const uint8_t* want, int count) {
  uint8_t got[9] = {0};
  const int n = sio_pad_poll(port, got);
  tty_printf("%s:", name);
  for (int i = 0; i < n; ++i) tty_printf(" %02x", got[i]);
  tty_printf("\n");
  CHECK_EQ(name, n, count);
  for (int i = 0; i < count && i < n; ++i) CHECK_EQ(name, got[i], want[i]);
}

int main(void) {
  check_begin("pad");
  sio_pad_setup();
  /* Identity 0x41, 0x5A, buttons low (Start clear), high (Cross clear). */
  static const uint8_t port1[] = {0x41, 0x5A, 0xF7, 0xBF};
  /* Identity 0x73, 0x5A, buttons (Triangle clear), then right X, right Y,
     left X, left Y. */
  static const uint8_t port2[] = {0x73, 0x5A, 0xFF, 0xEF, 0x80, 0x00, 0xFF, 0x80};
  for (int round = 0; round < 2; ++round) {
    expect_pad("port 1", 0, port1, 4);
    expect_pad("port 2", 1, port2, 8);
  }
  return check_done();
}
