// messenger_timer.h: a periodic timer that hands its ticks to a CTimerClient on the thread that owns it.
#pragma once
#include <QObject>
#include <QTimer>

#include <cstdint>

class CTimerClient;

// Owned by the client's owner; lives on a thread with a Qt event loop (the user-interface thread),
// which receives the ticks. The client is borrowed. Not copyable.
class CMessengerTimer {
public:
    CMessengerTimer();
    ~CMessengerTimer();  // stops the timer
    CMessengerTimer(const CMessengerTimer&) = delete;
    CMessengerTimer& operator=(const CMessengerTimer&) = delete;

    // Starts ticking every `period_ms` unless it already ticks.
    void Start(std::uint32_t period_ms);
    void Stop();
    void SetClient(CTimerClient* client) { m_pClient = client; }

    // The current timer's id; 0 when none runs. Ids count up from 1 and wrap before 2147483647.
    int TimerId() const { return m_nTimerId; }

private:
    QTimer m_Timer;
    CTimerClient* m_pClient = nullptr;
    int m_nTimerId = 0;
};
