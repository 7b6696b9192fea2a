// The mod controller policy: a callback through which a mod decides, each
// frame and per port, whether the pad is analog (1) or digital (2), with the
// mode the port starts in and whether the pad answers configuration
// commands.
#pragma once

#include <stdint.h>

// The record handed to the callback: 48 bytes, every field 32-bit.
struct PsxControllerPolicyRequest {
  uint32_t size;  // 48
  uint32_t player;  // 1 or 2
  uint32_t port;    // 0 or 1
  uint32_t mode;    // configured: 2 digital, else 1
  uint32_t mode_again;
  uint32_t left_stick_active;
  uint32_t dpad_active;
  uint32_t buttons;  // active low
  uint32_t lx, ly, rx, ry;
};
static_assert(sizeof(PsxControllerPolicyRequest) == 48, "policy request is 48 bytes");

typedef int32_t (*PsxControllerPolicyFn)(const PsxControllerPolicyRequest* request);

struct PsxControllerPolicy {
  PsxControllerPolicyFn callback = nullptr;
  uint32_t initial_mode = 1;   // 1 analog, 2 digital
  uint32_t config_capable = 0;
};
