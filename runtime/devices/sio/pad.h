// The two controllers on the serial port as the host sees them: buttons,
// sticks, connection, configuration capability and requested mode in, motor
// values (rumble) out. The host writes them once per frame on the guest
// thread; the pad protocol reads them at the guest's next poll.
//
// Buttons are active low (a pressed button is a 0 bit) in the console's
// order: 0 select, 1 L3, 2 R3, 3 start, 4 up, 5 right, 6 down, 7 left, 8 L2,
// 9 R2, 10 L1, 11 R1, 12 triangle, 13 circle, 14 cross, 15 square. Stick
// bytes are centred at 0x80. Ports are 0 and 1; setters ignore other ports.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// One player's pad as host input and netplay produce it (8 bytes).
typedef struct PsxNetPad {
  uint16_t buttons;        // active low
  uint8_t lx, ly, rx, ry;  // 0x80 centre
  uint8_t analog;          // non-zero: the pad should report analog mode
  uint8_t valid;           // 1 when captured this frame
} PsxNetPad;
PSX_STATIC_ASSERT(sizeof(PsxNetPad) == 8, "PsxNetPad is 8 bytes");

// Copy of the last 0x42 poll the guest made (16 bytes).
#pragma pack(push, 1)
typedef struct SioPadReceipt {
  uint64_t polls;
  uint8_t port;
  uint8_t identity;
  uint8_t data_start;  // 0x5A
  uint16_t buttons;
  uint8_t analog;
  uint8_t pad[2];
} SioPadReceipt;
#pragma pack(pop)
PSX_STATIC_ASSERT(sizeof(SioPadReceipt) == 16, "pad receipt is 16 bytes");

// 1 selects the older configuration behaviour (no configuration mode; a few
// status commands answered in any mode).
PSX_DATA uint32_t g_pad_legacy_cfg;

// The host frame's transfer of one PsxNetPad: buttons, sticks, and the
// requested mode (applied at the next poll unless the pad is in it already).
PSX_API void sio_apply_net_pad(int port, const PsxNetPad* pad);

PSX_API void sio_set_pad_state_slot(int port, uint16_t buttons);
PSX_API void sio_set_pad_state(uint16_t buttons);  // port 0
PSX_API void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
// Sets the mode at once, cancelling a pending request, and the sticks.
PSX_API void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
PSX_API void sio_request_pad_type(int port, int analog);
PSX_API void sio_set_pad_connected(int port, int on);  // off also stops the motors
PSX_API void sio_connect_pad(int port);
PSX_API void sio_set_pad_config_capable(int port, int on);
PSX_API void sio_set_legacy_cfg(int on);
PSX_API int sio_get_legacy_cfg(void);

PSX_API uint32_t sio_get_pad_buttons(void);               // port 0
PSX_API uint32_t sio_get_pad_buttons_slot(int port);      // 0xFFFFFFFF for a bad port
PSX_API int sio_get_pad_connected(int port);
PSX_API int sio_get_pad_analog(int port);
PSX_API void sio_get_pad_sticks(int port, uint8_t out[4]);
// Both motor values (0 for a bad or unconnected port); returns the large one.
PSX_API uint32_t sio_get_pad_rumble(int port, uint8_t* out_small, uint8_t* out_large);
PSX_API void sio_get_pad_receipt(SioPadReceipt* out);
// Netplay start: both pads connected, digital, idle and neutral.
PSX_API void sio_netplay_canonicalize_session_pads(void);

// Multitap adapters are not modelled.
PSX_API void sio_set_multitap(int on);
PSX_API void sio_set_multitap_port(int port);
PSX_API int sio_get_multitap(void);
PSX_API int sio_get_multitap_port(void);
PSX_API int sio_pad_on_multitap(int port);
PSX_API void sio_set_multitap_analog(int on);
PSX_API int sio_get_multitap_analog(void);
