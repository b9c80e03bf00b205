// free_port.h: a loopback port nothing listens on, for tests of a peer that is away.
#pragma once
#include <cstdint>

// A port on 127.0.0.1 that was bound and let go again: a connection there is refused until a test
// starts its own peer on it. 0 when no socket could be bound.
std::uint16_t FreeLoopbackPort();
