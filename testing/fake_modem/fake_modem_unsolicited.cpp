// fake_modem_unsolicited.cpp: the unsolicited lines the scripted modem puts into its dialogue.
#include <algorithm>
#include <mutex>

#include "testing/fake_modem/fake_modem.h"

namespace {

std::size_t SpotIndex(FakeModemSpot spot) {
    return static_cast<std::size_t>(spot);
}

}  // namespace

void FakeModem::InjectUnsolicited(FakeModemSpot spot, const std::vector<std::string>& bursts, int count) {
    std::lock_guard<std::mutex> lock(m_Lock);
    Injection& injection = m_Injections[SpotIndex(spot)];
    injection.bursts = bursts;
    injection.next = 0;
    injection.left = bursts.empty() ? 0 : count;
}

int FakeModem::InjectedCount(FakeModemSpot spot) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Injections[SpotIndex(spot)].sent;
}

std::string FakeModem::NextInjection(FakeModemSpot spot) {
    std::lock_guard<std::mutex> lock(m_Lock);
    Injection& injection = m_Injections[SpotIndex(spot)];
    if (injection.left == 0 || injection.bursts.empty()) {
        return "";
    }
    if (injection.left > 0) {
        --injection.left;
    }
    ++injection.sent;
    const std::string burst = injection.bursts[injection.next];
    injection.next = (injection.next + 1) % injection.bursts.size();
    return burst;
}

void FakeModem::EchoWithInjections(const std::string& echoed) {
    auto send_burst = [this](FakeModemSpot spot) {
        const std::string burst = NextInjection(spot);
        if (!burst.empty()) {
            Send(burst);
        }
    };
    send_burst(FakeModemSpot::kBeforeEcho);
    if (!echoed.empty()) {
        // Inside: after each line end within the echo; an echo of one line is cut in its middle.
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at + 1 < echoed.size(); ++at) {
            if (echoed[at] == '\r' || echoed[at] == '\n') {
                cuts.push_back(at + 1);
            }
        }
        if (cuts.empty() && echoed.size() > 1) {
            cuts.push_back(echoed.size() / 2);
        }
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            WriteAll(echoed.substr(from, cut - from));
            send_burst(FakeModemSpot::kInsideEcho);
            from = cut;
        }
        WriteAll(echoed.substr(from));
    }
    send_burst(FakeModemSpot::kAfterEcho);
}

std::string FakeModem::WithInjectionBeforeFinalLine(std::string answer) {
    // Every answer line goes out as "\r\n<line>\r\n" and the prompt as "\r\n> ".
    std::size_t final_at = std::string::npos;
    for (const char* final_line :
         {"\r\nOK\r\n", "\r\nERROR", "\r\n+CMS ERROR:", "\r\n+CME ERROR:", "\r\n> "}) {
        const std::size_t at = answer.rfind(final_line);
        if (at != std::string::npos && (final_at == std::string::npos || at > final_at)) {
            final_at = at;
        }
    }
    if (final_at == std::string::npos) {
        return answer;  // no final result code: an answer that goes on (a message read, a listing line)
    }
    answer.insert(final_at, NextInjection(FakeModemSpot::kBeforeAnswer));
    return answer;
}
