// refusing_simulator_port.h: keeps a test's gateway off the simulator peer of ./run.sh.
//
// An instance made by vantrell-setup points both simulator channels at 127.0.0.1:7070, where ./run.sh
// starts its simulator peer. A gateway a test starts on such an instance would log in there whenever
// some peer listens on that port on this machine, and take the lines queued for another gateway (or
// hand that peer its own messages). Tests point the channels at a loopback port of their own instead,
// one that refuses every connection, so the channels fail as they do with nobody listening.
#pragma once
#include <cstdint>

// The refusing port: bound on 127.0.0.1, never listening, held until the test program ends (one per
// process). 0 when no socket could be bound.
std::uint16_t RefusingLoopbackPort();

// Writes the refusing port as "Port" of Feeders\SIMULATOR and Receivers\SIMULATOR in the instance
// the registry store currently uses (VANTRELL_HOME). True when both were written.
bool PointSimulatorChannelsAtARefusingPort();
