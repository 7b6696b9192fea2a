// UDP port helpers for the netplay pages: whether a port can be bound, a
// search for a free one, a guest's local bind address, and the port of an
// endpoint text ("host:port"). The default netplay port is 7777.
#pragma once

#include <stddef.h>

#include "runtime/core/export.h"

// 1 when a UDP socket binds to the port on every local IPv4 address.
PSX_API int launcher_udp_port_available(unsigned port);
// The first bindable port of `count` (32 when 0 or less) from `start`, never
// past 65535; -1 when none. A start outside 1..65535 becomes 7777.
PSX_API int launcher_udp_find_free_port(unsigned start, int count);
// "0.0.0.0:<port>" with the first free port of 7778..7809; 0, or -1.
PSX_API int launcher_udp_prepare_guest_bind(char* buffer, size_t size);
// 1 when the text is decimal digits only with a value of 1 to 65535.
PSX_API int launcher_port_text_valid(const char* text);
// The port after the last ":", or 7777 when there is none in 1..65535.
PSX_API int launcher_endpoint_port(const char* endpoint);
// Rewrites the buffer as its host part (before the last ":", "0.0.0.0" when
// empty) and the port; 0, or -1.
PSX_API int launcher_endpoint_set_port(char* buffer, size_t size, unsigned port);
