// Who is on the other end of a loopback connection: the user that owns the
// connecting socket, looked up in the kernel's TCP table through a
// sock_diag query for the exact socket (its local address and port are the
// peer's, its remote ones ours). The debug server serves only connections
// of its own effective user.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// The owner uid of the IPv4 TCP socket bound to `local` and connected to
// `remote`; -1 when no such socket is found or the query fails.
int64_t debug_tcp_socket_owner(const sockaddr_in& local, const sockaddr_in& remote);

// The owner of the socket at the other end of the connection fd; -1 when it
// cannot be found.
int64_t debug_connection_peer_owner(int fd);

// The line told when a connection is refused: "corvane: debug server
// refused a connection from uid N\n", or "uid unknown" when the owner could
// not be found (-1).
void debug_peer_refusal_line(int64_t owner, char* out, size_t size);
