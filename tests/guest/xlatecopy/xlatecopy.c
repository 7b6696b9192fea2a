/* A string handed to a function that uses 4 KiB of stack before it reads
   the string: a translated copy placed just below the caller's stack
   pointer would be overwritten by that frame. */
#include "bios.h"
#include "tty.h"

static const char kSource[] = "\x82\xa0\x82\xa2\x82\xa4"; /* three hiragana */

__attribute__((noinline)) void show(const char* s) {
  volatile char frame[4096];
  for (int i = 0; i < (int)sizeof frame; ++i) frame[i] = 0x55;
  tty_printf("xlatecopy:");
  for (int i = 0; s[i]; ++i) tty_printf(" %02x", (unsigned char)s[i]);
  tty_printf(" (%x)\n", (unsigned char)frame[100]);
}

/* Called through a pointer so that the call goes through the dispatcher. */
void (*volatile g_show)(const char*) = show;

int main(void) {
  g_show(kSource);
  bios_puts("PASS xlatecopy\n");
  return 0;
}
