// kept_connection.h: what the system can tell about a TCP connection kept between HTTP requests,
// without reading from it. The HTTP client uses it to decide whether a kept connection may carry the
// next request, and whether a request that broke one can have reached the peer at all.
#pragma once
#include <cstdint>

namespace kept_connection {

// True when nothing has come on an idle connection since its last answer: no end, no reset and no
// stray byte. A peer that closed it (a keep-alive time-out, a restart) has left its end there.
bool LooksOpen(int fd);

// What the system has done with the bytes we wrote on a socket so far.
struct SendCounts {
    std::uint64_t sent = 0;   // bytes sent, retransmissions included
    std::uint64_t acked = 0;  // bytes the peer's system acknowledged (took in)
    bool allAcked = false;    // nothing sent is still waiting for its acknowledgement
};
// False when the system cannot tell (not a TCP socket, or a kernel without the counts).
bool ReadSendCounts(int fd, SendCounts& counts);

// True when the socket was reset after the peer's close (FIN) had come: the system's pending error
// reads EPIPE. Whatever we wrote after that close can draw the reset, our own closing words included,
// so this alone does not say which of our bytes the closed end refused; a reset still on its way reads
// as false.
bool ResetAfterPeerClose(int fd);

// The local port of a connected socket, 0 when unknown.
int LocalPort(int fd);

}  // namespace kept_connection
