/*
 * Collects every message that Post and Send hand over into one locked list, in arrival order, for
 * a test to inspect later. Both entry points go through Keep. Send also answers with
 * m_nSendResult. Take empties the list. Count, AwaitCount and NoticeLines only read it, so what
 * they see is limited to messages not yet taken.
 */
#include "testing/support/recording_main_window_sink.h"

#include <string>

void RecordingMainWindowSink::Post(MainWindowMessage message) {
    Keep(std::move(message));
}

std::int64_t RecordingMainWindowSink::Send(MainWindowMessage message) {
    Keep(std::move(message));
    return m_nSendResult;
}

void RecordingMainWindowSink::Keep(MainWindowMessage message) {
    {
        std::lock_guard lock(m_Lock);
        m_Messages.push_back(std::move(message));
    }
    // Notifying after the lock is released lets a woken AwaitCount take the lock at once.
    m_Arrived.notify_all();
}

std::vector<MainWindowMessage> RecordingMainWindowSink::Take() {
    std::lock_guard lock(m_Lock);
    std::vector<MainWindowMessage> taken;
    taken.swap(m_Messages);
    return taken;
}

std::size_t RecordingMainWindowSink::Count() const {
    std::lock_guard lock(m_Lock);
    return m_Messages.size();
}

bool RecordingMainWindowSink::AwaitCount(std::size_t count, std::chrono::milliseconds real_limit) {
    std::unique_lock lock(m_Lock);
    // Returns false when the limit passes first; only messages still held count, so a Take in
    // between lowers the total.
    return m_Arrived.wait_for(lock, real_limit, [&] { return m_Messages.size() >= count; });
}

std::vector<std::string> RecordingMainWindowSink::NoticeLines() const {
    std::lock_guard lock(m_Lock);
    std::vector<std::string> lines;
    for (const auto& message : m_Messages) {
        // Messages of other ids, and log events without a Notice, are left out.
        if (message.Id != WM_LOG_EVENT || !message.Notice) {
            continue;
        }
        lines.push_back(std::to_string(message.Notice->Action) + "|" +
                        message.Notice->Info.value_or("<null>") + "|" +
                        std::to_string(message.Notice->LogType));
    }
    return lines;
}
