// The debug server's command table: one constant row per command name,
// ending with a row whose name is null. A handler runs on the emulation
// thread between guest instructions with the request id and a private copy
// of the request line, reads its arguments with the request readers (all
// of them before it changes anything: a number not of its form ends the
// handler there with a refusal) and answers only through
// debug_server_send_fmt and debug_server_send_line.
#pragma once

#include <stdint.h>

typedef void (*DebugCommandHandler)(int32_t id, const char* line);

struct DebugCommand {
  const char* name;
  DebugCommandHandler handler;
};

extern const DebugCommand g_debug_commands[];

// The row named exactly name, or null.
const DebugCommand* debug_command_find(const char* name);
