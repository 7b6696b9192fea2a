/* A guest program whose function a debug client calls: it leaves the
   function's address at a fixed RAM word and checks the function once
   itself, so the translation holds it as a function of its own. */
#include <stdint.h>

#include "check.h"

#define CALL_ADDRESS (*(volatile uint32_t*)0x800F0000u)

__attribute__((noinline)) uint32_t debug_call_add(uint32_t a, uint32_t b) { return a + b; }

int main(void) {
  check_begin("debug_call");
  CALL_ADDRESS = (uint32_t)(uintptr_t)&debug_call_add;
  CHECK_EQ("the called function adds", debug_call_add(2, 3), 5);
  return check_done();
}
