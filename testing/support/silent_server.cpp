#include "testing/support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

SilentServer::SilentServer() {
    m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nFd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Room in the queue for every connect a test makes, since none is ever taken from it.
    if (::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(m_nFd, 64) == 0 &&
        ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_nPort = ntohs(address.sin_port);
    }
}

SilentServer::~SilentServer() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

std::size_t SilentServer::Connections() const {
    // For a listening socket the system reports the length of its accept queue here.
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (m_nFd < 0 || ::getsockopt(m_nFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return 0;
    }
    return info.tcpi_unacked;
}
