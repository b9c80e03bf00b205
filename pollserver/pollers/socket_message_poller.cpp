#include "pollserver/pollers/socket_message_poller.h"

#include <algorithm>

#include "common/debug_log.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

namespace {

// Bytes of a skipped line shown in the log.
constexpr std::size_t kSkippedStartBytes = 40;

}  // namespace

CSocketMessagePoller::CSocketMessagePoller(CDebugLog* log, AnswerEnd answer_end)
    : m_pLog(log), m_AnswerEnd(answer_end) {}

void CSocketMessagePoller::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CSocketMessagePoller::Connect() {
    const ReceiverSettings& settings = ActiveReceiverSettings();
    Disconnect();
    if (m_Socket.Create() && m_Socket.Connect(settings.IpAddress, settings.Port)) {
        return true;
    }
    Log("\n Receiver connection to " + settings.IpAddress + ":" + std::to_string(settings.Port & 0xFFFFu) +
        " failed: " + (m_Socket.LastErrorText().empty() ? "no usable port" : m_Socket.LastErrorText()));
    m_Socket.Close();
    return false;
}

void CSocketMessagePoller::Disconnect() {
    KeepReadAhead();
    m_Socket.Close();
}

std::size_t CSocketMessagePoller::ResponseLength(std::string_view received) const {
    const bool markers = m_AnswerEnd == AnswerEnd::kLineEndEtxOr11EE;
    const std::string_view ends = markers ? std::string_view("\r\n\x03", 3) : std::string_view("\r\n", 2);
    std::size_t end = 0;
    const std::size_t line_end = received.find_first_of(ends);
    if (line_end != std::string_view::npos) {
        end = line_end + 1;
        if (received[line_end] == '\r' && end < received.size() && received[end] == '\n') {
            ++end;
        }
    }
    if (markers) {
        const std::size_t marker = received.find("11EE");
        if (marker != std::string_view::npos && (end == 0 || marker + 4 < end)) {
            end = marker + 4;
        }
    }
    return end;
}

bool CSocketMessagePoller::IsResponseComplete(std::size_t count) const {
    const std::string_view received(m_strPending.data(), std::min(count, m_strPending.size()));
    return ResponseLength(received) != 0;
}

void CSocketMessagePoller::LogSkipped(const std::string& why) {
    Log("\n Receiver: line of " + std::to_string(m_nSkipped) + " bytes skipped (" + why +
        "), it began: " + m_strSkippedStart);
    m_bSkipping = false;
    m_nSkipped = 0;
    m_strSkippedStart.clear();
}

CSocketMessagePoller::Taken CSocketMessagePoller::TakeAnswer(std::string& answer) {
    for (;;) {
        if (m_bDropLineFeed && !m_strPending.empty()) {
            if (m_strPending.front() == '\n') {
                m_strPending.erase(0, 1);
            }
            m_bDropLineFeed = false;
        }
        if (m_bSkipping) {
            const std::size_t length = ResponseLength(m_strPending);
            if (length == 0) {
                m_nSkipped += m_strPending.size();
                m_strPending.clear();
                return Taken::kNeedMore;
            }
            m_nSkipped += length;
            m_bDropLineFeed = m_strPending[length - 1] == '\r';
            m_strPending.erase(0, length);
            LogSkipped("longer than " + std::to_string(kExchangeSize) + " bytes");
            continue;
        }
        if (!IsLineProtocol()) {
            if (const std::size_t length = ResponseLength(m_strPending); length != 0) {
                answer = m_strPending.substr(0, length);
                m_strPending.erase(0, length);
                return Taken::kAnswer;
            }
            if (m_strPending.size() < kExchangeSize) {
                return Taken::kNeedMore;
            }
            Log("\n Receiver: " + std::to_string(m_strPending.size()) + " bytes without a complete answer");
            m_strPending.clear();
            return Taken::kTooLong;
        }
        // A line counts when its end lies within the exchange; the end decides, so a line feed
        // after a carriage return at the last place still belongs to it.
        const std::string_view head = std::string_view(m_strPending).substr(0, kExchangeSize);
        if (ResponseLength(head) != 0) {
            const std::size_t length = ResponseLength(m_strPending);
            answer = m_strPending.substr(0, length);
            m_strPending.erase(0, length);
            return Taken::kAnswer;
        }
        if (m_strPending.size() < kExchangeSize) {
            return Taken::kNeedMore;
        }
        // Too long to be one of ours: drop this line alone and read on, so the lines after it come.
        m_bSkipping = true;
        m_nSkipped = 0;
        m_strSkippedStart = m_strPending.substr(0, kSkippedStartBytes);
    }
}

bool CSocketMessagePoller::GetResponse() {
    m_strResponse.clear();
    for (;;) {
        switch (TakeAnswer(m_strResponse)) {
            case Taken::kAnswer:
                if (IsLineProtocol() && m_strResponse.back() == '\r' && TakeSplitLineFeed()) {
                    m_strResponse.push_back('\n');
                }
                return true;
            case Taken::kTooLong:
                return false;
            case Taken::kNeedMore:
                break;
        }
        const auto result =
            m_Socket.ReceiveSome(m_strPending, kExchangeSize - m_strPending.size(), Timing(kReadyWait));
        if (!g_bPolling.load()) {
            return false;
        }
        if (result == TcpClient::ReceiveResult::kTimeout) {
            continue;  // wait on, in steps, while the server runs
        }
        if (result != TcpClient::ReceiveResult::kData) {
            Log("\n Receiver: connection ended: " + m_Socket.LastErrorText());
            return false;
        }
    }
}

bool CSocketMessagePoller::TakeSplitLineFeed() {
    if (!m_strPending.empty()) {
        return false;  // what follows is no line feed, or the answer would hold it already
    }
    if (m_Socket.ReceiveSome(m_strPending, kExchangeSize, Timing(kReadyWait)) ==
            TcpClient::ReceiveResult::kData &&
        m_strPending.front() == '\n') {
        m_strPending.erase(0, 1);
        return true;
    }
    return false;
}

void CSocketMessagePoller::KeepReadAhead() {
    // Bytes already here would die with the connection: take them in without waiting.
    std::size_t taken = 0;
    while (m_Socket.IsOpen() && taken < kReadAheadLimit) {
        const std::size_t before = m_strPending.size();
        if (m_Socket.ReceiveSome(m_strPending, kExchangeSize, Milliseconds(0)) !=
            TcpClient::ReceiveResult::kData) {
            break;
        }
        taken += m_strPending.size() - before;
    }
    if (taken >= kReadAheadLimit) {
        Log("\n Receiver: closing with more than " + std::to_string(kReadAheadLimit) +
            " bytes received ahead; the rest is left unread");
    }
    std::string answer;
    while (TakeAnswer(answer) == Taken::kAnswer) {
        m_ReadAhead.push_back(std::move(answer));
        answer.clear();
    }
    if (m_bSkipping) {
        LogSkipped("too long, and cut off by the closing");
    } else if (!m_strPending.empty()) {
        if (IsLineProtocol()) {
            // The peer will not send the rest on another connection: keep what came.
            Log("\n Receiver: unfinished line of " + std::to_string(m_strPending.size()) +
                " bytes kept at the closing");
            m_ReadAhead.push_back(m_strPending);
        } else {
            Log("\n Receiver: " + std::to_string(m_strPending.size()) +
                " bytes of an unfinished answer dropped at the closing");
        }
    }
    m_strPending.clear();
    m_bDropLineFeed = false;
}

bool CSocketMessagePoller::SendCommand(std::string_view command) {
    if (command.size() >= kExchangeSize) {
        Log("\n Receiver: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (m_Socket.Send(command) < 0) {
        Log("\n Receiver: send failed: " + m_Socket.LastErrorText());
        return false;
    }
    return true;
}
