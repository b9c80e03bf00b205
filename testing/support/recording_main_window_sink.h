// recording_main_window_sink.h: a main-window sink for tests that keeps every message it receives.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/main_window_port.h"

// Owned by a test; install it with ScopedMainWindowSink. Post and Send may come from any thread.
// Messages are kept (and so owned) until the sink is destroyed or Take is called.
class RecordingMainWindowSink : public MainWindowSink {
public:
    void Post(MainWindowMessage message) override;
    std::int64_t Send(MainWindowMessage message) override;

    // Messages received so far, in arrival order; the sink keeps none of them afterwards.
    std::vector<MainWindowMessage> Take();
    std::size_t Count() const;
    // Blocks, for at most `real_limit`, until at least `count` messages arrived.
    bool AwaitCount(std::size_t count, std::chrono::milliseconds real_limit);
    // Log-event notices received so far, as (action, info or "<null>", log type) texts for assertions.
    std::vector<std::string> NoticeLines() const;

    std::int64_t m_nSendResult = 0;  // what Send answers; set before installing

private:
    void Keep(MainWindowMessage message);

    mutable std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::vector<MainWindowMessage> m_Messages;  // guarded by m_Lock
};
