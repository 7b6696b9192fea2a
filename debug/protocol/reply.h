// The reply of the request being served: one heap buffer that starts at
// 65,536 bytes and doubles as texts are appended (each followed by "\n"),
// up to 64 MiB; a text that would pass that is dropped and the reply keeps
// what it had. Texts are collected only while the serving flag is set, so
// what the server emits outside a request goes nowhere.
//
// The emulation thread writes the reply while it executes a request; the IO
// thread reads it only after the request was marked answered.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DEBUG_REPLY_INITIAL_BYTES 65536u
#define DEBUG_REPLY_MAX_BYTES (64u << 20)

struct DebugReply {
  char* data;             // null until the first allocation
  uint64_t capacity;      // bytes allocated
  uint64_t length;        // bytes of text, without the NUL that follows it
  int serving;            // 1 while the emulation thread executes a request
  uint64_t heap_formats;  // formatted texts too long for the stack buffer
};

DebugReply& debug_reply();

// Allocates the initial 65,536 bytes once; false when that fails.
bool debug_reply_reserve();
// Starts collecting (length 0, serving set) and stops again.
void debug_reply_begin();
void debug_reply_end();
