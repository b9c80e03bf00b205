// polling_flag.h: the poll server's run flag, shared by the server, its poll thread and the receivers.
#pragma once
#include <atomic>

// Set by CPollServer::Start, cleared by Stop (and by Start when no thread could be made). The poll
// loop and every receiver wait read it and give up soon after it is cleared. One per process.
extern std::atomic<bool> g_bPolling;
