/*
 * Wraps a QTimer whose ticks call the client's OnTimer, and keeps a nonzero id while it runs.
 */
#include "host/core/messenger_timer.h"

#include <atomic>

#include "host/core/database_connection.h"

namespace {
std::atomic<int> g_nNextTimerId{1};
}

CMessengerTimer::CMessengerTimer() {
    // With no client set, ticks do nothing.
    QObject::connect(&m_Timer, &QTimer::timeout, [this] {
        if (m_pClient != nullptr) {
            m_pClient->OnTimer();
        }
    });
}

CMessengerTimer::~CMessengerTimer() {
    Stop();
}

void CMessengerTimer::Start(std::uint32_t period_ms) {
    if (m_nTimerId != 0) {
        return;
    }
    int id = g_nNextTimerId.fetch_add(1);
    // Resets the counter near the int limit, so ids stay positive.
    if (id + 1 >= 2147483647) {
        g_nNextTimerId = 1;
    }
    m_nTimerId = id;
    m_Timer.start(static_cast<int>(period_ms));
}

void CMessengerTimer::Stop() {
    m_Timer.stop();
    m_nTimerId = 0;
}
