/* Self-checking guest programs: each check compares a value with the
   expected one and reports a mismatch on the console as
   "FAIL <program>: <what>: got 0x... expected 0x..."; check_done prints
   "PASS <program>" when every check held, else "FAIL <program>: <n> of <m>
   checks failed", and returns the number of failed checks (main's result).
   The host test reads these lines. */
#pragma once

#include <stdint.h>

void check_begin(const char* program);
int check_eq(const char* what, uint32_t got, uint32_t expected);
#define CHECK_EQ(what, got, expected) check_eq((what), (uint32_t)(got), (uint32_t)(expected))
int check_done(void);
