// The owner of a loopback connection's far socket (see peer_owner.h). One
// netlink request names the socket exactly (addresses, ports, no cookie);
// the kernel answers with its inet_diag record, which carries the uid of
// the user that created it, or with an error when there is none.
#include "debug/peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

}  // namespace

int64_t debug_tcp_socket_owner(const sockaddr_in& local, const sockaddr_in& remote) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  DiagRequest req;
  memset(&req, 0, sizeof req);
  req.header.nlmsg_len = sizeof req;
  req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.header.nlmsg_flags = NLM_F_REQUEST;
  req.header.nlmsg_seq = 1;
  req.body.sdiag_family = AF_INET;
  req.body.sdiag_protocol = IPPROTO_TCP;
  req.body.idiag_states = ~0u;
  req.body.id.idiag_sport = local.sin_port;
  req.body.id.idiag_dport = remote.sin_port;
  req.body.id.idiag_src[0] = local.sin_addr.s_addr;
  req.body.id.idiag_dst[0] = remote.sin_addr.s_addr;
  req.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;

  int64_t owner = -1;
  if (sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof req)) {
    pollfd p{fd, POLLIN, 0};
    alignas(nlmsghdr) char answer[8192];
    const ssize_t n = poll(&p, 1, 1000) == 1 ? recv(fd, answer, sizeof answer, 0) : -1;
    int left = int(n);
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(answer); n > 0 && NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      const inet_diag_msg* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (m->id.idiag_sport == local.sin_port && m->id.idiag_dport == remote.sin_port) {
        owner = m->idiag_uid;
        break;
      }
    }
  }
  close(fd);
  return owner;
}

int64_t debug_connection_peer_owner(int fd) {
  sockaddr_in ours, theirs;
  socklen_t a = sizeof ours, b = sizeof theirs;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &a) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0 || ours.sin_family != AF_INET ||
      theirs.sin_family != AF_INET)
    return -1;
  return debug_tcp_socket_owner(theirs, ours);
}

void debug_peer_refusal_line(int64_t owner, char* out, size_t size) {
  if (owner >= 0)
    snprintf(out, size, "corvane: debug server refused a connection from uid %lld\n", (long long)owner);
  else
    snprintf(out, size, "corvane: debug server refused a connection from uid unknown\n");
}
