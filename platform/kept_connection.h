// kept_connection.h: what the system can tell about a TCP connection kept between HTTP requests,
// without reading from it. The HTTP client uses it to decide whether a kept connection may carry the
// next request, and whether a request that broke one can have reached the peer at all.
#pragma once
#include <cstdint>

namespace kept_connection {

// True when nothing has come on an idle connection since its last answer: no end, no reset and no
// stray byte. A peer that closed it (a keep-alive time-out, a restart) has left its end there.
bool LooksOpen(int fd);

// The bytes the system has sent on the socket so far, retransmissions included; false when it cannot
// tell (not a TCP socket, or a kernel without the count).
bool BytesSent(int fd, std::uint64_t& bytes);

// True when the peer's end had closed before data we sent reached it: its close (FIN) came first and
// then a reset answered our data, which a closed socket never reads. Only the system's pending error
// says so; a reset still on its way reads as false.
bool PeerClosedFirst(int fd);

// The local port of a connected socket, 0 when unknown.
int LocalPort(int fd);

}  // namespace kept_connection
