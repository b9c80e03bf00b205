/*
 * Shared sending-side code of the modem channels: a ModemPort bound at construction to the named
 * modem's serial library, the stop signal passed on to that port, the port lock turned into feeder
 * errors, and the port closed after a failed exchange. AnswerGrace sets the port's stop grace for
 * its lifetime and clears it when destroyed, so only reads inside its scope go on after a stop.
 */
#include "textsender/feeders/modem_message_feeder.h"

#include "platform/format.h"
#include "platform/timing_profile.h"

CModemMessageFeeder::CModemMessageFeeder(CDebugLog* log, const char* modem) : m_Port(log) {
    m_Port.Bind(modem);
}

void CModemMessageFeeder::SetStopSignal(const WakeEvent* stop) {
    CMessageFeeder::SetStopSignal(stop);
    m_Port.SetStop(stop);
}

std::string CModemMessageFeeder::DescribeEndpoint() const {
    return "COM" + std::to_string(ActiveFeederSettings().Port);
}

// Checked from the deepest cause out: no serial library, then the port's open failure, then
// whatever the channel itself recorded.
std::string CModemMessageFeeder::GetFailureReason() const {
    if (m_Port.Comm() == nullptr) {
        return m_Port.BindFailure().empty() ? ModemPort::kNoSerialLibrary : m_Port.BindFailure();
    }
    if (!m_Port.OpenFailure().empty()) {
        return m_Port.OpenFailure();
    }
    const std::string said = CMessageFeeder::GetFailureReason();
    return said.empty() ? "the modem did not answer as expected" : said;
}

bool CModemMessageFeeder::LockPort(bool log_failure, const char* no_access) {
    if (m_Port.Comm() == nullptr) {
        if (log_failure) {
            m_Port.Log("\n No Serial Comm object available.");
            m_Port.Log(Format("\n COM%u: ", static_cast<unsigned>(ActiveFeederSettings().Port)) +
                       m_Port.BindFailure());
        }
        return false;
    }
    // Only a line read counts as the lock taken; a stop also sets ERROR_STOPPED, other results
    // only the failure reason.
    const ModemPort::Read taken = m_Port.Lock();
    if (taken != ModemPort::Read::kLine) {
        if (log_failure) {
            m_Port.Log(no_access);
        }
        SetFailureReason("the port lock was not taken");
        if (taken == ModemPort::Read::kStopped) {
            SetError(ERROR_STOPPED);
        }
        return false;
    }
    return true;
}

void CModemMessageFeeder::Abandon(const std::string& why, int code) {
    // A stop overrides the given code, so a wait ended by the stop reports ERROR_STOPPED rather
    // than a lost connection.
    if (m_Port.Stopped()) {
        code = ERROR_STOPPED;
    }
    m_Port.Log("\n " + why + ": the port is closed until the next Connect");
    m_Port.Close();
    SetError(code);
}

bool CModemMessageFeeder::RefuseText(const std::string& lead, const std::string& why) {
    m_Port.Log(lead + why);
    SetError(ERROR_TEXTREFUSED, why);
    return false;
}

bool CModemMessageFeeder::StopRequested() {
    if (!m_Port.Stopped()) {
        return false;
    }
    SetError(ERROR_STOPPED);
    m_Port.Log("\n Stop requested; nothing more is written to the modem");
    return true;
}

CModemMessageFeeder::AnswerGrace::AnswerGrace(CModemMessageFeeder& channel) : m_Channel(channel) {
    m_Channel.m_Port.SetStopGrace(StopAnswerGraceTiming());
}

// A grace of zero makes a stop end the port's reads at once again.
CModemMessageFeeder::AnswerGrace::~AnswerGrace() {
    m_Channel.m_Port.SetStopGrace(Milliseconds(0));
}
