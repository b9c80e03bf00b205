/*
 * Holds one loopback TCP port per process that is bound but never listening, so every connection
 * to it is refused. The port can also be written into the simulator channel settings of the
 * current instance. RefusingLoopbackPort creates the socket on first use, and
 * PointSimulatorChannelsAtARefusingPort reuses that same port.
 */
#include "testing/support/refusing_simulator_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/registry_layout.h"
#include "platform/registry_store.h"

namespace {

// Bound, not listening: a connection attempt is refused at once. The port stays ours while the
// socket is open, so no later listener on the machine can take it over.
class BoundLoopbackSocket {
public:
    BoundLoopbackSocket() {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_nFd < 0) {
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then reads back which one it
        // gave.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            // If bind or getsockname fails, m_nPort stays 0, which callers read as no port.
            m_nPort = ntohs(address.sin_port);
        }
    }
    ~BoundLoopbackSocket() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    BoundLoopbackSocket(const BoundLoopbackSocket&) = delete;
    BoundLoopbackSocket& operator=(const BoundLoopbackSocket&) = delete;

    std::uint16_t Port() const { return m_nPort; }

private:
    int m_nFd = -1;
    std::uint16_t m_nPort = 0;
};

}  // namespace

std::uint16_t RefusingLoopbackPort() {
    // The function-local static is built once, on the first call, and lives until the program
    // ends, so every call returns the same port.
    static const BoundLoopbackSocket socket;
    return socket.Port();
}

bool PointSimulatorChannelsAtARefusingPort() {
    const std::uint16_t port = RefusingLoopbackPort();
    if (port == 0) {
        return false;
    }
    const std::string root = RegistryLayout::kRoot;
    bool written = true;
    for (const char* side : {"\\Feeders\\SIMULATOR", "\\Receivers\\SIMULATOR"}) {
        // The write comes before `&& written`, so the second side is still written after the first
        // one fails.
        written = RegistryStore::WriteDword(root + side, RegistryLayout::Channel::kPort, port) ==
                      kRegistrySuccess &&
                  written;
    }
    return written;
}
