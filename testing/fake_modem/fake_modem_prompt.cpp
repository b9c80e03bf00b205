// fake_modem_prompt.cpp: the fake modem at its send prompt: every byte is message text until Ctrl-Z
// (the message goes out) or ESC (it is cancelled); and the hook that leaves it there, as a sender that
// died mid-message does.
#include <unistd.h>

#include <cstdint>

#include "testing/fake_modem/fake_modem.h"
#include "testing/fake_modem/fake_modem_wire.h"

using fake_modem_wire::kCtrlZ;
using fake_modem_wire::kEsc;
using fake_modem_wire::StartsWith;
using fake_modem_wire::SubmitDestination;
using fake_modem_wire::Visible;

void FakeModem::LeaveAtPrompt(const std::string& taken) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (!m_Thread.joinable()) {
        SetAtPrompt(taken);  // no thread yet: the modem starts so
        lock.unlock();
        Log("-- starts at the send prompt holding: " + Visible(taken));
        return;
    }
    const int target = m_nPromptsSet + 1;
    m_PromptDue = taken;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_nWake, &one, sizeof one);
    m_Received.wait_for(lock, std::chrono::seconds(5), [&] { return m_nPromptsSet >= target; });
}

void FakeModem::SetCancelAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bCancelAnswer = answer;
}

void FakeModem::SetAtPrompt(const std::string& taken) {
    m_bTakingPdu = true;
    m_strLine = taken;
    m_strPromptCommand.clear();
    m_nTextLeft = 0;
    ++m_nPromptsSet;
}

void FakeModem::ApplyPromptDue() {
    std::string taken;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_PromptDue) {
            return;
        }
        taken = *m_PromptDue;
        SetAtPrompt(taken);
        m_PromptDue.reset();
    }
    Log("-- left at the send prompt holding: " + Visible(taken));
    m_Received.notify_all();
}

void FakeModem::TakeText(char byte) {
    if (byte != kCtrlZ && byte != kEsc) {
        m_strLine += byte;
        return;
    }
    const std::string pdu = m_strLine;
    m_strLine.clear();
    m_bTakingPdu = false;
    if (byte == kEsc) {
        Log("-- PDU cancelled");
        bool answer = true;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            answer = m_bCancelAnswer;
        }
        if (answer) {
            Send("\r\nOK\r\n");
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Pdus.push_back(pdu);
    }
    if (HangsUpOn(pdu, true)) {
        Reopen();
        return;
    }
    // Text mode names the number in the command; a PDU carries it.
    const std::string quoted = "AT+CMGS=\"";
    std::string number;
    if (StartsWith(m_strPromptCommand, quoted)) {
        number = m_strPromptCommand.substr(quoted.size());
        number = number.substr(0, number.find('"'));
    } else {
        number = SubmitDestination(pdu);
    }
    Answer(pdu, true, FakeModemMessage{number, pdu, false});
}
