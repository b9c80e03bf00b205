#include "platform/kept_connection.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace kept_connection {

bool LooksOpen(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // Any event at all on an idle connection (its end, a reset, bytes nobody asked for) makes it unfit
    // for a request; so does a socket that cannot be asked.
    return ready == 0;
}

bool ReadSendCounts(int fd, SendCounts& counts) {
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_sent) + sizeof(info.tcpi_bytes_sent)) {
        return false;
    }
    counts.sent = info.tcpi_bytes_sent;
    counts.acked = info.tcpi_bytes_acked;
    counts.allAcked = info.tcpi_unacked == 0;
    return true;
}

bool ResetAfterPeerClose(int fd) {
    // A reset that finds the connection already closed by the peer leaves EPIPE; one that finds it
    // open leaves ECONNRESET.
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == EPIPE;
}

int LocalPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return 0;
}

}  // namespace kept_connection
