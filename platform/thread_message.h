// thread_message.h: one entry of a worker thread's message queue.
#pragma once
#include <cstdint>
#include <memory>

// Message ids keep their Win32 numbers because the plug-ins agree on them (a spooler posts
// kWmUser + 1001 to a sending thread). WM_USER itself is defined in common/main_window_port.h.
inline constexpr std::uint32_t WM_QUIT = 0x0012;  // ends the thread's message loop; wParam = exit code
inline constexpr std::uint32_t kWmUser = 0x0400;  // same value as WM_USER

// Base of an owned payload that travels with a message. Whoever holds the message owns the payload:
// the poster until the post succeeds, then the queue, then the receiving thread. A message still queued
// when its thread ends is destroyed with the queue, payload and all, so nothing leaks.
class ThreadPayload {
public:
    virtual ~ThreadPayload() = default;
};

// A payload holding one value (for example the path of a spool file).
template <typename T>
class ValuePayload : public ThreadPayload {
public:
    explicit ValuePayload(T value) : m_Value(std::move(value)) {}
    T m_Value;
};

// Movable, not copyable (it may own a payload).
struct ThreadMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::unique_ptr<ThreadPayload> pPayload;
};
