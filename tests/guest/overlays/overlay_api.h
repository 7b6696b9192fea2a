/* The table each test overlay holds at its load address: the program that
   loads an overlay calls into it through these pointers. */
#pragma once

typedef struct OverlayApi {
  int (*compute)(int x);
  int (*sum)(const int* values, int count);
  int (*call_back)(int (*fn)(int), int x);
} OverlayApi;

#define OVERLAY_HEADER __attribute__((section(".overlay.header"), used))
