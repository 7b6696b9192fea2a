/* A native mod module for the session tests. Every callback appends
 * "<tag> <event>" to the file that CORVANE_NATIVE_EVENTS names, the tag being
 * the module's "tag" option; loading the library writes the file that
 * CORVANE_NATIVE_MARKER names, so a test can tell whether its code ever ran.
 * Compile-time switches make the variants: PROBE_REJECT (startup answers 0),
 * PROBE_SHORT (a 56-byte descriptor), PROBE_ABI2, PROBE_NO_ENTRY, PROBE_CHAIN
 * (its function hook calls call_next twice and logs both results),
 * PROBE_CALLER (its function hook calls the guest; see probe_function). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mods/runtime/native/psx_native_mod.h"

static const PsxNativeHostV1* s_host;
static char s_tag[32] = "?";

static void append(const char* path_var, const char* text) {
  const char* path = getenv(path_var);
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  ssize_t n = write(fd, text, strlen(text));
  (void)n;
  close(fd);
}

static void event(const char* what) {
  char line[160];
  snprintf(line, sizeof line, "%s %s\n", s_tag, what);
  append("CORVANE_NATIVE_EVENTS", line);
}

__attribute__((constructor)) static void probe_loaded(void) { append("CORVANE_NATIVE_MARKER", "loaded\n"); }

static int probe_startup(void* user, const PsxNativeHostV1* host) {
  (void)user;
  s_host = host;
  if (!host->option(host->context, "tag", s_tag, sizeof s_tag)) strcpy(s_tag, "untagged");
  char line[64];
  snprintf(line, sizeof line, "started as %s", s_tag);
  host->log(host->context, line);
  event("startup");
#ifdef PROBE_REJECT
  return 0;
#else
  return 1;
#endif
}

static void probe_shutdown(void* user) { (void)user; event("shutdown"); }
static void probe_vblank(void* user) { (void)user; event("vblank"); }
static void probe_savestate(void* user) { (void)user; event("savestate"); }
/* A function hook replaces the function: v0 = 0x600D, back to ra. A block
 * hook sets v1 = 0xB10C and lets the host resume after the block. */
static void probe_function(void* user, PsxNativeRegs* regs, PsxNativeCall* call) {
  (void)user;
#ifdef PROBE_CHAIN
  event("function");
  const int first = call->call_next(call->host, regs);
  const int second = call->call_next(call->host, regs);
  char line[32];
  snprintf(line, sizeof line, "next %d %d", first, second);
  event(line);
#elif defined(PROBE_CALLER)
  /* Calls the symbol of option "call" with the arguments 1..6 and returns its
   * v0; logs the result, v0, v1 and whether the registers and the 32 bytes
   * below sp came back unchanged, then the result of calling the symbol of
   * option "victim", when given. */
  static const uint32_t args[6] = {1, 2, 3, 4, 5, 6};
  char symbol[64], line[96];
  uint8_t stack[32];
  const PsxNativeRegs before = *regs;
  for (uint32_t i = 0; i < 32; ++i) stack[i] = s_host->read_byte(regs->r[29] - 32 + i);
  PsxNativeCallResult result = {sizeof result, 0, 0};
  if (!s_host->option(s_host->context, "call", symbol, sizeof symbol)) strcpy(symbol, "?");
  const int rc = s_host->call_symbol(call->host, regs, symbol, args, 6, &result);
  int same = memcmp(&before, regs, sizeof before) == 0;
  for (uint32_t i = 0; i < 32; ++i) same &= stack[i] == s_host->read_byte(regs->r[29] - 32 + i);
  snprintf(line, sizeof line, "call %d %u %u %s", rc, result.v0, result.v1, same ? "same" : "changed");
  event(line);
  if (s_host->option(s_host->context, "victim", symbol, sizeof symbol)) {
    snprintf(line, sizeof line, "victim %d", s_host->call_symbol(call->host, regs, symbol, args, 0, &result));
    event(line);
  }
  /* Option "sp": a call with that stack pointer instead, and whether the
   * 32 bytes below it stayed as they were. */
  if (s_host->option(s_host->context, "sp", symbol, sizeof symbol)) {
    const uint32_t sp = regs->r[29], other = (uint32_t)strtoul(symbol, NULL, 0);
    for (uint32_t i = 0; i < 32; ++i) stack[i] = s_host->read_byte(other - 32 + i);
    regs->r[29] = other;
    const int at = s_host->call_address(call->host, regs, 0x80010500, args, 6, &result);
    same = 1;
    for (uint32_t i = 0; i < 32; ++i) same &= stack[i] == s_host->read_byte(other - 32 + i);
    regs->r[29] = sp;
    snprintf(line, sizeof line, "sp %d %s", at, same ? "same" : "changed");
    event(line);
  }
  /* Option "elsewhere": a guest function given the hook's return address
   * leaves through it (-1); the frame has bailed, so calls give 0 after it,
   * and the guest goes on where that function left. */
  if (s_host->option(s_host->context, "elsewhere", symbol, sizeof symbol)) {
    const uint32_t ra = call->ra;
    snprintf(line, sizeof line, "elsewhere %d", s_host->call_symbol(call->host, regs, symbol, &ra, 1, &result));
    event(line);
    snprintf(line, sizeof line, "after %d", s_host->call_symbol(call->host, regs, "resident/mod_six", args, 6, &result));
    event(line);
    return;
  }
  regs->r[2] = rc == 1 ? result.v0 : 0;
  regs->pc = call->ra;
#else
  regs->r[2] = 0x600D;
  regs->pc = call->ra;
  event("function");
#endif
}
static void probe_block(void* user, PsxNativeRegs* regs, PsxNativeBlock* block) {
  (void)user, (void)block;
  regs->r[3] = 0xB10C;
  event("block");
}

static const PsxNativeModV1 s_descriptor = {
#ifdef PROBE_SHORT
    PSX_NATIVE_MOD_V1_MIN_SIZE,
#else
    PSX_NATIVE_MOD_V1_BLOCK_SIZE,
#endif
#ifdef PROBE_ABI2
    2,
#else
    PSX_NATIVE_MOD_ABI_VERSION,
#endif
    NULL, probe_startup, probe_shutdown, probe_function, probe_vblank, probe_savestate, probe_block,
};

#ifndef PROBE_NO_ENTRY
__attribute__((visibility("default"))) const PsxNativeModV1* psx_native_mod_v1(void) { return &s_descriptor; }
#endif
